/*
 * Edits one button of a panel: its label, its macro, whether it is hidden, and the rules by which
 * a heard area and preset or a custom code give it another label, colour and next macro. The
 * constructor builds the widgets and fills the lists; `setButton` then sets the button that every
 * read and write refers to, and must run before the window is shown, because showing it loads that
 * button's rules. Rules are stored as they are entered or deleted, while label, macro and hidden
 * flag wait for Save. After Save or Delete the panel, when there is one, is told to refresh
 * itself.
 */
#include "controls/ButtonAssignmentForm.h"
#include "controls/PresetCombo.h"

#include "controls/AreaNameStore.h"
#include "controls/ButtonPanel.h"
#include "controls/ColourDialog.h"
#include "core/DisplayTexts.h"
#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

using design::px;

// Index -1 means nothing is picked. The change still emits currentIndexChanged, so handlers that
// call this on each other's lists have to ignore negative indexes.
void clearSelection(QComboBox* combo) {
    combo->setCurrentIndex(-1);
}

// What the lists of stored names keep room for.
constexpr int kNameChars = 50;

// The id column is hidden from the operator but holds the key of each rule, which the Delete key
// reads back from the picked row.
enum GridColumn { IdColumn = 0, TriggerColumn, LabelColumn, MacroColumn, ColourColumn, ColumnCount };

} // namespace

ButtonAssignmentForm::ButtonAssignmentForm(Station& station, QWidget* parent)
    : QDialog(parent), m_station(station), m_store(station.MainDb()) {
    setObjectName(QStringLiteral("ButtonAssignmentForm"));
    setWindowTitle(QStringLiteral("Button Assignment"));
    setModal(true);

    const auto label = [](QWidget* parent, const char* name, const char* caption) {
        auto* l = new QLabel(QString::fromLatin1(caption), parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto combo = [](QWidget* parent, const char* name) {
        auto* c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    const auto button = [this](QWidget* parent, const char* name, const char* caption,
                               void (ButtonAssignmentForm::*slot)()) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default otherwise, and Enter in one of the text
        // fields would then press one of them, perhaps Delete.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };

    // The simple part: label, starting macro and the commands.
    auto* top = new QGridLayout;
    m_label = new QLineEdit(this);
    m_label->setObjectName(QStringLiteral("buttonlabeltextbox"));
    // The filter sees the focus leave this field, which is when an overlong label is cut.
    m_label->installEventFilter(this);
    m_macro = combo(this, "MacroCombo");
    m_advanced = new QCheckBox(QStringLiteral("Advanced"), this);
    m_advanced->setObjectName(QStringLiteral("AdvancedCheck"));
    connect(m_advanced, &QCheckBox::toggled, this, &ButtonAssignmentForm::AdvancedCheck_Click);
    auto* commands = new QHBoxLayout;
    commands->addWidget(button(this, "Deletebutton", "Delete", &ButtonAssignmentForm::Deletebutton_Click));
    commands->addWidget(button(this, "SaveButton", "Save", &ButtonAssignmentForm::SaveButton_Click));
    commands->addWidget(button(this, "exitbutton", "Exit", &ButtonAssignmentForm::exitbutton_Click));
    top->addWidget(label(this, "Label1", "Button Label"), 0, 0);
    top->addWidget(m_label, 0, 1);
    top->addWidget(label(this, "Label2", "Macro to Execute"), 1, 0);
    top->addWidget(m_macro, 1, 1);
    top->addWidget(m_advanced, 2, 0);
    top->addLayout(commands, 2, 1);

    // The advanced part: the hidden flag and the rules.
    m_hide = new QCheckBox(QStringLiteral("Hide this button"), this);
    m_hide->setObjectName(QStringLiteral("HideButtonCheck"));
    connect(m_hide, &QCheckBox::toggled, this, &ButtonAssignmentForm::HideButtonCheck_Click);

    m_frame = new QGroupBox(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    auto* rules = new QGridLayout(m_frame);
    m_area = combo(m_frame, "AreaCombo");
    m_preset = combo(m_frame, "PresetCombo");
    // An area or preset shows its number and its whole name, in the box and in the list.
    textroom::showEntriesWhole(m_area);
    textroom::showEntriesWhole(m_preset);
    m_custom = combo(m_frame, "CustomCombo");
    m_ruleLabel = new QLineEdit(m_frame);
    m_ruleLabel->setObjectName(QStringLiteral("ButtonLabel1Textbox"));
    m_colourLabel = new QLabel(m_frame);
    m_colourLabel->setObjectName(QStringLiteral("ColourLabel"));
    m_colourLabel->setFrameShape(QFrame::Box);
    // A label doesn't paint its background by itself; without this the colour that `showColour`
    // puts into the palette would not be seen.
    m_colourLabel->setAutoFillBackground(true);
    m_colourLabel->setMinimumSize(px(1455), px(315));
    m_colourLabel->installEventFilter(this);
    m_ruleMacro = combo(m_frame, "Macro1Combo");
    // Macro and custom-code names are stored at any length: names as long as
    // an area's show whole, a longer one its beginning, whole on hover.
    for (QComboBox* names : {m_macro, m_ruleMacro, m_custom})
        textroom::holdEntries(names, kNameChars);
    QLabel* orLabel = label(m_frame, "Label8", "OR");
    QFont bold = orLabel->font();
    bold.setBold(true);
    orLabel->setFont(bold);

    // Captions stand in the even rows 0, 2 and 4 and their fields in the row below each, with the
    // step numbers beside the fields. The grid of rules takes row 6 across all five columns.
    rules->addWidget(label(m_frame, "Label10", "1."), 1, 0);
    rules->addWidget(label(m_frame, "Label3", "If I hear Area"), 0, 1);
    rules->addWidget(m_area, 1, 1);
    rules->addWidget(label(m_frame, "Label4", "and Preset"), 0, 2);
    rules->addWidget(m_preset, 1, 2);
    rules->addWidget(orLabel, 1, 3);
    rules->addWidget(label(m_frame, "Label5", "If I hear this  Custom Code"), 0, 4);
    rules->addWidget(m_custom, 1, 4);
    rules->addWidget(label(m_frame, "Label11", "2."), 3, 0);
    rules->addWidget(label(m_frame, "Label6", "Then this button label should read"), 2, 1);
    rules->addWidget(m_ruleLabel, 3, 1);
    rules->addWidget(label(m_frame, "Label9", "and turn this colour"), 2, 2);
    rules->addWidget(m_colourLabel, 3, 2);
    rules->addWidget(label(m_frame, "Label12", "3."), 5, 0);
    rules->addWidget(label(m_frame, "Label7", "And it should execute this macro the next time it is pressed"),
                     4, 1, 1, 3);
    rules->addWidget(m_ruleMacro, 5, 1, 1, 2);
    rules->addWidget(button(m_frame, "enterbutton", "enter", &ButtonAssignmentForm::enterbutton_Click), 5, 4);

    m_grid = new QTableWidget(0, ColumnCount, m_frame);
    m_grid->setObjectName(QStringLiteral("ButtonFlexGrid"));
    m_grid->setHorizontalHeaderLabels({QString(), QStringLiteral("If I hear"),
                                       QStringLiteral("make Label = "), QStringLiteral("and next Macro = "),
                                       QString()});
    m_grid->setColumnHidden(IdColumn, true);
    m_grid->verticalHeader()->hide();
    // The triggers, labels and macros take the width their names need, as far
    // as the screen has room; the colour keeps the grid's standard width.
    columnfit::shareWidth(m_grid, {ColourColumn});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->installEventFilter(this);
    rules->addWidget(m_grid, 6, 0, 1, 5);

    // Picking an area refills its presets; picking either side of a trigger
    // drops the other, as moving into its list does.
    connect(m_area, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Picking a custom code clears the area, which arrives here with index -1. Without this
        // return the code just picked would be cleared again.
        if (index < 0)
            return;
        clearSelection(m_custom);
        AreaCombo_Click();
    });
    // Picking the same area again starts its preset afresh too.
    connect(m_area, &QComboBox::activated, this, &ButtonAssignmentForm::AreaCombo_Click);
    // The same guard in the other direction: picking an area clears the custom code, and that -1
    // must not go on to clear the area. `CustomCombo_GotFocus` serves as the handler because
    // picking a code and moving into its list have the same effect.
    connect(m_custom, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            CustomCombo_GotFocus();
    });
    for (QComboBox* c : {m_area, m_preset, m_custom})
        c->installEventFilter(this);

    auto* outer = new QVBoxLayout(this);
    // The layout must not impose a size of its own on the window, since `AdvancedCheck_Click` sets
    // one for the simple and one for the advanced view.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->addLayout(top);
    outer->addWidget(m_hide);
    outer->addWidget(m_frame, 1);

    // The check box starts unchecked and has emitted nothing yet, so its handler is called by hand
    // to hide the advanced part and give the window its first size.
    showColour();
    UpdateControls();
    AdvancedCheck_Click();
}

void ButtonAssignmentForm::loadFailed(const QString& what, const QString& error) {
    showMessage(this, QStringLiteral("The ") + what + QStringLiteral(" could not be read: ") + error,
                QMessageBox::Critical);
}

// Changes only the Window role in a copy of the label's palette, the role its background is filled
// with. It has to be called after each change of `m_colour`, as the label doesn't follow the field
// by itself.
void ButtonAssignmentForm::showColour() {
    QPalette palette = m_colourLabel->palette();
    palette.setColor(QPalette::Window, colourFromStored(m_colour, this->palette()));
    m_colourLabel->setPalette(palette);
}

// The button number is set first: changing the hidden check box runs `HideButtonCheck_Click` at
// once, which would otherwise show or hide the button edited before. A macro name that isn't in
// the list selects nothing, just like an empty one. The lists must already be filled, and calling
// `UpdateControls` afterwards drops the macro picked here.
void ButtonAssignmentForm::setButton(int index, const QString& macroName, bool hidden, const QString& label) {
    CurrentButton = index;
    m_macro->setCurrentIndex(
        macroName.isEmpty() ? -1 : m_macro->findText(macroName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_hide->setChecked(hidden);
    m_label->setText(label);
}

// Empties the lists and the grid and reads macros, areas and custom codes anew. A failed read is
// reported and the rest is still filled, so the window stays usable in part. The preset list stays
// empty until an area is picked.
void ButtonAssignmentForm::UpdateControls() {
    for (QComboBox* c : {m_macro, m_ruleMacro, m_area, m_preset, m_custom}) {
        const QSignalBlocker quiet(c);
        c->clear();
    }
    m_grid->setRowCount(0);

    QString error;
    const QList<NamedKey> macros = m_store.macros(&error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("macros"), error);
    for (const NamedKey& macro : macros) {
        m_macro->addItem(macro.name, macro.key);
        m_ruleMacro->addItem(macro.name, macro.key);
    }

    {
        // Filling is no pick.
        const QSignalBlocker quiet(m_area);
        // Each area gets an entry, named or not, in order from 0, so the position in the list
        // equals the area number. The loop over the names relies on that when it uses the number
        // as the index, and `areaNames` gives no number outside the list.
        for (int area = 0; area <= AreaNameStore::kLastArea; ++area)
            m_area->addItem(QString::number(area), area);
        // A successful read leaves the string as it is, so a failure to read the macros would
        // otherwise be reported again as one of the area names.
        error.clear();
        const QMap<int, QString> names = AreaNameStore(m_station.MainDb()).areaNames(&error);
        if (!error.isEmpty())
            loadFailed(QStringLiteral("area names"), error);
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            m_area->setItemText(it.key(), entryText(it.key(), it.value()));
        // An empty combo box selects the first entry added to it. Left that way, area 0 would look
        // picked; clearing it while the signals are still blocked keeps the handlers out of it.
        clearSelection(m_area);
    }

    error.clear();
    const QList<NamedKey> codes = EventStore(m_station.MainDb()).customCodes(&error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("custom codes"), error);
    {
        const QSignalBlocker quiet(m_custom);
        for (const NamedKey& code : codes)
            m_custom->addItem(code.name, code.key);
        clearSelection(m_custom);
    }
    for (QComboBox* c : {m_macro, m_ruleMacro})
        clearSelection(c);
}

// Hiding the advanced part doesn't reset it: the hidden flag keeps its value, and Save stores it
// with the simple view showing too.
void ButtonAssignmentForm::AdvancedCheck_Click() {
    const bool advanced = m_advanced->isChecked();
    m_hide->setVisible(advanced);
    m_frame->setVisible(advanced);
    textroom::fixSize(this, px(advanced ? kAdvancedTwips : kSimpleTwips));
}

void ButtonAssignmentForm::AreaCombo_Click() {
    if (m_area->currentIndex() < 0)
        return;
    // The area number is taken from the entry's data, as its text may also hold the name. The
    // preset is cleared even when the names could not be read, so that a preset of the area picked
    // before is never combined with the new one.
    QString error;
    if (!fillPresetCombo(m_preset, m_station.MainDb(), m_area->currentData().toInt(), QStringLiteral(" "),
                         &error))
        loadFailed(QStringLiteral("preset names"), error);
    clearSelection(m_preset);
}

// A rule is triggered either by an area with its preset or by a custom code, so entering one side
// empties the other.
void ButtonAssignmentForm::AreaCombo_GotFocus() {
    clearSelection(m_custom);
}

void ButtonAssignmentForm::CustomCombo_GotFocus() {
    clearSelection(m_area);
    clearSelection(m_preset);
}

// The limit applies when the focus leaves the field, not while typing, so a longer text can stand
// there in the meantime; its end is what gets dropped.
void ButtonAssignmentForm::buttonlabeltextbox_LostFocus() {
    if (m_label->text().size() > kLabelLength)
        m_label->setText(m_label->text().left(kLabelLength));
}

// Takes effect on the panel at once, ahead of Save, and Exit doesn't turn it back. Nothing happens
// without a panel or when it has no button of that number.
void ButtonAssignmentForm::HideButtonCheck_Click() {
    if (!m_panel)
        return;
    if (QPushButton* b = m_panel->Command1(CurrentButton))
        b->setVisible(!m_hide->isChecked());
}

void ButtonAssignmentForm::ColourLabel_Click() {
    // The lower left corner of the colour field in screen coordinates, so that the dialog can be
    // placed just below it.
    const QPoint at = m_colourLabel->mapToGlobal(QPoint(0, m_colourLabel->height()));
    const std::optional<QColor> chosen = chooseColour(colourFromStored(m_colour, palette()), at, this);
    // A cancelled dialog leaves the colour as it was.
    if (!chosen || !chosen->isValid())
        return;
    // Kept in its stored form and not written yet: it goes into the next rule entered, and into
    // those after it until another colour is chosen.
    m_colour = ButtonAssignmentStore::storedColour(*chosen);
    showColour();
}

// Label and macro are checked here, in that order, and the first one missing ends the attempt with
// the inputs left as they are. Whether the rule repeats an existing one is decided by the store.
void ButtonAssignmentForm::enterbutton_Click() {
    if (m_ruleLabel->text().isEmpty()) {
        showMessage(this, QStringLiteral("You need to enter a button label for this line"),
                    QMessageBox::Information);
        return;
    }
    if (m_ruleMacro->currentIndex() < 0) {
        showMessage(this, QStringLiteral("You need to select a macro to execute"), QMessageBox::Information);
        return;
    }
    ButtonAssignmentStore::RuleInput rule;
    rule.button = CurrentButton;
    rule.label = m_ruleLabel->text();
    // An area counts only with its preset.
    if (m_preset->currentIndex() >= 0 && m_area->currentIndex() >= 0) {
        rule.area = m_area->currentData().toInt();
        rule.preset = m_preset->currentData().toInt();
    }
    if (m_custom->currentIndex() >= 0)
        rule.customCode = m_custom->currentData().toLongLong();
    // The lists carry the database key beside each name, and the rule refers to the macro by that
    // key, not by the text shown.
    rule.macro = m_ruleMacro->currentData().toLongLong();
    rule.colour = m_colour;
    QString error;
    switch (m_store.addRule(rule, &error)) {
    case ButtonAssignmentStore::AddResult::Added:
        break;
    case ButtonAssignmentStore::AddResult::Duplicate:
        showMessage(this, QStringLiteral("You already have that event listed for this button"),
                    QMessageBox::Information);
        break;
    case ButtonAssignmentStore::AddResult::Failed:
        showMessage(this, QStringLiteral("The rule could not be saved: ") + error, QMessageBox::Critical);
        break;
    }
    // Runs after a duplicate or a failure too, so the grid shows what is stored and not what was
    // attempted.
    RefreshMultiStateGrid();
}

// Any key reloads the rules, not only Delete, and with that drops the picked row.
void ButtonAssignmentForm::ButtonFlexGrid_KeyDown(int key) {
    if (key == Qt::Key_Delete) {
        // Only a rule the operator picked: the grid keeps no row picked
        // by itself, so a second Delete finds nothing to delete.
        const QModelIndexList picked = m_grid->selectionModel()->selectedRows(IdColumn);
        if (!picked.isEmpty()) {
            QString error;
            if (!m_store.deleteRule(picked.first().data().toLongLong(), &error))
                showMessage(this, QStringLiteral("The rule could not be deleted: ") + error,
                            QMessageBox::Critical);
        }
    }
    RefreshMultiStateGrid();
}

void ButtonAssignmentForm::RefreshMultiStateGrid() {
    // The rows are rebuilt from the database each time, so the order and texts are those the store
    // gives for the current button.
    m_grid->clearSelection();
    m_grid->setRowCount(0);
    QString error;
    const QList<ButtonAssignmentStore::Rule> rules = m_store.rules(CurrentButton, &error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("rules"), error);
    for (const ButtonAssignmentStore::Rule& rule : rules) {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        m_grid->setItem(row, IdColumn, new QTableWidgetItem(QString::number(rule.id)));
        m_grid->setItem(row, TriggerColumn, new QTableWidgetItem(rule.trigger));
        m_grid->setItem(row, LabelColumn, new QTableWidgetItem(rule.label));
        m_grid->setItem(row, MacroColumn, new QTableWidgetItem(rule.macro));
        auto* colour = new QTableWidgetItem;
        // A rule without a stored colour keeps the table's own background, which tells it apart
        // from one with a colour set.
        if (!rule.colour.isNull())
            colour->setBackground(colourFromStored(rule.colour.toLongLong(), palette()));
        m_grid->setItem(row, ColourColumn, colour);
    }
    m_grid->clearSelection();
    // Clearing the selection leaves the current cell in place, so it is reset as well; no row then
    // counts as picked until the operator picks one.
    m_grid->setCurrentIndex(QModelIndex());
}

void ButtonAssignmentForm::SaveButton_Click() {
    const bool hidden = m_hide->isChecked();
    // Stays empty when no macro is selected, which lets a button be saved with a label alone.
    std::optional<qint64> macro;
    if (m_macro->currentIndex() >= 0)
        macro = m_macro->currentData().toLongLong();
    bool existed = false;
    QString error;
    if (!m_store.saveButton(CurrentButton, m_label->text(), macro, hidden, &existed, &error)) {
        showMessage(this, QStringLiteral("The button could not be saved: ") + error, QMessageBox::Critical);
        // The window stays open with its inputs, so the operator can try again.
        return;
    }
    // The store has accepted the change by now, so the panel reads the new state. The text is set
    // directly only for a button that was stored before; the two refresh calls follow in either
    // case.
    if (m_panel) {
        if (existed) {
            if (QPushButton* b = m_panel->Command1(CurrentButton))
                b->setText(m_label->text());
        }
        m_panel->GetButtonLabels();
        m_panel->GetButtonChanges();
    }
    close();
}

void ButtonAssignmentForm::Deletebutton_Click() {
    QString error;
    if (!m_store.deleteButton(CurrentButton, &error)) {
        showMessage(this, QStringLiteral("The button could not be deleted: ") + error, QMessageBox::Critical);
        return;
    }
    // The colour is set back by hand to the standard button face, looked up with the panel's
    // palette, before the labels are read again. After a failed delete neither happens and the
    // window stays open.
    if (m_panel) {
        if (QPushButton* b = m_panel->Command1(CurrentButton)) {
            QPalette palette = b->palette();
            palette.setColor(QPalette::Button,
                             colourFromStored(ButtonAssignmentStore::kButtonFace, m_panel->palette()));
            b->setPalette(palette);
        }
        m_panel->GetButtonLabels();
    }
    close();
}

void ButtonAssignmentForm::exitbutton_Click() {
    close();
}

void ButtonAssignmentForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The rules are loaded here and not in `setButton`, so each showing of the window starts from
    // what is stored for the button set last.
    RefreshMultiStateGrid();
}

// Focus changes are only observed and go on to the widget. A press on the colour field and a key
// press in the grid return true and end here, so the table's own key handling, such as moving the
// row with the arrow keys, doesn't run.
bool ButtonAssignmentForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched == m_area)
            AreaCombo_GotFocus();
        else if (watched == m_custom)
            CustomCombo_GotFocus();
        break;
    case QEvent::FocusOut:
        if (watched == m_label)
            buttonlabeltextbox_LostFocus();
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_colourLabel) {
            ColourLabel_Click();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (watched == m_grid) {
            ButtonFlexGrid_KeyDown(static_cast<QKeyEvent*>(event)->key());
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
