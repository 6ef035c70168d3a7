/*
 * Lets widget code call the message-box functions with QMessageBox's enums, while the work stays
 * in the overloads of the same name that take MessageBox's. The wrappers convert their enum
 * arguments with fromQt, call the other overload, and turn an answered button back with toQt.
 * Handlers go the other way: the installed lambda receives MessageBox values, hands the caller's
 * handler QMessageBox ones, and converts a returned button back.
 */
#pragma once

#include "core/MessageBox.h"

#include <QMessageBox>
#include <type_traits>

// Installs real QMessageBox windows as the message-box seam's defaults; the
// process entry calls it once, before anything can show a box.
void installWidgetMessageBoxes();

// The seam in QMessageBox's own names, for code that has widgets: the icons
// and buttons carry the same values on both sides.
namespace messagebox {

// A bare cast with no check: an enumerator whose number differed between the two sides would come
// out as another icon without any error.
inline MessageBox::Icon fromQt(QMessageBox::Icon icon) {
    return static_cast<MessageBox::Icon>(icon);
}
inline MessageBox::StandardButton fromQt(QMessageBox::StandardButton button) {
    return static_cast<MessageBox::StandardButton>(button);
}
// A set crosses as its raw bits, so combinations survive: Ok | Cancel is 0x00400400 before and
// after.
inline MessageBox::StandardButtons fromQt(QMessageBox::StandardButtons buttons) {
    return MessageBox::StandardButtons::fromInt(buttons.toInt());
}
inline QMessageBox::Icon toQt(MessageBox::Icon icon) {
    return static_cast<QMessageBox::Icon>(icon);
}
inline QMessageBox::StandardButton toQt(MessageBox::StandardButton button) {
    return static_cast<QMessageBox::StandardButton>(button);
}
inline QMessageBox::StandardButtons toQt(MessageBox::StandardButtons buttons) {
    return QMessageBox::StandardButtons::fromInt(buttons.toInt());
}

} // namespace messagebox

inline QMessageBox::StandardButton
showMessage(const QString& text, QMessageBox::Icon icon,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok, const QString& title = QString(),
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    using namespace messagebox;
    // The converted enums are what select the MessageBox overload; with the QMessageBox values
    // left as they are, the call would resolve to this function again and recurse without end.
    return toQt(showMessage(text, fromQt(icon), fromQt(buttons), title, fromQt(defaultButton)));
}

inline void showMessageWithoutWaiting(const QString& text, QMessageBox::Icon icon,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                      const QString& title = QString(), std::function<void()> onClosed = {}) {
    using namespace messagebox;
    showMessageWithoutWaiting(text, fromQt(icon), fromQt(buttons), title, std::move(onClosed));
}

inline QMessageBox::StandardButton
showMessage(QObject* owner, const QString& text, QMessageBox::Icon icon,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok, const QString& title = QString(),
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    using namespace messagebox;
    return toQt(showMessage(owner, text, fromQt(icon), fromQt(buttons), title, fromQt(defaultButton)));
}

inline void showMessageWithoutWaiting(QObject* owner, const QString& text, QMessageBox::Icon icon,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                      const QString& title = QString(), std::function<void()> onClosed = {}) {
    using namespace messagebox;
    showMessageWithoutWaiting(owner, text, fromQt(icon), fromQt(buttons), title, std::move(onClosed));
}

inline QMessageBox::StandardButton defaultAnswer(QMessageBox::StandardButtons buttons) {
    using namespace messagebox;
    return toQt(defaultAnswer(fromQt(buttons)));
}

// A handler written in QMessageBox's names (tests that answer boxes).
template <typename Handler>
requires std::is_invocable_r_v<QMessageBox::StandardButton, Handler&, const QString&, QMessageBox::Icon,
                               QMessageBox::StandardButtons, const QString&, QMessageBox::StandardButton>
    MessageHandler setMessageHandler(Handler handler) {
    // Wrapped as a MessageHandler, the lambda goes to the seam's own function, since this template
    // wants a callable that accepts QMessageBox enums. It is mutable because the handler may
    // change its own captures, such as a count of boxes answered.
    return setMessageHandler(MessageHandler(
        [handler = std::move(handler)](const QString& text, MessageBox::Icon icon,
                                       MessageBox::StandardButtons buttons, const QString& title,
                                       MessageBox::StandardButton defaultButton) mutable {
            using namespace messagebox;
            // The constraint admits any result that converts to a StandardButton; the explicit
            // conversion settles the type, so that the single-button fromQt is picked.
            return fromQt(QMessageBox::StandardButton(
                handler(text, toQt(icon), toQt(buttons), title, toQt(defaultButton))));
        }));
}

// A notice returns no button: the handler is given onClosed instead, and nothing here runs it on
// the handler's behalf.
template <typename Handler>
requires std::is_invocable_v<Handler&, const QString&, QMessageBox::Icon, QMessageBox::StandardButtons,
                             const QString&, std::function<void()>>
    NoticeHandler setNoticeHandler(Handler handler) {
    return setNoticeHandler(NoticeHandler(
        [handler = std::move(handler)](const QString& text, MessageBox::Icon icon,
                                       MessageBox::StandardButtons buttons, const QString& title,
                                       std::function<void()> onClosed) mutable {
            using namespace messagebox;
            handler(text, toQt(icon), toQt(buttons), title, std::move(onClosed));
        }));
}
