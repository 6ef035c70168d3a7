#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// The developer trace (`AddDebug`). It keeps only the lines written since the
// trace was last started, for at most 60 s (`Timer1`); every line also goes to
// the program's log, which keeps them all. A line longer than
// logbound::kTraceChars is cut, and says so.
class DebugLog : public QObject {
    Q_OBJECT
public:
    // The most lines the trace (and the debug window) keeps: a flood of
    // traces within its 60 s lets the oldest go, so it holds megabytes, not
    // what the flood would make it.
    static constexpr qsizetype kMaxLines = 5000;

    explicit DebugLog(QObject* parent = nullptr);

    void AddDebug(const QString& NewDebugInfo);
    const QStringList& lines() const { return m_lines; }
    void clear();

    // The tick of the trace's lifetime timer: the trace is dropped.
    void Timer1_Timer();

signals:
    void lineAdded(const QString& line);
    void cleared();

private:
    QStringList m_lines;
    QTimer m_timer1;
    bool m_live = false;
};
