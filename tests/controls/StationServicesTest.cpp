#include "controls/StationServices.h"
#include "controls/Lumaroth.h"
#include "core/PacketBuilders.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "macros/engine/MacroFixture.h"
#include "support/MessageRecorder.h"
#include "support/MonitorEntries.h"
#include "support/NodeStationFixture.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The station's services with the main window around them (for the script
// object lr), on a prepared data folder; nothing is opened.
class StationServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
    }
    void TearDown() override {
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }
    QList<MonitorEntry> errors() { return entriesFrom(ts->monitor(), QLatin1String("ERROR ***")); }

    MessageRecorder boxes;
    TempStation ts;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
};

} // namespace

// Filling the one emailthis hook is all it takes for macro e-mail steps and the
// script's lr.emailthis; without it both leave an error entry.
TEST_F(StationServicesTest, MacroAndScriptMailGoThroughTheOneEmailHook) {
    const qint64 m = macrofix::addMacro(ts->MainDb(), QStringLiteral("Night"));
    macrofix::addStep(ts->MainDb(), m, QStringLiteral("Email_ID"),
                      macrofix::addEmail(ts->MainDb(), QStringLiteral("Night report")));
    MacroRuntime& rt = services->runtime();
    auto runMacro = [&] {
        const int ends = int(ts->monitor().entries().size());
        rt.RunMacro(QStringLiteral("Night"));
        rt.MacroCueTimer_Timer();
        return waitUntil([&] {
            const QList<MonitorEntry> all = ts->monitor().entries();
            for (qsizetype i = ends; i < all.size(); ++i)
                if (all.at(i).Comments == QLatin1String("Macro Ended !"))
                    return true;
            return false;
        });
    };
    auto runScript = [&] {
        return window->runScript(QStringLiteral("function main() { lr.emailthis('Alarm'); }"));
    };

    struct Case {
        const char* what;
        std::function<bool()> run;
        const char* email;
        const char* macro; // who asked, as the hook hears it
    };
    const Case cases[] = {{"macro step", runMacro, "Night report", "Night"},
                          {"script", runScript, "Alarm", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList sent;
        QStringList askers;
        services->emailthis = [&](const QString& email, const QString& macro, QString*) {
            sent << email;
            askers << macro;
            return true;
        };
        ASSERT_TRUE(c.run());
        EXPECT_EQ(sent, QStringList{QString::fromLatin1(c.email)});
        EXPECT_EQ(askers, QStringList{QString::fromLatin1(c.macro)});
        EXPECT_TRUE(errors().isEmpty());

        // A mail system that refuses gives its reason.
        services->emailthis = [](const QString&, const QString&, QString* error) {
            *error = QStringLiteral("mail server refused");
            return false;
        };
        ASSERT_TRUE(c.run());
        ASSERT_EQ(errors().size(), 1);
        EXPECT_TRUE(errors().last().Comments.contains(QLatin1String(c.email)));
        EXPECT_TRUE(errors().last().Comments.contains(QStringLiteral("mail server refused")));

        // No mail system at all.
        services->emailthis = nullptr;
        ASSERT_TRUE(c.run());
        ASSERT_EQ(errors().size(), 2);
        EXPECT_TRUE(errors().last().Comments.contains(QStringLiteral("no mail system is set up")));
        ts->monitor().clear();
    }
}

namespace {

// The whole station on a pseudo-terminal PC node that echoes every message, as
// a real node does, with all its timers running.
class StationOnNodeTest : public NodeStationTest {
protected:
    QSqlDatabase db() { return ts->MainDb(); }
    int entriesOf(const QString& origin, const QString& comments) {
        int n = 0;
        for (const MonitorEntry& e : ts->monitor().entries())
            n += e.Origin == origin && e.Comments == comments;
        return n;
    }
    QList<MonitorEntry> warnings() { return entriesFrom(ts->monitor(), QLatin1String("Warning **")); }
    qint64 customCodeMacro(const QString& name, const QByteArray& code) {
        const qint64 id = macrofix::addMacro(db(), name);
        macrofix::addStep(db(), id, QStringLiteral("CustomCode_ID"), codeId(code));
        return id;
    }
    qint64 subMacroMacro(const QString& name, const QString& sub) {
        const qint64 id = macrofix::addMacro(db(), name);
        macrofix::addStep(db(), id, QStringLiteral("SubMacro"), sub);
        return id;
    }
    qint64 addEvent(const QString& name, const QVariant& area, const QVariant& preset, qint64 macro,
                    const QVariant& code) {
        return macrofix::addEvent(db(), name, area, preset, macro, code);
    }
    // The code's row, added when no macro step has added it yet.
    qint64 codeId(const QByteArray& code) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT CustomCode_ID FROM CustomCodes WHERE CustomCode = ?"));
        q.addBindValue(packet::RS232HexText(code));
        if (q.exec() && q.next())
            return q.value(0).toLongLong();
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO CustomCodes (CustomCodeName, CustomCode, CustomCodeRS232) "
                           "VALUES (?, ?, ?)"),
            {QString::fromLatin1(code.toHex()), packet::RS232HexText(code), code});
    }
    // Once `reached` holds, everything the station set going has ended:
    // macros, queue and inbox.
    bool settled(const std::function<bool()>& reached) {
        return waitUntil(reached, 8000) && waitUntil([&] {
                   return services->runtime().busySlotCount() == 0 &&
                          services->runtime().MacrosCueListbox().isEmpty() &&
                          services->net().outbox().isEmpty() && services->net().inbox().isEmpty();
               });
    }
    bool settled(int endedRuns) {
        return settled([&] {
            return entriesOf(QStringLiteral("System"), QStringLiteral("Macro Ended !")) >= endedRuns;
        });
    }
    int eventStarts() {
        int n = 0;
        for (const MonitorEntry& e : ts->monitor().entries())
            n += e.Origin == QLatin1String("Event");
        return n;
    }
    // Long enough for a message that should not come to be written and echoed.
    void quietSpell() { spinFor(400); }
};

} // namespace

TEST_F(StationOnNodeTest, ACustomCodeStepOfASubMacroIsWrittenOnce) {
    const QByteArray code = packet::make(0x1C, 0x44, 0x01, 0x20, 0x00, 0x00, 0xFF);
    customCodeMacro(QStringLiteral("Inner"), code);
    subMacroMacro(QStringLiteral("Outer"), QStringLiteral("Inner"));
    struct Case {
        const char* name;
        const char* macro;
    };
    const Case cases[] = {{"the macro itself", "Inner"}, {"through a run-macro step", "Outer"}};
    // The writes are counted: at the slowest release rate a loaded machine's
    // late echo does not make the outbox write the head again.
    emit ts->config().releaserateChanged(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.clearReceived();
        ts->monitor().clear();
        const int runs = QLatin1String(c.macro) == QLatin1String("Outer") ? 2 : 1;
        services->runtime().RunMacro(QString::fromLatin1(c.macro));
        ASSERT_TRUE(settled(runs));
        quietSpell();
        EXPECT_EQ(node.countOf(code), 1) << node.received().toHex(' ').constData();
    }
}

// An event whose macro sends what starts the event would hear its own echo and
// start again, without end. The echo of a message sent by a run an event
// started does not start that event again (one warning says so); the same
// message from another device, or the echo of another macro's message, still
// starts it every time.
TEST_F(StationOnNodeTest, AnEventIsNotStartedAgainByTheEchoOfItsOwnMessage) {
    auto code = [](int n) { return packet::make(0x1C, quint8(0x50 + n), 0x01, 0x20, 0x00, 0x00, 0xFF); };
    const QByteArray select = *packet::BuildPresetPacket(0x60, 3, 1);

    // 1: a custom-code event whose macro sends its own code.
    addEvent(QStringLiteral("Loop One"), {}, {}, customCodeMacro(QStringLiteral("Send One"), code(1)),
             codeId(code(1)));
    // 2: the same through a run-macro step.
    customCodeMacro(QStringLiteral("Send Two"), code(2));
    addEvent(QStringLiteral("Loop Two"), {}, {},
             subMacroMacro(QStringLiteral("Run Two"), QStringLiteral("Send Two")), codeId(code(2)));
    // 3: an area/preset event whose macro recalls that same preset.
    const qint64 recall = macrofix::addMacro(db(), QStringLiteral("Recall Three"));
    macrofix::addLighting(db(), recall, select);
    addEvent(QStringLiteral("Loop Three"), 0x60, 3, recall, {});
    // 4: two events that start each other.
    addEvent(QStringLiteral("Ping Four"), {}, {}, customCodeMacro(QStringLiteral("Send Pong"), code(5)),
             codeId(code(4)));
    addEvent(QStringLiteral("Pong Four"), {}, {}, customCodeMacro(QStringLiteral("Send Ping"), code(4)),
             codeId(code(5)));
    // 5: another macro's message starts an event that sends it again.
    customCodeMacro(QStringLiteral("Button Six"), code(6));
    addEvent(QStringLiteral("Loop Six"), {}, {}, customCodeMacro(QStringLiteral("Send Six"), code(6)),
             codeId(code(6)));
    ASSERT_TRUE(TableLoaders::GetCustomCodeEvents(ts.station()));
    ASSERT_TRUE(TableLoaders::GetAreaPresetEvents(ts.station()));

    struct Written {
        QByteArray message;
        int perTrigger;
    };
    struct Case {
        const char* name;
        std::function<void()> trigger;
        QList<Written> written;
        int eventsPerTrigger;
        const char* event; // named by the warning, with the message
        QByteArray echoed;
    };
    const Case cases[] = {
        {"custom code", [&] { node.send(code(1)); }, {{code(1), 1}}, 1, "Loop One", code(1)},
        {"through a run-macro step", [&] { node.send(code(2)); }, {{code(2), 1}}, 1, "Loop Two", code(2)},
        {"area and preset", [&] { node.send(select); }, {{select, 1}}, 1, "Loop Three", select},
        {"two events", [&] { node.send(code(4)); }, {{code(5), 1}, {code(4), 1}}, 2, "Ping Four", code(4)},
        {"another macro's message",
         [&] { services->runtime().RunMacro(QStringLiteral("Button Six")); },
         {{code(6), 2}},
         1,
         "Loop Six",
         code(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts->monitor().clear();
        node.clearReceived();
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            c.trigger();
            ASSERT_TRUE(settled([&] {
                for (const Written& w : c.written)
                    if (node.countOf(w.message) < round * w.perTrigger)
                        return false;
                return true;
            })) << node.received().toHex(' ').constData();
            quietSpell();
            for (const Written& w : c.written)
                EXPECT_EQ(node.countOf(w.message), round * w.perTrigger) << w.message.toHex(' ').constData();
            EXPECT_EQ(eventStarts(), round * c.eventsPerTrigger);
            // The loop is reported once.
            const QList<MonitorEntry> warned = warnings();
            ASSERT_EQ(warned.size(), 1);
            const QString hex = packet::RS232HexText(c.echoed).trimmed();
            EXPECT_TRUE(warned.at(0).Comments.contains(QLatin1String(c.event)))
                << warned.at(0).Comments.toStdString();
            EXPECT_TRUE(warned.at(0).Comments.contains(hex)) << warned.at(0).Comments.toStdString();
            EXPECT_EQ(warned.at(0).Hexstring, hex);
        }
    }
}
