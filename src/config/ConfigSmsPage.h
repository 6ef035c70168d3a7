#pragma once

#include <QWidget>

struct ConfigPageContext;
class QCheckBox;

// "SMS Comms": whether SMS control is on (a per-user setting).
class ConfigSmsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigSmsPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void load();

private:
    ConfigPageContext& m_context;
    QCheckBox* m_EnableSMSCheckbox = nullptr;
};
