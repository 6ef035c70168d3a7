#include "controls/Lumaroth.h"

#include "core/Station.h"
#include "core/ui/WindowPlacement.h"

#include <QLabel>

// Where the main window was left, kept from one run to the next.

void Lumaroth::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_activated)
        Form_Activate();
}

namespace {

// Its own area's top left in pixels, and how it is shown.
WindowPlacement placement() {
    return WindowPlacement({QStringLiteral("Lumaroth"), WindowPlacement::Unit::Pixels, false, true});
}

} // namespace

void Lumaroth::savePlacement() {
    placement().save(m_station.userSettings(), *this);
}

void Lumaroth::Form_Activate() {
    if (m_activated)
        return;
    const WindowPlacement::Saved saved = placement().read(m_station.userSettings());
    if (saved.state) {
        if (*saved.state == WindowPlacement::Minimized)
            setWindowState(windowState() | Qt::WindowMinimized);
        else if (*saved.state == WindowPlacement::Maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    // A window without a saved place is the window manager's to place, unless
    // it is larger than the screen (the first start on a small or scaled
    // screen): that one is fitted to it, status bar in sight.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
        (saved.placeKept() || !WindowPlacement::fitsScreen(*this)))
        WindowPlacement::place(*this, WindowPlacement::withSaved(saved, geometry()));
    m_activated = true;
}

void Lumaroth::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Lumaroth::Form_Resize() {
    m_image1->setVisible(!(windowState() & Qt::WindowMaximized));
}
