#pragma once

#include <QWidget>

struct ConfigPageContext;

// "Energy Usage Reporting": whether energy use is reported, and the way to
// the lamps on the channels and the lamp types.
class ConfigEnergyPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigEnergyPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();

private:
    ConfigPageContext& m_context;
};
