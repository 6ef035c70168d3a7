/*
 * Stores the main window's position and state in the user settings, reads them back, and clamps a
 * position into a screen area. Reading checks only that a value is a number, not its range.
 */
#include "controls/WindowPlacement.h"

#include "core/UserSettings.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace {

std::optional<int> number(const UserSettings& settings, const QString& key) {
    bool ok = false;
    const int value = settings.number(key, 0, &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

void WindowPlacement::save(UserSettings& settings, const QRect& client, State state) {
    settings.setText(QStringLiteral("LumarothTop"), QString::number(client.top()));
    settings.setText(QStringLiteral("LumarothLeft"), QString::number(client.left()));
    settings.setText(QStringLiteral("LumarothWindowState"), QString::number(state));
    settings.sync();
}

WindowPlacement::Saved WindowPlacement::read(const UserSettings& settings) {
    return {number(settings, QStringLiteral("LumarothWindowState")),
            number(settings, QStringLiteral("LumarothLeft")),
            number(settings, QStringLiteral("LumarothTop"))};
}

QPoint WindowPlacement::placeOnScreen(const QPoint& saved, const QRect& area, const QMargins& frame,
                                      int titleBar, const QSize& size) {
    const int left = area.left() + frame.left();
    const int top = area.top() + titleBar;
    // QRect::right() is left + width - 1, hence the + 1. For an area of 1920 x 1040 at 0,0, a
    // frame of 8, a title bar of 30 and a size of 800 x 600, x may run from 8 to 1112 and y from
    // 30 to 432.
    const int right = area.right() + 1 - frame.right() - size.width();
    const int bottom = area.bottom() + 1 - frame.bottom() - size.height();
    // qMax keeps the upper bound from falling below the lower one, which qBound requires.
    return QPoint(qBound(left, saved.x(), qMax(left, right)), qBound(top, saved.y(), qMax(top, bottom)));
}
