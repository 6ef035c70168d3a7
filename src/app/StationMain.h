#pragma once

#include <QStringList>
#include <functional>

class StationWindow;

// The station's whole run inside the application object: the start, the event
// loop and the ordered shutdown, then the restart the configuration asked for.
// `arguments` are the program's arguments as it was started (a restart is
// started with them); `whenUp` is called once the main window is up, before
// the event loop runs. Returns the process's exit code.
int runStation(const QStringList& arguments, const std::function<void(StationWindow&)>& whenUp = {});
