#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class Station;
class NetLink;
class QCheckBox;
class QLabel;
class QLineEdit;

// "Sensor Properties": one sensor's description, reading and calibration.
// Every activation reads the stored sensor again and asks it for a reading.
class SensorPropertiesForm : public QWidget {
    Q_OBJECT
public:
    SensorPropertiesForm(Station& station, NetLink& net, QWidget* owner = nullptr);

    void setBox(const QString& box);
    void Form_Activate();
    void RefreshButton_Click();
    void checkluxtimer_Timer();
    void SaveButton_Click();
    void Deletebutton_Click();

    QTimer checkluxtimer;
    // After a save or delete: the list's GetSensorInfo.
    std::function<void()> refreshList;

protected:
    bool event(QEvent* event) override;

private:
    int box() const;

    Station& m_station;
    NetLink& m_net;
    QLabel* m_BoxnumberLabel;
    QLineEdit* m_DescriptionTextBox;
    QLabel* m_Luxlabel;
    QLineEdit* m_ActualLuxTextbox;
    QLabel* m_Calibrationlabel;
    QLabel* m_Lastcalibratedlabel;
    QCheckBox* m_LogThisSensorCheck;
    QString m_ShownDescription;
    QString m_ShownCalibration;
};
