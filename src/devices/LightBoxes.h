#pragma once

#include "devices/StrandelLightBoxForm.h"

#include <QObject>
#include <QPointer>

class Station;
class QWidget;

// The light-box editor, created on first use.
class LightBoxes : public QObject {
    Q_OBJECT
public:
    explicit LightBoxes(Station& station, QObject* parent = nullptr);
    ~LightBoxes() override;

    // The level editor of one channel; while empty the "Channel Levels"
    // buttons stay disabled.
    StrandelLightBoxForm::LevelsOpener showChannelLevels;

    StrandelLightBoxForm* strandelLightBoxForm(QWidget* owner = nullptr);
    bool hasStrandelLightBoxForm() const { return !m_form.isNull(); }

private:
    Station& m_station;
    QPointer<StrandelLightBoxForm> m_form;
};
