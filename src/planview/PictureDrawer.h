#pragma once

#include "picturedraw/PictureBounds.h"
#include "planview/PlanPicture.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

// Has plan pictures and indicator icons drawn by the drawing process (the
// program lumaroth-picturedraw beside the station's executable), one after
// another, and hands each result back on the event loop. Nothing waits for a
// drawing: whoever asks is called back once it is done. A drawing that takes
// longer than its time, or a process that runs out of its address space or
// dies, refuses that picture with the reason; the process is started again
// for the next one. Dropping a request that is being drawn ends the process.
class PictureDrawer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const planpicture::Read& result)>;

    explicit PictureDrawer(QObject* parent = nullptr);
    ~PictureDrawer() override;

    // The drawing program beside the station's own executable.
    static QString defaultProgram();
    void setProgram(const QString& program) { m_program = program; }
    QString program() const { return m_program; }
    // How long one drawing may take, from when it is asked of the process,
    // before the process is ended (picturedraw::kDrawSeconds).
    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }
    int timeLimitMs() const { return m_timeLimitMs; }

    // Asks for the drawing of a picture file, after those asked before.
    // `done` is called once, on the event loop and never within this call,
    // unless the request is dropped or `context` is destroyed first (which
    // drops it). The ticket names the request for drop().
    quint64 draw(const QString& path, planpicture::Kind kind, QObject* context, Done done);
    // Forgets a request: a waiting one is never drawn, and the drawing of
    // one being drawn is ended with its process.
    void drop(quint64 ticket);
    // Drops every request made for `context`.
    void dropAll(const QObject* context);

    // Requests not answered yet, the one being drawn included.
    int pending() const { return int(m_queue.size()) + (m_current ? 1 : 0); }
    // The running drawing process; 0 when none runs.
    qint64 processId() const;
    // Drawing processes started so far.
    int processesStarted() const { return m_started; }

private:
    struct Request {
        quint64 ticket = 0;
        QString path;
        planpicture::Kind kind = planpicture::Kind::Picture;
        const QObject* context = nullptr;
        QPointer<QObject> alive;
        Done done;
    };

    void scheduleNext();
    void next();
    bool ensureProcess(QString* why);
    void readReply();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    void processError(QProcess::ProcessError error);
    void timedOut();
    // Answers the request being drawn and goes on with the next one.
    void finish(const planpicture::Read& result);
    void refuse(const QString& why);
    // Ends the process (it is started again when next needed).
    void endProcess();
    void watch(QObject* context);

    QString m_program;
    int m_timeLimitMs = picturedraw::kDrawSeconds * 1000;
    QProcess* m_process = nullptr;
    std::deque<Request> m_queue;
    std::optional<Request> m_current;
    QTimer m_timer;
    quint64 m_nextTicket = 0;
    bool m_nextScheduled = false;
    int m_started = 0;
    QHash<const QObject*, QMetaObject::Connection> m_watched;

    // The answer being read.
    std::optional<picturedraw::Reply> m_reply;
    QByteArray m_text;
    QImage m_image;
    qint64 m_pixelBytes = 0;
};
