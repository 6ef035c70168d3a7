#pragma once

#include "core/Station.h"
#include "macros/engine/MacroEngine.h"
#include "macros/engine/MacroFixture.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/MonitorEntries.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <memory>

// A station with its main database, a network link whose outgoing queue is
// not drained (what reaches sendRS232 stays in CommsOutputbox) and the macro
// run-time. The cue timer is off: tests tick the dispatcher by hand or start
// the timer where a chain of macros must flow.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        ts->clock().setFixed(QDateTime(QDate(2024, 6, 1), QTime(9, 30, 0)));
        net = std::make_unique<NetLink>(ts.station());
        ts->timers().RS232outboxTimer.setInterval(3600000);
        rt = std::make_unique<MacroRuntime>(ts.station(), *net);
    }
    void TearDown() override {
        ts->timers().stopAll();
        rt.reset();
        net.reset();
    }

    QSqlDatabase db() { return ts->MainDb(); }
    void tick() { rt->MacroCueTimer_Timer(); }
    // Queues a name and dispatches it at once.
    void dispatch(const QString& name) {
        rt->RunMacro(name);
        tick();
    }
    bool waitIdle(int ms = 5000) {
        return waitUntil([&] { return rt->busySlotCount() == 0; }, ms);
    }
    QList<QByteArray> sent() const { return net->outbox().CommsOutputbox(); }

    QList<MonitorEntry> entries() { return ts->monitor().entries(); }
    int count(const QString& origin, const QString& macro, const QString& comments) {
        int n = 0;
        for (const MonitorEntry& e : entries())
            n += (e.Origin == origin && e.Macro == macro && e.Comments == comments) ? 1 : 0;
        return n;
    }
    int ended(const QString& macro) {
        return count(QStringLiteral("System"), macro, QStringLiteral("Macro Ended !"));
    }
    int started(const QString& macro) {
        return count(QStringLiteral("System"), macro, QStringLiteral("Macro Started !"));
    }
    QList<MonitorEntry> errors() { return entriesFrom(ts->monitor(), QLatin1String("ERROR ***")); }
    int slotOf(const QString& name) const {
        for (int n = 1; n <= MacroRuntime::kSlots; ++n)
            if (rt->M(n) && rt->M(n)->MacroName() == name)
                return n;
        return 0;
    }
    // A macro that waits an hour: it holds its slot until cancelled.
    qint64 addWaiter(const QString& name) {
        const qint64 id = macrofix::addMacro(db(), name);
        macrofix::addDelay(db(), id, 3600);
        return id;
    }

    MessageRecorder messages;
    TempStation ts;
    std::unique_ptr<NetLink> net;
    std::unique_ptr<MacroRuntime> rt;
};
