#include "core/MessageBox.h"

#include "core/Log.h"

#include <QApplication>

namespace {

QMessageBox::StandardButton showRealBox(const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons, const QString& title) {
    QMessageBox box(icon, title.isEmpty() ? QStringLiteral("Lumaroth") : title, text, buttons);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageHandler& handler() {
    static MessageHandler h = showRealBox;
    return h;
}

} // namespace

QMessageBox::StandardButton showMessage(const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons, const QString& title) {
    if (icon == QMessageBox::Critical)
        qCCritical(lcMessage).noquote() << text;
    else if (icon == QMessageBox::Warning)
        qCWarning(lcMessage).noquote() << text;
    else
        qCInfo(lcMessage).noquote() << text;
    return handler()(text, icon, buttons, title);
}

MessageHandler setMessageHandler(MessageHandler h) {
    MessageHandler old = handler();
    handler() = h ? std::move(h) : MessageHandler(showRealBox);
    return old;
}
