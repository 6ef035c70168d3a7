/*
 * Shows a modal about box with a picture strip scrolling leftwards below the version text. The
 * constructor lays out the labels and paints the strip once into a pixmap; after that only the
 * label holding it moves. Each show event fills in the version, puts the strip back at its start
 * and starts the timer, whose ticks shift the position. Closing through done() stops the timer
 * again, so a hidden box does no work.
 */
#include "controls/AboutForm.h"

#include "core/Twips.h"
#include "core/Version.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {

using design::px;

// The ticker's picture: the station's name and purpose, repeated along the strip.
QPixmap stripPicture(const QSize& size, const QFont& font) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(0x20, 0x30, 0x50));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xF0, 0xE0, 0x90));
    painter.setFont(font);
    const QString text = QStringLiteral("Lumaroth  -  lighting control station  -  ");
    const int step = painter.fontMetrics().horizontalAdvance(text);
    // Moves on by at least one pixel, since a text measured as zero wide would otherwise loop
    // forever.
    for (int x = 0; x < size.width(); x += qMax(1, step))
        painter.drawText(QRect(x, 0, step, size.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    return pixmap;
}

} // namespace

AboutForm::AboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);
    setFixedSize(px(5940), px(2955));

    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    image1->setGeometry(px(240), px(240), 48, 48);

    auto* title = new QLabel(QStringLiteral("Lumaroth"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setGeometry(px(1320), px(240), px(4200), px(600));

    m_versionlabel = new QLabel(this);
    m_versionlabel->setObjectName(QStringLiteral("versionlabel"));
    m_versionlabel->setGeometry(px(1320), px(900), px(4200), px(300));

    auto* label2 = new QLabel(QStringLiteral("https://lumaroth.example/lighting"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(px(1320), px(1320), px(4200), px(300));

    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    const QSize strip(px(kStripWidth), px(255));
    QFont small = font();
    small.setPixelSize(strip.height() - 4);
    m_picture1->setPixmap(stripPicture(strip, small));
    m_picture1->resize(strip);

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(10);
    connect(&m_timer1, &QTimer::timeout, this, &AboutForm::Timer1_Timer);
    placePicture();
}

void AboutForm::placePicture() {
    // The position is held in twips and converted only here, so rounding to pixels does not add up
    // from tick to tick.
    m_picture1->move(px(m_pictureLeft), px(2400));
}

void AboutForm::Form_Load() {
    m_versionlabel->setText(versionText());
    m_pictureLeft = kStripStartLeft;
    placePicture();
    m_timer1.start();
}

void AboutForm::Form_Unload() {
    m_timer1.stop();
}

void AboutForm::Timer1_Timer() {
    // A tick that ends at -14985 keeps that position; the next one reaches -14990 and jumps to
    // 6500, beyond the window's width of 5940.
    m_pictureLeft -= kStripStep;
    if (m_pictureLeft < -kStripWidth)
        m_pictureLeft = kStripReentryLeft;
    placePicture();
}

void AboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Form_Load();
}

// Accepting, rejecting and closing the window all pass through here, which makes it the one place
// to stop the timer.
void AboutForm::done(int result) {
    Form_Unload();
    QDialog::done(result);
}
