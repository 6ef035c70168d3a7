#pragma once

#include <QWidget>

struct ConfigPageContext;

// "Menu Items": which menu items the main window offers. Allowing or
// forbidding DDE loads or unloads the DDE server at once.
class ConfigMenuItemsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigMenuItemsPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();

private:
    ConfigPageContext& m_context;
};
