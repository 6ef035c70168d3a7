#pragma once

#include <QFlags>
#include <QString>
#include <functional>

class QObject;
class QProcessEnvironment;

// The icons and buttons of a box. Core has no widgets: these carry the values
// of QMessageBox's own, so the layer that shows real boxes (core/ui) converts
// by value, and code above core may pass QMessageBox's names directly
// (core/ui/WidgetMessageBox.h).
namespace MessageBox {
enum Icon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
enum StandardButton {
    NoButton = 0x00000000,
    Ok = 0x00000400,
    Save = 0x00000800,
    SaveAll = 0x00001000,
    Open = 0x00002000,
    Yes = 0x00004000,
    YesToAll = 0x00008000,
    No = 0x00010000,
    NoToAll = 0x00020000,
    Abort = 0x00040000,
    Retry = 0x00080000,
    Ignore = 0x00100000,
    Close = 0x00200000,
    Cancel = 0x00400000,
    Discard = 0x00800000,
    Help = 0x01000000,
    Apply = 0x02000000,
    Reset = 0x04000000,
    RestoreDefaults = 0x08000000
};
Q_DECLARE_FLAGS(StandardButtons, StandardButton)
} // namespace MessageBox
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageBox::StandardButtons)

// The one seam through which the station shows message boxes. The process
// entry installs real boxes (core/ui); tests install a handler that records
// and answers.
using MessageHandler = std::function<MessageBox::StandardButton(
    const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons, const QString& title,
    MessageBox::StandardButton defaultButton)>;

// Shows a box and waits for its answer. The text also goes to the program's log.
// `defaultButton` is the answer Enter gives, and the one a box closed by a stop
// gives; NoButton leaves it to defaultAnswer(). A question whose Yes destroys
// something names No here.
MessageBox::StandardButton showMessage(const QString& text, MessageBox::Icon icon = MessageBox::Information,
                                       MessageBox::StandardButtons buttons = MessageBox::Ok,
                                       const QString& title = QString(),
                                       MessageBox::StandardButton defaultButton = MessageBox::NoButton);

// The same for a box raised by a window's own work (the end of its seek or
// import, an error of its save): `owner` is that window, or an object inside
// it, and the box opens over it even while another window is active. A box
// without an owner opens over the window in use.
MessageBox::StandardButton showMessage(QObject* owner, const QString& text,
                                       MessageBox::Icon icon = MessageBox::Information,
                                       MessageBox::StandardButtons buttons = MessageBox::Ok,
                                       const QString& title = QString(),
                                       MessageBox::StandardButton defaultButton = MessageBox::NoButton);

// The owner of the box being shown now, for the handlers: null for a box that
// belongs to no window, and once the owner is gone.
QObject* messageOwner();

// Replaces the handler; returns the previous one so a caller can restore it.
// An empty handler restores the installed default.
MessageHandler setMessageHandler(MessageHandler handler);

// The seam for boxes that must not stop the station while they are up: the
// caller goes on at once and `onClosed` runs when the box goes away.
using NoticeHandler =
    std::function<void(const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons,
                       const QString& title, std::function<void()> onClosed)>;

// Shows a box without waiting for it. The text also goes to the program's log.
void showMessageWithoutWaiting(const QString& text, MessageBox::Icon icon = MessageBox::Information,
                               MessageBox::StandardButtons buttons = MessageBox::Ok,
                               const QString& title = QString(), std::function<void()> onClosed = {});

void showMessageWithoutWaiting(QObject* owner, const QString& text,
                               MessageBox::Icon icon = MessageBox::Information,
                               MessageBox::StandardButtons buttons = MessageBox::Ok,
                               const QString& title = QString(), std::function<void()> onClosed = {});

NoticeHandler setNoticeHandler(NoticeHandler handler);

// The handlers in use, which an empty handler restores, and what closes the
// boxes that are up when the station stops: the real boxes, installed once by
// the process entry before any box. Until then a box gives its default answer
// at once (its text is in the log), as nobody could answer it.
void setDefaultMessageHandlers(MessageHandler handler, NoticeHandler notice, std::function<void()> closeOpen);

// The answer a box gives when it is closed without an operator: the button
// that Enter would press.
MessageBox::StandardButton defaultAnswer(MessageBox::StandardButtons buttons);

// Whether the station has a screen an operator could answer a box on.
bool displayAvailable(const QString& platformName, const QProcessEnvironment& environment);
// Whether the service manager started the station: until the station is up
// nobody answers there either (a start that waits is killed, not answered).
bool startedByServiceManager(const QProcessEnvironment& environment);
// Whether an operator can answer the boxes of the start: not without a
// display, nor in a process started by the service manager.
bool operatorCanAnswer(const QString& platformName, const QProcessEnvironment& environment);

// Decides, before a box is shown, whether it is shown: a box it holds back
// gives its default answer at once, and a notice it holds back is closed on
// the next turn of the loop (its text is in the log either way). The station's
// scripts use it: a run of a script shows at most one box that its calls
// raise. An empty gate shows every box.
using MessageGate = std::function<bool(const QString& text, const QString& title)>;
// Replaces the gate; returns the previous one so a caller can restore it.
MessageGate setMessageGate(MessageGate gate);

// While set, a box that would wait gives its default answer at once instead
// (its text is in the log). The station sets it when nobody can answer and when
// it is going down.
void setNobodyToAnswer(bool nobody);
bool nobodyToAnswer();

// Closes every box that is waiting for an answer as if its default had been
// chosen.
void closeOpenMessages();
