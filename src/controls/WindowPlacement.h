#pragma once

#include <optional>

class QMargins;
class QPoint;
class QRect;
class QSize;
class UserSettings;

// Where the main window was left and how (normal, minimised, maximised), kept
// in the per-user settings from one run to the next, and where a saved place
// lands on the screens there are now.
class WindowPlacement {
public:
    enum State { Normal = 0, Minimized = 1, Maximized = 2 };

    // Keeps the window's own area (not its frame) and its state, and writes them.
    static void save(UserSettings& settings, const QRect& client, State state);

    // What the settings hold; a value that is missing or not a number is empty.
    struct Saved {
        std::optional<int> state;
        std::optional<int> left;
        std::optional<int> top;
    };
    static Saved read(const UserSettings& settings);

    // Moves a window of `size`, whose own area was saved at `saved`, onto the
    // screen's `available` area with its frame and a title bar of at least
    // `titleBar` in sight. A window larger than the area keeps its top left.
    static QPoint placeOnScreen(const QPoint& saved, const QRect& available, const QMargins& frame,
                                int titleBar, const QSize& size);
};
