#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class Station;
class NetLink;
class NetworkScans;
class InboxDecoder;
class QWidget;
class SensorForm;
class AddNewSensorForm;
class SensorPropertiesForm;

// The light sensors' windows, each created on first use: the sensor list
// (kept for the live readings once created), the add dialog and the
// properties window, both owned by the list.
class Sensors : public QObject {
    Q_OBJECT
public:
    Sensors(Station& station, NetLink& net, NetworkScans& scans, InboxDecoder& decoder,
            QObject* parent = nullptr);
    ~Sensors() override;

    SensorForm* sensorForm(QWidget* owner = nullptr);
    bool hasSensorForm() const { return !m_sensorForm.isNull(); }
    // The main window's "Sensor Log" entry: shows the list without waiting.
    void showSensorForm(QWidget* owner = nullptr);

    AddNewSensorForm* addNewSensorForm();
    bool hasAddNewSensorForm() const { return !m_addForm.isNull(); }
    void showAddNewSensorForm();

    SensorPropertiesForm* sensorPropertiesForm();
    bool hasSensorPropertiesForm() const { return !m_propertiesForm.isNull(); }
    // Puts the box into the properties window and shows it.
    void showSensorProperties(const QString& box);

private:
    Station& m_station;
    NetLink& m_net;
    NetworkScans& m_scans;
    InboxDecoder& m_decoder;
    QPointer<SensorForm> m_sensorForm;
    QPointer<AddNewSensorForm> m_addForm;
    QPointer<SensorPropertiesForm> m_propertiesForm;
};
