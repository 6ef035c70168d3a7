/*
 * Replaces the program's message and notice handlers with ones that record each box and show
 * nothing. Waiting boxes get the preset answer, at once or after a delay, while notices keep their
 * close callbacks until closeNotices() runs them.
 */
#include "support/MessageRecorder.h"

#include <QEventLoop>
#include <QTimer>

MessageRecorder::MessageRecorder(QMessageBox::StandardButton answer) : m_answer(answer) {
    m_previous = setMessageHandler([this](const QString& text, QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons, const QString& title,
                                          QMessageBox::StandardButton defaultButton) {
        m_shown.append({text, icon, buttons, true,
                        defaultButton != QMessageBox::NoButton ? defaultButton : defaultAnswer(buttons),
                        title, messageOwner()});
        if (m_answerAfterMs > 0) {
            ++m_waiting;
            // A nested loop keeps timers and events running during the wait, so further boxes can
            // arrive meanwhile, and setAnswer() called then still decides this box's answer.
            QEventLoop loop;
            QTimer::singleShot(m_answerAfterMs, &loop, &QEventLoop::quit);
            loop.exec();
            --m_waiting;
        }
        return m_answer;
    });
    m_previousNotice = setNoticeHandler([this](const QString& text, QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons, const QString& title,
                                               std::function<void()> onClosed) {
        m_shown.append({text, icon, buttons, false, defaultAnswer(buttons), title, messageOwner()});
        // A notice without a callback still gets an empty one, because openCount() counts the
        // entries of this list.
        m_openNotices.append(onClosed ? std::move(onClosed) : [] {});
    });
}

// Recorders that overlap must end in reverse order, since each puts back the handlers it found.
MessageRecorder::~MessageRecorder() {
    setMessageHandler(m_previous);
    setNoticeHandler(m_previousNotice);
}

QStringList MessageRecorder::texts() const {
    QStringList out;
    for (const Shown& s : m_shown)
        out << s.text;
    return out;
}

void MessageRecorder::closeNotices() {
    // The list is emptied first, so a notice raised by a callback joins the new list and stays
    // open.
    const QList<std::function<void()>> open = std::exchange(m_openNotices, {});
    for (const auto& onClosed : open)
        onClosed();
}
