#pragma once

#include <QWidget>

class Station;
class QCalendarWidget;
class QLabel;

// Produces the energy-usage report over a range of days and says how many
// rows it made.
class EnergyUsageForm : public QWidget {
    Q_OBJECT
public:
    explicit EnergyUsageForm(Station& station, QWidget* owner = nullptr);

    // The action of CreateEnergyUsageButton.
    void BuildEnergyUsageReport();

private:
    Station& m_station;
    QCalendarWidget* m_start;
    QCalendarWidget* m_end;
    QLabel* m_progress;
};
