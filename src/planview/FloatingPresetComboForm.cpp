/*
 * Runs a floating tool window that recalls or saves a lighting preset of one area and, when opened
 * out, sets, flashes and re-reads the levels of the channels tied to one plan indicator. Gaining
 * the focus collapses the panel and rebuilds its rows from the database; losing it to another
 * ordinary window of the program restores a flashing channel and closes the panel. Levels mostly
 * travel through the sliders, whose valueChanged signal sends to the network, so code that moves a
 * slider also sends unless it blocks that signal. Rows are numbered from 1 but stored from index
 * 0. PlanIndicatorID and IndicatorArea must be set before the panel takes the focus.
 */
#include "planview/FloatingPresetComboForm.h"

#include "core/BoundQuery.h"
#include "core/ConfigFormSettings.h"
#include "core/LiteralText.h"
#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "core/Station.h"
#include "core/ui/TextRoom.h"
#include "netlink/NetLink.h"
#include "netlink/NetSenders.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QSqlError>
#include <QSqlQuery>
#include <QWindow>
#include <algorithm>

namespace {

int px(double twips) {
    return plangeom::toPixels(twips);
}

// Places a control by its design place in twips.
void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}

// In twips, like every size handed to place().
constexpr int kRowControlHeight = 285;
const QString kChecking = QStringLiteral("checking...");
const QString kNoResponse = QStringLiteral("no response");
// Stands in for a percentage while the level of a channel is not known.
const QString kNoLevel = QStringLiteral("--");

} // namespace

FloatingPresetComboForm::FloatingPresetComboForm(PlanView& owner, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_owner(owner) {
    // Form_Load has to come last in this constructor: it adds the first row inside m_picture1 and
    // shows or hides the buttons made here.
    setObjectName(QStringLiteral("FloatingPresetComboForm"));
    // An accepted close deletes the panel, so a plain pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    m_presetCombo = new QComboBox(this);
    m_presetCombo->setObjectName(QStringLiteral("PresetCombo"));
    // Editable so that the field can show text that is no entry, such as "checking..." or a preset
    // number beyond the list.
    m_presetCombo->setEditable(true);
    // Enter must not add typed text as an entry: an entry's position stands for its preset number.
    m_presetCombo->setInsertPolicy(QComboBox::NoInsert);
    // Completion could turn typed text into one of the entries, while typing is meant to leave
    // none selected.
    m_presetCombo->setCompleter(nullptr);
    m_presetCombo->setMaxVisibleItems(20);
    // The list shows a preset's number and all of its name.
    textroom::showEntriesWhole(m_presetCombo);
    place(m_presetCombo, 15, 15, 3600, 330);
    // Typed text selects no entry: Go and Save to Preset then do nothing.
    connect(m_presetCombo->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_presetCombo->currentIndex() < 0)
            return;
        QLineEdit* edit = m_presetCombo->lineEdit();
        // setCurrentIndex(-1) empties the field and setEditText puts the cursor at the end. The
        // text and the cursor are therefore put back, so that typing in the middle of a name goes
        // on where it was.
        const int cursor = edit->cursorPosition();
        const QSignalBlocker blocker(m_presetCombo);
        m_presetCombo->setCurrentIndex(-1);
        m_presetCombo->setEditText(text);
        edit->setCursorPosition(cursor);
    });

    m_goButton = new QPushButton(QStringLiteral("Go"), this);
    m_goButton->setObjectName(QStringLiteral("GoButton"));
    place(m_goButton, 3600, 0, 495, 360);
    m_channelsButton = new QPushButton(QStringLiteral("Channels"), this);
    m_channelsButton->setObjectName(QStringLiteral("ChannelsButton"));
    place(m_channelsButton, 0, 360, 4095, 345);
    m_refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    m_refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    place(m_refreshButton, 0, 720, 1095, 240);
    m_savetoPresetButton = new QPushButton(QStringLiteral("Save to Preset"), this);
    m_savetoPresetButton->setObjectName(QStringLiteral("SavetoPresetButton"));
    place(m_savetoPresetButton, 2400, 720, 1695, 240);
    m_picture1 = new QWidget(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    // A plain child widget does not paint its own background; without this the silver colour would
    // not show.
    m_picture1->setAutoFillBackground(true);
    QPalette silver = m_picture1->palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    m_picture1->setPalette(silver);
    place(m_picture1, 0, 960, kWidth, kCollapsedHeight);

    connect(m_goButton, &QPushButton::clicked, this, &FloatingPresetComboForm::GoButton_Click);
    connect(m_channelsButton, &QPushButton::clicked, this, &FloatingPresetComboForm::ChannelsButton_Click);
    connect(m_refreshButton, &QPushButton::clicked, this, &FloatingPresetComboForm::RefreshButton_Click);
    connect(m_savetoPresetButton, &QPushButton::clicked, this,
            &FloatingPresetComboForm::SavetoPresetButton_Click);

    // Names, paces and connects a timer without starting it.
    auto timer = [this](QTimer& t, const char* name, int interval, void (FloatingPresetComboForm::*tick)()) {
        t.setObjectName(QLatin1String(name));
        t.setInterval(interval);
        connect(&t, &QTimer::timeout, this, tick);
    };
    timer(m_checkPresetTimer, "CheckPresetTimer", 150, &FloatingPresetComboForm::CheckPresetTimer_Timer);
    timer(m_flashchanneltimer, "Flashchanneltimer", 1000, &FloatingPresetComboForm::Flashchanneltimer_Timer);
    timer(m_scrollIntervalTimer, "ScrollIntervalTimer", 200,
          &FloatingPresetComboForm::ScrollIntervalTimer_Timer);
    timer(m_unloadTimer, "UnloadTimer", 2000, &FloatingPresetComboForm::UnloadTimer_Timer);
    // The wait is a few tenths of a second long: a coarse timer could end it early.
    m_refreshWait.setSingleShot(true);
    m_refreshWait.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshWait, &QTimer::timeout, this, &FloatingPresetComboForm::refreshWaitEnded);
    // Ticks for the whole life of the panel and does nothing while no row flashes. The first
    // change after a click therefore comes anywhere up to a second later.
    m_flashchanneltimer.start();

    // The signal tells of every window of the program, so the slot has to sort out which of them
    // belong to the panel.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &FloatingPresetComboForm::focusWindowChanged);
    Form_Load();
}

FloatingPresetComboForm::~FloatingPresetComboForm() = default;

void FloatingPresetComboForm::Form_Load() {
    setPanelHeight(kCollapsedHeight);
    // Only the value 1 offers saving. It is read here once, not each time the panel opens out.
    m_saveOffered = m_owner.station().config().UserCanSaveLightingPresets == 1;
    m_presetCombo->setEditText(kChecking);
    ensureRow(1); // the template row, shown once it holds a channel
    showExpandedControls();
}

void FloatingPresetComboForm::fillPresets(int area) {
    // Clearing and filling move the current index; listeners must not take that for a choice of
    // the operator.
    const QSignalBlocker blocker(m_presetCombo);
    m_presetCombo->clear();
    // Entry i - 1 holds preset i, named or not. Saving and the preset check count on this order;
    // Go reads the number from the entry's data.
    for (int i = 1; i <= 96; ++i)
        m_presetCombo->addItem(QString::number(i), i);
    QSqlQuery q(m_owner.station().MainDb());
    if (db::runBound(q, QStringLiteral("SELECT Preset, PresetName FROM PresetNames WHERE Area = ?"),
                     {area})) {
        while (q.next()) {
            const int preset = q.value(0).toInt();
            const QString name = q.value(1).toString();
            // A row (5, "Dinner") turns entry 4 into "5 Dinner". Numbers outside 1 to 96 and empty
            // names are passed over, and of two names for one preset the one read last stays.
            if (preset >= 1 && preset <= 96 && !name.isEmpty())
                m_presetCombo->setItemText(preset - 1, QString::number(preset) + QLatin1Char(' ') + name);
        }
    } else {
        // The list stays usable after a failed read: its entries are then bare numbers.
        m_owner.station().AddDebug(QStringLiteral("Floating panel: the preset names of area ") +
                                   QString::number(area) + QStringLiteral(" could not be read: ") +
                                   q.lastError().text());
    }
    // Filling the list selects its first entry; nothing is known yet.
    m_presetCombo->setCurrentIndex(-1);
    m_presetCombo->setEditText(kChecking);
    // Must follow the naming of the entries, whose texts it measures.
    fitWidth();
}

void FloatingPresetComboForm::fitWidth() {
    // The design width is the least width, so the extra below is never negative.
    int widest = px(3600);
    for (int i = 0; i < m_presetCombo->count(); ++i)
        widest = std::max(widest, textroom::comboWidth(m_presetCombo, m_presetCombo->itemText(i)));
    // Kept for setPanelHeight, which sets the whole size and would otherwise cut the panel back to
    // its design width.
    m_extraWidth = widest - px(3600);
    const int extra = m_extraWidth;
    m_presetCombo->setGeometry(px(15), px(15), widest, px(330));
    // Each place and width is worked out from the design value, not from the present one, so
    // calling this again with shorter names narrows the panel instead of adding up.
    m_goButton->move(px(3600) + extra, 0);
    m_channelsButton->resize(px(4095) + extra, m_channelsButton->height());
    m_savetoPresetButton->move(px(2400) + extra, m_savetoPresetButton->y());
    m_picture1->resize(px(kWidth) + extra, m_picture1->height());
    setFixedSize(px(kWidth) + extra, height());
}

// ------------------------------------------------------------------ window

void FloatingPresetComboForm::setPanelHeight(int twips) {
    // A fixed size keeps the operator from resizing the window; the panel changes its height only
    // through this.
    setFixedSize(px(kWidth) + m_extraWidth, px(twips));
}

void FloatingPresetComboForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void FloatingPresetComboForm::Form_Resize() {
    // The panel area gets the full window height although it starts lower down; what reaches past
    // the window's bottom edge is clipped.
    m_picture1->resize(m_picture1->width(), height());
}

void FloatingPresetComboForm::showExpandedControls() {
    // Shows what m_channelsShown and m_saveOffered say, so it has to be called after either
    // changes.
    m_refreshButton->setVisible(m_channelsShown);
    m_savetoPresetButton->setVisible(m_channelsShown && m_saveOffered);
    m_picture1->setVisible(m_channelsShown);
}

bool FloatingPresetComboForm::ownWindow(QWindow* window) const {
    const QWindow* mine = windowHandle();
    // Walks up the chain of transient parents, so a window opened from the panel counts as the
    // panel. Before the panel has a native window, `mine` is null and nothing matches.
    for (const QWindow* w = window; w; w = w->transientParent()) {
        if (w == mine)
            return true;
    }
    return false;
}

void FloatingPresetComboForm::focusWindowChanged(QWindow* window) {
    // Another program taking the focus changes nothing among the station's windows.
    if (!window || m_closing)
        return;
    // Form_Activate runs only on the step from inactive to active. Moving between the panel and a
    // window opened from it does not collapse it or rebuild the rows.
    if (ownWindow(window)) {
        if (!m_active) {
            m_active = true;
            Form_Activate();
        }
        return;
    }
    // The open list of a combo box or a tool tip does not take the panel's place.
    if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return;
    // A panel that has not yet had the focus is not closed when the focus goes elsewhere.
    if (m_active) {
        m_active = false;
        Form_Deactivate();
    }
}

void FloatingPresetComboForm::Form_Activate() {
    setPanelHeight(kCollapsedHeight);
    m_channelsShown = false;
    // Set to zero before reading, so that a failed query leaves no rows and a disabled Channels
    // button.
    m_channelRowCount = 0;
    showExpandedControls();

    Station& station = m_owner.station();
    QSqlQuery q(station.MainDb());
    if (!db::runBound(
            q,
            QStringLiteral("SELECT PlanIndicatorChannels.Channel, PlanIndicatorChannels.Switching "
                           "FROM PlanIndicatorChannels INNER JOIN PlanIndicators ON "
                           "PlanIndicatorChannels.PlanIndicator_ID = PlanIndicators.PlanIndicator_ID "
                           "WHERE PlanIndicatorChannels.PlanIndicator_ID = ? "
                           "ORDER BY PlanIndicatorChannels.Channel"),
            {PlanIndicatorID})) {
        station.AddDebug(QStringLiteral("Floating panel: the channels of indicator ") +
                         QString::number(PlanIndicatorID) + QStringLiteral(" could not be read: ") +
                         q.lastError().text());
    }
    struct Channel {
        int channel;
        bool switching;
    };
    QList<Channel> channels;
    QSet<int> seen;
    // A failed query is not active; the loop is then skipped. A null or unreadable channel number
    // becomes 0 and is dropped by the range test.
    while (q.isActive() && q.next()) {
        const int c = q.value(0).toInt();
        // One row per channel 1 to 255: a second row for a channel adds nothing.
        if (c < 1 || c > kMaxRows || seen.contains(c))
            continue;
        // Channels read as 3, 3, 7 give two rows, 3 and 7; whether 3 is a switching channel is
        // taken from its first row.
        seen.insert(c);
        channels.append({c, q.value(1).toInt() != 0});
    }

    QHash<int, QString> names;
    if (!channels.isEmpty()) {
        QSqlQuery n(station.MainDb());
        if (db::runBound(n, QStringLiteral("SELECT Channel, Channelname FROM AreaChannels WHERE Area = ?"),
                         {int(IndicatorArea)})) {
            while (n.next()) {
                const int c = n.value(0).toInt();
                // The first name read for a channel stays. If the names cannot be read, the rows
                // show bare channel numbers.
                if (!names.contains(c))
                    names.insert(c, n.value(1).toString());
            }
        }
    }

    for (const Channel& c : channels) {
        const int r = m_channelRowCount + 1;
        // Adding a row may move the stored ones, so the reference is fetched anew for each channel
        // and not kept past the next ensureRow.
        Row& row = ensureRow(r);
        row.channel = c.channel;
        // The slider and the On and Off buttons share the same stretch of the row, so a row shows
        // one kind or the other. A switching channel's hidden slider is still what flashing moves.
        row.level->setVisible(!c.switching);
        row.on->setVisible(c.switching);
        row.off->setVisible(c.switching);
        row.name->setVisible(true);
        row.percentage->setVisible(true);
        row.flash->setVisible(true);
        const QString number = QString::number(c.channel);
        const QString name = names.value(c.channel);
        // Gives "7: Stage" for a named channel and "7" for one without a name.
        row.name->setText(name.isEmpty() ? number : number + QStringLiteral(": ") + name);
        row.name->setToolTip(literal::tip(name));
        row.level->setToolTip(literal::tip(QStringLiteral("Channel ") + number +
                                           (name.isEmpty() ? QString() : QStringLiteral(": ") + name)));
        row.flash->setToolTip(QStringLiteral("Flash this Channel"));
        m_channelRowCount = r;
    }
    // Rows of an earlier build that hold no channel now.
    for (int r = m_channelRowCount + 1; r <= int(m_rows.size()); ++r) {
        Row& row = m_rows[r - 1];
        // Channel 0 marks a row as unused; sendLevel sends nothing for it.
        row.channel = 0;
        for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.level),
                           static_cast<QWidget*>(row.off), static_cast<QWidget*>(row.on),
                           static_cast<QWidget*>(row.percentage), static_cast<QWidget*>(row.flash)})
            w->setVisible(false);
    }
    m_channelsButton->setEnabled(m_channelRowCount >= 1);
}

void FloatingPresetComboForm::Form_Deactivate() {
    // Gives a flashing channel its level back before the window goes.
    stopFlashing();
    // A second try: should the panel still exist two seconds on, the timer closes it again. If
    // close() deletes it, the timer goes with it.
    m_unloadTimer.start();
    close();
}

void FloatingPresetComboForm::UnloadTimer_Timer() {
    // The timer repeats by itself; one tick is enough.
    m_unloadTimer.stop();
    close();
}

void FloatingPresetComboForm::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        // Set first, so that this clean-up runs once and the focus change caused by closing is
        // ignored. Restoring a level sends through m_owner, which must therefore still exist when
        // the panel closes.
        m_closing = true;
        // A flashing channel is not left half way: it gets its level back.
        stopFlashing();
        m_checkPresetTimer.stop();
        m_flashchanneltimer.stop();
        m_scrollIntervalTimer.stop();
        m_refreshWait.stop();
    }
    event->accept();
}

// ------------------------------------------------------------------ rows

FloatingPresetComboForm::Row& FloatingPresetComboForm::ensureRow(int r) {
    // Adds rows until row r exists and removes none, so a row keeps its number and widgets for the
    // panel's life. r must be at least 1. The reference returned holds only until a later call
    // adds a row.
    while (int(m_rows.size()) < r) {
        const int n = int(m_rows.size()) + 1;
        const int top = n * kRowHeight;
        Row row;
        row.name = new QLineEdit(m_picture1);
        row.name->setObjectName(QStringLiteral("ChannelNameTextBox_%1").arg(n));
        row.name->setReadOnly(true);
        place(row.name, 0, top, 1575, kRowControlHeight);
        row.level = new QSlider(Qt::Horizontal, m_picture1);
        row.level->setObjectName(QStringLiteral("LevelScroll_%1").arg(n));
        // The slider stands for a percentage; conversion to the network's level happens when
        // sending.
        row.level->setRange(0, 100);
        place(row.level, 1560, top, 1695, kRowControlHeight);
        row.off = new QPushButton(QStringLiteral("Off"), m_picture1);
        row.off->setObjectName(QStringLiteral("OffButton_%1").arg(n));
        place(row.off, 1680, top, 735, kRowControlHeight);
        row.on = new QPushButton(QStringLiteral("On"), m_picture1);
        row.on->setObjectName(QStringLiteral("OnButton_%1").arg(n));
        place(row.on, 2400, top, 735, kRowControlHeight);
        row.percentage = new QLabel(QStringLiteral("0%"), m_picture1);
        row.percentage->setObjectName(QStringLiteral("PercentageLabel_%1").arg(n));
        place(row.percentage, 3240, top, 495, kRowControlHeight);
        row.flash = new QRadioButton(m_picture1);
        row.flash->setObjectName(QStringLiteral("FlashOption_%1").arg(n));
        // One option on at most, and none at all is allowed: the panel keeps that itself.
        row.flash->setAutoExclusive(false);
        place(row.flash, 3720, top, 255, kRowControlHeight);
        for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.level),
                           static_cast<QWidget*>(row.off), static_cast<QWidget*>(row.on),
                           static_cast<QWidget*>(row.percentage), static_cast<QWidget*>(row.flash)})
            w->setVisible(false);

        // Every change of the slider, the operator's or the panel's own, sets the level.
        connect(row.level, &QSlider::valueChanged, this, [this, n] { LevelScroll_Change(n); });
        // The handlers carry the row number, not the row's address, which changes when the list
        // grows.
        connect(row.on, &QPushButton::clicked, this, [this, n] { OnButton_Click(n); });
        connect(row.off, &QPushButton::clicked, this, [this, n] { OffButton_Click(n); });
        // The filter lets the panel see the mouse on these two controls: to time a drag of the
        // slider, and to keep the option from switching itself.
        row.level->installEventFilter(this);
        row.flash->installEventFilter(this);
        m_rows.append(row);
    }
    return m_rows[r - 1];
}

const FloatingPresetComboForm::Row* FloatingPresetComboForm::row(int r) const {
    // Row 0 and rows past the end give null, which lets 0 mean "no row" in m_flashingRow.
    return r >= 1 && r <= int(m_rows.size()) ? &m_rows[r - 1] : nullptr;
}

int FloatingPresetComboForm::rowOf(QObject* control) const {
    // Looks only at the two controls that carry the event filter; 0 stands for any other object.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row& row = m_rows[i];
        if (control == row.level || control == row.flash)
            return i + 1;
    }
    return 0;
}

int FloatingPresetComboForm::rowChannel(int r) const {
    const Row* x = row(r);
    // 0 means either that there is no such row or that the row holds no channel.
    return x ? x->channel : 0;
}

QLineEdit* FloatingPresetComboForm::ChannelNameTextBox(int r) const {
    const Row* x = row(r);
    return x ? x->name : nullptr;
}

QSlider* FloatingPresetComboForm::LevelScroll(int r) const {
    const Row* x = row(r);
    return x ? x->level : nullptr;
}

QPushButton* FloatingPresetComboForm::OffButton(int r) const {
    const Row* x = row(r);
    return x ? x->off : nullptr;
}

QPushButton* FloatingPresetComboForm::OnButton(int r) const {
    const Row* x = row(r);
    return x ? x->on : nullptr;
}

QLabel* FloatingPresetComboForm::PercentageLabel(int r) const {
    const Row* x = row(r);
    return x ? x->percentage : nullptr;
}

QRadioButton* FloatingPresetComboForm::FlashOption(int r) const {
    const Row* x = row(r);
    return x ? x->flash : nullptr;
}

bool FloatingPresetComboForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
        const int r = rowOf(watched);
        if (r != 0) {
            const Row& x = m_rows[r - 1];
            if (watched == x.level) {
                if (type == QEvent::MouseButtonPress)
                    LevelScroll_MouseDown(r);
                else if (type == QEvent::MouseButtonRelease)
                    LevelScroll_MouseUp(r);
                return false; // the slider moves as usual
            }
            // The option's state is the panel's to set, for any mouse button.
            if (type == QEvent::MouseButtonRelease &&
                x.flash->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                FlashOption_MouseUp(r);
            // Press, double click and release are swallowed, so the radio button never checks
            // itself. Only a release inside it counts as a click, and dragging off it cancels.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ presets

void FloatingPresetComboForm::GoButton_Click() {
    // No entry is selected while the field shows typed text, "checking...", "no response" or a
    // number beyond the list.
    if (m_presetCombo->currentIndex() < 0)
        return;
    GoAreaPreset(m_owner.net(), IndicatorArea, m_presetCombo->currentData().toInt());
}

void FloatingPresetComboForm::SavetoPresetButton_Click() {
    if (m_presetCombo->currentIndex() < 0)
        return;
    // The index counts from 0 and presets from 1. Without a hook the click does nothing.
    if (m_owner.hooks.SavePreset)
        m_owner.hooks.SavePreset(IndicatorArea, m_presetCombo->currentIndex() + 1);
}

void FloatingPresetComboForm::ChannelsButton_Click() {
    if (m_channelsShown) {
        m_channelsButton->setText(QStringLiteral("Show Channels"));
        setPanelHeight(kCollapsedHeight);
        m_channelsShown = false;
    } else if (m_channelRowCount > 0) {
        m_channelsButton->setText(QStringLiteral("Hide Channels"));
        // Three channels make the panel kExpandedBase plus three row heights tall. With no
        // channels the panel stays collapsed.
        setPanelHeight(kExpandedBase + kRowHeight * m_channelRowCount);
        m_channelsShown = true;
    }
    showExpandedControls();
}

void FloatingPresetComboForm::CheckPresetTimer_Timer() {
    ++m_presetCheckTicks;
    // Gives up once the count passes its limit, but this same tick still looks in the table below,
    // and a preset found there replaces "no response".
    if (m_presetCheckTicks > kPresetCheckTicks) {
        m_checkPresetTimer.stop();
        m_presetCombo->setCurrentIndex(-1);
        m_presetCombo->setEditText(kNoResponse);
    }
    const int preset = IndicatorArea > 0 ? m_owner.station().tables().GetPresetforArea(IndicatorArea) : 0;
    if (preset >= 1) {
        // With 96 entries, preset 40 selects index 39, while preset 120 is shown as "120".
        if (preset <= m_presetCombo->count()) {
            m_presetCombo->setCurrentIndex(preset - 1);
        } else {
            // A preset beyond the list is shown by its number; no entry is selected.
            m_presetCombo->setCurrentIndex(-1);
            m_presetCombo->setEditText(QString::number(preset));
        }
        m_presetCheckTicks = 0;
        m_checkPresetTimer.stop();
    }
}

// ------------------------------------------------------------------ levels

void FloatingPresetComboForm::sendLevel(int r, int levelByte) {
    const Row* x = row(r);
    // The level byte runs against the percentage at its ends: On sends 0 and Off sends kLevelOff.
    if (!x || x->channel == 0)
        return;
    m_owner.net().sendRS232(packet::BuildChannelLevelText(IndicatorArea, x->channel, levelByte));
}

void FloatingPresetComboForm::LevelScroll_Change(int r) {
    const Row* x = row(r);
    if (!x)
        return;
    // Besides the slider's own signal, the drag timer and stopFlashing call this directly to send
    // a level that has not changed.
    const int p = x->level->value();
    x->percentage->setText(QString::number(p) + QLatin1Char('%'));
    sendLevel(r, packet::levelByteFromPercent(p));
    x->level->update();
}

void FloatingPresetComboForm::LevelScroll_MouseDown(int r) {
    m_draggedRow = r;
    // While the button is held, the level is sent again every 200 ms, even if the slider stands
    // still.
    m_scrollIntervalTimer.start();
}

void FloatingPresetComboForm::LevelScroll_MouseUp(int r) {
    Q_UNUSED(r);
    m_scrollIntervalTimer.stop();
}

void FloatingPresetComboForm::ScrollIntervalTimer_Timer() {
    // The row number outlives the drag, so it is checked here before use.
    if (row(m_draggedRow))
        LevelScroll_Change(m_draggedRow);
}

void FloatingPresetComboForm::OnButton_Click(int r) {
    const Row* x = row(r);
    if (!x)
        return;
    sendLevel(r, 0);
    // The slider is not moved, so no signal sets the label; it is written here.
    x->percentage->setText(QStringLiteral("100%"));
}

void FloatingPresetComboForm::OffButton_Click(int r) {
    const Row* x = row(r);
    if (!x)
        return;
    sendLevel(r, packet::kLevelOff);
    x->percentage->setText(QStringLiteral("0%"));
}

// ------------------------------------------------------------------ flashing

void FloatingPresetComboForm::stopFlashing() {
    // The row number is cleared at once, so a second call does nothing, and the row's number is
    // worked out from its address further down. With 40 saved and the slider at 0, setValue(40)
    // sends through the signal; with the slider already at 40 it would emit nothing, hence the
    // direct call.
    const Row* x = row(m_flashingRow);
    m_flashingRow = 0;
    if (!x)
        return;
    x->flash->setChecked(false);
    // The restore sends the saved level even when the slider already stands there.
    if (x->level->value() == m_flashSavedLevel)
        LevelScroll_Change(int(x - m_rows.constData()) + 1);
    else
        x->level->setValue(m_flashSavedLevel);
}

void FloatingPresetComboForm::FlashOption_MouseUp(int r) {
    const Row* x = row(r);
    if (!x)
        return;
    if (r == m_flashingRow) {
        stopFlashing();
        return;
    }
    // Must come before the new level is saved: the row that flashed until now still needs the old
    // m_flashSavedLevel to be restored.
    stopFlashing();
    x->flash->setChecked(true);
    m_flashSavedLevel = x->level->value();
    m_flashingRow = r;
}

void FloatingPresetComboForm::Flashchanneltimer_Timer() {
    const Row* x = row(m_flashingRow);
    if (!x)
        return;
    // The option's own check mark holds the phase. It is set on the click, so a channel at 40 goes
    // to 0 on the first tick, then to 100, then to 0 again.
    const bool on = !x->flash->isChecked();
    x->flash->setChecked(on);
    x->level->setValue(on ? 100 : 0);
}

// ------------------------------------------------------------------ refresh

void FloatingPresetComboForm::RefreshButton_Click() {
    // One refresh at a time: a second would wipe levels that have already come in for the first.
    if (m_refreshWait.isActive())
        return;
    m_refreshButton->setEnabled(false);
    m_refreshButton->setText(QStringLiteral("wait"));
    SharedTables& tables = m_owner.station().tables();
    const bool area = IndicatorArea >= 1 && SharedTables::validArea(IndicatorArea);
    for (int r = 1; r <= m_channelRowCount; ++r) {
        const int channel = m_rows[r - 1].channel;
        // -1 means "not answered yet". It is written before the request goes out, so it cannot
        // overwrite the answer.
        if (area)
            tables.ChannelLevel(IndicatorArea, channel) = -1;
        if (m_owner.hooks.RequestlevelofChannel)
            m_owner.hooks.RequestlevelofChannel(IndicatorArea, channel);
        m_rows[r - 1].percentage->setText(kNoLevel);
    }
    // The answers come in meanwhile; the wait is measured from now, whatever
    // the time of day.
    m_refreshWaitMs = 1000 + 100 * qint64(m_channelRowCount);
    m_refreshClock.start();
    m_refreshWait.start(int(m_refreshWaitMs));
}

void FloatingPresetComboForm::refreshWaitEnded() {
    // If the timer fires early, say after 1295 of 1300 ms, it is started again for the 5 ms left.
    const qint64 left = m_refreshWaitMs - m_refreshClock.elapsed();
    if (left > 0) {
        m_refreshWait.start(int(left));
        return;
    }
    const SharedTables& tables = m_owner.station().tables();
    const bool area = IndicatorArea >= 1 && SharedTables::validArea(IndicatorArea);
    for (int r = 1; r <= m_channelRowCount; ++r) {
        Row& x = m_rows[r - 1];
        // An area the tables do not hold counts as unanswered, so its rows show "--".
        const int level = area ? tables.ChannelLevel(IndicatorArea, x.channel) : -1;
        if (level != -1) {
            // Showing what the network reported sends nothing back to it.
            const QSignalBlocker blocker(x.level);
            x.level->setValue(packet::levelPercent(level));
            // With the signal blocked the label has to be written here. It is read back from the
            // slider, which keeps the value within 0 to 100.
            x.percentage->setText(QString::number(x.level->value()) + QLatin1Char('%'));
        } else {
            // Only the label changes; the slider stays at its last position.
            x.percentage->setText(kNoLevel);
        }
    }
    m_refreshButton->setEnabled(true);
    m_refreshButton->setText(QStringLiteral("Refresh"));
}
