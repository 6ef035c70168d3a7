#pragma once

#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/DebugLog.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

// The line a script writes to the log once it is inside, before what it is tried for.
inline const QString kInside = QStringLiteral("sendRS232: empty packet text ignored");
inline const QString kHeldSaid =
    QStringLiteral("Script stopped: it kept Lumaroth busy for 1 s without a wait");

// A loaded main window on a station whose PC node is a pseudo-terminal, with
// a hold limit of 1 s for its scripts.
class ScriptStation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabasesOnPort(node.devicePath()));
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        ASSERT_TRUE(window->Form_Load());
        window->show();
        // The start-up's "startup" request has left the cue, its greeting the outbox.
        ASSERT_TRUE(waitUntil([&] { return runtime().MacrosCueListbox().isEmpty() && outbox().isEmpty(); }));
        window->scriptWatch().setHoldLimit(1s);
    }
    void TearDown() override {
        if (m_helper.joinable())
            m_helper.join();
        window.reset();
        services.reset();
        ts->timers().stopAll();
        ProgramStart::clearStopRequest();
    }

    MacroRuntime& runtime() { return services->runtime(); }
    CommsOutbox& outbox() { return services->net().outbox(); }

    // The monitor's comments that begin with `start`, oldest first.
    QStringList said(const QString& start) {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Comments.startsWith(start))
                out << e.Comments;
        return out;
    }
    // How many of `what` ("macro runs", "network messages") the monitor says were dropped; -1 for none said.
    qsizetype droppedSaid(const QString& what) {
        const QRegularExpression re(QStringLiteral("^(\\d+) %1 dropped: the script was stopped$").arg(what));
        qsizetype n = -1;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (const QRegularExpressionMatch m = re.match(e.Comments); m.hasMatch()) {
                EXPECT_EQ(n, -1) << "said twice";
                n = m.captured(1).toLongLong();
            }
        return n;
    }
    // The monitor's "... not queued: the script had <its bound> waiting" entries of `what`.
    QStringList notQueuedSaid(const QString& what) {
        QStringList out;
        const QRegularExpression re(
            QStringLiteral("^\\d+ %1 not queued: the script had \\d+ waiting$").arg(what));
        for (const QString& c : said(QString()))
            if (re.match(c).hasMatch())
                out << c;
        return out;
    }
    // A report of the node that waits unread until the station's loop turns.
    void reportPreset(int area, int preset) {
        ASSERT_TRUE(node.send(
            packet::make(0x1C, quint8(area), quint8(preset - 1), packet::kOpPresetReport, 0, 0, 0xFF)));
    }
    // Calls `act` from another thread `after` the script has said it is inside,
    // as a stop or a press comes while the station's thread is held.
    void onceInside(std::chrono::milliseconds after, std::function<void()> act) {
        m_insideSaid = QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, &m_inside,
                                        [=, this](const QString& line) {
                                            if (line != kInside)
                                                return;
                                            QObject::disconnect(m_insideSaid);
                                            m_helper = std::thread([after, act] {
                                                std::this_thread::sleep_for(after);
                                                act();
                                            });
                                        });
    }
    void joinHelper() {
        ASSERT_TRUE(m_helper.joinable());
        m_helper.join();
    }

    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;

private:
    QObject m_inside;
    QMetaObject::Connection m_insideSaid;
    std::thread m_helper;
};
