#include "controls/Lumaroth.h"

#include "controls/WindowPlacement.h"
#include "core/Station.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>

// Where the main window was left, kept from one run to the next.

void Lumaroth::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_activated)
        Form_Activate();
}

void Lumaroth::savePlacement() {
    // The window's own area, not its frame: the frame is not known yet when
    // the next start places the window, so the frame's place would put the
    // window higher by its title bar at every start.
    const QRect client = normalGeometry().isValid() ? normalGeometry() : geometry();
    WindowPlacement::State state = WindowPlacement::Normal;
    if (windowState() & Qt::WindowMinimized)
        state = WindowPlacement::Minimized;
    else if (windowState() & Qt::WindowMaximized)
        state = WindowPlacement::Maximized;
    WindowPlacement::save(m_station.userSettings(), client, state);
}

void Lumaroth::Form_Activate() {
    if (m_activated)
        return;
    const WindowPlacement::Saved saved = WindowPlacement::read(m_station.userSettings());
    if (saved.state) {
        if (*saved.state == WindowPlacement::Minimized)
            setWindowState(windowState() | Qt::WindowMinimized);
        else if (*saved.state == WindowPlacement::Maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && (saved.top || saved.left)) {
        const QPoint place(saved.left.value_or(geometry().x()), saved.top.value_or(geometry().y()));
        setGeometry(QRect(placeOnScreen(place), size()));
    }
    m_activated = true;
}

QPoint Lumaroth::placeOnScreen(const QPoint& saved) const {
    // The screens may have changed since the place was saved: the window goes
    // on the screen that is there now, its title bar and menu bar in sight.
    QScreen* screen = QGuiApplication::screenAt(saved);
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return saved;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const int titleBar = qMax(frame.top(), style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    return WindowPlacement::placeOnScreen(saved, screen->availableGeometry(), frame, titleBar, size());
}

void Lumaroth::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Lumaroth::Form_Resize() {
    m_image1->setVisible(!(windowState() & Qt::WindowMaximized));
}
