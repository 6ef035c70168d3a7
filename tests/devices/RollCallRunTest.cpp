/*
 * Runs roll calls against a test node and checks what they leave behind. Rows in the main database
 * name the devices. RollCalls and its progress form ask them over the network, and answers come
 * back through InboxDecoder or by a direct call of Response. The tests then compare the form's
 * grid, the packets the node got, the SQLite results file of each roll call, the monitor entries
 * and the order of the closing actions. Devices and actions have to be inserted before RollCall is
 * called. Where single steps matter, the timer is held and RollcallTimer_Timer is called by hand,
 * one call for one tick.
 */
#include "devices/RollCallProgressForm.h"
#include "devices/RollCalls.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetSenders.h"
#include "support/NodeStationFixture.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>

namespace {

// Lets packets be written as spaced hex: "5C 0A" becomes the two bytes 0x5C and 0x0A.
QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Rows of the results file of a roll call, read over a connection of the test's own.
QList<QStringList> resultRows(const QString& path) {
    // Stays empty when the file does not open, so a missing results file shows up as a mismatch in
    // the caller's comparison.
    QList<QStringList> out;
    {
        // The connection has a name of its own, which keeps it apart from the application's
        // default connection. The enclosing block ends the life of db and q before the name is
        // removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("results-test"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // The time itself differs from run to run, so it is reduced to 1 for set and 0 for
            // NULL. Sorting by the row id gives the rows in the order they were written, which the
            // expected lists rely on.
            q.exec(QStringLiteral("SELECT RollCallName, Device, DeviceOpcode, BoxNumber, Description, "
                                  "VersionReturned, Responded, TimeStamp IS NOT NULL FROM RollCallResults "
                                  "ORDER BY RollCallResult_ID"));
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < 8; ++i)
                    row << q.value(i).toString();
                out << row;
            }
        }
    }
    // Has to stay outside the block: Qt warns and breaks open queries when a connection is removed
    // while a QSqlDatabase or QSqlQuery still uses it. Freeing the name also lets one test read
    // several files in turn.
    QSqlDatabase::removeDatabase(QStringLiteral("results-test"));
    return out;
}

} // namespace

// Fixture that puts a RollCalls object on the test station and swaps its mail and macro hooks for
// recorders. Tests fill the database with install and actions, run a roll call, then read mails,
// events and the form's columns.
class RollCallRunTest : public NodeStationTest {
protected:
    // One recorded call of the mail hook. The file is kept as a path, so a test can check which
    // results file would have been attached.
    struct Mail {
        QString to, subject, file;
    };

    void SetUp() override {
        NodeStationTest::SetUp();
        // Only types 2 and 3 are added. Type 1, the light sensor with code A5 that the first test
        // uses, is already in the table when the base SetUp returns.
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO DeviceTypes (Device_ID, Device, DeviceOpCode) VALUES "
                                 "(2, 'Dimmer', '0A'), (3, 'Relay', '12')"));
        rollCalls = std::make_unique<RollCalls>(ts.station());
        // Custom codes keep their real way out through the station's network, so that the node can
        // count the packets that arrive.
        rollCalls->runHooks.sendCustomCode = [this](const QString& text) {
            return SendCustomCode(services->net(), text);
        };
        rollCalls->runHooks.sendMail = [this](const QString& to, const QString& subject, const QString& file,
                                              QString* error) {
            // The call is recorded before duringMail runs. A second round of actions started from
            // inside that callback would therefore leave its own entries in events and be noticed.
            events << QStringLiteral("mail");
            mails.append({to, subject, file});
            if (duringMail)
                duringMail();
            // The reason is handed back through error together with a false result.
            // FailedMailIsItsOwnError expects this text in the monitor.
            if (mailFails)
                *error = QStringLiteral("server down");
            return !mailFails;
        };
        rollCalls->runHooks.runMacro = [this](const QString& macro) {
            events << QStringLiteral("macro ") + macro;
        };
        // Joins the incoming side by hand: without this connection a reply sent by the node would
        // be decoded but would never reach the roll call. With rollCalls as the receiver, Qt drops
        // the connection when that object is destroyed.
        QObject::connect(&services->decoder(), &InboxDecoder::rollCallResponse, rollCalls.get(),
                         &RollCalls::Response);
    }
    // rollCalls was built on the fixture's station, so it is released before the base class takes
    // its own parts down.
    void TearDown() override {
        rollCalls.reset();
        NodeStationTest::TearDown();
    }

    // Puts one device in a box and lists it under each of the given roll call names. Several names
    // give a device that is shared between roll calls. The description goes into the installed
    // device and not into the roll call rows.
    void install(int type, int box, const QString& desc, const QStringList& rollCallNames) {
        execBound(ts->MainDb(),
                  QStringLiteral(
                      "INSERT INTO DevicesInstalled (Device_ID, BoxNumber, Description) VALUES (?, ?, ?)"),
                  {type, box, desc});
        for (const QString& name : rollCallNames)
            execBound(
                ts->MainDb(),
                QStringLiteral("INSERT INTO RollCall (RollCallName, Device_ID, Boxnumber) VALUES (?, ?, ?)"),
                {name, type, box});
    }
    // Sets what happens when the named roll call ends with silent devices. An empty recipients or
    // macro text leaves that half of the action unset.
    void actions(const QString& name, const QString& recipients, const QString& macro) {
        execBound(ts->MainDb(),
                  QStringLiteral(
                      "INSERT INTO RollCallActions (RollCall, emailRecipients, MacrotoRun) VALUES (?, ?, ?)"),
                  {name, recipients, macro});
    }
    // A run walked by hand: the timer does not tick on its own.
    RollCallProgressForm* manualRun() {
        RollCallProgressForm* form = rollCalls->rollCallProgressForm();
        // A second guard beside the long interval: should the timer fire after all, this handler
        // stops it at that first timeout. The form is the context object, so the handler goes when
        // the form does.
        QObject::connect(&form->RollcallTimer(), &QTimer::timeout, form,
                         [form] { form->RollcallTimer().stop(); });
        // One million milliseconds is over sixteen minutes, far longer than a test lasts.
        form->RollcallTimer().setInterval(1000000);
        return form;
    }
    // Reads one grid column from top to bottom. The tests use column 0 for the roll call name, 4
    // for the tries left and 5 for the version. A cell without an item would be a null pointer
    // here, so ask only for columns the form fills.
    QStringList column(RollCallProgressForm* form, int c) {
        auto* grid = form->findChild<QTableWidget*>(QStringLiteral("RollCallFlexGrid"));
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->item(r, c)->text();
        return out;
    }
    QStringList monitorWith(const QString& origin) {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == origin)
                out << e.Comments;
        return out;
    }

    std::unique_ptr<RollCalls> rollCalls;
    QList<Mail> mails;
    QStringList events;
    // When set, runs inside the mail hook, which is in the middle of the closing actions. It is
    // the way to make something happen at that moment.
    std::function<void()> duringMail;
    bool mailFails = false;
};

TEST_F(RollCallRunTest, SilentDeviceIsAskedThreeTimesThenReportedAndTheMacroRuns) {
    install(1, 7, QStringLiteral("Foyer sensor"), {QStringLiteral("Lobby")});
    actions(QStringLiteral("Lobby"), QStringLiteral("ops@example.org"), QStringLiteral("Alarm"));
    // Box 7 of the light sensor, code A5. The last byte brings the sum of all eight to a multiple
    // of 256: 5C + A5 + 07 + 80 + 78 is 200 in hex.
    const QByteArray request = bytes("5C A5 07 80 00 00 00 78");
    // The asks are counted: at the slowest release rate a loaded machine's
    // late echo does not make one go twice.
    emit ts->config().releaserateChanged(300);
    QElapsedTimer clock;
    clock.start();
    QString why;
    ASSERT_TRUE(rollCalls->RollCall(QStringLiteral("Lobby"), &why)) << why.toStdString();
    // The form goes away by itself once the run and its actions are over, so its absence marks the
    // end.
    ASSERT_TRUE(waitUntil([&] { return !rollCalls->hasRollCallProgressForm(); }, 5000));
    const qint64 ms = clock.elapsed();
    // The real timer runs here. The lower bound shows that the three asks are spaced out and not
    // sent in one burst, the upper one that the run does not linger after the last try.
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 2500);
    // The form can be gone before the last packet has reached the node. Wait for three first, then
    // check that there are not more.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(request) >= 3; }));
    EXPECT_EQ(node.countOf(request), 3);
    const QString file = ts.path(QStringLiteral("rollcalls/Lobby.db"));
    // A silent device keeps a single space as its version, has 0 for responded and no time stamp.
    EXPECT_EQ(resultRows(file),
              (QList<QStringList>{{"Lobby", "Light Sensor", "A5", "7", "Foyer sensor", " ", "0", "0"}}));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].to, QStringLiteral("ops@example.org"));
    EXPECT_EQ(mails[0].subject, QStringLiteral("Lobby had 1 boxes not respond"));
    EXPECT_EQ(mails[0].file, file);
    // Order counts: the mail goes out before the macro starts.
    EXPECT_EQ(events, (QStringList{"mail", "macro Alarm"}));
}

TEST_F(RollCallRunTest, WalkVisitsOneRowATickAndRepliesMatchByNumber) {
    install(2, 7, QStringLiteral("Dimmer A"), {QStringLiteral("Lobby")});
    install(3, 300, QStringLiteral("Relay B"), {QStringLiteral("Lobby")});
    // The macro is set on purpose. Without it, the empty events list at the end would prove
    // nothing.
    actions(QStringLiteral("Lobby"), QString(), QStringLiteral("Alarm"));
    RollCallProgressForm* form = manualRun();
    ASSERT_TRUE(form->RollCall(QStringLiteral("Lobby")));
    const QByteArray a = bytes("5C 0A 07 80 00 00 00 13");
    // Box 300 is 12C in hex and only its low byte 2C fits in the packet. The checks with Response
    // further down show that the match still uses the whole number.
    const QByteArray b = bytes("5C 12 2C 80 00 00 00 E6");
    form->RollcallTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(a) == 1; }));
    form->RollcallTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(b) == 1; }));
    // Each device starts with three tries and an ask takes one, so a single round leaves 2 and 2.
    EXPECT_EQ(column(form, 4), (QStringList{"2", "2"}));
    // Dimmer A answers through the decoder: code cell "0A" matches 0x0A.
    node.send(bytes("5C 0A 07 00 02 1A 00 77"));
    ASSERT_TRUE(waitUntil([&] { return column(form, 5)[0] == QStringLiteral("2.1A"); }));
    // The walk is held again after a reply, so that only the direct calls below move it on.
    form->RollcallTimer().stop();
    // Row A has its version: the next visit of A sends nothing, then B again.
    form->RollcallTimer_Timer();
    form->RollcallTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(b) == 2; }));
    EXPECT_EQ(node.countOf(a), 1);
    // Row A keeps its 2 because an answered row is passed over without using a try, while B went
    // from 2 to 1.
    EXPECT_EQ(column(form, 4), (QStringList{"2", "1"}));
    // A reply from another box of the same code, or from box 300's low byte, marks nothing.
    form->Response(0x12, 0x2C, 1, 10);
    form->RollcallTimer().stop();
    EXPECT_EQ(column(form, 5), (QStringList{"2.1A", ""}));
    form->Response(0x12, 300, 1, 10);
    form->RollcallTimer().stop();
    // The version is written in hex on both sides of the dot: 1 and 10 give "1.A", just as the
    // bytes 02 and 1A gave "2.1A".
    EXPECT_EQ(column(form, 5), (QStringList{"2.1A", "1.A"}));
    const auto rows = resultRows(ts.path(QStringLiteral("rollcalls/Lobby.db")));
    EXPECT_EQ(rows, (QList<QStringList>{{"Lobby", "Dimmer", "0A", "7", "Dimmer A", "2.1A", "1", "1"},
                                        {"Lobby", "Relay", "12", "300", "Relay B", "1.A", "1", "1"}}));
    // Every device answered: the end takes no action.
    form->RollcallTimer_Timer();
    EXPECT_TRUE(form->ended());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(RollCallRunTest, SharedDeviceIsMarkedInBothFilesAndARepeatedNameIsIgnored) {
    install(2, 7, QStringLiteral("Shared"), {QStringLiteral("Lobby"), QStringLiteral("Hall")});
    install(3, 9, QStringLiteral("Hall only"), {QStringLiteral("Hall")});
    RollCallProgressForm* form = manualRun();
    // Both names join the same run of one form. The box shared by Lobby and Hall takes up two grid
    // rows, one for each roll call, and a single reply has to mark both.
    ASSERT_TRUE(form->RollCall(QStringLiteral("Lobby")));
    ASSERT_TRUE(form->RollCall(QStringLiteral("Hall")));
    form->Response(0x0A, 7, 3, 0);
    form->RollcallTimer().stop();
    // The same name again while the run goes on: warned and ignored, the answers stay.
    ASSERT_TRUE(form->RollCall(QStringLiteral("lobby")));
    // The repeat was typed in lower case, so names are compared without regard to case. The call
    // still returns true, adds no rows and leaves one warning.
    EXPECT_EQ(monitorWith(QStringLiteral("Warning **")).size(), 1);
    EXPECT_TRUE(monitorWith(QStringLiteral("Warning **")).value(0).contains(QStringLiteral("lobby")));
    EXPECT_EQ(column(form, 0), (QStringList{"Lobby", "Hall", "Hall"}));
    EXPECT_EQ(column(form, 5), (QStringList{"3.0", "3.0", ""}));
    EXPECT_EQ(resultRows(ts.path(QStringLiteral("rollcalls/Lobby.db"))),
              (QList<QStringList>{{"Lobby", "Dimmer", "0A", "7", "Shared", "3.0", "1", "1"}}));
    const auto hall = resultRows(ts.path(QStringLiteral("rollcalls/Hall.db")));
    ASSERT_EQ(hall.size(), 2);
    EXPECT_EQ(hall[0][6], QStringLiteral("1"));
    EXPECT_EQ(hall[1][6], QStringLiteral("0"));
}

TEST_F(RollCallRunTest, ReplyDuringTheActionsTakesNothingTwice) {
    install(2, 7, QStringLiteral("A"), {QStringLiteral("Lobby")});
    install(2, 8, QStringLiteral("B"), {QStringLiteral("Lobby")});
    actions(QStringLiteral("Lobby"), QStringLiteral("ops@example.org"), QStringLiteral("Alarm"));
    RollCallProgressForm* form = manualRun();
    ASSERT_TRUE(form->RollCall(QStringLiteral("Lobby")));
    // Two devices with three tries each use up six ticks. The seventh, called below, finds nothing
    // left to ask and starts the actions.
    for (int i = 0; i < 6; ++i)
        form->RollcallTimer_Timer();
    // Turns null when the form is destroyed, which the last check needs. A plain pointer could not
    // tell.
    QPointer<RollCallProgressForm> run(form);
    duringMail = [&] {
        // From within the mail, a late reply, a further tick and a second call of the actions all
        // try to get in. None may restart the timer or repeat the mail or the macro. The subject
        // still counts 2 boxes, as it was made before the reply.
        run->Response(0x0A, 7, 1, 0);
        EXPECT_FALSE(run->RollcallTimer().isActive());
        run->RollcallTimer_Timer();
        run->RollcallActions();
    };
    form->RollcallTimer_Timer();
    EXPECT_EQ(events, (QStringList{"mail", "macro Alarm"}));
    EXPECT_EQ(mails.value(0).subject, QStringLiteral("Lobby had 2 boxes not respond"));
    // No event loop runs at this point, so the form's pending deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(run.isNull());
}

TEST_F(RollCallRunTest, FailuresAreMonitoredAndTheRunGoesOn) {
    install(2, 7, QStringLiteral("A"), {QStringLiteral("Lobby"), QStringLiteral("../master/lumaroth")});
    actions(QStringLiteral("Lobby"), QStringLiteral("ops@example.org"), QStringLiteral("Alarm"));
    // Taken literally, the second name would lead from the results folder to this very file. An
    // unchanged size shows that no results were written over it.
    const qint64 mainSize = QFileInfo(ts.path(QStringLiteral("master/lumaroth.db"))).size();
    RollCallProgressForm* form = manualRun();
    // A name that reaches outside the results folder stays inside it.
    ASSERT_TRUE(form->RollCall(QStringLiteral("../master/lumaroth")));
    // Dots and slashes are replaced by their percent codes, %2E and %2F, which makes the whole
    // name a single file name.
    EXPECT_TRUE(QFile::exists(ts.path(QStringLiteral("rollcalls/%2E%2E%2Fmaster%2Flumaroth.db"))));
    EXPECT_EQ(QFileInfo(ts.path(QStringLiteral("master/lumaroth.db"))).size(), mainSize);
    EXPECT_EQ(column(form, 0), (QStringList{"../master/lumaroth"}));
    // Without the template the roll call is skipped with its error; the run goes on.
    ASSERT_TRUE(QFile::remove(ts.path(QStringLiteral("rollcalltemplate.db"))));
    QString why;
    EXPECT_FALSE(form->RollCall(QStringLiteral("Lobby"), &why));
    const QStringList errors = monitorWith(QStringLiteral("ERROR ***"));
    // One failure gives one error, and it names both the roll call and the missing template. The
    // rows of the roll call that was already running stay in the grid, and no half-made Lobby.db
    // is left.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Lobby")) &&
                errors[0].contains(QStringLiteral("rollcalltemplate.db")))
        << errors[0].toStdString();
    EXPECT_EQ(column(form, 0), (QStringList{"../master/lumaroth"}));
    EXPECT_FALSE(QFile::exists(ts.path(QStringLiteral("rollcalls/Lobby.db"))));
}

// Names that differ only in characters a file name cannot hold keep their
// answers apart, and a plain name keeps the file it always had.
TEST_F(RollCallRunTest, EveryRollCallNameHasAResultsFileOfItsOwn) {
    struct Case {
        QString name;
        QString plainFile; // "" = the name is not plain
    };
    // Chosen to collide under a careless scheme. "Floor/1" turns into Floor%2F1, so the percent
    // sign in the third name must be replaced as well or the two would share a file. The accented
    // letter counts as plain; the dot does not.
    const QList<Case> cases = {
        {QStringLiteral("Floor/1"), {}},
        {QStringLiteral("Floor_1"), QStringLiteral("Floor_1.db")},
        {QStringLiteral("Floor%2F1"), {}},
        {QStringLiteral("Floor 1"), QStringLiteral("Floor 1.db")},
        {QStringLiteral("Floor-1"), QStringLiteral("Floor-1.db")},
        {QStringLiteral("Floor.1"), {}},
        {QStringLiteral("Étage 1"), QStringLiteral("Étage 1.db")},
        {QStringLiteral("Etage 1"), QStringLiteral("Etage 1.db")},
        {QStringLiteral("_"), QStringLiteral("_.db")},
        {QStringLiteral(""), {}},
        {QStringLiteral(".."), {}},
    };
    // Boxes are numbered from 1 in the order of the cases, and the replies below count the same
    // way, so box n belongs to case n - 1.
    int box = 1;
    for (const Case& c : cases)
        install(2, box++, c.name, {c.name});
    RollCallProgressForm* form = manualRun();
    for (const Case& c : cases) {
        QString why;
        ASSERT_TRUE(form->RollCall(c.name, &why)) << c.name.toStdString() << ": " << why.toStdString();
    }
    // Every device answers; each answer lands in its own roll call's file.
    box = 1;
    for (int i = 0; i < cases.size(); ++i)
        form->Response(0x0A, box++, 1, i);
    form->RollcallTimer().stop();

    const QDir folder(ts.path(QStringLiteral("rollcalls")));
    // Hidden files are listed too, because on Unix a name that starts with a dot would otherwise
    // be left out of the count.
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files.size(), cases.size()) << files.join(QLatin1Char('|')).toStdString();
    QStringList owners;
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const auto rows = resultRows(folder.filePath(f));
        // Two roll calls sharing one file would show up here as a wrong number of rows, or below
        // as a missing owner.
        ASSERT_EQ(rows.size(), 1);
        owners << rows[0][0];
        EXPECT_EQ(rows[0][4], rows[0][0]); // the device named after its roll call
        EXPECT_EQ(rows[0][6], QStringLiteral("1"));
    }
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(owners.count(c.name), 1);
        if (!c.plainFile.isEmpty()) {
            EXPECT_TRUE(files.contains(c.plainFile));
        }
    }
}

TEST_F(RollCallRunTest, FailedMailIsItsOwnErrorAndTheMacroStillRuns) {
    install(2, 7, QStringLiteral("A"), {QStringLiteral("Lobby")});
    actions(QStringLiteral("Lobby"), QStringLiteral("ops@example.org"), QStringLiteral("Alarm"));
    mailFails = true;
    RollCallProgressForm* form = manualRun();
    ASSERT_TRUE(form->RollCall(QStringLiteral("Lobby")));
    // One device takes three ticks to be given up, and the fourth runs the actions.
    for (int i = 0; i < 4; ++i)
        form->RollcallTimer_Timer();
    EXPECT_EQ(events, (QStringList{"mail", "macro Alarm"}));
    const QStringList errors = monitorWith(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("server down")));
}

TEST_F(RollCallRunTest, ReplyOutsideARunChangesNothingAndItsWindowGoes) {
    rollCalls->Response(0x0A, 7, 1, 0);
    // The reply alone made RollCalls create its form. It stays hidden and later removes itself,
    // without any mail or macro.
    ASSERT_TRUE(rollCalls->hasRollCallProgressForm());
    EXPECT_FALSE(rollCalls->rollCallProgressForm()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !rollCalls->hasRollCallProgressForm(); }));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(RollCallRunTest, MacroRollCallStepMailsTheSilentDeviceAndStartsTheActionMacro) {
    install(2, 7, QStringLiteral("Answers"), {QStringLiteral("Lobby")});
    install(3, 9, QStringLiteral("Silent"), {QStringLiteral("Lobby")});
    actions(QStringLiteral("Lobby"), QStringLiteral("ops@example.org"), QStringLiteral("Alarm"));
    const QByteArray alarm = bytes("1C 05 20 00 00 00 FF C0");
    // Two macros are built: Check holds a step that runs the roll call Lobby, and Alarm sends the
    // custom code. The returned row ids tie the steps to their macros.
    const qint64 check =
        insertBound(ts->MainDb(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Check')"));
    insertBound(ts->MainDb(),
                QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Rollcall) VALUES (?, 'Lobby')"),
                {check});
    const qint64 code = insertBound(
        ts->MainDb(),
        QStringLiteral(
            "INSERT INTO CustomCodes (CustomCodeName, CustomCode, CustomCodeRS232) VALUES (?, ?, ?)"),
        {QStringLiteral("Alarm code"), QStringLiteral("1C 05 20 00 00 00 FF C0"), alarm});
    const qint64 macro =
        insertBound(ts->MainDb(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Alarm')"));
    insertBound(ts->MainDb(),
                QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, CustomCode_ID) VALUES (?, ?)"),
                {macro, code});
    // Replaces the recorder with the real macro runtime. The action macro then shows up as a
    // packet at the node and no longer in events.
    rollCalls->runHooks.runMacro = [this](const QString& name) { services->runtime().RunMacro(name); };
    services->runtime().setRollCall(rollCalls.get());
    const QByteArray request = bytes("5C 0A 07 80 00 00 00 13");
    // The node answers for box 7 with version 2.1A and has no reply for box 9, which therefore
    // uses up its tries.
    node.setOnReceived([&](const QByteArray&) {
        if (node.countOf(request) == 1 && !node.received().contains(bytes("5C 0A 07 00 02 1A 00 77")))
            node.send(bytes("5C 0A 07 00 02 1A 00 77"));
    });
    services->runtime().RunMacro(QStringLiteral("Check"));
    // The alarm packet comes last in the chain, so once it has arrived the mail and the results
    // file are complete. The long limit leaves room for the real timer.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(alarm) == 1; }, 8000));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].subject, QStringLiteral("Lobby had 1 boxes not respond"));
    const auto rows = resultRows(ts.path(QStringLiteral("rollcalls/Lobby.db")));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][5], QStringLiteral("2.1A"));
    EXPECT_EQ(rows[1][6], QStringLiteral("0"));
    // The runtime was given a bare pointer, and TearDown destroys rollCalls before the station's
    // services. Clearing it here keeps the runtime from holding a dead object.
    services->runtime().setRollCall(nullptr);
}
