#pragma once

#include <QObject>

class QWidget;

// Keeps a window while a drag begun in it runs.
//
// A drag is an event loop nested under the mouse handler of the widget it
// began in (a tree's node, a text box's selection), and Qt's drag code uses
// the drag object, a child of that widget, until the loop returns. A window
// closed meanwhile (its title bar, the window manager's Alt+F4, a macro, the
// plan window taking its view tree with it) would be deleted inside that
// loop, under the handler and Qt's own frames that still use it. So when a
// window that holds a drag is asked to close:
//  - the drag ends at once, as Escape would end it, and the close goes on;
//  - a window that deletes itself on close is kept until the drag object has
//    gone (Qt lets it go on a turn of the loop once the handler has
//    returned), and deleted then if it stayed closed.
// This holds for every drag, the station's own and those Qt starts itself
// (text dragged out of a text box).
class DragKeeper : public QObject {
public:
    // Watches every window of the application from now on; once per process,
    // once the application object exists.
    static void install();

    // Whether a drag begun in `window` or in one of its widgets runs, or has
    // just ended and its drag object is not yet let go.
    static bool holdsDrag(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void deleteOnceTheDragHasGone(QWidget* window);
};
