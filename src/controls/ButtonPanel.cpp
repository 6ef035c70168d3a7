/*
 * Builds the grid of panel buttons, each with a placeholder beneath it and an action in the tray
 * menu, and keeps their labels, colours and starting macros in step with the database.
 * GetButtonLabels lays down the base assignments and wipes what rules had put there, so
 * GetButtonChanges belongs after it: it records which triggers have rules and applies those of the
 * current presets through ButtonChange. Label and macro are replaced together, because a click
 * runs whatever m_buttonMacros holds. Mouse presses arrive through the event filter, which leads a
 * right press to the editor callback.
 */
#include "controls/ButtonPanel.h"

#include "controls/PanelButton.h"
#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/SharedTables.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Twips.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/NetSenders.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <utility>
#include <vector>

namespace {

// Geometry of the panel in twips.
constexpr int kButtonWidth = 1815;
constexpr int kButtonHeight = 495;
constexpr int kFirstLeft = 360;
constexpr int kFirstTop = 600;
// A step runs from one button's edge to the same edge of the next, so it must exceed the button's
// size: 2160 - 1815 leaves a gap of 345 twips between columns, and 600 - 495 leaves 105 between
// rows.
constexpr int kColumnStep = 2160;
constexpr int kRowStep = 600;
constexpr int kRowsPerColumn = 6;
constexpr int kHandleSize = 100;

using design::px;

// Set on both the button and its placeholder, so eventFilter finds the position whichever of them
// is pressed.
const char* const kIndexProperty = "panelIndex";

} // namespace

QColor colourFromStored(qint64 stored, const QPalette& palette) {
    // Keeping the low 32 bits makes both signed and unsigned storage work: 2147483663 and
    // -2147483633 both become 0x8000000F.
    const quint32 value = static_cast<quint32>(stored);
    // The top bit separates system colours from plain ones; the low byte then picks the palette
    // role.
    if (value & 0x80000000u) {
        // The system colours a stored rule can name, by their number.
        switch (value & 0xFFu) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
        case 7:
            return palette.color(QPalette::WindowText);
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 18:
            return palette.color(QPalette::ButtonText);
        case 23:
            return palette.color(QPalette::ToolTipText);
        case 24:
            return palette.color(QPalette::ToolTipBase);
        // ButtonAssignmentStore::kButtonFace ends here: its low byte is 15, which has no case of
        // its own. Unlisted numbers also take the button colour.
        default:
            return palette.color(QPalette::Button);
        }
    }
    // The reverse of ButtonAssignmentStore::storedColour: 33023 is 0x80FF, giving red 255, green
    // 128 and blue 0.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

ButtonPanel::ButtonPanel(Station& station, StationServices& services, QMenu* miniPanel, QWidget* parent)
    : QWidget(parent), m_station(station), m_services(services) {
    setObjectName(QStringLiteral("ButtonPanel"));
    // The grid's margins and spacing put each cell at its place in twips.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(px(kFirstLeft), px(kFirstTop), 0, 0);
    grid->setHorizontalSpacing(px(kColumnStep - kButtonWidth));
    grid->setVerticalSpacing(px(kRowStep - kButtonHeight));
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int i = 1; i <= kButtons; ++i) {
        // Positions run down a column before moving right. Position 8 gives 7 / 6 = column 1 and 7
        // % 6 = row 1; position 24 gives column 3, row 5.
        const int column = (i - 1) / kRowsPerColumn;
        const int row = (i - 1) % kRowsPerColumn;

        auto* placeholder = new QLabel(this);
        placeholder->setObjectName(QStringLiteral("InvisiblebuttonLabel_%1").arg(i));
        placeholder->setFrameShape(QFrame::Box);
        placeholder->setProperty(kIndexProperty, i);
        // The placeholder is filtered too, so a right press still reaches the editor where the
        // button above it is hidden.
        placeholder->installEventFilter(this);
        grid->addWidget(placeholder, row, column);
        m_placeholders[i] = placeholder;

        // Added after its placeholder, so it lies above it in the same cell.
        auto* button = new PanelButton(this);
        button->setObjectName(QStringLiteral("Command1_%1").arg(i));
        button->setFont(QFont(QStringLiteral("Arial")));
        button->setProperty(kIndexProperty, i);
        button->installEventFilter(this);
        // The position is captured by value, as the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        grid->addWidget(button, row, column);
        button->raise();
        m_buttons[i] = button;

        // The menu owns the action it creates, so miniPanel must not be null and has to live as
        // long as the panel uses m_minibuttons.
        QAction* mini = miniPanel->addAction(QString());
        mini->setObjectName(QStringLiteral("Minibutton_%1").arg(i));
        connect(mini, &QAction::triggered, this, [this, i] { Minibutton_Click(i); });
        m_minibuttons[i] = mini;
    }
    // Every button, and the placeholder beneath it, takes the design's size or
    // the room two lines of a caption need in the buttons' font.
    const QSize cell =
        static_cast<PanelButton*>(m_buttons[1])->cellSize(QSize(px(kButtonWidth), px(kButtonHeight)));
    // A second pass, because the size is asked of button 1, which must exist and have its font
    // first. One fixed size for both widgets keeps each placeholder exactly covered.
    for (int i = 1; i <= kButtons; ++i) {
        m_placeholders[i]->setFixedSize(cell);
        m_buttons[i]->setFixedSize(cell);
    }

    // Command3 and its markers keep their own places below the grid.
    m_command3Twips = QRect(7320, 5400, 495, 495);
    m_command3 = new QPushButton(QStringLiteral("Command3"), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    // Placed by hand, outside the layout, so the grid never moves it. The rectangle is also kept
    // in twips for Command3_Click to reckon with.
    m_command3->setGeometry(px(m_command3Twips.left()), px(m_command3Twips.top()),
                            px(m_command3Twips.width()), px(m_command3Twips.height()));
    connect(m_command3, &QPushButton::clicked, this, &ButtonPanel::Command3_Click);
    for (int k = 0; k < 8; ++k) {
        auto* marker = new QFrame(this);
        marker->setObjectName(QStringLiteral("sizehandle_%1").arg(k));
        marker->setFrameShape(QFrame::Box);
        marker->setAutoFillBackground(true);
        marker->setFixedSize(px(kHandleSize), px(kHandleSize));
        // Stays hidden and without a place until Command3_Click sets both.
        marker->hide();
        m_sizehandles[k] = marker;
    }

    // Has to come last: it walks the button, placeholder and action arrays, which are complete
    // only now.
    setButtonCount(24);
}

// Positions count from 1, and one outside the panel gives null, so callers must check the result.
QPushButton* ButtonPanel::Command1(int index) const {
    return validIndex(index) ? m_buttons[index] : nullptr;
}

QLabel* ButtonPanel::InvisiblebuttonLabel(int index) const {
    return validIndex(index) ? m_placeholders[index] : nullptr;
}

QAction* ButtonPanel::Minibutton(int index) const {
    return validIndex(index) ? m_minibuttons[index] : nullptr;
}

// An empty result means either a position outside the panel or a button without a starting macro.
QString ButtonPanel::ButtonMacros(int index) const {
    return validIndex(index) ? m_buttonMacros[index] : QString();
}

QFrame* ButtonPanel::sizehandle(int k) const {
    return k >= 0 && k < 8 ? m_sizehandles[k] : nullptr;
}

// Gives the origin for an unknown marker, and also for a known one before the first
// Command3_Click.
QPoint ButtonPanel::sizehandleTwips(int k) const {
    return k >= 0 && k < 8 ? m_sizehandleTwips[k] : QPoint();
}

// Database trouble goes to the station's monitor list, stamped with the station's clock, so a
// failed read does not stop the operator with a message box.
void ButtonPanel::addMonitor(const QString& comments) {
    m_station.monitor().MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()), comments, QString(),
                                       QString(), QString(), QString());
}

// Visibility follows the layout alone here, so a button hidden by its stored flag shows again
// until GetButtonLabels next runs.
void ButtonPanel::setButtonCount(int count) {
    m_layout = panelLayout(count);
    for (int i = 1; i <= kButtons; ++i) {
        const bool used = m_layout.used[i];
        m_buttons[i]->setVisible(used);
        m_placeholders[i]->setVisible(used);
        m_minibuttons[i]->setVisible(used);
    }
}

void ButtonPanel::GetButtonLabels() {
    // Every position the layout uses starts empty, not only 1 to ButtonCount:
    // the 8-button layout uses 9 and 10 as well.
    for (int i = 1; i <= kButtons; ++i) {
        if (!m_layout.used[i])
            continue;
        m_buttons[i]->setText(QString());
        m_minibuttons[i]->setText(QString());
    }
    // Cleared for all positions before the query, so after a failed read a click reports a missing
    // macro instead of running an outdated one.
    for (QString& macro : m_buttonMacros)
        macro.clear();

    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // The left join keeps a button whose macro row is gone: it gets its label, and its macro stays
    // empty.
    if (!q.exec(
            QStringLiteral("SELECT Buttons.ButtonIndex, Buttons.Invisible, Buttons.Buttonlabel, Macros.Macro "
                           "FROM Buttons LEFT JOIN Macros ON Buttons.Macro_ID = Macros.Macro_ID "
                           "ORDER BY Buttons.ButtonIndex"))) {
        addMonitor(QStringLiteral("The button labels could not be read: ") + q.lastError().text());
    } else {
        while (q.next()) {
            bool ok = false;
            const int index = q.value(0).toInt(&ok);
            // A row whose position has no panel button changes nothing.
            if (!ok || !validIndex(index))
                continue;
            const QString label = q.value(2).toString();
            m_buttons[index]->setText(label);
            m_minibuttons[index]->setText(label);
            m_buttonMacros[index] = q.value(3).toString();
            // Only the button is hidden; its placeholder stays. The placeholder's isHidden() tells
            // whether the layout uses this position, and unlike isVisible() it answers correctly
            // even while the panel itself is not on screen.
            if (q.value(1).toInt() != 0)
                m_buttons[index]->hide();
            else if (!m_placeholders[index]->isHidden())
                m_buttons[index]->show();
        }
    }
    // The tray mirrors the labels of the positions in use.
    for (int i = 1; i <= kButtons; ++i) {
        // An empty label takes the action out of the tray menu. Positions outside the layout were
        // already hidden by setButtonCount and are left so.
        if (m_layout.used[i])
            m_minibuttons[i]->setVisible(!m_minibuttons[i]->text().isEmpty());
    }
}

void ButtonPanel::GetButtonChanges() {
    const QString table = QStringLiteral("ButtonMultiState");
    SharedTables& tables = m_station.tables();
    // Erased before the read, so a failure leaves no trigger set rather than outdated ones.
    tables.eraseMultiStateTriggers();

    // The pairs are collected first so that this query is closed before ButtonChange runs its own
    // on the same database.
    std::vector<std::pair<int, int>> pairs;
    {
        QSqlQuery q(m_station.MainDb());
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("SELECT ButtonMultiState.Area, ButtonMultiState.Preset FROM ButtonMultiState "
                               "GROUP BY ButtonMultiState.Area, ButtonMultiState.Preset "
                               "HAVING ButtonMultiState.Area IS NOT NULL"))) {
            addMonitor(QStringLiteral("The button changes could not be read: ") + q.lastError().text());
            return;
        }
        while (q.next()) {
            int area = 0;
            int preset = 0;
            // A pair is dropped when either number is refused, so the tables below are indexed
            // only with accepted values.
            if (!TableLoaders::readIndex(m_station, table, "area", q.value(0), SharedTables::validArea,
                                         &area) ||
                !TableLoaders::readIndex(m_station, table, "preset", q.value(1),
                                         SharedTables::validEventPreset, &preset))
                continue;
            pairs.emplace_back(area, preset);
        }
    }
    // The rules applied are those of the area's current preset, not of the pair. With rules for
    // presets 5 and 7 of area 3 and preset 5 current, both rounds call ButtonChange(3, 5) and the
    // rule for 7 waits. A current preset of 0 counts as not known and is asked for over the
    // network.
    for (const auto& [area, preset] : pairs) {
        tables.MultiStateTriggers(area, preset) = true;
        // Once per pair, as the rules are grouped by area and preset.
        if (tables.AreaPreset[area] == 0)
            AskforCurrentPreset(m_services.net(), area);
        else
            ButtonChange(area, tables.AreaPreset[area], QString());
    }

    // Emptied before the query for the same reason as the triggers: a failed read leaves no old
    // codes behind.
    tables.MultiStateCustomCodes.clear();
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // Grouped by the rule's code row, so a rule naming a code that is gone is
    // seen (and warned about) once.
    if (!q.exec(QStringLiteral("SELECT CustomCodes.CustomCode, ButtonMultiState.CustomCode_ID "
                               "FROM ButtonMultiState LEFT JOIN CustomCodes "
                               "ON ButtonMultiState.CustomCode_ID = CustomCodes.CustomCode_ID "
                               "WHERE ButtonMultiState.CustomCode_ID IS NOT NULL "
                               "GROUP BY ButtonMultiState.CustomCode_ID"))) {
        addMonitor(QStringLiteral("The button changes could not be read: ") + q.lastError().text());
        return;
    }
    while (q.next()) {
        // This is the same key form that ButtonChange binds for its comparison, so membership in
        // the set and the match in SQL agree.
        const QString key = customCodeKey(q.value(0).toString());
        // The left join yields NULL for a code row that is gone; a code whose key comes out empty
        // is treated the same way.
        if (key.isEmpty()) {
            TableLoaders::warn(m_station, table,
                               QStringLiteral("custom code %1 missing").arg(q.value(1).toString()));
            continue;
        }
        tables.MultiStateCustomCodes.insert(key);
    }
}

// Lays the rules of one trigger over whatever the buttons show. A button without a matching rule
// keeps its label, colour and macro, and visibility is not touched at all. The custom code counts
// only when area and preset are both 0; otherwise it is ignored.
void ButtonPanel::ButtonChange(int area, int preset, const QString& customCode) {
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // A rule whose macro is gone never applies (inner join) and identical
    // rules count once (grouping).
    if (customCode.isEmpty() || area != 0 || preset != 0) {
        q.prepare(QStringLiteral(
            "SELECT ButtonMultiState.ButtonIndex, ButtonMultiState.ButtonLabel, Macros.Macro, "
            "ButtonMultiState.Colour FROM ButtonMultiState INNER JOIN Macros "
            "ON ButtonMultiState.Macro_ID = Macros.Macro_ID "
            "GROUP BY ButtonMultiState.ButtonIndex, ButtonMultiState.ButtonLabel, Macros.Macro, "
            "ButtonMultiState.Area, ButtonMultiState.Preset, ButtonMultiState.Colour "
            "HAVING ButtonMultiState.Area = :area AND ButtonMultiState.Preset = :preset"));
        // Rules stored with a NULL area or preset never equal a bound number, so custom code rules
        // cannot match here.
        q.bindValue(QStringLiteral(":area"), area);
        q.bindValue(QStringLiteral(":preset"), preset);
    } else {
        q.prepare(QStringLiteral(
            "SELECT ButtonMultiState.ButtonIndex, ButtonMultiState.ButtonLabel, Macros.Macro, "
            "ButtonMultiState.Colour FROM (ButtonMultiState INNER JOIN CustomCodes "
            "ON ButtonMultiState.CustomCode_ID = CustomCodes.CustomCode_ID) INNER JOIN Macros "
            "ON ButtonMultiState.Macro_ID = Macros.Macro_ID "
            "GROUP BY CustomCodes.CustomCode, ButtonMultiState.ButtonIndex, ButtonMultiState.ButtonLabel, "
            "Macros.Macro, ButtonMultiState.Colour "
            "HAVING upper(trim(CustomCodes.CustomCode)) = :code"));
        // The column is trimmed and put in upper case in the query, so stored spelling with stray
        // blanks or small letters still matches the key.
        q.bindValue(QStringLiteral(":code"), customCodeKey(customCode));
    }
    if (!q.exec()) {
        addMonitor(QStringLiteral("The button changes could not be applied: ") + q.lastError().text());
        return;
    }
    // Rows come in the database's order; the last rule of a button wins.
    while (q.next()) {
        bool ok = false;
        const int index = q.value(0).toInt(&ok);
        if (!ok || !validIndex(index))
            continue;
        const QString label = q.value(1).toString();
        m_buttons[index]->setText(label);
        // A rule without a colour leaves the button in the colour it has.
        if (!q.value(3).isNull()) {
            QPalette palette = m_buttons[index]->palette();
            // System colours are resolved from the panel's palette, not the button's. The button's
            // own may already carry an earlier rule's colour, and "button face" would then return
            // that instead of the normal one.
            palette.setColor(QPalette::Button, colourFromStored(q.value(3).toLongLong(), this->palette()));
            m_buttons[index]->setPalette(palette);
        }
        m_minibuttons[index]->setText(label);
        // From here on a click runs the rule's macro, until another rule or GetButtonLabels
        // replaces it.
        m_buttonMacros[index] = q.value(2).toString();
    }
}

void ButtonPanel::Command1_Click(int index) {
    if (!validIndex(index))
        return;
    // Empty covers a button never assigned as well as one whose macro row no longer exists.
    if (m_buttonMacros[index].isEmpty()) {
        showMessage(this, QStringLiteral("you have not assigned a starting macro to this button"),
                    QMessageBox::Warning);
        return;
    }
    m_services.runtime().RunMacro(m_buttonMacros[index]);
}

void ButtonPanel::RightMouseonButton(int index, int button) {
    // The mask must be exactly 2: a right press while the left button is held arrives as 3 and is
    // ignored.
    if (!m_canEditButtons || button != 2 || !validIndex(index))
        return;
    ButtonAssignmentRequest request;
    request.index = index;
    // The label is the one on show, possibly set by a rule, whereas the macro and hidden flag
    // below come from the stored base assignment.
    request.label = m_buttons[index]->text();
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Buttons.Invisible, Macros.Macro FROM Buttons LEFT JOIN Macros "
                             "ON Buttons.Macro_ID = Macros.Macro_ID WHERE Buttons.ButtonIndex = :index "
                             "ORDER BY Buttons.Button_ID"));
    q.bindValue(QStringLiteral(":index"), index);
    if (!q.exec()) {
        addMonitor(QStringLiteral("The button's assignment could not be read: ") + q.lastError().text());
        return;
    }
    // The first row by Button_ID is the same one that ButtonAssignmentStore::saveButton updates.
    // Without a row the request keeps its initial flag and macro name.
    if (q.next()) {
        request.hidden = q.value(0).toInt() != 0;
        request.macroName = q.value(1).toString();
    }
    // The read is ended before the callback, which may open an editor that writes to this table.
    q.finish();
    if (editButton)
        editButton(request);
}

void ButtonPanel::Command3_Click() {
    const int l = m_command3Twips.left();
    const int t = m_command3Twips.top();
    // Width and height are used rather than right() and bottom(), which in QRect lie one unit
    // short of the far edge.
    const int w = m_command3Twips.width();
    const int h = m_command3Twips.height();
    const int half = kHandleSize / 2;
    // The markers go clockwise from the top left corner, touching the button from outside. With
    // the button at 7320, 5400 and 495 wide and high, marker 0 lies at 7220, 5300, marker 1 at
    // 7320 + 247 - 50 = 7517, 5300 and marker 4 at 7815, 5895.
    m_sizehandleTwips = {QPoint(l - kHandleSize, t - kHandleSize),
                         QPoint(l + w / 2 - half, t - kHandleSize),
                         QPoint(l + w, t - kHandleSize),
                         QPoint(l + w, t + h / 2 - half),
                         QPoint(l + w, t + h),
                         QPoint(l + w / 2 - half, t + h),
                         QPoint(l - kHandleSize, t + h),
                         QPoint(l - kHandleSize, t + h / 2 - half)};
    for (int k = 0; k < 8; ++k) {
        m_sizehandles[k]->move(px(m_sizehandleTwips[k].x()), px(m_sizehandleTwips[k].y()));
        m_sizehandles[k]->show();
        // Raised so that no neighbouring widget covers a marker.
        m_sizehandles[k]->raise();
    }
}

bool ButtonPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant index = watched->property(kIndexProperty);
        // Widgets without the position property pass straight through to the base class.
        if (index.isValid()) {
            // All buttons held at the press are gathered, not just the one that caused it: left is
            // 1, right 2, middle 4, added together.
            const Qt::MouseButtons held = static_cast<QMouseEvent*>(event)->buttons();
            int button = 0;
            if (held & Qt::LeftButton)
                button |= 1;
            if (held & Qt::RightButton)
                button |= 2;
            if (held & Qt::MiddleButton)
                button |= 4;
            RightMouseonButton(index.toInt(), button);
        }
    }
    // The press is not swallowed here, so a left press still goes on to the button and becomes a
    // click.
    return QWidget::eventFilter(watched, event);
}
