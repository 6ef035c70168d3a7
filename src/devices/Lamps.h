#pragma once

#include "devices/EnergyUsageForm.h"
#include "devices/LampPropertiesForm.h"

#include <QObject>
#include <QPointer>

class LampTypeForm;
class LampsOnChannelsForm;
class Station;
class QWidget;

// The lamp-type catalogue with its load curves, the lamps on the channels and
// the energy-usage report, each window created on first use.
class Lamps : public QObject {
    Q_OBJECT
public:
    explicit Lamps(Station& station, QObject* parent = nullptr);
    ~Lamps() override;

    LampTypeForm* lampTypeForm(QWidget* owner = nullptr);
    bool hasLampTypeForm() const { return !m_types.isNull(); }

    // Shows the load curve of a lamp type over the catalogue.
    void showLampProperties(qint64 lampFittingId, const QString& description);
    LampPropertiesForm* lampPropertiesForm() const { return m_properties.data(); }

    LampsOnChannelsForm* lampsOnChannelsForm(QWidget* owner = nullptr);
    bool hasLampsOnChannelsForm() const { return !m_lampsOnChannels.isNull(); }

    EnergyUsageForm* energyUsageForm();
    bool hasEnergyUsageForm() const { return !m_energyUsage.isNull(); }

private:
    Station& m_station;
    QPointer<LampTypeForm> m_types;
    QPointer<LampPropertiesForm> m_properties;
    QPointer<LampsOnChannelsForm> m_lampsOnChannels;
    QPointer<EnergyUsageForm> m_energyUsage;
};
