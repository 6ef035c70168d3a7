#include "core/ui/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // What the window manager's frame adds, where it is known yet.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const QSize room(free.width() - margins.left() - margins.right(),
                     free.height() - margins.top() - margins.bottom());
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // The whole frame on the screen, its top left corner first.
    const int width = size.width() + margins.left() + margins.right();
    const int height = size.height() + margins.top() + margins.bottom();
    const int left = std::max(free.left(), std::min(frame.left(), free.right() + 1 - width));
    const int top = std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - height));
    if (left != frame.left() || top != frame.top())
        window->move(left, top);
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isFitted(w))
            fit(w);
    }
    return QObject::eventFilter(watched, event);
}
