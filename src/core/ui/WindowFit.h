#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <vector>

class QWidget;

// Keeps the station's windows on the screen they open on. A window whose
// designed or stored size is larger than the screen's free area is made to
// fit it (never below what its contents need), and a window that lands partly
// beyond the screen's edge is moved back, no further than it must, so that no
// button of it lies out of reach.
//
// A window opens as a dialog does: centred over the window that opens it (the
// one whose command shows it, else its owner), at each opening, also one that
// was hidden rather than closed. A window the program places before it shows
// (a place it keeps) stays there, and the window manager places a window that
// nobody opens. Only once that has happened, and the window manager has given
// the window its frame, is the window checked against the screen, so a window
// that fits is never moved again. Being moved onto the screen here gives no
// window a place of its own: the next time it opens over its opener again.
// A window that the program makes larger while it is shown (a dialog that
// opens out once its password is given, a window whose page fills with long
// names) is checked again at its new size, once the window manager has given
// it that size: until then the window system may still report the size it
// had, at which the window would seem to fit.
class WindowFit : public QObject {
public:
    // Watches every window of the application while it lives.
    explicit WindowFit(QObject* parent = nullptr);
    ~WindowFit() override;

    // Fits one window now, where it is.
    static void fit(QWidget* window);

    // The window whose command shows `window` next: at that showing it opens
    // centred over that one.
    static void openOver(QWidget* window, QWidget* opener);

    // Shows `window` as a command of `opener` does: one not yet shown opens
    // centred over `opener` (its owner where `opener` is none), whatever
    // place it had when it was last shown; either way it comes to the front.
    static void showOver(QWidget* window, QWidget* opener);

    // Whether a window shown is still to be checked against the screen, once
    // it has been placed and framed.
    bool isWaiting(const QWidget* window) const;

    // How long a shown window may wait for its frame, or a window made larger
    // for its new size, before it is checked as it is: a window manager that
    // draws no frame never gives one, and one may keep a window smaller.
    static constexpr int kFrameWaitMs = 2000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void shown(QWidget* window);
    void checkWhenPlaced(QWidget* window);
    void checkPlaced();

    struct Waiting {
        QPointer<QWidget> window;
        QElapsedTimer since;
        // The size the program last gave it.
        QSize asked;
    };
    Waiting* waitingFor(const QWidget* window);
    std::vector<Waiting> m_waiting;
    QTimer m_check;
};
