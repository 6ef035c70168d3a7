/*
 * Shows the planned schedules as seen from one picked day, with that day's sun times, daylight
 * saving state and group memberships. A new date arrives through the picker's dateChanged and
 * rebuilds the whole view; the minute timer and changes to schedules rebuild just the grid. The
 * chosen schedule is kept as an id in m_selected, since rows are thrown away on a rebuild, and the
 * edit, delete and toggle buttons act on it. RefreshGrid plans from the picked day, reads the
 * list, then plans again from the present, so those steps must keep their order.
 */
#include "scheduler/ShowSchedulesForm.h"

#include "core/Station.h"
#include "core/TimeZoneInfo.h"
#include "core/Twips.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/ScheduleListStore.h"
#include "scheduler/ScheduleRules.h"
#include "scheduler/SchedulerForm.h"

#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

using design::kTwipsPerPixel;
using design::px;
// What the window's frame adds to its client width, in twips.
constexpr int kFrameTwips = 120;
constexpr int kClientWidthTwips = 13095;
constexpr int kClientHeightTwips = 8040;

// A colour value written 0xBBGGRR.
QColor bgr(unsigned value) {
    // The lowest byte is red, so 0xC0C0FF gives red 255, green 192, blue 192, a pale red. Passing
    // the value straight to QColor would swap red and blue.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

const unsigned kToday = 0xC0FFFF;
const unsigned kLater = 0x00FFFF;
const unsigned kDisabled = 0xC0C0FF;
const unsigned kRecent = 0xFFC0C0;
const unsigned kEnable = 0xC0FFC0;

template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* swatch(unsigned colour, const char* name, QWidget* parent) {
    auto* s = named(new QLabel(parent), name);
    s->setFixedSize(px(375), px(255));
    s->setAutoFillBackground(true);
    QPalette p = s->palette();
    p.setColor(QPalette::Window, bgr(colour));
    s->setPalette(p);
    return s;
}

const QLocale& english() {
    static const QLocale l(QLocale::English, QLocale::UnitedKingdom);
    return l;
}

void setButtonColour(QPushButton* b, const QColor& c) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, c);
    b->setPalette(p);
    b->setAutoFillBackground(true);
}

} // namespace

ShowSchedulesForm::ShowSchedulesForm(Station& station, ScheduleEngine& engine, QWidget* parent)
    : QWidget(parent, Qt::Window), m_station(station), m_engine(engine) {
    setObjectName(QStringLiteral("ShowSchedulesForm"));
    setWindowTitle(QStringLiteral("Schedules"));
    setAttribute(Qt::WA_DeleteOnClose);
    build();
    // Form_Load
    m_picker->setDate(m_station.clock().today());
    // setDate emits dateChanged only when the date differs from the one the picker holds, so the
    // first fill is asked for outright. It has to follow build(), which makes the widgets it
    // writes to.
    ShowSchedulesforThisDateDTPicker_Change();
    // Below its minimum the window snaps back; the first showing does so for
    // the size it was made with.
    textroom::keepAtLeast(this, QSize(px(kMinWidthTwips - kFrameTwips), px(kMinHeightTwips - 420)));
    m_timer.setObjectName(QStringLiteral("CheckforTimeDateChange"));
    m_timer.setParent(this);
    // Single shot, since CheckforTimeDateChange_Timer sets the next delay itself; the first run,
    // after 100 ms, brings it into step with the minute.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ShowSchedulesForm::CheckforTimeDateChange_Timer);
    m_timer.start(100);
}

ShowSchedulesForm::~ShowSchedulesForm() = default;

void ShowSchedulesForm::build() {
    auto* top = new QHBoxLayout;
    auto* pickerColumn = new QGridLayout;
    pickerColumn->addWidget(
        named(new QLabel(QStringLiteral("Show Me Scheduled events for:"), this), "Label1"), 0, 0, 1, 3);
    m_picker = named(new QDateEdit(this), "ShowSchedulesforThisDateDTPicker");
    m_picker->setLocale(english());
    m_picker->setDisplayFormat(QStringLiteral("dddd,  d/MMM/yyyy"));
    m_picker->setCalendarPopup(true);
    // "Wednesday, 16/Dec/2026" as whole as "Friday, 31/Dec/9999".
    textroom::showDatesWhole(m_picker);
    pickerColumn->addWidget(m_picker, 1, 0);
    auto* upDown = named(new QWidget(this), "UpDown1");
    auto* upDownLayout = new QVBoxLayout(upDown);
    upDownLayout->setContentsMargins(0, 0, 0, 0);
    upDownLayout->setSpacing(0);
    auto* up = named(new QToolButton(upDown), "UpDown1Up");
    up->setArrowType(Qt::UpArrow);
    auto* down = named(new QToolButton(upDown), "UpDown1Down");
    down->setArrowType(Qt::DownArrow);
    upDownLayout->addWidget(up);
    upDownLayout->addWidget(down);
    pickerColumn->addWidget(upDown, 1, 1);
    m_today = named(new QPushButton(QStringLiteral("Go to Today"), this), "TodayButton");
    setButtonColour(m_today, bgr(kToday));
    pickerColumn->addWidget(m_today, 1, 2);
    m_note =
        named(new QLabel(QStringLiteral("Note: you are not looking at Today's Date"), this), "NoteLabel");
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setAutoFillBackground(true);
    {
        QPalette p = m_note->palette();
        p.setColor(QPalette::WindowText, bgr(0x0000FF));
        p.setColor(QPalette::Window, Qt::white);
        m_note->setPalette(p);
    }
    pickerColumn->addWidget(m_note, 2, 0);
    top->addLayout(pickerColumn);
    top->addStretch();
    auto* legend = new QGridLayout;
    // RefreshGrid paints with the same colour constants, so a changed meaning there needs a
    // changed text here.
    const struct {
        unsigned colour;
        const char* shape;
        const char* label;
        const char* text;
    } legendRows[] = {{kToday, "Shape1", "Label2", "= events for today"},
                      {kLater, "Shape2", "Label3", "= events sometime in the future"},
                      {kDisabled, "Shape3", "Label6", "= temporarily disabled by user"},
                      {kRecent, "Shape4", "Label7", "= was recently edited (<10min)"}};
    int row = 0;
    for (const auto& l : legendRows) {
        legend->addWidget(swatch(l.colour, l.shape, this), row, 0);
        legend->addWidget(named(new QLabel(QLatin1String(l.text), this), l.label), row, 1);
        ++row;
    }
    top->addLayout(legend);

    // Column 0 carries the schedule's id as text and is hidden below; the selection handler reads
    // it back from there, so code that moves columns must keep it in place.
    m_grid = named(new QTableWidget(0, 6, this), "FlexGrid");
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setMinimumSectionSize(px(300));
    m_grid->verticalHeader()->setDefaultSectionSize(px(300));
    m_grid->horizontalHeader()->setStretchLastSection(false);
    {
        QPalette p = m_grid->palette();
        p.setColor(QPalette::Base, bgr(kToday));
        p.setColor(QPalette::Text, Qt::black);
        m_grid->setPalette(p);
    }
    m_grid->setWordWrap(true);
    m_grid->setHorizontalHeaderLabels({QString(), QStringLiteral("Day"), QStringLiteral("Date"),
                                       QStringLiteral("Time"), QStringLiteral("Schedule Description"),
                                       QStringLiteral("Macro it will run")});
    for (int c = 0; c < 6; ++c) {
        if (QTableWidgetItem* h = m_grid->horizontalHeaderItem(c))
            h->setForeground(bgr(0xC00000));
    }
    m_grid->setColumnHidden(0, true);

    m_extra =
        named(new QGroupBox(QStringLiteral("Extra Information about this Date"), this), "ExtraInfoFrame");
    auto* eg = new QGridLayout(m_extra);
    auto valueLabel = [this](const char* name, const QString& text) {
        auto* l = named(new QLabel(text, m_extra), name);
        l->setFrameShape(QFrame::Box);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto* sunriseCaption = named(new QLabel(QStringLiteral("Sunrise"), m_extra), "Label4");
    sunriseCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sunrise = valueLabel("SunriseLabel", QStringLiteral("Sunrise"));
    auto* sunsetCaption = named(new QLabel(QStringLiteral("Sunset"), m_extra), "Label5");
    sunsetCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sunset = valueLabel("SunSetLabel", QStringLiteral("Sunset"));
    auto* dstCaption = named(new QLabel(QStringLiteral("Daylight Savings"), m_extra), "Label8");
    dstCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_daylight = valueLabel("DayLightSavingsLabel", QStringLiteral("Daylight Savings is Active"));
    m_daylightText = named(new QPlainTextEdit(m_extra), "DayLightSavingsTextBox");
    m_daylightText->setReadOnly(true);
    m_daylightText->setFrameShape(QFrame::NoFrame);
    {
        QPalette p = m_daylightText->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
        m_daylightText->setPalette(p);
    }
    m_memberLabel = named(new QLabel(QStringLiteral("Member of Group"), m_extra), "MemberofGroupLabel");
    m_memberLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_memberText = named(new QPlainTextEdit(m_extra), "MemberofGroupTextBox");
    m_memberText->setReadOnly(true);
    eg->addWidget(sunriseCaption, 0, 0);
    eg->addWidget(m_sunrise, 0, 1);
    eg->addWidget(sunsetCaption, 1, 0);
    eg->addWidget(m_sunset, 1, 1);
    eg->addWidget(dstCaption, 0, 2);
    eg->addWidget(m_daylight, 0, 3);
    eg->addWidget(m_daylightText, 1, 3, 2, 1);
    eg->addWidget(m_memberLabel, 0, 4);
    eg->addWidget(m_memberText, 0, 5, 3, 1);
    // The text boxes' spare height goes to the row below the values, which
    // keep one line each.
    eg->setRowStretch(2, 1);

    m_create =
        named(new QPushButton(QStringLiteral("Create a New Schedule"), this), "CreateNewScheduleButton");
    setButtonColour(m_create, bgr(kToday));
    m_edit = named(new QPushButton(QStringLiteral("Edit this Schedule"), this), "EditExistingScheduleButton");
    m_delete = named(new QPushButton(QStringLiteral("Delete this Schedule"), this), "DeleteScheduleButton");
    m_toggle =
        named(new QPushButton(QStringLiteral("Disable this Schedule"), this), "DisableEnableSchedulebutton");
    m_toggle->setAutoFillBackground(true);
    m_cancel = named(new QPushButton(QStringLiteral("Ok"), this), "CancelButton");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_create, m_edit, m_delete, m_toggle})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_extra);
    layout->addLayout(buttons);

    // Connected after the widgets are made, since the handler writes to the grid, the labels and
    // the Today button.
    connect(m_picker, &QDateEdit::dateChanged, this, [this] { ShowSchedulesforThisDateDTPicker_Change(); });
    connect(up, &QToolButton::clicked, this, &ShowSchedulesForm::UpDown1_UpClick);
    connect(down, &QToolButton::clicked, this, &ShowSchedulesForm::UpDown1_DownClick);
    connect(m_today, &QPushButton::clicked, this, &ShowSchedulesForm::TodayButton_Click);
    connect(m_create, &QPushButton::clicked, this, &ShowSchedulesForm::CreateNewScheduleButton_Click);
    connect(m_edit, &QPushButton::clicked, this, &ShowSchedulesForm::EditExistingScheduleButton_Click);
    connect(m_delete, &QPushButton::clicked, this, &ShowSchedulesForm::DeleteScheduleButton_Click);
    connect(m_toggle, &QPushButton::clicked, this, &ShowSchedulesForm::DisableEnableSchedulebutton_Click);
    connect(m_cancel, &QPushButton::clicked, this, &ShowSchedulesForm::CancelButton_Click);
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, [this] {
        // RefreshGrid empties and refills the table, which changes the selection by itself;
        // without this test m_selected would be lost in the middle of a refresh.
        if (m_refreshing)
            return;
        const QList<QTableWidgetItem*> items = m_grid->selectedItems();
        if (items.isEmpty()) {
            m_selected.reset();
            return;
        }
        // The selection supplies just the row; the id comes from the hidden column 0. A missing
        // cell leaves nothing chosen, and FlexGrid_Click then returns at once.
        const QTableWidgetItem* id = m_grid->item(items.first()->row(), 0);
        m_selected = id ? std::optional<qint64>(id->text().toLongLong()) : std::nullopt;
        FlexGrid_Click();
    });

    resize(px(kClientWidthTwips), px(kClientHeightTwips));
    layoutColumns();
}

QDate ShowSchedulesForm::shownDay() const {
    return m_picker->date();
}

// Shares out what is left after 400 twips are taken off. A grid of 12615 twips leaves 12215, which
// gives 1344, 1344, 1222, 4886 and 3420. Each is rounded by itself, so the sum can miss slightly,
// here by one.
std::array<int, 5> ShowSchedulesForm::columnWidths(int gridTwips) {
    static const double shares[5] = {0.11, 0.11, 0.10, 0.40, 0.28};
    std::array<int, 5> w{};
    for (int i = 0; i < 5; ++i)
        w[size_t(i)] = int(std::nearbyint(shares[i] * (gridTwips - 400)));
    return w;
}

void ShowSchedulesForm::layoutColumns() {
    // The window's outer width, never below its minimum.
    // Until it is seen the window has the width it was made with; showing it
    // snaps it to its minimum.
    const int clientTwips = isVisible() ? width() * kTwipsPerPixel : kClientWidthTwips;
    // Before showing, 13095 + 120 = 13215 twips, and less 600 the grid gets 12615. Once visible,
    // the width in pixels is turned into twips and held at kMinWidthTwips or more.
    const int W =
        isVisible() ? std::max(clientTwips + kFrameTwips, kMinWidthTwips) : clientTwips + kFrameTwips;
    m_columnTwips = columnWidths(W - 600);
    m_grid->setColumnWidth(0, 0);
    // The widths array has no entry for the hidden id column, so grid column 1 takes index 0.
    for (int c = 1; c <= 5; ++c)
        m_grid->setColumnWidth(c, int(std::nearbyint(m_columnTwips[size_t(c - 1)] / double(kTwipsPerPixel))));
    m_grid->resizeRowsToContents();
}

void ShowSchedulesForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The columns made with the window keep the widths of its first size
    // until it is seen.
    if (isVisible() && !isMinimized())
        layoutColumns();
}

void ShowSchedulesForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutColumns();
    m_cancel->setFocus();
}

void ShowSchedulesForm::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    Form_Click();
}

void ShowSchedulesForm::Form_Click() {
    m_grid->clearSelection();
    m_grid->setCurrentItem(nullptr);
    m_selected.reset();
}

void ShowSchedulesForm::setToggleIdle() {
    // This text doubles as a state: DisableEnableSchedulebutton_Click compares with it and does
    // nothing while it is shown, so both strings have to change together.
    m_toggle->setText(QStringLiteral("Enable/Disable"));
    setButtonColour(m_toggle, QApplication::palette().color(QPalette::Button));
}

// Rebuilds the rows, then puts back the scroll position and the chosen row. There must be no early
// return: it would leave m_refreshing set, the grid hidden and the plan counted from the shown
// day.
void ShowSchedulesForm::RefreshGrid() {
    m_refreshing = true;
    const QDate day = shownDay();
    const QDateTime now = m_station.clock().now();
    m_engine.CalcNextDateTimeforThisSchedule(schedule::wallClock(day));
    m_grid->setVisible(false);
    // Read before the rows go: an empty table has no scroll range, and its bar falls back to 0.
    const int topRow = m_grid->verticalScrollBar()->value();
    m_grid->clearContents();
    m_grid->setRowCount(0);
    layoutColumns();

    const QList<schedulelist::Planned> planned = schedulelist::planned(m_station.MainDb());
    const QDateTime nowWall = schedule::wallClock(now);
    const QString nowHHMM = now.toString(QStringLiteral("HH:mm"));
    int keep = -1;
    for (const schedulelist::Planned& p : planned) {
        const int r = m_grid->rowCount();
        m_grid->insertRow(r);
        const QString texts[6] = {QString::number(p.id),
                                  QLocale::c().toString(p.when.date(), QStringLiteral("dddd")),
                                  m_engine.regionalFormat().shortDate(p.when.date()),
                                  p.when.toString(QStringLiteral("HH:mm")),
                                  m_engine.GetScheduleDescription(p.id),
                                  p.macro};
        // Later tests win: a disabled schedule on another day is painted as disabled, not as
        // later.
        QColor background = bgr(kToday);
        if (p.when.date() != day)
            background = bgr(kLater);
        if (p.disabled)
            background = bgr(kDisabled);
        // Struck out when the shown day is today and the event's minute has come: at 14:30,
        // today's rows of 09:05 and 14:30 are struck, 14:31 is not. Comparing text works because
        // HH:mm is zero-padded, so text order is time order.
        const bool struck = day == now.date() && p.when.date() == now.date() &&
                            p.when.toString(QStringLiteral("HH:mm")) <= nowHHMM;
        // Less than 600 seconds on either side of the present counts, so 599 is recent and 600 is
        // not.
        const bool recent = p.added.isValid() && std::abs(p.added.secsTo(nowWall)) < 600;
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c >= 1 && c <= 3)
                item->setTextAlignment(Qt::AlignCenter);
            // The recent colour covers columns 0 and 1; as 0 is hidden, it shows in the Day cell
            // while the rest of the row keeps its own colour.
            item->setBackground(recent && c <= 1 ? bgr(kRecent) : background);
            item->setForeground(Qt::black);
            if (struck) {
                QFont f = item->font();
                f.setStrikeOut(true);
                item->setFont(f);
            }
            m_grid->setItem(r, c, item);
        }
        // Looks the choice up by id, as its row may have moved. The first match wins if an id is
        // listed twice.
        if (m_selected && *m_selected == p.id && keep < 0)
            keep = r;
    }
    // A description longer than its column wraps onto more lines of its row.
    m_grid->resizeRowsToContents();
    m_grid->verticalScrollBar()->setValue(topRow);
    m_grid->setVisible(true);
    // The operator's choice stays chosen while its schedule is listed; a
    // refresh never makes a choice of its own.
    m_grid->clearSelection();
    m_grid->setCurrentItem(nullptr);
    if (keep >= 0)
        m_grid->selectRow(keep);
    else
        m_selected.reset();
    setToggleIdle();
    // The engine is shared with the rest of the program, so its plan must not stay counted from
    // the browsed day once the grid is filled.
    m_engine.CalcNextDateTimeforThisSchedule(nowWall);
    m_refreshing = false;
}

void ShowSchedulesForm::ShowSchedulesforThisDateDTPicker_Change() {
    const QDate d = shownDay();
    const QStringList groups = schedulelist::groupsOfDate(m_station.MainDb(), d);
    m_memberText->setPlainText(groups.isEmpty() ? QString()
                                                : QStringLiteral("This date is a member of ") +
                                                      groups.join(QStringLiteral(", ")));
    m_memberText->setVisible(!groups.isEmpty());
    m_memberLabel->setVisible(!groups.isEmpty());

    RefreshGrid();

    const bool notToday = d != m_station.clock().today();
    m_today->setVisible(notToday);
    m_note->setVisible(notToday);

    const SunRiseSunset& sun = m_engine.sunCalculator();
    QTime rise = sun.GetSunrise(d);
    QTime set = sun.GetSunset(d);
    rise = QTime(rise.hour(), rise.minute());
    set = QTime(set.hour(), set.minute());
    const QDateTime M(d, rise, Qt::UTC);
    TimeZoneInfo& zone = m_station.timeZone();
    // The same sunrise in two forms: M carries the wall clock reading merely labelled as UTC, mUtc
    // is the true UTC moment. IsDaylightSaving is given the first, observesDaylightSaving and
    // GetDaylightBias the second, so do not swap them.
    const QDateTime mUtc = QDateTime(d, rise, zone.zone()).toUTC();
    if (zone.observesDaylightSaving(mUtc)) {
        const bool inForce = zone.IsDaylightSaving(M);
        if (inForce) {
            m_daylight->setText(QStringLiteral("Active"));
            // The same shift as planning makes: the zone's own daylight bias.
            const int shift = std::abs(zone.GetDaylightBias(mUtc)) * 60;
            // The calculator's times are taken as standard time here. A bias of 60 minutes, of
            // either sign, gives 3600 seconds, and 06:12 becomes 07:12.
            rise = rise.addSecs(shift);
            set = set.addSecs(shift);
        } else {
            m_daylight->setText(QStringLiteral("Not Active"));
        }
        // The answer is dropped here; NextDaylightChange is a field on the zone, read straight
        // after this call for M, so keep the two together.
        zone.IsDaylightSaving(M);
        const QDateTime next = zone.NextDaylightChange;
        m_daylightText->setPlainText((inForce ? QStringLiteral("Daylight Saving Time ends on ")
                                              : QStringLiteral("Daylight Saving Time begins on ")) +
                                     english().toString(next, QStringLiteral("dddd, dd MMMM yyyy")) +
                                     QStringLiteral(" at ") +
                                     english().toString(next, QStringLiteral("h:mm ap")));
    } else {
        m_daylight->setText(QStringLiteral("Not Used Here"));
        m_daylightText->setPlainText(QStringLiteral("(This TimeZone does not use Daylight Savings)"));
    }
    m_sunrise->setText(rise.toString(QStringLiteral("HH:mm")));
    m_sunset->setText(set.toString(QStringLiteral("HH:mm")));
}

void ShowSchedulesForm::TodayButton_Click() {
    const QDate today = m_station.clock().today();
    // Setting the date the picker already holds emits nothing, so the view is refreshed directly;
    // otherwise dateChanged does it, and calling both would do the work twice.
    if (m_picker->date() == today)
        ShowSchedulesforThisDateDTPicker_Change();
    else
        m_picker->setDate(today);
}

void ShowSchedulesForm::UpDown1_DownClick() {
    m_picker->setDate(m_picker->date().addDays(-1));
}

void ShowSchedulesForm::UpDown1_UpClick() {
    m_picker->setDate(m_picker->date().addDays(1));
}

void ShowSchedulesForm::CheckforTimeDateChange_Timer() {
    RefreshGrid();
    // Waits out the rest of the running minute: 15 seconds past gives 45000 ms, 0 gives 60000. The
    // clock is read after the refresh, so the time that took is not added to the wait.
    const int s = m_station.clock().now().time().second();
    m_timer.start((60 - s) * 1000);
}

// Makes the toggle button offer the opposite of the stored state: Enable in pale green for a
// disabled schedule, Disable in pale red otherwise. If the database gives no state for the id, the
// button is left as it is.
void ShowSchedulesForm::FlexGrid_Click() {
    if (!m_selected)
        return;
    const std::optional<bool> disabled = schedulelist::isDisabled(m_station.MainDb(), *m_selected);
    if (!disabled)
        return;
    if (*disabled) {
        m_toggle->setText(QStringLiteral("Enable this Schedule"));
        setButtonColour(m_toggle, bgr(kEnable));
    } else {
        m_toggle->setText(QStringLiteral("Disable this Schedule"));
        setButtonColour(m_toggle, bgr(kDisabled));
    }
}

// Reuses one editor. A visible one comes back as it is, so work in progress is not reset; a hidden
// one returns to the defaults; if there is none, one is made as a child of this window. Callers
// set the id afterwards.
SchedulerForm* ShowSchedulesForm::editorForNew() {
    if (m_editor && m_editor->isVisible())
        return m_editor;
    if (!m_editor) {
        m_editor = new SchedulerForm(m_station, m_engine, this);
        m_editor->setWindowFlag(Qt::Window);
        // The grid is rebuilt after a save. The editor is a child of the window captured here and
        // goes with it.
        m_editor->saved = [this] { RefreshGrid(); };
    } else {
        // A hidden editor still holds what it held last; a new schedule
        // starts from the defaults.
        m_editor->LoadDefaultsforControls();
    }
    // Looks at showMacroForm when called, so the owner may set it after the editor exists. With no
    // handler, closed runs at once, so the editor is not left waiting.
    m_editor->showMacroForm = [this](std::function<void()> closed) {
        if (showMacroForm)
            showMacroForm(std::move(closed));
        else if (closed)
            closed();
    };
    return m_editor;
}

// Expects m_editor to exist, so editorForNew comes first. raise and activateWindow matter for an
// editor already open behind another window, which show leaves where it is.
void ShowSchedulesForm::showEditor() {
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
}

void ShowSchedulesForm::CreateNewScheduleButton_Click() {
    SchedulerForm* editor = editorForNew();
    // An editor that is still open may carry the id of the schedule it was editing, so the label
    // is emptied for the new one.
    editor->Scheduler_IDLabel()->setText(QString());
    editor->RefreshExceptionsList();
    showEditor();
    RefreshGrid();
}

// With nothing chosen the id stays empty and LoadSchedule is skipped, so the button opens the
// editor just as Create a New Schedule does.
void ShowSchedulesForm::EditExistingScheduleButton_Click() {
    const QString identity = m_selected ? QString::number(*m_selected) : QString();
    SchedulerForm* editor = editorForNew();
    editor->Scheduler_IDLabel()->setText(identity);
    editor->RefreshExceptionsList();
    if (m_selected)
        editor->LoadSchedule(*m_selected);
    showEditor();
    RefreshGrid();
}

// Asks first, with No as the default, even when nothing is chosen. m_selected is read after the
// answer, so if a timer refresh has dropped the choice meanwhile, nothing is deleted.
void ShowSchedulesForm::DeleteScheduleButton_Click() {
    const QMessageBox::StandardButton answer = showMessage(
        this, QStringLiteral("Are you sure that you wish to delete the Schedule that you have highlighted?"),
        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QStringLiteral("Delete Scheduled Event?"),
        QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (m_selected) {
        schedulelist::deleteSchedule(m_station.MainDb(), *m_selected);
        m_selected.reset();
    }
    RefreshGrid();
}

void ShowSchedulesForm::DisableEnableSchedulebutton_Click() {
    if (m_toggle->text() == QLatin1String("Enable/Disable"))
        return;
    // After a click on the background the button can still carry a schedule's wording with nothing
    // chosen; the click then just refreshes, which makes it idle again.
    if (m_selected)
        schedulelist::toggleDisabled(m_station.MainDb(), *m_selected);
    RefreshGrid();
}

void ShowSchedulesForm::CancelButton_Click() {
    // Nothing is left to store here: deletions and toggles went to the database when they were
    // made. Closing also deletes the window.
    close();
}
