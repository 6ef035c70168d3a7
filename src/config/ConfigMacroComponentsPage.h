#pragma once

#include <QWidget>

struct ConfigPageContext;

// "Macro Components": which kinds of macro step the macro editor offers.
class ConfigMacroComponentsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigMacroComponentsPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();

private:
    ConfigPageContext& m_context;
};
