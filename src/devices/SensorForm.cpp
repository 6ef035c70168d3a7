/*
 * Lists the stored sensors in a grid, keeps their rows current while the sensor poll runs, and
 * edits the poll interval. GetSensorInfo() fills the grid from the database; after that the scans'
 * sensorRowChanged signal drives showRow(), which changes single cells. The interval is put in
 * range when its box loses the focus, and Apply writes it first to the station's poll settings and
 * then to the database. Showing and hiding the window is reported to the scans.
 */
#include "devices/SensorForm.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Twips.h"
#include "core/ui/WidgetMessageBox.h"
#include "devices/SensorStore.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 192, 0);

} // namespace

SensorForm::SensorForm(Station& station, NetworkScans& scans, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_scans(scans), m_grid(new QTableWidget(this)),
      m_interval(new QLineEdit(this)) {
    setObjectName(QStringLiteral("SensorForm"));
    setWindowTitle(QStringLiteral("Sensor Lux Levels"));
    m_grid->setObjectName(QStringLiteral("SensorFlexgrid"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_interval->setObjectName(QStringLiteral("intervalTextbox"));
    // Sends the box's focus loss through eventFilter(), which runs the range check.
    m_interval->installEventFilter(this);

    auto* frame = new QGroupBox(QStringLiteral("Interval"), this);
    frame->setObjectName(QStringLiteral("IntervalFrame"));
    auto* apply = new QPushButton(QStringLiteral("Apply"), frame);
    apply->setObjectName(QStringLiteral("applybutton"));
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->addWidget(new QLabel(QStringLiteral("Check a Sensor every"), frame));
    frameLayout->addWidget(m_interval);
    frameLayout->addWidget(new QLabel(QStringLiteral("seconds"), frame));
    frameLayout->addWidget(apply);
    auto* add = new QPushButton(QStringLiteral("Add New Sensor"), this);
    add->setObjectName(QStringLiteral("AddNewSensorButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(frame);
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    connect(apply, &QPushButton::clicked, this, &SensorForm::applybutton_Click);
    connect(add, &QPushButton::clicked, this, [this] {
        if (showAddNewSensor)
            showAddNewSensor();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // Column 1 holds the box number; a row without a positive number there opens nothing.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = m_grid->item(row, 1);
        if (item && leadingNumber(item->text()) > 0 && showProperties)
            showProperties(item->text());
    });
    connect(&m_scans, &NetworkScans::sensorRowChanged, this, &SensorForm::showRow);
    GetSensorInfo();
}

void SensorForm::GetSensorInfo() {
    // clear() drops items and headers but keeps the grid's size, so the rows are reset and the
    // headers set again below.
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(6);
    m_grid->setHorizontalHeaderLabels({QString(), QStringLiteral("Box#"),
                                       QStringLiteral("Location/Description"), QStringLiteral("Lux"),
                                       QStringLiteral("last responded at"), QStringLiteral("Log?")});
    m_grid->setColumnHidden(0, true);
    // Twips as the window was drawn, at 15 to a pixel.
    const int widths[] = {1, 600, 4800, 825, 2000, 825};
    for (int c = 1; c < 6; ++c)
        m_grid->setColumnWidth(c, design::px(widths[c]));

    SensorStore store(m_station.MainDb(), m_station.folder().sensorLogPath());
    QString error;
    const QList<SensorStore::Sensor> sensors = store.sensors(&error);
    // A failed read is reported and the grid stays empty, but the interval is still filled in.
    if (!error.isEmpty())
        showMessage(this, QStringLiteral("The sensors could not be read: ") + error, QMessageBox::Critical);
    // Once set, this stays set. The store returns logged sensors first, so every row from the
    // first unlogged one on is grey. A different sort order would grey logged sensors as well.
    bool grey = false;
    for (const SensorStore::Sensor& s : sensors) {
        const int row = m_grid->rowCount();
        m_grid->setRowCount(row + 1);
        if (!s.LogthisSensor)
            grey = true;
        const QString texts[] = {
            QString(),    QString::number(s.SensorBoxNum),
            s.SensorDesc, QString(),
            QString(),    s.LogthisSensor ? QStringLiteral("True") : QStringLiteral("False")};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c == 1 || c >= 3)
                item->setTextAlignment(Qt::AlignCenter);
            if (grey && c >= 1)
                item->setBackground(kGrey);
            m_grid->setItem(row, c, item);
        }
    }
    // This can write: when the interval table is empty, the store adds a row with 1 second.
    m_interval->setText(QString::number(store.intervalOrCreate()));
}

void SensorForm::showRow(int row, const NetworkScans::SensorRow& contents) {
    // The scans count rows from 1, the grid from 0. A row the grid doesn't have, for instance
    // after a sensor was removed, is ignored.
    const int r = row - 1;
    if (r < 0 || r >= m_grid->rowCount())
        return;
    // Gives the cell's item and makes a centred one if the cell is empty, so the callers below
    // need no null check.
    auto cell = [this, r](int c) {
        QTableWidgetItem* item = m_grid->item(r, c);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            m_grid->setItem(r, c, item);
        }
        return item;
    };
    // Red marks a box that did not answer; a default brush takes the colour off again at the next
    // answer.
    cell(1)->setBackground(contents.noAnswer ? QBrush(kRed) : QBrush());
    cell(3)->setText(contents.lux);
    // Without an answer the old time stays, so the column keeps showing when the sensor last
    // responded.
    if (!contents.noAnswer)
        cell(4)->setText(contents.respondedAt);
    // Green marks the sensor asked last; this mark is left alone while the window is hidden.
    if (isVisible())
        cell(5)->setBackground(contents.askedLast ? QBrush(kGreen) : QBrush());
}

bool SensorForm::eventFilter(QObject* watched, QEvent* event) {
    // The event is only watched, not consumed: it still goes on, so the line edit handles its
    // focus loss as usual.
    if (watched == m_interval && event->type() == QEvent::FocusOut)
        intervalTextbox_LostFocus();
    return QWidget::eventFilter(watched, event);
}

void SensorForm::intervalTextbox_LostFocus() {
    const double n = leadingNumber(m_interval->text());
    // 40000 becomes 30000 and -5 becomes 0. The text is corrected before the message opens, so a
    // further focus loss finds a value in range.
    if (n > 30000 || n < 0) {
        m_interval->setText(n > 30000 ? QStringLiteral("30000") : QStringLiteral("0"));
        showMessage(this, QStringLiteral("please enter a value between 0-30000 only"), QMessageBox::Critical);
    }
}

void SensorForm::applybutton_Click() {
    // A whole number of seconds within the bounds the box allows.
    const int n = int(qBound(0.0, std::trunc(leadingNumber(m_interval->text())), 30000.0));
    // Zero is announced but still applied and stored like any other value.
    if (n == 0) {
        m_interval->setText(QStringLiteral("0"));
        showMessage(this, QStringLiteral("you have selected no interval, effectively turning logging off"),
                    QMessageBox::Information);
    }
    SensorPollSettings& poll = m_station.tables().sensorPoll;
    // The settings hold minutes and seconds apart: 90 becomes 1 and 30, and the largest value,
    // 30000, becomes 500 and 0.
    poll.LogIntervalMinutes = n / 60;
    poll.LogIntervalSeconds = qint16(n % 60);
    SensorStore store(m_station.MainDb(), m_station.folder().sensorLogPath());
    QString error;
    // The settings in memory have already changed here, so a failed write is reported but does not
    // undo them.
    store.setInterval(n, &error);
    if (!error.isEmpty())
        showMessage(this, QStringLiteral("The interval could not be stored: ") + error,
                    QMessageBox::Critical);
    // Comes last, when the new interval has been written to both places.
    TableLoaders::GetSensorstoLog(m_station);
}

void SensorForm::showEvent(QShowEvent* event) {
    m_scans.setSensorFormVisible(true);
    QWidget::showEvent(event);
}

void SensorForm::hideEvent(QHideEvent* event) {
    m_scans.setSensorFormVisible(false);
    QWidget::hideEvent(event);
}
