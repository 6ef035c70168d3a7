/*
 * Stores a window's place in the user settings, reads it back, and computes rectangles that keep a
 * window and its frame inside a screen's free area. What save writes, read returns as optional
 * fields; withSaved lays those over a default rectangle, and place fits a rectangle to a screen.
 * The rectangles describe the window's own area without its frame, so frameOf's margins are added
 * wherever the screen's edge matters. WindowFit uses place, centreOver and frameOf on live
 * windows.
 */
#include "core/ui/WindowPlacement.h"

#include "core/Twips.h"
#include "core/UserSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <cmath>

WindowPlacement::WindowPlacement(Kept kept) : m_kept(std::move(kept)) {}

// Joined without a separator: the name "Main" with "Left" gives "MainLeft". Both read and save
// build their keys here, so a change to the form loses the places already stored.
QString WindowPlacement::key(const char* what) const {
    return m_kept.name + QLatin1String(what);
}

int WindowPlacement::toStored(int pixels) const {
    return m_kept.unit == Unit::Twips ? pixels * design::kTwipsPerPixel : pixels;
}

int WindowPlacement::toPixels(int stored) const {
    if (m_kept.unit == Unit::Pixels)
        return stored;
    // Rounds to the nearest pixel, where an integer division would cut toward zero.
    return int(std::nearbyint(double(stored) / design::kTwipsPerPixel));
}

WindowPlacement::Saved WindowPlacement::read(const UserSettings& settings) const {
    auto number = [&settings](const QString& key) {
        bool ok = false;
        // A stored 0 is a valid position, so ok, not the value, tells whether there is a number.
        const int value = settings.number(key, 0, &ok);
        return ok ? std::optional<int>(value) : std::nullopt;
    };
    auto pixels = [&](const char* what) {
        const std::optional<int> stored = number(key(what));
        return stored ? std::optional<int>(toPixels(*stored)) : std::nullopt;
    };
    Saved saved;
    saved.left = pixels("Left");
    saved.top = pixels("Top");
    if (m_kept.size) {
        saved.width = pixels("Width");
        saved.height = pixels("Height");
    }
    if (m_kept.state)
        saved.state = number(key("WindowState"));
    return saved;
}

void WindowPlacement::save(UserSettings& settings, const QWidget& window) const {
    State state = Normal;
    if (window.windowState() & Qt::WindowMinimized)
        state = Minimized;
    else if (window.windowState() & Qt::WindowMaximized)
        state = Maximized;
    // The normal geometry is what a maximised window returns to, not the area it fills now. A
    // full-screen window is stored as Normal with that same rectangle.
    const QRect normal = window.normalGeometry();
    save(settings, normal.isValid() ? normal : window.geometry(), state);
}

void WindowPlacement::save(UserSettings& settings, const QRect& ownArea, State state) const {
    settings.setText(key("Top"), QString::number(toStored(ownArea.top())));
    settings.setText(key("Left"), QString::number(toStored(ownArea.left())));
    if (m_kept.size) {
        settings.setText(key("Width"), QString::number(toStored(ownArea.width())));
        settings.setText(key("Height"), QString::number(toStored(ownArea.height())));
    }
    if (m_kept.state)
        settings.setText(key("WindowState"), QString::number(state));
    settings.sync();
}

// Each field falls back on its own: a saved left of 50 alone, over 640x480 at 100,100, gives
// 640x480 at 50,100.
QRect WindowPlacement::withSaved(const Saved& saved, const QRect& own) {
    return QRect(saved.left.value_or(own.left()), saved.top.value_or(own.top()),
                 saved.width.value_or(own.width()), saved.height.value_or(own.height()));
}

// With a free area of 1920x1040 at 0,0 and margins of 8 left, 30 top, 8 right and 8 bottom, a
// 400x300 area at 1800,900 keeps its size and moves to 1512,732.
QRect WindowPlacement::keepOnScreen(const QRect& ownArea, const QRect& available, const QMargins& frame) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const QSize size(qMax(1, qMin(ownArea.width(), room.width())),
                     qMax(1, qMin(ownArea.height(), room.height())));
    const int left = available.left() + frame.left();
    const int top = available.top() + frame.top();
    const int right = available.left() + available.width() - frame.right() - size.width();
    const int bottom = available.top() + available.height() - frame.bottom() - size.height();
    // If the frame leaves no room at all, right or bottom falls below left or top; qMax keeps
    // qBound's range valid, and the top left wins.
    return QRect(QPoint(qBound(left, ownArea.left(), qMax(left, right)),
                        qBound(top, ownArea.top(), qMax(top, bottom))),
                 size);
}

QMargins WindowPlacement::frameOf(const QWidget& window) {
    // The platform's word, which follows the window manager as soon as it
    // frames the window; the widget's own copy is renewed only when the window
    // next moves.
    QMargins frame;
    if (const QWindow* handle = window.windowHandle())
        frame = handle->frameMargins();
    // Without margins the frame is estimated: the style's title bar height on top, and 0 at the
    // sides and bottom.
    if (frame.isNull() && !(window.windowFlags() & Qt::FramelessWindowHint))
        frame.setTop(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
    return frame;
}

bool WindowPlacement::fitsScreen(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return true;
    const QSize free = screen->availableGeometry().size();
    const QMargins frame = frameOf(window);
    return window.width() + frame.left() + frame.right() <= free.width() &&
           window.height() + frame.top() + frame.bottom() <= free.height();
}

void WindowPlacement::place(QWidget& window, const QRect& ownArea) {
    // The centre decides for a window that straddles two screens. A place that lies on no present
    // screen falls back to the window's current one.
    QScreen* screen = QGuiApplication::screenAt(ownArea.center());
    if (!screen)
        screen = QGuiApplication::screenAt(ownArea.topLeft());
    if (!screen)
        screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QRect target = ownArea;
    if (screen) {
        target = keepOnScreen(ownArea, screen->availableGeometry(), frameOf(window));
        // A window cannot be made smaller than it allows: then it keeps its
        // frame's top left in sight.
        target.setSize(target.size().expandedTo(window.minimumSize()));
    }
    // setGeometry also sets Qt::WA_Moved, which WindowFit reads as a place of the window's own; an
    // unchanged area skips the call.
    if (target != window.geometry())
        window.setGeometry(target);
}

void WindowPlacement::centreOver(QWidget& window, const QWidget& over) {
    const QRect under = over.frameGeometry();
    const QMargins frame = frameOf(window);
    const QSize own = window.size();
    const QSize outer(own.width() + frame.left() + frame.right(),
                      own.height() + frame.top() + frame.bottom());
    // The outer frame is centred, not the own area. QRect::center() rounds down, hence the + 1:
    // over a frame 800 wide at 100 the centre is 499, so a 400 wide window starts at 300, with 200
    // free on either side.
    const QPoint outerTopLeft(under.center().x() + 1 - outer.width() / 2,
                              under.center().y() + 1 - outer.height() / 2);
    const QRect ownArea(outerTopLeft + QPoint(frame.left(), frame.top()), own);
    QScreen* screen = QGuiApplication::screenAt(under.center());
    if (!screen)
        screen = over.screen() ? over.screen() : QGuiApplication::primaryScreen();
    QRect target = ownArea;
    if (screen) {
        target = keepOnScreen(ownArea, screen->availableGeometry(), frame);
        target.setSize(target.size().expandedTo(window.minimumSize()));
    }
    // Placed by the program, so a window manager does not place it anew.
    window.setGeometry(target);
}
