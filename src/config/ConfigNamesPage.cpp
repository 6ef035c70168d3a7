/*
 * Decides which areas are sent onto the network and starts the name imports. load() fills the list
 * while the context is not yet loaded; after that a changed tick goes through
 * AreasAllowedListbox_ItemCheck(), which stores it or takes it back when the store fails. Select
 * All and Unselect All use the same path by setting the ticks themselves, a slice at a time on a
 * timer, with one AreasAllowed kept in m_allAreas that also marks the run as under way. The row
 * number serves as the area number, so the list must stay unsorted.
 */
#include "config/ConfigNamesPage.h"

#include "config/AreasAllowed.h"
#include "config/ConfigPageContext.h"
#include "config/Configuration.h"
#include "config/DCacheImport.h"
#include "config/SpreadsheetNameImport.h"
#include "core/DisplayTexts.h"
#include "core/NameWidths.h"
#include "core/Station.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/WidgetMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace configpage;

namespace {

// The longest one slice of Select All or Unselect All holds the station.
constexpr int kSliceMs = 20;

// An area's number, a blank and a name as long as names go.
constexpr int kEntryChars = namewidth::kAreaName + 4;

} // namespace

ConfigNamesPage::ConfigNamesPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    m_AreasAllowedListbox = named(new QListWidget(this), "AreasAllowedListbox");
    layout->addWidget(m_AreasAllowedListbox);
    auto* row = new QHBoxLayout;
    row->addWidget(named(new QPushButton(QStringLiteral("Select All"), this), "SelectAllbutton"));
    row->addWidget(named(new QPushButton(QStringLiteral("Unselect All"), this), "UnselectAllButton"));
    row->addWidget(named(new QPushButton(QStringLiteral("Import from DCache"), this), "ImportDCacheButton"));
    auto* importButton =
        named(new QPushButton(QStringLiteral("Import from XLSX/ODS/CSV"), this), "ImportButton");
    connect(importButton, &QPushButton::clicked, this, [this, importButton] {
        Station& station = m_context.configuration.station();
        sheetimport::ImportButton_Click(importButton, station.folder().root(), station.MainDb());
    });
    row->addWidget(importButton);
    layout->addLayout(row);
    // Needs the list and the page's layout to exist, since it finds the page through them.
    buildImportFrame();

    connect(m_AreasAllowedListbox, &QListWidget::itemChanged, this,
            &ConfigNamesPage::AreasAllowedListbox_ItemCheck);
    // Fires once, as soon as the event loop is free. A slice restarts it as its last step, so no
    // slice begins inside another.
    m_allAreasSlice.setSingleShot(true);
    m_allAreasSlice.setInterval(0);
    connect(&m_allAreasSlice, &QTimer::timeout, this, &ConfigNamesPage::setAllAreasSlice);
    connect(findChild<QPushButton*>(QStringLiteral("SelectAllbutton")), &QPushButton::clicked, this,
            &ConfigNamesPage::SelectAllbutton_Click);
    connect(findChild<QPushButton*>(QStringLiteral("UnselectAllButton")), &QPushButton::clicked, this,
            &ConfigNamesPage::UnselectAllButton_Click);
    connect(findChild<QPushButton*>(QStringLiteral("ImportDCacheButton")), &QPushButton::clicked, this,
            &ConfigNamesPage::ImportDCacheButton_Click);
    // A new choice toggles two buttons, the one left and the one taken; the test lets the taken
    // one act.
    connect(m_ClearDatabaseFirstOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ClearDatabaseFirstOption_Click();
    });
    connect(m_OverwriteEntriesOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            OverwriteEntriesOption_Click();
    });
    // Appending frees the same check boxes as overwriting, so it shares that handler.
    connect(m_AppendEntriesOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            OverwriteEntriesOption_Click();
    });
}

void ConfigNamesPage::load() {
    Station& station = m_context.station;
    m_AreasAllowedListbox->setEnabled(!station.tables().RightsDbUnavailable);
    // The context is not yet loaded: these checks store nothing.
    m_AreasAllowedListbox->clear();
    // The items append themselves in this order, which makes an item's row its area number.
    for (int area = 0; area <= 255; ++area) {
        auto* item = new QListWidgetItem(QString::number(area), m_AreasAllowedListbox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The table holds the opposite sense: a true entry means blocked, so the tick is off.
        item->setCheckState(station.tables().DoNotSendAreas[area] ? Qt::Unchecked : Qt::Checked);
    }
    showAreaNames();
    m_AreasAllowedListbox->setCurrentRow(0);
}

void ConfigNamesPage::showAreaNames() {
    const SharedTables& tables = m_context.station.tables();
    {
        // A new text is no new tick.
        const QSignalBlocker quiet(m_AreasAllowedListbox);
        // Before load() the list is empty and no entry is touched. The signal block is on the list
        // widget alone, so its model still tells the view to redraw changed entries.
        for (int area = 0; area < m_AreasAllowedListbox->count() && area < SharedTables::kAreas; ++area) {
            QListWidgetItem* item = m_AreasAllowedListbox->item(area);
            const QString text = entryText(area, tables.AreaNamesArray[size_t(area)]);
            if (item->text() != text)
                item->setText(text);
        }
    }
    // A name as long as its column shows whole beside its number.
    columnfit::widenToEntries(m_AreasAllowedListbox, kEntryChars);
}

void ConfigNamesPage::showEvent(QShowEvent* event) {
    showAreaNames();
    QWidget::showEvent(event);
}

// Adds the explanation above the list and the import group at the bottom. The starting ticks are
// set by hand, because the options are connected after this has run.
void ConfigNamesPage::buildImportFrame() {
    QWidget* page = m_AreasAllowedListbox->parentWidget();
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    auto* explanation = new QLabel(
        QStringLiteral("Only the selected Areas below will be sent onto the Network, others will be blocked"),
        page);
    explanation->setWordWrap(true);
    layout->insertWidget(0, explanation);

    auto* frame5 = named(new QGroupBox(QStringLiteral("Import Area/Channel Names"), page), "Frame5");
    auto* grid = new QGridLayout(frame5);
    auto* about = new QLabel(
        QStringLiteral("Imports Area names, Preset names and Channel names from Voruro Dcache files."),
        frame5);
    about->setWordWrap(true);
    grid->addWidget(about, 0, 0, 1, 2);
    m_ImportAreaNamesCheckBox =
        named(new QCheckBox(QStringLiteral("Import Area Names"), frame5), "ImportAreaNamesCheckBox");
    m_ImportPresetNamesCheckBox =
        named(new QCheckBox(QStringLiteral("Import Preset Names"), frame5), "ImportPresetNamesCheckBox");
    m_ImportChannelNamesCheckBox =
        named(new QCheckBox(QStringLiteral("Import Channel Names"), frame5), "ImportChannelNamesCheckBox");
    m_ClearDatabaseFirstOption =
        named(new QRadioButton(QStringLiteral("Clear Entries First"), frame5), "ClearDatabaseFirstOption");
    m_OverwriteEntriesOption =
        named(new QRadioButton(QStringLiteral("Overwrite Entries"), frame5), "OverwriteEntriesOption");
    m_AppendEntriesOption =
        named(new QRadioButton(QStringLiteral("Append Entries"), frame5), "AppendEntriesOption");
    m_ClearDatabaseFirstOption->setToolTip(QStringLiteral(
        "Will Clear All Previous Area, Preset and Channel names and then import entirely new information"));
    m_OverwriteEntriesOption->setToolTip(QStringLiteral(
        "Will overwrite any existing entries in DB with what is in DCache. Existing entries in the DB "
        "that on not in DCache will remain."));
    m_AppendEntriesOption->setToolTip(QStringLiteral("Will not clear or overwrite any existing entries."));
    int row = 1;
    for (QCheckBox* box :
         {m_ImportAreaNamesCheckBox, m_ImportPresetNamesCheckBox, m_ImportChannelNamesCheckBox}) {
        // Ticked and locked, the same state that ClearDatabaseFirstOption_Click() gives, to match
        // the option chosen below.
        box->setChecked(true);
        box->setEnabled(false);
        grid->addWidget(box, row++, 0);
    }
    row = 1;
    for (QRadioButton* option : {m_ClearDatabaseFirstOption, m_OverwriteEntriesOption, m_AppendEntriesOption})
        grid->addWidget(option, row++, 1);
    m_ClearDatabaseFirstOption->setChecked(true);
    layout->addWidget(frame5);
}

// ---------------------------------------------------------------- areas allowed

void ConfigNamesPage::AreasAllowedListbox_ItemCheck(QListWidgetItem* item) {
    // Ticks set while the page is being filled come here too and are left out.
    if (!m_context.loaded || !item)
        return;
    const int area = m_AreasAllowedListbox->row(item);
    const bool allowed = item->checkState() == Qt::Checked;
    // Take area 7 just ticked: allowed is true, and if DoNotSendAreas[7] is already false, both
    // sides of the comparison below agree and nothing is written.
    SharedTables& tables = m_context.station.tables();
    // Only a change of the tick counts (the item's other changes also come here).
    if (!SharedTables::validArea(area) || tables.DoNotSendAreas[size_t(area)] == !allowed)
        return;
    QString error;
    bool stored = false;
    // A run over the whole list uses the AreasAllowed it keeps open; a single tick gets one of its
    // own.
    if (m_allAreas) {
        stored = m_allAreas->store(area, allowed, &error);
    } else {
        AreasAllowed rights(m_context.station);
        stored = rights.store(area, allowed, &error);
    }
    if (stored)
        return;
    {
        // The tick goes back to what the station still does.
        QSignalBlocker blocker(m_AreasAllowedListbox);
        // With the signals blocked, putting the tick back does not call this handler again.
        item->setCheckState(allowed ? Qt::Unchecked : Qt::Checked);
    }
    m_context.addMonitor(QStringLiteral("ERROR ***"),
                         QStringLiteral("Area %1 could not be %2: %3")
                             .arg(area)
                             .arg(allowed ? QStringLiteral("allowed") : QStringLiteral("blocked"), error));
    // The first arg fills both places of %1. The two texts then go in together, so a percent sign
    // inside the error is not read as a place to fill.
    showMessage(
        this,
        QStringLiteral("The change to area %1 could not be stored in the rights database (%2). Area %1 is "
                       "still %3.")
            .arg(area)
            .arg(error, allowed ? QStringLiteral("blocked") : QStringLiteral("allowed")),
        QMessageBox::Warning);
}

// Ends a run still under way, so the application's wait cursor does not outlive the page. Defined
// here because destroying m_allAreas needs the full AreasAllowed type, which the header only
// declares.
ConfigNamesPage::~ConfigNamesPage() {
    endAllAreas();
}

void ConfigNamesPage::setAllAreas(bool allowed) {
    // A second click while the first still runs would only repeat it.
    if (m_allAreas)
        return;
    // Its presence marks the run for the slices, the item handler and allAreasRunning().
    m_allAreas = std::make_unique<AreasAllowed>(m_context.station);
    m_allAreasAllowed = allowed;
    m_allAreasNext = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each area's change is a write of its own to the rights database: the
    // areas go in slices, so that the station goes on working meanwhile.
    m_allAreasSlice.start();
}

// Sets ticks until the time is used up, then lets the event loop turn before going on. The clock
// is read between areas, so one slow write can overrun the limit. At 3 ms an area, a slice begins
// areas at 0, 3, 6 and so on up to 18 ms, and stops at 21 ms after 7 areas.
void ConfigNamesPage::setAllAreasSlice() {
    if (!m_allAreas)
        return;
    QElapsedTimer slice;
    slice.start();
    while (m_allAreasNext < SharedTables::kAreas && slice.elapsed() < kSliceMs) {
        // A changed tick runs AreasAllowedListbox_ItemCheck() before this call returns, and that
        // does the store. An item that already has this tick sends no signal and costs no write.
        if (QListWidgetItem* item = m_AreasAllowedListbox->item(m_allAreasNext))
            item->setCheckState(m_allAreasAllowed ? Qt::Checked : Qt::Unchecked);
        // Moves on after a failed store too, so that area is not tried again in this run.
        ++m_allAreasNext;
    }
    if (m_allAreasNext < SharedTables::kAreas) {
        m_allAreasSlice.start();
        return;
    }
    endAllAreas();
}

// Closes the run, whether it came to its end or the page is going. The test makes a second call do
// nothing, so the override cursor, which Qt keeps on a stack, is taken off once for each time it
// was put on.
void ConfigNamesPage::endAllAreas() {
    if (!m_allAreas)
        return;
    m_allAreasSlice.stop();
    m_allAreas.reset();
    QApplication::restoreOverrideCursor();
}

void ConfigNamesPage::SelectAllbutton_Click() {
    setAllAreas(true);
}

void ConfigNamesPage::UnselectAllButton_Click() {
    setAllAreas(false);
}

// ---------------------------------------------------------------- DCache import

void ConfigNamesPage::ClearDatabaseFirstOption_Click() {
    // Clearing empties all three tables, so all three are refilled.
    for (QCheckBox* box :
         {m_ImportAreaNamesCheckBox, m_ImportPresetNamesCheckBox, m_ImportChannelNamesCheckBox}) {
        // Ticked and locked, so the operator cannot leave out a table that is to be emptied.
        box->setChecked(true);
        box->setEnabled(false);
    }
}

// Frees the boxes but keeps their ticks as they are.
void ConfigNamesPage::OverwriteEntriesOption_Click() {
    for (QCheckBox* box :
         {m_ImportAreaNamesCheckBox, m_ImportPresetNamesCheckBox, m_ImportChannelNamesCheckBox})
        box->setEnabled(true);
}

void ConfigNamesPage::ImportDCacheButton_Click() {
    auto* button = findChild<QPushButton*>(QStringLiteral("ImportDCacheButton"));
    // One import at a time: the button waits for the one under way.
    if (!button || !button->isEnabled())
        return;
    DCacheImport::Options options;
    options.areas = m_ImportAreaNamesCheckBox->isChecked();
    options.presets = m_ImportPresetNamesCheckBox->isChecked();
    options.channels = m_ImportChannelNamesCheckBox->isChecked();
    // Append is what remains when neither of the other two options is ticked.
    options.mode = m_ClearDatabaseFirstOption->isChecked() ? DCacheImport::Mode::Clear
                   : m_OverwriteEntriesOption->isChecked() ? DCacheImport::Mode::Overwrite
                                                           : DCacheImport::Mode::Append;
    // The files are read while the station goes on; the dialog is held
    // meanwhile. Owned by the button, so that a dialog that goes stops the
    // reading.
    QWidget* dialog = window();
    // The greyed-out button also marks that an import is running, which the test above reads.
    button->setEnabled(false);
    dialog->setCursor(Qt::WaitCursor);
    auto* import =
        new DCacheImport(m_context.station.MainDb(),
                         m_context.station.folder().path(QStringLiteral("DCache")), dialog, button);
    // The import is still sending this signal, so it is left to deleteLater() and not deleted
    // outright. The button and the cursor are given back before the message, and an empty message
    // shows nothing.
    connect(import, &DCacheImport::finished, this,
            [import, button, dialog](const DCacheImport::Outcome& outcome) {
                import->deleteLater();
                button->setEnabled(true);
                dialog->unsetCursor();
                if (!outcome.message.isEmpty())
                    showMessage(dialog, outcome.message, outcome.icon);
            });
    import->start(options);
}
