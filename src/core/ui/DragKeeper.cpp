#include "core/ui/DragKeeper.h"

#include <QApplication>
#include <QDrag>
#include <QEvent>
#include <QTimer>
#include <QWidget>

void DragKeeper::install() {
    static DragKeeper* keeper = nullptr;
    if (keeper)
        return;
    keeper = new DragKeeper(qApp);
    qApp->installEventFilter(keeper);
}

bool DragKeeper::holdsDrag(const QWidget* window) {
    return window->findChild<QDrag*>() != nullptr;
}

bool DragKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !holdsDrag(window))
        return false;
    // Ended before the window goes on with its close: the drag's loop
    // returns as soon as control comes back to it.
    QDrag::cancel();
    if (window->testAttribute(Qt::WA_DeleteOnClose)) {
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        deleteOnceTheDragHasGone(window);
    }
    return false;
}

void DragKeeper::deleteOnceTheDragHasGone(QWidget* window) {
    // A child of the window: a window deleted by other hands takes it along.
    auto* look = new QTimer(window);
    look->setInterval(10);
    connect(look, &QTimer::timeout, window, [window, look] {
        if (holdsDrag(window))
            return;
        look->deleteLater();
        if (window->isHidden())
            window->deleteLater();
        else // its close was refused: it goes at its next close
            window->setAttribute(Qt::WA_DeleteOnClose, true);
    });
    look->start();
}
