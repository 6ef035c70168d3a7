#pragma once
// Whether a window has opened over the window it was opened from: its frame
// centred over that window's frame, moved only as far as the screen's free
// area needs to hold it whole.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace opensover {

inline QString describe(const QRect& r) {
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Where the frame of `window` lies when it opens over `opener`.
inline QRect expectedFrame(const QWidget& window, const QWidget& opener) {
    const QScreen* screen = opener.screen() ? opener.screen() : QGuiApplication::primaryScreen();
    const QRect free = screen->availableGeometry();
    QRect frame(QPoint(0, 0), window.frameGeometry().size());
    frame.moveCenter(opener.frameGeometry().center());
    frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() - frame.width() + 1)));
    frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() - frame.height() + 1)));
    return frame;
}

// Within `slack` pixels (rounding at a scale, a middle between two pixels).
inline ::testing::AssertionResult isOver(const QWidget& window, const QWidget& opener, int slack = 4) {
    const QRect expected = expectedFrame(window, opener);
    const QRect frame = window.frameGeometry();
    if ((frame.topLeft() - expected.topLeft()).manhattanLength() <= slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "it is " << describe(frame).toStdString() << ", not " << describe(expected).toStdString()
           << " over " << describe(opener.frameGeometry()).toStdString();
}

} // namespace opensover
