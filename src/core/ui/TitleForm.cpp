/*
 * Builds a small splash window that stays on top and shows the product name, the version and the
 * current start-up step. The constructor sets up every widget once; after that, setProgress()
 * changes the step text, while the bar is handed out through progressBar() for others to drive.
 * Each time the window is shown, focus goes to one of its tiny buttons.
 */
#include "core/ui/TitleForm.h"

#include "core/Version.h"
#include "core/ui/LiteralLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TitleForm::TitleForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint), m_versionlabel(new QLabel(this)),
      m_progresslabel(literal::label(this)), m_progressBar(new QProgressBar(this)) {
    setObjectName(QStringLiteral("TitleForm"));
    setWindowTitle(QStringLiteral("Lumaroth"));

    auto* product = new QLabel(QStringLiteral("Lumaroth"), this);
    QFont f = product->font();
    f.setPointSize(f.pointSize() * 3);
    f.setBold(true);
    product->setFont(f);
    product->setAlignment(Qt::AlignCenter);
    auto* tagline = new QLabel(QStringLiteral("Lighting control station"), this);
    tagline->setAlignment(Qt::AlignCenter);

    m_versionlabel->setObjectName(QStringLiteral("versionlabel"));
    m_versionlabel->setText(versionText());
    m_versionlabel->setAlignment(Qt::AlignCenter);
    m_progresslabel->setObjectName(QStringLiteral("progresslabel"));
    m_progresslabel->setText(QStringLiteral("loading..."));
    m_progressBar->setObjectName(QStringLiteral("LoadMonitorLogProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    // Shown only while the monitor history is replayed.
    m_progressBar->hide();

    // Three buttons of the window's design; they carry no action.
    auto* buttons = new QHBoxLayout;
    for (int i = 1; i <= 3; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("Command%1").arg(i));
        b->setFlat(true);
        // One pixel and flat, a button is hardly seen yet can still take the focus; a hidden one
        // could not.
        b->setFixedSize(1, 1);
        buttons->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(product);
    layout->addWidget(tagline);
    layout->addWidget(m_versionlabel);
    layout->addSpacing(12);
    layout->addWidget(m_progresslabel);
    layout->addWidget(m_progressBar);
    layout->addLayout(buttons);
    resize(420, 220);
}

// The label itself stores the step, which progress() reads back. It is set before the signal goes
// out, so a directly connected slot that calls progress() gets the new text.
void TitleForm::setProgress(const QString& text) {
    m_progresslabel->setText(text);
    emit progressChanged(text);
    // Drawn at once, without a turn of the event loop: the comms set-up
    // writes here from within the configuration's handlers too.
    if (isVisible())
        repaint();
}

QString TitleForm::progress() const {
    return m_progresslabel->text();
}

void TitleForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Relies on the name the constructor's loop gives at i = 3; if no button has it, focus is left
    // as it was.
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command3")))
        b->setFocus();
}
