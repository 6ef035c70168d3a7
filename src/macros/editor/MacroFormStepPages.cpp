// The step entry pages of the macro editor and the Enter buttons that turn
// their inputs into steps of the open macro.
#include "core/NumericText.h"
#include "core/Station.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/StepEntry.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace stepentry;

namespace {

// Builds a framed page of inputs for each kind of step and turns a press of its Enter button into
// steps of the open macro. A choice in a leading list refills the lists or labels that depend on
// it. The Enter handlers check enterAllowed, build a command with its display text, which preset
// recall leaves empty, and pass it to enterSteps, which inserts and saves. Widgets are found by
// object name, so a name given in buildStepPages must match its later uses. Leaving a number box
// corrects its text, and m_fadeRefused carries a refused fade time over to the Enter button.
const QString kMediaFilter = QStringLiteral("Media (*.wav *.mp3 *.mpg *.avi *.mid)");

// Channel descriptions and a mail's recipients, subject and message show as stored.
QLabel* label(const QString& caption, QWidget* parent, const QString& name = QString()) {
    QLabel* l = literal::label(caption, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A mail's recipients, subject and message, and a light box's channel
// descriptions, are as long as they were stored: each shows what its room
// holds, and the whole on hover, so no mail or light box makes the window
// wider than the screen.
constexpr int kMailChars = 40;
constexpr int kMessageLines = 3;
constexpr int kChannelChars = 20;

// The defaults suit a mail's recipients and subject; the message asks for more lines and a channel
// description for fewer characters.
QLabel* storedText(QWidget* parent, const QString& name, int lines = 1, int chars = kMailChars) {
    QLabel* l = label(QString(), parent, name);
    textroom::showBeginning(l, chars, lines);
    return l;
}

// Macro, e-mail, custom-code, roll-call and level names are stored at any
// length: a list shows names as long as an area's whole, and a longer one
// from its beginning, whole on hover.
constexpr int kListChars = 50;

QComboBox* combo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    textroom::holdEntries(c, kListChars);
    return c;
}

// A list of areas, presets or channels: each shows its number and its whole
// name, in the box and in the list.
QComboBox* namesCombo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    textroom::showEntriesWhole(c);
    return c;
}

QLineEdit* textBox(const QString& name, const QString& text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

QPushButton* enterButton(const QString& name, QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("Enter"), parent);
    b->setObjectName(name);
    return b;
}

// A page's frame: its controls in rows of a grid, the Enter button below.
QFrame* pageFrame(const QString& name, QVBoxLayout* page, QGridLayout*& grid) {
    auto* frame = new QFrame(page->parentWidget());
    frame->setObjectName(name);
    // Handed back through the reference parameter for the caller to fill; the frame owns it.
    grid = new QGridLayout(frame);
    page->addWidget(frame);
    return frame;
}

// Replaces a list's entries without running its choice handler. Signals are blocked because
// clear() changes the current index, and so does the first addItem, which QComboBox makes the
// current entry. The index ends at -1, so chosen() is false until the user picks something. Each
// entry's data is what currentData() returns later.
void fill(QComboBox* c, const PickList& list) {
    const QSignalBlocker block(c);
    c->clear();
    for (const PickEntry& e : list)
        c->addItem(e.text, e.data);
    c->setCurrentIndex(-1);
}

// A null list counts as not chosen, so a findChild result can be passed in directly.
bool chosen(const QComboBox* c) {
    return c && c->currentIndex() >= 0;
}

// The number comes from the entry's data, not from the text on show. Call chosen() first: with no
// current entry the data is invalid and would be read as 0.
QString itemNumber(const QComboBox* c) {
    return macroline::numberText(c->currentData().toDouble());
}

// A new step starts with the placeholder comment, which setCommentText turns into an empty box
// when the step is pressed.
MacroStep newStep(const QString& display, const QString& command) {
    return {display, command, kNoComments};
}

} // namespace

// Needs at least eleven layouts, indexed 0 to 10, each already set on a widget inside the form:
// the frames take that widget as parent, and findChild sees only descendants of the form.
// m_planViewTree and m_delayFrame must exist too. The wiring stands last because it looks up by
// name the widgets made above it.
void MacroForm::buildStepPages(const QList<QVBoxLayout*>& pages) {
    QGridLayout* g = nullptr;

    // 0: preset recall.
    QFrame* f = pageFrame(QStringLiteral("dynaliteframe"), pages[0], g);
    g->addWidget(label(QStringLiteral("Area"), f, QStringLiteral("AreaLabel")), 0, 0);
    g->addWidget(namesCombo(QStringLiteral("AreaCombo"), f), 0, 1, 1, 2);
    g->addWidget(label(QStringLiteral("Preset"), f, QStringLiteral("Presetlabel")), 1, 0);
    g->addWidget(namesCombo(QStringLiteral("PresetCombo"), f), 1, 1, 1, 2);
    g->addWidget(label(QStringLiteral("Fade Time"), f, QStringLiteral("fadetimelabel")), 2, 0);
    g->addWidget(textBox(QStringLiteral("fadetimetextbox"), QStringLiteral("1"), f), 2, 1);
    g->addWidget(label(QStringLiteral("secs"), f, QStringLiteral("secslabel")), 2, 2);
    g->addWidget(enterButton(QStringLiteral("Enterdynalitebutton"), f), 3, 2);

    // 1: channel level.
    f = pageFrame(QStringLiteral("DynaliteChannelsFrame"), pages[1], g);
    g->addWidget(label(QStringLiteral("Area"), f), 0, 0);
    g->addWidget(namesCombo(QStringLiteral("AreaChannelCombo"), f), 0, 1, 1, 2);
    g->addWidget(label(QStringLiteral("Channel"), f), 1, 0);
    g->addWidget(namesCombo(QStringLiteral("ChannelCombo"), f), 1, 1, 1, 2);
    g->addWidget(label(QStringLiteral("Set to Level"), f), 2, 0);
    g->addWidget(textBox(QStringLiteral("SetToLevelTextBox"), QStringLiteral("1"), f), 2, 1);
    g->addWidget(label(QStringLiteral("%"), f), 2, 2);
    g->addWidget(label(QStringLiteral("Fade Time"), f), 3, 0);
    QLineEdit* channelFade = textBox(QStringLiteral("ChannelFadeTextBox"), QStringLiteral("1"), f);
    // The limit also holds for text set from code, so a corrected value longer than five
    // characters would be cut: 12.345 would become 12.34.
    channelFade->setMaxLength(5);
    g->addWidget(channelFade, 3, 1);
    g->addWidget(label(QStringLiteral("secs"), f), 3, 2);
    g->addWidget(enterButton(QStringLiteral("EnterDynaliteChannelButton"), f), 4, 2);

    // 2 to 6: one list each.
    struct OneList {
        // An index into pages, not a position in this table.
        int page;
        const char* frame;
        const char* caption;
        const char* list;
        const char* button;
    };
    // Page 3 is left out because the e-mail page has a preview beside its list and is built on its
    // own below. A row added here also needs an onClick line in the wiring, or its button does
    // nothing.
    static const OneList lists[] = {
        {2, "CustomCodeFrame", "Custom Code", "CustomCombo", "EnterCustomButton"},
        {4, "SubMacroFrame", "Run Macro", "submacrocombo", "entersubmacrobutton"},
        {5, "cancelmacroframe", "Cancel Macro", "cancelmacrocombo", "entercancelmacrobutton"},
        {6, "RollCallFrame", "RollCall", "RollCallNameCombo", "enterRollCallbutton"},
    };
    for (const OneList& l : lists) {
        f = pageFrame(QLatin1String(l.frame), pages[l.page], g);
        g->addWidget(label(QLatin1String(l.caption), f), 0, 0);
        g->addWidget(combo(QLatin1String(l.list), f), 0, 1);
        g->addWidget(enterButton(QLatin1String(l.button), f), 1, 1);
    }

    // 3: e-mail, with its preview.
    f = pageFrame(QStringLiteral("EMailFrame"), pages[3], g);
    g->addWidget(label(QStringLiteral("Email Name"), f), 0, 0);
    g->addWidget(combo(QStringLiteral("emailcombo"), f), 0, 1);
    g->addWidget(label(QStringLiteral("Recipients"), f), 1, 0);
    g->addWidget(storedText(f, QStringLiteral("RecipientLabel")), 1, 1);
    g->addWidget(label(QStringLiteral("Subject"), f), 2, 0);
    g->addWidget(storedText(f, QStringLiteral("SubjectLabel")), 2, 1);
    // The message runs under both columns, since it has no caption of its own.
    g->addWidget(storedText(f, QStringLiteral("MessageLabel"), kMessageLines), 3, 0, 1, 2);
    // The captions keep to their width; the mail takes the rest.
    g->setColumnStretch(1, 1);
    g->addWidget(enterButton(QStringLiteral("EmailEnterbutton"), f), 4, 1);

    // 7: light-box levels, three channel rows.
    f = pageFrame(QStringLiteral("StrandelFrame"), pages[7], g);
    g->addWidget(label(QStringLiteral("Light Box #"), f), 0, 0);
    g->addWidget(combo(QStringLiteral("LightBoxCombo"), f), 0, 1);
    for (int row = 1; row <= 3; ++row) {
        // The loop number serves as grid row and as part of the names, so row 2 holds
        // Channel2DescLabel, Ch2Combo and Channel2NumLabel. The handlers build the same names
        // again.
        QLabel* description = storedText(f, QStringLiteral("Channel%1DescLabel").arg(row), 1, kChannelChars);
        // Stands in for a description until a light box is chosen.
        description->setText(QStringLiteral("Ch%1").arg(row));
        g->addWidget(description, row, 0);
        g->addWidget(combo(QStringLiteral("Ch%1Combo").arg(row), f), row, 1);
        QLabel* number = label(QString(), f, QStringLiteral("Channel%1NumLabel").arg(row));
        // Never meant to be read on screen: the label stores the row's channel number, which
        // LightBoxCombo_Click writes and enterStrandelButton_Click reads back.
        number->hide();
        g->addWidget(number, row, 2);
    }
    g->addWidget(enterButton(QStringLiteral("enterStrandelButton"), f), 4, 1);

    // 8: enable or disable a macro.
    f = pageFrame(QStringLiteral("Frame4"), pages[8], g);
    g->addWidget(label(QStringLiteral("Enable Macro"), f), 0, 0);
    g->addWidget(combo(QStringLiteral("EnableMacroCombo"), f), 0, 1);
    g->addWidget(label(QStringLiteral("Disable Macro"), f), 1, 0);
    g->addWidget(combo(QStringLiteral("DisableMacroCombo"), f), 1, 1);
    g->addWidget(enterButton(QStringLiteral("enterEnableDisableMacroButton"), f), 2, 1);

    // 9: a media file.
    f = pageFrame(QStringLiteral("WAVFileFrame"), pages[9], g);
    g->addWidget(label(QStringLiteral("Media File to play"), f), 0, 0, 1, 2);
    g->addWidget(textBox(QStringLiteral("WAVfiletextbox"), QString(), f), 1, 0);
    auto* browse = new QPushButton(QStringLiteral("Browse"), f);
    browse->setObjectName(QStringLiteral("browsebutton"));
    g->addWidget(browse, 1, 1);
    g->addWidget(enterButton(QStringLiteral("EnterWAVFilebutton"), f), 2, 1);

    // 10: a plan-view page.
    f = pageFrame(QStringLiteral("Frame3"), pages[10], g);
    // The tree exists before this page does and is only moved into its frame.
    m_planViewTree->setParent(f);
    g->addWidget(m_planViewTree, 0, 0);
    g->addWidget(enterButton(QStringLiteral("EnterPlanViewNavbutton"), f), 1, 0, Qt::AlignRight);

    // The delay frame.
    auto* delay = new QHBoxLayout(m_delayFrame);
    delay->addWidget(label(QStringLiteral("Insert a delay of:"), m_delayFrame));
    // The three delay boxes are kept in members, unlike the other inputs, which are looked up by
    // name. Left untouched, they hand 0, 0 and 1 to enterDelay.
    m_delayHours = textBox(QStringLiteral("DelayHoursTextBox"), QStringLiteral("0"), m_delayFrame);
    m_delayMinutes = textBox(QStringLiteral("DelayMinutesTextBox"), QStringLiteral("0"), m_delayFrame);
    m_delaySeconds = textBox(QStringLiteral("delaytextbox"), QStringLiteral("1"), m_delayFrame);
    delay->addWidget(m_delayHours);
    delay->addWidget(label(QStringLiteral("H"), m_delayFrame));
    delay->addWidget(m_delayMinutes);
    delay->addWidget(label(QStringLiteral("M"), m_delayFrame));
    delay->addWidget(m_delaySeconds);
    delay->addWidget(label(QStringLiteral("S"), m_delayFrame));
    delay->addWidget(enterButton(QStringLiteral("enterdelaybutton"), m_delayFrame));

    // Wiring. A choice made in code acts like one made by the user; the
    // refills block their lists' signals.
    auto onChoice = [this](const char* name, void (MacroForm::*handler)()) {
        // The signal comes only when the index really changes, so picking the current entry again
        // does not refill anything. A misspelt name passes the compiler and shows up only at run
        // time, as a connection that fails.
        connect(findChild<QComboBox*>(QLatin1String(name)), &QComboBox::currentIndexChanged, this,
                [this, handler] { (this->*handler)(); });
    };
    onChoice("AreaCombo", &MacroForm::AreaCombo_Click);
    onChoice("AreaChannelCombo", &MacroForm::AreaChannelCombo_Click);
    onChoice("LightBoxCombo", &MacroForm::LightBoxCombo_Click);
    onChoice("emailcombo", &MacroForm::emailcombo_Click);
    auto onClick = [this](const char* name, void (MacroForm::*handler)()) {
        // clicked carries a checked flag; the lambda drops it, so that handlers without parameters
        // fit.
        connect(findChild<QPushButton*>(QLatin1String(name)), &QPushButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    onClick("Enterdynalitebutton", &MacroForm::Enterdynalitebutton_Click);
    onClick("EnterDynaliteChannelButton", &MacroForm::EnterDynaliteChannelButton_Click);
    onClick("EnterCustomButton", &MacroForm::EnterCustomButton_Click);
    onClick("EmailEnterbutton", &MacroForm::EmailEnterbutton_Click);
    onClick("entersubmacrobutton", &MacroForm::entersubmacrobutton_Click);
    onClick("entercancelmacrobutton", &MacroForm::entercancelmacrobutton_Click);
    onClick("enterRollCallbutton", &MacroForm::enterRollCallbutton_Click);
    onClick("enterStrandelButton", &MacroForm::enterStrandelButton_Click);
    onClick("enterEnableDisableMacroButton", &MacroForm::enterEnableDisableMacroButton_Click);
    onClick("EnterWAVFilebutton", &MacroForm::EnterWAVFilebutton_Click);
    onClick("EnterPlanViewNavbutton", &MacroForm::EnterPlanViewNavbutton_Click);
    onClick("enterdelaybutton", &MacroForm::enterdelaybutton_Click);
    onClick("browsebutton", &MacroForm::browsebutton_Click);
    connect(m_planViewTree, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView_DblClick(); });
    // Only these five need their focus watched. stepPageFilter tells them apart by name, so
    // another box needs its name here and a branch there.
    for (const char* name : {"fadetimetextbox", "ChannelFadeTextBox", "SetToLevelTextBox", "EnableMacroCombo",
                             "DisableMacroCombo"})
        findChild<QWidget*>(QLatin1String(name))->installEventFilter(this);
}

// Watches focus changes and swallows none: every path returns false, so the widget still handles
// the event itself. Gaining focus clears the opposite macro list or the refused fade mark; losing
// it corrects the number boxes.
bool MacroForm::stepPageFilter(QObject* watched, QEvent* event) {
    const QString name = watched->objectName();
    if (event->type() == QEvent::FocusIn) {
        if (name == QLatin1String("EnableMacroCombo"))
            EnableMacroCombo_GotFocus();
        else if (name == QLatin1String("DisableMacroCombo"))
            DisableMacroCombo_GotFocus();
        else if (name == QLatin1String("fadetimetextbox"))
            m_fadeRefused = false;
        return false;
    }
    if (event->type() != QEvent::FocusOut)
        return false;
    // Leaving for another window, a menu or a message box is not leaving the box.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    if (name == QLatin1String("fadetimetextbox")) {
        if (!fadetimetextbox_Validate()) {
            // The focus cannot be refused here: it is given back.
            QTimer::singleShot(0, this, [this] {
                // Looked up again when the timer fires instead of being held as a pointer. The
                // returning focus clears m_fadeRefused through the FocusIn branch, so the next
                // press of Enter counts again.
                if (auto* box = findChild<QLineEdit*>(QStringLiteral("fadetimetextbox")))
                    box->setFocus(Qt::OtherFocusReason);
            });
        }
    } else if (name == QLatin1String("ChannelFadeTextBox")) {
        ChannelFadeTextBox_LostFocus();
    } else if (name == QLatin1String("SetToLevelTextBox")) {
        SetToLevelTextBox_LostFocus();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Pickers

void MacroForm::AreaCombo_Click() {
    auto* area = findChild<QComboBox*>(QStringLiteral("AreaCombo"));
    // The signal also comes when the index goes to -1; without this check the presets of area 0
    // would be asked for.
    if (!chosen(area))
        return;
    // The refill leaves no preset chosen, so one belonging to the previous area cannot be entered
    // together with the new area.
    fill(findChild<QComboBox*>(QStringLiteral("PresetCombo")),
         presetsOfArea(m_station.MainDb(), area->currentData().toInt()));
}

void MacroForm::AreaChannelCombo_Click() {
    auto* area = findChild<QComboBox*>(QStringLiteral("AreaChannelCombo"));
    if (!chosen(area))
        return;
    // As with presets, the new list starts without a choice, and the Enter button does nothing
    // until a channel of this area is picked.
    fill(findChild<QComboBox*>(QStringLiteral("ChannelCombo")),
         channelsOfArea(m_station.MainDb(), area->currentData().toInt()));
}

void MacroForm::LightBoxCombo_Click() {
    auto* box = findChild<QComboBox*>(QStringLiteral("LightBoxCombo"));
    if (!chosen(box))
        return;
    // The box number is read from the entry's text, whereas the area lists carry theirs in the
    // data.
    const QList<LightBoxRow> rows = lightBoxRows(m_station.MainDb(), int(leadingNumber(box->currentText())));
    for (int i = 0; i < 3; ++i) {
        // value() gives a default-built row when the box has fewer than three. With two rows, i =
        // 2 empties the third line instead of leaving the previous box's channel there. The
        // reference keeps that temporary alive until the end of the loop body.
        const LightBoxRow& row = rows.value(i);
        findChild<QLabel*>(QStringLiteral("Channel%1NumLabel").arg(i + 1))->setText(row.channel);
        findChild<QLabel*>(QStringLiteral("Channel%1DescLabel").arg(i + 1))->setText(row.description);
        fill(findChild<QComboBox*>(QStringLiteral("Ch%1Combo").arg(i + 1)), row.levels);
    }
}

void MacroForm::emailcombo_Click() {
    auto* mail = findChild<QComboBox*>(QStringLiteral("emailcombo"));
    if (!chosen(mail))
        return;
    // The preview is looked up by the mail's name, while the step entered later carries the number
    // kept in the entry's data.
    const std::optional<EmailPreview> preview = emailPreview(m_station.MainDb(), mail->currentText());
    if (!preview)
        return;
    findChild<QLabel*>(QStringLiteral("RecipientLabel"))->setText(preview->recipients);
    findChild<QLabel*>(QStringLiteral("SubjectLabel"))->setText(preview->subject);
    findChild<QLabel*>(QStringLiteral("MessageLabel"))->setText(preview->message);
}

void MacroForm::browsebutton_Click() {
    const QString filter = QStringLiteral("All Files (*);;") + kMediaFilter;
    // The file dialog runs its own loop: whatever closes the editor meanwhile
    // deletes it under this call.
    const QPointer<MacroForm> self(this);
    QString path;
    // When set, m_fileDialog replaces Qt's dialog and gets the same filters. The check of self
    // below covers both branches.
    if (m_fileDialog) {
        path = m_fileDialog(this, filter, kMediaFilter);
    } else {
        // Makes the media filter the one selected at first, although all files come first in the
        // list.
        QString selected = kMediaFilter;
        path = QFileDialog::getOpenFileName(this, QString(), QString(), filter, &selected);
    }
    // Nothing of the form may be touched before this check, not even a member, since the object
    // may be gone.
    if (!self)
        return;
    if (!path.isEmpty())
        m_lastBrowsedPath = path;
    findChild<QLineEdit*>(QStringLiteral("WAVfiletextbox"))->setText(m_lastBrowsedPath);
}

// Entering one of the two macro lists clears the other, so the shared Enter button is not left
// with two choices made by the user.
void MacroForm::EnableMacroCombo_GotFocus() {
    findChild<QComboBox*>(QStringLiteral("DisableMacroCombo"))->setCurrentIndex(-1);
}

void MacroForm::DisableMacroCombo_GotFocus() {
    findChild<QComboBox*>(QStringLiteral("EnableMacroCombo"))->setCurrentIndex(-1);
}

// Gives true when limitPresetFade has nothing to correct, which it reports by an empty result.
// Otherwise the corrected text goes into the box, the user is told, and the answer is false. It
// runs when the box loses the focus and again from Enterdynalitebutton_Click, for a press that did
// not move the focus.
bool MacroForm::fadetimetextbox_Validate() {
    auto* box = findChild<QLineEdit*>(QStringLiteral("fadetimetextbox"));
    const std::optional<QString> limited = limitPresetFade(box->text());
    if (!limited) {
        m_fadeRefused = false;
        return true;
    }
    box->setText(*limited);
    // The click that took the focus away must not enter a step.
    m_fadeRefused = true;
    showMessage(this, presetFadeTooLongMessage(), QMessageBox::Information);
    return false;
}

void MacroForm::ChannelFadeTextBox_LostFocus() {
    // This box is corrected without a message and without holding the focus, unlike the preset
    // fade. The text is set only if it differs, so a good value causes no change signal.
    auto* box = findChild<QLineEdit*>(QStringLiteral("ChannelFadeTextBox"));
    const QString limited = limitChannelFade(box->text());
    if (limited != box->text())
        box->setText(limited);
}

void MacroForm::SetToLevelTextBox_LostFocus() {
    auto* box = findChild<QLineEdit*>(QStringLiteral("SetToLevelTextBox"));
    // The level follows the same rule as the channel fade: corrected silently, and left untouched
    // when it is already within the limits.
    const QString limited = limitLevel(box->text());
    if (limited != box->text())
        box->setText(limited);
}

// ---------------------------------------------------------------------------
// Entering steps

bool MacroForm::enterAllowed() const {
    // Steps are saved into the shown macro, which must also be the one
    // selected: a folder's or the root's name must never become a macro, and
    // no step goes into a macro other than the one in sight.
    QTreeWidgetItem* shown = shownNode();
    // Both halves are needed: comparing the nodes alone would let through a folder that is shown
    // and selected at once. updateSelectionDependents disables the inputs on the same condition,
    // and this check guards the handlers themselves.
    return isMacroNode(shown) && shown == selectedNode();
}

// Inserts the steps at the selected position, or appends them when that is 0, then saves. The
// position is read before saveAndRefresh, which rebuilds the list and with it the selection. The
// index where the first new step went is returned, so the caller can find it in the rebuilt list.
int MacroForm::enterSteps(const MacroSteps& added) {
    const int first = insertSteps(m_steps, selectedStepPosition(), added);
    saveAndRefresh();
    return first;
}

void MacroForm::Enterdynalitebutton_Click() {
    if (!enterAllowed())
        return;
    // The mark stops one press only: it is used up here, and the next press is judged by the text
    // in the box.
    if (m_fadeRefused) {
        m_fadeRefused = false;
        return;
    }
    // Catches a press made while the focus stayed in the box, such as one by keyboard. This press
    // is already the refused one, so the mark is cleared at once and does not block the next as
    // well.
    if (!fadetimetextbox_Validate()) {
        m_fadeRefused = false;
        return;
    }
    auto* area = findChild<QComboBox*>(QStringLiteral("AreaCombo"));
    auto* preset = findChild<QComboBox*>(QStringLiteral("PresetCombo"));
    if (!chosen(area) || !chosen(preset))
        return;
    const QString fade = findChild<QLineEdit*>(QStringLiteral("fadetimetextbox"))->text();
    // Area 3, preset 2 and a fade of 1 give "(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1". The three
    // values go into one arg call, which fills all places in a single pass, so a percent sign
    // typed in the fade box is not taken for a place marker.
    enterSteps({newStep(QString(), QStringLiteral("(DYNALITE:) (AREA:)%1 (PRESET:)%2 (FADE:)%3")
                                       .arg(itemNumber(area), itemNumber(preset), fade))});
}

void MacroForm::EnterDynaliteChannelButton_Click() {
    if (!enterAllowed())
        return;
    auto* area = findChild<QComboBox*>(QStringLiteral("AreaChannelCombo"));
    auto* channel = findChild<QComboBox*>(QStringLiteral("ChannelCombo"));
    if (!chosen(area) || !chosen(channel))
        return;
    // The corrections of leaving the boxes, for a click that left neither.
    SetToLevelTextBox_LostFocus();
    ChannelFadeTextBox_LostFocus();
    // Read only after the corrections, so the display and the command share the same corrected
    // values.
    const QString level = findChild<QLineEdit*>(QStringLiteral("SetToLevelTextBox"))->text();
    const QString fade = findChild<QLineEdit*>(QStringLiteral("ChannelFadeTextBox"))->text();
    enterSteps({newStep(channelEntryDisplay(area->currentText(), channel->currentText(), level, fade),
                        QStringLiteral("(DYNALITE:) (AREA:)%1 (CHANNEL:)%2 (LEVEL:)%3 (FADE:)%4")
                            .arg(itemNumber(area), itemNumber(channel), level, fade))});
}

void MacroForm::EnterCustomButton_Click() {
    auto* list = findChild<QComboBox*>(QStringLiteral("CustomCombo"));
    if (!enterAllowed() || !chosen(list))
        return;
    // Display and command are both made from the name on show; the entry's data plays no part.
    const QString name = list->currentText();
    enterSteps({newStep(macroline::customCodeDisplay(name), macroline::customCodeLine(name))});
}

void MacroForm::EmailEnterbutton_Click() {
    if (!enterAllowed())
        return;
    auto* list = findChild<QComboBox*>(QStringLiteral("emailcombo"));
    if (!chosen(list)) {
        showMessage(this, QStringLiteral("You must select an email from the list"), QMessageBox::Information);
        saveAndRefresh();
        return;
    }
    // The display shows the mail's name, but the command refers to the mail by the number in the
    // entry's data.
    enterSteps({newStep(QStringLiteral("email: ") + list->currentText(),
                        macroline::emailLine(list->currentData().toLongLong()))});
}

void MacroForm::entersubmacrobutton_Click() {
    auto* list = findChild<QComboBox*>(QStringLiteral("submacrocombo"));
    if (!enterAllowed() || !chosen(list))
        return;
    const QString name = list->currentText();
    enterSteps({newStep(macroline::subMacroDisplay(name), macroline::subMacroLine(name))});
}

void MacroForm::entercancelmacrobutton_Click() {
    auto* list = findChild<QComboBox*>(QStringLiteral("cancelmacrocombo"));
    if (!enterAllowed() || !chosen(list))
        return;
    const QString name = list->currentText();
    enterSteps({newStep(macroline::cancelMacroDisplay(name), macroline::cancelMacroLine(name))});
}

void MacroForm::enterRollCallbutton_Click() {
    auto* list = findChild<QComboBox*>(QStringLiteral("RollCallNameCombo"));
    if (!enterAllowed() || !chosen(list))
        return;
    const QString name = list->currentText();
    enterSteps({newStep(QStringLiteral("RollCall:") + name, macroline::rollCallLine(name))});
}

void MacroForm::enterStrandelButton_Click() {
    if (!enterAllowed())
        return;
    const QString boxText = findChild<QComboBox*>(QStringLiteral("LightBoxCombo"))->currentText();
    const double box = leadingNumber(boxText);
    MacroSteps added;
    for (int row = 1; row <= 3; ++row) {
        auto* level = findChild<QComboBox*>(QStringLiteral("Ch%1Combo").arg(row));
        // A row without a level adds nothing. Levels in rows 1 and 3 alone give two steps, which
        // are inserted together and saved once.
        if (!chosen(level))
            continue;
        // Taken from the hidden label, which belongs to the light box chosen last.
        const QString channel = findChild<QLabel*>(QStringLiteral("Channel%1NumLabel").arg(row))->text();
        const QString desc = findChild<QLabel*>(QStringLiteral("Channel%1DescLabel").arg(row))->text();
        // Box 2 with a channel described as Front and the level Full is displayed as "lightbox #2:
        // 'Front' to Full". One arg call fills all three places, so a percent sign in a stored
        // description stays as it is.
        added.append(
            newStep(QStringLiteral("lightbox #%1: '%2' to %3").arg(boxText, desc, level->currentText()),
                    macroline::lightBoxLine(box, leadingNumber(channel), level->currentData().toLongLong())));
    }
    enterSteps(added);
}

void MacroForm::enterEnableDisableMacroButton_Click() {
    if (!enterAllowed())
        return;
    auto* enable = findChild<QComboBox*>(QStringLiteral("EnableMacroCombo"));
    auto* disable = findChild<QComboBox*>(QStringLiteral("DisableMacroCombo"));
    // Enable is asked first and wins if both lists hold a choice, which can happen when they are
    // set from code and not through the focus. With neither chosen, nothing is entered or saved.
    if (chosen(enable)) {
        const QString name = enable->currentText();
        enterSteps({newStep(macroline::enableMacroDisplay(name), macroline::enableMacroLine(name))});
    } else if (chosen(disable)) {
        const QString name = disable->currentText();
        enterSteps({newStep(macroline::disableMacroDisplay(name), macroline::disableMacroLine(name))});
    }
}

void MacroForm::EnterWAVFilebutton_Click() {
    if (!enterAllowed())
        return;
    const QString path = findChild<QLineEdit*>(QStringLiteral("WAVfiletextbox"))->text();
    enterSteps(
        {newStep(QStringLiteral("play ") + fileNameOf(m_lastBrowsedPath), macroline::mediaLine(path))});
}

void MacroForm::EnterPlanViewNavbutton_Click() {
    if (!enterAllowed())
        return;
    // The current node is used, so the Enter button and a double click share this path: the click
    // has already made its node current.
    QTreeWidgetItem* page = m_planViewTree->currentItem();
    if (!page)
        return;
    const QString key = page->data(0, KeyRole).toString();
    const QString path = m_picker.fullPath(key);
    // A node whose key leads to no path cannot be shown as a page, so no step is made from it.
    if (path.isEmpty())
        return;
    // The command is given both the path and the key, the display only the path.
    enterSteps({newStep(macroline::planViewDisplay(path), macroline::planViewLine(path, key))});
}

void MacroForm::TreeView_DblClick() {
    EnterPlanViewNavbutton_Click();
}

void MacroForm::enterdelaybutton_Click() {
    if (!enterAllowed())
        return;
    const std::optional<DelayEntry> entry =
        enterDelay(m_delayHours->text(), m_delayMinutes->text(), m_delaySeconds->text());
    // An empty result means the delay is too long; the boxes then keep what was typed, so it can
    // be put right.
    if (!entry) {
        showMessage(this, delayTooLongMessage(), QMessageBox::Information);
        return;
    }
    // The boxes are rewritten from the accepted entry, so they agree with the step that is about
    // to be added.
    m_delayHours->setText(entry->boxes.hours);
    m_delayMinutes->setText(entry->boxes.minutes);
    m_delaySeconds->setText(entry->boxes.seconds);
    const int at = enterSteps({MacroStep{entry->display, entry->command, QString()}});
    // The step before the new delay is brought into view.
    if (at > 0) {
        // Fetched only now, because enterSteps has rebuilt the list. If the delay went in at index
        // 4, row 3 is scrolled to; at index 0 there is no step before it and the list stays where
        // it is.
        if (QTreeWidgetItem* before = macroDetailsTree()->topLevelItem(at - 1))
            macroDetailsTree()->scrollToItem(before);
    }
}
