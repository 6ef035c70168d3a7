#pragma once

#include "netlink/NetworkScans.h"

#include <QWidget>
#include <functional>

class Station;
class QLineEdit;
class QTableWidget;

// "Sensor Lux Levels": the known sensors, logged ones first, with the live
// readings the sensor poll writes, and the poll interval.
class SensorForm : public QWidget {
    Q_OBJECT
public:
    SensorForm(Station& station, NetworkScans& scans, QWidget* owner = nullptr);

    // Rebuilds the grid and the interval box.
    void GetSensorInfo();
    void applybutton_Click();
    // The interval box's check when it loses the focus.
    void intervalTextbox_LostFocus();

    // Opening the add dialog and the properties of a box.
    std::function<void()> showAddNewSensor;
    std::function<void(const QString& box)> showProperties;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showRow(int row, const NetworkScans::SensorRow& contents);

    Station& m_station;
    NetworkScans& m_scans;
    QTableWidget* m_grid;
    QLineEdit* m_interval;
};
