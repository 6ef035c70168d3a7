#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <optional>

class QWidget;
class UserSettings;

// Where a window that keeps its place was left, kept in the per-user settings
// from one run to the next, and where it lands on the screens there are now.
//
// What is kept and applied is the window's own area, never its frame: the
// frame is not known yet when a window is placed at its start (the window
// manager adds it later), and a place read as the frame's but applied as the
// own area's moves the window down by its title bar every time.
class WindowPlacement {
public:
    enum State { Normal = 0, Minimized = 1, Maximized = 2 };
    enum class Unit { Pixels, Twips };

    // The keys are the window's name followed by "Left" and "Top", and where
    // they are kept, "Width" and "Height", and "WindowState".
    struct Kept {
        QString name;
        Unit unit = Unit::Pixels;
        bool size = false;
        bool state = false;
    };
    explicit WindowPlacement(Kept kept);

    // What the settings hold, in pixels; a value that is missing or not a
    // number is empty.
    struct Saved {
        std::optional<int> state;
        std::optional<int> left;
        std::optional<int> top;
        std::optional<int> width;
        std::optional<int> height;
        bool placeKept() const { return left || top; }
    };
    Saved read(const UserSettings& settings) const;

    // Keeps the window's own area as it is when shown normally, and how it is shown.
    void save(UserSettings& settings, const QWidget& window) const;
    void save(UserSettings& settings, const QRect& ownArea, State state) const;

    // `own` with the saved values in place of its own.
    static QRect withSaved(const Saved& saved, const QRect& own);

    // Gives the window the own area `ownArea`, moved, and where the frame
    // would not fit made smaller, so that its whole frame is on the available
    // area of the screen it lands on (a screen no longer there: its own or
    // the primary one).
    static void place(QWidget& window, const QRect& ownArea);

    // Where a dialog opens: the window, frame and all, centred over the frame
    // of `over` (the window that opens it), and kept wholly on the available
    // area of the screen that lands on.
    static void centreOver(QWidget& window, const QWidget& over);

    // Whether the window, with its frame, is no larger than the available
    // area of the screen it is on.
    static bool fitsScreen(const QWidget& window);

    // Where an own area goes so that its whole frame, `frame` around it, lies
    // on `available`; a frame larger than the area is made to fit it.
    static QRect keepOnScreen(const QRect& ownArea, const QRect& available, const QMargins& frame);

    // The frame around a window's own area. Before the window manager has
    // added it (a framed window whose frame is still nothing), a title bar as
    // high as the style draws one.
    static QMargins frameOf(const QWidget& window);

private:
    QString key(const char* what) const;
    int toStored(int pixels) const;
    int toPixels(int stored) const;

    Kept m_kept;
};
