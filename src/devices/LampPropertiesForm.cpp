/*
 * Shows and edits the load curve of one lamp type in a window of its own. The lamp's key is set
 * first; each refresh then reads points and curve from the database again and fills the grid, the
 * text list and the chart from them. Entering or deleting a point goes through LampCurves and ends
 * in the same refresh, as does showing or activating the window. Keyboard and right-click handling
 * sit in one event filter, and the menu acts on the grid's current row.
 */
#include "devices/LampPropertiesForm.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <algorithm>

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QValueAxis>

namespace {

// Both grid columns.
constexpr int kColumnWidth = design::px(1275);

} // namespace

LampPropertiesForm::LampPropertiesForm(Station& station, QWidget* owner)
    : QWidget(owner, Qt::Window), m_curves(station.MainDb()), m_fittingType(literal::label(this)),
      m_level(new QLineEdit(this)), m_load(new QLineEdit(this)),
      m_enter(new QPushButton(QStringLiteral("enter"), this)), m_grid(new QTableWidget(0, 2, this)),
      m_list(new QListWidget(this)), m_chart(new QChartView(this)), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("LampPropertiesForm"));
    setWindowTitle(QStringLiteral("Lamp Properties"));
    // The window deletes itself when it is closed, so a plain pointer to it must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_fittingType->setObjectName(QStringLiteral("FittingTypeLabel"));
    // A lamp type's description is as long as it was stored.
    textroom::showBeginning(m_fittingType, 50);
    m_level->setObjectName(QStringLiteral("LevelTextBox"));
    m_load->setObjectName(QStringLiteral("LoadTextBox"));
    m_enter->setObjectName(QStringLiteral("enterbutton"));
    m_grid->setObjectName(QStringLiteral("LampPropertiesFlexgrid"));
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, kColumnWidth);
    m_grid->setColumnWidth(1, kColumnWidth);
    // Cells are read-only: points change only through the two fields and the Delete action, which
    // write to the database.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setObjectName(QStringLiteral("InterpolatedList"));
    m_chart->setObjectName(QStringLiteral("MSChart1"));
    m_chart->chart()->legend()->hide();
    m_chart->setMinimumSize(320, 200);
    m_menu->setObjectName(QStringLiteral("RightMousePopupMenu"));
    QAction* del = m_menu->addAction(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("Delete"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_fittingType, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("At this Level"), this), 1, 0);
    grid->addWidget(m_level, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("This fitting draws"), this), 2, 0);
    grid->addWidget(m_load, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("kW/h"), this), 2, 2);
    grid->addWidget(m_enter, 2, 3);
    grid->addWidget(m_grid, 3, 0, 1, 2);
    grid->addWidget(m_list, 3, 2, 1, 2);
    grid->addWidget(m_chart, 4, 0, 1, 4);

    m_level->installEventFilter(this);
    m_load->installEventFilter(this);
    m_enter->installEventFilter(this);
    // Mouse presses on a table arrive at its viewport, not at the table itself, so the filter has
    // to be installed there.
    m_grid->viewport()->installEventFilter(this);
    connect(m_enter, &QPushButton::clicked, this, &LampPropertiesForm::enterPoint);
    connect(del, &QAction::triggered, this, &LampPropertiesForm::deleteCurrentPoint);
}

// While the window is hidden only the key and the label change; the Show event loads the data
// later.
void LampPropertiesForm::setLampFitting(qint64 lampFittingId, const QString& description) {
    m_lamp = lampFittingId;
    m_fittingType->setText(description);
    if (isVisible())
        ShowLampProperties();
}

// Safe to repeat, since it replaces the contents of grid, list and chart each time. Without a lamp
// type (key 0 or below) it leaves them as they are.
void LampPropertiesForm::ShowLampProperties() {
    if (m_lamp <= 0)
        return;
    QList<LampCurves::Point> points = m_curves.points(m_lamp);
    if (points.isEmpty()) {
        QString error;
        // False with an empty error only says that the type has points already, which is no reason
        // for a message.
        if (!m_curves.storeFirstPoint(m_lamp, &error) && !error.isEmpty())
            showMessage(this, QStringLiteral("The first load point could not be stored: ") + error,
                        QMessageBox::Critical);
        // Shows the 0 %, 0 row directly instead of reading the table again.
        points = {{0, 0}};
    }
    m_grid->clearContents();
    m_grid->setRowCount(int(points.size()));
    for (int row = 0; row < points.size(); ++row) {
        auto* level = new QTableWidgetItem(points[row].percentage.toString());
        // The value itself finds the point again; the text may not.
        level->setData(Qt::UserRole, points[row].percentage);
        // The grid takes ownership of its items, and the next clearContents deletes them. No item
        // pointer may be kept across a refresh.
        m_grid->setItem(row, 0, level);
        m_grid->setItem(row, 1, new QTableWidgetItem(points[row].load.toString()));
    }
    const QList<LampCurves::Interpolated> curve = m_curves.interpolations(m_lamp);
    m_list->clear();
    for (const LampCurves::Interpolated& c : curve)
        m_list->addItem(QString::number(c.percentage) + QStringLiteral("%   =") +
                        QString::number(c.load, 'f', 5));
    drawCurve(curve);
}

// Builds series and axes anew on each call. The order matters: a series can be attached to an axis
// only once both belong to the chart.
void LampPropertiesForm::drawCurve(const QList<LampCurves::Interpolated>& curve) {
    // Levels are percentages: the chart spans 0 to 100 % and draws the curve
    // only where it has points, with no fall to zero past its last one. (A
    // curve stored before levels were checked may reach past 100 %.)
    auto* series = new QLineSeries;
    double most = 0;
    for (const LampCurves::Interpolated& c : curve) {
        if (c.percentage < 0 || c.percentage > 100)
            continue;
        series->append(c.percentage, c.load);
        most = std::max(most, c.load);
    }
    QChart* chart = m_chart->chart();
    // Deletes the old series too, as the chart owns what was added to it.
    chart->removeAllSeries();
    // Removing an axis hands it back: it is ours to delete.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->legend()->hide();
    chart->addSeries(series);
    auto* level = new QValueAxis;
    level->setTitleText(QStringLiteral("Level (%)"));
    level->setRange(0, 100);
    // Eleven ticks over 0 to 100 put a label at every 10 %.
    level->setTickCount(11);
    level->setLabelFormat(QStringLiteral("%d"));
    auto* load = new QValueAxis;
    load->setTitleText(QStringLiteral("Load"));
    // An empty or all-zero curve gets the range 0 to 1, because an axis from 0 to 0 would have no
    // height. The nice numbers then round the range and its ticks to even steps.
    load->setRange(0, most > 0 ? most : 1);
    load->applyNiceNumbers();
    chart->addAxis(level, Qt::AlignBottom);
    chart->addAxis(load, Qt::AlignLeft);
    series->attachAxis(level);
    series->attachAxis(load);
}

// Serves the button's click and the Enter key on the button alike. A refused or failed entry
// leaves the typed text and the shown data untouched, so that it can be corrected.
bool LampPropertiesForm::enterPoint() {
    QString error;
    switch (
        m_curves.enterPoint(m_lamp, leadingNumber(m_level->text()), leadingNumber(m_load->text()), &error)) {
    case LampCurves::Result::OutOfRange:
        showMessage(this, QStringLiteral("The level must be a percentage from 0 to 100"),
                    QMessageBox::Information);
        return false;
    case LampCurves::Result::Failed:
        showMessage(this, QStringLiteral("The load point could not be stored: ") + error,
                    QMessageBox::Critical);
        return false;
    case LampCurves::Result::Stored:
        break;
    }
    // Reads back the points and the rebuilt curve, then returns to the level field for the next
    // point.
    ShowLampProperties();
    m_level->setFocus();
    return true;
}

void LampPropertiesForm::deleteCurrentPoint() {
    // Without a current row the row is -1, item() gives null and nothing is asked.
    const QTableWidgetItem* item = m_grid->item(m_grid->currentRow(), 0);
    if (!item)
        return;
    // Copied before the question is asked: closing the message box activates this window again,
    // which refreshes the grid and deletes `item`.
    const QVariant percentage = item->data(Qt::UserRole);
    // No is the default button, so a stray Enter deletes nothing.
    if (showMessage(this, QStringLiteral("Are you sure you want to remove this level/load data?"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                    QMessageBox::No) == QMessageBox::Yes) {
        QString error;
        if (!m_curves.deletePoint(m_lamp, percentage, &error))
            showMessage(this, QStringLiteral("The load point could not be deleted: ") + error,
                        QMessageBox::Critical);
    }
    // Runs whatever the answer was. After a deletion the grid loses the row, while list and chart
    // still show the stored curve.
    ShowLampProperties();
}

// Refreshes on every activation, so changes made to the points elsewhere appear when the user
// comes back to this window. The base class still handles the event.
bool LampPropertiesForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        ShowLampProperties();
    return QWidget::event(event);
}

// Enter moves from level to load to button, and on the button it stores the point. Returning true
// consumes the key, so the widget does not act on it as well.
bool LampPropertiesForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_level) {
                m_load->setFocus();
                return true;
            }
            if (watched == m_load) {
                m_enter->setFocus();
                return true;
            }
            if (watched == m_enter) {
                enterPoint();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_grid->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // The press position is relative to the viewport, as rowAt expects. Below the last row
            // it gives -1, and no menu opens.
            const int row = m_grid->rowAt(mouse->position().toPoint().y());
            if (row >= 0) {
                // The clicked row must become the current one before the menu opens, because
                // deleteCurrentPoint works on the current row. popup() returns at once; the action
                // arrives later as a signal.
                m_grid->setCurrentCell(row, 0);
                m_grid->selectRow(row);
                m_menu->popup(mouse->globalPosition().toPoint());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
