#pragma once

class StationServices;
class Lumaroth;

// Joins the main window to the editors its own folder keeps: the events
// editor behind its menu entry, and the button assignment editor behind a
// right click on the panel (the window's hook only calls it while buttons may
// be edited).
void wireControls(StationServices& services, Lumaroth& window);
