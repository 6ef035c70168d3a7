/*
 * Creates the sensors from the services' network link, scans and decoder; the caller owns them.
 */
#include "app/SensorWiring.h"

#include "controls/StationServices.h"
#include "devices/Sensors.h"

std::unique_ptr<Sensors> wireSensors(Station& station, StationServices& services) {
    return std::make_unique<Sensors>(station, services.net(), services.scans(), services.decoder());
}
