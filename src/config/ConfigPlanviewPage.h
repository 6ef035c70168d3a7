#pragma once

#include <QWidget>

struct ConfigPageContext;
class QCheckBox;

// "Planview": whether the plan views' icons are locked against editing
// (a per-user setting).
class ConfigPlanviewPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigPlanviewPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void load();

private:
    ConfigPageContext& m_context;
    QCheckBox* m_PlanviewEditCheck = nullptr;
};
