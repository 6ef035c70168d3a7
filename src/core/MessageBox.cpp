#include "core/MessageBox.h"

#include "core/Log.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QPushButton>

namespace {

bool g_nobodyToAnswer = false;

// The boxes that are waiting in their own event loop right now (nested boxes
// are possible: a timer can raise one while another is up).
QList<QPointer<QMessageBox>>& openBoxes() {
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

QString titleOr(const QString& title) {
    return title.isEmpty() ? QStringLiteral("Lumaroth") : title;
}

QMessageBox::StandardButton showRealBox(const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons, const QString& title,
                                        QMessageBox::StandardButton defaultButton) {
    const QMessageBox::StandardButton byDefault =
        defaultButton != QMessageBox::NoButton ? defaultButton : defaultAnswer(buttons);
    if (g_nobodyToAnswer)
        return byDefault;
    QMessageBox box(icon, titleOr(title), text, buttons);
    box.setDefaultButton(byDefault);
    openBoxes().append(&box);
    const int answer = box.exec();
    openBoxes().removeAll(&box);
    return static_cast<QMessageBox::StandardButton>(answer);
}

void showRealNotice(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                    const QString& title, std::function<void()> onClosed) {
    auto* box = new QMessageBox(icon, titleOr(title), text, buttons);
    box->setDefaultButton(defaultAnswer(buttons));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    if (onClosed)
        QObject::connect(box, &QDialog::finished, box, [onClosed = std::move(onClosed)](int) { onClosed(); });
    box->show();
}

MessageHandler& handler() {
    static MessageHandler h = showRealBox;
    return h;
}

NoticeHandler& noticeHandler() {
    static NoticeHandler h = showRealNotice;
    return h;
}

void logText(const QString& text, QMessageBox::Icon icon) {
    if (icon == QMessageBox::Critical)
        qCCritical(lcMessage).noquote() << text;
    else if (icon == QMessageBox::Warning)
        qCWarning(lcMessage).noquote() << text;
    else
        qCInfo(lcMessage).noquote() << text;
}

} // namespace

QMessageBox::StandardButton showMessage(const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons, const QString& title,
                                        QMessageBox::StandardButton defaultButton) {
    logText(text, icon);
    return handler()(text, icon, buttons, title, defaultButton);
}

MessageHandler setMessageHandler(MessageHandler h) {
    MessageHandler old = handler();
    handler() = h ? std::move(h) : MessageHandler(showRealBox);
    return old;
}

void showMessageWithoutWaiting(const QString& text, QMessageBox::Icon icon,
                               QMessageBox::StandardButtons buttons, const QString& title,
                               std::function<void()> onClosed) {
    logText(text, icon);
    noticeHandler()(text, icon, buttons, title, std::move(onClosed));
}

NoticeHandler setNoticeHandler(NoticeHandler h) {
    NoticeHandler old = noticeHandler();
    noticeHandler() = h ? std::move(h) : NoticeHandler(showRealNotice);
    return old;
}

QMessageBox::StandardButton defaultAnswer(QMessageBox::StandardButtons buttons) {
    // The affirmative buttons first, as a box's Enter key would press them.
    static const QMessageBox::StandardButton order[] = {QMessageBox::Ok,
                                                        QMessageBox::Yes,
                                                        QMessageBox::YesToAll,
                                                        QMessageBox::Save,
                                                        QMessageBox::SaveAll,
                                                        QMessageBox::Open,
                                                        QMessageBox::Retry,
                                                        QMessageBox::Ignore,
                                                        QMessageBox::Apply,
                                                        QMessageBox::Close,
                                                        QMessageBox::No,
                                                        QMessageBox::NoToAll,
                                                        QMessageBox::Cancel,
                                                        QMessageBox::Abort,
                                                        QMessageBox::Discard,
                                                        QMessageBox::Reset,
                                                        QMessageBox::RestoreDefaults,
                                                        QMessageBox::Help};
    for (QMessageBox::StandardButton b : order)
        if (buttons.testFlag(b))
            return b;
    // A box given no button shows OK.
    return QMessageBox::Ok;
}

bool displayAvailable(const QString& platformName, const QProcessEnvironment& environment) {
    const QString platform = platformName.toLower();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    const bool windowSystem =
        platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    return !windowSystem || !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool startedByServiceManager(const QProcessEnvironment& environment) {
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
    // Innermost first, so each box's own loop ends in the order they nest.
    const QList<QPointer<QMessageBox>> boxes = openBoxes();
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        QMessageBox* box = boxes.at(i);
        if (!box)
            continue;
        if (QPushButton* b = box->defaultButton())
            b->click();
        else
            box->done(defaultAnswer(box->standardButtons()));
    }
}
