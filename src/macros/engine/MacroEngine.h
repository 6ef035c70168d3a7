#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

// Runs one macro: one object per run, from StartMacro to processcomplete.
//
// The steps are read from the main database at the path given to StartMacro,
// in ascending MacroDetails_ID, together with every row they refer to; the
// engine opens its own short-lived connection for that (the run may outlive
// any transaction of the station's connection, and a delay of hours must not
// keep a connection open). Each step then runs on its own turn of the event
// loop, so runs of several macros interleave, and a delay is a timer, never a
// nested loop.
//
// Events are emitted on the caller's thread. A receiver may set Cancel, run
// nested event loops, or deleteLater() the engine from any of them; the
// engine never runs a step from inside one of its own signals.
class MacroEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString MacroName READ MacroName)
    Q_PROPERTY(bool Cancel READ cancelRequested WRITE Cancel)
public:
    explicit MacroEngine(QObject* parent = nullptr);
    ~MacroEngine() override;

    // Starts the run and returns at once; the first step runs at a later turn
    // of the event loop. A second call on the same object does nothing.
    void StartMacro(const QString& macroName, const QString& databasePath);
    // The name the run was started with (empty before StartMacro).
    QString MacroName() const { return m_name; }
    // true asks the run to stop; a running delay is cut short. The run then
    // ends with processcomplete at a later turn of the event loop.
    void Cancel(bool value = true);
    bool cancelRequested() const { return m_cancel; }

    bool started() const { return m_started; }
    bool finished() const { return m_finished; }

    // What the wavfile event puts before the file path.
    static constexpr const char* kWavPrefix = "WV";

signals:
    void RS232command(const QByteArray& rs232string);
    void processcomplete();
    void wavfile(const QString& wavfile);
    void submacro(const QString& submacro);
    void CancelMacro(const QString& cancelmacro);
    void Email(const QString& email);
    void RollCall(const QString& RollCall);
    void EnableMacro(const QString& macroname, bool TrueFalse);
    void RunningCommandnumber(int commandnumber, const QVariant& Command);
    void PlanViewNav(qint32 TreeView_ID);
    // The engine's own failures: the macro or a row a step refers to is
    // missing, a step has no kind, the database cannot be read.
    void EngineError(const QString& description);

public:
    // One step as read from the database, with what it refers to resolved.
    struct Step {
        enum Kind {
            None,
            Lighting,
            Delay,
            Media,
            RollCall,
            CustomCode,
            SubMacro,
            CancelMacro,
            EnableMacro,
            DisableMacro,
            Email,
            LightBox,
            PlanView
        };
        Kind kind = None;
        qint64 detailsId = 0;
        QString text;          // the step as a tagged line, for the progress event
        QByteArray packet;     // Lighting, CustomCode, LightBox
        QString name;          // Media path, roll call, macro and e-mail names
        double seconds = 0;    // Delay
        qint32 treeViewId = 0; // PlanView
        QString fault;         // set when a row the step refers to is missing
    };

private:
    void beginRun();
    void runNextStep();
    void execute(const Step& step);
    void delayDone();
    void finish();
    bool load(QString* error);

    QString m_name;
    QString m_path;
    bool m_started = false;
    bool m_cancel = false;
    bool m_finished = false;
    bool m_inStep = false;
    QList<Step> m_steps;
    int m_next = 0;
    QTimer m_stepTimer;
    QTimer m_delayTimer;
};
