#include "netlink/NetLink.h"

#include "core/Station.h"

NetLink::NetLink(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

NetLink::~NetLink() = default;

void NetLink::sendRS232(const QByteArray& packetText) {
    Q_UNUSED(packetText);
}
