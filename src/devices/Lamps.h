#pragma once

#include "devices/LampPropertiesForm.h"
#include "devices/LampTypeForm.h"

#include <QObject>
#include <QPointer>

class Station;
class QWidget;

// The lamp-type catalogue and the load-curve window, each created on first use.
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

private:
    Station& m_station;
    QPointer<LampTypeForm> m_types;
    QPointer<LampPropertiesForm> m_properties;
};
