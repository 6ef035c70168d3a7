#include "controls/PresetForm.h"

#include "controls/ChannelRow.h"
#include "controls/LevelPackets.h"
#include "core/DisplayTexts.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/TextRoom.h"
#include "core/ui/TypedNumberChoice.h"
#include "core/ui/WidgetMessageBox.h"
#include "core/ui/WindowFit.h"
#include "netlink/NetLink.h"
#include "netlink/NetSenders.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

constexpr int kFixedWidth = design::px(9472);
constexpr int kMinimumHeight = design::px(5650);
constexpr int kNameEntryChars = 28;
constexpr int kLastArea = 255;
constexpr int kLastPreset = 96;
// Rows the rows area always has room for, below its headings.
constexpr int kRowsInSight = 4;
// A load of rows places at most this many rows, or works this long, before
// it lets the loop run: reports and the operator come in between.
constexpr int kRowsPerSlice = 16;
constexpr int kRowSliceMs = 30;
// How long the preset box keeps showing a preset recalled from here that the
// network has not told of yet; then it shows what the network says again.
constexpr int kRecallAwaitMs = 3000;
// The pause between two saves into marked presets.
constexpr int kSaveOthersPauseMs = 200;

const QString kSeekQuestion = QStringLiteral(
    "I don't have any previous information about how many circuits are in this area. I can scan the "
    "system for you to find how many there are if you like, it may take around 2 minutes.\r\r"
    "Would you like me to scan for available circuits?");
constexpr int kLastSeekChannel = 255;

// Asked before a seek of an area that has channels: what the seek will do to them.
QString seekAgainQuestion(int area, int stored) {
    return QStringLiteral("Area %1 has %2 stored. I can scan the system to look for them again and for any "
                          "others, it may take around 2 minutes. The channels that answer keep their "
                          "names; the stored channels that do not answer are kept unless you agree to "
                          "remove them when the scan ends.\r\r"
                          "Would you like me to scan for available circuits?")
        .arg(area)
        .arg(stored == 1 ? QStringLiteral("1 channel") : QStringLiteral("%1 channels").arg(stored));
}

QString keptText(int area) {
    return QStringLiteral("No channel of area %1 answered; its stored channels are kept.").arg(area);
}

QString seekRunningText(int area) {
    return QStringLiteral("A channel seek of area %1 is running. Finish it before you choose another area.")
        .arg(area);
}

// "4, 5 and 6", "4 to 60 and 200": runs of four or more as their ends.
QString channelList(const QList<int>& channels) {
    QStringList parts;
    for (qsizetype i = 0; i < channels.size();) {
        qsizetype j = i;
        while (j + 1 < channels.size() && channels.at(j + 1) == channels.at(j) + 1)
            ++j;
        if (j - i >= 3) {
            parts << QStringLiteral("%1 to %2").arg(channels.at(i)).arg(channels.at(j));
        } else {
            for (qsizetype k = i; k <= j; ++k)
                parts << QString::number(channels.at(k));
        }
        i = j + 1;
    }
    if (parts.size() == 1)
        return parts.first();
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString notAnsweredQuestion(int area, const QList<int>& channels) {
    if (channels.size() == 1)
        return QStringLiteral("Channel %1 of area %2 did not answer the seek. Remove it and its name?")
            .arg(channels.first())
            .arg(area);
    return QStringLiteral("Channels %1 of area %2 did not answer the seek. Remove them and their names?")
        .arg(channelList(channels))
        .arg(area);
}

// Said after a Yes to removing the channels that did not answer, of those
// that answered while the question was open.
QString answeredMeanwhileText(int area, const QList<int>& channels) {
    if (channels.size() == 1)
        return QStringLiteral("Channel %1 of area %2 answered while the question was open: it and its name "
                              "are kept.")
            .arg(channels.first())
            .arg(area);
    return QStringLiteral("Channels %1 of area %2 answered while the question was open: they and their "
                          "names are kept.")
        .arg(channelList(channels))
        .arg(area);
}

const QString kChooseFirst = QStringLiteral("Please choose an Area and a Preset before saving the levels.");

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

PresetForm::PresetForm(Station& station, NetLink& net, QWidget* parent)
    : QWidget(parent), m_station(station), m_net(net), m_names(station.MainDb()) {
    setObjectName(QStringLiteral("PresetForm"));
    setWindowTitle(QStringLiteral("Adjust Lighting level presets"));

    m_areaCombo = new QComboBox(this);
    m_areaCombo->setObjectName(QStringLiteral("AreaCombo"));
    m_presetCombo = new QComboBox(this);
    m_presetCombo->setObjectName(QStringLiteral("PresetCombo"));
    // An area or preset shows its number and its whole name, in the box and in
    // the list.
    for (QComboBox* combo : {m_areaCombo, m_presetCombo}) {
        textroom::holdChars(combo, kNameEntryChars);
        textroom::showEntriesWhole(combo);
    }
    // An area typed as its number is that area, chosen once it is typed.
    TypedNumberChoice::install(m_areaCombo);
    // The preset box recalls the preset it shows: only the one typed whole.
    TypedNumberChoice::install(m_presetCombo, true);
    m_save = button(this, "SaveButton", QStringLiteral("Save these Levels"));
    m_saveOther = button(this, "SaveLevelstoAnotherPresetButton",
                         QStringLiteral("Save these Levels to another Preset"));

    m_otherFrame = new QFrame(this);
    m_otherFrame->setObjectName(QStringLiteral("SavetoOtherPresetFrame"));
    m_otherFrame->hide();
    m_otherPresets = new QListWidget(m_otherFrame);
    m_otherPresets->setObjectName(QStringLiteral("OtherPresetsListbox"));
    m_otherPresets->setSelectionMode(QAbstractItemView::MultiSelection);
    m_saveOthers = button(m_otherFrame, "Saveotherpresetsbutton", QStringLiteral("Save"));
    auto* exitOthers = button(m_otherFrame, "ExitOtherPresetsButton", QStringLiteral("Cancel"));
    auto* frameLayout = new QVBoxLayout(m_otherFrame);
    frameLayout->addWidget(m_otherPresets);
    auto* frameButtons = new QHBoxLayout;
    frameButtons->addWidget(m_saveOthers);
    frameButtons->addWidget(exitOthers);
    frameLayout->addLayout(frameButtons);

    auto* frame1 = new QFrame(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    m_rowsArea = new QScrollArea(frame1);
    m_rowsArea->setObjectName(QStringLiteral("Picture1"));
    m_rowsArea->setWidgetResizable(true);
    auto* picture3 = new QWidget;
    picture3->setObjectName(QStringLiteral("Picture3"));
    auto* picture3Layout = new QVBoxLayout(picture3);
    m_selectAreaLabel = label(picture3, "Label8", QStringLiteral("you need to select an Area"));
    picture3Layout->addWidget(m_selectAreaLabel);
    m_controlsPicture = new QWidget(picture3);
    m_controlsPicture->setObjectName(QStringLiteral("ControlsPicture"));
    m_rowsLayout = new QVBoxLayout(m_controlsPicture);
    auto* headings = new QHBoxLayout;
    headings->addWidget(label(m_controlsPicture, "Label7", QStringLiteral("Channel Name")), 2);
    headings->addWidget(label(m_controlsPicture, "Label4", QStringLiteral("Off")), 2);
    headings->addWidget(label(m_controlsPicture, "Label5", QStringLiteral("100%")), 1);
    m_rowsLayout->addLayout(headings);
    m_rowsLayout->addStretch();
    picture3Layout->addWidget(m_controlsPicture);
    m_rowsArea->setWidget(picture3);
    showControls(false);
    auto* refresh = button(frame1, "RefreshButton", QStringLiteral("Refresh Now"));
    auto* frame1Layout = new QVBoxLayout(frame1);
    frame1Layout->addWidget(m_rowsArea);
    auto* frame1Buttons = new QHBoxLayout;
    frame1Buttons->addWidget(refresh);
    frame1Buttons->addWidget(label(frame1, "Label6", QStringLiteral("More lights")));
    frame1Layout->addLayout(frame1Buttons);

    m_autoRefresh = new QCheckBox(QStringLiteral("Auto Refresh Levels"), this);
    m_autoRefresh->setObjectName(QStringLiteral("AutoRefreshCheck"));
    m_exit = button(this, "exitbutton", QStringLiteral("Exit"));
    m_loadingLabel = label(this, "LoadingxofxSlidersLabel", QString());
    m_loadingLabel->hide();
    m_seekButton = button(this, "seekchannelsbutton", QStringLiteral("Seek Channels"));
    m_stopSeek = button(this, "StopChannelSeekbutton", QStringLiteral("Finish seek"));
    m_stopSeek->hide();
    m_seekLabel = label(this, "ChannelSeekLabel", QString());
    m_seekLabel->hide();
    m_seekLabel->installEventFilter(this);
    m_seekProgress = new QProgressBar(this);
    m_seekProgress->setObjectName(QStringLiteral("channelseekprogress"));
    m_seekProgress->setRange(0, 259);
    m_seekProgress->hide();

    auto* layout = new QVBoxLayout(this);
    // The area above the preset: side by side, two whole names would take
    // the width of a screen.
    auto* choice = new QGridLayout;
    choice->addWidget(label(this, "Label1", QStringLiteral("In the Area named :")), 0, 0);
    choice->addWidget(m_areaCombo, 0, 1);
    choice->addWidget(label(this, "Label2", QStringLiteral("While in preset :")), 1, 0);
    choice->addWidget(m_presetCombo, 1, 1);
    choice->setColumnStretch(1, 1);
    layout->addLayout(choice);
    auto* saves = new QHBoxLayout;
    saves->addWidget(m_save);
    saves->addWidget(m_saveOther);
    layout->addLayout(saves);
    layout->addWidget(m_otherFrame);
    layout->addWidget(label(this, "Label3", QStringLiteral("The lighting levels will look like this:")));
    layout->addWidget(frame1, 1);
    // The progress of a load or a seek has a line of its own, so that the
    // buttons below stay where they are while it runs.
    auto* progress = new QHBoxLayout;
    progress->addWidget(m_loadingLabel);
    progress->addWidget(m_seekLabel);
    progress->addWidget(m_seekProgress, 1);
    layout->addLayout(progress);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_autoRefresh);
    bottom->addStretch();
    bottom->addWidget(m_seekButton);
    bottom->addWidget(m_stopSeek);
    bottom->addWidget(m_exit);
    layout->addLayout(bottom);

    // However the window is divided (the list of other presets shown on a
    // small screen), a few rows stay in sight.
    {
        const ChannelRow sample(1, QString());
        const QMargins inner = m_rowsLayout->contentsMargins() + picture3Layout->contentsMargins();
        m_rowsArea->setMinimumHeight((kRowsInSight + 1) *
                                         (sample.sizeHint().height() + m_rowsLayout->spacing()) +
                                     inner.top() + inner.bottom() + 2 * m_rowsArea->frameWidth());
    }

    // The width stays put when the window is resized; it is the design's
    // unless the texts of the fonts in use need more, and so is the least height.
    textroom::fixWidth(this, kFixedWidth, kMinimumHeight);

    m_unloadTimer = makeTimer("UnloadControlsTimer", 40, &PresetForm::UnloadControlsTimer_Timer);
    m_checkPresetTimer = makeTimer("CheckPresetTimer", 600, &PresetForm::CheckPresetTimer_Timer);
    m_followTimer =
        makeTimer("checkforchangingpresettimer", 200, &PresetForm::checkforchangingpresettimer_Timer);
    m_refreshTimer = makeTimer("CallRefreshbuttonTimer", 500, &PresetForm::CallRefreshbuttonTimer_Timer);
    m_dragTimer = makeTimer("ScrollIntervalTimer", 100, &PresetForm::ScrollIntervalTimer_Timer);
    m_seekTimer = makeTimer("requestleveltimer", 150, &PresetForm::requestleveltimer_Timer);
    m_rowLoadTimer = makeTimer("RowLoadSliceTimer", 0, &PresetForm::loadRowsSlice);
    m_rowLoadTimer->setSingleShot(true);
    m_saveOthersTimer = makeTimer("SaveOthersTimer", kSaveOthersPauseMs, &PresetForm::saveNextOther);
    m_saveOthersTimer->setSingleShot(true);
    connect(m_seekButton, &QPushButton::clicked, this, &PresetForm::seekchannelsbutton_Click);
    connect(m_stopSeek, &QPushButton::clicked, this, &PresetForm::StopChannelSeekbutton_Click);
    connect(m_rowsArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { m_refreshTimer->start(); });

    m_areaCombo->installEventFilter(this);
    m_presetCombo->installEventFilter(this);
    connect(m_areaCombo, &QComboBox::activated, this, [this] { AreaCombo_Click(); });
    connect(m_presetCombo, &QComboBox::currentIndexChanged, this, [this] { PresetCombo_Click(); });
    connect(m_presetCombo, &QComboBox::activated, this, &PresetForm::presetPicked);
    connect(m_save, &QPushButton::clicked, this, &PresetForm::SaveButton_Click);
    connect(m_saveOther, &QPushButton::clicked, this, &PresetForm::SaveLevelstoAnotherPresetButton_Click);
    connect(m_saveOthers, &QPushButton::clicked, this, &PresetForm::Saveotherpresetsbutton_Click);
    connect(exitOthers, &QPushButton::clicked, this, &PresetForm::ExitOtherPresetsButton_Click);
    connect(refresh, &QPushButton::clicked, this, &PresetForm::refreshNow);
    connect(m_exit, &QPushButton::clicked, this, &PresetForm::exitbutton_Click);
    Form_Load();
}

QTimer* PresetForm::makeTimer(const char* name, int interval, void (PresetForm::*tick)()) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, tick);
    return timer;
}

void PresetForm::Form_Load() {
    m_unloaded = false;
    m_SeekChannel = 0;
    m_areaCombo->clear();
    for (int area = 1; area <= kLastArea; ++area)
        m_areaCombo->addItem(QString::number(area), area);
    QSqlQuery q(m_station.MainDb());
    if (q.prepare(QStringLiteral("SELECT Area, AreaName FROM AreaNames WHERE Area <> 0 ORDER BY Area")) &&
        q.exec()) {
        while (q.next()) {
            const int area = q.value(0).toInt();
            if (area >= 1 && area <= kLastArea)
                m_areaCombo->setItemText(area - 1,
                                         QString::number(area) + QLatin1Char(' ') + q.value(1).toString());
        }
    }
    m_areaCombo->setCurrentIndex(-1);
    CurrentArea = 0;
    // No area, no presets: the lists of the area shown before go with it,
    // and the rows' frame asks for an area again.
    clearPresetLists();
    showControls(false);
    const ConfigFormSettings& config = m_station.config();
    m_save->setVisible(config.UserCanSaveLightingPresets == 1);
    m_seekButton->setVisible(config.UserCanSeekchannels == 1);
    m_stopSeek->hide();
    m_seekLabel->hide();
    m_seekProgress->hide();
    m_areaCombo->setEnabled(true);
    m_presetCombo->setEnabled(true);
    m_saveOther->setVisible(config.UserCanSaveLightingPresets == 1);
    updateSaveButtons();
}

int PresetForm::selectedArea() const {
    return m_areaCombo->currentIndex() < 0 ? 0 : m_areaCombo->currentData().toInt();
}

int PresetForm::selectedPreset() const {
    return m_presetCombo->currentIndex() < 0 ? 0 : m_presetCombo->currentData().toInt();
}

void PresetForm::updateSaveButtons() {
    const bool area = selectedArea() != 0;
    m_save->setEnabled(area && selectedPreset() != 0 && !seeking());
    m_saveOther->setEnabled(area);
    m_saveOthers->setEnabled(area && !m_savingOthers);
}

void PresetForm::clearPresetLists() {
    {
        const QSignalBlocker block(m_presetCombo);
        m_presetCombo->clear();
    }
    m_otherPresets->clear();
    m_recallArea = 0;
}

void PresetForm::fillPresetLists() {
    QStringList texts;
    for (int preset = 1; preset <= kLastPreset; ++preset)
        texts << QString::number(preset);
    QSqlQuery q(m_station.MainDb());
    if (q.prepare(
            QStringLiteral("SELECT Preset, PresetName FROM PresetNames WHERE Area = ? ORDER BY Preset")) &&
        (q.addBindValue(CurrentArea), q.exec())) {
        while (q.next()) {
            const int preset = q.value(0).toInt();
            if (preset >= 1 && preset <= kLastPreset)
                texts[preset - 1] = QString::number(preset) + QLatin1Char(' ') + q.value(1).toString();
        }
    }
    {
        const QSignalBlocker block(m_presetCombo);
        m_presetCombo->clear();
        for (int preset = 1; preset <= kLastPreset; ++preset)
            m_presetCombo->addItem(texts[preset - 1], preset);
        m_presetCombo->setCurrentIndex(-1);
    }
    m_otherPresets->clear();
    for (int preset = 1; preset <= kLastPreset; ++preset) {
        auto* item = new QListWidgetItem(texts[preset - 1], m_otherPresets);
        item->setData(Qt::UserRole, preset);
    }
}

void PresetForm::showArea(int area, QWidget* opener) {
    WindowFit::showOver(this, opener);
    if (seeking()) {
        if (area != m_seekArea)
            showMessageWithoutWaiting(this, seekRunningText(m_seekArea), QMessageBox::Information);
        return;
    }
    m_areaCombo->setCurrentIndex(area >= 1 && area <= m_areaCombo->count() ? area - 1 : -1);
    AreaCombo_Click();
}

void PresetForm::AreaCombo_Click() {
    // The box is the seek's while one runs: whoever changed it meanwhile gets
    // the seek's area back.
    if (seeking()) {
        if (selectedArea() != m_seekArea)
            m_areaCombo->setCurrentIndex(m_seekArea - 1);
        return;
    }
    m_seekOfferedArea = 0;
    reloadArea();
}

void PresetForm::reloadArea() {
    m_loadAfterUnload = false;
    m_recallArea = 0;
    if (m_areaCombo->currentIndex() < 0) {
        // No area shown: neither its presets nor its rows, and the prompt for one.
        CurrentArea = 0;
        clearPresetLists();
        showControls(false);
        m_unloadTimer->start();
        updateSaveButtons();
        return;
    }
    CurrentArea = m_areaCombo->currentData().toInt();
    AskforCurrentPreset(m_net, m_areaCombo->currentIndex() + 1);
    fillPresetLists();
    updateSaveButtons();
    showControls(true);
    // The area's rows come whether or not its preset is known or followed:
    // an area must never look as if it had no channels. The old rows go 40 ms
    // from here, and the load of this area's rows follows their removal. The
    // question above is only queued: its answer comes through the inbox.
    m_loadAfterUnload = true;
    m_unloadTimer->start();
    m_checkPresetTimer->start();
}

void PresetForm::showControls(bool shown) {
    // The rows cover the prompt: it is seen only while they are hidden.
    m_controlsPicture->setVisible(shown);
    m_selectAreaLabel->setVisible(!shown);
}

void PresetForm::selectPresetQuietly(int preset) {
    // A preset the operator is typing is not taken from under the keys: the
    // area's preset shows once the typing ends. Nor is one just recalled from
    // here before the network has told of it.
    if (TypedNumberChoice::typing(m_presetCombo) || recallAwaited())
        return;
    EventsEnabled = false;
    m_presetCombo->setCurrentIndex(preset - 1);
    EventsEnabled = true;
}

void PresetForm::CheckPresetTimer_Timer() {
    m_checkPresetTimer->stop();
    selectPresetQuietly(m_station.tables().GetPresetforArea(m_areaCombo->currentIndex() + 1));
    // The first check lets changes go out, whether or not it changed the box.
    EventsEnabled = true;
}

bool PresetForm::recallAwaited() const {
    return m_recallArea != 0 && m_recallArea == CurrentArea && m_recallClock.isValid() &&
           m_recallClock.elapsed() < kRecallAwaitMs;
}

void PresetForm::presetReported(int area, int) {
    if (area == 0 || area == m_recallArea)
        m_recallArea = 0;
}

void PresetForm::recallPreset(int area, int preset) {
    // The box keeps showing this preset until the network tells of the area;
    // the send only queues the message, the answer comes later through the inbox.
    m_recallArea = area;
    m_recallPreset = preset;
    m_recallClock.start();
    m_net.sendRS232(levels::presetSelectPacket(area, preset));
}

void PresetForm::followAgain() {
    if (!m_unloaded && isVisible() && selectedArea() != 0 && !seeking())
        m_followTimer->start();
}

void PresetForm::checkforchangingpresettimer_Timer() {
    if (m_areaCombo->currentIndex() < 0 || m_presetCombo->currentIndex() < 0 ||
        m_areaCombo->currentText().isEmpty() || m_presetCombo->currentText().isEmpty())
        return;
    const int reported = m_station.tables().GetPresetforArea(m_areaCombo->currentData().toInt());
    if (m_presetCombo->currentIndex() == reported - 1)
        return;
    selectPresetQuietly(reported);
}

void PresetForm::PresetCombo_Click() {
    updateSaveButtons();
    const int area = selectedArea();
    const int preset = selectedPreset();
    if (area == 0 || preset == 0)
        return;
    // A number typed is recalled by its pick, once it is whole.
    const bool send = EventsEnabled && !TypedNumberChoice::choosing(m_presetCombo);
    if (send)
        recallPreset(area, preset);
    if (m_autoRefresh->isChecked())
        LoadChannelSliders();
    m_exit->setFocus();
    if (send) {
        // A pick with the mouse or the keys tells of itself right after this
        // change, and sends nothing more; any other change has no pick to follow.
        m_pickSent = preset;
        QTimer::singleShot(0, this, [this] { m_pickSent = 0; });
    }
}

void PresetForm::presetPicked(int row) {
    const int sent = std::exchange(m_pickSent, 0);
    const int area = selectedArea();
    if (area == 0 || row < 0 || row != m_presetCombo->currentIndex())
        return;
    const int preset = selectedPreset();
    // The entry picked may be the one shown before while the network has
    // reported another meanwhile (the number was typed or the list open): a
    // pick is recalled unless the area is in that preset now, and once.
    if (sent != preset && EventsEnabled && m_station.tables().GetPresetforArea(area) != preset)
        recallPreset(area, preset);
    m_exit->setFocus();
}

bool PresetForm::SavePreset(int Area, int Preset) {
    const QByteArray message = levels::savePresetPacket(Area, Preset);
    if (message.isEmpty())
        return false;
    m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()),
                                       QStringLiteral("LightLevels asks to Save this Preset"),
                                       QString::number(Area), QString::number(Preset), QString(), QString());
    m_net.sendRS232(message);
    return true;
}

void PresetForm::SaveButton_Click() {
    if (selectedArea() == 0 || selectedPreset() == 0) {
        showMessage(this, kChooseFirst, QMessageBox::Information);
        return;
    }
    SavePreset(selectedArea(), selectedPreset());
}

void PresetForm::SaveLevelstoAnotherPresetButton_Click() {
    showOtherPresets(true);
}

void PresetForm::ExitOtherPresetsButton_Click() {
    showOtherPresets(false);
}

void PresetForm::showOtherPresets(bool shown) {
    if (shown != m_otherFrame->isHidden())
        return;
    const int before = height();
    m_otherFrame->setVisible(shown);
    // The least size follows the frame now, not at the next pass of the loop.
    QEvent layoutNow(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layoutNow);
    if (!isVisible() || isMaximized() || isFullScreen()) {
        m_grownForOthers = 0;
        return;
    }
    if (!shown) {
        const int back = std::exchange(m_grownForOthers, 0);
        if (back > 0)
            resize(width(), std::max(minimumHeight(), before - back));
        return;
    }
    // The list of presets takes its room from the screen, not from the rows:
    // the window grows by it as far as the screen has room.
    int grow = m_otherFrame->sizeHint().height() + layout()->spacing();
    if (screen()) {
        const int room =
            screen()->availableGeometry().bottom() - (frameGeometry().bottom() - height() + before);
        grow = std::clamp(grow, 0, std::max(0, room));
    }
    m_grownForOthers = grow;
    resize(width(), std::max(height(), before + grow));
}

void PresetForm::Saveotherpresetsbutton_Click() {
    // The saves take their time: a second run would save every preset twice.
    if (m_savingOthers)
        return;
    const int area = selectedArea();
    if (area == 0) {
        showMessage(this, kChooseFirst, QMessageBox::Information);
        return;
    }
    // The area and the marks as they are now: what the operator asked to save.
    m_othersArea = area;
    m_othersToSave.clear();
    for (int i = 0; i < m_otherPresets->count(); ++i)
        if (m_otherPresets->item(i)->isSelected())
            m_othersToSave << m_otherPresets->item(i)->data(Qt::UserRole).toInt();
    m_savingOthers = true;
    updateSaveButtons();
    saveNextOther();
}

void PresetForm::saveNextOther() {
    if (!m_savingOthers)
        return;
    if (m_othersToSave.isEmpty() || m_unloaded) {
        endSavingOthers();
        return;
    }
    const int preset = m_othersToSave.takeFirst();
    m_otherPresets->setCurrentRow(preset - 1, QItemSelectionModel::NoUpdate);
    // The pause after each save, the last one's too, before the next or the end.
    m_saveOthersTimer->start();
    SavePreset(m_othersArea, preset);
}

void PresetForm::endSavingOthers() {
    m_saveOthersTimer->stop();
    m_othersToSave.clear();
    if (!std::exchange(m_savingOthers, false))
        return;
    showOtherPresets(false);
    m_otherPresets->clearSelection();
    updateSaveButtons();
}

void PresetForm::exitbutton_Click() {
    close();
}

void PresetForm::LoadChannelSliders() {
    // Rows here are as tall as their widgets make them: heights are measured
    // in rows (360 twips each) so the window covers the rows actually in view.
    int pitch = 24;
    if (!m_rows.isEmpty() && m_rows.first())
        pitch = std::max(1, m_rows.first()->sizeHint().height() + m_rowsLayout->spacing());
    const levels::RequestWindow window =
        levels::requestWindow(m_rowsArea->viewport()->height() * 360 / pitch,
                              m_rowsArea->verticalScrollBar()->value() * 360 / pitch);
    if (m_areaCombo->currentIndex() < 0)
        return;
    // A load under way gives way to this one, which places what it had left.
    m_rowLoad.active = false;
    m_rowLoadTimer->stop();
    const int area = m_areaCombo->currentData().toInt();
    QString error;
    const QMap<int, QString> channels = m_names.channelNames(area, &error);
    const QPointer<PresetForm> self(this);
    if (!error.isEmpty()) {
        showMessage(this, QStringLiteral("The channels of area %1 could not be read: ").arg(area) + error,
                    QMessageBox::Critical);
        if (!self)
            return;
    }
    if (channels.isEmpty() && error.isEmpty()) {
        // A resize or scroll during a seek reloads too: the seek already running is the answer.
        if (seeking())
            return;
        if (m_seekOfferedArea != area) {
            m_seekOfferedArea = area;
            offerSeek(area);
            if (!self)
                return;
        }
    } else if (!channels.isEmpty()) {
        m_rowLoad.active = true;
        m_rowLoad.area = area;
        m_rowLoad.generation = m_rowsGeneration;
        m_rowLoad.window = window;
        m_rowLoad.channels.clear();
        for (auto it = channels.cbegin(); it != channels.cend(); ++it)
            m_rowLoad.channels.append(std::pair(it.key(), it.value()));
        m_rowLoad.next = 0;
        m_loadingLabel->show();
        // The first slice now: an area of a few channels shows its rows at once.
        loadRowsSlice();
        return;
    }
    m_followTimer->start();
}

void PresetForm::loadRowsSlice() {
    if (!m_rowLoad.active)
        return;
    // Rows removed meanwhile (another area chosen): this load is over, the
    // next area's own load follows.
    if (m_unloaded || m_rowsGeneration != m_rowLoad.generation) {
        endRowLoad();
        return;
    }
    const QPointer<PresetForm> self(this);
    QElapsedTimer slice;
    slice.start();
    int placed = 0;
    while (m_rowLoad.next < m_rowLoad.channels.size()) {
        const auto [ch, name] = m_rowLoad.channels.at(m_rowLoad.next++);
        const int area = m_rowLoad.area;
        const quint64 generation = m_rowLoad.generation;
        m_loadingLabel->setText(QStringLiteral("Loading Channel: ") + QString::number(m_rowLoad.next));
        if (!m_rows.value(ch)) {
            auto* row = new ChannelRow(ch, name, m_controlsPicture);
            // Rows stay in channel order whatever order they are added in.
            int position = 1;
            for (auto r = m_rows.cbegin(); r != m_rows.cend() && r.key() < ch; ++r)
                position += r.value() ? 1 : 0;
            m_rowsLayout->insertWidget(position, row);
            m_rows.insert(ch, row);
            connect(row, &ChannelRow::levelChanged, this, &PresetForm::LevelScroll_Change);
            connect(row, &ChannelRow::nameEdited, this, &PresetForm::ChannelDescTextBox_LostFocus);
            connect(row, &ChannelRow::pressed, this, [this](int channel) {
                SliderDragging = true;
                m_DraggedSlider = channel;
                m_dragTimer->start();
            });
            connect(row, &ChannelRow::released, this, [this] {
                SliderDragging = false;
                m_dragTimer->stop();
            });
        }
        if (m_rowLoad.window.contains(ch)) {
            m_rows.value(ch)->showAsked();
            RequestlevelofChannel(area, ch);
            // The request is only queued. What a send does at once (a monitor
            // entry for an area not allowed, which others watch) may still
            // have ended this load or closed the window: then it stops here.
            if (!self)
                return;
            if (!m_rowLoad.active || m_rowLoad.generation != generation)
                return;
            if (m_unloaded || m_rowsGeneration != generation) {
                endRowLoad();
                return;
            }
        }
        if (++placed >= kRowsPerSlice || slice.elapsed() >= kRowSliceMs)
            break;
    }
    if (m_rowLoad.next < m_rowLoad.channels.size()) {
        m_rowLoadTimer->start();
        return;
    }
    endRowLoad();
    m_followTimer->start();
}

void PresetForm::endRowLoad() {
    m_rowLoad.active = false;
    m_rowLoad.channels.clear();
    m_rowLoadTimer->stop();
    m_loadingLabel->hide();
}

void PresetForm::UnloadControls() {
    ++m_rowsGeneration;
    for (const QPointer<ChannelRow>& row : std::as_const(m_rows))
        delete row.data();
    m_rows.clear();
    m_rowsArea->verticalScrollBar()->setValue(0);
}

void PresetForm::RequestlevelofChannel(int Area, int Channel) {
    m_net.sendRS232(levels::channelRequestPacket(Area, Channel));
}

void PresetForm::channelLevelChanged(int area, int channel, int levelByte, bool report) {
    // Only a device answers with a report; a level set is some controller's
    // command and says nothing of whether the channel is there.
    if (report && area == m_seekArea && m_seekAsked.any() && channel >= 1 && channel <= kLastSeekChannel)
        m_seekHeard.set(std::size_t(channel));
    if (area != CurrentArea || SliderDragging)
        return;
    ChannelRow* row = m_rows.value(channel);
    if (!row)
        return;
    EventsEnabled = false;
    if (report && levelByte == 0) {
        row->showReported(false);
    } else {
        row->setLevel(levels::percentFromLevelByte(levelByte));
        if (report)
            row->showReported(true);
    }
    EventsEnabled = true;
}

void PresetForm::LevelScroll_Change(int channel) {
    ChannelRow* row = m_rows.value(channel);
    if (!row || !EventsEnabled)
        return;
    m_net.sendRS232(levels::setLevelPacket(m_areaCombo->currentIndex() + 1, channel, row->level()));
}

void PresetForm::ScrollIntervalTimer_Timer() {
    if (m_rows.value(m_DraggedSlider))
        LevelScroll_Change(m_DraggedSlider);
}

void PresetForm::ChannelDescTextBox_LostFocus(int channel) {
    ChannelRow* row = m_rows.value(channel);
    if (!row)
        return;
    QString name = StripToNameCharacters(row->name());
    if (m_areaCombo->currentIndex() < 0) {
        row->setName(name);
        return;
    }
    if (name.isEmpty())
        name = QStringLiteral(" ");
    const int area = m_areaCombo->currentData().toInt();
    QString error;
    if (!m_names.saveChannelName(area, channel, name, &error)) {
        // The old name stays stored, and shown.
        row->setName(m_names.channelNames(area).value(channel));
        showMessage(this, QStringLiteral("The name of channel %1 could not be saved: ").arg(channel) + error,
                    QMessageBox::Critical);
        return;
    }
    row->setName(AreaNameStore::cutName(name, namewidth::kChannelName));
}

void PresetForm::UnloadControlsTimer_Timer() {
    m_unloadTimer->stop();
    UnloadControls();
    if (std::exchange(m_loadAfterUnload, false) && m_areaCombo->currentIndex() >= 0)
        LoadChannelSliders();
}

void PresetForm::refreshNow() {
    // Asked for: an area still without channels is offered its seek again.
    m_seekOfferedArea = 0;
    LoadChannelSliders();
}

void PresetForm::CallRefreshbuttonTimer_Timer() {
    m_refreshTimer->stop();
    LoadChannelSliders();
}

bool PresetForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_seekLabel && event->type() == QEvent::MouseButtonDblClick)
        ChannelSeekLabel_DblClick();
    if (watched == m_areaCombo || watched == m_presetCombo) {
        if (event->type() == QEvent::FocusIn) {
            m_followTimer->stop();
        } else if (event->type() == QEvent::FocusOut &&
                   static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            if (watched == m_areaCombo)
                showControls(m_areaCombo->currentIndex() >= 0);
            // Left, the box shows the area's preset again: one reported while
            // the operator was in it shows now.
            followAgain();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PresetForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isMinimized() && !isMaximized())
        m_refreshTimer->start();
}

void PresetForm::Form_Unload() {
    m_unloaded = true;
    m_checkPresetTimer->stop();
    m_followTimer->stop();
    m_unloadTimer->stop();
    m_refreshTimer->stop();
    m_dragTimer->stop();
    endRowLoad();
    endSavingOthers();
    // A seek running now records nothing: the area keeps the channels it had.
    // One asking at its end what to forget ends when it has its answer.
    if (seeking() && !m_endingSeek) {
        const int area = m_seekArea;
        const int stored = m_seekStoredChannels;
        const bool foundAny = m_seekHeard.any();
        closeSeek();
        if (stored > 0) {
            const QString text =
                !foundAny ? keptText(area)
                          : QStringLiteral("The seek of area %1 was ended by closing its window; its stored "
                                           "channels are kept.")
                                .arg(area);
            // Told once the window has gone, over the window in use then.
            QTimer::singleShot(0, this,
                               [text] { showMessageWithoutWaiting(text, QMessageBox::Information); });
        }
    }
    SliderDragging = false;
    UnloadControls();
}

void PresetForm::closeEvent(QCloseEvent* event) {
    Form_Unload();
    QWidget::closeEvent(event);
}

void PresetForm::showEvent(QShowEvent* event) {
    if (m_unloaded)
        Form_Load();
    QWidget::showEvent(event);
}

bool PresetForm::offerSeek(int area) {
    const QPointer<PresetForm> self(this);
    if (showMessage(this, kSeekQuestion, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes ||
        !self || m_unloaded || seeking())
        return false;
    startSeek(area, 0);
    return true;
}

void PresetForm::startSeek(int area, int storedChannels) {
    m_seekArea = area;
    m_seekAsked.reset();
    m_seekHeard.reset();
    m_SeekChannel = 0;
    m_seekStoredChannels = storedChannels;
    m_seekButton->hide();
    m_stopSeek->show();
    m_areaCombo->setEnabled(false);
    m_presetCombo->setEnabled(false);
    updateSaveButtons();
    m_seekTimer->start();
    // The question was open long enough for the box to have changed: the
    // editor shows the area being sought.
    if (selectedArea() != area) {
        m_areaCombo->setCurrentIndex(area - 1);
        reloadArea();
    }
}

void PresetForm::seekchannelsbutton_Click() {
    if (m_areaCombo->currentIndex() < 0 || seeking())
        return;
    // The area's channels and their names stay stored, and shown, until the
    // seek has found others to put in their place.
    const int area = m_areaCombo->currentIndex() + 1;
    QString error;
    const int stored = int(m_names.channelNames(area, &error).size());
    if (!error.isEmpty()) {
        showMessage(this, QStringLiteral("The channels of area %1 could not be read: ").arg(area) + error,
                    QMessageBox::Critical);
        return;
    }
    const QString question = stored > 0 ? seekAgainQuestion(area, stored) : kSeekQuestion;
    const QPointer<PresetForm> self(this);
    if (showMessage(this, question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes ||
        !self || m_unloaded || seeking())
        return;
    startSeek(area, stored);
}

void PresetForm::StopChannelSeekbutton_Click() {
    if (seeking())
        m_SeekChannel = std::max(m_SeekChannel, kLastSeekChannel - 1);
    m_stopSeek->hide();
    if (m_station.config().UserCanSeekchannels == 1)
        m_seekButton->show();
}

void PresetForm::ChannelSeekLabel_DblClick() {
    if (seeking())
        m_SeekChannel = std::max(m_SeekChannel, kLastSeekChannel - 1);
}

void PresetForm::requestleveltimer_Timer() {
    m_areaCombo->setEnabled(false);
    m_presetCombo->setEnabled(false);
    m_save->setEnabled(false);
    m_followTimer->stop();
    const int area = m_seekArea;
    // No area to ask (a tick left over from a seek already ended): end it
    // without recording.
    if (area < 1 || area > kLastArea || m_endingSeek) {
        if (!m_endingSeek) {
            closeSeek();
            m_followTimer->start();
        }
        return;
    }
    m_seekLabel->setText(QStringLiteral("seeking channel ") + QString::number(m_SeekChannel) +
                         QStringLiteral(" of 255 channels"));
    m_seekLabel->show();
    m_seekProgress->setValue(m_SeekChannel);
    m_seekProgress->show();
    m_seekAsked.set(std::size_t(m_SeekChannel));
    const QPointer<PresetForm> self(this);
    RequestlevelofChannel(area, m_SeekChannel);
    RequestlevelofChannel(area, m_SeekChannel);
    // The requests are only queued. What a send does at once (a monitor
    // entry for an area not allowed, which others watch) may still have
    // ended the seek or closed the window: then it takes no further step.
    if (!self || m_unloaded || m_seekArea != area || m_endingSeek)
        return;
    if (++m_SeekChannel <= kLastSeekChannel)
        return;
    endSeek();
}

QList<int> PresetForm::foundChannels() const {
    QList<int> found;
    for (int ch = 1; ch <= kLastSeekChannel; ++ch)
        if (m_seekHeard.test(std::size_t(ch)))
            found << ch;
    return found;
}

void PresetForm::closeSeek() {
    m_seekTimer->stop();
    m_seekArea = 0;
    m_seekAsked.reset();
    m_seekHeard.reset();
    m_endingSeek = false;
    m_SeekChannel = 0;
    m_seekStoredChannels = 0;
    m_seekProgress->hide();
    m_seekLabel->hide();
    m_areaCombo->setEnabled(true);
    m_presetCombo->setEnabled(true);
    m_seekButton->setVisible(m_station.config().UserCanSeekchannels == 1);
    m_stopSeek->hide();
    updateSaveButtons();
}

void PresetForm::endSeek() {
    const int area = m_seekArea;
    m_seekTimer->stop();
    QList<int> found = foundChannels();
    // Only channels asked for and silent are offered to be forgotten; the
    // ones a finished seek never reached stay, and nothing goes when nothing
    // answered. The question comes before the write: no box inside a
    // transaction.
    QList<int> forget;
    // Agreed to be removed, yet kept: they answered before the answer came.
    QList<int> answeredMeanwhile;
    QString error;
    bool recorded = true;
    if (!found.isEmpty()) {
        const QMap<int, QString> stored = m_names.channelNames(area, &error);
        recorded = error.isEmpty();
        QList<int> silent;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const int ch = it.key();
            if (ch <= kLastSeekChannel && m_seekAsked.test(std::size_t(ch)) &&
                !m_seekHeard.test(std::size_t(ch)))
                silent << ch;
        }
        if (recorded && !silent.isEmpty()) {
            m_endingSeek = true;
            const QPointer<PresetForm> self(this);
            const QMessageBox::StandardButton answer =
                showMessage(this, notAnsweredQuestion(area, silent), QMessageBox::Question,
                            QMessageBox::Yes | QMessageBox::No, QString(), QMessageBox::No);
            if (!self)
                return;
            m_endingSeek = false;
            // Reports kept coming while the question was open: a channel that
            // answered meanwhile is there after all, and stays.
            if (answer == QMessageBox::Yes)
                for (int ch : std::as_const(silent))
                    (m_seekHeard.test(std::size_t(ch)) ? answeredMeanwhile : forget) << ch;
            found = foundChannels();
        }
        if (recorded)
            recorded = m_names.recordSeekResult(area, found, forget, &error);
    }
    const int storedAtStart = m_seekStoredChannels;
    closeSeek();
    if (!m_unloaded)
        m_followTimer->start();
    if (!recorded)
        showMessage(this,
                    QStringLiteral("The channels found in area %1 could not be recorded: ").arg(area) +
                        error +
                        (storedAtStart > 0 ? QStringLiteral("\r\rIts stored channels are kept.") : QString()),
                    QMessageBox::Critical);
    else if (!answeredMeanwhile.isEmpty())
        // A Yes that did not remove them all says which stayed, and why.
        showMessageWithoutWaiting(this, answeredMeanwhileText(area, answeredMeanwhile),
                                  QMessageBox::Information);
    else if (found.isEmpty())
        showMessageWithoutWaiting(
            this,
            storedAtStart > 0
                ? keptText(area)
                : QStringLiteral("No channel of area %1 answered the seek: no channel was found.").arg(area),
            QMessageBox::Information);
    // Closed while the question was open: the rows come with its next load.
    if (m_unloaded)
        return;
    // The rows are loaded again from what is stored now: the channels found,
    // or the ones kept. An area where nothing was found is not offered the
    // same seek again until it is asked for; this holds before the reload
    // starts, since a refresh already pending may load the rows before the
    // reload's own load does.
    if (selectedArea() != area)
        m_areaCombo->setCurrentIndex(area - 1);
    m_seekOfferedArea = area;
    reloadArea();
    updateSaveButtons();
}
