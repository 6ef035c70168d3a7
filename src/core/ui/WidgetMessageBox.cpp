#include "core/ui/WidgetMessageBox.h"

#include "core/LiteralText.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

// The seam's icons and buttons are QMessageBox's, value for value.
static_assert(int(MessageBox::NoIcon) == int(QMessageBox::NoIcon));
static_assert(int(MessageBox::Information) == int(QMessageBox::Information));
static_assert(int(MessageBox::Warning) == int(QMessageBox::Warning));
static_assert(int(MessageBox::Critical) == int(QMessageBox::Critical));
static_assert(int(MessageBox::Question) == int(QMessageBox::Question));
static_assert(int(MessageBox::NoButton) == int(QMessageBox::NoButton));
static_assert(int(MessageBox::Ok) == int(QMessageBox::Ok));
static_assert(int(MessageBox::Save) == int(QMessageBox::Save));
static_assert(int(MessageBox::SaveAll) == int(QMessageBox::SaveAll));
static_assert(int(MessageBox::Open) == int(QMessageBox::Open));
static_assert(int(MessageBox::Yes) == int(QMessageBox::Yes));
static_assert(int(MessageBox::YesToAll) == int(QMessageBox::YesToAll));
static_assert(int(MessageBox::No) == int(QMessageBox::No));
static_assert(int(MessageBox::NoToAll) == int(QMessageBox::NoToAll));
static_assert(int(MessageBox::Abort) == int(QMessageBox::Abort));
static_assert(int(MessageBox::Retry) == int(QMessageBox::Retry));
static_assert(int(MessageBox::Ignore) == int(QMessageBox::Ignore));
static_assert(int(MessageBox::Close) == int(QMessageBox::Close));
static_assert(int(MessageBox::Cancel) == int(QMessageBox::Cancel));
static_assert(int(MessageBox::Discard) == int(QMessageBox::Discard));
static_assert(int(MessageBox::Help) == int(QMessageBox::Help));
static_assert(int(MessageBox::Apply) == int(QMessageBox::Apply));
static_assert(int(MessageBox::Reset) == int(QMessageBox::Reset));
static_assert(int(MessageBox::RestoreDefaults) == int(QMessageBox::RestoreDefaults));

namespace {

using namespace messagebox;

// The boxes that are waiting in their own event loop right now (nested boxes
// are possible: a timer can raise one while another is up).
QList<QPointer<QMessageBox>>& openBoxes() {
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

// The windows the operator last worked in, latest first: a box that comes
// while none of the station's windows is active (the station is not in
// front, or the dialog just worked in has closed) still opens over the one
// in use before, rather than somewhere on the screen.
QList<QPointer<QWidget>>& windowsInUse() {
    static QList<QPointer<QWidget>> windows;
    return windows;
}

constexpr qsizetype kWindowsRemembered = 16;

void noteWindowInUse(QWindow* focused) {
    if (!focused)
        return;
    QList<QPointer<QWidget>>& inUse = windowsInUse();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() != focused || qobject_cast<QMessageBox*>(w))
            continue;
        inUse.removeIf([w](const QPointer<QWidget>& p) { return !p || p == w; });
        inUse.prepend(w);
        if (inUse.size() > kWindowsRemembered)
            inUse.resize(kWindowsRemembered);
        return;
    }
}

QWidget* lastInUse() {
    for (const QPointer<QWidget>& w : windowsInUse()) {
        if (w && w->isVisible() && !w->isMinimized())
            return w;
    }
    return nullptr;
}

// The window whose work raised the box, while it is on the screen: its owner
// or the first widget the owner lies in.
QWidget* ownerWindow() {
    for (QObject* o = messageOwner(); o; o = o->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(o)) {
            QWidget* window = widget->window();
            return window->isVisible() && !window->isMinimized() ? window : nullptr;
        }
    }
    return nullptr;
}

// The window a box is about: the window whose work raised it, whichever
// window is active; for a box that belongs to no window, the one waiting on a
// box or modal window that is up, the one the operator is working in, else the
// one last worked in. At start-up, before any of these, the title window,
// which stays on top of any window that is not its own.
QWidget* askingWindow() {
    if (QWidget* owner = ownerWindow())
        return owner;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (QWidget* last = lastInUse())
        return last;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() == Qt::SplashScreen)
            return w;
    }
    return nullptr;
}

// Opens the box centred over the window that asked, which the window manager
// then keeps it in front of. The window is not the box's owner: a box must
// not go with a window that closes while it waits, nor a notice with its
// own closing action still to run.
void openOverAskingWindow(QMessageBox& box) {
    QWidget* asking = askingWindow();
    if (!asking || !asking->windowHandle())
        return;
    // Over a window that stays on top of the others (the title window of the
    // start), the box must too, or that window hides it.
    if (asking->windowFlags() & Qt::WindowStaysOnTopHint)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.winId();
    if (QWindow* own = box.windowHandle())
        own->setTransientParent(asking->windowHandle());
}

QString titleOr(const QString& title) {
    return title.isEmpty() ? QStringLiteral("Lumaroth") : title;
}

// A box that fits the screen it opens on, its buttons on it. A message box
// takes the height its text needs, however tall: a text of hundreds of lines
// (or of a few lines that each wrap many times) would stand above and below
// the screen, with its OK button out of reach. Such a text shows its beginning,
// "…" and its last line (a cut text's last line says how long it was).
class ScreenBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    // The text the box shows when it fits.
    void setWholeText(const QString& text) {
        m_whole = text;
        setText(text);
    }

protected:
    void showEvent(QShowEvent* event) override {
        // Sizes the box for its text and places it; the window system shows
        // it only after this returns.
        QMessageBox::showEvent(event);
        fitScreen();
    }

private:
    // Room for the frame the window manager puts around the box (its title
    // bar above all), which it has not given the box yet.
    static constexpr int kFrameRoom = 48;

    void fitScreen();
    QString shownCut(qsizetype keep) const;

    QString m_whole;
    QString m_head;
    QString m_last;
};

QString ScreenBox::shownCut(qsizetype keep) const {
    // Whole lines where there are any, else as much of the one line as fits.
    if (const qsizetype lineEnd = m_head.lastIndexOf(QLatin1Char('\n'), keep > 0 ? keep - 1 : 0);
        lineEnd > 0 && keep < m_head.size())
        keep = lineEnd;
    else if (keep > 0 && keep < m_head.size() && m_head.at(keep - 1).isHighSurrogate())
        --keep;
    QString shown = m_head.left(keep);
    if (keep < m_head.size())
        shown += (shown.endsWith(QLatin1Char('\n')) || shown.isEmpty() ? QString() : QStringLiteral("\n")) +
                 QChar(0x2026);
    if (!m_last.isEmpty())
        shown += QLatin1Char('\n') + m_last;
    return shown;
}

void ScreenBox::fitScreen() {
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const int frame = qMax(frameGeometry().height() - height(), kFrameRoom);
    const int room = free.height() - frame;
    if (height() <= room)
        return;
    const QPoint centre = geometry().center();
    // The last line stays when it is short: a cut text says there how long
    // it was.
    const qsizetype lastBreak = m_whole.lastIndexOf(QLatin1Char('\n'));
    const bool keepLast = lastBreak >= 0 && m_whole.size() - lastBreak - 1 <= literal::kBoxLineChars;
    m_head = keepLast ? m_whole.left(lastBreak) : m_whole;
    m_last = keepLast ? m_whole.mid(lastBreak + 1) : QString();
    // The most of the beginning that fits; each try lays the box out anew.
    qsizetype fits = 0;
    qsizetype over = m_head.size();
    while (over - fits > 1) {
        const qsizetype keep = fits + (over - fits) / 2;
        setText(shownCut(keep));
        if (height() <= room)
            fits = keep;
        else
            over = keep;
    }
    setText(shownCut(fits));
    if (height() > room && !m_last.isEmpty()) {
        m_last.clear();
        setText(shownCut(fits));
    }
    // Centred where it was meant to be, within the screen's free area.
    const int top = qBound(free.top(), centre.y() - (height() + frame) / 2,
                           qMax(free.top(), free.top() + free.height() - height() - frame));
    move(x(), top);
}

// A box's text often quotes a stored name or a peer's answer: it is shown as
// typed, never as markup. The format is set before the box has any text.
void setLiteralText(ScreenBox& box, const QString& text) {
    box.setTextFormat(Qt::PlainText);
    // The station's texts break their lines with carriage returns; a plain
    // label breaks only at line feeds and would run the sentences together.
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setWholeText(lines);
}

MessageBox::StandardButton showRealBox(const QString& text, MessageBox::Icon icon,
                                       MessageBox::StandardButtons buttons, const QString& title,
                                       MessageBox::StandardButton defaultButton) {
    const MessageBox::StandardButton byDefault =
        defaultButton != MessageBox::NoButton ? defaultButton : defaultAnswer(buttons);
    if (nobodyToAnswer())
        return byDefault;
    ScreenBox box(toQt(icon), titleOr(title), QString(), toQt(buttons));
    setLiteralText(box, text);
    box.setDefaultButton(toQt(byDefault));
    openOverAskingWindow(box);
    openBoxes().append(&box);
    const int answer = box.exec();
    openBoxes().removeAll(&box);
    return static_cast<MessageBox::StandardButton>(answer);
}

void showRealNotice(const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons,
                    const QString& title, std::function<void()> onClosed) {
    auto* box = new ScreenBox(toQt(icon), titleOr(title), QString(), toQt(buttons));
    setLiteralText(*box, text);
    box->setDefaultButton(toQt(defaultAnswer(buttons)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    openOverAskingWindow(*box);
    if (onClosed)
        QObject::connect(box, &QDialog::finished, box, [onClosed = std::move(onClosed)](int) { onClosed(); });
    box->show();
}

void closeOpenBoxes() {
    // Innermost first, so each box's own loop ends in the order they nest.
    const QList<QPointer<QMessageBox>> boxes = openBoxes();
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        QMessageBox* box = boxes.at(i);
        if (!box)
            continue;
        if (QPushButton* b = box->defaultButton())
            b->click();
        else
            box->done(defaultAnswer(box->standardButtons()));
    }
}

} // namespace

void installWidgetMessageBoxes() {
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, noteWindowInUse);
    setDefaultMessageHandlers(showRealBox, showRealNotice, closeOpenBoxes);
}
