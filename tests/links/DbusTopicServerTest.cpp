/*
 * Exercises the topic server as a D-Bus client meets it: texts go in with Poke, are read back with
 * Request and are announced by ItemChanged, while the fixture's node shows the bytes sent and
 * supplies preset reports. The server answers on the tests' own thread, so calls and waits have to
 * keep the event loop running. TopicServerTest loads the server before building its client
 * interface; the tests on plain LinksTest load it themselves, to control the bus or the timing. To
 * show that a poke sent nothing, a marker message follows it and only the bytes ahead of the
 * marker are judged.
 */
#include "links/DdeTopicServer.h"
#include "links/LinksFixture.h"
#include "links/TopicSignalLog.h"
#include "macros/engine/MacroFixture.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

class TopicServerTest : public LinksTest {
protected:
    void SetUp() override {
        LinksTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked for here before its objects are used.
        if (HasFatalFailure())
            return;
        links->loadDdeServer();
        // The interface reads the object's description with a blocking call,
        // which the server on this thread answers only while the loop runs.
        QThread* maker = QThread::create([&] {
            topic = std::make_unique<QDBusInterface>(QLatin1String(ddetopic::kService),
                                                     QLatin1String(ddetopic::kPath),
                                                     QLatin1String(ddetopic::kInterface), *client);
        });
        maker->start();
        // This wait runs the event loop that answers the maker thread; joining the thread with a
        // plain wait would leave both sides waiting for each other.
        ASSERT_TRUE(waitUntil([&] { return maker->isFinished(); }));
        // Deleted only once finished, as destroying a QThread that still runs ends the process.
        delete maker;
        ASSERT_TRUE(topic->isValid()) << topic->lastError().message().toStdString();
    }
    void TearDown() override {
        // The interface was built on the fixture's client connection, so it goes before the base
        // class takes its own parts down.
        topic.reset();
        LinksTest::TearDown();
    }

    // BlockWithGui keeps the event loop turning until the reply comes. A plain blocking call would
    // hold up the very thread that has to answer it.
    QDBusMessage poke(const QString& item, const QString& text) {
        return topic->call(QDBus::BlockWithGui, QStringLiteral("Poke"), item, text);
    }
    // An error comes back as text, "<error NAME>", so that a test can compare a value or a failure
    // with the same EXPECT_EQ.
    QString request(const QString& item) {
        QDBusReply<QString> reply = topic->call(QDBus::BlockWithGui, QStringLiteral("Request"), item);
        return reply.isValid() ? reply.value() : QStringLiteral("<error %1>").arg(reply.error().name());
    }
    // What the node received up to the marker: a preset request of area 200
    // poked after the case, which reaches the node after anything the case sent.
    QByteArray sentBeforeMarker() {
        // The second byte is the area, C8 = 200, and the last one brings the sum of all eight to a
        // multiple of 256: 1C + C8 + 63 + FF + BA is 768. No case in the table uses area 200, so
        // the marker cannot be taken for a case's own message.
        const QByteArray marker = hex("1C C8 00 63 00 00 FF BA");
        poke(QStringLiteral("RequestAreaPreset"), QStringLiteral("200"));
        // The text returned here is neither empty nor the start of a message, so a lost marker
        // fails the cases that expect nothing as well as those that expect bytes.
        if (!nodeReceives(marker))
            return "<no marker>";
        const QByteArray all = node.received();
        return all.left(all.indexOf(marker));
    }

    std::unique_ptr<QDBusInterface> topic;
};

} // namespace

// Every command item through a real client on the bus: what reaches the node,
// and what the item reads afterwards.
TEST_F(TopicServerTest, PokesSendTheirMessagesAndResetTheirItems) {
    ts->timers().MacroCueTimer.stop(); // the cue keeps what is queued

    struct Case {
        const char* item;
        const char* text;
        const char* sent; // "" = nothing
        const char* after;
    };
    // An accepted number sets a SetArea or Area1 item to "0", while a refused one stays readable
    // as poked. The pair, request and macro items read empty either way. "12,5" into SetAreaPreset
    // gives the same bytes as "5" into SetArea12, with 0C for area 12. The refused rows sit
    // outside the ranges or lack a part: preset 97 or 0, area 300 or 256, "12" without a preset,
    // ",5" without an area.
    const Case cases[] = {
        {"SetArea12", "5", "1C 0C 32 0A 00 00 FF 9D", "0"},
        {"SetArea12", "97", "", "97"},
        {"SetArea12", "-1", "", "-1"},
        {"SetArea12", "abc", "", "abc"},
        {"SetArea12", "", "", ""},
        {"SetAreaPreset", "12,5", "1C 0C 32 0A 00 00 FF 9D", ""},
        {"SetAreaPreset", "12", "", ""},
        {"SetAreaPreset", ",5", "", ""},
        {"SetAreaPreset", "300,5", "", ""},
        {"SetAreaPreset", "12,0", "", ""},
        {"RequestAreaPreset", "0", "1C 00 00 63 00 00 FF 82", ""},
        {"RequestAreaPreset", "256", "", ""},
        {"Area1", "5", "1C 01 32 0A 00 00 FF A8", "0"},
        {"Area1", "200", "", "200"},
        {"Area1", "x", "", "x"},
        {"Macro", "Evening", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " <- '" + c.text + "'");
        // Without this the marker of the previous case would still be there, and the wait for the
        // new one would end at once.
        node.clearReceived();
        const QDBusMessage reply = poke(QLatin1String(c.item), QLatin1String(c.text));
        // A text the item refuses is still a successful call on the bus; the refusal shows only in
        // the bytes and in what the item reads.
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        const QByteArray sent = sentBeforeMarker();
        if (*c.sent)
            EXPECT_TRUE(sent.startsWith(hex(c.sent))) << sent.toHex(' ').toStdString();
        else
            EXPECT_TRUE(sent.isEmpty()) << sent.toHex(' ').toStdString();
        // Read after the marker's poke, which goes into RequestAreaPreset itself; for the rows of
        // that item this is therefore the text left by the marker.
        EXPECT_EQ(request(QLatin1String(c.item)), QLatin1String(c.after));
    }
    // With the cue timer stopped nothing takes the macro out again, so the queued name is still in
    // the list.
    EXPECT_TRUE(services->runtime().MacrosCueListbox().contains(QStringLiteral("Evening")));
}

TEST_F(TopicServerTest, ItemsStartWithTheirFirstTextsAndUnknownItemsAreErrors) {
    EXPECT_EQ(request(QStringLiteral("SetArea1")), QStringLiteral("Unknown"));
    EXPECT_EQ(request(QStringLiteral("SetArea255")), QStringLiteral("Unknown"));
    EXPECT_EQ(request(QStringLiteral("StatusArea7")), QStringLiteral("Unknown"));
    EXPECT_EQ(request(QStringLiteral("StatusofAreaPreset")), QStringLiteral("StatusofAreaPreset"));
    EXPECT_EQ(request(QStringLiteral("SetAreaPreset")), QStringLiteral("SetAreaPreset"));
    EXPECT_EQ(request(QStringLiteral("RequestAreaPreset")), QStringLiteral("RequestAreaPreset"));
    EXPECT_EQ(request(QStringLiteral("Macro")), QStringLiteral("Macroname"));
    EXPECT_EQ(request(QStringLiteral("Area1")), QStringLiteral("Area1"));

    const QString unknown = QStringLiteral("<error %1>").arg(QLatin1String(ddetopic::kUnknownItem));
    // Area items run from 1 to 255 and their names are case-sensitive, so one past either end, or
    // a lower-case name, is an unknown item.
    EXPECT_EQ(request(QStringLiteral("SetArea256")), unknown);
    EXPECT_EQ(request(QStringLiteral("SetArea0")), unknown);
    EXPECT_EQ(request(QStringLiteral("setarea1")), unknown);
    const QDBusMessage reply = poke(QStringLiteral("NoSuchItem"), QStringLiteral("1"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QLatin1String(ddetopic::kUnknownItem));
    // Nothing is executed on the topic: no such method.
    const QDBusMessage exec =
        topic->call(QDBus::BlockWithGui, QStringLiteral("Execute"), QStringLiteral("x"));
    EXPECT_EQ(exec.type(), QDBusMessage::ErrorMessage);
}

// The decoder's report of a preset reaches advise links as item changes, and
// a reload starts the status items afresh.
TEST_F(TopicServerTest, ReportsReachAdviseLinksAndAReloadForgetsThem) {
    TopicSignalLog log;
    ASSERT_TRUE(client->connect(QLatin1String(ddetopic::kService), QLatin1String(ddetopic::kPath),
                                QLatin1String(ddetopic::kInterface), QStringLiteral("ItemChanged"), &log,
                                SLOT(onItemChanged(QString, QString))));
    // The second byte is area 12 and the third counts presets from zero, so 04 is reported as
    // preset 5 and the pair item reads "12,5".
    ASSERT_TRUE(node.send(hex("1C 0C 04 62 00 00 FF 73")));
    ASSERT_TRUE(
        waitUntil([&] { return log.saw(QStringLiteral("StatusofAreaPreset"), QStringLiteral("12,5")); }));
    EXPECT_TRUE(log.saw(QStringLiteral("StatusArea12"), QStringLiteral("5")));
    // The area's own item has to change directly before the pair item: its index plus one is the
    // index of the other, with nothing in between.
    EXPECT_EQ(log.changes.indexOf({QStringLiteral("StatusArea12"), QStringLiteral("5")}) + 1,
              log.changes.indexOf({QStringLiteral("StatusofAreaPreset"), QStringLiteral("12,5")}));
    EXPECT_EQ(request(QStringLiteral("StatusArea12")), QStringLiteral("5"));

    links->unloadDdeServer();
    EXPECT_FALSE(services->decoder().ddeStatusItems().DDEServerLoaded);
    // Compared against a reply, not a particular error, since all that matters is that nobody
    // answers once the server is unloaded.
    EXPECT_NE(poke(QStringLiteral("SetArea12"), QStringLiteral("5")).type(), QDBusMessage::ReplyMessage);
    links->loadDdeServer();
    EXPECT_TRUE(services->decoder().ddeStatusItems().DDEServerLoaded);
    // The server object is asked directly, which spares 255 calls over the bus; the single request
    // below shows that the reloaded server is also reachable there.
    for (int n = 1; n <= 255; ++n)
        ASSERT_EQ(links->ddeServer()->item(QStringLiteral("StatusArea%1").arg(n)), QStringLiteral("Unknown"))
            << n;
    EXPECT_EQ(request(QStringLiteral("StatusArea12")), QStringLiteral("Unknown"));
}

// Without a bus, or with the name taken, the station warns once and goes on
// with the server loaded.
TEST_F(LinksTest, AServerThatCannotBeOfferedWarnsOnceAndTheStationGoesOn) {
    auto warnings = [&] {
        int n = 0;
        for (const MonitorEntry& e : ts->monitor().entries())
            n += e.Origin == QLatin1String("Warning **");
        return n;
    };
    // The client takes the service name first, so the server finds it in use when it loads.
    ASSERT_TRUE(client->registerService(QLatin1String(ddetopic::kService)));
    links->loadDdeServer();
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(links->ddeServerLoaded());
    EXPECT_FALSE(links->ddeServer()->offered());
    EXPECT_TRUE(services->decoder().ddeStatusItems().DDEServerLoaded);
    links->unloadDdeServer();

    links->setBus(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                QStringLiteral("test-no-bus")));
    links->loadDdeServer();
    // The monitor keeps the earlier entry, so two means one warning for each of the two failed
    // loads.
    EXPECT_EQ(warnings(), 2);
    EXPECT_TRUE(links->ddeServerLoaded());
    // Called on the object itself, as there is no bus to carry it: the path from item to node
    // works without one.
    EXPECT_TRUE(links->ddeServer()->Poke(QStringLiteral("SetArea3"), QStringLiteral("2")));
    EXPECT_TRUE(nodeReceives(hex("1C 03 32 01 00 00 FF AF")));
    links->unloadDdeServer();
    QDBusConnection::disconnectFromBus(QStringLiteral("test-no-bus"));
}

// A poked macro name is only ever a name: it runs the macro of exactly that
// name or is reported as missing, whatever quotes or statements it holds.
TEST_F(TopicServerTest, APokedMacroNameIsDataOnly) {
    macrofix::addMacro(ts->MainDb(), QStringLiteral("Evening"));
    // Pasted between quotes into an SQL condition, this text would make it true for every row and
    // so find Evening; as a bound value it equals no stored name.
    const QString hostile = QStringLiteral("Evening' OR '1'='1");
    poke(QStringLiteral("Macro"), hostile);
    auto reported = [&] {
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Macro == hostile && e.Comments == QLatin1String("Attempted to Start but Does not exist !"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(reported));
    // Looked at only after the missing name has been reported, when the poke has been dealt with
    // and a wrongly started Evening would show.
    for (const MonitorEntry& e : ts->monitor().entries())
        EXPECT_FALSE(e.Macro == QLatin1String("Evening") && e.Comments == QLatin1String("Macro Started !"));
    QSqlQuery q(ts->MainDb());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Macros")));
    ASSERT_TRUE(q.next());
    // The one macro added above is still the only row, so the name neither removed nor added any.
    EXPECT_EQ(q.value(0).toInt(), 1);
}

// An unload already on its way when a poke comes waits for the poke, whose
// message goes out; a later load starts afresh.
TEST_F(LinksTest, AnUnloadWhileAPokeSendsEndsThePokeQuietly) {
    links->loadDdeServer();
    QPointer<DDEForm2> server = links->ddeServer();
    // A zero timer fires as soon as the event loop runs, which can be inside the Poke below while
    // it is still on the stack; the server object must then outlive that call.
    QTimer::singleShot(0, links.get(), [&] { links->unloadDdeServer(); });
    EXPECT_TRUE(server->Poke(QStringLiteral("SetArea12"), QStringLiteral("5")));
    EXPECT_TRUE(waitUntil([&] { return !links->ddeServerLoaded(); }));
    EXPECT_FALSE(services->decoder().ddeStatusItems().DDEServerLoaded);
    EXPECT_TRUE(nodeReceives(hex("1C 0C 32 0A 00 00 FF 9D")));
    // Waited for separately, because the object may be deleted later than the moment the links
    // stop counting it as loaded.
    EXPECT_TRUE(waitUntil([&] { return server.isNull(); }));
    links->loadDdeServer();
    // The sent poke would have left "0" here; "Unknown" shows that this is a fresh server and not
    // the old one's items.
    EXPECT_EQ(links->ddeServer()->item(QStringLiteral("SetArea12")), QStringLiteral("Unknown"));
}

// The status items are the station's: a client's poke into one is accepted,
// changes nothing another client reads and tells no advise link; the next
// report still comes through.
TEST_F(TopicServerTest, APokeIntoAStatusItemChangesNothing) {
    TopicSignalLog log;
    ASSERT_TRUE(client->connect(QLatin1String(ddetopic::kService), QLatin1String(ddetopic::kPath),
                                QLatin1String(ddetopic::kInterface), QStringLiteral("ItemChanged"), &log,
                                SLOT(onItemChanged(QString, QString))));
    ASSERT_TRUE(node.send(hex("1C 0C 04 62 00 00 FF 73")));
    ASSERT_TRUE(
        waitUntil([&] { return log.saw(QStringLiteral("StatusofAreaPreset"), QStringLiteral("12,5")); }));

    struct Case {
        const char* item;
        const char* text;
        const char* stays;
    };
    // Covers items with a report behind them, which keep "5" and "12,5", and items without one,
    // which keep "Unknown"; an empty text clears neither kind.
    const Case cases[] = {
        {"StatusArea12", "9", "5"},
        {"StatusArea12", "", "5"},
        {"StatusArea7", "3", "Unknown"},
        {"StatusArea255", "Unknown2", "Unknown"},
        {"StatusofAreaPreset", "7,3", "12,5"},
        {"StatusofAreaPreset", "", "12,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " <- '" + c.text + "'");
        const QDBusMessage reply = poke(QLatin1String(c.item), QLatin1String(c.text));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(request(QLatin1String(c.item)), QLatin1String(c.stays));
    }
    // A later report is delivered after anything the pokes could have sent.
    const qsizetype before = log.changes.size();
    // The third byte goes from 04 to 05, giving preset 6, and the last drops from 73 to 72 to keep
    // the sum.
    ASSERT_TRUE(node.send(hex("1C 0C 05 62 00 00 FF 72")));
    ASSERT_TRUE(
        waitUntil([&] { return log.saw(QStringLiteral("StatusofAreaPreset"), QStringLiteral("12,6")); }));
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("StatusArea12"), QStringLiteral("6")},
        {QStringLiteral("StatusofAreaPreset"), QStringLiteral("12,6")}};
    // A change announced late because of a poke would stand ahead of these two, so comparing the
    // whole tail catches it.
    EXPECT_EQ(log.changes.mid(before), expected);
    // Two entries are those of the first report alone, so no poke had been announced by then
    // either.
    EXPECT_EQ(before, 2);
}
