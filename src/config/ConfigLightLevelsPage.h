#pragma once

#include <QWidget>

struct ConfigPageContext;

// "Light Level Settings": what the operator may do with channel levels.
class ConfigLightLevelsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigLightLevelsPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();

private:
    ConfigPageContext& m_context;
};
