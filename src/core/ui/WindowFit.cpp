#include "core/ui/WindowFit.h"

#include "core/ui/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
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

// A minimised, maximised or full-screen window is the window manager's to size.
bool inAState(const QWidget* w) {
    return w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

// Made no larger than the screen's free area before it shows, so that it is
// centred or placed at the size it keeps. Only the size: where it opens is
// still for its dialog, its stored place or the window manager to say.
void shrinkToScreen(QWidget& w) {
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QMargins frame = WindowPlacement::frameOf(w);
    const QSize room(free.width() - frame.left() - frame.right(),
                     free.height() - frame.top() - frame.bottom());
    const QSize size = w.size().boundedTo(room).expandedTo(w.minimumSize());
    if (size != w.size())
        w.resize(size);
}

// The window a window's command is given from, kept with the window.
class OpenerMark : public QObject {
public:
    OpenerMark(QWidget* window, QWidget* opener) : QObject(window), opener(opener) {}
    QPointer<QWidget> opener;
};

// The window marked as the opener of this showing; the mark goes with it.
QWidget* takeOpener(QWidget& w) {
    for (QObject* child : w.children()) {
        if (auto* mark = dynamic_cast<OpenerMark*>(child)) {
            QWidget* opener = mark->opener;
            delete mark;
            return opener;
        }
    }
    return nullptr;
}

// A window opens as a dialog does, centred over the window that opens it:
// the one whose command shows it, else its owner. A dialog places itself so;
// a window the program has placed before showing it (a place it keeps) stays
// there; a window nobody opens is the window manager's to place.
void openOverOpener(QWidget& w) {
    QWidget* opener = takeOpener(w);
    if (qobject_cast<QDialog*>(&w) || w.testAttribute(Qt::WA_Moved))
        return;
    if (!opener && w.parentWidget())
        opener = w.parentWidget()->window();
    if (!opener || opener == &w || !opener->isVisible() || opener->isMinimized())
        return;
    WindowPlacement::centreOver(w, *opener);
    // As a dialog's: no place of its own, so that it opens over its opener
    // again the next time.
    w.setAttribute(Qt::WA_Moved, false);
}

} // namespace

WindowFit::WindowFit(QObject* parent) : QObject(parent) {
    // Often enough that a window is fitted as it first appears.
    m_check.setInterval(20);
    connect(&m_check, &QTimer::timeout, this, &WindowFit::checkPlaced);
    qApp->installEventFilter(this);
}

WindowFit::~WindowFit() {
    qApp->removeEventFilter(this);
}

void WindowFit::openOver(QWidget* window, QWidget* opener) {
    if (!window)
        return;
    for (QObject* child : window->children()) {
        if (auto* mark = dynamic_cast<OpenerMark*>(child)) {
            mark->opener = opener;
            return;
        }
    }
    new OpenerMark(window, opener);
}

void WindowFit::showOver(QWidget* window, QWidget* opener) {
    if (!window)
        return;
    if (!window->isVisible())
        openOver(window, opener);
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowFit::fit(QWidget* window) {
    // Where it is, pulled onto the screen as a window that keeps its place
    // is. Moved here, it has no more place of its own than it had: a window
    // that opens over its opener does so again the next time, however far
    // the screen's edge (or the frame the window manager gave it) moved it.
    const bool placed = window->testAttribute(Qt::WA_Moved);
    WindowPlacement::place(*window, window->geometry());
    window->setAttribute(Qt::WA_Moved, placed);
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    // The show the program asks for; the window system's own (a window
    // coming back from the task bar) leaves it where it was.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isFitted(w))
            shown(w);
    } else if (event->type() == QEvent::Resize && !event->spontaneous() && watched->isWidgetType()) {
        // Resized by the program, not by the operator's hand (nor reported
        // by the window system, which may be an answer to an older request).
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isVisible() && isFitted(w) && !inAState(w)) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            const bool larger = resize->size().width() > resize->oldSize().width() ||
                                resize->size().height() > resize->oldSize().height();
            if (larger)
                checkWhenPlaced(w);
            else if (Waiting* waiting = waitingFor(w))
                waiting->asked = resize->size();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowFit::shown(QWidget* window) {
    if (inAState(window))
        return;
    shrinkToScreen(*window);
    openOverOpener(*window);
    // A window the program has put somewhere (its stored place) is checked
    // there now, with the frame it is known to get; one still to be placed
    // (a dialog centres itself over its parent after this, the window manager
    // places a window that has no place) is left alone until it has been.
    if (window->testAttribute(Qt::WA_Moved))
        fit(window);
    // Either way it is checked again once the window manager has framed it:
    // until then its frame is a guess, and a guess too small leaves the frame
    // past the screen's edge.
    checkWhenPlaced(window);
}

void WindowFit::checkWhenPlaced(QWidget* window) {
    Waiting* waiting = waitingFor(window);
    if (!waiting)
        waiting = &m_waiting.emplace_back(Waiting{window, {}, {}});
    waiting->since.start();
    waiting->asked = window->size();
    if (!m_check.isActive())
        m_check.start();
}

WindowFit::Waiting* WindowFit::waitingFor(const QWidget* window) {
    auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                           [window](const Waiting& w) { return w.window == window; });
    return it == m_waiting.end() ? nullptr : &*it;
}

bool WindowFit::isWaiting(const QWidget* window) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [window](const Waiting& w) { return w.window == window; });
}

void WindowFit::checkPlaced() {
    auto placed = [](const Waiting& entry) {
        QWidget* w = entry.window;
        if (!w || !w->isVisible() || inAState(w))
            return true;
        QWindow* handle = w->windowHandle();
        const bool waitedEnough = entry.since.hasExpired(kFrameWaitMs);
        if (!handle || (!handle->isExposed() && !waitedEnough))
            return false;
        const bool framed = !(w->windowFlags() & Qt::FramelessWindowHint);
        if (framed && handle->frameMargins().isNull() && !waitedEnough)
            return false;
        // The window manager answers a resize in its own time, and may first
        // report the window once more at the size it had before: checked at
        // that size, a window that has since widened would seem to fit.
        const QSize now = w->size();
        if ((now.width() < entry.asked.width() || now.height() < entry.asked.height()) && !waitedEnough)
            return false;
        // Shown where it was placed, with its frame: moved only if that is
        // not wholly on the screen.
        fit(w);
        return true;
    };
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), placed), m_waiting.end());
    if (m_waiting.empty())
        m_check.stop();
}
