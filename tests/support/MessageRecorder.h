#pragma once

#include "core/ui/WidgetMessageBox.h"

#include <QList>
#include <QPointer>
#include <functional>

// Records every message box shown while it lives, the ones that wait for an
// answer and the ones that do not, and answers the waiting ones with a preset
// button instead of blocking.
class MessageRecorder {
public:
    struct Shown {
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        // False for a box shown without waiting for it.
        bool waits = true;
        // The answer Enter gives (and a box closed by a stop).
        QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
        // The box's caption; empty for the program's default one.
        QString title;
        // The window (or object in it) whose work raised the box; null for
        // a box that belongs to no window.
        QPointer<QObject> owner;
    };

    explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageRecorder();

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    // Keeps each waiting box open for `ms` while the event loop runs, like an
    // operator who takes that long to answer (0, the default, answers at once).
    void setAnswerAfter(int ms) { m_answerAfterMs = ms; }

    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts() const;
    bool contains(const QString& text) const { return texts().contains(text); }
    void clear() { m_shown.clear(); }

    // Boxes on the screen now: the waiting ones still waiting for their
    // answer and the others not yet closed.
    int openCount() const { return m_waiting + int(m_openNotices.size()); }
    // Closes every box shown without waiting, as the operator would.
    void closeNotices();

private:
    QMessageBox::StandardButton m_answer;
    int m_answerAfterMs = 0;
    int m_waiting = 0;
    QList<Shown> m_shown;
    QList<std::function<void()>> m_openNotices;
    MessageHandler m_previous;
    NoticeHandler m_previousNotice;
};
