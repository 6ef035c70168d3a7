/*
 * Builds the window in which a schedule is entered or changed, and moves its contents to and from
 * plain values. The constructor creates and connects the widgets, then puts in defaults for the
 * current date and time; LoadSchedule() lays a stored row over those defaults. Setting a widget
 * from code fires the same handlers as a click, and these show, hide and enable the dependent
 * fields. "Ok" copies the widgets into a ScheduleEntries, which the save service checks and
 * stores; the window closes only when that succeeds. Group lists are filled by
 * RefreshExceptionsList(), which has to run before a schedule that uses groups is loaded.
 */
#include "scheduler/SchedulerForm.h"

#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/TextRoom.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/ScheduleGroupsForm.h"
#include "scheduler/ScheduleGroupsService.h"
#include "scheduler/ScheduleRenameGroupForm.h"
#include "scheduler/ScheduleRules.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace {

// List positions carry meaning: ordinalOf() returns an index into this list, and the texts
// themselves are what gets stored.
const QStringList kOrdinals = {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                               QStringLiteral("Fourth"), QStringLiteral("Last")};
// Monday first, to match QDate::dayOfWeek() less one and the order of the weekday check boxes.
const QStringList kWeekdays = {QStringLiteral("Monday"),    QStringLiteral("Tuesday"),
                               QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
                               QStringLiteral("Friday"),    QStringLiteral("Saturday"),
                               QStringLiteral("Sunday")};
const QStringList kMonths = {
    QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
    QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
    QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
    QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};

// Hands the widget back with its own type, so creating, naming and assigning fit in one
// expression.
template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// Which ordinal a day of the month is of its weekday: the 7th is the first
// Sunday (or whatever day) of the month, the 8th the second.
int ordinalOf(int dayOfMonth) {
    // The 29th to the 31st give 4, the place of "Last" in kOrdinals: (31 - 1) / 7 = 4.
    return std::min((dayOfMonth - 1) / 7, 4);
}

// NULL and 0 mean no; any other number, -1 included, means yes.
bool yes(const QVariant& v) {
    return !v.isNull() && v.toLongLong() != 0;
}

// A stored number as the operator would see it; an empty field stays empty.
QString numberText(const QVariant& v) {
    return v.isNull() ? QString() : QString::number(v.toLongLong());
}

} // namespace

// The save service is built on the same station and engine references, so both must outlive this
// window.
SchedulerForm::SchedulerForm(Station& station, ScheduleEngine& engine, QWidget* parent)
    : QDialog(parent), m_station(station), m_engine(engine), m_save(station, engine) {
    setObjectName(QStringLiteral("SchedulerForm"));
    setWindowTitle(QStringLiteral("Scheduler"));
    // Closing deletes the window, so it has to be created with new, and whoever keeps a pointer to
    // it must expect it to vanish. MacroCombo_Click() holds a QPointer for this reason.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // build() must come first: Form_Load() sets widgets made there and counts on their signals
    // being connected.
    build();
    Form_Load();
}

void SchedulerForm::build() {
    auto* layout = new QVBoxLayout(this);
    // The layout does not hold the window to a size of its own; the resizeAtLeast() calls in this
    // class set it as frames come and go.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    // Start Time
    auto* timeFrame = named(new QGroupBox(QStringLiteral("Start Time"), this), "StartTimeFrame");
    m_specific = named(new QRadioButton(QStringLiteral("Specific Time"), timeFrame), "SpecificTimeOption");
    m_sun = named(new QRadioButton(QStringLiteral("Sunrise/Sunset"), timeFrame), "SunRiseSunSetOption");
    // Neither timing is chosen for a new schedule, which an exclusive group
    // could not return to: the two exclude each other by hand.
    m_specific->setAutoExclusive(false);
    m_sun->setAutoExclusive(false);
    m_specificTime = named(new QTimeEdit(timeFrame), "SpecificTimeDTPicker");
    // Only the display stops at minutes. The value may hold seconds, as the default is the current
    // time, which is why save() rebuilds the time from hour and minute.
    m_specificTime->setDisplayFormat(QStringLiteral("HH:mm"));
    m_hours = named(new QTimeEdit(QTime(0, 0), timeFrame), "HoursBeforeAfterDTPicker");
    m_hours->setDisplayFormat(QStringLiteral("HH:mm"));
    m_beforeAfter = named(new QComboBox(timeFrame), "BeforeAfterCombo");
    // Text typed here counts as well as a choice. save() compares it exactly with "Before", and
    // the next list's with "Sunset"; other text is stored as after and as sunrise.
    m_beforeAfter->setEditable(true);
    m_sunriseSunset = named(new QComboBox(timeFrame), "SunriseSunsetCombo");
    m_sunriseSunset->setEditable(true);
    auto* tg = new QGridLayout(timeFrame);
    tg->addWidget(m_specific, 0, 0);
    tg->addWidget(m_specificTime, 0, 1);
    tg->addWidget(m_sun, 1, 0);
    tg->addWidget(m_hours, 1, 1);
    tg->addWidget(m_beforeAfter, 1, 2);
    tg->addWidget(m_sunriseSunset, 1, 3);
    // Until a timing is chosen both pickers show and the sun's lists do not.
    m_beforeAfter->hide();
    m_sunriseSunset->hide();
    layout->addWidget(timeFrame);

    // Start Date
    auto* dateFrame = named(new QGroupBox(QStringLiteral("Start Date"), this), "StartDateFrame");
    m_startDate = named(new QDateTimeEdit(dateFrame), "StartDateDTPicker");
    // Shows the date alone, but the value keeps its time of day, and save() stores that time for a
    // sunrise or sunset schedule.
    m_startDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_startDate->setCalendarPopup(true);
    m_recurs =
        named(new QCheckBox(QStringLiteral("This Schedule Recurs"), dateFrame), "ScheduleRecursCheckBox");
    auto* dl = new QHBoxLayout(dateFrame);
    dl->addWidget(m_startDate);
    dl->addWidget(m_recurs);
    layout->addWidget(dateFrame);

    // Macro to Run
    auto* macroFrame = named(new QGroupBox(QStringLiteral("Macro to Run"), this), "MacroToRunFrame");
    m_macro = named(new QComboBox(macroFrame), "MacroCombo");
    (new QHBoxLayout(macroFrame))->addWidget(m_macro);
    layout->addWidget(macroFrame);

    // Recurrence pattern
    m_recurrence = named(new QGroupBox(QStringLiteral("Recurrence pattern"), this), "RecurrenceFrame");
    // Radio buttons exclude one another only among children of the same parent. The five kinds
    // share this frame, while the choices inside the daily, monthly and yearly frames belong to
    // those frames; moving a button to another parent would change what it switches off.
    m_daily = named(new QRadioButton(QStringLiteral("Daily"), m_recurrence), "DailyOption");
    m_weekly = named(new QRadioButton(QStringLiteral("Weekly"), m_recurrence), "WeeklyOption");
    m_monthly = named(new QRadioButton(QStringLiteral("Monthly"), m_recurrence), "MonthlyOption");
    m_yearly = named(new QRadioButton(QStringLiteral("Yearly"), m_recurrence), "YearlyOption");
    m_group = named(new QRadioButton(QStringLiteral("Group"), m_recurrence), "GroupOption");

    m_dailyFrame = named(new QGroupBox(QStringLiteral("Daily"), m_recurrence), "DailyFrame");
    m_d1 = named(new QRadioButton(QStringLiteral("Every"), m_dailyFrame), "D1_Option");
    m_d1Days = named(new QLineEdit(m_dailyFrame), "D1_EveryXDaysTextbox");
    m_d2 = named(new QRadioButton(QStringLiteral("Every WeekDay (Mon-Fri)"), m_dailyFrame),
                 "D2_EveryWeekDayOption");
    m_d3 = named(new QRadioButton(QStringLiteral("Every Weekend Day (Sat-Sun)"), m_dailyFrame),
                 "D3_EveryWeekEndDayOption");
    auto* dg = new QGridLayout(m_dailyFrame);
    dg->addWidget(m_d1, 0, 0);
    dg->addWidget(m_d1Days, 0, 1);
    dg->addWidget(label(QStringLiteral("day(s)"), m_dailyFrame), 0, 2);
    dg->addWidget(m_d2, 1, 0, 1, 3);
    dg->addWidget(m_d3, 2, 0, 1, 3);

    m_weeklyFrame = named(new QGroupBox(QStringLiteral("Weekly"), m_recurrence), "WeeklyFrame");
    m_weeks = named(new QLineEdit(m_weeklyFrame), "W1_EveryXWeeksTextBox");
    auto* wg = new QGridLayout(m_weeklyFrame);
    wg->addWidget(label(QStringLiteral("Recur every"), m_weeklyFrame), 0, 0);
    wg->addWidget(m_weeks, 0, 1);
    wg->addWidget(label(QStringLiteral("week(s) on:"), m_weeklyFrame), 0, 2);
    // These names follow the order of kWeekdays, since one index serves for both and for weekDays
    // in the entries.
    const char* boxes[] = {"W1_MondayCheckBox",   "W1_TuesdayCheckBox", "W1_WednesdayCheckBox",
                           "W1_ThursdayCheckBox", "W1_FridayCheckBox",  "W1_SaturdayCheckBox",
                           "W1_SundayCheckBox"};
    for (int i = 0; i < 7; ++i) {
        m_weekDays[i] = named(new QCheckBox(kWeekdays[i], m_weeklyFrame), boxes[i]);
        // Four boxes to a row: Monday to Thursday fill row 1, and Friday (i = 4) starts row 2 at
        // column 0.
        wg->addWidget(m_weekDays[i], 1 + i / 4, i % 4);
    }

    m_monthlyFrame = named(new QGroupBox(QStringLiteral("Monthly"), m_recurrence), "MonthlyFrame");
    m_m1 = named(new QRadioButton(QStringLiteral("Day"), m_monthlyFrame), "M1_Option");
    m_m1Day = named(new QLineEdit(m_monthlyFrame), "M1_EveryWhatDayTextBox");
    m_m1Months = named(new QLineEdit(m_monthlyFrame), "M1_OfEveryXMonthsTextBox");
    m_m2 = named(new QRadioButton(QStringLiteral("The"), m_monthlyFrame), "M2_Option");
    m_m2Ordinal = named(new QComboBox(m_monthlyFrame), "M2_TheWhatDayCombo");
    m_m2Weekday = named(new QComboBox(m_monthlyFrame), "M2_OfEveryWhatDayCombo");
    m_m2Months = named(new QLineEdit(QStringLiteral("1"), m_monthlyFrame), "M2_OfEveryXmonthsTextBox");
    auto* mg = new QGridLayout(m_monthlyFrame);
    mg->addWidget(m_m1, 0, 0);
    mg->addWidget(m_m1Day, 0, 1);
    mg->addWidget(label(QStringLiteral("of every"), m_monthlyFrame), 0, 2);
    mg->addWidget(m_m1Months, 0, 3);
    mg->addWidget(label(QStringLiteral("month(s)"), m_monthlyFrame), 0, 4);
    mg->addWidget(m_m2, 1, 0);
    mg->addWidget(m_m2Ordinal, 1, 1);
    mg->addWidget(m_m2Weekday, 1, 2);
    mg->addWidget(label(QStringLiteral("of every"), m_monthlyFrame), 1, 3);
    mg->addWidget(m_m2Months, 1, 4);
    mg->addWidget(label(QStringLiteral("month(s)"), m_monthlyFrame), 1, 5);

    m_yearlyFrame = named(new QGroupBox(QStringLiteral("Yearly"), m_recurrence), "YearlyFrame");
    m_y1 = named(new QRadioButton(QStringLiteral("Every"), m_yearlyFrame), "Y1_Option");
    m_y1Month = named(new QComboBox(m_yearlyFrame), "Y1_OfEveryNameofMonthCombo");
    m_y1Day = named(new QLineEdit(m_yearlyFrame), "Y1_EveryWhatDayTextBox");
    m_y2 = named(new QRadioButton(QStringLiteral("The"), m_yearlyFrame), "Y2_Option");
    m_y2Ordinal = named(new QComboBox(m_yearlyFrame), "Y2_TheFirstSecondThirdFourthLastCombo");
    m_y2Weekday = named(new QComboBox(m_yearlyFrame), "Y2_DayofWeekCombo");
    m_y2Month = named(new QComboBox(m_yearlyFrame), "Y2_OfEveryNameofMonthCombo");
    auto* yg = new QGridLayout(m_yearlyFrame);
    yg->addWidget(m_y1, 0, 0);
    yg->addWidget(m_y1Month, 0, 1);
    yg->addWidget(m_y1Day, 0, 2);
    yg->addWidget(m_y2, 1, 0);
    yg->addWidget(m_y2Ordinal, 1, 1);
    yg->addWidget(m_y2Weekday, 1, 2);
    yg->addWidget(label(QStringLiteral("of"), m_yearlyFrame), 1, 3);
    yg->addWidget(m_y2Month, 1, 4);
    // entries() takes the text of these lists, so typed words are stored as they stand. On
    // loading, only a text that matches a list entry exactly is chosen again.
    for (QComboBox* c : {m_m2Ordinal, m_m2Weekday, m_y1Month, m_y2Ordinal, m_y2Weekday, m_y2Month})
        c->setEditable(true);

    m_groupFrame = named(new QGroupBox(QStringLiteral("Group of Dates"), m_recurrence), "GroupFrame");
    m_groupDates = named(new QComboBox(m_groupFrame), "GroupdatesCombo");
    m_editGroups = named(new QPushButton(QStringLiteral("Edit"), m_groupFrame), "EditGroupsButton");
    auto* gl = new QHBoxLayout(m_groupFrame);
    gl->addWidget(m_groupDates);
    gl->addWidget(m_editGroups);

    m_exceptionLabel =
        named(new QLabel(QStringLiteral("Except on these days"), m_recurrence), "Exceptionlabel");
    m_exceptions = named(new QComboBox(m_recurrence), "ExceptionsListCombo");
    m_editExceptions = named(new QPushButton(QStringLiteral("Edit"), m_recurrence), "EditButton");

    auto* rg = new QGridLayout(m_recurrence);
    auto* kinds = new QVBoxLayout;
    for (QRadioButton* r : {m_daily, m_weekly, m_monthly, m_yearly, m_group})
        kinds->addWidget(r);
    // Takes up the spare height, so the five buttons stay together at the top beside a taller
    // frame.
    kinds->addStretch();
    rg->addLayout(kinds, 0, 0);
    // The five kind frames share one place; one is shown at a time.
    for (QGroupBox* f : {m_dailyFrame, m_weeklyFrame, m_monthlyFrame, m_yearlyFrame, m_groupFrame})
        rg->addWidget(f, 0, 1, 1, 3);
    rg->addWidget(m_exceptionLabel, 1, 0);
    rg->addWidget(m_exceptions, 1, 1, 1, 2);
    rg->addWidget(m_editExceptions, 1, 3);
    layout->addWidget(m_recurrence);

    m_saveButton = named(new QPushButton(QStringLiteral("Ok"), this), "SaveButton");
    m_cancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelButton");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them, saving or closing half-way through the typing.
    for (QPushButton* b : {m_saveButton, m_cancelButton, m_editGroups, m_editExceptions})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_cancelButton);
    // The window's spare height goes above the buttons, which keep to its foot.
    layout->addStretch();
    layout->addLayout(buttons);

    // Carries the Scheduler_ID as text for entries(); while it is empty, save() deletes no old
    // row. Hidden explicitly, so it does not appear when the window is shown.
    m_idLabel = named(new QLabel(this), "Scheduler_IDLabel");
    m_idLabel->hide();

    // The handlers run on the window's own changes as well as the operator's:
    // the defaults and the loading of a stored schedule rely on them.
    connect(m_specific, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setTiming(true);
    });
    // Acts only on being switched on. setTiming() unchecks the other option, and if that
    // toggled(false) were answered too, the option just chosen would be unchecked in turn.
    connect(m_sun, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setTiming(false);
    });
    // A chosen timing stays chosen when the operator clicks it again.
    for (QRadioButton* r : {m_specific, m_sun})
        connect(r, &QRadioButton::clicked, r, [r] { r->setChecked(true); });
    connect(m_recurs, &QCheckBox::toggled, this, [this] { ScheduleRecursCheckBox_Click(); });
    connect(m_daily, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showKind(m_dailyFrame, true);
    });
    connect(m_weekly, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showKind(m_weeklyFrame, true);
    });
    connect(m_monthly, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showKind(m_monthlyFrame, true);
    });
    connect(m_yearly, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showKind(m_yearlyFrame, true);
    });
    // A group of dates takes no exceptions, so this kind disables the exceptions controls that the
    // other four enable.
    connect(m_group, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showKind(m_groupFrame, false);
    });
    // The number of days matters only for the first daily choice; the other two grey the field
    // out.
    connect(m_d1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setActive(m_d1Days, true);
    });
    for (QRadioButton* r : {m_d2, m_d3})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                setActive(m_d1Days, false);
        });
    // Enables the fields of one monthly choice and greys out those of the other, so just the
    // values that will be stored can be edited.
    auto monthly = [this](bool first) {
        setActive(m_m1Day, first);
        setActive(m_m1Months, first);
        setActive(m_m2Ordinal, !first);
        setActive(m_m2Weekday, !first);
        setActive(m_m2Months, !first);
    };
    // The helper is captured by value: it is a local of build(), and the connection lives on after
    // build() has returned.
    connect(m_m1, &QRadioButton::toggled, this, [monthly](bool on) {
        if (on)
            monthly(true);
    });
    connect(m_m2, &QRadioButton::toggled, this, [monthly](bool on) {
        if (on)
            monthly(false);
    });
    auto yearly = [this](bool first) {
        setActive(m_y1Day, first);
        setActive(m_y1Month, first);
        setActive(m_y2Ordinal, !first);
        setActive(m_y2Weekday, !first);
        setActive(m_y2Month, !first);
    };
    connect(m_y1, &QRadioButton::toggled, this, [yearly](bool on) {
        if (on)
            yearly(true);
    });
    connect(m_y2, &QRadioButton::toggled, this, [yearly](bool on) {
        if (on)
            yearly(false);
    });
    // A value set in this list, or in the ordinal list below, also checks the yearly choice it
    // belongs to. The handlers run when code fills the lists too; an index of -1, a cleared list,
    // is ignored.
    connect(m_y1Month, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            m_y1->setChecked(true);
    });
    connect(m_y2Ordinal, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            m_y2->setChecked(true);
    });
    // Picking the first entry opens the macro editor, so code that refills this list has to block
    // its signals.
    connect(m_macro, &QComboBox::currentIndexChanged, this, [this] { MacroCombo_Click(); });
    connect(m_saveButton, &QPushButton::clicked, this, &SchedulerForm::SaveButton_Click);
    connect(m_cancelButton, &QPushButton::clicked, this, &SchedulerForm::CancelButton_Click);
    connect(m_editExceptions, &QPushButton::clicked, this, &SchedulerForm::EditButton_Click);
    connect(m_editGroups, &QPushButton::clicked, this, &SchedulerForm::EditGroupsButton_Click);

    // Starts at the low height that ScheduleRecursCheckBox_Click() also uses while the recurrence
    // frame is hidden.
    textroom::resizeAtLeast(this, QSize(540, design::px(kShortTwips)));
}

void SchedulerForm::Form_Load() {
    m_engine.configureSunCalculator();
    LoadDefaultsforControls();
    m_recurs->setChecked(false);
    // The box is already unchecked at this point, so setChecked(false) sends no signal. The direct
    // call is what hides the recurrence frame and sets the height.
    ScheduleRecursCheckBox_Click();
}

// Replaces a list's contents and makes sure the choice counts as a change.
void SchedulerForm::fill(QComboBox* combo, const QStringList& texts, int chosen) {
    {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(texts);
        // Adding items to an empty list makes the first one current. Going back to -1 means that a
        // list which stood at 2 and is to stand at 2 again still moves from -1 to 2 and emits its
        // signal; without this step the handler would stay silent.
        combo->setCurrentIndex(-1);
    }
    // Chosen with the signal on, so its handler runs whatever was there before.
    combo->setCurrentIndex(chosen);
}

// Runs at start, before a stored schedule is laid over the form, and after the macro editor
// closes. It therefore has to work on a form already in use, not just on a fresh one.
void SchedulerForm::LoadDefaultsforControls() {
    const QDateTime now = m_station.clock().now();
    const QDate today = now.date();
    m_specificTime->setTime(now.time());
    // The order of these two lists is fixed by LoadSchedule(), which chooses by position: "Before"
    // is 0 and "Sunset" is 1.
    fill(m_beforeAfter, {QStringLiteral("Before"), QStringLiteral("After")}, 0);
    fill(m_sunriseSunset, {QStringLiteral("Sunrise"), QStringLiteral("Sunset")}, 0);
    m_startDate->setDateTime(now);
    m_recurs->setChecked(false);
    m_daily->setChecked(true);
    m_d1Days->setText(QStringLiteral("1"));
    m_d1->setChecked(true);
    m_weeks->setText(QStringLiteral("1"));
    // No day is ticked by default, so check() refuses a weekly schedule until the operator picks
    // at least one.
    for (QCheckBox* b : m_weekDays)
        b->setChecked(false);
    m_m1->setChecked(true);
    m_m1Day->setText(QString::number(today.day()));
    m_m1Months->setText(QStringLiteral("1"));
    // On Wednesday the 15th this chooses index (15 - 1) / 7 = 2, "Third", and the next line index
    // 3 - 1 = 2, "Wednesday".
    fill(m_m2Ordinal, kOrdinals, ordinalOf(today.day()));
    fill(m_m2Weekday, kWeekdays, today.dayOfWeek() - 1);
    // Filling the ordinal list further down fires its handler, which checks the second yearly
    // choice. The form therefore ends on that one although the first is checked here; the order of
    // these lines decides the outcome.
    m_y1->setChecked(true);
    m_y1Day->setText(QString::number(today.day()));
    fill(m_y1Month, kMonths, today.month() - 1);
    fill(m_y2Ordinal, kOrdinals, ordinalOf(today.day()));
    fill(m_y2Weekday, kWeekdays, today.dayOfWeek() - 1);
    fill(m_y2Month, kMonths, today.month() - 1);

    // Without the block, adding the first item would make it current and MacroCombo_Click() would
    // open the macro editor while the form is still loading.
    const QSignalBlocker block(m_macro);
    m_macro->clear();
    m_macro->addItem(QStringLiteral("<create a new macro>"));
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // If the query fails, the list holds only its first entry. No macro can then be chosen, and
    // check() refuses to save.
    if (q.prepare(QStringLiteral("SELECT Macro, Macro_ID FROM Macros ORDER BY Macro")) && q.exec()) {
        while (q.next())
            m_macro->addItem(q.value(0).toString(), q.value(1).toLongLong());
    }
    // Nothing is chosen, so entries() gives no Macro_ID until the operator picks a macro.
    m_macro->setCurrentIndex(-1);
}

// Fills both group lists from a single reading, so they hold the same groups in the same order.
// The exceptions list is one place ahead because of its first entry: the group at 2 in one is at 3
// in the other. Both end with nothing chosen, so an earlier choice is lost, and LoadSchedule() can
// find group keys only after this has run.
void SchedulerForm::RefreshExceptionsList() {
    const QSignalBlocker b1(m_exceptions);
    const QSignalBlocker b2(m_groupDates);
    m_exceptions->clear();
    m_exceptions->addItem(QStringLiteral("<No Exceptions>"));
    m_groupDates->clear();
    for (const ScheduleGroupsService::Group& g : ScheduleGroupsService(m_station).groups()) {
        m_exceptions->addItem(g.ScheduleGroup, g.ScheduleGroup_ID);
        m_groupDates->addItem(g.ScheduleGroup, g.ScheduleGroup_ID);
    }
    m_exceptions->setCurrentIndex(-1);
    m_groupDates->setCurrentIndex(-1);
}

void SchedulerForm::setActive(QWidget* w, bool on) {
    w->setEnabled(on);
    QPalette p = w->palette();
    const QColor background =
        on ? QApplication::palette().color(QPalette::Active, QPalette::Base) : QColor(192, 192, 192);
    // The same background goes into all three colour groups, so the field looks alike whether or
    // not the window has the focus, and grey shows even though the widget is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, background);
    w->setPalette(p);
}

// Hides all five frames before showing one, because they lie in the same grid cell and would
// otherwise overlap.
void SchedulerForm::showKind(QGroupBox* frame, bool exceptions) {
    for (QGroupBox* f : {m_dailyFrame, m_weeklyFrame, m_monthlyFrame, m_yearlyFrame, m_groupFrame})
        f->hide();
    frame->show();
    // Wide enough for the frame shown and the captions beside it.
    textroom::resizeAtLeast(this, size());
    m_exceptionLabel->setEnabled(exceptions);
    m_exceptions->setEnabled(exceptions);
    m_editExceptions->setEnabled(exceptions);
}

void SchedulerForm::setTiming(bool specific) {
    // The two options exclude each other by hand (see build()).
    (specific ? m_sun : m_specific)->setChecked(false);
    // Hidden pickers keep their values. entries() reads both sets, and save() uses only the one
    // that fits the chosen timing.
    m_hours->setVisible(!specific);
    m_beforeAfter->setVisible(!specific);
    m_sunriseSunset->setVisible(!specific);
    m_specificTime->setVisible(specific);
}

void SchedulerForm::ScheduleRecursCheckBox_Click() {
    const bool tall = m_recurs->isChecked();
    // Visibility changes before the resize, so the new height is asked for with the frame already
    // shown or hidden. The width stays as it is.
    m_recurrence->setVisible(tall);
    textroom::resizeAtLeast(this, QSize(width(), design::px(tall ? kTallTwips : kShortTwips)));
}

void SchedulerForm::MacroCombo_Click() {
    // Only position 0, "<create a new macro>", does anything. The flag stays set while the macro
    // editor is open, so choosing that entry again does not open a second one.
    if (m_macro->currentIndex() != 0 || m_inNewMacro)
        return;
    m_inNewMacro = true;
    // The new macro is made in the macro editor, modal to the whole station;
    // this window takes its defaults (and the macro list) anew once that is
    // closed. Nothing waits for it here: this window may be closed meanwhile.
    const QPointer<SchedulerForm> self(this);
    auto closed = [self] {
        if (!self)
            return;
        // LoadDefaultsforControls() leaves the macro list with nothing chosen and its signal
        // blocked, so the reload does not open the editor again. The operator has to pick the new
        // macro from the list.
        self->m_inNewMacro = false;
        self->LoadDefaultsforControls();
    };
    // Without a handler for the macro editor the callback runs at once, which clears the flag and
    // takes the list off its first entry.
    if (showMacroForm)
        showMacroForm(closed);
    else
        closed();
}

// The groups window is made on first use and shown again afterwards. `position` counts groups from
// 0; -1 opens it without selecting one.
void SchedulerForm::openGroups(int position) {
    if (!m_groups) {
        // As a child it is deleted along with this form; the window flag below still makes it a
        // window of its own.
        m_groups = new ScheduleGroupsForm(m_station, m_engine.regionalFormat(), this);
        m_groups->setWindowFlag(Qt::Window);
    }
    m_groups->show();
    m_groups->raise();
    if (position >= 0)
        m_groups->SelectGroup(position);
}

void SchedulerForm::EditButton_Click() {
    const int p = m_exceptions->currentIndex();
    // Skips the "<No Exceptions>" entry: index 3 here is group 2. Index 0 and no choice both
    // become -1.
    openGroups(p >= 1 ? p - 1 : -1);
}

void SchedulerForm::EditGroupsButton_Click() {
    // This list has no leading entry, so its index is the group's position, and no choice is
    // already -1.
    openGroups(m_groupDates->currentIndex());
}

// A text that is not in the list, down to upper and lower case, leaves the current choice alone.
// While loading, that is the default set just before, such as today's weekday.
void SchedulerForm::choose(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        combo->setCurrentIndex(i);
}

// Reads the widgets without judging them, hidden and disabled ones included; check() and save()
// decide which values count.
ScheduleEntries SchedulerForm::entries() const {
    using Kind = ScheduleEntries::Kind;
    ScheduleEntries e;
    e.Scheduler_ID = m_idLabel->text();
    e.timing = m_specific->isChecked() ? ScheduleEntries::Timing::SpecificTime
               : m_sun->isChecked()    ? ScheduleEntries::Timing::SunRiseSunSet
                                       : ScheduleEntries::Timing::None;
    e.startDate = m_startDate->dateTime();
    e.specificTime = m_specificTime->time();
    e.hoursOffset = m_hours->time();
    e.beforeAfter = m_beforeAfter->currentText();
    e.sunriseSunset = m_sunriseSunset->currentText();
    e.recurs = m_recurs->isChecked();
    // The kind is reported even when the recurrence box is off, so `recurs` has to be looked at
    // first, as check() and save() do.
    e.kind = m_daily->isChecked()     ? Kind::Daily
             : m_weekly->isChecked()  ? Kind::Weekly
             : m_monthly->isChecked() ? Kind::Monthly
             : m_yearly->isChecked()  ? Kind::Yearly
             : m_group->isChecked()   ? Kind::Group
                                      : Kind::None;
    e.dailyChoice = m_d1->isChecked() ? 1 : m_d2->isChecked() ? 2 : m_d3->isChecked() ? 3 : 0;
    e.D1_EveryXDays = m_d1Days->text();
    e.W_EveryXWeeks = m_weeks->text();
    for (int i = 0; i < 7; ++i)
        e.weekDays[i] = m_weekDays[i]->isChecked();
    e.monthlyChoice = m_m1->isChecked() ? 1 : m_m2->isChecked() ? 2 : 0;
    e.M1_EveryWhatDay = m_m1Day->text();
    e.M1_OfEveryXMonths = m_m1Months->text();
    e.M2_TheWhatDay = m_m2Ordinal->currentText();
    e.M2_OfEveryWhatDay = m_m2Weekday->currentText();
    e.M2_OfEveryXMonths = m_m2Months->text();
    e.yearlyChoice = m_y1->isChecked() ? 1 : m_y2->isChecked() ? 2 : 0;
    e.Y1_EveryWhatDay = m_y1Day->text();
    e.Y1_OfEveryNameofMonth = m_y1Month->currentText();
    e.Y2_TheFirstSecondThirdFourthLast = m_y2Ordinal->currentText();
    e.Y2_DayofWeek = m_y2Weekday->currentText();
    e.Y2_OfEveryNameofMonth = m_y2Month->currentText();
    // Groups start at index 0 here, but macros and exceptions start at 1, since their first entry
    // is not a stored row. Choosing that entry, or nothing, leaves the value empty.
    if (m_groupDates->currentIndex() >= 0)
        e.Group_ID = m_groupDates->currentData().toLongLong();
    if (m_macro->currentIndex() >= 1)
        e.Macro_ID = m_macro->currentData().toLongLong();
    if (m_exceptions->currentIndex() >= 1)
        e.ExceptionsGroup_ID = m_exceptions->currentData().toLongLong();
    return e;
}

void SchedulerForm::SaveButton_Click() {
    // save() has already shown the reason for a refusal, so the window just stays open with the
    // entries as they were.
    if (!m_save.save(entries(), this).saved)
        return;
    // Called before close(), while the window is still there.
    if (saved)
        saved();
    close();
}

void SchedulerForm::CancelButton_Click() {
    close();
}

void SchedulerForm::reject() {
    // Escape presses "Cancel".
    CancelButton_Click();
}

void SchedulerForm::closeEvent(QCloseEvent* event) {
    // The close box, "Cancel" and Escape all end the window here; the
    // dialog's own handling would ask reject() again.
    event->accept();
}

// Returns false, with the form untouched, when the query fails or finds no row. The inner join
// also drops a schedule whose macro no longer exists, so that one cannot be loaded either.
bool SchedulerForm::LoadSchedule(qint64 Scheduler_ID) {
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT Scheduler.*, Macros.Macro AS MacroName FROM Scheduler INNER JOIN "
            "Macros ON Scheduler.Macro_ID = Macros.Macro_ID WHERE Scheduler.Scheduler_ID = ?")))
        return false;
    q.addBindValue(Scheduler_ID);
    if (!q.exec() || !q.next())
        return false;
    const QSqlRecord r = q.record();
    // A column that the record does not have reads as a null value, just like a stored NULL, so
    // yes() takes it for no and text() for "".
    auto v = [&](const char* field) { return r.value(QLatin1String(field)); };
    auto text = [&](const char* field) { return v(field).isNull() ? QString() : v(field).toString(); };

    // Nothing of a schedule shown before may stay behind.
    LoadDefaultsforControls();

    const QString startTime = text("StartTime").trimmed();
    const QDateTime startDate = schedule::readStoredDateTime(v("StartDate"));
    // A filled StartTime marks a specific time, an empty one a sunrise or sunset schedule. Text
    // that is not a valid "HH:mm" leaves the picker as it was.
    if (!startTime.isEmpty()) {
        m_specific->setChecked(true);
        const QTime t = QTime::fromString(startTime, QStringLiteral("HH:mm"));
        if (t.isValid())
            m_specificTime->setTime(t);
    } else {
        m_sun->setChecked(true);
        const QTime h = QTime::fromString(text("Hours").trimmed(), QStringLiteral("HH:mm"));
        if (h.isValid())
            m_hours->setTime(h);
        // Uses the list positions given in LoadDefaultsforControls(): Before = 1 chooses index 0,
        // and Sunset = 1 chooses index 1.
        m_beforeAfter->setCurrentIndex(yes(v("Before")) ? 0 : 1);
        m_sunriseSunset->setCurrentIndex(yes(v("Sunset")) ? 1 : 0);
    }
    if (startDate.isValid())
        m_startDate->setDateTime(startDate);

    // Should a row carry several flags, the first in the order daily, weekly, monthly, yearly
    // wins. A group of dates counts only when none of the four is set.
    const bool daily = yes(v("RecurringDaily")), weekly = yes(v("RecurringWeekly")),
               monthly = yes(v("RecurringMonthly")), yearly = yes(v("RecurringYearly"));
    const bool group = !daily && !weekly && !monthly && !yearly && yes(v("GroupDate"));
    // The defaults have just cleared this box, so checking it fires the handler that shows the
    // recurrence frame and makes the window taller.
    if (daily || weekly || monthly || yearly || group)
        m_recurs->setChecked(true);
    // Fires MacroCombo_Click(), which ignores any entry but the first.
    choose(m_macro, text("MacroName"));

    if (daily) {
        m_daily->setChecked(true);
        // NULL converts to 0, so an unused interval falls through to the weekday and weekend
        // flags. With none of the three set, the default of every 1 day remains.
        if (v("D1_EveryXDays").toLongLong() != 0) {
            m_d1->setChecked(true);
            m_d1Days->setText(numberText(v("D1_EveryXDays")));
        } else if (yes(v("D2_EveryWeekDay"))) {
            m_d2->setChecked(true);
        } else if (yes(v("D3_EveryWeekEndDay"))) {
            m_d3->setChecked(true);
        }
    } else if (weekly) {
        m_weekly->setChecked(true);
        m_weeks->setText(numberText(v("W_EveryXWeeks")));
        const char* days[] = {"W_Mon", "W_Tues", "W_Wed", "W_Thurs", "W_Fri", "W_Sat", "W_Sun"};
        for (int i = 0; i < 7; ++i) {
            // Only ticks are set, since the defaults have cleared all seven boxes.
            if (yes(v(days[i])))
                m_weekDays[i]->setChecked(true);
        }
    } else if (monthly) {
        m_monthly->setChecked(true);
        // A day number above 0 marks the first monthly choice. save() writes that column for this
        // choice alone, so a NULL or 0 means an ordinal weekday. The yearly branch below decides
        // the same way.
        if (v("M1_EveryWhatDay").toLongLong() > 0) {
            m_m1->setChecked(true);
            m_m1Day->setText(numberText(v("M1_EveryWhatDay")));
            m_m1Months->setText(numberText(v("M1_OfEveryXMonths")));
        } else {
            m_m2->setChecked(true);
            choose(m_m2Ordinal, text("M2_TheWhatDay"));
            choose(m_m2Weekday, text("M2_OfEveryWhatDay"));
            m_m2Months->setText(numberText(v("M2_OfEveryXMonths")));
        }
    } else if (yearly) {
        m_yearly->setChecked(true);
        if (v("Y1_EveryWhatDay").toLongLong() > 0) {
            m_y1->setChecked(true);
            m_y1Day->setText(numberText(v("Y1_EveryWhatDay")));
            choose(m_y1Month, text("Y1_OfEveryNameofMonth"));
        } else {
            m_y2->setChecked(true);
            choose(m_y2Ordinal, text("Y2_TheFirstSecondThirdFourthLast"));
            choose(m_y2Weekday, text("Y2_DayofWeek"));
            choose(m_y2Month, text("Y2_OfEveryNameofMonth"));
        }
    } else if (group) {
        m_group->setChecked(true);
        // The key is converted to a 64-bit number, the type entries() reads back from the list. A
        // group that is not listed gives -1, and the list keeps its present choice.
        const int i = v("Group_ID").isNull() ? -1 : m_groupDates->findData(v("Group_ID").toLongLong());
        if (i >= 0)
            m_groupDates->setCurrentIndex(i);
    }

    // LoadDefaultsforControls() does not touch this list, so the choice of an earlier schedule is
    // cleared here.
    m_exceptions->setCurrentIndex(-1);
    if (!v("ExceptionsGroup_ID").isNull()) {
        const int i = m_exceptions->findData(v("ExceptionsGroup_ID").toLongLong());
        // Position 0 is "<No Exceptions>", so a group can only be found from 1 on; if it is not
        // listed, nothing stays chosen.
        if (i >= 1)
            m_exceptions->setCurrentIndex(i);
    }
    return true;
}
