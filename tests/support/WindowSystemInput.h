#pragma once

#include <QEvent>
#include <QPointF>
#include <QPointer>
#include <QPointingDevice>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <dlfcn.h>

// Mouse input as a platform hands it to Qt: into the window system's queue,
// from any thread, handed out when the station's loop next turns. A press made
// while the station's thread is held waits there with every other press made
// meanwhile, and they all come out in one turn once the loop turns again, as
// real presses do; a QMouseEvent posted or sent by a test never goes that way.
//
// Platforms put input into that queue through QWindowSystemInterface, whose
// header Debian ships only in Qt's private package (not one of the project's):
// its entry for mouse events is looked up by its name in Qt's library.
namespace windowsystem {

using HandleMouse = bool (*)(QWindow* window, ulong timestamp, const QPointF& local, const QPointF& global,
                             Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                             Qt::KeyboardModifiers modifiers, Qt::MouseEventSource source);

// QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>
// (window, timestamp, local, global, state, button, type, modifiers, source).
inline HandleMouse handleMouse() {
    static const auto entry = reinterpret_cast<HandleMouse>(
        ::dlsym(RTLD_DEFAULT, "_ZN22QWindowSystemInterface16handleMouseEventINS_20AsynchronousDeliveryEEEbP7Q"
                              "WindowmRK7QPointFS6_6QFlagsIN2Qt11MouseButtonEES9_N6QEvent4TypeES7_INS8_"
                              "16KeyboardModifierEENS8_16MouseEventSourceE"));
    return entry;
}

// Where a press on a widget lands: its window, and its centre in the window
// and on the screen, in the window system's pixels. Taken on the station's
// thread, before the press is made from any.
struct Spot {
    QPointer<QWindow> window;
    QPointF local;
    QPointF global;
};

inline Spot spotOf(const QWidget* widget) {
    // The window system's queue names the mouse it came from, Qt's primary
    // pointing device, which Qt makes at its first use as a child of the
    // application: made here, on the station's thread, not by a press queued
    // from another thread, where it could have no parent and would be lost.
    QPointingDevice::primaryPointingDevice();
    Spot spot;
    const QWidget* top = widget->window();
    spot.window = top->windowHandle();
    const qreal ratio = spot.window ? spot.window->devicePixelRatio() : 1.0;
    const QPoint centre = widget->rect().center();
    spot.local = QPointF(widget->mapTo(top, centre)) * ratio;
    spot.global = QPointF(widget->mapToGlobal(centre)) * ratio;
    return spot;
}

// Queues a press (MouseButtonPress) or a release (MouseButtonRelease) of the
// left button at `spot`. Each comes a double-click's time after the one before,
// so that two presses are two clicks, not a double click.
inline bool queueMouse(const Spot& spot, QEvent::Type type) {
    static std::atomic<ulong> timestamp{1000};
    const HandleMouse handle = handleMouse();
    if (!handle || !spot.window)
        return false;
    const bool press = type == QEvent::MouseButtonPress;
    return handle(spot.window, timestamp += 2000, spot.local, spot.global,
                  press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type, Qt::NoModifier,
                  Qt::MouseEventNotSynthesized);
}

inline bool queueClick(const Spot& spot) {
    return queueMouse(spot, QEvent::MouseButtonPress) && queueMouse(spot, QEvent::MouseButtonRelease);
}

} // namespace windowsystem
