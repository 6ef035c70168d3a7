/*
 * Takes a box number and a description from the operator and adds them as a sensor through a
 * SensorStore. The number is typed or filled in by sensorSignedOn(); SaveButton_Click() checks it,
 * stores it and closes the form. Closing runs closeEvent(), which reloads the sensors to poll, and
 * only after that is refreshList called. A refused number or a failed store leaves the form open
 * with its text.
 */
#include "devices/AddNewSensorForm.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/ui/WidgetMessageBox.h"
#include "devices/SensorStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// Qt::Window makes this a window of its own even when it has an owner; the owner still deletes it
// as its child.
AddNewSensorForm::AddNewSensorForm(Station& station, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station),
      m_listen(new QCheckBox(QStringLiteral("Listen for Sign-on"), this)), m_box(new QLineEdit(this)),
      m_description(new QLineEdit(this)) {
    setObjectName(QStringLiteral("AddNewSensorForm"));
    setWindowTitle(QStringLiteral("Add New Sensor"));
    m_listen->setObjectName(QStringLiteral("ListenCheck"));
    m_box->setObjectName(QStringLiteral("Boxnumbertextbox"));
    m_box->setToolTip(
        QStringLiteral("Either enter the box number if known, or reset the sensor to automatically sign on"));
    m_description->setObjectName(QStringLiteral("DescriptionTextBox"));
    m_description->setToolTip(QStringLiteral("English Description of sensor or location"));
    auto* save = new QPushButton(QStringLiteral("Ok"), this);
    save->setObjectName(QStringLiteral("SaveButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* form = new QFormLayout;
    form->addRow(m_listen);
    form->addRow(QStringLiteral("Box #"), m_box);
    form->addRow(QStringLiteral("Location/Desc"), m_description);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &AddNewSensorForm::SaveButton_Click);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // Enter in either field does the same as Ok.
    connect(m_box, &QLineEdit::returnPressed, this, &AddNewSensorForm::SaveButton_Click);
    connect(m_description, &QLineEdit::returnPressed, this, &AddNewSensorForm::SaveButton_Click);
}

void AddNewSensorForm::sensorSignedOn(int box) {
    // A number heard while listening replaces whatever is in the box field; the description is
    // left alone.
    if (isVisible() && m_listen->isChecked())
        m_box->setText(QString::number(box));
}

void AddNewSensorForm::SaveButton_Click() {
    const double n = leadingNumber(m_box->text());
    if (n == 0) {
        showMessage(this, QStringLiteral("you need to enter a box number for the sensor"),
                    QMessageBox::Critical);
        return;
    }
    // The box number is one byte on the network and indexes the sensor tables.
    if (n < 1 || n > 255 || n != std::trunc(n)) {
        showMessage(this, QStringLiteral("the box number must be a whole number from 1 to 255"),
                    QMessageBox::Critical);
        return;
    }
    // The cast loses nothing here: 0.5, 12.5, 256 and -3 have all been refused above.
    const int box = int(n);
    // An empty description becomes "Box 12" for a typed 12. It is set in the field itself, so it
    // is still there when the add fails and the form stays open.
    if (m_description->text().isEmpty())
        m_description->setText(QStringLiteral("Box ") + m_box->text());
    SensorStore store(m_station.MainDb(), m_station.folder().sensorLogPath());
    QString error;
    switch (store.add(box, m_description->text(), m_station.clock().now(), &error)) {
    case SensorStore::AddResult::Added:
        break;
    // A box that is already stored is reported, and then the form closes and the list refreshes as
    // after a save.
    case SensorStore::AddResult::Duplicate:
        showMessage(this,
                    QStringLiteral(
                        "This box number has already been entered in the Database, you can not add it again"),
                    QMessageBox::Critical);
        break;
    case SensorStore::AddResult::Failed:
        // Nothing was stored: the operator keeps what was typed and may try again.
        showMessage(this, QStringLiteral("The sensor could not be added: ") + error, QMessageBox::Critical);
        return;
    }
    // close() runs closeEvent() before it returns, so the sensors are reloaded before the list
    // refreshes. An unset refreshList is skipped, since calling an empty std::function throws.
    close();
    if (refreshList)
        refreshList();
}

void AddNewSensorForm::closeEvent(QCloseEvent* event) {
    // A new sensor is polled from the next tick on.
    TableLoaders::GetSensorstoLog(m_station);
    QWidget::closeEvent(event);
}
