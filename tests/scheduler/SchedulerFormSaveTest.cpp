/*
 * Drives the schedule editor through its real controls and checks what its save button leaves in
 * the database. Each test opens a form with an id, or none for a new schedule, fills in a valid
 * one-off, changes the controls it is about, clicks and then reads the Scheduler table. Refusals
 * and database failures must leave the table as it was and the form open, while a successful save
 * adds a new row, replacing an edited one. The last tests go the other way, loading stored rows
 * into editors and comparing their entries.
 */
#include "SchedulerFixture.h"

#include "support/WaitUntil.h"

#include <QGroupBox>
#include <QPointer>
#include <QTimeEdit>
#include <functional>

namespace {

// The editor's "Ok": what is stored, what is refused, and that a refusal or
// a failure leaves the stored schedules as they were.
class SchedulerFormSaveTest : public SchedulerFixture {
public:
    // Forms that closed themselves have already become null in the list, and deleting null does
    // nothing. The others are deleted here, before the fixture's engine and station, which they
    // were built with, go away.
    void TearDown() override {
        for (auto& f : forms)
            delete f.data();
    }
    // Sets the id the form is to save under, but does not load the stored row; tests that need its
    // contents call LoadSchedule afterwards. The id must be in the label before the save, as an
    // empty one means a new schedule.
    SchedulerForm* open(const QString& id = QString()) {
        auto* f = new SchedulerForm(temp.station(), *engine);
        forms.append(f);
        f->Scheduler_IDLabel()->setText(id);
        f->RefreshExceptionsList();
        f->show();
        return f;
    }
    template <typename T> T* c(SchedulerForm* f, const char* name) { return child<T>(f, name); }
    // A valid one-off at 07:30 running Hall.
    void valid(SchedulerForm* f) {
        // Index 1 is Hall and index 2 is Stair, which the sun-timing test confirms through the
        // stored Macro_ID.
        c<QComboBox>(f, "MacroCombo")->setCurrentIndex(1);
        c<QRadioButton>(f, "SpecificTimeOption")->setChecked(true);
        c<QTimeEdit>(f, "SpecificTimeDTPicker")->setTime(QTime(7, 30));
    }
    // Takes the object name of the kind's radio button. The fields of that kind keep their initial
    // values, so a case only has to set the ones it is about.
    void recurs(SchedulerForm* f, const char* kind) {
        c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(true);
        c<QRadioButton>(f, kind)->setChecked(true);
    }

    // A QPointer turns null when its form is destroyed, so TearDown cannot delete a form twice.
    QList<QPointer<SchedulerForm>> forms;
};

TEST_F(SchedulerFormSaveTest, RefusalsLeaveTheStoredScheduleAsItWas) {
    const qint64 exceptions = group(QStringLiteral("Holidays"));
    // Differs from what valid() enters in date, time and Disabled, so a save that slipped through
    // would show in the dump.
    const qint64 stored = schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-02-01 08:00:00")},
                                    {QStringLiteral("StartTime"), QStringLiteral("08:00")},
                                    {QStringLiteral("Hours"), QStringLiteral("00:00")},
                                    {QStringLiteral("Disabled"), 1}});
    struct Case {
        const char* name;
        // The test object is passed in because these functions are made outside any member context
        // and need its helpers c and recurs and its database.
        std::function<void(SchedulerFormSaveTest*, SchedulerForm*)> enter;
        const char* message;
        bool critical;
    };
    const Case cases[] = {
        {"no macro", [](auto* t, auto* f) { t->template c<QComboBox>(f, "MacroCombo")->setCurrentIndex(-1); },
         "You need to select a Macro for this Scheduled Event", false},
        {"week interval not a number",
         [](auto* t, auto* f) {
             t->recurs(f, "WeeklyOption");
             // A weekday is chosen here so that the interval is the only wrong entry; without it
             // the refusal about missing weekdays could apply as well.
             t->template c<QCheckBox>(f, "W1_MondayCheckBox")->setChecked(true);
             t->template c<QLineEdit>(f, "W1_EveryXWeeksTextBox")->setText(QStringLiteral("x"));
         },
         "You need to enter a number for Every 1 week, or Every 2 weeks etc ", false},
        {"week interval fractional",
         [](auto* t, auto* f) {
             t->recurs(f, "WeeklyOption");
             t->template c<QCheckBox>(f, "W1_MondayCheckBox")->setChecked(true);
             // A number, but not a whole one: it must be refused with the same message as a plain
             // letter.
             t->template c<QLineEdit>(f, "W1_EveryXWeeksTextBox")->setText(QStringLiteral("1.5"));
         },
         "You need to enter a number for Every 1 week, or Every 2 weeks etc ", false},
        {"no weekday", [](auto* t, auto* f) { t->recurs(f, "WeeklyOption"); },
         "You need to select at least one day of the week for this to recur on", false},
        {"days interval empty",
         [](auto* t, auto* f) {
             t->recurs(f, "DailyOption");
             t->template c<QLineEdit>(f, "D1_EveryXDaysTextbox")->setText(QString());
         },
         "You need to enter a whole number from 1 to 999 for Every X day(s)", false},
        {"days interval 1000",
         [](auto* t, auto* f) {
             t->recurs(f, "DailyOption");
             // One above the allowed maximum of 999; the ordinal months case below tries 0, one
             // under the minimum.
             t->template c<QLineEdit>(f, "D1_EveryXDaysTextbox")->setText(QStringLiteral("1000"));
         },
         "You need to enter a whole number from 1 to 999 for Every X day(s)", false},
        {"day of month 32",
         [](auto* t, auto* f) {
             t->recurs(f, "MonthlyOption");
             t->template c<QLineEdit>(f, "M1_EveryWhatDayTextBox")->setText(QStringLiteral("32"));
         },
         "You need to enter a day of the month from 1 to 31", false},
        {"months interval empty",
         [](auto* t, auto* f) {
             t->recurs(f, "MonthlyOption");
             t->template c<QLineEdit>(f, "M1_OfEveryXMonthsTextBox")->setText(QString());
         },
         "You need to enter a whole number from 1 to 999 for Every X month(s)", false},
        {"ordinal months interval 0",
         [](auto* t, auto* f) {
             t->recurs(f, "MonthlyOption");
             // Selects the ordinal variant so that its own months field is the one checked, and
             // not the field of the day-of-month variant.
             t->template c<QRadioButton>(f, "M2_Option")->setChecked(true);
             t->template c<QLineEdit>(f, "M2_OfEveryXmonthsTextBox")->setText(QStringLiteral("0"));
         },
         "You need to enter a whole number from 1 to 999 for Every X month(s)", false},
        {"yearly day 0",
         [](auto* t, auto* f) {
             t->recurs(f, "YearlyOption");
             t->template c<QRadioButton>(f, "Y1_Option")->setChecked(true);
             t->template c<QLineEdit>(f, "Y1_EveryWhatDayTextBox")->setText(QStringLiteral("0"));
         },
         "You need to enter a day of the month from 1 to 31", false},
        {"group kind without a group", [](auto* t, auto* f) { t->recurs(f, "GroupOption"); },
         "You need to select a Group of Dates for this Schedule", false},
        {"exceptions group deleted since the lists were filled",
         [exceptions](auto* t, auto* f) {
             // The group is picked while it still exists and deleted afterwards, so the list
             // offers a choice the database no longer has. The comparison of dumps is unaffected,
             // because dump reads only the Scheduler table.
             t->template c<QComboBox>(f, "ExceptionsListCombo")->setCurrentIndex(1);
             execBound(t->db(), QStringLiteral("DELETE FROM ScheduleGroups WHERE ScheduleGroup_ID = ?"),
                       {exceptions});
         },
         "The Exceptions Group chosen no longer exists, please choose another or <No Exceptions>", false},
        {"no timing",
         [](auto* t, auto* f) { t->template c<QRadioButton>(f, "SpecificTimeOption")->setChecked(false); },
         "Error - Neither Specific Time nor Sunrise was selected.", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Taken anew for each case, so a case is compared with the state just before its own
        // click.
        const QStringList before = dump();
        // Removes the messages of earlier cases; the check for exactly one message below counts
        // this case alone.
        boxes.clear();
        SchedulerForm* f = open(QString::number(stored));
        valid(f);
        // Runs after valid(), so each case spoils one thing in an otherwise acceptable schedule
        // and the message can be traced to it.
        k.enter(this, f);
        c<QPushButton>(f, "SaveButton")->click();
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].text, QLatin1String(k.message));
        EXPECT_EQ(boxes.shown()[0].icon, k.critical ? QMessageBox::Critical : QMessageBox::Information);
        EXPECT_EQ(dump(), before);
        // The form has to stay open after a refusal so that the entry can be corrected.
        EXPECT_TRUE(f->isVisible());
    }
}

// The weekly checks apply only to a schedule that recurs: with the box
// cleared, a weekly choice without days saves a one-off.
TEST_F(SchedulerFormSaveTest, WeeklyChecksOnlyForARecurringSchedule) {
    // Kept as a QPointer because a successful save destroys the form, and the last check waits for
    // exactly that.
    QPointer<SchedulerForm> f = open();
    valid(f);
    recurs(f, "WeeklyOption");
    // With the box still checked, both this interval of 0 and the lack of a weekday would be
    // refused. The box is cleared only after the weekly choice is made, so those entries remain in
    // the controls.
    c<QLineEdit>(f, "W1_EveryXWeeksTextBox")->setText(QStringLiteral("0"));
    c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(false);
    c<QPushButton>(f, "SaveButton")->click();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const qint64 id = lastScheduleId();
    ASSERT_NE(id, 0);
    EXPECT_EQ(field(id, "RecurringWeekly").toInt(), 0);
    // The interval typed into the hidden choice must not reach the row either.
    EXPECT_TRUE(field(id, "W_EveryXWeeks").isNull());
    EXPECT_EQ(field(id, "StartTime").toString(), QStringLiteral("07:30"));
    // The date comes from the fixed clock and the time from the specific time picker, so 1 March
    // and 07:30 are joined in one value.
    EXPECT_EQ(field(id, "StartDate").toString(), QStringLiteral("2024-03-01 07:30:00"));
    EXPECT_EQ(field(id, "Hours").toString(), QStringLiteral("00:00"));
    // The form goes away through the event loop and not within the click, so the test waits up to
    // two seconds for the pointer to turn null.
    EXPECT_TRUE(waitUntil([&] { return f.isNull(); }, 2000));
}

TEST_F(SchedulerFormSaveTest, AnEditReplacesTheRowEnabledWithANewIdentity) {
    const qint64 old =
        schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-02-01 08:00:00")},
                  {QStringLiteral("StartTime"), QStringLiteral("08:00")},
                  {QStringLiteral("Hours"), QStringLiteral("00:00")},
                  {QStringLiteral("Disabled"), 1},
                  {QStringLiteral("TheDateThisScheduleWasAdded"), QStringLiteral("2020-01-01 00:00:00")}});
    // Moved on from the 09:30:00 set by the fixture, so the stored time of adding can only match
    // if it is read from the clock after this point.
    temp->clock().setFixed(QDateTime(QDate(2024, 3, 1), QTime(9, 31, 7)));
    SchedulerForm* f = open(QString::number(old));
    valid(f);
    int saved = 0;
    // Counts the calls of the callback; one click must report exactly one save.
    f->saved = [&] { ++saved; };
    c<QPushButton>(f, "SaveButton")->click();
    EXPECT_EQ(saved, 1);
    const QStringList rows = dump();
    ASSERT_EQ(rows.size(), 1);
    const qint64 id = lastScheduleId();
    // An edit removes the old row and inserts another, so the id changes and an id kept from
    // before the save no longer finds the schedule.
    EXPECT_NE(id, old);
    // The old row was disabled, and saving it again must enable it.
    EXPECT_EQ(field(id, "Disabled").toInt(), 0);
    EXPECT_EQ(field(id, "TheDateThisScheduleWasAdded").toString(), QStringLiteral("2024-03-01 09:31:07"));

    // The row deleted meanwhile: the save adds it anew.
    execBound(db(), QStringLiteral("DELETE FROM Scheduler"));
    // The form still carries the id of the deleted row. The save must not depend on finding it and
    // has to end with one row.
    SchedulerForm* g = open(QString::number(id));
    valid(g);
    c<QPushButton>(g, "SaveButton")->click();
    EXPECT_EQ(dump().size(), 1);
}

TEST_F(SchedulerFormSaveTest, ADatabaseFailureRollsBackAndIsReported) {
    const qint64 old = schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-02-01 08:00:00")},
                                 {QStringLiteral("StartTime"), QStringLiteral("08:00")}});
    // The trigger makes only the insert fail. SQLite's ABORT undoes just the failing statement and
    // leaves the transaction open, so if the old row was deleted first, it returns only when the
    // save rolls the whole transaction back.
    execBound(db(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Scheduler BEGIN "
                                   "SELECT RAISE(ABORT, 'disk full'); END"));
    const QStringList before = dump();
    SchedulerForm* f = open(QString::number(old));
    valid(f);
    c<QPushButton>(f, "SaveButton")->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    // The text raised by the trigger has to reach the user inside the message.
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("disk full")));
    // The dump includes the key, so this also shows that the old row kept its identity.
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(f->isVisible());
}

// Sun-timed schedules: the texts are compared exactly, and the start keeps
// the date picker's time of day.
TEST_F(SchedulerFormSaveTest, SunTimingStoresOffsetBeforeAndSunsetAsTyped) {
    // Only the exact texts Before and Sunset store 1. The lower-case spellings are not refused;
    // they store 0, the same as After and Sunrise.
    struct Case {
        const char* before;
        const char* sunset;
        int storedBefore;
        int storedSunset;
    } cases[] = {{"Before", "Sunset", 1, 1}, {"before", "sunset", 0, 0}, {"After", "Sunrise", 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        // Opened without an id, so each round adds a row and the highest key belongs to the
        // schedule just saved.
        SchedulerForm* f = open();
        c<QComboBox>(f, "MacroCombo")->setCurrentIndex(2);
        c<QRadioButton>(f, "SunRiseSunSetOption")->setChecked(true);
        c<QTimeEdit>(f, "HoursBeforeAfterDTPicker")->setTime(QTime(0, 30));
        // The text is typed instead of picked, because the lower-case variants are not entries of
        // the list.
        c<QComboBox>(f, "BeforeAfterCombo")->setEditText(QLatin1String(k.before));
        c<QComboBox>(f, "SunriseSunsetCombo")->setEditText(QLatin1String(k.sunset));
        c<QPushButton>(f, "SaveButton")->click();
        const qint64 id = lastScheduleId();
        // A missing StartTime is what marks a stored schedule as sun-timed; loading such a row
        // selects the sun option again.
        EXPECT_TRUE(field(id, "StartTime").isNull());
        EXPECT_EQ(field(id, "Hours").toString(), QStringLiteral("00:30"));
        EXPECT_EQ(field(id, "Before").toInt(), k.storedBefore);
        EXPECT_EQ(field(id, "Sunset").toInt(), k.storedSunset);
        // No specific time replaces the time of day here, so it remains the 09:30 of the fixed
        // clock.
        EXPECT_EQ(field(id, "StartDate").toString(), QStringLiteral("2024-03-01 09:30:00"));
        EXPECT_EQ(field(id, "Macro_ID").toLongLong(), stair);
    }
}

// "Group" with the box cleared saves a one-off.
TEST_F(SchedulerFormSaveTest, GroupWithoutRecurrenceIsAOneOff) {
    group(QStringLiteral("Holidays"));
    SchedulerForm* f = open();
    valid(f);
    recurs(f, "GroupOption");
    // A group is really chosen, so the empty Group_ID checked below comes from the cleared box and
    // not from a missing choice.
    c<QComboBox>(f, "GroupdatesCombo")->setCurrentIndex(0);
    c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(false);
    c<QPushButton>(f, "SaveButton")->click();
    const qint64 id = lastScheduleId();
    EXPECT_EQ(field(id, "GroupDate").toInt(), 0);
    EXPECT_TRUE(field(id, "Group_ID").isNull());
}

} // namespace

namespace {

// Every kind saved through the controls comes back into a fresh editor
// control by control.
TEST_F(SchedulerFormSaveTest, EveryKindSavedLoadsBackControlByControl) {
    const qint64 holidays = group(QStringLiteral("Holidays"));
    // A second group gives the group list an entry at index 1, which the last case selects.
    group(QStringLiteral("Shutdown"));
    using Enter = std::function<void(SchedulerFormSaveTest*, SchedulerForm*)>;
    // Each entry changes the valid one-off that the loop sets up first; the one-off case therefore
    // has nothing to do.
    const std::pair<const char*, Enter> cases[] = {
        {"one-off", [](auto*, auto*) {}},
        {"sun",
         [](auto* t, auto* f) {
             t->template c<QRadioButton>(f, "SunRiseSunSetOption")->setChecked(true);
             // A sun-timed schedule stores no time of day of its own.
             t->template c<QTimeEdit>(f, "SpecificTimeDTPicker")->setTime(QTime(9, 30));
             t->template c<QTimeEdit>(f, "HoursBeforeAfterDTPicker")->setTime(QTime(0, 30));
             t->template c<QComboBox>(f, "SunriseSunsetCombo")->setCurrentIndex(1);
         }},
        {"every 3 days",
         [](auto* t, auto* f) {
             t->recurs(f, "DailyOption");
             t->template c<QLineEdit>(f, "D1_EveryXDaysTextbox")->setText(QStringLiteral("3"));
         }},
        {"weekdays",
         [](auto* t, auto* f) {
             t->recurs(f, "DailyOption");
             t->template c<QRadioButton>(f, "D2_EveryWeekDayOption")->setChecked(true);
         }},
        {"weekend",
         [](auto* t, auto* f) {
             t->recurs(f, "DailyOption");
             t->template c<QRadioButton>(f, "D3_EveryWeekEndDayOption")->setChecked(true);
         }},
        {"weekly",
         [](auto* t, auto* f) {
             t->recurs(f, "WeeklyOption");
             t->template c<QLineEdit>(f, "W1_EveryXWeeksTextBox")->setText(QStringLiteral("2"));
             t->template c<QCheckBox>(f, "W1_MondayCheckBox")->setChecked(true);
             t->template c<QCheckBox>(f, "W1_FridayCheckBox")->setChecked(true);
         }},
        {"monthly day",
         [](auto* t, auto* f) {
             t->recurs(f, "MonthlyOption");
             t->template c<QLineEdit>(f, "M1_EveryWhatDayTextBox")->setText(QStringLiteral("15"));
             t->template c<QLineEdit>(f, "M1_OfEveryXMonthsTextBox")->setText(QStringLiteral("2"));
         }},
        {"monthly ordinal",
         [](auto* t, auto* f) {
             t->recurs(f, "MonthlyOption");
             t->template c<QRadioButton>(f, "M2_Option")->setChecked(true);
             // Combo indexes count from 0, so this is the fifth entry of the list, and 11 in the
             // yearly case is the twelfth month.
             t->template c<QComboBox>(f, "M2_TheWhatDayCombo")->setCurrentIndex(4);
             t->template c<QComboBox>(f, "M2_OfEveryWhatDayCombo")->setCurrentIndex(4);
             t->template c<QLineEdit>(f, "M2_OfEveryXmonthsTextBox")->setText(QStringLiteral("3"));
         }},
        {"yearly day",
         [](auto* t, auto* f) {
             t->recurs(f, "YearlyOption");
             t->template c<QComboBox>(f, "Y1_OfEveryNameofMonthCombo")->setCurrentIndex(11);
             t->template c<QLineEdit>(f, "Y1_EveryWhatDayTextBox")->setText(QStringLiteral("25"));
         }},
        {"yearly ordinal",
         [](auto* t, auto* f) {
             t->recurs(f, "YearlyOption");
             t->template c<QComboBox>(f, "Y2_TheFirstSecondThirdFourthLastCombo")->setCurrentIndex(1);
             t->template c<QComboBox>(f, "Y2_DayofWeekCombo")->setCurrentIndex(1);
             t->template c<QComboBox>(f, "Y2_OfEveryNameofMonthCombo")->setCurrentIndex(2);
         }},
        {"group",
         [](auto* t, auto* f) {
             t->recurs(f, "GroupOption");
             t->template c<QComboBox>(f, "GroupdatesCombo")->setCurrentIndex(1);
         }},
    };
    for (const auto& [name, enter] : cases) {
        SCOPED_TRACE(name);
        SchedulerForm* f = open();
        valid(f);
        // Every kind is saved with an exceptions group, and index 1 is the Holidays group, as the
        // stored id confirms below.
        c<QComboBox>(f, "ExceptionsListCombo")->setCurrentIndex(1);
        enter(this, f);
        // Read before the click, because a successful save closes the form and its controls may no
        // longer be there afterwards.
        const ScheduleEntries entered = f->entries();
        c<QPushButton>(f, "SaveButton")->click();
        // A message would mean that the save was refused, and the highest key would then belong to
        // an earlier case.
        ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        const qint64 id = lastScheduleId();
        EXPECT_EQ(field(id, "ExceptionsGroup_ID").toLongLong(), holidays);

        // A separate editor that has never held these entries, so whatever it shows must come from
        // the stored row or from its own initial state.
        SchedulerForm* g = open(QString::number(id));
        ASSERT_TRUE(g->LoadSchedule(id));
        EXPECT_EQ(texts(g->entries()).join(QLatin1Char('|')).toStdString(),
                  texts(entered).join(QLatin1Char('|')).toStdString());
        // isVisible is true only while the parent window is shown too, which open() has taken care
        // of.
        EXPECT_EQ(c<QGroupBox>(g, "RecurrenceFrame")->isVisible(), entered.recurs);
    }
}

// A second schedule laid over an editor that shows the first keeps nothing
// of the first.
TEST_F(SchedulerFormSaveTest, ASecondScheduleShowsNothingOfTheFirst) {
    const qint64 holidays = group(QStringLiteral("Holidays"));
    // Sets recurrence, an interval, two weekdays and an exceptions group, none of which the
    // one-off has. Each of them would remain visible if loading only wrote the fields that are
    // filled.
    const qint64 weekly = schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-03-04 07:30:00")},
                                    {QStringLiteral("StartTime"), QStringLiteral("07:30")},
                                    {QStringLiteral("Hours"), QStringLiteral("00:00")},
                                    {QStringLiteral("RecurringWeekly"), 1},
                                    {QStringLiteral("W_EveryXWeeks"), 2},
                                    {QStringLiteral("W_Mon"), 1},
                                    {QStringLiteral("W_Fri"), 1},
                                    {QStringLiteral("ExceptionsGroup_ID"), holidays}});
    const qint64 oneOff = schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-03-05 18:00:00")},
                                    {QStringLiteral("StartTime"), QStringLiteral("18:00")},
                                    {QStringLiteral("Hours"), QStringLiteral("00:00")}},
                                   stair);
    // The reference: an editor that has only ever loaded the one-off. The reused editor must end
    // up with the same texts.
    SchedulerForm* fresh = open(QString::number(oneOff));
    ASSERT_TRUE(fresh->LoadSchedule(oneOff));
    SchedulerForm* f = open(QString::number(weekly));
    ASSERT_TRUE(f->LoadSchedule(weekly));
    // Proves that the weekly schedule really was in the controls before the second one is loaded
    // over it.
    EXPECT_TRUE(c<QCheckBox>(f, "W1_FridayCheckBox")->isChecked());
    // Repeats for a reused form what open() does for a new one: id first, then the exceptions
    // list, then the load.
    f->Scheduler_IDLabel()->setText(QString::number(oneOff));
    f->RefreshExceptionsList();
    ASSERT_TRUE(f->LoadSchedule(oneOff));
    EXPECT_EQ(texts(f->entries()), texts(fresh->entries()));
    EXPECT_FALSE(c<QCheckBox>(f, "ScheduleRecursCheckBox")->isChecked());
    EXPECT_FALSE(c<QCheckBox>(f, "W1_MondayCheckBox")->isChecked());
    // A schedule without an exceptions group leaves the list with no entry selected, in place of
    // the Holidays entry chosen by the first.
    EXPECT_EQ(c<QComboBox>(f, "ExceptionsListCombo")->currentIndex(), -1);
}

// Empty fields come in as empty texts.
TEST_F(SchedulerFormSaveTest, EmptyFieldsLoadAsEmptyTexts) {
    // Only the monthly flag is filled in. With no StartTime the sun option is expected, and with
    // no day of the month the ordinal variant is.
    const qint64 id =
        schedule({{QStringLiteral("RecurringMonthly"), 1}, {QStringLiteral("RecurringDaily"), 0}});
    SchedulerForm* f = open(QString::number(id));
    ASSERT_TRUE(f->LoadSchedule(id));
    EXPECT_TRUE(c<QRadioButton>(f, "SunRiseSunSetOption")->isChecked());
    EXPECT_TRUE(c<QRadioButton>(f, "M2_Option")->isChecked());
    EXPECT_EQ(c<QLineEdit>(f, "M2_OfEveryXmonthsTextBox")->text(), QString());
    // No row has this key, and loading reports that by returning false.
    EXPECT_FALSE(f->LoadSchedule(id + 100));
}

} // namespace
