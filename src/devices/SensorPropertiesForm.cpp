/*
 * Shows and edits one sensor, chosen by the box number that setBox() puts in the label. Each
 * activation loads the stored sensor and sends it a request for a reading; half a second later the
 * timer takes the value from the station's SensorLux table and shows it raw and calibrated. Any
 * change of the actual lux recalculates the factor, which is what Ok stores. Since the handlers
 * read their values back from the labels, the order in which the labels are set matters.
 */
#include "devices/SensorPropertiesForm.h"

#include "core/NumericText.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "devices/SensorCalibration.h"
#include "devices/SensorStore.h"
#include "netlink/NetSenders.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

SensorPropertiesForm::SensorPropertiesForm(Station& station, NetLink& net, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_net(net), m_BoxnumberLabel(literal::label(this)),
      m_DescriptionTextBox(new QLineEdit(this)), m_Luxlabel(literal::label(this)),
      m_ActualLuxTextbox(new QLineEdit(this)), m_Calibrationlabel(literal::label(this)),
      m_Lastcalibratedlabel(literal::label(this)),
      m_LogThisSensorCheck(new QCheckBox(QStringLiteral("Log this sensor to file"), this)) {
    setObjectName(QStringLiteral("SensorPropertiesForm"));
    setWindowTitle(QStringLiteral("Sensor Properties"));
    m_BoxnumberLabel->setObjectName(QStringLiteral("BoxnumberLabel"));
    m_DescriptionTextBox->setObjectName(QStringLiteral("DescriptionTextBox"));
    m_DescriptionTextBox->setToolTip(QStringLiteral("English Description of sensor or location"));
    m_Luxlabel->setObjectName(QStringLiteral("Luxlabel"));
    m_ActualLuxTextbox->setObjectName(QStringLiteral("ActualLuxTextbox"));
    m_ActualLuxTextbox->setToolTip(QStringLiteral("English Description of sensor or location"));
    m_Calibrationlabel->setObjectName(QStringLiteral("Calibrationlabel"));
    m_Lastcalibratedlabel->setObjectName(QStringLiteral("Lastcalibratedlabel"));
    // Stored texts: a factor and a date, whole; anything longer on hover.
    textroom::showBeginning(m_Calibrationlabel, 24);
    textroom::showBeginning(m_Lastcalibratedlabel, 24);
    m_LogThisSensorCheck->setObjectName(QStringLiteral("LogThisSensorCheck"));
    checkluxtimer.setObjectName(QStringLiteral("checkluxtimer"));
    checkluxtimer.setInterval(500);
    // One shot per request: start() on a running timer begins the wait again, so a second refresh
    // within 500 ms leads to one update, not two.
    checkluxtimer.setSingleShot(true);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    QPushButton* refresh = button("RefreshButton", QStringLiteral("refresh"));
    QPushButton* save = button("SaveButton", QStringLiteral("Ok"));
    QPushButton* remove = button("Deletebutton", QStringLiteral("Delete"));
    QPushButton* cancel = button("CancelButton", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Box #"), m_BoxnumberLabel);
    form->addRow(QStringLiteral("Location/Desc"), m_DescriptionTextBox);
    form->addRow(QStringLiteral("Lux"), m_Luxlabel);
    form->addRow(QStringLiteral("Actual Lux"), m_ActualLuxTextbox);
    form->addRow(QStringLiteral("Calibration Factor"), m_Calibrationlabel);
    form->addRow(QStringLiteral("Last Calibrated"), m_Lastcalibratedlabel);
    form->addRow(m_LogThisSensorCheck);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {refresh, save, remove, cancel})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(refresh, &QPushButton::clicked, this, &SensorPropertiesForm::RefreshButton_Click);
    connect(save, &QPushButton::clicked, this, &SensorPropertiesForm::SaveButton_Click);
    connect(remove, &QPushButton::clicked, this, &SensorPropertiesForm::Deletebutton_Click);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(&checkluxtimer, &QTimer::timeout, this, &SensorPropertiesForm::checkluxtimer_Timer);
    // A new reading gives the actual lux at the present factor; a typed actual
    // lux gives the factor.
    connect(m_ActualLuxTextbox, &QLineEdit::textChanged, this, [this](const QString& actual) {
        // textChanged also fires for setText(), so this runs when the timer fills the box too. At
        // raw 100 and factor 1.234 the box gets 123.400, which gives 1.234 again. An empty result,
        // for a raw value of 0 or less, leaves the factor alone.
        const QString factor = sensorcal::factorText(actual, m_Luxlabel->text());
        if (!factor.isEmpty())
            m_Calibrationlabel->setText(factor);
    });
}

// Only sets the label; the sensor itself is loaded when the window is activated.
void SensorPropertiesForm::setBox(const QString& box) {
    m_BoxnumberLabel->setText(box);
}

int SensorPropertiesForm::box() const {
    return int(leadingNumber(m_BoxnumberLabel->text()));
}

// Activation comes each time the window regains the focus, not just on opening, so the stored
// values then replace what the fields hold.
bool SensorPropertiesForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(event);
}

void SensorPropertiesForm::Form_Activate() {
    SensorStore store(m_station.MainDb(), m_station.folder().sensorLogPath());
    // A box that is not stored leaves the fields as they are; the reading is requested all the
    // same.
    if (const std::optional<SensorStore::Sensor> s = store.find(box())) {
        m_DescriptionTextBox->setText(s->SensorDesc);
        // Description and factor are remembered as loaded, so that SaveButton_Click() can tell
        // which of them changed.
        m_ShownDescription = s->SensorDesc;
        m_Calibrationlabel->setText(s->Calibration);
        m_ShownCalibration = s->Calibration;
        m_Lastcalibratedlabel->setText(s->Lastcalibrated);
        m_LogThisSensorCheck->setChecked(s->LogthisSensor);
    }
    RefreshButton_Click();
}

void SensorPropertiesForm::RefreshButton_Click() {
    const int b = box();
    // The box number travels as one byte; a number outside 1 to 255 would be cut to another box's
    // number.
    if (b <= 0 || b > 255)
        return;
    // The box number goes in as two hex digits, so box 16 is sent as 10.
    SendCustomCode(m_net, QStringLiteral("5C A5 ") + packet::twoDigitHex(quint8(b)) +
                              QStringLiteral(" 09 00 00 ff"));
    checkluxtimer.start();
}

void SensorPropertiesForm::checkluxtimer_Timer() {
    checkluxtimer.stop();
    const int b = box();
    // The check guards the table index; a box outside the valid range reads as 0.
    const double raw = SharedTables::validSensorBox(b) ? m_station.tables().SensorLux[b] : 0.0;
    // -1 is a request still unanswered: the list shows it as "???" too.
    if (raw == -1) {
        m_Luxlabel->setText(QStringLiteral("???"));
        m_ActualLuxTextbox->clear();
        return;
    }
    // The raw value has to be set first here too. With factor 1.5 and a reading going from 100 to
    // 200, the actual lux becomes 300.000; divided by the old 100 it would change the factor to
    // 3.000.
    m_Luxlabel->setText(QString::number(qint64(std::llround(raw))));
    m_ActualLuxTextbox->setText(sensorcal::actualText(m_Luxlabel->text(), m_Calibrationlabel->text()));
}

void SensorPropertiesForm::SaveButton_Click() {
    const int b = box();
    SensorStore store(m_station.MainDb(), m_station.folder().sensorLogPath());
    // An emptied description of a stored sensor becomes "Box 7" for box 7, so the list has
    // something to show.
    if (const std::optional<SensorStore::Sensor> s = store.find(b);
        s && m_DescriptionTextBox->text().isEmpty())
        m_DescriptionTextBox->setText(QStringLiteral("Box ") + QString::number(s->SensorBoxNum));
    const QString description = m_DescriptionTextBox->text();
    const QString calibration = m_Calibrationlabel->text();
    QString error;
    // The two comparisons become the change flags in the sensor log. They compare texts, so "1"
    // and "1.000" count as different.
    if (!store.save(b, description, calibration, m_LogThisSensorCheck->isChecked(),
                    description != m_ShownDescription, calibration != m_ShownCalibration,
                    m_station.clock().now(), &error))
        showMessage(this, QStringLiteral("The sensor could not be saved: ") + error, QMessageBox::Critical);
    // Closing and reloading also follow a failed save: save() can fail at the sensor log after the
    // sensor itself has been updated.
    close();
    if (refreshList)
        refreshList();
    TableLoaders::GetSensorstoLog(m_station);
}

void SensorPropertiesForm::Deletebutton_Click() {
    // No is the default button, so pressing Enter deletes nothing.
    if (showMessage(this, QStringLiteral("Are you sure you want to delete this sensor?"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                    QMessageBox::No) == QMessageBox::Yes) {
        // No poll may run on a sensor list that is being changed.
        QTimer& timer = m_station.timers().SensorloggingTimer;
        timer.stop();
        SensorStore store(m_station.MainDb(), m_station.folder().sensorLogPath());
        QString error;
        if (!store.remove(box(), &error))
            showMessage(this, QStringLiteral("The sensor could not be deleted: ") + error,
                        QMessageBox::Critical);
        // The station's list and the window's list are both reloaded while the timer is still
        // stopped.
        TableLoaders::GetSensorstoLog(m_station);
        if (refreshList)
            refreshList();
        // The interval is checked because a QTimer with interval 0 would fire without pause; in
        // that case the poll stays stopped.
        if (timer.interval() > 0)
            timer.start();
    }
    // The window closes after No as well.
    close();
}
