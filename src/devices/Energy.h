#pragma once

#include "devices/EnergyUsageForm.h"
#include "devices/LampsOnChannelsForm.h"

#include <QObject>
#include <QPointer>

class Station;
class QWidget;

// The lamps on the channels and the energy-usage report, each window created
// on first use.
class Energy : public QObject {
    Q_OBJECT
public:
    explicit Energy(Station& station, QObject* parent = nullptr);
    ~Energy() override;

    LampsOnChannelsForm* lampsOnChannelsForm(QWidget* owner = nullptr);
    bool hasLampsOnChannelsForm() const { return !m_lampsOnChannels.isNull(); }

    EnergyUsageForm* energyUsageForm();
    bool hasEnergyUsageForm() const { return !m_energyUsage.isNull(); }

private:
    Station& m_station;
    QPointer<LampsOnChannelsForm> m_lampsOnChannels;
    QPointer<EnergyUsageForm> m_energyUsage;
};
