/*
 * Edits one plan indicator: the rules that turn an area and preset into a colour or icon, the
 * colour for other presets, and the channels it controls. The indicator is whichever one the plan
 * window has selected, and edits go to the store as they are made; only the colour and icon for a
 * new rule wait for Enter. After a change of area or rules the grid is rebuilt from the store, so
 * it shows what is held there, and the plan window is told to follow. Icons are drawn elsewhere
 * and arrive later through callbacks, with stuck ones tried again. The dialog deletes itself on
 * closing, which can happen while one of its own boxes is up, so handlers check that they still
 * exist afterwards.
 */
#include "planview/IndicatorSetupForm.h"

#include "core/DisplayTexts.h"
#include "core/NumericText.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/OwnedDialog.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>
#include <utility>

#include <cmath>

namespace {

// The order matches the cells RefreshIndicatorSetup writes: 0 area, 1 preset, 2 colour, 3 icon.
// IndicatorFlexGrid_KeyDown reads columns 0 and 1 back, so a change of order has to be made in all
// three places.
QStringList gridHeaders() {
    return {QStringLiteral("If I hear Area"), QStringLiteral("and preset"),
            QStringLiteral("Turn this Colour"), QStringLiteral("Show this Icon")};
}

// The event filter passes this code when it sees Qt::Key_Delete, whose own value is different;
// IndicatorFlexGrid_KeyDown ignores any other number.
constexpr int kDeleteKeyCode = 46;
constexpr int kGridWidth = 5175; // twips
// Presets count from 1, so preset p stands at list position p - 1.
constexpr int kPresets = 96;
// Areas count from 0, so an area's number is also its list position, which AreaCombo_Click and
// EnterButton_Click rely on.
constexpr int kAreas = 256;
// 224 in each of the three colour bytes (224 * 65536 + 224 * 256 + 224), a light grey.
constexpr qint64 kSwitchingBackground = 14737632;

const QString kSelectFirst =
    QStringLiteral("You need to select an Area/Preset before trying to enter anything");

int pixels(double twips) {
    return plangeom::toPixels(twips);
}

// An area or preset entry ("12 Conference Room West") shows whole.
constexpr int kEntryChars = 28;

// In the box and in the list, with the area's number and all of its name.
void holdName(QComboBox* combo) {
    textroom::holdChars(combo, kEntryChars);
    textroom::showEntriesWhole(combo);
}

// Packs a colour with red in the lowest byte, then green, then blue; alpha is dropped. Red 255,
// green 128, blue 0 gives 255 + 128 * 256 = 33023.
qint64 valueOfColour(const QColor& c) {
    return qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16);
}

// The list position of the entry a combo box shows; -1 when its text was
// typed over, which selects no entry.
int selectedEntry(const QComboBox* combo) {
    // Typing in an editable box can leave currentIndex on the entry chosen before. Comparing the
    // texts catches this: with "12 Conference Room West" chosen and "13" typed over it, the result
    // is -1 and not 12.
    const int i = combo->currentIndex();
    if (i < 0 || combo->currentText() != combo->itemText(i))
        return -1;
    return i;
}

} // namespace

// Counts one of the dialog's own boxes while it is up. The box runs an event
// loop: the dialog may be gone when it returns.
class IndicatorSetupForm::OwnDialog {
public:
    // While the count is above zero, focusWindowChanged ignores focus moves; without it the dialog
    // could close as soon as its own box took the focus.
    explicit OwnDialog(IndicatorSetupForm* form) : m_form(form) { ++form->m_ownDialogs; }
    ~OwnDialog() {
        if (m_form)
            --m_form->m_ownDialogs;
    }
    // A copy would lower the count twice for one raise.
    OwnDialog(const OwnDialog&) = delete;
    OwnDialog& operator=(const OwnDialog&) = delete;

private:
    // Becomes null when the dialog is destroyed, so the destructor does not write to a form that
    // has gone.
    QPointer<IndicatorSetupForm> m_form;
};

// The order matters: buildControls creates the widgets that Form_Load fills, and Form_Load may
// already start icon drawings, so the drawer's signal is connected before it runs.
IndicatorSetupForm::IndicatorSetupForm(PlanView& owner, QWidget* parent)
    : QWidget(parent, Qt::Dialog), m_owner(owner), m_store(owner.station().mainDbConnectionName()) {
    setObjectName(QStringLiteral("IndicatorSetupForm"));
    setWindowTitle(QStringLiteral("Indicator Setup"));
    // Closing destroys the object. A method that opens a box must therefore test a QPointer to
    // itself before it touches a member again.
    setAttribute(Qt::WA_DeleteOnClose);

    // Both choosers are function members, called through a copy by askColour and
    // IconPicture_Click, so another way of asking can be put in their place.
    chooseColour = [](const QColor& initial, QWidget* parent) -> std::optional<QColor> {
        return execOwned(new QColorDialog(initial, parent),
                         [](QColorDialog& d) { return d.selectedColor(); });
    };
    chooseFile = [](QWidget* parent, const QString& folder, const QStringList& filters,
                    const QString& selectedFilter) -> std::optional<QString> {
        auto* dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setDirectory(folder);
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(selectedFilter);
        const std::optional<QString> file =
            execOwned(dialog, [](QFileDialog& d) { return d.selectedFiles().value(0); });
        // value(0) gives an empty string when nothing is selected; that counts as no choice.
        if (!file || file->isEmpty())
            return std::nullopt;
        return file;
    };

    buildControls();
    // This signal covers the windows of the whole application, not just this dialog, so the
    // handler has to sort out which window is meant.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &IndicatorSetupForm::focusWindowChanged);
    connect(&m_owner.pictureDrawer(), &PictureDrawer::unstuck, this, &IndicatorSetupForm::drawingUnstuck);
    Form_Load();
}

IndicatorSetupForm::~IndicatorSetupForm() = default;

void IndicatorSetupForm::buildControls() {
    // The basic form takes what its texts need with the fonts in use (the
    // window keeps at least the design's width); the lists stand beside it.
    auto* basic = new QWidget(this);
    auto* form = new QGridLayout(basic);
    // Each caption keeps one line: a long name beside it takes the room it
    // leaves, and shows its start where that is too little.
    auto label = [basic](const QString& text) { return new QLabel(text, basic); };

    m_areaCombo = new QComboBox(basic);
    m_areaCombo->setObjectName(QStringLiteral("AreaCombo"));
    m_areaCombo->setEditable(true);
    // Keeps Return from adding typed text as a new entry, which would break the rule that list
    // position and area number are the same.
    m_areaCombo->setInsertPolicy(QComboBox::NoInsert);
    holdName(m_areaCombo);
    form->addWidget(label(QStringLiteral("This indicator will monitor and control area:")), 0, 0);
    form->addWidget(m_areaCombo, 0, 1);

    m_presetCombo = new QComboBox(basic);
    m_presetCombo->setObjectName(QStringLiteral("PresetCombo"));
    m_presetCombo->setEditable(true);
    m_presetCombo->setInsertPolicy(QComboBox::NoInsert);
    holdName(m_presetCombo);
    form->addWidget(label(QStringLiteral("When I hear this preset:")), 1, 0);
    form->addWidget(m_presetCombo, 1, 1);

    m_colourLabel = new QLabel(basic);
    m_colourLabel->setObjectName(QStringLiteral("ColourLabel"));
    m_colourLabel->setFixedSize(pixels(2055), pixels(255));
    // setColour changes only the palette's Window colour; the label paints it because its
    // background is filled.
    m_colourLabel->setAutoFillBackground(true);
    m_colourLabel->setFrameShape(QFrame::Box);
    // A QLabel has no clicked signal; eventFilter turns a left button release on it into
    // ColourLabel_Click. The icon and default colour labels work the same way.
    m_colourLabel->installEventFilter(this);
    form->addWidget(label(QStringLiteral("Turn this Colour:")), 2, 0);
    form->addWidget(m_colourLabel, 2, 1);

    m_iconPicture = new QLabel(basic);
    m_iconPicture->setObjectName(QStringLiteral("IconPicture"));
    m_iconPicture->setFixedSize(pixels(495), pixels(495));
    m_iconPicture->setFrameShape(QFrame::Box);
    m_iconPicture->setAlignment(Qt::AlignCenter);
    m_iconPicture->installEventFilter(this);
    form->addWidget(label(QStringLiteral("Or show this Icon:")), 3, 0);
    form->addWidget(m_iconPicture, 3, 1);

    m_enterButton = new QPushButton(QStringLiteral("Enter"), basic);
    m_enterButton->setObjectName(QStringLiteral("EnterButton"));
    m_enterButton->setAutoDefault(false);
    form->addWidget(m_enterButton, 4, 1, Qt::AlignRight);
    connect(m_enterButton, &QPushButton::clicked, this, &IndicatorSetupForm::EnterButton_Click);

    m_grid = new QTableWidget(0, 4, basic);
    m_grid->setObjectName(QStringLiteral("IndicatorFlexGrid"));
    m_grid->setMinimumSize(pixels(kGridWidth), pixels(2055));
    // Rules change only through Enter and Delete, so the cells cannot be typed into.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click marks two cells of a row together, which needs more than single selection.
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->verticalHeader()->hide();
    // The same size as the pixmaps drawGridIcons asks for.
    m_grid->setIconSize(QSize(16, 16));
    m_grid->installEventFilter(this);
    form->addWidget(m_grid, 5, 0, 1, 2);
    connect(m_grid, &QTableWidget::cellClicked, this, [this] { IndicatorFlexGrid_Click(); });

    m_defaultColourLabel = new QLabel(basic);
    m_defaultColourLabel->setObjectName(QStringLiteral("DefaultColourLabel"));
    m_defaultColourLabel->setFixedSize(pixels(255), pixels(255));
    m_defaultColourLabel->setAutoFillBackground(true);
    m_defaultColourLabel->setFrameShape(QFrame::Box);
    m_defaultColourLabel->installEventFilter(this);
    // The longest caption, with its swatch beside it, across both columns.
    auto* defaultRow = new QHBoxLayout();
    defaultRow->addWidget(
        label(QStringLiteral("If any other preset is selected that is not in my list, turn this colour")));
    defaultRow->addWidget(m_defaultColourLabel);
    defaultRow->addStretch();
    form->addLayout(defaultRow, 6, 0, 1, 2);

    m_advancedButton = new QPushButton(QStringLiteral("Advanced >>"), basic);
    m_advancedButton->setObjectName(QStringLiteral("AdvancedButton"));
    m_advancedButton->setAutoDefault(false);
    m_advancedButton->setMinimumWidth(pixels(1815));
    form->addWidget(m_advancedButton, 7, 1, Qt::AlignRight);
    connect(m_advancedButton, &QPushButton::clicked, this, &IndicatorSetupForm::AdvancedButton_Click);

    m_channelPanel = new QWidget(this);
    auto* channels = new QVBoxLayout(m_channelPanel);
    channels->addWidget(
        new QLabel(QStringLiteral("Select the Channels in this Area that you"), m_channelPanel));
    channels->addWidget(
        new QLabel(QStringLiteral("would like this indicator to be able to control"), m_channelPanel));
    auto* lists = new QHBoxLayout();
    m_channelList = new QListWidget(m_channelPanel);
    m_channelList->setObjectName(QStringLiteral("ChannelListBox"));
    m_channelList->setMinimumWidth(pixels(1935));
    m_switchingList = new QListWidget(m_channelPanel);
    m_switchingList->setObjectName(QStringLiteral("SwitchingListbox"));
    m_switchingList->setMinimumWidth(pixels(1575));
    QPalette grey = m_switchingList->palette();
    grey.setColor(QPalette::Base, colourOfValue(kSwitchingBackground));
    m_switchingList->setPalette(grey);
    lists->addWidget(m_channelList);
    lists->addWidget(m_switchingList);
    channels->addLayout(lists);

    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    // Kept at the top, so the basic form does not stretch when the channel lists make the window
    // taller.
    whole->addWidget(basic, 0, Qt::AlignTop);
    whole->addWidget(m_channelPanel);
}

// Fills the lists before connecting their handlers, so building them stores nothing. The handlers
// are live by the time RefreshIndicatorSetup runs at the end, and it depends on that to load the
// names of the area.
void IndicatorSetupForm::Form_Load() {
    m_grid->setHorizontalHeaderLabels(gridHeaders());
    // A quarter of the grid less 100 twips: 5175 / 4 - 100 = 1193.75. RefreshIndicatorSetup later
    // fits the columns to their texts.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, pixels(kGridWidth / 4.0 - 100));
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    {
        const QSignalBlocker block(m_areaCombo);
        for (int area = 0; area < kAreas; ++area)
            m_areaCombo->addItem(QString::number(area), area);
        QString error;
        const QMap<int, QString> names = m_store.areaNames(&error);
        if (!error.isEmpty())
            addDebug(QStringLiteral("Indicator setup: area names: ") + error);
        // Names only replace the text of entries that already exist. An area without a name keeps
        // its bare number, and a stored number outside 0 to 255 is skipped.
        for (auto it = names.constBegin(); it != names.constEnd(); ++it)
            if (it.key() >= 0 && it.key() < kAreas)
                m_areaCombo->setItemText(it.key(), QString::number(it.key()) + QLatin1Char(' ') + it.value());
        // Adding the first item makes it current. Left so, area 0 would look chosen, and rules for
        // area 0 would not run the area change, because the index would already match.
        m_areaCombo->setCurrentIndex(-1);
    }
    connect(m_areaCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            AreaCombo_Click();
    });

    // Both lists get an item for each channel in the same order, so row n - 1 is channel n in
    // either. The tick handlers and the linked scrolling depend on this.
    for (int n = 1; n <= kChannels; ++n) {
        auto* channel = new QListWidgetItem(QStringLiteral("Channel ") + QString::number(n), m_channelList);
        channel->setData(Qt::UserRole, n);
        channel->setFlags(channel->flags() | Qt::ItemIsUserCheckable);
        channel->setCheckState(Qt::Unchecked);
        auto* switching = new QListWidgetItem(QStringLiteral("switching"), m_switchingList);
        switching->setData(Qt::UserRole, n);
        switching->setFlags(switching->flags() | Qt::ItemIsUserCheckable);
        switching->setCheckState(Qt::Unchecked);
    }
    columnfit::widenToEntries(m_switchingList, kEntryChars);
    // A channel shows its whole name where the screen has room for it.
    columnfit::shareWidth(m_channelList);
    // The last known tick of each row, starting false like the unchecked items. itemChanged also
    // fires for a new text, and only a comparison with these tells the two apart.
    m_channelTicks.assign(kChannels, false);
    m_switchingTicks.assign(kChannels, false);
    connect(m_channelList, &QListWidget::itemChanged, this, &IndicatorSetupForm::ChannelListBox_ItemCheck);
    connect(m_switchingList, &QListWidget::itemChanged, this,
            &IndicatorSetupForm::SwitchingListbox_ItemCheck);
    // A channel and its switching box stay on one line.
    connect(m_channelList->verticalScrollBar(), &QScrollBar::valueChanged,
            m_switchingList->verticalScrollBar(), &QScrollBar::setValue);
    // The two links do not chase each other: setValue emits nothing when the bar already has that
    // value.
    connect(m_switchingList->verticalScrollBar(), &QScrollBar::valueChanged,
            m_channelList->verticalScrollBar(), &QScrollBar::setValue);

    setColour(m_colourLabel, &m_colour, kStartColour);
    setColour(m_defaultColourLabel, &m_defaultColour, kStartDefaultColour);
    // Hidden before the first fitWidth, which takes the basic or the advanced width by this
    // panel's state.
    m_channelPanel->hide();
    RefreshIndicatorSetup();
    fitWidth();
}

// Read from the plan window on each call, as selectedIndicator is. Store calls that take this key
// follow the selection of the moment, while the channel handlers use EditedIndicatorID from the
// last refresh. Without a plan window the key is empty and the indicator 0.
QString IndicatorSetupForm::pictureKey() const {
    return m_owner.hasPlanViewForm() ? m_owner.planViewForm()->pictureKey() : QString();
}

int IndicatorSetupForm::selectedIndicator() const {
    return m_owner.hasPlanViewForm() ? m_owner.planViewForm()->SelectedIndicator : 0;
}

void IndicatorSetupForm::addDebug(const QString& line) {
    m_owner.station().AddDebug(line);
}

// Returns only when the box is closed, and the dialog may have been destroyed by then; callers
// that go on must check first.
void IndicatorSetupForm::reportFailure(const QString& text) {
    const OwnDialog own(this);
    showMessage(this, text, QMessageBox::Warning);
}

void IndicatorSetupForm::message(const QString& text) {
    const OwnDialog own(this);
    showMessage(this, text, QMessageBox::Information);
}

// Changes the stored value and the swatch together, so that what is shown is what a later store
// call writes. The value pointer is the member belonging to that label.
void IndicatorSetupForm::setColour(QLabel* label, qint64* value, qint64 colour) {
    *value = colour;
    QPalette p = label->palette();
    p.setColor(QPalette::Window, colourOfValue(colour));
    label->setPalette(p);
    label->update();
}

// ------------------------------------------------------------------ refresh

void IndicatorSetupForm::RefreshIndicatorSetup() {
    // The grid is emptied before the lookup, so an indicator without a stored row shows no rules
    // left over from another.
    m_grid->clearContents();
    m_grid->setRowCount(0);
    m_grid->setHorizontalHeaderLabels(gridHeaders());

    QString error;
    const std::optional<IndicatorSetupStore::IndicatorInfo> indicator =
        m_store.indicator(pictureKey(), selectedIndicator(), &error);
    if (!error.isEmpty())
        addDebug(QStringLiteral("Indicator setup: indicator: ") + error);
    // 0 stands for no stored row; the tick handlers test for it and then store nothing.
    EditedIndicatorID = indicator ? indicator->id : 0;
    if (EditedIndicatorID == 0)
        return;

    // Ticks are only added here: the handlers store what they tick.
    const QMap<int, bool> channels = m_store.channelsOf(EditedIndicatorID);
    // Two passes, so channels are already ticked when their switching boxes follow. With channel 3
    // false and channel 7 true, the first pass ticks channels 3 and 7 and the second ticks
    // switching for 7 only. The map is a local copy, so the writes made by the handlers do not
    // disturb the loop.
    for (auto it = channels.constBegin(); it != channels.constEnd(); ++it)
        if (it.key() >= 1 && it.key() <= kChannels)
            m_channelList->item(it.key() - 1)->setCheckState(Qt::Checked);
    for (auto it = channels.constBegin(); it != channels.constEnd(); ++it)
        if (it.value() && it.key() >= 1 && it.key() <= kChannels)
            m_switchingList->item(it.key() - 1)->setCheckState(Qt::Checked);

    error.clear();
    const QList<IndicatorSetupStore::Rule> rules = m_store.rulesOf(EditedIndicatorID, &error);
    if (!error.isEmpty())
        addDebug(QStringLiteral("Indicator setup: rules: ") + error);
    // Drawings still under way hold row numbers of the old grid, so they are given up before new
    // rows are added.
    dropGridIcons();
    // An icon used by several rules is drawn once and then put in all of its rows.
    QHash<QString, QList<int>> rowsByIcon;
    for (const IndicatorSetupStore::Rule& rule : rules) {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        auto cell = [this, row](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            m_grid->setItem(row, column, item);
            return item;
        };
        cell(0, QString::number(rule.area) + QLatin1Char(' ') + rule.areaName);
        cell(1, QString::number(rule.preset) + QLatin1Char(' ') + rule.presetName);
        cell(2, QString())->setBackground(colourOfValue(rule.colour));
        // The icon's name stays with the cell, so that drawGridIcons can check that a finished
        // picture still belongs there.
        cell(3, QString())->setData(Qt::UserRole, rule.icon);
        if (!rule.icon.isEmpty())
            rowsByIcon[rule.icon].append(row);
    }
    drawGridIcons(rowsByIcon);

    if (!rules.isEmpty()) {
        // The first rule's area stands for the whole indicator. Setting the box runs
        // AreaCombo_Click, which calls this method again; the nested run finds the box already on
        // that area and sets nothing, which ends the recursion. This is how the names get loaded
        // when the dialog opens.
        const int area = rules.constFirst().area;
        if (area >= 0 && area < kAreas && m_areaCombo->currentIndex() != area)
            m_areaCombo->setCurrentIndex(area); // runs the area change
    }
    // Without a stored default colour the swatch keeps the colour it has.
    if (const std::optional<qint64> colour = m_store.defaultColourOf(EditedIndicatorID))
        setColour(m_defaultColourLabel, &m_defaultColour, *colour);
    // The rules' areas and presets show whole, and so do the headings.
    columnfit::fitHeadings(m_grid->horizontalHeader());
    columnfit::fitCells(m_grid, m_grid->horizontalHeader(), 0, kEntryChars);
    columnfit::fitCells(m_grid, m_grid->horizontalHeader(), 1, kEntryChars);
    columnfit::widenToColumns(m_grid, m_grid->horizontalHeader());
    fitWidth();
}

void IndicatorSetupForm::drawGridIcons(const QHash<QString, QList<int>>& rowsByIcon) {
    for (auto it = rowsByIcon.constBegin(); it != rowsByIcon.constEnd(); ++it) {
        const QString icon = it.key();
        const QList<int> rows = it.value();
        // The ticket is known once asked for, before the answer can come.
        auto ticket = std::make_shared<quint64>(0);
        *ticket =
            drawIcon(icon, PictureDrawer::Turn::Setup, QSize(16, 16),
                     [this, icon, rows, ticket](const std::optional<QPixmap>& small, const StuckOn& stuckOn) {
                         // Finished, so dropGridIcons no longer has to drop it.
                         m_gridDrawings.removeOne(*ticket);
                         if (!small) {
                             // Only an icon held up by something that may come free is kept for
                             // another try; one that failed for good leaves its cell blank.
                             if (stuckOn) {
                                 m_gridStuck.insert(icon, rows);
                                 m_gridStuckOn.insert(icon, *stuckOn);
                             }
                             return;
                         }
                         // The rows were noted when the drawing was asked for, so each cell is
                         // checked to exist and to hold this icon still.
                         for (const int row : rows) {
                             QTableWidgetItem* cell = m_grid->item(row, 3);
                             if (cell && cell->data(Qt::UserRole).toString() == icon)
                                 cell->setData(Qt::DecorationRole, *small);
                         }
                     });
        m_gridDrawings.append(*ticket);
    }
}

// Forgets the stuck icons as well as the running ones; otherwise drawingUnstuck would later draw
// for rows that have been replaced.
void IndicatorSetupForm::dropGridIcons() {
    for (const quint64 ticket : std::as_const(m_gridDrawings))
        m_owner.pictureDrawer().drop(ticket);
    m_gridDrawings.clear();
    m_gridStuck.clear();
    m_gridStuckOn.clear();
}

void IndicatorSetupForm::drawingUnstuck(const QStringList& mounts) {
    // An empty name means that what held the drawing up is not known, so any release is worth a
    // try. If mount A comes free, entries stuck on A or on an empty name are drawn again, and one
    // stuck on B waits.
    auto freed = [&mounts](const QString& stuckOn) { return stuckOn.isEmpty() || mounts.contains(stuckOn); };
    if (m_previewStuck && freed(*m_previewStuck))
        drawPreview();
    // Gathered first and drawn after the loop, because the callback of a new drawing can insert
    // into m_gridStuck, which must not change while it is being walked.
    QHash<QString, QList<int>> again;
    for (auto it = m_gridStuck.begin(); it != m_gridStuck.end();) {
        if (freed(m_gridStuckOn.value(it.key()))) {
            m_gridStuckOn.remove(it.key());
            again.insert(it.key(), it.value());
            it = m_gridStuck.erase(it);
        } else {
            ++it;
        }
    }
    if (!again.isEmpty())
        drawGridIcons(again);
}

// Runs for the operator's choice and also when RefreshIndicatorSetup sets the box. It loads the
// area's preset and channel names, stores the area, and then refreshes the grid and the plan
// window.
void IndicatorSetupForm::AreaCombo_Click() {
    const int area = m_areaCombo->currentIndex();
    if (area < 0)
        return;
    QString error;

    m_presetCombo->clear();
    for (int p = 1; p <= kPresets; ++p)
        m_presetCombo->addItem(QString::number(p), p);
    const QMap<int, QString> presets = m_store.presetNames(area, &error);
    for (auto it = presets.constBegin(); it != presets.constEnd(); ++it)
        if (it.key() >= 1 && it.key() <= kPresets)
            m_presetCombo->setItemText(it.key() - 1, entryText(it.key(), it.value()));
    // No preset carries over from the area before, so Enter asks for a selection until one is
    // made.
    m_presetCombo->setCurrentIndex(-1);

    // Every text goes back to the plain number first, or a channel without a name here would keep
    // its name from the previous area. Each new text fires itemChanged, which the tick handler
    // ignores because the tick is the same.
    for (int n = 1; n <= kChannels; ++n)
        m_channelList->item(n - 1)->setText(QStringLiteral("Channel ") + QString::number(n));
    const QMap<int, QString> names = m_store.channelNames(area, &error);
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        if (it.key() >= 1 && it.key() <= kChannels)
            m_channelList->item(it.key() - 1)
                ->setText(QStringLiteral("Channel ") + QString::number(it.key()) + QLatin1Char(' ') +
                          it.value());

    // The name lookups above share this error text, so a message they left can be logged here even
    // when the area itself was stored.
    if (!m_store.setIndicatorArea(pictureKey(), selectedIndicator(), area, &error) || !error.isEmpty())
        addDebug(QStringLiteral("Indicator setup: area change: ") + error);
    // After the store call, so that the refresh reads the indicator with its new area.
    RefreshIndicatorSetup();
    // The plan window places its indicators again, the rest of them from its
    // own timer: the combo's code below this handler never sees the event
    // loop turn.
    if (m_owner.hasPlanViewForm())
        m_owner.planViewForm()->GetIndicators();
}

// ------------------------------------------------------------------ rules

void IndicatorSetupForm::EnterButton_Click() {
    // Either message below can outlive the dialog, and this pointer is then null.
    QPointer<IndicatorSetupForm> self(this);
    const int area = selectedEntry(m_areaCombo);
    const int entry = selectedEntry(m_presetCombo);
    if (area < 0 || entry < 0) {
        message(kSelectFirst);
    } else {
        // The entry's data holds the preset number; its position is one lower, so position 0 is
        // preset 1.
        const int preset = m_presetCombo->itemData(entry).toInt();
        QString error;
        if (!m_store.enterRule(pictureKey(), selectedIndicator(), area, preset, m_colour, m_chosenIcon,
                               &error))
            reportFailure(error); // says what was undone and why
    }
    if (!self)
        return; // closed while its message was up
    // Also runs after a refused or failed entry, which brings the grid back to what is stored.
    RefreshIndicatorSetup();
    afterRulesChanged();
}

void IndicatorSetupForm::afterRulesChanged() {
    TableLoaders::GetIndicatorChanges(m_owner.station());
    // The plan window shows the rules as they now stand.
    if (m_owner.hasPlanViewForm()) {
        PlanViewForm* plan = m_owner.planViewForm();
        plan->refreshRules();
        plan->CheckAreaPresetArray();
    }
}

void IndicatorSetupForm::IndicatorFlexGrid_Click() {
    const int row = m_grid->currentRow();
    // Clearing the selection leaves the current cell where it is. Delete goes by the current row,
    // so the marked area and preset cells only show which rule it will remove.
    m_grid->clearSelection();
    if (row >= 0)
        m_grid->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, 1), true);
}

void IndicatorSetupForm::IndicatorFlexGrid_LostFocus() {
    // The header row becomes current: a later Delete key finds no rule there.
    m_grid->clearSelection();
    m_grid->setCurrentCell(-1, -1);
}

void IndicatorSetupForm::IndicatorFlexGrid_KeyDown(int KeyCode) {
    if (KeyCode != kDeleteKeyCode)
        return;
    QPointer<IndicatorSetupForm> self(this);
    const int row = m_grid->currentRow();
    if (row >= 0 && m_grid->item(row, 0) && m_grid->item(row, 1)) {
        // Numbers are read back from the cell text, "12 Conference Room West" giving 12, so
        // RefreshIndicatorSetup must keep writing the number first.
        const int area = int(leadingNumber(m_grid->item(row, 0)->text()));
        const int preset = int(leadingNumber(m_grid->item(row, 1)->text()));
        QString error;
        if (!m_store.deleteRule(pictureKey(), area, preset, &error))
            reportFailure(
                QStringLiteral("Deleting the rule of area %1 preset %2 failed: ").arg(area).arg(preset) +
                error);
        if (!self)
            return; // closed while its message was up
    }
    // Reached whether or not a rule was deleted, so the grid and the plan window are brought up to
    // date even when no row was current.
    RefreshIndicatorSetup();
    afterRulesChanged();
}

// ------------------------------------------------------------------ colours and icon

std::optional<qint64> IndicatorSetupForm::askColour(qint64 current) {
    const OwnDialog own(this);
    // A copy: the dialog, and its chooser with it, may be gone when the chooser returns.
    const ColourChooser choose = chooseColour;
    const std::optional<QColor> chosen = choose(colourOfValue(current), this);
    // An invalid colour is treated like a cancelled dialog, so callers only ever store a real one.
    if (!chosen || !chosen->isValid())
        return std::nullopt;
    return valueOfColour(*chosen);
}

// The colour is only remembered here; it reaches the store with the next rule entered.
void IndicatorSetupForm::ColourLabel_Click() {
    QPointer<IndicatorSetupForm> self(this);
    const std::optional<qint64> colour = askColour(m_colour);
    // The test of self comes first, because setColour works on members and a label that go with
    // the dialog.
    if (self && colour)
        setColour(m_colourLabel, &m_colour, *colour);
}

void IndicatorSetupForm::DefaultColourLabel_Click() {
    QPointer<IndicatorSetupForm> self(this);
    const std::optional<qint64> colour = askColour(m_defaultColour);
    if (!self || !colour)
        return; // cancelled: the swatch and the stored colour stay
    // Stored at once, unlike the rule colour. With no area chosen only the swatch changes, since
    // the store call needs an area.
    setColour(m_defaultColourLabel, &m_defaultColour, *colour);
    const int area = m_areaCombo->currentIndex();
    if (area < 0)
        return;
    QString error;
    if (!m_store.setDefaultColour(pictureKey(), area, *colour, &error))
        addDebug(QStringLiteral("Indicator setup: default colour not stored: ") + error);
}

void IndicatorSetupForm::IconPicture_Click() {
    // An icon is drawn as a plan picture is: any picture the drawing process
    // reads, kept with the plans.
    const QString pictures = QStringLiteral("Pictures (*.svg *.svgz *.png *.jpg *.jpeg *.bmp *.ico)");
    const QString drawings = planpicture::drawingsFolder(m_owner.station().folder().root());
    QPointer<IndicatorSetupForm> self(this);
    std::optional<QString> file;
    {
        // The braces end the count as soon as the chooser returns; from then on a focus move can
        // close the dialog again.
        const OwnDialog own(this);
        const FileChooser choose = chooseFile;
        file = choose(this, drawings, {pictures, QStringLiteral("All Files (*)")}, pictures);
    }
    if (!self || !file || file->isEmpty())
        return; // cancelled: the chosen icon stays
    m_chosenIcon = *file;
    // Shown once it has been drawn; a file chosen meanwhile takes its place.
    m_iconPicture->clear();
    drawPreview();
}

void IndicatorSetupForm::drawPreview() {
    m_previewStuck.reset();
    // Gives up the drawing of an icon chosen earlier, which could otherwise arrive late and cover
    // the newer one.
    m_owner.pictureDrawer().drop(m_previewDrawing);
    m_previewDrawing =
        drawIcon(m_chosenIcon, PictureDrawer::Turn::Operator, m_iconPicture->contentsRect().size(),
                 [this](const std::optional<QPixmap>& shown, const StuckOn& stuckOn) {
                     // 0 means that no preview drawing is under way.
                     m_previewDrawing = 0;
                     // Empty after a success or a plain failure, so only a stuck preview is tried
                     // again by drawingUnstuck.
                     m_previewStuck = stuckOn;
                     if (shown)
                         m_iconPicture->setPixmap(*shown);
                 });
}

// Asks the drawer for an icon and hands the result to done later: a pixmap of the given size, or
// no pixmap with, for a stuck drawing, what it is stuck on. Returns the ticket with which the
// caller can drop the request.
quint64
IndicatorSetupForm::drawIcon(const QString& icon, PictureDrawer::Turn turn, QSize size,
                             std::function<void(const std::optional<QPixmap>&, const StuckOn&)> done) {
    return m_owner.pictureDrawer().draw(
        icon, planpicture::Kind::Icon, turn, this,
        [this, icon, size, done = std::move(done)](const planpicture::Read& drawn) {
            if (!drawn.ok()) {
                addDebug(QStringLiteral("Indicator setup: icon not shown: ") + icon + QStringLiteral(" (") +
                         drawn.error + QLatin1Char(')'));
                // StuckOn holding an empty string differs from no value: the first is stuck on
                // something unnamed and is tried again, the second has failed for good.
                done(std::nullopt, drawn.stuck ? StuckOn(drawn.stuckOn) : std::nullopt);
                return;
            }
            PlanPicture picture;
            picture.set(drawn);
            QPixmap shown(size);
            // A new pixmap's contents are undefined, so parts the icon leaves open would show
            // rubbish without this.
            shown.fill(Qt::transparent);
            QPainter painter(&shown);
            picture.paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
            // Painting has to end before the pixmap is passed on, since a pixmap must not be
            // copied while a painter is active on it.
            painter.end();
            done(shown, std::nullopt);
        });
}

// ------------------------------------------------------------------ channels

void IndicatorSetupForm::ChannelListBox_ItemCheck(QListWidgetItem* item) {
    const int i = m_channelList->row(item);
    const bool ticked = item->checkState() == Qt::Checked;
    if (i < 0 || i >= kChannels || m_channelTicks[size_t(i)] == ticked)
        return; // a new text, not a new tick
    // Recorded before the store is asked, so a further signal for the same tick does nothing. A
    // failed store call is only logged; the tick stays as the operator set it.
    m_channelTicks[size_t(i)] = ticked;
    const int channel = item->data(Qt::UserRole).toInt();
    if (EditedIndicatorID == 0) {
        addDebug(QStringLiteral("Indicator setup: channel %1 not stored: the indicator has no stored row")
                     .arg(channel));
        return;
    }
    QString error;
    const bool ok = ticked ? m_store.addChannel(EditedIndicatorID, channel, &error)
                           : m_store.removeChannel(EditedIndicatorID, channel, &error);
    if (!ok)
        addDebug(QStringLiteral("Indicator setup: channel %1: ").arg(channel) + error);
}

void IndicatorSetupForm::SwitchingListbox_ItemCheck(QListWidgetItem* item) {
    const int i = m_switchingList->row(item);
    const bool ticked = item->checkState() == Qt::Checked;
    if (i < 0 || i >= kChannels || m_switchingTicks[size_t(i)] == ticked)
        return;
    m_switchingTicks[size_t(i)] = ticked;
    // The channel comes first: its own handler adds it to the store, so it is there when
    // setSwitching marks it. Clearing the switching box leaves the channel ticked.
    if (ticked)
        m_channelList->item(i)->setCheckState(Qt::Checked); // stores the channel
    if (EditedIndicatorID == 0)
        return;
    QString error;
    // Rows count from 0 and channels from 1, so row 6 stores channel 7.
    if (!m_store.setSwitching(EditedIndicatorID, i + 1, ticked, &error))
        addDebug(QStringLiteral("Indicator setup: switching of channel %1: ").arg(i + 1) + error);
}

void IndicatorSetupForm::AdvancedButton_Click() {
    // isHidden tells whether the panel itself was hidden, whatever the state of the window.
    // isVisible would be false before the dialog is first shown, even for a panel that is meant to
    // be seen.
    const bool advanced = m_channelPanel->isHidden();
    m_channelPanel->setVisible(advanced);
    m_advancedButton->setText(advanced ? QStringLiteral("<< Basic") : QStringLiteral("Advanced >>"));
    fitWidth();
}

void IndicatorSetupForm::fitWidth() {
    // Showing or hiding the panel only marks the layout as out of date; it is worked out now, so
    // that the width is fixed from current sizes.
    if (QLayout* whole = layout())
        whole->activate();
    textroom::fixWidth(this, pixels(m_channelPanel->isHidden() ? kBasicWidth : kAdvancedWidth));
}

// ------------------------------------------------------------------ events

bool IndicatorSetupForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid) {
        if (event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
                IndicatorFlexGrid_KeyDown(kDeleteKeyCode);
                // Handled here, so the grid does not see the key as well.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the window (for one of its own dialogs too) is no move of the focus inside it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Clearing the current row on these would lose the operator's place whenever a message
            // box or popup opened.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                IndicatorFlexGrid_LostFocus();
        }
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_colourLabel) {
            ColourLabel_Click();
            return true;
        }
        if (watched == m_defaultColourLabel) {
            DefaultColourLabel_Click();
            return true;
        }
        if (watched == m_iconPicture) {
            IconPicture_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Tries two routes, as a popup or dialog may be tied to this one by its window's transient parent
// or only by its widget's parent. The window must not be null: a null one would match any
// top-level widget that has no native window yet.
bool IndicatorSetupForm::ownsWindow(QWindow* window) const {
    for (QWindow* w = window; w; w = w->transientParent())
        if (w == windowHandle())
            return true;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        for (const QWidget* w = top; w; w = w->parentWidget())
            if (w == this)
                return true;
    }
    return false;
}

void IndicatorSetupForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Wrapped captions take the height they need at the window's width: the
    // first sizing may guess fewer lines (fractional font metrics of a scaled screen).
    if (QLayout* l = layout()) {
        l->activate();
        // totalHeightForWidth gives -1 when the layout's height does not depend on its width, and
        // the minimum height then decides. The window is only made taller here, not shorter.
        const int needed = std::max(l->totalHeightForWidth(width()), l->totalMinimumSize().height());
        if (needed > height())
            resize(width(), needed);
    }
}

void IndicatorSetupForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Activation and focusWindowChanged both set this, so it does not matter which of the two
    // comes first.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_hadFocus = true;
}

void IndicatorSetupForm::focusWindowChanged(QWindow* window) {
    // No window: the station itself lost the focus, which is no reason to close.
    if (!window || m_ownDialogs > 0 || !isVisible())
        return;
    if (ownsWindow(window)) {
        m_hadFocus = true;
        return;
    }
    // Until the dialog has had the focus, a focus change elsewhere is the
    // echo of how it was opened (the indicator menu closing hands the focus
    // back to the plan window while the dialog is being shown), not a move
    // of the operator's.
    if (!m_hadFocus)
        return;
    // Reached only when the dialog has had the focus, has no box of its own up, and the focus went
    // to another window of the station. Closing also deletes the dialog, so nothing may follow
    // this call.
    close();
}
