#pragma once

#include "controls/StationServices.h"
#include "core/Station.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/TempStation.h"

#include <QSerialPort>
#include <gtest/gtest.h>
#include <memory>

// A station whose serial link is a pseudo-terminal PC node, with the station's
// timers running so that what a window sends reaches the node and what the
// node reports is decoded.
class NodeStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        services = std::make_unique<StationServices>(ts.station());
        QSerialPort& port = services->net().Comm1();
        port.setPortName(node.devicePath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        ts->timers().start();
    }
    void TearDown() override {
        services.reset();
        ts->timers().stopAll();
    }

    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
};
