/*
 * Drives the schedule editor window through its named child widgets and checks what the operator
 * would see: defaults, frames, greyed fields, the hand-off to the macro editor, the groups window
 * and cancelling. Tests get a window from open(), which also records it in a shared list, and
 * reach its widgets by object name through c(). TearDown deletes the windows still alive, so a
 * test may leave its window open or let it destroy itself. Where the date matters, the clock has
 * to be fixed before open(), because the defaults are taken from the day on which the window is
 * made.
 */
#include "SchedulerFixture.h"

#include "support/WaitUntil.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QTimeEdit>

namespace {

class SchedulerFormTest : public SchedulerFixture {
protected:
    // A window that has already destroyed itself reads as null here, and deleting null does
    // nothing.
    void TearDown() override {
        for (auto& f : forms)
            delete f.data();
    }

    // Adds a further window at each call; earlier ones stay alive beside it. The blank ID label
    // stands for a schedule that is not stored yet.
    SchedulerForm* open() {
        auto* f = new SchedulerForm(temp.station(), *engine);
        forms.append(f);
        f->Scheduler_IDLabel()->setText(QString());
        f->RefreshExceptionsList();
        f->show();
        return f;
    }
    template <typename T> T* c(SchedulerForm* f, const char* name) { return child<T>(f, name); }
    // Both signs are required: a widget that is merely disabled, or merely painted grey, does not
    // count.
    bool greyed(QWidget* w) {
        return !w->isEnabled() && w->palette().color(QPalette::Base) == QColor(192, 192, 192);
    }

    // QPointer goes null when its window is destroyed, which keeps TearDown from deleting twice
    // and lets a test wait for a window to vanish.
    QList<QPointer<SchedulerForm>> forms;
};

// The defaults of a new schedule, and the ordinal that the day of the month
// gives the monthly and yearly lists.
TEST_F(SchedulerFormTest, NewScheduleStartsFromTheDefaults) {
    // The days sit on the edges of the seven-day blocks: 7 still gives First and 8 gives Second,
    // 28 still gives Fourth, and 29 to 31 give Last.
    struct Case {
        int day;
        const char* ordinal;
    } cases[] = {{1, "First"},  {6, "First"},   {7, "First"}, {8, "Second"}, {14, "Second"},
                 {21, "Third"}, {28, "Fourth"}, {29, "Last"}, {31, "Last"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.day);
        // March 2024: the 1st is a Friday.
        const QDate today(2024, 3, k.day);
        temp->clock().setFixed(QDateTime(today, QTime(9, 30, 0)));
        SchedulerForm* f = open();
        EXPECT_EQ(c<QComboBox>(f, "M2_TheWhatDayCombo")->currentText(), QLatin1String(k.ordinal));
        EXPECT_EQ(c<QComboBox>(f, "Y2_TheFirstSecondThirdFourthLastCombo")->currentText(),
                  QLatin1String(k.ordinal));
        // The C locale gives English day names whatever the machine's language, so day 1 expects
        // "Friday".
        EXPECT_EQ(c<QComboBox>(f, "M2_OfEveryWhatDayCombo")->currentText(),
                  QLocale::c().dayName(today.dayOfWeek()));
        EXPECT_EQ(c<QLineEdit>(f, "M1_EveryWhatDayTextBox")->text(), QString::number(k.day));
        EXPECT_EQ(c<QLineEdit>(f, "Y1_EveryWhatDayTextBox")->text(), QString::number(k.day));
    }
    // The checks below use the window of the last case, opened on 31 March 2024.
    SchedulerForm* f = forms.last();
    // Neither kind of time is chosen at first, yet both time fields show; only the two sun lists
    // stay hidden.
    EXPECT_FALSE(c<QRadioButton>(f, "SpecificTimeOption")->isChecked());
    EXPECT_FALSE(c<QRadioButton>(f, "SunRiseSunSetOption")->isChecked());
    EXPECT_TRUE(c<QTimeEdit>(f, "SpecificTimeDTPicker")->isVisible());
    EXPECT_TRUE(c<QTimeEdit>(f, "HoursBeforeAfterDTPicker")->isVisible());
    EXPECT_FALSE(c<QComboBox>(f, "BeforeAfterCombo")->isVisible());
    EXPECT_FALSE(c<QComboBox>(f, "SunriseSunsetCombo")->isVisible());
    EXPECT_FALSE(c<QCheckBox>(f, "ScheduleRecursCheckBox")->isChecked());
    EXPECT_FALSE(c<QGroupBox>(f, "RecurrenceFrame")->isVisible());
    // Heights are kept in twips, 15 to a pixel at 96 dpi, so a window 400 pixels high would count
    // as 6000.
    EXPECT_EQ(f->height() * 15, SchedulerForm::kShortTwips);
    EXPECT_TRUE(c<QRadioButton>(f, "DailyOption")->isChecked());
    EXPECT_TRUE(c<QRadioButton>(f, "D1_Option")->isChecked());
    EXPECT_EQ(c<QLineEdit>(f, "D1_EveryXDaysTextbox")->text(), QStringLiteral("1"));
    EXPECT_EQ(c<QLineEdit>(f, "M1_OfEveryXMonthsTextBox")->text(), QStringLiteral("1"));
    EXPECT_TRUE(c<QRadioButton>(f, "M1_Option")->isChecked());
    // Choosing this month and today's ordinal leaves the second yearly choice on.
    EXPECT_TRUE(c<QRadioButton>(f, "Y2_Option")->isChecked());
    EXPECT_TRUE(greyed(c<QLineEdit>(f, "Y1_EveryWhatDayTextBox")));
    EXPECT_TRUE(greyed(c<QComboBox>(f, "Y1_OfEveryNameofMonthCombo")));
    EXPECT_TRUE(c<QComboBox>(f, "Y2_OfEveryNameofMonthCombo")->isEnabled());
    EXPECT_EQ(c<QComboBox>(f, "Y2_OfEveryNameofMonthCombo")->currentText(), QStringLiteral("March"));
    QComboBox* macros = c<QComboBox>(f, "MacroCombo");
    // Row 0 is the entry for a new macro, so stored macros begin at row 1, with their ids as item
    // data. Nothing is chosen yet, hence the index of -1.
    ASSERT_EQ(macros->count(), 3);
    EXPECT_EQ(macros->itemText(0), QStringLiteral("<create a new macro>"));
    EXPECT_EQ(macros->itemData(1).toLongLong(), hall);
    EXPECT_EQ(macros->currentIndex(), -1);
    EXPECT_EQ(c<QComboBox>(f, "ExceptionsListCombo")->itemText(0), QStringLiteral("<No Exceptions>"));
    EXPECT_EQ(c<QLabel>(f, "Scheduler_IDLabel")->text(), QString());
    EXPECT_FALSE(c<QLabel>(f, "Scheduler_IDLabel")->isVisible());
}

// The option handlers run on the window's own changes as on the operator's.
TEST_F(SchedulerFormTest, OptionsShowTheirFramesAndGreyTheOtherChoice) {
    SchedulerForm* f = open();
    c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(true);
    EXPECT_TRUE(c<QGroupBox>(f, "RecurrenceFrame")->isVisible());
    EXPECT_EQ(f->height() * 15, SchedulerForm::kTallTwips);
    const char* frames[] = {"DailyFrame", "WeeklyFrame", "MonthlyFrame", "YearlyFrame", "GroupFrame"};
    const char* options[] = {"DailyOption", "WeeklyOption", "MonthlyOption", "YearlyOption", "GroupOption"};
    // Runs downwards because Daily is already checked: checking it first would change nothing and
    // raise no signal. From Group down to Daily, each step is a real change.
    for (int k = 4; k >= 0; --k) {
        c<QRadioButton>(f, options[k])->setChecked(true);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(c<QGroupBox>(f, frames[i])->isVisible(), i == k) << options[k] << frames[i];
        // Exceptions apply to the four recurring kinds but not to a group of dates, which is index
        // 4.
        EXPECT_EQ(c<QComboBox>(f, "ExceptionsListCombo")->isEnabled(), k != 4);
        EXPECT_EQ(c<QPushButton>(f, "EditButton")->isEnabled(), k != 4);
    }
    c<QRadioButton>(f, "MonthlyOption")->setChecked(true);
    c<QRadioButton>(f, "M2_Option")->setChecked(true);
    EXPECT_TRUE(greyed(c<QLineEdit>(f, "M1_EveryWhatDayTextBox")));
    EXPECT_TRUE(greyed(c<QLineEdit>(f, "M1_OfEveryXMonthsTextBox")));
    EXPECT_TRUE(c<QComboBox>(f, "M2_TheWhatDayCombo")->isEnabled());
    c<QRadioButton>(f, "DailyOption")->setChecked(true);
    c<QRadioButton>(f, "D3_EveryWeekEndDayOption")->setChecked(true);
    EXPECT_TRUE(greyed(c<QLineEdit>(f, "D1_EveryXDaysTextbox")));
    // Setting a month in the first yearly choice is enough to select that choice and grey the
    // second. The list is greyed at this moment, but that only blocks input, not
    // setCurrentIndex().
    c<QComboBox>(f, "Y1_OfEveryNameofMonthCombo")->setCurrentIndex(4);
    EXPECT_TRUE(c<QRadioButton>(f, "Y1_Option")->isChecked());
    EXPECT_TRUE(greyed(c<QComboBox>(f, "Y2_DayofWeekCombo")));

    c<QRadioButton>(f, "SunRiseSunSetOption")->setChecked(true);
    EXPECT_FALSE(c<QTimeEdit>(f, "SpecificTimeDTPicker")->isVisible());
    EXPECT_TRUE(c<QComboBox>(f, "BeforeAfterCombo")->isVisible());
    // click() takes the operator's path, where setChecked() above stood for a change made by the
    // window itself.
    c<QRadioButton>(f, "SpecificTimeOption")->click();
    EXPECT_FALSE(c<QRadioButton>(f, "SunRiseSunSetOption")->isChecked());
    EXPECT_TRUE(c<QTimeEdit>(f, "SpecificTimeDTPicker")->isVisible());
    EXPECT_FALSE(c<QComboBox>(f, "SunriseSunsetCombo")->isVisible());
    // A second click keeps the choice.
    c<QRadioButton>(f, "SpecificTimeOption")->click();
    EXPECT_TRUE(c<QRadioButton>(f, "SpecificTimeOption")->isChecked());

    // Clearing the box hides the choices without resetting them.
    c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(false);
    EXPECT_FALSE(c<QGroupBox>(f, "RecurrenceFrame")->isVisible());
    EXPECT_EQ(f->height() * 15, SchedulerForm::kShortTwips);
    c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(true);
    EXPECT_TRUE(c<QRadioButton>(f, "D3_EveryWeekEndDayOption")->isChecked());
}

TEST_F(SchedulerFormTest, NewMacroShowsTheMacroEditorThenTheDefaultsAgain) {
    SchedulerForm* f = open();
    int shown = 0;
    std::function<void()> whenClosed;
    // Stands in for the macro editor: it stores a macro at once but keeps the closing callback, so
    // the test decides when the editor closes. It refers to locals of this test while the window
    // lives on until TearDown, so it must not run after the test body.
    f->showMacroForm = [&](std::function<void()> closed) {
        ++shown;
        macrofix::addMacro(db(), QStringLiteral("Atrium"));
        whenClosed = std::move(closed);
    };
    // These three values differ from the defaults, so a reset can be told from no change.
    c<QRadioButton>(f, "SunRiseSunSetOption")->setChecked(true);
    c<QCheckBox>(f, "ScheduleRecursCheckBox")->setChecked(true);
    c<QLineEdit>(f, "D1_EveryXDaysTextbox")->setText(QStringLiteral("9"));
    c<QComboBox>(f, "MacroCombo")->setCurrentIndex(0);
    EXPECT_EQ(shown, 1);
    // Nothing waits for the macro editor: the defaults come back once it is closed.
    ASSERT_TRUE(whenClosed);
    EXPECT_EQ(c<QLineEdit>(f, "D1_EveryXDaysTextbox")->text(), QStringLiteral("9"));
    whenClosed();
    QComboBox* macros = c<QComboBox>(f, "MacroCombo");
    // The new entry, the two macros from before and Atrium make four. Atrium takes row 1, ahead of
    // the older ones.
    EXPECT_EQ(macros->count(), 4);
    EXPECT_EQ(macros->itemText(1), QStringLiteral("Atrium"));
    EXPECT_EQ(macros->currentIndex(), -1);
    EXPECT_EQ(c<QLineEdit>(f, "D1_EveryXDaysTextbox")->text(), QStringLiteral("1"));
    EXPECT_FALSE(c<QCheckBox>(f, "ScheduleRecursCheckBox")->isChecked());
    // The reset restores the day count and the recurrence box but leaves the kind of time as it
    // was chosen.
    EXPECT_TRUE(c<QRadioButton>(f, "SunRiseSunSetOption")->isChecked());
    // Another macro chosen does nothing further.
    macros->setCurrentIndex(2);
    EXPECT_EQ(shown, 1);
}

TEST_F(SchedulerFormTest, AnEditorClosedWhileTheMacroEditorIsOpenIsLeftAloneWhenThatCloses) {
    SchedulerForm* f = open();
    std::function<void()> whenClosed;
    f->showMacroForm = [&](std::function<void()> closed) { whenClosed = std::move(closed); };
    c<QComboBox>(f, "MacroCombo")->setCurrentIndex(0);
    ASSERT_TRUE(whenClosed);
    // The station's end closes every window while the macro editor is still open.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->close();
    // Closing only posts the deletion, so events have to run before the pointer goes null. The
    // callback must come after that to prove that it copes with a destroyed window.
    ASSERT_TRUE(waitUntil([&] { return forms.last().isNull(); }));
    whenClosed(); // nothing of the editor is touched
}

TEST_F(SchedulerFormTest, EditButtonsOpenTheGroupsWindowOnTheSameGroup) {
    group(QStringLiteral("Holidays"));
    group(QStringLiteral("Shutdown"));
    SchedulerForm* f = open();
    // Uses groupsForm() without a check, so it may be called only once an edit button has opened
    // that window. An empty string means that no group is selected.
    auto selected = [f]() -> QString {
        auto* list = f->groupsForm()->findChild<QListWidget*>(QStringLiteral("ScheduleGroupList"));
        const auto items = list->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text();
    };
    c<QPushButton>(f, "EditButton")->click();
    ASSERT_NE(f->groupsForm(), nullptr);
    EXPECT_EQ(selected(), QString());
    // Row 0 of this list is "<No Exceptions>", which puts Holidays at 1 and Shutdown at 2. The
    // list of group dates has no such entry, so there Holidays is row 0.
    c<QComboBox>(f, "ExceptionsListCombo")->setCurrentIndex(2);
    c<QPushButton>(f, "EditButton")->click();
    EXPECT_EQ(selected(), QStringLiteral("Shutdown"));
    c<QComboBox>(f, "GroupdatesCombo")->setCurrentIndex(0);
    c<QPushButton>(f, "EditGroupsButton")->click();
    EXPECT_EQ(selected(), QStringLiteral("Holidays"));
}

TEST_F(SchedulerFormTest, EscapeCancelsWithoutWriting) {
    QPointer<SchedulerForm> f = open();
    // A macro and a time are chosen first, so that an empty result at the end comes from Escape
    // and not from a form with nothing to store.
    c<QComboBox>(f, "MacroCombo")->setCurrentIndex(1);
    c<QRadioButton>(f, "SpecificTimeOption")->setChecked(true);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the window, so the test does not depend on which widget has the focus.
    QApplication::sendEvent(f.data(), &esc);
    EXPECT_TRUE(waitUntil([&] { return f.isNull(); }, 2000));
    EXPECT_TRUE(dump().isEmpty());
}

} // namespace
