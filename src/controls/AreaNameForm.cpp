/*
 * Edits the names of areas and, for the selected area, the names of its presets, in two grids
 * filled from the name store. The area grid drives the preset grid: it has to be filled first, and
 * the presets are read again whenever another area is selected. Double-clicking a row opens an
 * input box whose save callback writes straight to the store, and the Delete key removes a name
 * just as directly; the grids are then read back from the store. Closing the window, by either
 * button, runs the station's loader for these names.
 */
#include "controls/AreaNameForm.h"

#include "controls/InputForm.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Twips.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kNumberWidth = design::px(800);
constexpr int kNameWidth = design::px(3150);
// What the name column shows whole; a longer name shows on hover.
constexpr int kUsualNameChars = 32;
constexpr int kRowsInSight = 12;

const QString kNameAreaFirst =
    QStringLiteral("you should name the area before you attempt to name presets for this area");
const QString kNameThePreset = QStringLiteral(
    "You need to give this Preset number a name, before you can copy it to Presets in other Areas");

QTableWidget* makeGrid(QWidget* parent, const QString& name, const QStringList& headers, const QString& tip) {
    auto* grid = new QTableWidget(0, 2, parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->hide();
    grid->setColumnWidth(0, kNumberWidth);
    // The wider of the two wins, so a large font still shows 32 characters.
    grid->setColumnWidth(1, std::max(kNameWidth, textroom::charsWidth(grid->fontMetrics(), kUsualNameChars)));
    columnfit::fitHeadings(grid->horizontalHeader());
    // Both columns in sight, and a good number of rows.
    columnfit::widenToColumns(grid, grid->horizontalHeader());
    grid->setMinimumHeight(kRowsInSight * grid->verticalHeader()->defaultSectionSize() +
                           grid->horizontalHeader()->sizeHint().height() + 2 * grid->frameWidth());
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setToolTip(tip);
    return grid;
}

// Falls back to the first row when no cell is current, so callers may use the result as an index
// without a check. That holds only once fillGrid has put rows in the grid.
int selectedRow(const QTableWidget* grid) {
    const int row = grid->currentRow();
    return row < 0 ? 0 : row;
}

} // namespace

AreaNameForm::AreaNameForm(Station& station, QWidget* parent)
    : QDialog(parent), m_station(station), m_store(station.MainDb()) {
    setObjectName(QStringLiteral("AreaNameForm"));
    setWindowTitle(QStringLiteral("Area Names - (Dynalite)"));
    setModal(true);
    m_areas = makeGrid(
        this, QStringLiteral("AreasFlexGrid"), {QStringLiteral("Area#"), QStringLiteral("Area Name")},
        QStringLiteral("Used to give a user-friendly, english name to an Area number. Such as 'Freds "
                       "Office' instead of Area 6"));
    m_presets = makeGrid(
        this, QStringLiteral("PresetsFlexGrid"), {QStringLiteral("Preset#"), QStringLiteral("Preset Name")},
        QStringLiteral("Used to give a user-friendly, english name to an Preset Number. Such as 'On Full' "
                       "instead of Preset 1"));
    // The form sees the grids' key presses first, which lets eventFilter act on Delete before the
    // table does.
    m_areas->installEventFilter(this);
    m_presets->installEventFilter(this);
    auto* applyButton = new QPushButton(QStringLiteral("Apply this Preset Name to all Areas"), this);
    applyButton->setObjectName(QStringLiteral("ApplytoAllButton"));
    auto* okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setObjectName(QStringLiteral("exitbutton"));
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    // In a dialog, Enter presses an auto-default button; without this, Enter in a grid could set
    // off the apply button.
    for (QPushButton* b : {applyButton, okButton, cancelButton})
        b->setAutoDefault(false);

    auto* grids = new QHBoxLayout;
    grids->addWidget(m_areas);
    grids->addWidget(m_presets);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(applyButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grids);
    layout->addLayout(buttons);

    // A click on the row that is already current changes no current cell, so clicks need a
    // connection of their own.
    connect(m_areas, &QTableWidget::cellClicked, this, [this] { AreasFlexGrid_Click(); });
    // The keys that move to another area show that area's presets as a click does.
    connect(m_areas, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow) {
        // fillGrid itself changes the current cell while it rebuilds the rows; m_filling keeps
        // that from starting another fill of the presets. Moving between the two columns of one
        // row is ignored too.
        if (!m_filling && row >= 0 && row != previousRow)
            AreasFlexGrid_Click();
    });
    connect(m_areas, &QTableWidget::cellDoubleClicked, this, [this] { AreasFlexGrid_DblClick(); });
    connect(m_presets, &QTableWidget::cellDoubleClicked, this, [this] { PresetsFlexGrid_DblClick(); });
    connect(applyButton, &QPushButton::clicked, this, &AreaNameForm::ApplytoAllButton_Click);
    connect(okButton, &QPushButton::clicked, this, &AreaNameForm::exitbutton_Click);
    connect(cancelButton, &QPushButton::clicked, this, &AreaNameForm::CancelButton_Click);
    // Comes last because it fills both grids, which must exist by then.
    Form_Load();
}

void AreaNameForm::Form_Load() {
    UpdateAreaGrid();
}

// Gives every number from first to last a row, at index number - first: preset 5 sits in row 4, as
// presets start at 1, while area 5 sits in row 5. A number missing from the map gets an empty name
// cell, and that empty text is what the other methods take to mean unnamed.
void AreaNameForm::fillGrid(QTableWidget* grid, int first, int last, const QMap<int, QString>& names) {
    // Set back to its former value on every way out of the function.
    const QScopedValueRollback filling(m_filling, true);
    // Row and scroll position are noted before the rows go, because emptying the grid loses both.
    // The row is still valid afterwards, as each grid is refilled with the same range of numbers.
    const int row = grid->currentRow() < 0 ? 0 : grid->currentRow();
    const int top = grid->verticalScrollBar()->value();
    grid->hide();
    grid->setRowCount(0);
    grid->setRowCount(last - first + 1);
    for (int number = first; number <= last; ++number) {
        grid->setItem(number - first, 0, new QTableWidgetItem(QString::number(number)));
        grid->setItem(number - first, 1, new QTableWidgetItem(names.value(number)));
    }
    columnfit::fitCells(grid, grid->horizontalHeader(), 1, kUsualNameChars);
    columnfit::widenToColumns(grid, grid->horizontalHeader());
    grid->verticalScrollBar()->setValue(top);
    grid->setCurrentCell(row, 0);
    grid->selectRow(row);
    grid->show();
}

void AreaNameForm::UpdateAreaGrid() {
    QString error;
    const QMap<int, QString> names = m_store.areaNames(&error);
    if (!error.isEmpty())
        reportFailure(error);
    // Filled even after a reported error, with whatever names came back, since selectedArea needs
    // rows to read from. The presets follow because they depend on the area selected here.
    fillGrid(m_areas, 0, AreaNameStore::kLastArea, names);
    UpdatePresetGrid();
}

void AreaNameForm::UpdatePresetGrid() {
    QString error;
    const QMap<int, QString> names = m_store.presetNames(selectedArea(), &error);
    if (!error.isEmpty())
        reportFailure(error);
    fillGrid(m_presets, 1, AreaNameStore::kLastPreset, names);
}

// Takes the number from the first column rather than from the row index, so callers need not know
// where a grid's numbering starts. The item is used without a null check: the grid must have been
// filled.
int AreaNameForm::selectedArea() const {
    return m_areas->item(selectedRow(m_areas), 0)->text().toInt();
}

int AreaNameForm::selectedPreset() const {
    return m_presets->item(selectedRow(m_presets), 0)->text().toInt();
}

void AreaNameForm::GenerateAreaPresetMacros() {
    if (generateAreaPresetMacros)
        generateAreaPresetMacros();
}

// Presets can be edited only under a named area; for an unnamed one the grid is disabled and
// greyed. The decision rests on the name shown in the area grid, so that grid must be up to date
// before this is called.
void AreaNameForm::AreasFlexGrid_Click() {
    const bool named = !m_areas->item(selectedRow(m_areas), 1)->text().isEmpty();
    m_presets->setEnabled(named);
    QPalette palette = m_presets->palette();
    palette.setColor(QPalette::Base, named ? this->palette().color(QPalette::Base) : QColor(224, 224, 224));
    m_presets->setPalette(palette);
    UpdatePresetGrid();
}

void AreaNameForm::showInput(InputForm& input) {
    // A runInput callback, when set, takes the place of the modal loop.
    if (runInput)
        runInput(input);
    else
        input.exec();
}

// Returns false when this form was deleted while the box was open. The caller must then return at
// once without touching a member or a grid.
bool AreaNameForm::runAndFree(InputForm* input) {
    // This window may be closed, and so deleted with its box, while the box
    // waits (the station's end closes every window): then nothing of it is
    // touched again.
    const QPointer<AreaNameForm> self(this);
    const QPointer<InputForm> box(input);
    showInput(*input);
    if (!self)
        return false;
    // The guarded pointer is null if the box has already been deleted, and deleting null does
    // nothing.
    delete box.data();
    return true;
}

void AreaNameForm::AreasFlexGrid_DblClick() {
    const int row = selectedRow(m_areas);
    auto* input = new InputForm(this);
    input->setTexts(QStringLiteral("Name for Area "), m_areas->item(row, 0)->text(),
                    m_areas->item(row, 1)->text(), namewidth::kAreaName);
    // Runs while the box still exists, so the captured pointer is valid. The number comes from the
    // box, which was given it before it opened, and the refill shows the stored name behind the
    // box.
    input->save = [this, input](const QString& name) {
        QString error;
        if (!m_store.saveAreaName(input->number().toInt(), name, &error))
            reportFailure(error);
        UpdateAreaGrid();
        m_presets->setEnabled(true);
    };
    if (!runAndFree(input))
        return;
    // Decides again from the refilled name cell whether the presets are enabled, overriding what
    // the save callback set.
    AreasFlexGrid_Click();
}

void AreaNameForm::PresetsFlexGrid_DblClick() {
    const int areaRow = selectedRow(m_areas);
    // Needed besides the greying, which only AreasFlexGrid_Click does: just after Form_Load the
    // preset grid has not yet been disabled for an unnamed first area.
    if (m_areas->item(areaRow, 1)->text().isEmpty()) {
        showMessage(this, kNameAreaFirst, QMessageBox::Critical);
        return;
    }
    const int row = selectedRow(m_presets);
    auto* input = new InputForm(this);
    input->setTexts(QStringLiteral("Name for Preset "), m_presets->item(row, 0)->text(),
                    m_presets->item(row, 1)->text(), namewidth::kPresetName);
    input->save = [this, input](const QString& name) {
        QString error;
        if (!m_store.savePresetName(selectedArea(), input->number().toInt(), name, &error))
            reportFailure(error);
    };
    if (!runAndFree(input))
        return;
    UpdatePresetGrid();
    // Puts the selection back on the area that was current before the box opened.
    m_areas->setCurrentCell(areaRow, 0);
    m_areas->selectRow(areaRow);
}

void AreaNameForm::AreasFlexGrid_KeyDown(int key) {
    if (key != Qt::Key_Delete)
        return;
    QString error;
    if (!m_store.deleteAreaName(selectedArea(), &error))
        reportFailure(error);
    // Refills the presets as well, since UpdateAreaGrid ends with them.
    UpdateAreaGrid();
}

void AreaNameForm::PresetsFlexGrid_KeyDown(int key) {
    if (key != Qt::Key_Delete)
        return;
    QString error;
    if (!m_store.deletePresetName(selectedArea(), selectedPreset(), &error))
        reportFailure(error);
    // Both grids are read again; fillGrid keeps their current rows, so the same area and preset
    // stay selected.
    UpdateAreaGrid();
}

void AreaNameForm::ApplytoAllButton_Click() {
    const int row = selectedRow(m_presets);
    const QString number = m_presets->item(row, 0)->text();
    const QString name = m_presets->item(row, 1)->text();
    if (name.isEmpty()) {
        showMessage(this, kNameThePreset, QMessageBox::Information);
        return;
    }
    const QString question =
        QStringLiteral("This will apply the Preset Name of '") + name + QStringLiteral("' to preset '") +
        number +
        QStringLiteral("', to all Areas that you have applied a name to.\r\n"
                       "Note that this will NOT replace any presets if you have previously "
                       "named them something else.\r\n\r\nWould you like to continue?");
    // Any answer but Yes leaves the store untouched.
    if (showMessage(this, question, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QString(),
                    QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    // A negative result means failure. The grids are not refilled, because the name was taken from
    // the selected area's own row, which shows it already.
    if (m_store.applyPresetNameToAllAreas(number.toInt(), name, &error) < 0)
        reportFailure(error);
}

void AreaNameForm::exitbutton_Click() {
    accept();
}

// Differs from Ok only in the dialog's result: names saved or deleted earlier are already in the
// store.
void AreaNameForm::CancelButton_Click() {
    reject();
}

// The loader runs before the base class ends the dialog, so it has finished by the time a caller's
// exec() returns.
void AreaNameForm::done(int result) {
    Form_Unload();
    QDialog::done(result);
}

void AreaNameForm::Form_Unload() {
    TableLoaders::GetAreaPresetNames(m_station);
}

void AreaNameForm::reportFailure(const QString& error) {
    showMessage(this, QStringLiteral("The names could not be changed: ") + error, QMessageBox::Critical);
}

// Delete is swallowed once handled, so the table never sees it. For other keys the handlers return
// at once and the event goes on to the grid, which keeps the arrow keys working.
bool AreaNameForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_areas) {
            AreasFlexGrid_KeyDown(key);
            return key == Qt::Key_Delete;
        }
        if (watched == m_presets) {
            PresetsFlexGrid_KeyDown(key);
            return key == Qt::Key_Delete;
        }
    }
    return QDialog::eventFilter(watched, event);
}
