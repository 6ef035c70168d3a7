#pragma once

#include <QWidget>

struct ConfigPageContext;
class QComboBox;
class QLabel;
class QLineEdit;

// "Sunrise/Sunset": the station's position on the globe and its time zone.
class ConfigSunPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigSunPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();
    // Puts the position the boxes show into the live settings.
    void updatePosition();

private:
    ConfigPageContext& m_context;
    QLineEdit* m_LatTextbox = nullptr;
    QComboBox* m_NorthSouthCombo = nullptr;
    QLineEdit* m_LongTextbox = nullptr;
    QComboBox* m_EastWestCombo = nullptr;
    QLineEdit* m_TimeZoneTextBox = nullptr;
    QLabel* m_DayLightNameLabel = nullptr;
};
