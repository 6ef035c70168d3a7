#pragma once

#include "core/ui/DragKeeper.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

// Drags as the operator makes them.
//
// A drag runs an event loop of its own under the mouse handler that began it.
// The offscreen platform runs none (its drag returns at once), so the tests of
// what happens while a drag runs run on Qt's minimal platform, whose drag is
// Qt's own loop, the one the desktop platforms build theirs on: in runs of
// their own that tests/CMakeLists.txt adds. The offscreen runs skip them.
inline bool platformRunsDrags() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

#define SKIP_UNLESS_DRAGS_RUN()                                                                              \
    do {                                                                                                     \
        if (!platformRunsDrags())                                                                            \
            GTEST_SKIP()                                                                                     \
                << "the offscreen platform runs no drag; the run on the minimal platform tries this";        \
    } while (0)

// What the operator does while a drag runs: each step on a turn of the event
// loop of its own, in order, from the first turn of the drag's loop on.
class DuringDrag {
public:
    using Step = std::function<void(DuringDrag&)>;
    explicit DuringDrag(QList<Step> steps) : m_steps(std::move(steps)) {}

    // Begins the drag with `begin` (the move of a held press) and returns
    // once the drag has ended and every step has run.
    void run(const std::function<void()>& begin) {
        next();
        begin();
        m_returned = true;
        EXPECT_TRUE(waitUntil([this] { return m_steps.isEmpty(); }));
    }
    // Whether the drag has ended: `begin` has returned.
    bool returned() const { return m_returned; }

    // What the operator saw of a close during the drag.
    struct Seen {
        bool sourceHeldTheDrag = false; // when the close came
        bool endedByTheClose = false;   // by the next turn of the loop
    };
    // The window manager closes `closed` (the title bar's X, Alt+F4); on the
    // next turn the operator presses Escape, or releases the button over
    // `target` when there is one.
    static QList<Step> closeThenEnd(QWidget* source, QWidget* closed, std::optional<QPointF> target,
                                    Seen& seen) {
        return {[source, closed, &seen](DuringDrag&) {
                    seen.sourceHeldTheDrag = DragKeeper::holdsDrag(source);
                    closeAsTheWindowManagerDoes(closed);
                },
                [target, &seen](DuringDrag& d) {
                    seen.endedByTheClose = d.returned();
                    if (target) {
                        d.moveTo(*target);
                        d.releaseAt(*target);
                    } else {
                        d.pressEscape();
                    }
                }};
    }

    static void closeAsTheWindowManagerDoes(QWidget* window) {
        if (QWindow* handle = window->windowHandle()) {
            QCloseEvent close;
            QApplication::sendEvent(handle, &close);
        } else {
            window->close();
        }
    }
    // A release of the left button at `global`, a move there, or Escape: a
    // drag sees them whichever window they reach.
    void releaseAt(const QPointF& global) {
        const QPointF local = m_bystander.mapFromGlobal(global);
        QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&m_bystander, &release);
    }
    void moveTo(const QPointF& global) {
        const QPointF local = m_bystander.mapFromGlobal(global);
        QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&m_bystander, &move);
    }
    void pressEscape() {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&m_bystander, &escape);
    }

private:
    void next() {
        QTimer::singleShot(0, &m_bystander, [this] {
            if (m_steps.isEmpty())
                return;
            const Step step = m_steps.takeFirst();
            step(*this);
            next();
        });
    }

    QList<Step> m_steps;
    bool m_returned = false;
    QWindow m_bystander;
};
