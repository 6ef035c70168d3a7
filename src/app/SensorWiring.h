#pragma once

#include <memory>

class Sensors;
class Station;
class StationServices;

// The light sensors' windows joined to the station's network link, decoder
// and sensor poll.
std::unique_ptr<Sensors> wireSensors(Station& station, StationServices& services);
