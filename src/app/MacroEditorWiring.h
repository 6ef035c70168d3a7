#pragma once

#include <memory>

class Configuration;
class Lumaroth;
class MacroEditor;
class Station;
class StationServices;

// The macro editor joined to the station: the run-time marks running steps
// in its window, the configuration sets its step pages (which loads the
// window hidden at start-up), and its list refills reach the direct-control
// window and its deletions the button labels. The rule editors' refill
// (hooks().UpdateRuleEditors) and the main window's openers are joined where
// those windows are.
std::unique_ptr<MacroEditor> wireMacroEditor(Station& station, StationServices& services,
                                             Configuration& configuration, Lumaroth& window);
