#include "macros/runtime/ThreadsForm.h"

#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "macros/runtime/MacroRuntime.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kRowsPerColumn = (MacroRuntime::kSlots + 1) / 2;

// A row keeps room for a name as long as an area's; a longer macro name shows
// its beginning, and the whole on hover. The room is the same whether the
// window opened before the run or during it.
constexpr int kNameChars = 50;

} // namespace

namespace {

QString runsWaitingText(int count) {
    return QStringLiteral("Runs waiting: %1").arg(count);
}

} // namespace

ThreadsForm::ThreadsForm(MacroRuntime& runtime, QWidget* parent)
    : QWidget(parent), m_runtime(runtime), m_cancelAll(new QPushButton(QStringLiteral("Cancel All"), this)),
      m_runsWaiting(new QLabel(runsWaitingText(runtime.cueLength()), this)) {
    setObjectName(QStringLiteral("ThreadsForm"));
    setWindowTitle(QStringLiteral("Macros Running"));
    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(1);
    for (int n = 1; n <= MacroRuntime::kSlots; ++n) {
        auto* number = new QLabel(QString::number(n), this);
        QLabel* label = literal::label(runtime.ThreadLabel(n), this);
        label->setObjectName(QStringLiteral("ThreadLabel%1").arg(n));
        textroom::showBeginning(label, kNameChars);
        auto* button = new QPushButton(QStringLiteral("X"), this);
        button->setObjectName(QStringLiteral("CancelThreadButton%1").arg(n));
        button->setFixedWidth(button->sizeHint().height());
        // The slots stand in two columns, so the window fits a screen's height.
        const int row = (n - 1) % kRowsPerColumn;
        const int column = (n - 1) / kRowsPerColumn * 3;
        grid->addWidget(number, row, column);
        grid->addWidget(label, row, column + 1);
        grid->addWidget(button, row, column + 2);
        m_labels[n] = label;
        m_buttons[n] = button;
        connect(button, &QPushButton::clicked, this, [this, n] { m_runtime.CancelThreadButton_Click(n); });
    }
    m_cancelAll->setObjectName(QStringLiteral("CancelAllButton"));
    grid->addWidget(m_cancelAll, kRowsPerColumn, 1);
    // What waits in the cue fills the slots as they free: the operator sees
    // how much, and Cancel All takes it too.
    m_runsWaiting->setObjectName(QStringLiteral("RunsWaitingLabel"));
    grid->addWidget(m_runsWaiting, kRowsPerColumn, 4);
    connect(m_cancelAll, &QPushButton::clicked, this, [this] { m_runtime.CancelAllButton_Click(); });
    connect(&runtime, &MacroRuntime::cueLengthChanged, this,
            [this](int count) { m_runsWaiting->setText(runsWaitingText(count)); });
    connect(&runtime, &MacroRuntime::threadLabelChanged, this, [this](int n, const QString& text) {
        if (n >= 1 && n <= MacroRuntime::kSlots)
            m_labels[n]->setText(text);
    });
}

ThreadsForm::~ThreadsForm() = default;

QLabel* ThreadsForm::ThreadLabel(int n) const {
    return (n >= 1 && n <= MacroRuntime::kSlots) ? m_labels[n] : nullptr;
}

QPushButton* ThreadsForm::CancelThreadButton(int n) const {
    return (n >= 1 && n <= MacroRuntime::kSlots) ? m_buttons[n] : nullptr;
}

void ThreadsForm::closeEvent(QCloseEvent* event) {
    if (event->spontaneous()) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}
