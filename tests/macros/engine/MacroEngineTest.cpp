/*
 * Runs stored macros through a real MacroEngine against a temporary station database and checks
 * which events it raises, in what order and when. A test first writes its step rows, then calls
 * start(), which attaches an EventLog before the run begins. The run itself goes on in later turns
 * of the event loop, so a test must wait for the "processcomplete" line before it judges the log.
 * Log and engine belong together: another start() replaces the log, and the caller holds the
 * engine for as long as the run should live.
 */
#include "macros/engine/MacroEngine.h"
#include "macros/engine/MacroFixture.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace macrofix;

namespace {

// Every event of one engine as text, in the order raised.
class EventLog : public QObject {
public:
    // Each event becomes one line with its own leading word, which the tests later use to filter
    // the log. The log is the context object of every connection, so destroying it also ends the
    // connections.
    explicit EventLog(MacroEngine* e) {
        connect(e, &MacroEngine::RS232command, this,
                [this](const QByteArray& t) { add("RS232 " + packet::RS232HexText(t).trimmed()); });
        connect(e, &MacroEngine::processcomplete, this, [this] { add("processcomplete"); });
        connect(e, &MacroEngine::wavfile, this, [this](const QString& t) { add("wavfile " + t); });
        connect(e, &MacroEngine::submacro, this, [this](const QString& t) { add("submacro " + t); });
        connect(e, &MacroEngine::CancelMacro, this, [this](const QString& t) { add("CancelMacro " + t); });
        connect(e, &MacroEngine::Email, this, [this](const QString& t) { add("Email " + t); });
        connect(e, &MacroEngine::RollCall, this, [this](const QString& t) { add("RollCall " + t); });
        connect(e, &MacroEngine::EnableMacro, this, [this](const QString& t, bool on) {
            add(QStringLiteral("EnableMacro %1 %2").arg(t, on ? "true" : "false"));
        });
        connect(e, &MacroEngine::RunningCommandnumber, this, [this](int k, const QVariant& c) {
            add(QStringLiteral("step %1 %2").arg(k).arg(c.toString()));
        });
        connect(e, &MacroEngine::PlanViewNav, this,
                [this](qint32 id) { add(QStringLiteral("PlanViewNav %1").arg(id)); });
        connect(e, &MacroEngine::EngineError, this, [this](const QString& t) { add("error " + t); });
    }
    // The clock must have been started before the first event arrives, because each line is
    // stamped with the time elapsed on it.
    void add(const QString& line) {
        lines << line;
        stamps << clock.elapsed();
    }
    // Matches whole lines, unlike the filter() calls in the tests, which also find a word inside a
    // line.
    int count(const QString& line) const { return int(lines.count(line)); }
    bool done() const { return lines.contains(QStringLiteral("processcomplete")); }

    QStringList lines;
    // Runs parallel to lines: stamps.at(i) is the time in milliseconds of lines.at(i).
    QList<qint64> stamps;
    QElapsedTimer clock;
};

class MacroEngineTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without its databases.
    void SetUp() override { ASSERT_TRUE(ts.prepareDatabases()); }
    QSqlDatabase db() { return ts->MainDb(); }

    // The order matters: the log is connected and its clock started before StartMacro, so no event
    // is missed or stamped by a stopped clock. An empty path means the station's own database. The
    // caller must keep the returned engine until its waiting is over, since dropping it destroys
    // the engine.
    std::unique_ptr<MacroEngine> start(const QString& name, QString path = QString()) {
        auto e = std::make_unique<MacroEngine>();
        log = std::make_unique<EventLog>(e.get());
        log->clock.start();
        e->StartMacro(name, path.isEmpty() ? ts->PathtoDB() : path);
        return e;
    }

    TempStation ts;
    // Declared after the station, so it is destroyed before it; an engine held in a test body goes
    // before both.
    std::unique_ptr<EventLog> log;
};

} // namespace

TEST_F(MacroEngineTest, EveryStepKindRaisesItsEventAfterItsStepNumberAndTheRunEndsOnce) {
    const qint64 m = addMacro(db(), QStringLiteral("All Kinds"));
    // The 5 is the area: addLighting copies byte 1 of the packet into the Area column and stores
    // preset 1 and fade 1, which gives the text "(AREA:)5 (PRESET:)1 (FADE:)1" of step 1.
    const QByteArray lighting = presetPacket(5);
    const QByteArray code = packet::make(0x1C, 1, 0x68, 0x07, 0, 0, 0x42);
    const QByteArray box = packet::make(0x1C, 9, 0x02, 0x71, 0x80, 0, 0xFF);
    addLighting(db(), m, lighting);
    addStep(db(), m, QStringLiteral("CustomCode_ID"), addCustomCode(db(), QStringLiteral("Doors"), code));
    addStep(db(), m, QStringLiteral("StrandelChannelLevel_ID"), addLightBoxLevel(db(), box));
    // A delay of 0 keeps the test quick and still takes a step number; it adds a step line but no
    // event of its own.
    addDelay(db(), m, 0);
    addStep(db(), m, QStringLiteral("WAVfile_ID"), addWav(db(), QStringLiteral("/media/bell.wav")));
    addStep(db(), m, QStringLiteral("Rollcall"), QStringLiteral("Level 2"));
    addStep(db(), m, QStringLiteral("SubMacro"), QStringLiteral("Next One"));
    addStep(db(), m, QStringLiteral("CancelMacro"), QStringLiteral("All Macros"));
    addStep(db(), m, QStringLiteral("EnableMacro"), QStringLiteral("Lobby"));
    addStep(db(), m, QStringLiteral("DisableMacro"), QStringLiteral("Lobby"));
    // The step text shows the key of the e-mail row, 1, while the event carries the e-mail's name.
    addStep(db(), m, QStringLiteral("Email_ID"), addEmail(db(), QStringLiteral("Alarm mail")));
    addStep(db(), m, QStringLiteral("TreeView_ID"), 12);

    auto e = start(QStringLiteral("all kinds")); // looked up without regard to case
    EXPECT_TRUE(log->lines.isEmpty()) << "StartMacro returns before the run";
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    // Turns the event loop a little longer, so that a second end or a late event would land in the
    // log and break the exact comparison below.
    spinFor(30);

    const QStringList expected = {
        "step 1 (DYNALITE:) (AREA:)5 (PRESET:)1 (FADE:)1",
        "RS232 " + packet::RS232HexText(lighting).trimmed(),
        "step 2 (CUSTOM:)Doors",
        "RS232 " + packet::RS232HexText(code).trimmed(),
        "step 3 (STRANDEL:) (LEVEL:)1",
        "RS232 " + packet::RS232HexText(box).trimmed(),
        "step 4 (DELAY:)0",
        "step 5 (WAV:)/media/bell.wav",
        "wavfile WV/media/bell.wav",
        "step 6 (ROLLCALL:)Level 2",
        "RollCall Level 2",
        "step 7 (SUBMACRO:)Next One",
        "submacro Next One",
        "step 8 (CANCELMACRO:)All Macros",
        "CancelMacro All Macros",
        "step 9 (ENABLEMACRO:)Lobby",
        "EnableMacro Lobby true",
        "step 10 (DISABLEMACRO:)Lobby",
        "EnableMacro Lobby false",
        "step 11 (EMAIL:)1",
        "Email Alarm mail",
        "step 12 (PLANVIEW:)(KEY:)12key",
        "PlanViewNav 12",
        "processcomplete",
    };
    EXPECT_EQ(log->lines, expected);
    // The name stays as the caller wrote it; it is not replaced by the stored "All Kinds".
    EXPECT_EQ(e->MacroName(), QStringLiteral("all kinds"));
    EXPECT_TRUE(e->finished());
}

TEST_F(MacroEngineTest, ADelayWaitsItsDecimalSecondsWithoutBlockingTheEventLoop) {
    const qint64 m = addMacro(db(), QStringLiteral("Fade Up"));
    addLighting(db(), m, presetPacket(1));
    addDelay(db(), m, 0.5);
    addLighting(db(), m, presetPacket(2));

    // Another timer's turns are counted at each message the run sends, so
    // what is asserted is that it ran during the delay, whatever the load.
    int ticks = 0;
    // Holds the value of ticks at each message; the difference between two entries is the number
    // of turns the other timer had between them.
    QList<int> ticksAtSend;
    QTimer other;
    other.setInterval(10);
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start();
    auto e = start(QStringLiteral("Fade Up"));
    // Connecting after start() loses nothing, because the run raises its first event only once the
    // event loop turns.
    QObject::connect(e.get(), &MacroEngine::RS232command, [&] { ticksAtSend << ticks; });
    ASSERT_TRUE(waitUntil([&] { return log->done(); }, 10000));

    const int first = int(log->lines.indexOf("RS232 " + packet::RS232HexText(presetPacket(1)).trimmed()));
    const int second = int(log->lines.indexOf("RS232 " + packet::RS232HexText(presetPacket(2)).trimmed()));
    ASSERT_GE(first, 0);
    // Also covers a second message that never came: indexOf then gives -1, which is not above
    // first.
    ASSERT_GT(second, first);
    const qint64 gap = log->stamps.at(second) - log->stamps.at(first);
    // The stored 0.5 means 500 ms; the bound allows 5 ms less for timer and clock rounding.
    EXPECT_GE(gap, 495);
    EXPECT_LT(gap, 4000) << "half a second, not several";
    ASSERT_EQ(ticksAtSend.size(), 2);
    // A 10 ms timer could fire about 50 times in half a second; asking for 3 leaves room for a
    // heavily loaded machine, while a blocking wait would give none.
    EXPECT_GE(ticksAtSend.at(1) - ticksAtSend.at(0), 3) << "other timers go on during the delay";
}

TEST_F(MacroEngineTest, CancelCutsARunningDelayShortAndTheRunStillEndsExactlyOnce) {
    const qint64 m = addMacro(db(), QStringLiteral("Long"));
    // An hour, so within the test's time limits only the cancel can bring the end.
    addDelay(db(), m, 3600);
    addLighting(db(), m, presetPacket(7));

    auto e = start(QStringLiteral("Long"));
    // Waits until the delay step has been announced; a cancel before that would test a run without
    // steps instead.
    ASSERT_TRUE(waitUntil([&] { return log->lines.contains("step 1 (DELAY:)3600"); }));
    QElapsedTimer t;
    t.start();
    e->Cancel(true);
    e->Cancel(true); // asked twice: still one end
    EXPECT_FALSE(log->done()) << "the end comes at a later turn of the event loop";
    ASSERT_TRUE(waitUntil([&] { return log->done(); }, 2000));
    EXPECT_LT(t.elapsed(), 1000);
    // Gives a second end, from the second Cancel, time to show itself before the count.
    spinFor(30);
    EXPECT_EQ(log->count("processcomplete"), 1);
    EXPECT_EQ(log->lines.filter("RS232").size(), 0);
    EXPECT_EQ(log->lines.last(), QStringLiteral("processcomplete"));
}

TEST_F(MacroEngineTest, CancelFromInsideItsOwnEventStopsBeforeTheNextStep) {
    const qint64 m = addMacro(db(), QStringLiteral("Self"));
    for (int i = 1; i <= 5; ++i)
        addLighting(db(), m, presetPacket(i));
    auto e = start(QStringLiteral("Self"));
    MacroEngine* raw = e.get();
    // The log was connected first, so it has written the message before this receiver runs. The
    // first processEvents gives the engine a chance to go on to step 2 while still inside its own
    // event, and the second lets it act on the cancel there. One message out of five shows that
    // neither led to another step.
    QObject::connect(raw, &MacroEngine::RS232command, [raw] {
        // A receiver that yields and cancels, as the station's handlers may.
        QCoreApplication::processEvents();
        raw->Cancel(true);
        QCoreApplication::processEvents();
    });
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    spinFor(30);
    EXPECT_EQ(log->lines.filter("RS232").size(), 1);
    EXPECT_EQ(log->count("processcomplete"), 1);
}

TEST_F(MacroEngineTest, CancelBeforeTheFirstStepEndsTheRunWithoutSteps) {
    const qint64 m = addMacro(db(), QStringLiteral("Quick"));
    addLighting(db(), m, presetPacket(1));
    auto e = start(QStringLiteral("Quick"));
    // Called in the same turn as StartMacro, before the event loop could begin the run; the log
    // must then hold the end alone, without even a step line.
    e->Cancel(true);
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    EXPECT_EQ(log->lines, QStringList{"processcomplete"});
}

TEST_F(MacroEngineTest, AReceiverMayReleaseTheEngineFromItsEndOfRun) {
    const qint64 m = addMacro(db(), QStringLiteral("Gone"));
    addLighting(db(), m, presetPacket(1));
    // Held by a plain pointer because the receiver below releases the engine; a unique_ptr would
    // delete it a second time.
    auto* e = new MacroEngine;
    QPointer<MacroEngine> guard(e);
    int ends = 0;
    QObject::connect(e, &MacroEngine::processcomplete, [&] {
        ++ends;
        // deleteLater puts the deletion off to a later turn, after the engine has returned from
        // raising this event. The guard turns null at that moment, which is what the wait looks
        // for.
        e->deleteLater();
    });
    e->StartMacro(QStringLiteral("Gone"), ts->PathtoDB());
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(ends, 1);
}

TEST_F(MacroEngineTest, ItsOwnFailuresRaiseTheErrorEventAndTheRunGoesOn) {
    const qint64 m = addMacro(db(), QStringLiteral("Broken"));
    // A row with nothing but a comment has no kind; the five rows after it name keys that have no
    // row in their tables. That makes the six errors counted below.
    addComment(db(), m, QStringLiteral("just a note"));
    addStep(db(), m, QStringLiteral("CustomCode_ID"), 999);
    addStep(db(), m, QStringLiteral("Email_ID"), 998);
    addStep(db(), m, QStringLiteral("WAVfile_ID"), 997);
    addStep(db(), m, QStringLiteral("StrandelChannelLevel_ID"), 996);
    addStep(db(), m, QStringLiteral("Dynalite_ID"), 995);
    addLighting(db(), m, presetPacket(3));

    auto e = start(QStringLiteral("Broken"));
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    // Anchored to the start, so a step or event line that merely contains the word is not counted.
    const QStringList errors = log->lines.filter(QRegularExpression("^error "));
    ASSERT_EQ(errors.size(), 6) << log->lines.join('\n').toStdString();
    EXPECT_TRUE(errors.at(0).contains("no kind"));
    EXPECT_TRUE(errors.at(1).contains("Custom code 999 does not exist"));
    EXPECT_TRUE(errors.at(2).contains("E-mail 998 does not exist"));
    EXPECT_EQ(log->lines.filter("RS232").size(), 1) << "the last, sound step still runs";
    EXPECT_EQ(log->lines.filter("wavfile").size(), 0);
    // The filter is case-sensitive: neither the step text "(EMAIL:)998" nor the error "E-mail 998"
    // matches, only a raised Email event would.
    EXPECT_EQ(log->lines.filter("Email").size(), 0);
    EXPECT_EQ(log->count("processcomplete"), 1);
}

TEST_F(MacroEngineTest, AMissingMacroOrDatabaseGivesTheErrorEventThenTheEnd) {
    struct Case {
        QString name;
        QString path;
        QString fault;
    };
    // This row makes the cases sharp: the name with quotes would find it if it were pasted into
    // the SQL text, and the third case can fail only because of its path.
    addMacro(db(), QStringLiteral("Real"));
    const QList<Case> cases = {
        {QStringLiteral("Nowhere"), ts->PathtoDB(), QStringLiteral("Macro 'Nowhere' does not exist")},
        {QStringLiteral("x' OR '1'='1"), ts->PathtoDB(), QStringLiteral("does not exist")},
        {QStringLiteral("Real"), ts.path(QStringLiteral("missing.db")), QStringLiteral("Cannot open")},
    };
    for (const Case& c : cases) {
        // Replaces the log, so each case starts with no lines; the engine is destroyed at the end
        // of its turn of the loop.
        auto e = start(c.name, c.path);
        ASSERT_TRUE(waitUntil([&] { return log->done(); })) << c.name.toStdString();
        // Exactly two lines: the run ends without announcing a step.
        ASSERT_EQ(log->lines.size(), 2) << log->lines.join("\n").toStdString();
        EXPECT_TRUE(log->lines.at(0).startsWith("error ") && log->lines.at(0).contains(c.fault))
            << log->lines.at(0).toStdString();
        EXPECT_EQ(log->lines.at(1), QStringLiteral("processcomplete"));
    }
}

TEST_F(MacroEngineTest, StepsRunInAscendingKeyOrderAndNumberFromOne) {
    const qint64 a = addMacro(db(), QStringLiteral("A"));
    const qint64 b = addMacro(db(), QStringLiteral("B"));
    // Interleaved rows of two macros: each run sees only its own, in key order.
    addStep(db(), a, QStringLiteral("SubMacro"), QStringLiteral("a1"));
    addStep(db(), b, QStringLiteral("SubMacro"), QStringLiteral("b1"));
    addStep(db(), a, QStringLiteral("SubMacro"), QStringLiteral("a2"));
    addStep(db(), a, QStringLiteral("SubMacro"), QStringLiteral("a3"));
    // The rows were added as a1, b1, a2, a3, so A's keys have a gap where b1 lies; its steps must
    // still be numbered 1, 2, 3.
    auto e = start(QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    // Lower case picks out the events alone, as the step lines say "(SUBMACRO:)".
    EXPECT_EQ(log->lines.filter("submacro"), (QStringList{"submacro a1", "submacro a2", "submacro a3"}));
    EXPECT_EQ(log->lines.filter("step ").first(), QStringLiteral("step 1 (SUBMACRO:)a1"));
    EXPECT_EQ(log->lines.filter("step ").last(), QStringLiteral("step 3 (SUBMACRO:)a3"));
}

TEST_F(MacroEngineTest, AnyStoredValueMakesAStepOfItsKindButALightingKeyOfZeroDoesNot) {
    const qint64 m = addMacro(db(), QStringLiteral("Odd Rows"));
    // The lighting key 0 is passed over and the stored delay of 0 decides, so step 1 reads
    // "(DELAY:)0".
    insert(db(), QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID, Delay) VALUES (?, 0, 0)"),
           {m});
    insert(db(),
           QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID, SubMacro) VALUES (?, 0, '')"),
           {m});
    // Only a lighting key of 0 and a comment: the step is announced by its comment "x", then
    // reported as being of no kind, and the run goes on to step 4.
    insert(
        db(),
        QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID, Description) VALUES (?, 0, 'x')"),
        {m});
    addStep(db(), m, QStringLiteral("CancelMacro"), QString(QLatin1String("")));
    addStep(db(), m, QStringLiteral("Delay"), -5); // a negative wait is no wait

    auto e = start(QStringLiteral("Odd Rows"));
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    const QStringList expected = {
        "step 1 (DELAY:)0",
        "step 2 (SUBMACRO:)",
        "submacro ",
        "step 3 x",
        "error Step 3 of macro 'Odd Rows' is of no kind",
        "step 4 (CANCELMACRO:)",
        "CancelMacro ",
        "step 5 (DELAY:)-5",
        "processcomplete",
    };
    EXPECT_EQ(log->lines, expected);
}

TEST_F(MacroEngineTest, AChannelStepSendsItsPercentageThroughTheOneLevelConversion) {
    struct Case {
        QVariant percent; // the step's stored percentage
        quint8 opcode;
        quint8 stored; // the level byte of the message stored beside it
        quint8 sent;
    };
    // A stored level byte of 0x00 goes out as 0x01, with a percentage of 100 or with none, and the
    // other stored bytes here go out unchanged. An empty QVariant stores NULL as the percentage.
    const Case cases[] = {
        {100, 0x72, 0x00, 0x01}, // full on is 0x01, also from a step stored as 0x00
        {100, 0x71, 0x00, 0x01},        {99, 0x72, 0x03, 0x03}, {50, 0x72, 0x80, 0x80},
        {1, 0x72, 0xFC, 0xFC},          {0, 0x72, 0xFF, 0xFF},  {QVariant(), 0x72, 0x00, 0x01},
        {QVariant(), 0x72, 0x40, 0x40},
    };
    const qint64 m = addMacro(db(), QStringLiteral("Levels"));
    QStringList expected;
    int channel = 0;
    for (const Case& c : cases) {
        // Channels count from 1 in the row but from 0 in the message: the first case is channel 1
        // with byte 0, the eighth channel 8 with byte 7. This also makes every expected message
        // different, so a swap would show.
        ++channel;
        addChannelLevel(db(), m, channel, c.percent,
                        packet::make(0x1C, 4, quint8(channel - 1), c.opcode, c.stored, 2, 0xFF));
        expected << "RS232 " + packet::RS232HexText(
                                   packet::make(0x1C, 4, quint8(channel - 1), c.opcode, c.sent, 2, 0xFF))
                                   .trimmed();
    }
    // A preset step's message goes out as stored.
    addLighting(db(), m, presetPacket(4));
    // The preset packet has 0x00 where a channel message has its level byte, so it would go out
    // changed if the level conversion were applied to it too.
    expected << "RS232 " + packet::RS232HexText(presetPacket(4)).trimmed();

    auto e = start(QStringLiteral("Levels"));
    ASSERT_TRUE(waitUntil([&] { return log->done(); }));
    // Compares all nine messages in step order, leaving out the step lines.
    EXPECT_EQ(log->lines.filter(QRegularExpression("^RS232 ")), expected);
}
