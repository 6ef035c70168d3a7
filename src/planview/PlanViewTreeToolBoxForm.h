#pragma once

#include <QWidget>

// The view tree tool box that stands beside the plan window.
class PlanViewTreeToolBoxForm : public QWidget {
    Q_OBJECT
public:
    explicit PlanViewTreeToolBoxForm(QWidget* parent = nullptr);
};
