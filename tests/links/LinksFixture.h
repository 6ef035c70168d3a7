#pragma once

#include "controls/StationServices.h"
#include "core/Station.h"
#include "links/InteropLinks.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/NodeStationFixture.h"
#include "support/PrivateDbus.h"
#include "support/PtyNode.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QSerialPort>
#include <gtest/gtest.h>
#include <memory>

// A station on a pseudo-terminal PC node with its timers running, the links
// object of the station on a private session bus, and a second connection to
// that bus for the test's own clients and peers.
class LinksTest : public NodeStationTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dbus.isRunning());
        NodeStationTest::SetUp();
        if (HasFatalFailure())
            return;
        links = std::make_unique<InteropLinks>(ts.station(), services->net(), services->runtime(),
                                               services->decoder().ddeStatusItems());
        links->setBus(QDBusConnection::connectToBus(dbus.address(), stationBusName()));
        ASSERT_TRUE(links->bus().isConnected());
        client =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(dbus.address(), clientBusName()));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override {
        links.reset();
        NodeStationTest::TearDown();
        client.reset();
        QDBusConnection::disconnectFromBus(clientBusName());
        QDBusConnection::disconnectFromBus(stationBusName());
    }
    static QString stationBusName() { return QStringLiteral("test-station"); }
    static QString clientBusName() { return QStringLiteral("test-client"); }

    // Waits until the node has received `message`.
    bool nodeReceives(const QByteArray& message, int timeoutMs = 5000) {
        return waitUntil([&] { return node.received().contains(message); }, timeoutMs);
    }

    PrivateDbus dbus;
    std::unique_ptr<InteropLinks> links;
    std::unique_ptr<QDBusConnection> client;
};
