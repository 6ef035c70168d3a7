#include "core/ui/WindowFit.h"

#include "core/ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool isFitted(const QWidget* w) {
    if (!w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

} // namespace

WindowFit::WindowFit(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

WindowFit::~WindowFit() {
    qApp->removeEventFilter(this);
}

void WindowFit::fit(QWidget* window) {
    // Where it is, pulled onto the screen as a window that keeps its place is.
    WindowPlacement::place(*window, window->geometry());
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isFitted(w))
            fit(w);
    }
    return QObject::eventFilter(watched, event);
}
