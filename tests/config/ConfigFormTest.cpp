/*
 * Runs the configuration window against a temporary station database and checks what it loads,
 * applies at once, stores on OK and puts back on Cancel. A test usually seeds rows with exec,
 * builds the window with form() or loads it again with reload(), opens the gate and sets controls.
 * Results are read from three places: the controls, the live values in ts->config(), and the
 * tables through value(). Rows changed after a load show only after reload(), which also closes
 * the gate, so openGate() has to follow it. Hooks count restarts and communication set-ups instead
 * of performing them, and `boxes` records messages and answers questions.
 */
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "config/PasswordStore.h"
#include "core/Station.h"
#include "netlink/DdeStatusItems.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// A station's main database with the configuration subsystem around it; the
// window is built and loaded by the test.
class ConfigFormTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        // Without a password row an empty entry opens the gate, which is what openGate() relies on
        // when called without an argument.
        exec(QStringLiteral("DELETE FROM Password"));
        config = std::make_unique<Configuration>(ts.station(), &dde);
        Configuration::Hooks& h = config->hooks();
        h.setCaption = [this](const QString& c) {
            caption = c;
            ++captions;
        };
        h.GetCommsMethod = [this] { ++commsSetUps; };
        // OK ends in a restart; counting it keeps the test process running and lets a test demand
        // exactly one or none.
        h.restart = [this] { ++restarts; };
    }
    // The configuration goes first, while the station and the DDE items it was given still exist;
    // the timers are stopped after it, so that none set going by a load runs on.
    void TearDown() override {
        config.reset();
        ts->timers().stopAll();
    }
    void exec(const QString& sql, const QVariantList& values = {}) { execBound(ts->MainDb(), sql, values); }
    // Gives the first column of the first row. With no row the result is an invalid QVariant,
    // which reads as 0 or as an empty string.
    QVariant value(const QString& sql) {
        QSqlQuery q(ts->MainDb());
        q.exec(sql);
        return q.next() ? q.value(0) : QVariant();
    }
    // The first call builds and loads the window, so rows that the first load is meant to see have
    // to be written before it.
    ConfigForm* form() { return config->configForm(); }
    // A function that returns a value cannot use ASSERT, so a missing control is reported by name
    // and null is handed to the caller.
    template <typename T> T* child(const char* name) {
        T* w = form()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QCheckBox* check(const char* name) { return child<QCheckBox>(name); }
    // Cancel is the way to load again: it reads the stored settings back, closes the gate and
    // hides the window. Tests that need the window visible must show it afterwards.
    void reload() { form()->CancelButton_Click(); }
    // Does not check the outcome, since some tests type a wrong password on purpose; ask
    // gateOpen() where it matters.
    void openGate(const QString& typed = QString()) {
        edit("PasswordTextbox")->setText(typed);
        form()->PWDokButton_Click();
    }
    // Sends the focus-out event directly, so a check made on leaving a box runs even though the
    // window is neither shown nor active.
    static void leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }
    static void pressEnter(QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
    // SQLite may keep a write in its -wal or -journal file before the main file changes, so all
    // three are read. The suffix goes in with the content, so that even an empty side file that
    // appears makes a difference; a file that cannot be opened adds nothing.
    QByteArray mainDbBytes() {
        QByteArray all;
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
            QFile f(ts->PathtoDB() + suffix);
            if (f.open(QIODevice::ReadOnly))
                all += suffix.toLatin1() + f.readAll();
        }
        return all;
    }

    // Members are destroyed in reverse order, so the station has to stay declared ahead of the
    // configuration that uses it.
    TempStation ts;
    DdeStatusItems dde;
    MessageRecorder boxes;
    std::unique_ptr<Configuration> config;
    QString caption;
    int captions = 0;
    int commsSetUps = 0;
    int restarts = 0;
};

TEST_F(ConfigFormTest, ButtonVersionSelectsItsOptionAndAnyOtherValueTheEight) {
    struct Case {
        int stored;
        const char* option;
    };
    // 4, 12, 18, 24 and 8 have an option of their own; 6, 30 and 0 have none and fall back to
    // eight.
    const Case cases[] = {{4, "Set4ButtonVersionOption"},   {12, "Set12ButtonVersionOption"},
                          {18, "Set18ButtonVersionOption"}, {24, "Set24ButtonVersionOption"},
                          {8, "Set8ButtonVersionOption"},   {6, "Set8ButtonVersionOption"},
                          {30, "Set8ButtonVersionOption"},  {0, "Set8ButtonVersionOption"}};
    for (const Case& k : cases) {
        exec(QStringLiteral("UPDATE Config SET buttonversion = ?"), {k.stored});
        reload();
        EXPECT_TRUE(child<QRadioButton>(k.option)->isChecked()) << k.stored;
        // The live count follows the same fallback as the option: a stored 18 gives 18, a stored 6
        // gives 8.
        EXPECT_EQ(config->ButtonCount(),
                  k.stored == 4 || k.stored == 12 || k.stored == 18 || k.stored == 24 ? k.stored : 8);
    }
}

TEST_F(ConfigFormTest, PositionShowsTheAbsoluteValueAndTheCombosTheSign) {
    struct Case {
        double lat, lon;
        const char *latText, *northSouth, *lonText, *eastWest;
    };
    // Longitude counts positive to the west here: -115.95 shows as 115.95 East, and 0.12 as West.
    // Zero takes the positive side of both, North and West.
    const Case cases[] = {{-31.8, -115.95, "31.8", "South", "115.95", "East"},
                          {0, 0, "0", "North", "0", "West"},
                          {51.5, 0.12, "51.5", "North", "0.12", "West"}};
    for (const Case& k : cases) {
        exec(QStringLiteral("UPDATE Config SET latitude = ?, longitude = ?"), {k.lat, k.lon});
        reload();
        EXPECT_EQ(edit("LatTextbox")->text(), QString::fromLatin1(k.latText));
        EXPECT_EQ(child<QComboBox>("NorthSouthCombo")->currentText(), QString::fromLatin1(k.northSouth));
        EXPECT_EQ(edit("LongTextbox")->text(), QString::fromLatin1(k.lonText));
        EXPECT_EQ(child<QComboBox>("EastWestCombo")->currentText(), QString::fromLatin1(k.eastWest));
        // Only the display splits off the sign; the live values keep it, so showing a position
        // must not alter it.
        EXPECT_DOUBLE_EQ(ts->config().latitude, k.lat);
        EXPECT_DOUBLE_EQ(ts->config().longitude, k.lon);
    }
}

TEST_F(ConfigFormTest, ReleaseRateIsShownAndAppliedWithinRange) {
    struct Case {
        QVariant stored;
        const char* shown;
        int ms;
    };
    // Zero and NULL mean no rate was set and give 80, not the lower limit. Other values are held
    // between the limits: 20 becomes 50, 1000 becomes 300, and 120 passes unchanged.
    const Case cases[] = {
        {0, "80", 80}, {QVariant(), "80", 80}, {20, "50", 50}, {1000, "300", 300}, {120, "120", 120}};
    for (const Case& k : cases) {
        exec(QStringLiteral("UPDATE Config SET releaserate = ?"), {k.stored});
        reload();
        EXPECT_EQ(edit("ReleaserateTextBox")->text(), QString::fromLatin1(k.shown));
        // The outbox timer must run at the corrected rate that is shown, not at the stored one.
        EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), k.ms);
    }
}

TEST_F(ConfigFormTest, TimeZoneFromTheComputer) {
    struct Case {
        const char* zone;
        QStringList offsets;
        bool daylight;
    };
    // Adelaide has two right answers because the offset depends on the day the test runs: 9.5
    // hours in standard time, 10.5 in daylight time. Perth keeps 8 all year.
    const Case cases[] = {{"Australia/Perth", {QStringLiteral("8")}, false},
                          {"Australia/Adelaide", {QStringLiteral("9.5"), QStringLiteral("10.5")}, true}};
    for (const Case& k : cases) {
        ts->timeZone().setZone(QTimeZone(k.zone));
        reload();
        EXPECT_TRUE(k.offsets.contains(edit("TimeZoneTextBox")->text()))
            << edit("TimeZoneTextBox")->text().toStdString();
        // The offset comes from the computer, so it cannot be typed; without a Config row the same
        // box is open for entry.
        EXPECT_FALSE(edit("TimeZoneTextBox")->isEnabled());
        const QString name = child<QLabel>("DayLightNameLabel")->text();
        // Compares two truths: the label has this exact text just when the zone has no daylight
        // saving.
        EXPECT_EQ(name == QLatin1String("Not set to use Daylight Savings"), !k.daylight)
            << name.toStdString();
    }
}

TEST_F(ConfigFormTest, NoConfigRowShowsTheDesignStateAndOkAddsTheRow) {
    exec(QStringLiteral("DELETE FROM Config"));
    // An odd interval set before the window loads: if it is still 123 afterwards, loading without
    // a row left the timer alone.
    ts->timers().RS232outboxTimer.setInterval(123);
    form();
    openGate();
    EXPECT_TRUE(check("EnableMonitorLogCheck")->isChecked());
    EXPECT_TRUE(check("EnableSensorLogCheck")->isChecked());
    EXPECT_TRUE(edit("MaxMonitorLogTextBox")->isEnabled());
    EXPECT_EQ(edit("LatTextbox")->text(), QStringLiteral("31.8"));
    EXPECT_EQ(child<QComboBox>("NorthSouthCombo")->currentText(), QStringLiteral("South"));
    EXPECT_EQ(edit("LongTextbox")->text(), QStringLiteral("115.95"));
    EXPECT_EQ(child<QComboBox>("EastWestCombo")->currentText(), QStringLiteral("East"));
    EXPECT_EQ(edit("TimeZoneTextBox")->text(), QStringLiteral("8"));
    EXPECT_TRUE(edit("TimeZoneTextBox")->isEnabled());
    // No rate is shown, in keeping with the timer that was not touched; the 80 appears only once a
    // row exists.
    EXPECT_TRUE(edit("ReleaserateTextBox")->text().isEmpty());
    EXPECT_TRUE(check("SaveLevelsCheck")->isChecked());
    EXPECT_TRUE(check("SeekChannelsCheck")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("Set8ButtonVersionOption")->isChecked());
    EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), 123);

    ASSERT_TRUE(form()->OkButton_Click());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Config")).toInt(), 1);
    // The empty rate box is stored as 0, and the load below turns that 0 into 80 for both the box
    // and the timer.
    EXPECT_EQ(value(QStringLiteral("SELECT releaserate FROM Config")).toDouble(), 0.0);
    EXPECT_EQ(value(QStringLiteral("SELECT buttonversion FROM Config")).toInt(), 8);
    // 31.8 with South chosen goes back into the table as -31.8.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT latitude FROM Config")).toDouble(), -31.8);
    reload();
    EXPECT_EQ(edit("ReleaserateTextBox")->text(), QStringLiteral("80"));
    EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), 80);
}

TEST_F(ConfigFormTest, OkStoresTheSettingsAndRestarts) {
    form();
    openGate();
    ASSERT_TRUE(form()->gateOpen());
    // A typed minus does not decide the hemisphere: -20 together with North becomes +20, both live
    // and in the table.
    edit("LatTextbox")->setText(QStringLiteral("-20"));
    child<QComboBox>("NorthSouthCombo")->setCurrentText(QStringLiteral("North"));
    child<QRadioButton>("Set18ButtonVersionOption")->setChecked(true);
    check("MonitorCheck")->setChecked(true);
    check("DoNotAllowShutDownCheck")->setChecked(true);
    edit("LoadFromMonitorLogTextbox")->setText(QStringLiteral("250"));
    edit("NewPWDTextbox")->setText(QStringLiteral("Admin1"));
    edit("ConfirmPWDTextbox")->setText(QStringLiteral("Admin1"));
    // Live before OK.
    EXPECT_EQ(ts->config().monitor, 1);
    EXPECT_EQ(ts->config().DoNotAllowShutDown, 1);
    EXPECT_DOUBLE_EQ(ts->config().latitude, 20);

    ASSERT_TRUE(form()->OkButton_Click());
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT latitude FROM Config")).toDouble(), 20);
    EXPECT_EQ(value(QStringLiteral("SELECT buttonversion FROM Config")).toInt(), 18);
    EXPECT_EQ(value(QStringLiteral("SELECT monitor FROM Config")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT DoNotallowShutDown FROM Config")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT LoadFromMonitorLog FROM Config")).toInt(), 250);
    // The column holds the offset with its sign reversed: a computer 8 hours ahead of UTC stores
    // -8.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT timezone FROM Config")).toDouble(),
                     -ts->timeZone().GetUTCOffsetHours());
    // The stored text is not compared directly, since it need not be the typed password. The
    // lower-case spelling matches because the comparison ignores case.
    EXPECT_TRUE(PasswordStore::matches(value(QStringLiteral("SELECT Password FROM Password")).toString(),
                                       QStringLiteral("admin1")));
    EXPECT_EQ(config->ButtonCount(), 18);
    EXPECT_EQ(commsSetUps, 1);
    EXPECT_EQ(restarts, 1); // even though shutting down is forbidden
    // Has to be an ASSERT: without such a box the loop below would find nothing to check and pass.
    ASSERT_TRUE(boxes.contains(QStringLiteral("Lumaroth needs to be restarted")));
    // Over the configuration, whichever window is in use by then.
    for (const MessageRecorder::Shown& box : boxes.shown()) {
        if (box.text == QLatin1String("Lumaroth needs to be restarted")) {
            EXPECT_EQ(box.owner, form());
        }
    }
}

TEST_F(ConfigFormTest, FailedCheckWritesNothing) {
    struct Case {
        const char* what;
        // Spoils one entry so that OK has exactly one reason to refuse.
        std::function<void(ConfigFormTest&)> setUp;
        const char* message;
    };
    const Case cases[] = {
        {"password mismatch",
         [](ConfigFormTest& t) {
             t.edit("NewPWDTextbox")->setText(QStringLiteral("Admin1"));
             t.edit("ConfirmPWDTextbox")->setText(QString());
         },
         "you have entered a new password but the confirmation is not the same"},
        {"server missing",
         [](ConfigFormTest& t) {
             t.child<QRadioButton>("TCPOption")->setChecked(true);
             t.edit("servernametextbox")->clear();
         },
         "You need to select an IP address for the Server"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Drops the entries of the row before, so that its mismatched password cannot be the
        // reason the next row is refused.
        reload();
        openGate();
        // A valid change beside the bad one gives OK something to write, should it store before
        // all checks are done.
        check("MonitorCheck")->setChecked(true);
        k.setUp(*this);
        boxes.clear();
        // Taken after the entries are made, because some controls write to the database at once
        // and only what OK does is measured here.
        const QByteArray before = mainDbBytes();
        EXPECT_FALSE(form()->OkButton_Click());
        EXPECT_EQ(mainDbBytes(), before);
        // Comparing the whole list also proves that the first failed check ends the attempt with a
        // single message.
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromLatin1(k.message)});
        EXPECT_EQ(restarts, 0);
        EXPECT_TRUE(form()->isEnabled());
    }
}

TEST_F(ConfigFormTest, FailedSaveRollsBackEverythingAndKeepsTheDialogOpen) {
    // An empty password row still lets the empty entry through the gate.
    exec(QStringLiteral("INSERT INTO Password (Password) VALUES ('')"));
    // ABORT undoes only the refused statement and leaves the transaction open, so the password
    // written earlier disappears only if the save itself rolls back.
    exec(QStringLiteral("CREATE TRIGGER ConfigRefused BEFORE UPDATE ON Config BEGIN "
                        "SELECT RAISE(ABORT, 'Config is read-only'); END"));
    form()->show();
    openGate();
    edit("NewPWDTextbox")->setText(QStringLiteral("Admin1"));
    edit("ConfirmPWDTextbox")->setText(QStringLiteral("Admin1"));
    EXPECT_FALSE(form()->OkButton_Click());
    // The password written before the failing update is gone with it.
    EXPECT_EQ(value(QStringLiteral("SELECT Password FROM Password")).toString(), QString());
    EXPECT_EQ(restarts, 0);
    // Neither communications nor restart may follow a failed save: both would act on settings that
    // were not stored.
    EXPECT_EQ(commsSetUps, 0);
    EXPECT_FALSE(boxes.contains(QStringLiteral("Lumaroth needs to be restarted")));
    ASSERT_EQ(boxes.shown().size(), 1);
    // The database's own error text has to reach the operator, not just a general failure message.
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("Config is read-only")))
        << boxes.texts()[0].toStdString();
    EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(form()->isVisible());
    EXPECT_TRUE(form()->isEnabled());
}

TEST_F(ConfigFormTest, ProjectNameIsWrittenAtEveryKeystroke) {
    // Triggers count the writes inside the database, so it makes no difference whether the window
    // inserts the row or updates it.
    exec(QStringLiteral("CREATE TABLE ProjectNameWrites (n INTEGER)"));
    exec(QStringLiteral("CREATE TRIGGER CountInsert AFTER INSERT ON ProjectName BEGIN "
                        "INSERT INTO ProjectNameWrites VALUES (1); END"));
    exec(QStringLiteral("CREATE TRIGGER CountUpdate AFTER UPDATE ON ProjectName BEGIN "
                        "INSERT INTO ProjectNameWrites VALUES (1); END"));
    form();
    openGate();
    // insert() adds one letter at a time and so changes the text three times; setText("ABC") would
    // be a single change.
    QLineEdit* box = edit("ProjectNameTextBox");
    for (const char* key : {"A", "B", "C"})
        box->insert(QString::fromLatin1(key));
    // Counted from before the load, so three means one write for each letter and none besides.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM ProjectNameWrites")).toInt(), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT ProjectName FROM ProjectName")).toString(), QStringLiteral("ABC"));
    // Writing at every letter must reuse the one row, not add a row for each.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM ProjectName")).toInt(), 1);
    EXPECT_EQ(caption, QStringLiteral("Lumaroth - ABC"));
    box->clear();
    // An empty name still leaves the separator and its trailing space in the caption.
    EXPECT_EQ(caption, QStringLiteral("Lumaroth - "));
    EXPECT_EQ(value(QStringLiteral("SELECT ProjectName FROM ProjectName")).toString(), QString());

    // A load writes the stored name back and shows it.
    reload();
    EXPECT_EQ(caption, QStringLiteral("Lumaroth - "));
    exec(QStringLiteral("UPDATE ProjectName SET ProjectName = 'Town Hall'"));
    reload();
    EXPECT_EQ(caption, QStringLiteral("Lumaroth - Town Hall"));
}

TEST_F(ConfigFormTest, PasswordGate) {
    struct Case {
        // Texts put into the Password table before the attempt, one row each.
        QStringList rows;
        const char* typed;
        bool opens;
    };
    // With no row the empty entry opens, and a row of blanks lets any entry through. A hash
    // matches whatever the case of the typed letters. The quote in x'y must simply count as a
    // wrong password and not disturb a query. With two rows either password opens, so b2 matches
    // the second.
    const Case cases[] = {
        {{}, "", true},
        {{QStringLiteral("   ")}, "anything", true},
        {{PasswordStore::hash(QStringLiteral("Secret1"), 1000)}, "secret1", true},
        {{PasswordStore::hash(QStringLiteral("Secret1"), 1000)}, "x'y", false},
        {{PasswordStore::hash(QStringLiteral("A1"), 1000), PasswordStore::hash(QStringLiteral("B2"), 1000)},
         "b2",
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        exec(QStringLiteral("DELETE FROM Password"));
        for (const QString& r : k.rows)
            exec(QStringLiteral("INSERT INTO Password (Password) VALUES (?)"), {r});
        // Closes the gate the row before may have opened; without this the next attempt would
        // begin with it open.
        reload();
        boxes.clear();
        EXPECT_FALSE(form()->gateOpen());
        // While the gate is closed the whole tab widget is disabled, and every page in it with it.
        EXPECT_FALSE(child<QTabWidget>("ConfigSSTab")->isEnabled());
        edit("PasswordTextbox")->setText(QString::fromLatin1(k.typed));
        pressEnter(edit("PasswordTextbox")); // Enter acts as the gate's Ok
        EXPECT_EQ(form()->gateOpen(), k.opens);
        if (!k.opens) {
            EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("password incorrect")});
            EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Critical);
            // A refused entry is wiped, so the next attempt starts from an empty box.
            EXPECT_TRUE(edit("PasswordTextbox")->text().isEmpty());
        } else {
            EXPECT_TRUE(boxes.shown().isEmpty());
        }
    }
    EXPECT_EQ(edit("PasswordTextbox")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("NewPWDTextbox")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("ConfirmPWDTextbox")->echoMode(), QLineEdit::Password);
}

TEST_F(ConfigFormTest, NewPasswordMustBeAName) {
    form();
    openGate();
    struct Case {
        const char* typed;
        bool kept;
    };
    // A leading 0 is accepted where a leading 12 is not, and a space inside is accepted where a
    // hyphen is not.
    for (const Case& k :
         {Case{"12abc", false}, Case{"0abc", true}, Case{"ab-c", false}, Case{"Abc 9", true}}) {
        boxes.clear();
        edit("NewPWDTextbox")->setText(QString::fromLatin1(k.typed));
        // The check runs when the box is left, not while typing, so setText alone would not
        // trigger it.
        leave(edit("NewPWDTextbox"));
        // A refused entry is cleared as a whole, an accepted one stays exactly as typed.
        EXPECT_EQ(edit("NewPWDTextbox")->text(), k.kept ? QString::fromLatin1(k.typed) : QString())
            << k.typed;
        EXPECT_EQ(boxes.shown().size(), k.kept ? 0 : 1) << k.typed;
        if (!k.kept) {
            EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Warning);
        }
    }
}

TEST_F(ConfigFormTest, NothingSecretReachesTheLogOrAMessage) {
    // A Qt message handler is a plain function pointer, so its lambda cannot capture; a static
    // list is reachable without that. It outlives the test and is therefore emptied first.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    // Stored as plain text rather than as a hash; the gate has to accept such a row too.
    exec(QStringLiteral("INSERT INTO Password (Password) VALUES ('Legacy7')"));
    form()->show();
    // The wrong password comes first, so that its refusal has a chance to put the typed text into
    // a message or the log.
    openGate(QStringLiteral("Sneaky9"));
    openGate(QStringLiteral("legacy7"));
    ASSERT_TRUE(form()->gateOpen());
    edit("NewPWDTextbox")->setText(QStringLiteral("Hidden5"));
    edit("ConfirmPWDTextbox")->setText(QStringLiteral("Hidden5"));
    ASSERT_TRUE(form()->OkButton_Click());
    // The former handler is back before the results are judged, so later messages go their usual
    // way.
    qInstallMessageHandler(previous);
    const QString all = logged.join(QLatin1Char('\n')) + boxes.texts().join(QLatin1Char('\n'));
    for (const char* secret : {"Sneaky9", "egacy7", "Hidden5"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret), Qt::CaseInsensitive)) << secret;
    // Shows that messages were really collected; with an empty text the checks above would pass
    // without proving anything.
    EXPECT_TRUE(all.contains(QStringLiteral("password incorrect")));
}

TEST_F(ConfigFormTest, LogPage) {
    form();
    openGate();
    QLineEdit* count = edit("LoadFromMonitorLogTextbox");
    // -5 is raised to 0 and 20000 lowered to 10000, while 10000 itself is still allowed. Text that
    // is no number stays as it is. The first pair is spelled out so that the compiler can work out
    // the type of the list.
    for (auto [typed, kept] :
         {std::pair{"-5", "0"}, {"20000", "10000"}, {"10000", "10000"}, {"abc", "abc"}}) {
        count->setText(QString::fromLatin1(typed));
        leave(count);
        EXPECT_EQ(count->text(), QString::fromLatin1(kept));
        // The live setting is kept as text, so even "abc" arrives there unchanged.
        EXPECT_EQ(ts->config().LoadFromMonitorLog, QString::fromLatin1(kept));
    }
    EXPECT_EQ(edit("MaxMonitorLogTextBox")->maxLength(), 6);
    EXPECT_EQ(edit("MaxSensorLogTextBox")->maxLength(), 6);

    check("EnableMonitorLogCheck")->setChecked(false);
    EXPECT_EQ(ts->config().EnableMonitorLog, 0);
    EXPECT_FALSE(edit("MaxMonitorLogTextBox")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("ResetMonitorLogButton")->isEnabled());
    EXPECT_FALSE(child<QLabel>("monitorloglabel1")->isEnabled());
    // The number of entries to load does not depend on whether the monitor log is being written,
    // so its box stays usable.
    EXPECT_TRUE(count->isEnabled());

    // A stored False disables the page's controls at load.
    exec(QStringLiteral("UPDATE Config SET enablesensorlog = 0, enablemonitorlog = 1"));
    reload();
    // The gate has to be open again: behind a closed one every control on the pages counts as
    // disabled, and the checks for disabled controls would prove nothing.
    openGate();
    EXPECT_FALSE(edit("MaxSensorLogTextBox")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("ResetSensorLogButton")->isEnabled());
    EXPECT_TRUE(edit("MaxMonitorLogTextBox")->isEnabled());

    // No to the prompt: the log keeps its rows.
    boxes.setAnswer(QMessageBox::No);
    child<QPushButton>("ResetMonitorLogButton")->click();
    // Exactly one box in the whole test, so the corrections to the count above were made without a
    // message.
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST_F(ConfigFormTest, CancelPutsTheStoredSettingsBackButKeepsWhatActsAtOnce) {
    form()->show();
    openGate();
    // Three kinds of change: a live setting that Cancel takes back, the DDE server that stays
    // loaded once started, and a user setting that is written immediately.
    check("DoNotAllowShutDownCheck")->setChecked(true);
    check("DDECheck")->setChecked(true);
    check("PlanviewEditCheck")->setChecked(false);
    EXPECT_EQ(ts->config().DoNotAllowShutDown, 1);
    EXPECT_TRUE(dde.DDEServerLoaded);
    // The box and the setting run opposite ways: allowing edits stores a lock of 0.
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LockPlanview")), QStringLiteral("0"));

    child<QPushButton>("CancelButton")->click();
    EXPECT_FALSE(form()->isVisible());
    EXPECT_FALSE(form()->gateOpen());
    EXPECT_EQ(ts->config().DoNotAllowShutDown, 0);
    EXPECT_FALSE(check("DoNotAllowShutDownCheck")->isChecked());
    EXPECT_TRUE(dde.DDEServerLoaded); // the server stays loaded
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LockPlanview")), QStringLiteral("0"));
    // The live value follows the user setting and not the Config row, so Cancel does not bring the
    // lock back.
    EXPECT_EQ(ts->config().LockPlanview, 0);
    EXPECT_EQ(restarts, 0);
    // Cancel does not undo this setting, so the test sets the box again by hand.
    check("PlanviewEditCheck")->setChecked(true);
}

TEST_F(ConfigFormTest, AllowedDdeLoadsTheServerAtLoad) {
    exec(QStringLiteral("UPDATE Config SET ddeability = 1"));
    // The row is written before this first call, so it is the load itself that starts the server,
    // without the gate being opened.
    form();
    EXPECT_TRUE(dde.DDEServerLoaded);
    EXPECT_TRUE(check("DDECheck")->isChecked());
    // Forbidding it later leaves the loaded server alone until the box is cleared by hand.
    exec(QStringLiteral("UPDATE Config SET ddeability = 0"));
    reload();
    EXPECT_TRUE(dde.DDEServerLoaded);
    int loads = 0, unloads = 0;
    // Set only now, so the counters see what the box does and not the loading above.
    config->hooks().permissions.loadDdeServer = [&] { ++loads; };
    config->hooks().permissions.unloadDdeServer = [&] { ++unloads; };
    openGate();
    // The reload left the box clear, so both calls are real changes; setting a box to the state it
    // already has would signal nothing.
    check("DDECheck")->setChecked(true);
    check("DDECheck")->setChecked(false);
    EXPECT_FALSE(dde.DDEServerLoaded);
    // The server itself goes on and off the bus with the box.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(unloads, 1);
}

TEST_F(ConfigFormTest, WatchDogSettingIsWrittenAtOnceAndAClickWarns) {
    form()->show();
    openGate();
    QCheckBox* box = check("WatchDogCheck");
    // Changes the box from code, which stores the setting at once but must not bring up the
    // restart notice.
    box->setChecked(false);
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("useWatchDog")), QStringLiteral("0"));
    EXPECT_TRUE(boxes.shown().isEmpty()); // no message for a change made without the mouse
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), box->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Qt does not toggle a button on a release without a press, so the box stays clear and only
    // the notice is tested.
    QCoreApplication::sendEvent(box, &release);
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral(
                  "Changes to Watchdog setting will only come into effect when Lumaroth is restarted")});
    box->setChecked(true);
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("useWatchDog")), QStringLiteral("1"));
}

TEST_F(ConfigFormTest, EnterAndEscapeNeverSave) {
    // Gives the table a known 0 before the window loads, so that a 1 found later could only come
    // from an unwanted save.
    exec(QStringLiteral("UPDATE Config SET monitor = 0"));
    form()->show();
    openGate();
    check("MonitorCheck")->setChecked(true);
    for (const char* box : {"LatTextbox", "ProjectNameTextBox", "MaxMonitorLogTextBox"}) {
        // A line edit passes Enter on to its parents, where a dialog's default button could take
        // it as OK; each of these boxes is tried for that.
        edit(box)->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit(box), &enter);
    }
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(value(QStringLiteral("SELECT monitor FROM Config")).toInt(), 0);
    // Escape drops the change once the operator agrees.
    boxes.setAnswer(QMessageBox::Yes);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form(), &escape);
    EXPECT_TRUE(boxes.contains(QStringLiteral("Drop the changed settings?")));
    EXPECT_FALSE(form()->isVisible());
    EXPECT_EQ(ts->config().monitor, 0); // put back as Cancel does
    EXPECT_EQ(restarts, 0);
}

// The window opens at the size its pages need, not only the password's: it
// does not widen once the pages show, and comes back at the size it had, or
// at the size the operator gave it by hand, whatever it showed meanwhile.
TEST_F(ConfigFormTest, TheWindowKeepsItsSizeFromOneOpeningToTheNext) {
    ConfigForm* f = form();
    // A window can count as visible before the window system has put it on the screen; its size is
    // worth comparing only once it is exposed.
    auto shown = [&] { return f->isVisible() && f->windowHandle() && f->windowHandle()->isExposed(); };
    // Laid out: every tab of the column beside the pages in its place, and
    // no smaller than what its layout needs now (asked afresh).
    auto laidOut = [&] {
        for (QToolButton* tab : f->findChildren<QToolButton*>())
            if (tab->isVisible() && tab->width() <= 0)
                return false;
        // expandedTo takes the larger value on each side, so the sizes are equal only if neither
        // side is too small. At 400x300 with a hint of 420x200 it gives 420x300, and the layout is
        // not finished yet.
        return f->size().expandedTo(f->minimumSizeHint()) == f->size();
    };
    // Sizes are compared as text so that a failure prints something like 640x480.
    auto text = [](const QSize& size) {
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    };
    f->show();
    ASSERT_TRUE(waitUntil([&] { return shown() && laidOut(); }));
    // Measured with the gate still closed, when the pages are not open yet; opening them below
    // must not change it.
    const QSize first = f->size();
    openGate();
    ASSERT_TRUE(f->gateOpen());
    ASSERT_TRUE(waitUntil(laidOut));
    EXPECT_EQ(text(f->size()), text(first)) << "widened by the pages";

    f->CancelButton_Click();
    ASSERT_FALSE(f->isVisible());
    f->show();
    ASSERT_TRUE(waitUntil([&] { return shown() && laidOut(); }));
    EXPECT_EQ(text(f->size()), text(first));

    // Made larger by the operator's hand, as the window system reports it.
    const QSize wider = first + QSize(60, 40);
    // The resize goes to the native window and comes back to the widget as an event, as it does
    // when the operator drags the border. That is why the new size has to be waited for.
    f->windowHandle()->resize(wider);
    ASSERT_TRUE(waitUntil([&] { return f->size() == wider; }));
    f->CancelButton_Click();
    f->show();
    ASSERT_TRUE(waitUntil([&] { return shown() && laidOut(); }));
    // The size set by hand now replaces the first one as the size to come back to.
    EXPECT_EQ(text(f->size()), text(wider));
}

// The gate stays closed throughout: the pages are built with the window, so their captions and
// controls can be found without a password.
TEST_F(ConfigFormTest, PagesAndNamedControls) {
    QTabWidget* tabs = child<QTabWidget>("ConfigSSTab");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    // The order is part of the check. The outer parentheses keep the macro from splitting the
    // braced list at its commas.
    EXPECT_EQ(captions, (QStringList{"Menu Items", "Macro Components", "Sunrise/Sunset", "Passwords",
                                     "Database Logging", "Other Options", "Energy Usage Reporting",
                                     "Light Level Settings", "Comms", "Planview", "Startup/Shutdown",
                                     "Area/Channel Names", "SMS Comms", "Mail", "reserved for future use",
                                     "reserved for future use"}));
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("Configuration Settings"));
    EXPECT_FALSE(child<QRadioButton>("DNG100BTOption")->isEnabled());
    // The loopback address comes first, whatever addresses the computer itself has.
    EXPECT_EQ(child<QComboBox>("LocalIPCombo")->itemText(0), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(form()->ConfigLoaded());
}

} // namespace
