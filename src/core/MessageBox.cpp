/*
 * Sends message boxes and notices through replaceable handlers and works out what happens when
 * nobody can answer. A call logs its text, asks the gate, then runs the current handler with the
 * owner recorded for the length of that call. The handlers, their defaults, the gate and the owner
 * are process-wide state held in function-local statics. The remaining functions pick a default
 * answer and judge from the platform name and environment whether an operator is present.
 */
#include "core/MessageBox.h"

#include "core/Log.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>
#include <utility>

namespace {

// Only stored and handed back here; showMessage does not look at it, so a handler has to ask
// through nobodyToAnswer().
bool g_nobodyToAnswer = false;

// Before real boxes are installed nobody could answer a box.
MessageBox::StandardButton answerByDefault(const QString&, MessageBox::Icon,
                                           MessageBox::StandardButtons buttons, const QString&,
                                           MessageBox::StandardButton defaultButton) {
    // The same rule as for a box the gate holds back: a named default wins, otherwise the buttons
    // decide.
    return defaultButton != MessageBox::NoButton ? defaultButton : defaultAnswer(buttons);
}

void noticeNobodySees(const QString&, MessageBox::Icon, MessageBox::StandardButtons, const QString&,
                      std::function<void()>) {}

// What an empty handler falls back to. closeOpen starts empty, which makes closeOpenMessages() do
// nothing until one is installed.
struct Defaults {
    MessageHandler handler = answerByDefault;
    NoticeHandler notice = noticeNobodySees;
    std::function<void()> closeOpen;
};

// Built at first use, so a message raised during static initialisation elsewhere still finds it
// ready.
Defaults& defaults() {
    static Defaults d;
    return d;
}

// Copies the default once, at the first call. A later change of the defaults does not reach it by
// itself, which is why setDefaultMessageHandlers() assigns both.
MessageHandler& handler() {
    static MessageHandler h = defaults().handler;
    return h;
}

NoticeHandler& noticeHandler() {
    static NoticeHandler h = defaults().notice;
    return h;
}

MessageGate& gate() {
    static MessageGate g;
    return g;
}

bool passesGate(const QString& text, const QString& title) {
    // The gate may raise a box itself (a monitor entry's own): that one passes.
    static bool inGate = false;
    // Without the inGate test a gate that raises a box would be asked about that box too and call
    // itself again.
    if (!gate() || inGate)
        return true;
    inGate = true;
    const bool shown = gate()(text, title);
    inGate = false;
    return shown;
}

// A QPointer turns null when the object is destroyed, so a handler cannot get a dangling owner
// from messageOwner().
QPointer<QObject>& currentOwner() {
    static QPointer<QObject> owner;
    return owner;
}

// Names the owner while its box's handler runs; a box raised meanwhile (a
// timer's, while this one waits) has its own owner, or none.
class OwnerScope {
public:
    // Scopes nest like the boxes do: while B's box runs inside A's the owner is B, and leaving B's
    // scope puts A back.
    explicit OwnerScope(QObject* owner) : m_previous(currentOwner()) { currentOwner() = owner; }
    ~OwnerScope() { currentOwner() = m_previous; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    QPointer<QObject> m_previous;
};

// Question and NoIcon have no level of their own and are logged as information.
void logText(const QString& text, MessageBox::Icon icon) {
    if (icon == MessageBox::Critical)
        qCCritical(lcMessage).noquote() << text;
    else if (icon == MessageBox::Warning)
        qCWarning(lcMessage).noquote() << text;
    else
        qCInfo(lcMessage).noquote() << text;
}

} // namespace

MessageBox::StandardButton showMessage(const QString& text, MessageBox::Icon icon,
                                       MessageBox::StandardButtons buttons, const QString& title,
                                       MessageBox::StandardButton defaultButton) {
    // The explicit null matters when this box is raised while another waits: it hides the outer
    // box's owner instead of inheriting it.
    return showMessage(nullptr, text, icon, buttons, title, defaultButton);
}

MessageBox::StandardButton showMessage(QObject* owner, const QString& text, MessageBox::Icon icon,
                                       MessageBox::StandardButtons buttons, const QString& title,
                                       MessageBox::StandardButton defaultButton) {
    // Logged before the gate is asked, so a box held back still leaves its text.
    logText(text, icon);
    if (!passesGate(text, title))
        return defaultButton != MessageBox::NoButton ? defaultButton : defaultAnswer(buttons);
    // Must stay alive until the handler returns, since messageOwner() is read during that call.
    const OwnerScope scope(owner);
    return handler()(text, icon, buttons, title, defaultButton);
}

QObject* messageOwner() {
    return currentOwner();
}

MessageHandler setMessageHandler(MessageHandler h) {
    MessageHandler old = handler();
    // The default is looked up now, so an empty handler brings back what
    // setDefaultMessageHandlers() installed last, not the built-in answer.
    handler() = h ? std::move(h) : defaults().handler;
    return old;
}

void showMessageWithoutWaiting(const QString& text, MessageBox::Icon icon,
                               MessageBox::StandardButtons buttons, const QString& title,
                               std::function<void()> onClosed) {
    showMessageWithoutWaiting(nullptr, text, icon, buttons, title, std::move(onClosed));
}

void showMessageWithoutWaiting(QObject* owner, const QString& text, MessageBox::Icon icon,
                               MessageBox::StandardButtons buttons, const QString& title,
                               std::function<void()> onClosed) {
    logText(text, icon);
    if (!passesGate(text, title)) {
        // Gone as soon as it came, as far as its caller knows: a caller that
        // shows its notice once until it is closed shows it again later.
        if (onClosed)
            QTimer::singleShot(0, std::move(onClosed));
        return;
    }
    // The owner is named only while the notice handler itself runs, not for as long as the notice
    // stays up; a handler that needs it must read it before returning.
    const OwnerScope scope(owner);
    noticeHandler()(text, icon, buttons, title, std::move(onClosed));
}

MessageGate setMessageGate(MessageGate g) {
    return std::exchange(gate(), std::move(g));
}

NoticeHandler setNoticeHandler(NoticeHandler h) {
    NoticeHandler old = noticeHandler();
    noticeHandler() = h ? std::move(h) : defaults().notice;
    return old;
}

void setDefaultMessageHandlers(MessageHandler h, NoticeHandler notice, std::function<void()> closeOpen) {
    Defaults& d = defaults();
    d.handler = h ? std::move(h) : MessageHandler(answerByDefault);
    d.notice = notice ? std::move(notice) : NoticeHandler(noticeNobodySees);
    d.closeOpen = std::move(closeOpen);
    handler() = d.handler;
    noticeHandler() = d.notice;
}

MessageBox::StandardButton defaultAnswer(MessageBox::StandardButtons buttons) {
    // The affirmative buttons first, as a box's Enter key would press them.
    static const MessageBox::StandardButton order[] = {MessageBox::Ok,
                                                       MessageBox::Yes,
                                                       MessageBox::YesToAll,
                                                       MessageBox::Save,
                                                       MessageBox::SaveAll,
                                                       MessageBox::Open,
                                                       MessageBox::Retry,
                                                       MessageBox::Ignore,
                                                       MessageBox::Apply,
                                                       MessageBox::Close,
                                                       MessageBox::No,
                                                       MessageBox::NoToAll,
                                                       MessageBox::Cancel,
                                                       MessageBox::Abort,
                                                       MessageBox::Discard,
                                                       MessageBox::Reset,
                                                       MessageBox::RestoreDefaults,
                                                       MessageBox::Help};
    // The first entry of `order` among the given buttons wins: Yes with No gives Yes, No with
    // Cancel gives No.
    for (MessageBox::StandardButton b : order)
        if (buttons.testFlag(b))
            return b;
    // A box given no button shows OK.
    return MessageBox::Ok;
}

bool displayAvailable(const QString& platformName, const QProcessEnvironment& environment) {
    const QString platform = platformName.toLower();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    // Only X11 and Wayland depend on these variables; another platform name counts as having a
    // display. startsWith also takes in variants such as "wayland-egl".
    const bool windowSystem =
        platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    // An unset variable and an empty one count the same, and either variable is enough: "xcb" with
    // only WAYLAND_DISPLAY set passes.
    return !windowSystem || !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool startedByServiceManager(const QProcessEnvironment& environment) {
    // systemd sets these for the services it starts. Presence alone decides, whatever the value.
    return environment.contains(QStringLiteral("NOTIFY_SOCKET")) ||
           environment.contains(QStringLiteral("INVOCATION_ID"));
}

bool operatorCanAnswer(const QString& platformName, const QProcessEnvironment& environment) {
    return displayAvailable(platformName, environment) && !startedByServiceManager(environment);
}

void setNobodyToAnswer(bool nobody) {
    g_nobodyToAnswer = nobody;
}

bool nobodyToAnswer() {
    return g_nobodyToAnswer;
}

void closeOpenMessages() {
    if (defaults().closeOpen)
        defaults().closeOpen();
}
