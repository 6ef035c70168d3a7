/*
 * Lets an operator recall a preset in an area or run a macro by hand from three editable combo
 * boxes. Choosing an area asks the network for its preset and fills the preset list; the
 * one-second timer then shows what the station's tables hold. Positions carry meaning: area n is
 * entry n, preset n is entry n - 1, and index -1 means nothing is chosen. While m_telling is set
 * the status label shows a refusal and the timer leaves it alone. Enter in a box passes through
 * eventFilter and enterPressed to the same handlers as the mouse.
 */
#include "netlink/DirectControlForm.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "netlink/NetLink.h"
#include "netlink/NetSenders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The whole number at the start of a combo text ("12 Foyer" -> "12").
QString leadingNumber(const QString& text) {
    // A text that does not begin with a digit gives an empty result.
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isDigit())
        ++n;
    return text.left(n);
}

QComboBox* makeCombo(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    // An editable combo box would otherwise add typed text as a new entry on Enter, and the lists
    // rely on each entry's position matching its number.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// The status of the chosen area: its lines wrap at words, and the window
// keeps room for all of them at the width the label has, so a long area or
// preset name never pushes a line out of sight.
class StatusLabel : public QLabel {
public:
    explicit StatusLabel(QWidget* parent) : QLabel(parent) {
        literal::plain(this);
        setObjectName(QStringLiteral("AreaisinPresetLabel"));
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    // Uses the width the label has now, so the answer changes with each resize; before the label
    // has a width, QLabel's own hint stands.
    QSize minimumSizeHint() const override {
        QSize least = QLabel::minimumSizeHint();
        if (width() > 0)
            least.setHeight(std::max(least.height(), heightForWidth(width())));
        return least;
    }

    // Called after each new text, and by a resize: what the lines need at
    // this width becomes the layout's least height.
    void holdLines() {
        const int need = heightForWidth(width());
        // updateGeometry makes the layout run again, which may resize the label and come back
        // here. Acting only on a changed height is what ends that circle.
        if (need != m_held) {
            m_held = need;
            updateGeometry();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        holdLines();
    }

private:
    // The height last reported to the layout; -1 until one has been measured.
    int m_held = -1;
};

// The cast is unchecked: the label must be the StatusLabel made in the constructor, as any other
// QLabel would give undefined behaviour. Set the status through here, since a plain setText would
// not reserve room for the new lines.
void setStatus(QLabel* label, const QString& text) {
    label->setText(text);
    static_cast<StatusLabel*>(label)->holdLines();
}

QLabel* makeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

DirectControlForm::DirectControlForm(Station& station, NetLink& net, QWidget* parent)
    : QWidget(parent), m_station(station), m_net(net) {
    setObjectName(QStringLiteral("DirectControlForm"));
    setWindowTitle(QStringLiteral("Direct Control"));
    // Closing the window deletes it, so it must be created with new, and a pointer kept elsewhere
    // dangles after Exit.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* frame1 = new QGroupBox(QStringLiteral("Direct Area/Preset Control"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    AreaCombo = makeCombo("AreaCombo", frame1);
    PresetCombo = makeCombo("PresetCombo", frame1);
    AreaisinPresetLabel = new StatusLabel(frame1);
    // An area or preset shows its number and its whole name, in the box and
    // in the list.
    textroom::showEntriesWhole(AreaCombo);
    textroom::showEntriesWhole(PresetCombo);
    auto* areaPresetButton = makeButton("AreaPresetButton", QStringLiteral("Go"), frame1);
    auto* grid1 = new QGridLayout(frame1);
    grid1->addWidget(makeLabel("Label1", QStringLiteral("Area"), frame1), 0, 0);
    grid1->addWidget(AreaCombo, 0, 1);
    grid1->addWidget(makeLabel("Label2", QStringLiteral("Preset"), frame1), 1, 0);
    grid1->addWidget(PresetCombo, 1, 1);
    grid1->addWidget(areaPresetButton, 1, 2);
    grid1->addWidget(makeLabel("Label3", QStringLiteral("Status"), frame1), 2, 0, Qt::AlignTop);
    grid1->addWidget(AreaisinPresetLabel, 2, 1, 1, 2);

    auto* frame2 = new QGroupBox(QStringLiteral("Directly Run this Macro"), this);
    frame2->setObjectName(QStringLiteral("Frame2"));
    MacroCombo = makeCombo("MacroCombo", frame2);
    auto* macroButton = makeButton("MacroButton", QStringLiteral("Run"), frame2);
    macroenabledcheck = new QCheckBox(QStringLiteral("enabled"), frame2);
    macroenabledcheck->setObjectName(QStringLiteral("macroenabledcheck"));
    auto* grid2 = new QGridLayout(frame2);
    grid2->addWidget(makeLabel("Label4", QStringLiteral("Macro"), frame2), 0, 0);
    grid2->addWidget(MacroCombo, 0, 1);
    grid2->addWidget(macroButton, 0, 2);
    grid2->addWidget(macroenabledcheck, 1, 1);

    auto* viewbutton = makeButton("viewbutton", QStringLiteral("View Macros Running"), this);
    auto* exitbutton = makeButton("exitbutton", QStringLiteral("Exit"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame1);
    layout->addWidget(frame2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(viewbutton);
    buttons->addStretch();
    buttons->addWidget(exitbutton);
    layout->addLayout(buttons);

    CheckPresetTimer = new QTimer(this);
    CheckPresetTimer->setObjectName(QStringLiteral("CheckPresetTimer"));
    CheckPresetTimer->setInterval(1000);

    // activated comes only from a choice by the user, so filling the list or setting its index in
    // code sends no request to the network. Code that picks an entry has to call the handler
    // itself, as enterPressed does.
    connect(AreaCombo, qOverload<int>(&QComboBox::activated), this, [this] { AreaCombo_Click(); });
    connect(MacroCombo, qOverload<int>(&QComboBox::activated), this, [this] { MacroCombo_Click(); });
    connect(areaPresetButton, &QPushButton::clicked, this, [this] { AreaPresetButton_Click(); });
    connect(macroButton, &QPushButton::clicked, this, [this] { MacroButton_Click(); });
    // clicked, unlike toggled, is not emitted by setChecked, so showing a macro's stored state in
    // MacroCombo_Click does not write it back to the database.
    connect(macroenabledcheck, &QCheckBox::clicked, this, [this] { macroenabledcheck_Click(); });
    connect(viewbutton, &QPushButton::clicked, this, &DirectControlForm::showThreadsFormRequested);
    connect(exitbutton, &QPushButton::clicked, this, &QWidget::close);
    connect(CheckPresetTimer, &QTimer::timeout, this, &DirectControlForm::CheckPresetTimer_Timer);
    for (QComboBox* combo : {AreaCombo, PresetCombo, MacroCombo}) {
        combo->installEventFilter(this);
        // Keys typed in an editable box go to its line edit first, so the filter is needed there
        // as well as on the box.
        combo->lineEdit()->installEventFilter(this);
        // Typed text is no choice: the buttons act only on an entry taken from
        // the list, never on the one chosen before the operator began typing.
        QLineEdit* edit = combo->lineEdit();
        connect(edit, &QLineEdit::textEdited, this, [this, combo, edit](const QString& text) {
            // Setting the index to -1 also empties the edit, so the typed text and the cursor are
            // put back. With "12 Foyer" chosen, deleting the last letter leaves "12 Foye" in the
            // box and no entry chosen.
            if (combo->currentIndex() >= 0) {
                const int cursor = edit->cursorPosition();
                const QSignalBlocker block(combo);
                combo->setCurrentIndex(-1);
                edit->setText(text);
                edit->setCursorPosition(cursor);
            }
            // Runs on each edit of the area box, even when no entry was chosen before, so presets
            // of the former area cannot stay in the list.
            if (combo == AreaCombo)
                showNoArea();
        });
    }
    for (QComboBox* combo : {PresetCombo, MacroCombo}) {
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
            // Clearing a list or typing over an entry gives -1, which is no choice and leaves the
            // refusal on show.
            if (index >= 0)
                endTelling();
        });
    }

    // Load.
    CheckPresetTimer->start();
    UpdateControls();
}

DirectControlForm::~DirectControlForm() {
    CheckPresetTimer->stop();
}

// Fills the area and macro lists afresh and leaves nothing chosen in any box. The preset list
// stays empty until an area is chosen.
void DirectControlForm::UpdateControls() {
    AreaCombo->clear();
    PresetCombo->clear();
    MacroCombo->clear();
    // Reset directly instead of through endTelling, which would bring back the status saved for
    // the former choice.
    m_telling = false;
    setStatus(AreaisinPresetLabel, QString());
    // All 256 numbers are added first, so that entry n is area n whatever the database holds; a
    // failed query just leaves bare numbers.
    for (int area = 0; area <= 255; ++area)
        AreaCombo->addItem(QString::number(area), area);
    QSqlQuery q(m_station.MainDb());
    if (q.exec(QStringLiteral(
            "SELECT AreaNames.Area, AreaNames.AreaName FROM AreaNames ORDER BY AreaNames.AreaName"))) {
        while (q.next()) {
            const int area = q.value(0).toInt();
            // A row for area 12 named "Foyer" turns entry 12 into "12 Foyer". Rows outside the
            // range are skipped, and of two rows for one area the later one read wins.
            if (area >= 0 && area <= 255)
                AreaCombo->setItemText(area,
                                       QString::number(area) + QLatin1Char(' ') + q.value(1).toString());
        }
    }
    if (q.exec(
            QStringLiteral("SELECT Macros.Macro FROM Macros GROUP BY Macros.Macro ORDER BY Macros.Macro"))) {
        while (q.next())
            MacroCombo->addItem(q.value(0).toString());
    }
    // Adding the first entry to an empty combo box selects it, so the choice is taken back once
    // the lists are full.
    AreaCombo->setCurrentIndex(-1);
    MacroCombo->setCurrentIndex(-1);
}

// Runs for a choice with the mouse and, through enterPressed, for a typed number. It does not wait
// for the network's answer.
void DirectControlForm::AreaCombo_Click() {
    const int index = AreaCombo->currentIndex();
    if (index < 0)
        return;
    const int area = AreaCombo->itemData(index).toInt();
    // A new choice ends what a refused recall said: the status is the area's again.
    if (m_telling) {
        // Must happen before the list below is filled: the first addItem selects entry 0, which
        // runs endTelling, and that would put the saved older text over "...requesting".
        m_telling = false;
        setStatus(AreaisinPresetLabel, QString());
    }
    // Area 0 is never asked for its preset; the timer shows an empty status for it.
    if (area != 0) {
        AskforCurrentPreset(m_net, area);
        setStatus(AreaisinPresetLabel, QStringLiteral("...requesting"));
    }
    // The lists are filled at once; the answer comes through the inbox and the
    // status timer shows it.
    PresetCombo->clear();
    // Preset n becomes entry n - 1, which the naming loop below and the status timer both count
    // on.
    for (int preset = 1; preset <= 96; ++preset)
        PresetCombo->addItem(QString::number(preset), preset);
    QSqlQuery q(m_station.MainDb());
    q.prepare(
        QStringLiteral("SELECT PresetNames.Preset, PresetNames.PresetName, PresetNames.Area FROM PresetNames "
                       "WHERE PresetNames.Area = ?"));
    q.addBindValue(area);
    if (q.exec()) {
        while (q.next()) {
            const int preset = q.value(0).toInt();
            if (preset >= 1 && preset <= 96)
                PresetCombo->setItemText(preset - 1,
                                         QString::number(preset) + QLatin1Char(' ') + q.value(1).toString());
        }
    }
    // Undoes the selection made by the first addItem; otherwise Go would recall preset 1 without
    // the operator having chosen it.
    PresetCombo->setCurrentIndex(-1);
}

// Both choices are checked before the monitor line is written, so a refused press leaves no entry
// there. Typed text that was not taken from the list has index -1 and is refused too.
void DirectControlForm::AreaPresetButton_Click() {
    const int areaIndex = AreaCombo->currentIndex();
    const int presetIndex = PresetCombo->currentIndex();
    if (areaIndex < 0) {
        tellNothingSent(QStringLiteral("No area chosen: nothing was sent"));
        return;
    }
    if (presetIndex < 0) {
        tellNothingSent(QStringLiteral("No preset chosen: nothing was sent"));
        return;
    }
    m_station.monitor().MonitorAdditem(
        QStringLiteral("Direct Control"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("Direct Control issues Area/Preset"), leadingNumber(AreaCombo->itemText(areaIndex)),
        leadingNumber(PresetCombo->itemText(presetIndex)), QString(), QString());
    // The numbers come from the entry's data, not from the text, so a name cannot alter what is
    // sent.
    GoAreaPreset(m_net, AreaCombo->itemData(areaIndex).toInt(), PresetCombo->itemData(presetIndex).toInt());
}

void DirectControlForm::CheckPresetTimer_Timer() {
    const int index = AreaCombo->currentIndex();
    // A refusal stays readable until a new choice or typing in the area box ends it; without this
    // test the next tick would overwrite it.
    if (index < 0 || m_telling)
        return;
    if (index == 0) {
        setStatus(AreaisinPresetLabel, QString());
        return;
    }
    // The index serves as the area number here, which holds because UpdateControls adds the areas
    // from 0 without gaps.
    const int preset = m_station.tables().GetPresetforArea(index);
    if (preset == 0) {
        setStatus(AreaisinPresetLabel, QStringLiteral("no response..."));
        return;
    }
    const QString areaNumber = leadingNumber(AreaCombo->itemText(index));
    // The list can be shorter than the preset number: it ends at 96, so preset 120 is shown by its
    // plain number.
    const QString presetNumber = preset <= PresetCombo->count()
                                     ? leadingNumber(PresetCombo->itemText(preset - 1))
                                     : QString::number(preset);
    QString caption = QStringLiteral("Area ") + areaNumber + QStringLiteral(" is currently in preset ") +
                      presetNumber + QStringLiteral("\r\n");
    QString areaName;
    QString presetName;
    // The names are read on each tick, so a name changed in the database shows in the status
    // within about a second.
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("SELECT AreaNames.AreaName FROM AreaNames WHERE AreaNames.Area = ?"));
    q.addBindValue(index);
    if (q.exec() && q.next())
        areaName = q.value(0).toString();
    q.prepare(
        QStringLiteral("SELECT PresetNames.PresetName FROM PresetNames WHERE PresetNames.Preset = ? AND "
                       "PresetNames.Area = ?"));
    q.addBindValue(preset);
    q.addBindValue(index);
    if (q.exec() && q.next())
        presetName = q.value(0).toString();
    // Without an area name the caption keeps its first line only. Area 12 "Foyer" in preset 3 adds
    // "Foyer is set to Evening" if that preset is named so, or "Foyer is set to Preset 3" if it
    // has no name.
    if (!areaName.isEmpty()) {
        caption += areaName + QStringLiteral(" is set to ") +
                   (presetName.isEmpty() ? QStringLiteral("Preset ") + QString::number(preset) : presetName);
    }
    setStatus(AreaisinPresetLabel, caption);
}

// Drops a refusal without restoring the text under it, since that text described the area the
// operator has just typed over.
void DirectControlForm::showNoArea() {
    m_telling = false;
    // Emptied as the window comes up: the list is filled again when an area
    // is chosen.
    if (PresetCombo->count() > 0)
        PresetCombo->clear();
    setStatus(AreaisinPresetLabel, QStringLiteral("No area chosen"));
}

void DirectControlForm::tellNothingSent(const QString& why) {
    // Saved for the first refusal only: a second press would otherwise store the first refusal as
    // the text to go back to.
    if (!m_telling)
        m_toldOver = AreaisinPresetLabel->text();
    m_telling = true;
    setStatus(AreaisinPresetLabel, why);
}

void DirectControlForm::endTelling() {
    if (!m_telling)
        return;
    m_telling = false;
    // The status of the area until the next tick brings it up to date.
    setStatus(AreaisinPresetLabel, m_toldOver);
}

void DirectControlForm::MacroCombo_Click() {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("SELECT Macros.Enabled FROM Macros WHERE Macros.Macro = ?"));
    q.addBindValue(MacroCombo->currentText());
    // If the query fails or finds no such macro, the check box keeps its state.
    if (q.exec() && q.next())
        macroenabledcheck->setChecked(q.value(0).toInt() != 0);
}

// Writes to the database at once, with no separate save. The macro is found by the text in the
// box, so a text that matches no row changes nothing.
void DirectControlForm::macroenabledcheck_Click() {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("UPDATE Macros SET Enabled = ? WHERE Macro = ?"));
    q.addBindValue(macroenabledcheck->isChecked() ? 1 : 0);
    q.addBindValue(MacroCombo->currentText());
    q.exec();
}

void DirectControlForm::MacroButton_Click() {
    const int index = MacroCombo->currentIndex();
    // An index alone is not enough: the text in the box must still be the entry's whole name.
    if (index < 0 || MacroCombo->currentText() != MacroCombo->itemText(index)) {
        tellNothingSent(QStringLiteral("No macro chosen: nothing was sent"));
        return;
    }
    // A copy of the name, which stays valid even if a receiver of macroRequested refills the list.
    const QString name = MacroCombo->itemText(index);
    m_station.monitor().MonitorAdditem(
        QStringLiteral("Direct Control"), QString(), name, packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("Direct Control issues Macro"), QString(), QString(), QString(), QString());
    emit macroRequested(name);
}

bool DirectControlForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Found from the object itself, never through a box that may be
            // half destroyed: only a whole combo box or its own edit is one of ours.
            auto* combo = qobject_cast<QComboBox*>(watched);
            if (!combo) {
                // The line edit of an editable combo box is its child, so its parent leads back to
                // the box.
                if (auto* edit = qobject_cast<QLineEdit*>(watched))
                    combo = qobject_cast<QComboBox*>(edit->parent());
            }
            if (combo && (combo == AreaCombo || combo == PresetCombo || combo == MacroCombo)) {
                enterPressed(combo);
                // Consumes the key, so neither the edit nor the box handles the same Enter a
                // second time.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DirectControlForm::enterPressed(QComboBox* combo) {
    QString typed = combo->currentText();
    // Every entry begins with the empty text: an Enter with nothing typed
    // would run the first macro, or recall a preset, by a slip of the key.
    if (typed.isEmpty())
        return;
    if (combo == MacroCombo) {
        // Every entry that begins with the typed text runs; choosing one puts
        // its whole name in the box, so the search goes on with that name.
        for (int i = 0; i < combo->count(); ++i) {
            // With "Foyer", "Foyer late" and "Gate" in the list, typing "Foy" runs "Foyer"; the
            // search text is then "Foyer", which "Foyer late" also begins with, so that runs too.
            // "Gate" does not.
            if (combo->itemText(i).startsWith(typed, Qt::CaseSensitive)) {
                // Puts the entry's name in the box, which MacroButton_Click requires before it
                // emits anything.
                combo->setCurrentIndex(i);
                typed = combo->itemText(i);
                MacroButton_Click();
            }
        }
        return;
    }
    for (int i = 0; i < combo->count(); ++i) {
        // The first match wins, and the numbers ascend, so "25" picks area 25 and not 250. Entries
        // begin with their number, so typing a name alone finds nothing and leaves the box as it
        // is.
        if (combo->itemText(i).startsWith(typed, Qt::CaseSensitive)) {
            combo->setCurrentIndex(i);
            if (combo == AreaCombo) {
                // setCurrentIndex does not emit activated, so the request and the preset list have
                // to be started here. The focus then moves on, ready for the preset number.
                AreaCombo_Click();
                PresetCombo->setFocus();
            } else {
                // Enter in the preset box recalls the preset at once, without a press of Go.
                AreaPresetButton_Click();
            }
            return;
        }
    }
}
