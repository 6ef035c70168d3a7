/*
 * Shows the monitor's entries in a grid and keeps its counters, check boxes and title clock up to
 * date. The constructor sets the design widths, widens them to the font, then takes any excess out
 * of the command column, and connects the signals last. New entries arrive through the monitor's
 * signals and scroll the grid only while the window is visible and not frozen; showing the window
 * catches up. Sorting acts on the monitor's own model, which the grid reads through a colour
 * proxy.
 */
#include "core/ui/MonitorListViewForm.h"

#include "core/Clock.h"
#include "core/Monitor.h"
#include "core/Twips.h"
#include "core/ui/ColumnFit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Column widths of the design, in twips (15 to a pixel on a 96 dpi screen).
const int kWidthsTwips[MonitorModel::kColumns] = {0, 700, 1000, 2200, 2000, 1500, 4300, 800, 800, 800, 1200};

// The monitor names its rows' colours ("#rrggbb"); the grid paints colours.
class MonitorColours : public QIdentityProxyModel {
public:
    MonitorColours(MonitorModel* model, QObject* parent) : QIdentityProxyModel(parent) {
        setSourceModel(model);
    }

    // Only the two colour roles are converted. An invalid value passes through unchanged, so a row
    // without a colour keeps the view's default.
    QVariant data(const QModelIndex& index, int role) const override {
        QVariant value = QIdentityProxyModel::data(index, role);
        if ((role == Qt::BackgroundRole || role == Qt::ForegroundRole) && value.isValid())
            return QColor::fromString(value.toString());
        return value;
    }
};

} // namespace

// The monitor and the clock are held by reference and must outlive the form.
MonitorListViewForm::MonitorListViewForm(Monitor& monitor, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_clock(clock), m_grid(new QTableView(this)),
      m_freezecheck(new QCheckBox(QStringLiteral("freeze window"), this)),
      m_showAllMacroActivityCheck(new QCheckBox(QStringLiteral("Show all Macro Activity"), this)),
      m_clearbutton(new QPushButton(QStringLiteral("clear"), this)),
      m_exitbutton(new QPushButton(QStringLiteral("Exit"), this)), m_numberofMsgsLabel(new QLabel(this)),
      m_bufferlabel(new QLabel(this)) {
    setObjectName(QStringLiteral("MonitorListViewForm"));
    setWindowTitle(QStringLiteral("System Message Monitor  "));

    m_grid->setObjectName(QStringLiteral("FlexGrid"));
    m_grid->setModel(new MonitorColours(&monitor.model(), this));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    m_grid->setWordWrap(false);
    // At 15 twips to a pixel, 4300 twips come to about 287 pixels.
    for (int c = 0; c < MonitorModel::kColumns; ++c)
        m_grid->setColumnWidth(c, design::px(kWidthsTwips[c]));
    // Hidden before the headings are fitted, because fitHeadings widens every section that is
    // shown.
    m_grid->setColumnHidden(MonitorModel::Hidden, true);
    // The kinds of entry and the time stamps are shown whole, whatever the font.
    columnfit::fitHeadings(m_grid->horizontalHeader());
    columnfit::fitTexts(m_grid, m_grid->horizontalHeader(), MonitorModel::Type,
                        {QStringLiteral("Direct Control"), QStringLiteral("Warning **"),
                         QStringLiteral("ERROR ***"), QStringLiteral("HeartBeat"),
                         QStringLiteral("Scheduler")});
    // A whole message, whichever hex digits it holds: as wide as the widest
    // digit eight times over.
    QStringList messages;
    // Each of the sixteen candidates is one digit doubled plus a space, eight times over: "00 00
    // ..." is 24 characters long. Fitting them all finds the widest digit of a proportional font.
    for (const QChar digit : QStringLiteral("0123456789ABCDEF"))
        messages << QString(QString(2, digit) + QLatin1Char(' ')).repeated(8);
    columnfit::fitTexts(m_grid, m_grid->horizontalHeader(), MonitorModel::RS232, messages);
    columnfit::fitTexts(m_grid, m_grid->horizontalHeader(), MonitorModel::DateTime,
                        {MonitorModel::displayStamp(QStringLiteral("2000-12-28 23:58:58"))});
    m_grid->horizontalHeader()->setSectionsClickable(true);

    m_freezecheck->setObjectName(QStringLiteral("freezecheck"));
    m_showAllMacroActivityCheck->setObjectName(QStringLiteral("ShowAllMacroActivityCheck"));
    m_showAllMacroActivityCheck->setChecked(monitor.showAllMacroActivity());
    m_clearbutton->setObjectName(QStringLiteral("clearbutton"));
    m_exitbutton->setObjectName(QStringLiteral("exitbutton"));
    auto* messagesLabel = new QLabel(QStringLiteral("Messages awaiting Transmission:"), this);
    messagesLabel->setObjectName(QStringLiteral("MessagesLabel"));
    m_numberofMsgsLabel->setObjectName(QStringLiteral("NumberofMsgsLabel"));
    // The signals report only later changes, so the labels start from the current values.
    m_numberofMsgsLabel->setText(QString::number(monitor.queueLength()));
    m_bufferlabel->setObjectName(QStringLiteral("bufferlabel"));
    m_bufferlabel->setText(QString::number(monitor.bufferLength()));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(messagesLabel);
    bottom->addWidget(m_numberofMsgsLabel);
    bottom->addWidget(m_bufferlabel);
    bottom->addStretch();
    bottom->addWidget(m_freezecheck);
    bottom->addWidget(m_showAllMacroActivityCheck);
    bottom->addWidget(m_clearbutton);
    bottom->addWidget(m_exitbutton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(bottom);
    resize(1100, 500);
    // The layout has not placed the grid yet, so its width is worked out from the window's width
    // less the margins.
    fitColumnsToWidth(1100 - layout->contentsMargins().left() - layout->contentsMargins().right());

    connect(m_showAllMacroActivityCheck, &QCheckBox::toggled, &monitor, &Monitor::setShowAllMacroActivity);
    // Together with the connection above this keeps box and monitor in step; it does not loop,
    // because a check box emits toggled only when its state changes.
    connect(&monitor, &Monitor::showAllMacroActivityChanged, m_showAllMacroActivityCheck,
            &QCheckBox::setChecked);
    connect(&monitor, &Monitor::queueLengthChanged, m_numberofMsgsLabel,
            [this](int n) { m_numberofMsgsLabel->setText(QString::number(n)); });
    connect(&monitor, &Monitor::entryAdded, this, [this] {
        showBufferLength();
        followNewRows();
    });
    connect(m_clearbutton, &QPushButton::clicked, &monitor, &Monitor::clear);
    connect(m_exitbutton, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MonitorListViewForm::sortByColumn);
    // A click on a cell of the top row sorts by that cell's column, just as a click on its heading
    // does.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() == 0)
            sortByColumn(index.column());
    });

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(1000);
    connect(&m_timer1, &QTimer::timeout, this, &MonitorListViewForm::Timer1_Timer);
    // Runs while the window is hidden too; the title carries no time until the first tick, a
    // second later.
    m_timer1.start();
}

void MonitorListViewForm::Timer1_Timer() {
    setWindowTitle(QStringLiteral("System Message Monitor  ") +
                   m_clock.now().toString(QStringLiteral("HH:mm:ss")));
}

// The first sort is descending and each later one reverses the order, whichever column is clicked:
// column 3, then column 5, gives descending, then ascending. Afterwards the last row becomes
// current, which also scrolls it into view; an empty model gives last = -1 and selects nothing.
void MonitorListViewForm::sortByColumn(int column) {
    m_sortOrder = (!m_sorted || m_sortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sorted = true;
    m_monitor.model().sortByColumn(column, m_sortOrder);
    const int last = m_monitor.model().rowCount() - 1;
    if (last >= 0)
        m_grid->setCurrentIndex(m_grid->model()->index(last, MonitorModel::Number));
}

void MonitorListViewForm::closeEvent(QCloseEvent* event) {
    // The window's own close box only hides it; it keeps collecting.
    if (event->spontaneous()) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

void MonitorListViewForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Entries keep arriving while the window is hidden; on opening it the
    // operator sees the newest of them, as if the grid had followed all along.
    if (!m_freezecheck->isChecked())
        m_grid->scrollToBottom();
}

// A hidden window needs no scrolling, as showEvent does it on opening; a frozen one keeps its
// position in both places.
void MonitorListViewForm::followNewRows() {
    if (m_freezecheck->isChecked() || !isVisible())
        return;
    m_grid->scrollToBottom();
}

void MonitorListViewForm::showBufferLength() {
    m_bufferlabel->setText(QString::number(m_monitor.bufferLength()));
}

// With 1064 pixels of room and 1100 used, the command column gives up 36: 300 becomes 264. If its
// heading needs 280 it stops there, and the columns stay 16 pixels too wide.
void MonitorListViewForm::fitColumnsToWidth(int gridWidth) {
    // Every heading in sight at the window's width, the last one too: the
    // command, the widest column, gives up what the others need, never below
    // its own heading (a longer command ends in "…").
    QHeaderView* header = m_grid->horizontalHeader();
    // Room for the vertical scroll bar is set aside even before there are enough rows to need one,
    // so its appearance does not cover the last column.
    const int room = gridWidth - 2 * m_grid->frameWidth() -
                     m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    int used = 0;
    for (int s = 0; s < header->count(); ++s)
        if (!header->isSectionHidden(s))
            used += header->sectionSize(s);
    // Columns that already fit are left as they are; spare room is not shared out.
    if (used <= room)
        return;
    const int command = header->sectionSize(MonitorModel::Command);
    header->resizeSection(MonitorModel::Command,
                          std::max(header->sectionSizeHint(MonitorModel::Command), command - (used - room)));
}
