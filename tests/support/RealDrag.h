#pragma once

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
// loop of its own, in order. Made just before the press or move that begins
// the drag, its first step runs inside the drag's loop.
class DuringDrag {
public:
    using Step = std::function<void(DuringDrag&)>;
    explicit DuringDrag(QList<Step> steps) : m_steps(std::move(steps)) { next(); }
    bool done() const { return m_steps.isEmpty(); }

    // The window manager's close, as the title bar's X or Alt+F4 ask for it.
    static void closeAsTheWindowManagerDoes(QWidget* window) {
        if (QWindow* handle = window->windowHandle()) {
            QCloseEvent close;
            QApplication::sendEvent(handle, &close);
        } else {
            window->close();
        }
    }
    // A release of the left button at `global`, or Escape: a drag sees them
    // whichever window they reach.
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
    QWindow m_bystander;
};
