#include "planview/PlanViewTreeToolBoxForm.h"

PlanViewTreeToolBoxForm::PlanViewTreeToolBoxForm(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("PlanViewTreeToolBoxForm"));
    setWindowTitle(QStringLiteral("PlanView Tree"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(5000 / 15, 6000 / 15);
}
