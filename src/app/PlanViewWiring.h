#pragma once

#include <memory>

class PlanView;
class Station;
class StationServices;

// The plan view joined to the station: the decoder's preset reports reach it
// (it acts on them while its window is shown) and running macros' plan-view
// steps show its views; its indicators reach the preset and channel-level
// editor through the plan view's hooks. The main window's Plan entry and PlanView button call
// PlanView::showPlanViewForm().
std::unique_ptr<PlanView> wirePlanView(Station& station, StationServices& services);
