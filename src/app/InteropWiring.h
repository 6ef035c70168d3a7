#pragma once

#include <memory>

class Configuration;
class InteropLinks;
class Station;
class StationServices;

// Builds the station's links to other desktop programs and fills the hooks
// that reach them: start-up's reminder registration and the permission that
// loads the topic server.
std::unique_ptr<InteropLinks> wireInteropLinks(Station& station, StationServices& services,
                                               Configuration& configuration);
