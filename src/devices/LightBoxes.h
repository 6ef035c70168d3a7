#pragma once

#include "devices/StrandelChannelLevelsForm.h"
#include "devices/StrandelLightBoxForm.h"

#include <QObject>
#include <QPointer>

class Station;
class QWidget;

// The light-box editor and its level editor, each created on first use.
class LightBoxes : public QObject {
    Q_OBJECT
public:
    explicit LightBoxes(Station& station, QObject* parent = nullptr);
    ~LightBoxes() override;

    // The level editor of one channel; while empty the "Channel Levels"
    // buttons stay disabled. The composition points it at openChannelLevels.
    StrandelLightBoxForm::LevelsOpener showChannelLevels;

    StrandelLightBoxForm* strandelLightBoxForm(QWidget* owner = nullptr);
    bool hasStrandelLightBoxForm() const { return !m_form.isNull(); }

    // Shows the one level editor over `owner` for the channel the labels
    // name; its favourites follow the light-box editor's box number.
    void openChannelLevels(QWidget* owner, const QString& areaText, const QString& channelText,
                           const QString& channelDesc);
    StrandelChannelLevelsForm* channelLevelsForm() const { return m_levels.data(); }

private:
    Station& m_station;
    QPointer<StrandelLightBoxForm> m_form;
    QPointer<StrandelChannelLevelsForm> m_levels;
};
