#pragma once

#include <QWidget>
#include <functional>

class Station;
class QCheckBox;
class QLineEdit;

// "Add New Sensor": a box number, typed or heard from a sensor's sign-on
// while listening, and a description. Every close reloads the sensors to poll.
class AddNewSensorForm : public QWidget {
    Q_OBJECT
public:
    explicit AddNewSensorForm(Station& station, QWidget* owner = nullptr);

    void SaveButton_Click();
    // A sensor signed on: its box fills the box number while the dialog is
    // shown and listening.
    void sensorSignedOn(int box);

    // The list's GetSensorInfo, after a save.
    std::function<void()> refreshList;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Station& m_station;
    QCheckBox* m_listen;
    QLineEdit* m_box;
    QLineEdit* m_description;
};
