#pragma once

#include <QMessageBox>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

// The one seam through which the station shows message boxes. Production shows
// a real QMessageBox; tests install a handler that records and answers.
using MessageHandler = std::function<QMessageBox::StandardButton(
    const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons, const QString& title,
    QMessageBox::StandardButton defaultButton)>;

// Shows a box and waits for its answer. The text also goes to the program's log.
// `defaultButton` is the answer Enter gives, and the one a box closed by a stop
// gives; NoButton leaves it to defaultAnswer(). A question whose Yes destroys
// something names No here.
QMessageBox::StandardButton showMessage(const QString& text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        const QString& title = QString(),
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Replaces the handler; returns the previous one so a caller can restore it.
MessageHandler setMessageHandler(MessageHandler handler);

// The seam for boxes that must not stop the station while they are up: the
// caller goes on at once and `onClosed` runs when the box goes away.
using NoticeHandler =
    std::function<void(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                       const QString& title, std::function<void()> onClosed)>;

// Shows a box without waiting for it. The text also goes to the program's log.
void showMessageWithoutWaiting(const QString& text, QMessageBox::Icon icon = QMessageBox::Information,
                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                               const QString& title = QString(), std::function<void()> onClosed = {});

NoticeHandler setNoticeHandler(NoticeHandler handler);

// The answer a box gives when it is closed without an operator: the button
// that Enter would press.
QMessageBox::StandardButton defaultAnswer(QMessageBox::StandardButtons buttons);

// Whether the station has a screen an operator could answer a box on.
bool displayAvailable(const QString& platformName, const QProcessEnvironment& environment);
// Whether the service manager started the station: until the station is up
// nobody answers there either (a start that waits is killed, not answered).
bool startedByServiceManager(const QProcessEnvironment& environment);
// Whether an operator can answer the boxes of the start: not without a
// display, nor in a process started by the service manager.
bool operatorCanAnswer(const QString& platformName, const QProcessEnvironment& environment);

// While set, a box that would wait gives its default answer at once instead
// (its text is in the log). The station sets it when nobody can answer and when
// it is going down.
void setNobodyToAnswer(bool nobody);
bool nobodyToAnswer();

// Closes every box that is waiting for an answer as if its default had been
// chosen.
void closeOpenMessages();
