#pragma once
// A window manager that answers a window's growth late, as one on a desktop
// may: once the program has made the window larger, the window system reports
// the window once more at the size it had (the answer to an older request),
// and only a while later at its new size. The offscreen platform answers at
// once, so there this plays that answer; on any other platform the window
// manager gives its own, and this plays nothing. One that keeps the window at
// its earlier size never gives the new one.
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

class LateResizeAnswer : public QObject {
public:
    enum class Then { NewSize, KeepsItSmaller };
    explicit LateResizeAnswer(QWidget* window, Then then = Then::NewSize, int lateMs = 150)
        : m_window(window), m_then(then), m_lateMs(lateMs) {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            window->installEventFilter(this);
    }
    ~LateResizeAnswer() override {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    // Growths played so far, each with its earlier size and then its new one.
    int played() const { return m_played; }
    // Nothing is still to be answered.
    bool settled() const { return m_pending == 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The program's own resizes; what this reports comes back spontaneous.
        if (watched != m_window || event->type() != QEvent::Resize || event->spontaneous())
            return false;
        const auto* resize = static_cast<QResizeEvent*>(event);
        m_asked = resize->size();
        const QSize before = resize->oldSize();
        if (before.isValid() && (m_asked.width() > before.width() || m_asked.height() > before.height())) {
            ++m_pending;
            // Already on its way when the program asks: it arrives first.
            report(before);
            QTimer::singleShot(m_lateMs, this, [this] {
                if (m_then == Then::NewSize)
                    report(m_asked);
                --m_pending;
                ++m_played;
            });
        }
        return false;
    }

private:
    void report(const QSize& size) {
        if (m_window && m_window->windowHandle())
            m_window->windowHandle()->resize(size);
    }

    QPointer<QWidget> m_window;
    Then m_then;
    int m_lateMs;
    QSize m_asked;
    int m_pending = 0;
    int m_played = 0;
};
