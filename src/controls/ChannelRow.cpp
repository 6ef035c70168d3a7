/*
 * Builds one row of level controls and keeps its slider, percentage text and lamp in agreement.
 * The slider holds the level: typed text and setLevel both go through QSlider::setValue, and the
 * resulting valueChanged runs LevelScroll_Change, which rewrites the text, recolours the lamp and
 * emits levelChanged. Whether the row is waiting for an answer or can be set is kept in no field
 * of its own. showAsked and showReported hide and show widgets, and asked and settable read that
 * hidden state back.
 */
#include "controls/ChannelRow.h"

#include "controls/LevelPackets.h"
#include "core/NameWidths.h"
#include "core/ui/NameBox.h"
#include "core/ui/TextRoom.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedLayout>
#include <algorithm>
#include <cmath>

ChannelRow::ChannelRow(int channel, const QString& name, QWidget* parent)
    : QWidget(parent), m_channel(channel) {
    setObjectName(QStringLiteral("ChannelRow%1").arg(channel));
    auto* number = new QLabel(QString::number(channel), this);
    number->setObjectName(QStringLiteral("ChannelNumberLabel"));
    m_name = new QLineEdit(name, this);
    m_name->setObjectName(QStringLiteral("ChannelDescTextBox"));
    namebox::limit(m_name, namewidth::kChannelName);
    // A stored name shows from its start, and whole on hover where the row is narrower.
    textroom::showBeginning(m_name);
    m_dontCare = new QLabel(QStringLiteral("Don't Care : levels can not be set"), this);
    m_dontCare->setObjectName(QStringLiteral("DontCareLabel"));
    m_dontCare->setStyleSheet(QStringLiteral("color: grey"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("LevelScroll"));
    m_slider->setRange(0, 100);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_slider->setTickInterval(10);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_query = new QLabel(QStringLiteral("?"), this);
    m_query->setObjectName(QStringLiteral("QueryChannelLabel"));
    m_query->setStyleSheet(QStringLiteral("color: red"));
    m_bulb = new QLabel(this);
    m_bulb->setObjectName(QStringLiteral("lightbulb"));
    m_bulb->setFixedSize(17, 17);
    m_percent = new QLineEdit(QStringLiteral("0"), this);
    m_percent->setObjectName(QStringLiteral("LevelPercentageTextBox"));
    m_percent->setMaxLength(3);
    m_percent->setFixedWidth(33);
    auto* percentLabel = new QLabel(QStringLiteral("%"), this);
    percentLabel->setObjectName(QStringLiteral("PercentLabel"));

    // The "Don't Care" text takes the slider's place while the slider is
    // hidden; the slider is see-through, so the text goes while it shows.
    auto* levelCell = new QWidget(this);
    auto* stack = new QStackedLayout(levelCell);
    stack->setStackingMode(QStackedLayout::StackAll);
    // The first widget added becomes the current one, which StackAll keeps on top, so the slider
    // must go in before the text to lie over it.
    stack->addWidget(m_slider);
    stack->addWidget(m_dontCare);
    // Room for the text or the slider alike, so every row's columns line up
    // whichever of the two it shows.
    levelCell->setMinimumWidth(std::max(m_dontCare->sizeHint().width(), m_slider->minimumSizeHint().width()));
    // With the size hint ignored, the cell's width comes from its stretch share and the minimum
    // above, not from whichever widget it shows.
    levelCell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(number);
    layout->addWidget(m_name, 2);
    layout->addWidget(levelCell, 3);
    // The "?" and the lamp share one place of one width.
    auto* markCell = new QWidget(this);
    auto* marks = new QHBoxLayout(markCell);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->addWidget(m_query, 0, Qt::AlignCenter);
    marks->addWidget(m_bulb, 0, Qt::AlignCenter);
    markCell->setFixedWidth(std::max(m_bulb->width(), m_query->sizeHint().width()));
    layout->addWidget(markCell);
    layout->addWidget(m_percent);
    layout->addWidget(percentLabel);
    // The row starts as settable and not asked: slider and lamp show, at level 0.
    m_query->hide();
    m_dontCare->hide();

    connect(m_slider, &QSlider::valueChanged, this, &ChannelRow::LevelScroll_Change);
    // These two mark the start and end of dragging the handle. Keyboard steps and setLevel move
    // the slider without them and reach the window through levelChanged alone.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { emit pressed(m_channel); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { emit released(m_channel); });
    connect(m_percent, &QLineEdit::returnPressed, this, &ChannelRow::LevelPercentageTextBox_Enter);
    connect(m_name, &QLineEdit::editingFinished, this, [this] { emit nameEdited(m_channel); });
    // A new slider already stands at 0, so no valueChanged comes to colour the lamp; this call
    // does it. The levelChanged it emits finds no listener, as nobody can connect before the
    // constructor ends.
    LevelScroll_Change();
}

int ChannelRow::level() const {
    return m_slider->value();
}
void ChannelRow::setLevel(int percent) {
    // The slider clamps to 0..100 and stays silent when the value is unchanged. A real change
    // emits levelChanged just as a drag does, so a caller that reacts to that signal hears its own
    // call.
    m_slider->setValue(percent);
}
QString ChannelRow::name() const {
    return m_name->text();
}
void ChannelRow::setName(const QString& name) {
    m_name->setText(name);
}
bool ChannelRow::asked() const {
    // isHidden tells what hide() and show() asked for, so the answer holds even before the window
    // is on screen, when isVisible would be false.
    return !m_query->isHidden();
}
bool ChannelRow::settable() const {
    return !m_slider->isHidden();
}

// The slider is left alone, so settable() keeps the answer of the last report while the row waits.
void ChannelRow::showAsked() {
    m_query->show();
    m_bulb->hide();
}

void ChannelRow::showReported(bool isSettable) {
    m_dontCare->setVisible(!isSettable);
    // This way out leaves the "?" and the lamp as they were; a row that was asked still answers
    // true from asked().
    if (!isSettable) {
        m_slider->hide();
        return;
    }
    m_slider->show();
    m_bulb->show();
    m_query->hide();
}

QColor ChannelRow::lampColour() const {
    return m_bulb->palette().color(QPalette::Window);
}

void ChannelRow::LevelScroll_Change() {
    const int v = m_slider->value();
    m_percent->setText(QString::number(v));
    const int s = levels::lampIntensity(v);
    QPalette palette = m_bulb->palette();
    // Equal red and green without blue gives a shade of yellow, black when s is 0.
    palette.setColor(QPalette::Window, QColor(s, s, 0));
    // A plain label does not paint its own Window colour unless this is on.
    m_bulb->setAutoFillBackground(true);
    m_bulb->setPalette(palette);
    // Emitted last, so a listener finds the text and lamp already at the new level.
    emit levelChanged(m_channel);
}

void ChannelRow::LevelPercentageTextBox_Enter() {
    bool ok = false;
    // Text that is no number counts as 0. Halves round to the even neighbour in the default
    // rounding mode: "2.5" gives 2 and "3.5" gives 4, while "999" ends at 100.
    const double typed = m_percent->text().trimmed().toDouble(&ok);
    // Beyond the slider's range the nearer end counts.
    const int v = ok ? std::clamp(static_cast<int>(std::nearbyint(typed)), 0, 100) : 0;
    m_slider->setValue(v);
    // When the slider already stands at v no valueChanged comes, so the text is rewritten here: at
    // level 100, a typed "999" turns back into "100".
    m_percent->setText(QString::number(m_slider->value()));
}
