#include "controls/PanelButton.h"

#include "core/LiteralText.h"
#include "core/ui/TextRoom.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>

#include <algorithm>

namespace {

// An ordinary caption ("Ground Floor Lobby Evening") takes two lines of this
// many average characters.
constexpr int kLineChars = 15;
constexpr int kLines = 2;

// The caption as a button draws it: without its mnemonic marks.
QString drawnCaption(QString text) {
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace

PanelButton::PanelButton(QWidget* parent) : QPushButton(parent) {}

QSize PanelButton::cellSize(QSize design) const {
    const QFontMetrics metrics = fontMetrics();
    const QRect inside = captionRect();
    const QSize around(width() - inside.width(), height() - inside.height());
    const QSize room(textroom::charsWidth(metrics, kLineChars), kLines * metrics.lineSpacing());
    return design.expandedTo(room + around);
}

QRect PanelButton::captionRect() const {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, this);
    // The room a style leaves beside a one-line caption, shared between its two sides.
    const int side = frame + margin / 2;
    return rect().adjusted(side, frame, -(margin - margin / 2) - frame, -frame);
}

PanelButton::Wrapped PanelButton::wrapped() const {
    Wrapped result;
    const QString caption = drawnCaption(text());
    if (caption.isEmpty())
        return result;
    const QRect room = captionRect();
    const QFontMetrics metrics = fontMetrics();
    const int most = std::max(1, room.height() / metrics.lineSpacing());
    QTextLayout layout(caption, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        const int end = line.textStart() + line.textLength();
        if (int(result.lines.size()) == most - 1 && end < caption.size()) {
            // The last line the button holds ends in "..." where more follows.
            result.lines << metrics.elidedText(caption.mid(line.textStart()).simplified(), Qt::ElideRight,
                                               room.width());
            result.whole = false;
            break;
        }
        const QString part = caption.mid(line.textStart(), line.textLength()).trimmed();
        // A word longer than the button is cut at its end.
        if (line.naturalTextWidth() > room.width())
            result.whole = false;
        result.lines << metrics.elidedText(part, Qt::ElideRight, room.width());
    }
    layout.endLayout();
    return result;
}

bool PanelButton::captionFits() const {
    return wrapped().whole;
}

QStringList PanelButton::shownLines() const {
    return wrapped().lines;
}

void PanelButton::updateTip() {
    const QString tip = captionFits() ? QString() : literal::tip(text());
    if (toolTip() != tip)
        setToolTip(tip);
}

bool PanelButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        updateTip();
    return QPushButton::event(event);
}

void PanelButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The frame as the style draws it; the caption in lines of our own.
    opt.text.clear();
    painter.drawControl(QStyle::CE_PushButton, opt);
    const Wrapped shown = wrapped();
    const QRect room = captionRect();
    const int lineHeight = fontMetrics().lineSpacing();
    int top = room.top() + (room.height() - int(shown.lines.size()) * lineHeight) / 2;
    for (const QString& line : shown.lines) {
        painter.drawItemText(QRect(room.left(), top, room.width(), lineHeight), Qt::AlignCenter, palette(),
                             isEnabled(), line, QPalette::ButtonText);
        top += lineHeight;
    }
    updateTip();
}
