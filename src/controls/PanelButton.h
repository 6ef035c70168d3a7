#pragma once

#include <QPushButton>
#include <QStringList>

// A button of the panel: every panel button has the same size, so its caption
// wraps at words onto as many lines as the button holds. A caption that still
// does not fit ends in "..." on its last line and shows whole on hover.
class PanelButton : public QPushButton {
    Q_OBJECT
    // Tells whoever measures buttons that the caption is drawn wrapped.
    Q_PROPERTY(bool wordWrap READ wordWrap CONSTANT)
public:
    explicit PanelButton(QWidget* parent = nullptr);

    bool wordWrap() const { return true; }

    // The size every panel button takes with this one's font and style: the
    // design's, or room for two lines of an ordinary caption where that is more.
    QSize cellSize(QSize design) const;

    // Whether the whole caption shows.
    bool captionFits() const;
    // The lines the button draws.
    QStringList shownLines() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Wrapped {
        QStringList lines;
        bool whole = true;
    };
    // Where the caption goes: inside the frame, clear of its edges.
    QRect captionRect() const;
    Wrapped wrapped() const;
    void updateTip();
};
