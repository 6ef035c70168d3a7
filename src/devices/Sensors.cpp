/*
 * Keeps at most one live instance of each sensor window and ties the windows together through
 * callbacks. Asking for the add or properties window also creates the list, since it is passed to
 * them as owner. The list calls back here to open them, and they call back to refill the list.
 */
#include "devices/Sensors.h"

#include "devices/AddNewSensorForm.h"
#include "devices/SensorForm.h"
#include "devices/SensorPropertiesForm.h"
#include "netlink/InboxDecoder.h"

Sensors::Sensors(Station& station, NetLink& net, NetworkScans& scans, InboxDecoder& decoder, QObject* parent)
    : QObject(parent), m_station(station), m_net(net), m_scans(scans), m_decoder(decoder) {}

Sensors::~Sensors() {
    // An owner may have destroyed the list already; the QPointer is then null and the delete does
    // nothing.
    delete m_sensorForm.data();
}

SensorForm* Sensors::sensorForm(QWidget* owner) {
    // The owner counts only while the list is being built; later calls return the existing window
    // unchanged.
    if (!m_sensorForm) {
        m_sensorForm = new SensorForm(m_station, m_scans, owner);
        m_sensorForm->showAddNewSensor = [this] { showAddNewSensorForm(); };
        m_sensorForm->showProperties = [this](const QString& box) { showSensorProperties(box); };
    }
    return m_sensorForm;
}

void Sensors::showSensorForm(QWidget* owner) {
    SensorForm* form = sensorForm(owner);
    form->show();
    form->raise();
    form->activateWindow();
}

AddNewSensorForm* Sensors::addNewSensorForm() {
    if (!m_addForm) {
        m_addForm = new AddNewSensorForm(m_station, sensorForm());
        // Closing destroys the window and nulls the QPointer, so the next request builds a fresh
        // one.
        m_addForm->setAttribute(Qt::WA_DeleteOnClose);
        m_addForm->refreshList = [this] {
            if (m_sensorForm)
                m_sensorForm->GetSensorInfo();
        };
        // Qt drops this connection when the dialog is destroyed.
        connect(&m_decoder, &InboxDecoder::sensorVersionHeard, m_addForm.data(),
                &AddNewSensorForm::sensorSignedOn);
    }
    return m_addForm;
}

void Sensors::showAddNewSensorForm() {
    AddNewSensorForm* form = addNewSensorForm();
    form->show();
    form->raise();
    form->activateWindow();
}

SensorPropertiesForm* Sensors::sensorPropertiesForm() {
    if (!m_propertiesForm) {
        m_propertiesForm = new SensorPropertiesForm(m_station, m_net, sensorForm());
        m_propertiesForm->setAttribute(Qt::WA_DeleteOnClose);
        m_propertiesForm->refreshList = [this] {
            if (m_sensorForm)
                m_sensorForm->GetSensorInfo();
        };
    }
    return m_propertiesForm;
}

void Sensors::showSensorProperties(const QString& box) {
    SensorPropertiesForm* form = sensorPropertiesForm();
    form->setBox(box);
    form->show();
    form->raise();
    form->activateWindow();
}
