#include "planview/PlanView.h"

#include "core/Station.h"
#include "core/ui/WindowFit.h"
#include "planview/FloatingPresetComboForm.h"
#include "planview/IndicatorSetupForm.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QTreeWidget>

PlanView::PlanView(Station& station, NetLink& net, QObject* parent)
    : QObject(parent), m_station(station), m_net(net), m_drawer(new PictureDrawer(&station.reaper(), this)) {}

PlanView::~PlanView() {
    delete m_setup.data();
    delete m_panel.data();
    delete m_form.data();
    delete m_toolBox.data();
}

PlanViewForm* PlanView::planViewForm() {
    if (!m_form)
        m_form = new PlanViewForm(*this);
    return m_form;
}

void PlanView::showPlanViewForm() {
    PlanViewForm* form = planViewForm();
    form->show();
    form->raise();
    form->activateWindow();
}

IndicatorSetupForm* PlanView::indicatorSetupForm() const {
    return m_setup;
}

void PlanView::showIndicatorSetupForm() {
    if (m_setup)
        m_setup->close();
    // The plan window opens it: it is owned by that window, stays above it
    // and opens over it, wherever the operator has put it.
    m_setup = new IndicatorSetupForm(*this, m_form.data());
    WindowFit::showOver(m_setup, m_form.data());
}

PlanViewTreeToolBoxForm* PlanView::treeToolBox() {
    if (!m_toolBox) {
        m_toolBox = new PlanViewTreeToolBoxForm(*this);
        m_toolBox->Form_Load();
    }
    return m_toolBox;
}

FloatingPresetComboForm* PlanView::floatingPanel() {
    // A panel that has closed is deleted later: the next opening gets a fresh one.
    if (!m_panel || m_panel->isClosing())
        m_panel = new FloatingPresetComboForm(*this, m_form.data());
    return m_panel;
}

void PlanView::showTreeToolBox() {
    treeToolBox()->show();
}

void PlanView::closeTreeToolBox() {
    if (m_toolBox)
        m_toolBox->close();
}

bool PlanView::planShown() const {
    return m_form && m_form->isVisible();
}

void PlanView::indicatorChangeRequested(int area, int preset) {
    if (planShown())
        m_form->IndicatorChange(area, preset);
}

void PlanView::checkAreaPresetArrayRequested() {
    if (planShown())
        m_form->CheckAreaPresetArray();
}

bool PlanView::PlanViewNavigate(qint32 TreeView_ID, QString* error) {
    const bool treeOpens = !m_toolBox;
    showPlanViewForm();
    showTreeToolBox();
    // A tree that opens just now has shown and selected its first view: when
    // that is the view asked for, it is shown (or being placed) already, and
    // loading it again would place the same view at the same size twice.
    QTreeWidgetItem* wanted = m_toolBox->node(PlanViewTreeToolBoxForm::keyOf(TreeView_ID));
    if (treeOpens && wanted && wanted == m_toolBox->TreeView()->currentItem())
        return true;
    if (!m_toolBox->showViewNode(TreeView_ID)) {
        if (error)
            *error = QStringLiteral("the view tree has no view ") + QString::number(TreeView_ID);
        return false;
    }
    return true;
}
