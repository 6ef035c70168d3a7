#pragma once

#include "core/Packet.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

// The sequence with runs of equal neighbours folded (a head repeated by
// several ticks before its echo came back counts once).
inline QList<QByteArray> folded(const QList<QByteArray>& chunks) {
    QList<QByteArray> out;
    for (const QByteArray& c : chunks)
        if (out.isEmpty() || out.constLast() != c)
            out << c;
    return out;
}

// The 8-byte messages in what the node read, a head repeated before its echo
// came back counted once.
inline QList<QByteArray> messagesIn(const QByteArray& bytes) {
    QList<QByteArray> out;
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8)
        out << bytes.mid(at, 8);
    return folded(out);
}

// What the monitor says when the outbox overflows.
inline const QString kOverflow =
    QStringLiteral("There is either a problem with the Comms Network or you are trying "
                   "to fire too many messages too quickly. "
                   "Some messages will be deleted and lost to make room.");

// A station whose serial port is the slave end of a pseudo-terminal, with the
// test playing the PC node on the master end. The outbox timer is parked so
// tests drive its tick by hand unless they set a release rate.
class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ts->config().comport = node.devicePath();
        link = std::make_unique<NetLink>(ts.station());
        ts->timers().RS232outboxTimer.setInterval(3600000);
    }
    void TearDown() override {
        link.reset();
        ts->timers().stopAll();
    }

    void openPort() {
        link->Comm1().setPortName(node.devicePath());
        ASSERT_TRUE(link->Comm1().open(QIODevice::ReadWrite)) << link->Comm1().errorString().toStdString();
    }
    // One tick of the outbox, as its timer gives them: at least the part of
    // an interval after the last that a written head keeps for its echo.
    void tick() {
        const int interval = link->outbox().releaseIntervalMs();
        const int spacing = interval - interval / 4;
        if (m_lastTick.isValid() && m_lastTick.elapsed() < spacing)
            spinFor(int(spacing - m_lastTick.elapsed()) + 1);
        m_lastTick.start();
        link->outbox().RS232outbox_Timer();
    }
    // Ticks once and waits until the port has handed the written bytes to the node.
    void tickAndDeliver() {
        const qsizetype before = node.received().size();
        const bool queued = !link->outbox().isEmpty();
        tick();
        if (queued) {
            ASSERT_TRUE(waitUntil([&] { return node.received().size() > before; }, 3000));
        }
    }

    static QByteArray message(int i) {
        return packet::make(0x1C, 1, quint8(i), 0x71, quint8(i >> 8), 0, 0xFF);
    }

    MessageRecorder messages;
    TempStation ts;
    PtyNode node;
    std::unique_ptr<NetLink> link;

private:
    QElapsedTimer m_lastTick;
};
