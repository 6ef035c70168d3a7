/*
 * Runs the window in which events are picked, edited, saved and deleted through an EventStore.
 * Picking an event loads its row and sets the other boxes from it; picking an area refills the
 * presets. Ok checks the boxes, writes the event, has the station reload its event tables, then
 * empties and refills the form. The combo boxes hold the editing state: item data carries the
 * numbers and keys that are stored, and item text is what the user sees. Because filling only
 * appends, the lists must be emptied before each refill.
 */
#include "controls/EventsForm.h"
#include "controls/PresetCombo.h"

#include "controls/AreaNameStore.h"
#include "core/DisplayTexts.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

const QString kNoName = QStringLiteral("You need to give the Event a name to save it by.");
// Each refusal names the box to fix. A custom code alone is a whole trigger.
const QString kNoMacro =
    QStringLiteral("You need to select a Macro in \"Then run this macro\" before you can save this event");
const QString kNoPreset = QStringLiteral("You need to select a Preset in \"has moved to this preset\", or a "
                                         "Custom code, before you can save this event");
const QString kNoTrigger =
    QStringLiteral("You need to select an Area and a Preset, or a Custom code in \"or if "
                   "I hear this Custom code\", before you can save this event");

// "n  name", or the number alone for an unnamed one.
QString numberAndName(int number, const QString& name) {
    return name.isEmpty() ? QString::number(number) : QString::number(number) + QStringLiteral("  ") + name;
}

// When the index is already -1, setting it again changes nothing, so typed text has to be emptied
// separately. On a box that cannot be edited the second call has no effect.
void clearSelection(QComboBox* combo) {
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

} // namespace

EventsForm::EventsForm(Station& station, QWidget* parent)
    : QWidget(parent), m_station(station), m_store(station.MainDb()) {
    setObjectName(QStringLiteral("EventsForm"));
    setWindowTitle(QStringLiteral("Events"));

    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(frame);
    // Each call takes the next free grid row, so the order of the calls below is the order on
    // screen.
    const auto addRow = [this, frame, grid](const char* labelName, const char* caption,
                                            const char* comboName) {
        auto* label = new QLabel(QString::fromLatin1(caption), frame);
        label->setObjectName(QString::fromLatin1(labelName));
        QComboBox* combo = addCombo(comboName);
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
        return combo;
    };
    m_event = addRow("Label2", "Event Name", "eventcombo");
    m_area = addRow("Label1", "If I hear Area", "AreaCombo");
    m_preset = addRow("Label3", "has moved to this preset", "PresetCombo");
    m_customCode = addRow("Label5", "or if I hear this Custom code", "CustomCodeCombo");
    m_macro = addRow("Label4", "Then run this macro", "MacroCombo");

    // activated comes only from a pick by the user, so filling or clearing the list in code never
    // loads an event.
    connect(m_event, &QComboBox::activated, this, &EventsForm::eventcombo_Click);
    // The line edit exists only because addCombo() makes this one box editable.
    m_event->lineEdit()->installEventFilter(this);
    // Also when the code selects an area, which a stored event does.
    connect(m_area, &QComboBox::currentIndexChanged, this, &EventsForm::AreaCombo_Click);
    // Picking the same area again starts its preset afresh too.
    connect(m_area, &QComboBox::activated, this, &EventsForm::AreaCombo_Click);

    auto* buttons = new QHBoxLayout;
    const auto addButton = [this, frame, buttons](const char* name, const char* caption,
                                                  void (EventsForm::*slot)()) {
        auto* b = new QPushButton(QString::fromLatin1(caption), frame);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    addButton("NewButton", "New", &EventsForm::NewButton_Click);
    addButton("Deletebutton", "Delete", &EventsForm::Deletebutton_Click);
    addButton("OkButton", "Ok", &EventsForm::OkButton_Click);
    addButton("CancelButton", "Cancel", &EventsForm::CancelButton_Click);
    grid->addLayout(buttons, grid->rowCount(), 0, 1, 2);

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(frame);

    // Comes last because it fills all five boxes.
    Form_Load();
}

// The object name also decides the behaviour: it is compared with fixed strings below, so renaming
// a box means changing them too.
QComboBox* EventsForm::addCombo(const char* name) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString::fromLatin1(name));
    // Only the event's name is typed; the other boxes take an entry of their list.
    const bool typed = qstrcmp(name, "eventcombo") == 0;
    combo->setEditable(typed);
    if (typed) {
        // Enter must not add a typed name to the list, or isSelected() would take an unsaved name
        // for a stored event.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // Without a completer a typed name stays as typed and is not completed to that of an
        // existing event, which Ok would then overwrite.
        combo->setCompleter(nullptr);
    }
    combo->setMinimumContentsLength(24);
    // An area or preset shows its number and its whole name, in the box and in the list.
    if (qstrcmp(name, "AreaCombo") == 0 || qstrcmp(name, "PresetCombo") == 0)
        textroom::showEntriesWhole(combo);
    return combo;
}

// An editable box can keep its index while its text is typed over. With "Hall" picked and "Hall2"
// typed, the index still points to "Hall" but the texts differ, so the result is false. In the
// boxes that cannot be edited, the index alone decides.
bool EventsForm::isSelected(const QComboBox* combo) {
    const int i = combo->currentIndex();
    return i >= 0 && combo->currentText() == combo->itemText(i);
}

void EventsForm::loadFailed(const QString& what, const QString& error) {
    showMessage(this, QStringLiteral("The ") + what + QStringLiteral(" could not be read: ") + error,
                QMessageBox::Critical);
}

// A list that cannot be read is reported and the others are still filled, so one failed table does
// not stop the form from opening.
void EventsForm::Form_Load() {
    QString error;
    const QStringList events = m_store.eventNames(&error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("events"), error);
    // Qt makes the first item put into an empty combo box current, which is why the selections are
    // cleared at the end.
    m_event->addItems(events);

    fillMacros();

    // Filling is no pick: the presets stay empty until an area is picked.
    const QSignalBlocker quiet(m_area);
    // Areas are added from 0 without gaps, so an item's index equals its area number. The renaming
    // below and eventcombo_Click() both rely on this.
    for (int area = 0; area <= AreaNameStore::kLastArea; ++area)
        m_area->addItem(QString::number(area), area);
    error.clear();
    // Only the text of a named area changes, for example from "5" to "5  Hall"; its data stays 5,
    // which is what a save reads.
    const QMap<int, QString> names = AreaNameStore(m_station.MainDb()).areaNames(&error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("area names"), error);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_area->setItemText(it.key(), numberAndName(it.key(), it.value()));

    error.clear();
    const QList<NamedKey> codes = m_store.customCodes(&error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("custom codes"), error);
    for (const NamedKey& code : codes)
        m_customCode->addItem(code.name, code.key);

    for (QComboBox* combo : {m_event, m_area, m_preset, m_customCode, m_macro})
        clearSelection(combo);
}

void EventsForm::fillMacros() {
    QString error;
    const QList<NamedKey> macros = m_store.macros(&error);
    if (!error.isEmpty())
        loadFailed(QStringLiteral("macros"), error);
    for (const NamedKey& macro : macros)
        m_macro->addItem(macro.name, macro.key);
}

// Macros are read again from the database. The list is cleared first because fillMacros() only
// appends, and the other boxes keep what they show.
void EventsForm::UpdateControls() {
    m_macro->clear();
    fillMacros();
    clearSelection(m_macro);
}

// A cleared area box also signals a change of index; the check on -1 ignores it and leaves the
// preset list as it is.
void EventsForm::AreaCombo_Click() {
    if (m_area->currentIndex() < 0)
        return;
    QString error;
    if (!fillPresetCombo(m_preset, m_station.MainDb(), m_area->currentData().toInt(), QStringLiteral("  "),
                         &error))
        loadFailed(QStringLiteral("preset names"), error);
    // Picking an area never picks a preset.
    clearSelection(m_preset);
}

// Loads the picked event into the other boxes. After a failed read, or when the row is gone by
// now, they keep what they showed.
void EventsForm::eventcombo_Click() {
    if (!isSelected(m_event))
        return;
    QString error;
    const std::optional<EventStore::Stored> stored = m_store.find(m_event->currentText(), &error);
    if (!error.isEmpty()) {
        loadFailed(QStringLiteral("event"), error);
        return;
    }
    if (!stored)
        return;
    // Every selector shows the stored event alone: one the event does not set
    // is cleared, so a save cannot carry over a part of the event shown before.
    const int area = stored->area.isNull() ? -1 : stored->area.toInt();
    // -1 stands for "not set" and fails the range checks below, so a missing value and one outside
    // the list are both shown as cleared.
    const int preset = stored->preset.isNull() ? -1 : stored->preset.toInt();
    if (area >= 0 && area < m_area->count()) {
        // Selected afresh, so the presets are refilled even for the same area.
        clearSelection(m_area);
        // The change of index runs AreaCombo_Click() before the next line, so the preset list
        // already belongs to this area when its count is checked.
        m_area->setCurrentIndex(area);
        // Presets count from 1 and items from 0: preset 3 is the item at index 2.
        if (preset >= 1 && preset <= m_preset->count())
            m_preset->setCurrentIndex(preset - 1);
        else
            clearSelection(m_preset);
    } else {
        // Clearing the area does not empty the presets, because AreaCombo_Click() returns early at
        // -1; they are emptied here.
        clearSelection(m_area);
        m_preset->clear();
        clearSelection(m_preset);
    }
    // Codes are matched by name in the list read when the form was filled. A name not in it leaves
    // the box cleared, and an Ok then saves the event without a code.
    const int code = stored->customCodeName.isNull()
                         ? -1
                         : m_customCode->findText(stored->customCodeName.toString(),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (code >= 0)
        m_customCode->setCurrentIndex(code);
    else
        clearSelection(m_customCode);
    // An empty name means that the event's macro is gone; the check keeps it from matching a list
    // entry with a blank name.
    const int macro = m_macro->findText(stored->macro, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!stored->macro.isEmpty() && macro >= 0)
        m_macro->setCurrentIndex(macro);
    else
        clearSelection(m_macro);
}

// Writes the text back only when cleaning changed it, so an unchanged name keeps its cursor
// position. A picked name that is altered here no longer counts as selected.
void EventsForm::eventcombo_LostFocus() {
    const QString cleaned = StripToNameCharacters(m_event->currentText());
    if (cleaned != m_event->currentText())
        m_event->setEditText(cleaned);
}

// Each box is silenced while it is emptied, so no handler runs on half-cleared lists.
void EventsForm::emptyLists() {
    for (QComboBox* combo : {m_event, m_area, m_preset, m_customCode, m_macro}) {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->setEditText(QString());
    }
}

// Both tables are reloaded because one save can turn an area event into a custom code event, or
// the reverse.
void EventsForm::reloadEventTables() {
    TableLoaders::GetAreaPresetEvents(m_station);
    TableLoaders::GetCustomCodeEvents(m_station);
}

// Drops unsaved entries and reads the lists again; nothing is written.
void EventsForm::NewButton_Click() {
    emptyLists();
    Form_Load();
}

void EventsForm::OkButton_Click() {
    // The name is cleaned as when the focus leaves it, also for an Ok given
    // from the keyboard.
    eventcombo_LostFocus();
    // The typed text is the key: a name already stored changes that event, and any other adds one.
    // It need not be selected in the list.
    const QString name = m_event->currentText();
    if (name.isEmpty()) {
        showMessage(this, kNoName, QMessageBox::Critical);
        return;
    }
    // An area counts only together with a preset. With a custom code picked, an area without a
    // preset is no error; it is left out of what is saved.
    const bool areaAndPreset = isSelected(m_area) && isSelected(m_preset);
    const bool customCode = isSelected(m_customCode);
    if (!isSelected(m_macro)) {
        showMessage(this, kNoMacro, QMessageBox::Critical);
        return;
    }
    if (!areaAndPreset && !customCode) {
        // With an area picked only the preset is missing, so that message is shown; without an
        // area the whole trigger is asked for.
        showMessage(this, isSelected(m_area) ? kNoPreset : kNoTrigger, QMessageBox::Critical);
        return;
    }
    EventStore::Input input;
    input.name = name;
    if (areaAndPreset) {
        input.area = m_area->currentData().toInt();
        input.preset = m_preset->currentData().toInt();
    }
    if (customCode)
        input.customCode = m_customCode->currentData().toLongLong();
    input.macro = m_macro->currentData().toLongLong();

    QString detail;
    // `detail` holds the other event's name for CodeInUse and the database's reason for Failed.
    // Both cases return before the form is emptied, so the entries stay for correction.
    switch (m_store.save(input, &detail)) {
    case EventStore::SaveResult::Saved:
        break;
    case EventStore::SaveResult::CodeInUse:
        showMessage(this,
                    QStringLiteral("The Custom code ") + m_customCode->currentText() +
                        QStringLiteral(" already runs the Event ") + detail +
                        QStringLiteral(". A Custom code can start only one Event."),
                    QMessageBox::Critical);
        return;
    case EventStore::SaveResult::Failed:
        showMessage(this, QStringLiteral("The Event could not be saved: ") + detail, QMessageBox::Critical);
        return;
    }
    // Reached only after a successful save, so the station reloads tables that already hold the
    // change.
    reloadEventTables();
    emptyLists();
    Form_Load();
}

// Only an event selected in the list is deleted; a name merely typed is not. The form is reset and
// the tables are reloaded in either case, also after a failed delete.
void EventsForm::Deletebutton_Click() {
    if (isSelected(m_event)) {
        QString error;
        if (!m_store.remove(m_event->currentText(), &error))
            showMessage(this, QStringLiteral("The Event could not be deleted: ") + error,
                        QMessageBox::Critical);
    }
    emptyLists();
    Form_Load();
    reloadEventTables();
}

void EventsForm::CancelButton_Click() {
    close();
}

// The event is passed on after cleaning, so the line edit still handles its own loss of focus.
bool EventsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_event->lineEdit() && event->type() == QEvent::FocusOut)
        eventcombo_LostFocus();
    return QWidget::eventFilter(watched, event);
}
