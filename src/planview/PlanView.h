#pragma once

#include "macros/runtime/MacroServices.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class Station;
class NetLink;
class IndicatorSetupForm;
class FloatingPresetComboForm;
class PlanViewForm;
class PlanViewTreeToolBoxForm;
class PictureDrawer;

// The plan-view subsystem of one station: creates the plan window and its
// view tree tool box on first use, follows the decoder's preset reports while
// the plan window is shown, and shows saved views for running macros. The
// windows' pictures and icons are drawn by drawing processes, which end with
// this object.
class PlanView : public QObject, public PlanViewNavigator {
    Q_OBJECT
public:
    PlanView(Station& station, NetLink& net, QObject* parent = nullptr);
    ~PlanView() override;

    Station& station() { return m_station; }
    NetLink& net() { return m_net; }

    // The plan window, created (and loaded) on first use; closing it ends it.
    PlanViewForm* planViewForm();
    bool hasPlanViewForm() const { return !m_form.isNull(); }
    // The main window's Plan entry and PlanView button.
    void showPlanViewForm();

    // The view tree tool box, created on first use (its load shows the top
    // view); closing it ends it.
    PlanViewTreeToolBoxForm* treeToolBox();
    bool hasTreeToolBox() const { return !m_toolBox.isNull(); }
    void showTreeToolBox();
    void closeTreeToolBox();
    // Set by the plan window's first activation and kept for the whole run:
    // from then on, closing the plan window saves its place. Each opening of
    // the window shows the view tree, whatever this says.
    bool TreeToolboxShown = false;

    // The indicator setup dialog of the plan window's selected indicator: a
    // fresh one at every opening (a dialog still open is closed first).
    void showIndicatorSetupForm();
    IndicatorSetupForm* indicatorSetupForm() const;

    // The decoder's requests, acted on only while the plan window is shown.
    void indicatorChangeRequested(int area, int preset);
    void checkAreaPresetArrayRequested();

    // What the plan view asks of the preset and channel-level editor, filled
    // where the station is wired. While a hook is empty its action does nothing.
    struct Hooks {
        // Shows the editor over `opener` (the plan window that asks) and
        // selects an area in it; 0 selects none.
        std::function<void(int area, QWidget* opener)> showPresetForm;
        std::function<void(int area, int channel)> RequestlevelofChannel;
        std::function<void(int area, int preset)> SavePreset;
    };
    Hooks hooks;

    // The floating area panel, created over the plan window when none is open;
    // closing it ends it.
    FloatingPresetComboForm* floatingPanel();
    bool hasFloatingPanel() const { return !m_panel.isNull(); }

    // A running macro's plan-view step: the view is shown at once, its
    // indicators placed in slices while the macro goes on, and its picture
    // put in when it has been drawn.
    bool PlanViewNavigate(qint32 TreeView_ID, QString* error) override;

    // Draws the pictures and icons of every plan-view window, each in its turn.
    PictureDrawer& pictureDrawer() { return *m_drawer; }

private:
    bool planShown() const;

    Station& m_station;
    NetLink& m_net;
    PictureDrawer* m_drawer = nullptr;
    QPointer<PlanViewForm> m_form;
    QPointer<PlanViewTreeToolBoxForm> m_toolBox;
    QPointer<IndicatorSetupForm> m_setup;
    QPointer<FloatingPresetComboForm> m_panel;
};
