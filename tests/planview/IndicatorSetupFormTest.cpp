#include "PlanFixture.h"

#include "core/LiteralText.h"
#include "core/ui/WindowFit.h"
#include "planview/IndicatorSetupForm.h"
#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/ScreenProbe.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableWidget>
#include <QWindow>

namespace {

QStringList rowsOf(QSqlDatabase db, const QString& sql, int columns) {
    QStringList out;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < columns; ++i)
            fields << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

// Tells of the focus handed back to a window while the setup dialog is being
// shown, as the closing indicator menu's focus change arrives on a desktop.
// (The offscreen platform gives a new window the focus at once, so the
// hand-back is told in the place where a desktop delivers it.)
class HandBackOnShow : public QObject {
public:
    explicit HandBackOnShow(QWidget* to) : m_to(to) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !handedBack && qobject_cast<IndicatorSetupForm*>(watched)) {
            handedBack = true;
            emit qApp->focusWindowChanged(m_to->windowHandle());
        }
        return false;
    }
    bool handedBack = false;

private:
    QWidget* m_to;
};

QColor colourOf(const QLabel* label) {
    return label->palette().color(QPalette::Window);
}

} // namespace

// A picture "ground.png" with indicators 1 and 2 of area 12 (rules for
// presets 2 and 4, default green), indicator 3 of area 20 (no rules) and
// indicator 4 with no area.
class IndicatorSetupFormTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        data.writePicture(QStringLiteral("ground.png"));
        picture = data.addPicture(QStringLiteral("ground.png"));
        first = data.addIndicator(picture, 1, 0.1, 0.2, 12);
        second = data.addIndicator(picture, 2, 0.5, 0.5, 12);
        third = data.addIndicator(picture, 3, 0.7, 0.1, 20);
        fourth = data.addIndicator(picture, 4, 0.9, 0.9, QVariant());
        data.nameArea(12, QStringLiteral("Foyer"));
        data.nameArea(20, QStringLiteral("Hall"));
        data.namePreset(12, 2, QStringLiteral("Evening"));
        data.namePreset(20, 1, QStringLiteral("Lecture"));
        execBound(data.db(),
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
                  {20, 1, QStringLiteral("Downlights")});
        foyer = data.addHeader(picture, 12, 0x00FF00);
        data.addRule(foyer, 2, 0xFF0000);
        lamp = data.writePicture(QStringLiteral("lamp.png"), 8, 6);
        data.addRule(foyer, 4, 0x123456, lamp);
        view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1, 0);
        showDrawn(view);
    }

    // Waits until the dialog's icons have been drawn or refused.
    static bool iconsDrawn(IndicatorSetupForm* d) {
        return waitUntil([&] { return d->iconsDrawing() == 0; }, 30000);
    }

    // The dialog as the indicator menu's "Setup" opens it. Its own dialogs
    // fail the test unless a test answers them.
    IndicatorSetupForm* open(int index) {
        form()->SelectedIndicator = qint16(index);
        auto* setup = form()->RightMouseonIndicator()->findChild<QAction*>(QStringLiteral("SetupIcon"));
        EXPECT_NE(setup, nullptr);
        if (!setup)
            return nullptr;
        setup->trigger();
        IndicatorSetupForm* d = plan->indicatorSetupForm();
        EXPECT_NE(d, nullptr);
        if (!d)
            return nullptr;
        d->chooseColour = [](const QColor&, QWidget*) -> std::optional<QColor> {
            ADD_FAILURE() << "unexpected colour dialog";
            return std::nullopt;
        };
        d->chooseFile = [](QWidget*, const QString&, const QStringList&,
                           const QString&) -> std::optional<QString> {
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        };
        return d;
    }
    template <class T> T* child(IndicatorSetupForm* d, const char* name) {
        T* w = d->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* areaCombo(IndicatorSetupForm* d) { return child<QComboBox>(d, "AreaCombo"); }
    QComboBox* presetCombo(IndicatorSetupForm* d) { return child<QComboBox>(d, "PresetCombo"); }
    QTableWidget* grid(IndicatorSetupForm* d) { return child<QTableWidget>(d, "IndicatorFlexGrid"); }
    QListWidget* channels(IndicatorSetupForm* d) { return child<QListWidget>(d, "ChannelListBox"); }
    QListWidget* switching(IndicatorSetupForm* d) { return child<QListWidget>(d, "SwitchingListbox"); }

    void click(QWidget* w) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }
    void pickColour(IndicatorSetupForm* d, const char* label, std::optional<QColor> answer) {
        d->chooseColour = [answer](const QColor&, QWidget*) { return answer; };
        click(child<QLabel>(d, label));
    }
    void pickFile(IndicatorSetupForm* d, std::optional<QString> answer) {
        d->chooseFile = [answer](QWidget*, const QString&, const QStringList&, const QString&) {
            return answer;
        };
        click(child<QLabel>(d, "IconPicture"));
    }
    // Chooses an area and a preset as the operator does, then presses Enter.
    void enter(IndicatorSetupForm* d, int area, int preset) {
        areaCombo(d)->setCurrentIndex(area);
        presetCombo(d)->setCurrentIndex(preset - 1);
        child<QPushButton>(d, "EnterButton")->click();
    }
    void pressDelete(IndicatorSetupForm* d) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(grid(d), &key);
    }

    // Headers as area|default colour; rules as area|preset|colour|icon.
    QStringList headers() {
        return rowsOf(
            data.db(),
            QStringLiteral("SELECT Area, DefaultColour FROM PlanAreaColours ORDER BY PlanAreaColour_ID"), 2);
    }
    QStringList rules() {
        return rowsOf(data.db(),
                      QStringLiteral("SELECT h.Area, r.Preset, r.Colour, r.Icon FROM PlanPresetColours r"
                                     " JOIN PlanAreaColours h ON h.PlanAreaColour_ID = r.PlanAreaColour_ID"
                                     " ORDER BY h.Area, r.Preset, r.PlanPresetColour_ID"),
                      4);
    }
    QStringList channelRows() {
        return rowsOf(data.db(),
                      QStringLiteral("SELECT PlanIndicator_ID, Channel, Switching FROM PlanIndicatorChannels"
                                     " ORDER BY PlanIndicator_ID, Channel"),
                      3);
    }
    QVariant areaOf(qint64 indicator) {
        QSqlQuery q(data.db());
        q.prepare(QStringLiteral("SELECT Area FROM PlanIndicators WHERE PlanIndicator_ID = ?"));
        q.addBindValue(indicator);
        EXPECT_TRUE(q.exec() && q.next());
        return q.value(0);
    }
    QStringList gridRows(IndicatorSetupForm* d) {
        QStringList out;
        QTableWidget* g = grid(d);
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->item(r, 0)->text() + QLatin1Char('|') + g->item(r, 1)->text();
        return out;
    }

    qint64 picture = 0, first = 0, second = 0, third = 0, fourth = 0, foyer = 0, view = 0;
    QString lamp;
};

TEST_F(IndicatorSetupFormTest, OpensOnTheSelectedIndicatorWithItsAreasRules) {
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal()); // the plan window goes on while it is open
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Indicator Setup"));
    EXPECT_EQ(d->EditedIndicatorID, first);

    QComboBox* areas = areaCombo(d);
    ASSERT_EQ(areas->count(), 256);
    EXPECT_EQ(areas->itemText(0), QStringLiteral("0"));
    EXPECT_EQ(areas->itemText(12), QStringLiteral("12 Foyer"));
    EXPECT_EQ(areas->itemData(255).toInt(), 255);
    EXPECT_EQ(areas->currentIndex(), 12); // the rules' area
    QComboBox* presets = presetCombo(d);
    ASSERT_EQ(presets->count(), 96);
    EXPECT_EQ(presets->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(presets->itemText(1), QStringLiteral("2 Evening")); // a named preset shows its number and name
    EXPECT_EQ(presets->itemData(95).toInt(), 96);
    EXPECT_EQ(presets->currentIndex(), -1);

    QTableWidget* g = grid(d);
    QStringList headerTexts;
    for (int c = 0; c < g->columnCount(); ++c)
        headerTexts << g->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headerTexts,
              (QStringList{QStringLiteral("If I hear Area"), QStringLiteral("and preset"),
                           QStringLiteral("Turn this Colour"), QStringLiteral("Show this Icon")}));
    EXPECT_EQ(gridRows(d),
              (QStringList{QStringLiteral("12 Foyer|2 Evening"), QStringLiteral("12 Foyer|4 ")}));
    EXPECT_EQ(g->item(0, 2)->background().color(), QColor(0, 0, 0xFF));
    EXPECT_EQ(g->item(1, 2)->background().color(), QColor(0x56, 0x34, 0x12));
    ASSERT_TRUE(iconsDrawn(d));
    EXPECT_TRUE(g->item(0, 3)->data(Qt::DecorationRole).isNull());
    EXPECT_EQ(g->item(1, 3)->data(Qt::DecorationRole).value<QPixmap>().size(), QSize(16, 16));

    // The swatch of the next rule starts yellow; the default swatch shows the header's colour.
    EXPECT_EQ(d->colourValue(), 65535);
    EXPECT_EQ(colourOf(child<QLabel>(d, "ColourLabel")), QColor(Qt::yellow));
    EXPECT_EQ(d->defaultColourValue(), 0x00FF00);
    EXPECT_EQ(colourOf(child<QLabel>(d, "DefaultColourLabel")), QColor(0, 0xFF, 0));
    // Opening wrote nothing but the area the indicator already had.
    EXPECT_EQ(areaOf(first).toInt(), 12);
    EXPECT_EQ(rules().size(), 2);
}

TEST_F(IndicatorSetupFormTest, AnIndicatorWithoutRulesStartsFromTheDesignState) {
    IndicatorSetupForm* d = open(4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->EditedIndicatorID, fourth);
    EXPECT_EQ(areaCombo(d)->currentIndex(), -1);
    EXPECT_EQ(presetCombo(d)->count(), 0);
    EXPECT_EQ(grid(d)->rowCount(), 0);
    EXPECT_EQ(colourOf(child<QLabel>(d, "ColourLabel")), QColor(Qt::yellow));
    EXPECT_EQ(d->defaultColourValue(), 255);
    EXPECT_EQ(colourOf(child<QLabel>(d, "DefaultColourLabel")), QColor(Qt::red));
    EXPECT_TRUE(areaOf(fourth).isNull());
}

TEST_F(IndicatorSetupFormTest, AdvancedShowsTheChannelListsAndBasicHidesThem) {
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    auto* advanced = child<QPushButton>(d, "AdvancedButton");
    QListWidget* list = channels(d);
    // The design's widths, or wider where the texts of the font need it.
    const int basicWidth = d->width();
    EXPECT_GE(plangeom::toTwips(basicWidth), 5745);
    EXPECT_FALSE(list->isVisible());
    auto placeOf = [d](const QWidget* w) { return QRect(w->mapTo(d, QPoint(0, 0)), w->size()); };
    struct Step {
        double twips;
        const char* caption;
        bool listsShown;
    };
    for (const Step& s : {Step{9165, "<< Basic", true}, Step{5745, "Advanced >>", false}}) {
        advanced->click();
        EXPECT_GE(plangeom::toTwips(d->width()), s.twips);
        EXPECT_EQ(advanced->text(), QLatin1String(s.caption));
        EXPECT_EQ(list->isVisible(), s.listsShown);
        EXPECT_EQ(switching(d)->isVisible(), s.listsShown);
        if (!s.listsShown) {
            EXPECT_EQ(d->width(), basicWidth);
            continue;
        }
        EXPECT_GT(d->width(), basicWidth);
        // The lists stand beside the rules, over none of their controls.
        for (const char* name : {"AreaCombo", "PresetCombo", "EnterButton", "IndicatorFlexGrid",
                                 "AdvancedButton", "DefaultColourLabel"}) {
            const QWidget* w = d->findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(w, nullptr) << name;
            EXPECT_FALSE(placeOf(list).intersects(placeOf(w))) << name;
            EXPECT_TRUE(d->rect().contains(placeOf(w))) << name;
        }
    }
    // 255 entries each, aligned, and the two lists scroll together.
    advanced->click();
    ASSERT_EQ(list->count(), 255);
    ASSERT_EQ(switching(d)->count(), 255);
    EXPECT_EQ(list->item(254)->text(), QStringLiteral("Channel 255"));
    EXPECT_EQ(switching(d)->item(254)->text(), QStringLiteral("switching"));
    EXPECT_EQ(switching(d)->item(254)->data(Qt::UserRole).toInt(), 255);
    list->verticalScrollBar()->setValue(100);
    EXPECT_EQ(switching(d)->verticalScrollBar()->value(), 100);
    switching(d)->verticalScrollBar()->setValue(40);
    EXPECT_EQ(list->verticalScrollBar()->value(), 40);
}

// Enter refuses without a selected area and preset: text typed into a combo box selects no entry.
TEST_F(IndicatorSetupFormTest, EnterWithoutASelectedAreaAndPresetSaysSoAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(QComboBox* areas, QComboBox* presets)> prepare;
    };
    const Case cases[] = {
        {"nothing chosen", [](QComboBox*, QComboBox*) {}},
        {"no preset", [](QComboBox* a, QComboBox*) { a->setCurrentIndex(30); }},
        {"area text typed over",
         [](QComboBox* a, QComboBox* p) {
             a->setCurrentIndex(30);
             p->setCurrentIndex(4);
             a->setEditText(QStringLiteral("31"));
         }},
        {"preset text typed over",
         [](QComboBox* a, QComboBox* p) {
             a->setCurrentIndex(30);
             p->setCurrentIndex(4);
             p->setEditText(QStringLiteral("Late"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        IndicatorSetupForm* d = open(4);
        ASSERT_NE(d, nullptr);
        const QStringList headersBefore = headers();
        const QStringList rulesBefore = rules();
        c.prepare(areaCombo(d), presetCombo(d));
        child<QPushButton>(d, "EnterButton")->click();
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].text,
                  QStringLiteral("You need to select an Area/Preset before trying to enter anything"));
        EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Information);
        EXPECT_EQ(headers(), headersBefore);
        EXPECT_EQ(rules(), rulesBefore);
        EXPECT_TRUE(d->isVisible()); // its own message box does not close it
    }
}

// One rule per header and preset: a second Enter edits it, and no rule ever has the colour 0.
TEST_F(IndicatorSetupFormTest, EnterKeepsOneRulePerPresetAndStoresBlackAsOne) {
    IndicatorSetupForm* d = open(3);
    ASSERT_NE(d, nullptr);
    struct Case {
        QColor chosen;
        const char* stored;
    };
    for (const Case& c : {Case{QColor(0, 0, 0xFF), "16711680"}, Case{QColor(Qt::black), "1"},
                          Case{QColor(1, 0, 0), "1"}, Case{QColor(Qt::white), "16777215"}}) {
        SCOPED_TRACE(c.stored);
        pickColour(d, "ColourLabel", c.chosen);
        enter(d, 20, 7);
        EXPECT_EQ(rules().filter(QStringLiteral("20|")),
                  QStringList{QStringLiteral("20|7|") + QLatin1String(c.stored) + QStringLiteral("|-")});
    }
    // The header was added once, with the table's default colour, and the indicator follows the area.
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("12|65280"), QStringLiteral("20|0")}));
    EXPECT_EQ(areaOf(third).toInt(), 20);
    EXPECT_EQ(gridRows(d), QStringList{QStringLiteral("20 Hall|7 ")});
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(IndicatorSetupFormTest, TheDefaultColourIsStoredOnlyOnceTheAreaHasAHeader) {
    IndicatorSetupForm* d = open(3);
    ASSERT_NE(d, nullptr);
    areaCombo(d)->setCurrentIndex(20);
    pickColour(d, "DefaultColourLabel", QColor(0, 0, 0xFF));
    EXPECT_EQ(colourOf(child<QLabel>(d, "DefaultColourLabel")), QColor(0, 0, 0xFF));
    EXPECT_EQ(headers(), QStringList{QStringLiteral("12|65280")});

    // The first Enter makes the header with the table's default, not the swatch.
    pickColour(d, "ColourLabel", QColor(Qt::green));
    enter(d, 20, 1);
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("12|65280"), QStringLiteral("20|0")}));
    EXPECT_EQ(colourOf(child<QLabel>(d, "DefaultColourLabel")), QColor(Qt::black));

    pickColour(d, "DefaultColourLabel", QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("12|65280"), QStringLiteral("20|3153936")}));
}

TEST_F(IndicatorSetupFormTest, TheChosenIconServesEveryEnterUntilTheDialogCloses) {
    IndicatorSetupForm* d = open(3);
    ASSERT_NE(d, nullptr);
    QString folder;
    QStringList filters;
    QString preselected;
    d->chooseFile = [&](QWidget*, const QString& in, const QStringList& f,
                        const QString& s) -> std::optional<QString> {
        folder = in;
        filters = f;
        preselected = s;
        return lamp;
    };
    click(child<QLabel>(d, "IconPicture"));
    // The plans' own folder, and the pictures the drawing process reads.
    EXPECT_EQ(folder, data.drawings());
    const QString pictures = QStringLiteral("Pictures (*.svg *.svgz *.png *.jpg *.jpeg *.bmp *.ico)");
    EXPECT_EQ(filters, (QStringList{pictures, QStringLiteral("All Files (*)")}));
    EXPECT_EQ(preselected, pictures);
    ASSERT_TRUE(iconsDrawn(d));
    EXPECT_FALSE(child<QLabel>(d, "IconPicture")->pixmap().isNull());
    EXPECT_TRUE(rules().filter(QStringLiteral("20|")).isEmpty()); // nothing is written before Enter

    enter(d, 20, 1);
    enter(d, 20, 2);
    EXPECT_EQ(rules().filter(QStringLiteral("20|")),
              (QStringList{QStringLiteral("20|1|65535|") + lamp, QStringLiteral("20|2|65535|") + lamp}));

    // A new dialog starts without one, and an Enter without one keeps the rule's icon.
    d->close();
    d = open(3);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->chosenIcon().isEmpty());
    pickColour(d, "ColourLabel", QColor(Qt::red));
    enter(d, 20, 2);
    enter(d, 20, 3);
    EXPECT_EQ(rules().filter(QStringLiteral("20|")),
              (QStringList{QStringLiteral("20|1|65535|") + lamp, QStringLiteral("20|2|255|") + lamp,
                           QStringLiteral("20|3|255|-")}));
}

// A cancelled colour or file dialog changes nothing: the swatch, the default
// colour (shown and stored) and the chosen icon stay as they were.
TEST_F(IndicatorSetupFormTest, ACancelledDialogKeepsThePreviousChoice) {
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    pickColour(d, "ColourLabel", QColor(0, 0, 0xFF));
    pickColour(d, "ColourLabel", std::nullopt);
    EXPECT_EQ(d->colourValue(), 0xFF0000);
    EXPECT_EQ(colourOf(child<QLabel>(d, "ColourLabel")), QColor(0, 0, 0xFF));

    pickColour(d, "DefaultColourLabel", std::nullopt);
    EXPECT_EQ(colourOf(child<QLabel>(d, "DefaultColourLabel")), QColor(0, 0xFF, 0));
    EXPECT_EQ(headers(), QStringList{QStringLiteral("12|65280")});

    pickFile(d, lamp);
    ASSERT_TRUE(iconsDrawn(d));
    pickFile(d, std::nullopt);
    EXPECT_EQ(d->chosenIcon(), lamp);
    EXPECT_FALSE(child<QLabel>(d, "IconPicture")->pixmap().isNull());
    enter(d, 12, 9);
    EXPECT_TRUE(rules().contains(QStringLiteral("12|9|16711680|") + lamp));
}

TEST_F(IndicatorSetupFormTest, AnUnreadableIconLeavesItsCellEmptyWithOneDebugLine) {
    const QString broken = data.writeBytes(QStringLiteral("broken.png"), QByteArray("not a picture"));
    data.addRule(foyer, 5, 0x0000AA, broken);
    data.addRule(foyer, 6, 0x0000BB, broken);
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    QTableWidget* g = grid(d);
    ASSERT_EQ(g->rowCount(), 4);
    ASSERT_TRUE(iconsDrawn(d));
    EXPECT_FALSE(g->item(1, 3)->data(Qt::DecorationRole).isNull()); // preset 4: the lamp
    for (int row : {2, 3}) {
        EXPECT_TRUE(g->item(row, 3)->data(Qt::DecorationRole).isNull()) << row;
        EXPECT_TRUE(g->item(row, 3)->text().isEmpty()) << row;
    }
    // One line for the file, though two rules name it (the refresh ran once per area change too).
    const int lines = debugLinesWith(broken);
    EXPECT_GE(lines, 1);
    const int before = lines;
    d->RefreshIndicatorSetup();
    ASSERT_TRUE(iconsDrawn(d));
    EXPECT_EQ(debugLinesWith(broken), before + 1);
}

TEST_F(IndicatorSetupFormTest, DeleteRemovesTheCurrentRuleForEveryIndicatorOfTheArea) {
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    QTableWidget* g = grid(d);
    g->setCurrentCell(0, 0);
    g->cellClicked(0, 0);
    EXPECT_TRUE(g->item(0, 1)->isSelected());
    EXPECT_FALSE(g->item(0, 2)->isSelected());
    pressDelete(d);
    EXPECT_EQ(rules(), QStringList{QStringLiteral("12|4|1193046|") + lamp});
    EXPECT_EQ(headers(), QStringList{QStringLiteral("12|65280")}); // the header stays
    EXPECT_EQ(gridRows(d), QStringList{QStringLiteral("12 Foyer|4 ")});

    // Indicator 2 of the same area shows the same rules, and a rule entered through it.
    d->close();
    d = open(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gridRows(d), QStringList{QStringLiteral("12 Foyer|4 ")});
    pickColour(d, "ColourLabel", QColor(Qt::blue));
    enter(d, 12, 8);
    d->close();
    d = open(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gridRows(d), (QStringList{QStringLiteral("12 Foyer|4 "), QStringLiteral("12 Foyer|8 ")}));
}

TEST_F(IndicatorSetupFormTest, OtherKeysAndTheHeaderRowDeleteNothing) {
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    QTableWidget* g = grid(d);
    g->setCurrentCell(1, 0);
    d->IndicatorFlexGrid_KeyDown(45);
    EXPECT_EQ(rules().size(), 2);
    // Leaving the grid makes the header row current.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(g, &out);
    EXPECT_EQ(g->currentRow(), -1);
    pressDelete(d);
    EXPECT_EQ(rules().size(), 2);
    EXPECT_EQ(grid(d)->rowCount(), 2);
}

TEST_F(IndicatorSetupFormTest, AreaZeroTakesRulesLikeAnyOtherArea) {
    IndicatorSetupForm* d = open(4);
    ASSERT_NE(d, nullptr);
    pickColour(d, "ColourLabel", QColor(Qt::green));
    enter(d, 0, 3);
    EXPECT_EQ(areaOf(fourth).toInt(), 0);
    EXPECT_TRUE(headers().contains(QStringLiteral("0|0")));
    EXPECT_TRUE(rules().contains(QStringLiteral("0|3|65280|-")));
    EXPECT_EQ(gridRows(d), QStringList{QStringLiteral("0 |3 ")});
}

// The area change: preset and channel names of the new area, the indicator's
// area stored, its rules shown; the ticks stay and renaming them stores nothing.
TEST_F(IndicatorSetupFormTest, ChoosingAnAreaRenamesTheListsAndMovesTheIndicator) {
    IndicatorSetupForm* d = open(4);
    ASSERT_NE(d, nullptr);
    channels(d)->item(1)->setCheckState(Qt::Checked);
    const QStringList ticked = channelRows();
    ASSERT_EQ(ticked, QStringList{QString::number(fourth) + QStringLiteral("|2|0")});

    areaCombo(d)->setCurrentIndex(20);
    EXPECT_EQ(areaOf(fourth).toInt(), 20);
    EXPECT_EQ(presetCombo(d)->itemText(0), QStringLiteral("1 Lecture"));
    EXPECT_EQ(channels(d)->item(0)->text(), QStringLiteral("Channel 1 Downlights"));
    EXPECT_EQ(channels(d)->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(channelRows(), ticked);

    areaCombo(d)->setCurrentIndex(12);
    EXPECT_EQ(areaOf(fourth).toInt(), 12);
    EXPECT_EQ(presetCombo(d)->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(presetCombo(d)->itemText(1), QStringLiteral("2 Evening"));
    EXPECT_EQ(channels(d)->item(0)->text(), QStringLiteral("Channel 1"));
    EXPECT_EQ(gridRows(d),
              (QStringList{QStringLiteral("12 Foyer|2 Evening"), QStringLiteral("12 Foyer|4 ")}));
    EXPECT_EQ(d->defaultColourValue(), 0x00FF00);
    EXPECT_EQ(channelRows(), ticked);
    // The plan window placed its indicators again and follows the new area.
    const QRectF pic = form()->CADImage()->rect();
    EXPECT_EQ(form()->Indicator(4)->pos(), plangeom::indicatorPosition(pic, 0.9, 0.9));
    ts->tables().AreaPreset[12] = 2;
    form()->CheckAreaPresetArray();
    EXPECT_EQ(form()->IndicatorShape(4)->fillColour(), 0xFF0000);
}

TEST_F(IndicatorSetupFormTest, ChannelAndSwitchingTicksStoreTheIndicatorsChannels) {
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    const QString id = QString::number(first) + QLatin1Char('|');
    QListWidget* c = channels(d);
    QListWidget* s = switching(d);
    struct Step {
        const char* what;
        QListWidget* list;
        int row;
        Qt::CheckState state;
        QStringList rows;
        bool channel5Ticked;
        bool switching5Ticked;
    };
    const Step steps[] = {
        {"tick channel 3", c, 2, Qt::Checked, {id + "3|0"}, false, false},
        {"tick switching 5", s, 4, Qt::Checked, {id + "3|0", id + "5|1"}, true, true},
        {"untick channel 5", c, 4, Qt::Unchecked, {id + "3|0"}, false, true},
        {"untick switching 5", s, 4, Qt::Unchecked, {id + "3|0"}, false, false},
        {"tick switching 5 again", s, 4, Qt::Checked, {id + "3|0", id + "5|1"}, true, true},
        {"untick switching 5, the channel stays", s, 4, Qt::Unchecked, {id + "3|0", id + "5|0"}, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.list->item(step.row)->setCheckState(step.state);
        EXPECT_EQ(channelRows(), step.rows);
        EXPECT_EQ(c->item(4)->checkState() == Qt::Checked, step.channel5Ticked);
        EXPECT_EQ(s->item(4)->checkState() == Qt::Checked, step.switching5Ticked);
    }
    // A new dialog shows the stored ticks.
    execBound(data.db(), QStringLiteral("UPDATE PlanIndicatorChannels SET Switching = 1 WHERE Channel = 3"));
    d->close();
    d = open(1);
    ASSERT_NE(d, nullptr);
    QStringList shown;
    for (int i = 0; i < 255; ++i) {
        if (channels(d)->item(i)->checkState() == Qt::Checked)
            shown << QStringLiteral("channel %1").arg(i + 1);
        if (switching(d)->item(i)->checkState() == Qt::Checked)
            shown << QStringLiteral("switching %1").arg(i + 1);
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("channel 3"), QStringLiteral("switching 3"),
                                  QStringLiteral("channel 5")}));
    EXPECT_EQ(channelRows(), (QStringList{id + "3|1", id + "5|0"}));
}

TEST_F(IndicatorSetupFormTest, AnAreaWithoutRulesKeepsItsTicksUnderItsOwnIndicator) {
    IndicatorSetupForm* d = open(3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->EditedIndicatorID, third);
    switching(d)->item(6)->setCheckState(Qt::Checked);
    EXPECT_EQ(channelRows(), QStringList{QString::number(third) + QStringLiteral("|7|1")});
    d->close();
    d = open(3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(channels(d)->item(6)->checkState(), Qt::Checked);
    EXPECT_EQ(switching(d)->item(6)->checkState(), Qt::Checked);
    EXPECT_EQ(grid(d)->rowCount(), 0);
}

// Enter's writes are one change: when the rule cannot be stored, the
// indicator keeps its area, no header is left behind, and the operator is told.
TEST_F(IndicatorSetupFormTest, AnEnterThatFailsPartWayLeavesNothingAndIsReported) {
    execBound(data.db(), QStringLiteral("CREATE TRIGGER refuse_rules BEFORE INSERT ON PlanPresetColours"
                                        " BEGIN SELECT RAISE(ABORT, 'rules refused'); END"));
    IndicatorSetupForm* d = open(4);
    ASSERT_NE(d, nullptr);
    areaCombo(d)->setCurrentIndex(30);
    execBound(data.db(), QStringLiteral("UPDATE PlanIndicators SET Area = 5 WHERE PlanIndicator_ID = ?"),
              {fourth});
    presetCombo(d)->setCurrentIndex(0);
    child<QPushButton>(d, "EnterButton")->click();

    EXPECT_EQ(areaOf(fourth).toInt(), 5);
    EXPECT_EQ(headers(), QStringList{QStringLiteral("12|65280")});
    EXPECT_EQ(rules().size(), 2);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("rules refused")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_NE(boxes.shown()[0].icon, QMessageBox::Information);

    execBound(data.db(), QStringLiteral("DROP TRIGGER refuse_rules"));
    child<QPushButton>(d, "EnterButton")->click();
    EXPECT_EQ(areaOf(fourth).toInt(), 30);
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("12|65280"), QStringLiteral("30|0")}));
    EXPECT_TRUE(rules().contains(QStringLiteral("30|1|65535|-")));
}

// The plan window's indicators take a rule as soon as it is entered or deleted.
TEST_F(IndicatorSetupFormTest, ThePlanWindowFollowsEnteredAndDeletedRules) {
    ts->tables().AreaPreset[12] = 7;
    form()->CheckAreaPresetArray();
    EXPECT_EQ(form()->IndicatorShape(1)->fillColour(), 0x00FF00); // the default colour
    EXPECT_FALSE(ts->tables().AreaHasPlanColours[30]);

    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    pickColour(d, "ColourLabel", QColor(0x11, 0x22, 0x33));
    enter(d, 12, 7);
    for (int n : {1, 2}) {
        EXPECT_EQ(form()->IndicatorShape(n)->fillColour(), 0x332211) << n;
        EXPECT_EQ(form()->IndicatorShape(n)->form(), IndicatorShapeItem::Circle) << n;
    }
    grid(d)->setCurrentCell(2, 0);
    ASSERT_EQ(grid(d)->item(2, 1)->text(), QStringLiteral("7 "));
    pressDelete(d);
    EXPECT_EQ(form()->IndicatorShape(1)->fillColour(), 0x00FF00);
    EXPECT_EQ(form()->IndicatorShape(1)->form(), IndicatorShapeItem::Square);

    // The decoder learns of areas that now have plan colours.
    d->close();
    d = open(4);
    ASSERT_NE(d, nullptr);
    pickColour(d, "ColourLabel", QColor(Qt::red));
    enter(d, 30, 1);
    EXPECT_TRUE(ts->tables().AreaHasPlanColours[30]);
}

// The dialog closes when another window of the station becomes active, but
// not while its own colour dialog is up.
TEST_F(IndicatorSetupFormTest, ClosesWhenAnotherStationWindowActivatesButNotForItsOwnDialog) {
    plan->showPlanViewForm();
    PlanViewForm* f = form();
    ASSERT_TRUE(waitUntil([&] {
        QWidget* box = plan->hasTreeToolBox() ? plan->treeToolBox() : nullptr;
        return f->windowHandle() && f->windowHandle()->isExposed() && box && box->windowHandle() &&
               box->windowHandle()->isExposed();
    }));
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    QPointer<IndicatorSetupForm> watched(d);
    ASSERT_TRUE(waitUntil([&] { return watched && watched->isActiveWindow(); }));
    bool openWhileUp = false;
    d->chooseColour = [&](const QColor& initial, QWidget* parent) -> std::optional<QColor> {
        // Owned by the setup dialog as the real one is; gone with it if it closes.
        QPointer<QColorDialog> dialog = new QColorDialog(initial, parent);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return !dialog || dialog->isActiveWindow(); }));
        spinFor(50);
        openWhileUp = watched && watched->isVisible();
        delete dialog.data();
        return QColor(Qt::blue);
    };
    click(child<QLabel>(d, "ColourLabel"));
    EXPECT_TRUE(openWhileUp);
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->isVisible());
    EXPECT_EQ(watched->colourValue(), 0xFF0000);

    d->activateWindow();
    ASSERT_TRUE(waitUntil([d] { return d->isActiveWindow(); }));
    f->activateWindow();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    }));
    EXPECT_EQ(plan->indicatorSetupForm(), nullptr);
}

// Opened from the indicator's menu, the dialog is shown while the closing
// menu hands the focus back to the plan window; that is no move of the
// operator's and the dialog stays. Once it has had the focus, moving to
// another station window closes it.
TEST_F(IndicatorSetupFormTest, OpenedFromTheMenuItStaysThroughTheMenusClosingAndClosesOnAMoveAfter) {
    plan->showPlanViewForm();
    PlanViewForm* f = form();
    QWidget* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        box = plan->hasTreeToolBox() ? plan->treeToolBox() : nullptr;
        return f->windowHandle() && f->windowHandle()->isExposed() && box && box->windowHandle() &&
               box->windowHandle()->isExposed();
    }));
    QMenu* menu = f->RightMouseonIndicator();
    auto* setup = menu->findChild<QAction*>(QStringLiteral("SetupIcon"));
    ASSERT_NE(setup, nullptr);
    f->SelectedIndicator = 1;
    menu->popup(f->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == menu->windowHandle(); }));

    // The menu closes and "Setup" runs; the focus the closing menu sends back
    // to the plan window arrives once the dialog is on the screen, before
    // the dialog's own.
    HandBackOnShow handBack(f);
    qApp->installEventFilter(&handBack);
    menu->hide();
    setup->trigger();
    qApp->removeEventFilter(&handBack);
    ASSERT_TRUE(handBack.handedBack);
    QPointer<IndicatorSetupForm> watched(plan->indicatorSetupForm());
    ASSERT_TRUE(watched);
    ASSERT_TRUE(waitUntil([&] { return !watched || watched->isActiveWindow(); }));
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->isVisible());

    box->activateWindow();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    }));
    EXPECT_EQ(plan->indicatorSetupForm(), nullptr);
}

// The labels on the left keep one line each, whatever the length of the
// area's name shown beside them.
TEST_F(IndicatorSetupFormTest, TheLeftLabelsKeepOneLineEachWhateverTheAreasName) {
    execBound(data.db(), QStringLiteral("UPDATE AreaNames SET AreaName = ? WHERE Area = 12"),
              {QStringLiteral("Conference Room West and Executive Lounge North 01")});
    IndicatorSetupForm* d = open(1);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(iconsDrawn(d));
    QCoreApplication::processEvents();
    if (const char* shot = std::getenv("LUMAROTH_SHOTS"))
        d->grab().save(QDir(QString::fromLocal8Bit(shot)).filePath(QStringLiteral("indicator-setup.png")));
    int labels = 0;
    for (const QLabel* label : d->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        ++labels;
        EXPECT_FALSE(label->wordWrap()) << label->text().toStdString();
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    EXPECT_GE(labels, 5);
}

// Where the dialog opens is judged on a desktop-sized screen, at scale 1 and
// 1.5, with the plan window away from the screen's middle, so that a dialog
// over it is told from one in the screen's middle. The screens of a process
// are fixed when it starts: this runs the executable again on such a screen
// (tests/support/ScreenProbe), and the probe below runs in that child.
TEST(IndicatorSetupFormPlacement, OpensOverThePlanWindowAtScaleOneAndOneAndAHalf) {
    for (const char* scale : {"1", "1.5"}) {
        SCOPED_TRACE(scale);
        const screenprobe::Result run =
            screenprobe::run(QStringLiteral("IndicatorSetupFormProbe.*"), {1920, 1080, scale});
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
    }
}

class IndicatorSetupFormProbe : public IndicatorSetupFormTest {
protected:
    void SetUp() override {
        if (!screenprobe::isProbe())
            GTEST_SKIP() << "run by IndicatorSetupFormPlacement on a screen of its own";
        IndicatorSetupFormTest::SetUp();
    }
};

// Opened from the plan window, wherever the operator has put it, the dialog
// opens centred over it, and is owned by it, so it stays above it.
TEST_F(IndicatorSetupFormProbe, OpensOverThePlanWindowThatOpensIt) {
    WindowFit fit;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    plan->showPlanViewForm();
    PlanViewForm* f = form();
    auto exposed = [](const QWidget* w) { return w->isVisible() && w->windowHandle()->isExposed(); };
    f->resize(free.width() * 55 / 100, free.height() * 70 / 100);
    ASSERT_TRUE(waitUntil([&] { return exposed(f) && !fit.isWaiting(f); }));
    const QSize outer = f->frameGeometry().size();
    const QPoint corners[] = {free.topLeft() + QPoint(20, 20),
                              free.bottomRight() - QPoint(outer.width() + 20, outer.height() + 20)};
    for (const QPoint& at : corners) {
        SCOPED_TRACE(QStringLiteral("plan window at %1,%2").arg(at.x()).arg(at.y()).toStdString());
        f->move(at);
        ASSERT_TRUE(waitUntil([&] { return f->frameGeometry().topLeft() == at; }));
        const QPoint planMiddle = f->frameGeometry().center();
        ASSERT_GT((planMiddle - free.center()).manhattanLength(), 160) << "the case shows nothing";

        QPointer<IndicatorSetupForm> d = open(1);
        ASSERT_TRUE(d);
        ASSERT_TRUE(waitUntil([&] { return !d || (exposed(d) && !fit.isWaiting(d)); }));
        ASSERT_TRUE(d);
        const QRect opened = d->frameGeometry();
        EXPECT_TRUE(free.contains(opened));
        EXPECT_LE((opened.center() - planMiddle).manhattanLength(), 40)
            << "opens at " << opened.x() << "," << opened.y() << ", the plan window's middle is at "
            << planMiddle.x() << "," << planMiddle.y();
        EXPECT_EQ(d->parentWidget(), f);
        EXPECT_EQ(d->windowHandle()->transientParent(), f->windowHandle());
        d->close();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return d.isNull();
        }));
    }
}

// Advanced widens the dialog for its channel list: with the plan window at
// the screen's left or right edge, the channels' names show whole, the
// dialog moving left as far as it must. A name longer than the screen is
// wide ends in "…" at the list's edge, never behind a sideways scroll bar,
// and shows whole, as text, on hover.
TEST_F(IndicatorSetupFormProbe, TheChannelListShowsItsNamesWholeUpToTheScreensWidthAtEitherEdge) {
    WindowFit fit;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const QStringList names{QStringLiteral("Downlights Near the Window Wall of the West Gallery"),
                            QStringLiteral("Recessed Downlights over the Main Reception Desk"),
                            QStringLiteral("Wall Washers along the North Corridor to the Stage")};
    for (int ch = 0; ch < names.size(); ++ch)
        execBound(data.db(),
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
                  {20, ch + 2, names.at(ch)});
    // Imported from elsewhere into area 21: longer than any screen is wide, with markup.
    QString endless = QStringLiteral("<b>Feature</b> ");
    while (endless.size() < 600)
        endless += QStringLiteral("Gallery Cove Light ");
    execBound(data.db(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
              {21, 9, endless});
    plan->showPlanViewForm();
    PlanViewForm* f = form();
    auto exposed = [](const QWidget* w) { return w->isVisible() && w->windowHandle()->isExposed(); };
    f->resize(free.width() * 40 / 100, free.height() * 60 / 100);
    ASSERT_TRUE(waitUntil([&] { return exposed(f) && !fit.isWaiting(f); }));
    const QSize outer = f->frameGeometry().size();
    struct Case {
        const char* what;
        QPoint at;
    };
    const Case cases[] = {
        {"plan window at the left edge", free.topLeft() + QPoint(0, 40)},
        {"plan window at the right edge", QPoint(free.right() - outer.width() + 1, free.top() + 40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f->move(c.at);
        ASSERT_TRUE(waitUntil([&] { return f->frameGeometry().topLeft() == c.at; }));
        // Active, as when the operator uses its menu: the dialog closes when
        // another window becomes active.
        f->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return f->isActiveWindow(); }));
        QPointer<IndicatorSetupForm> d = open(3);
        ASSERT_TRUE(d);
        ASSERT_TRUE(waitUntil([&] { return !d || (exposed(d) && !fit.isWaiting(d)); }));
        ASSERT_TRUE(d);
        child<QPushButton>(d, "AdvancedButton")->click();
        // The area without rules names its channels once it is chosen.
        areaCombo(d)->setCurrentIndex(20);
        QListWidget* list = channels(d);
        auto whole = [&] {
            for (int ch = 0; ch < names.size(); ++ch)
                if (!list->item(ch + 1)->toolTip().isEmpty())
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(
            [&] { return whole() && !fit.isWaiting(d) && free.contains(d->frameGeometry()); }, 10000))
            << "the dialog's frame: " << d->frameGeometry().x() << "," << d->frameGeometry().y() << " "
            << d->frameGeometry().width() << "x" << d->frameGeometry().height() << ", the list "
            << list->viewport()->width() << " wide";
        for (int ch = 0; ch < names.size(); ++ch) {
            const QListWidgetItem* item = list->item(ch + 1);
            EXPECT_EQ(item->text(), QStringLiteral("Channel %1 ").arg(ch + 2) + names.at(ch));
            EXPECT_LE(list->visualItemRect(item).right(), list->viewport()->width());
        }
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);

        // An area whose channel no screen holds: the dialog takes the screen's width.
        areaCombo(d)->setCurrentIndex(21);
        const QListWidgetItem* longest = list->item(8);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !fit.isWaiting(d) && d->frameGeometry().width() == free.width() &&
                       !longest->toolTip().isEmpty();
            },
            10000))
            << "the dialog's frame: " << d->frameGeometry().x() << " " << d->frameGeometry().width()
            << " wide";
        QCoreApplication::processEvents();
        EXPECT_TRUE(free.contains(d->frameGeometry()));
        EXPECT_TRUE(longest->text().endsWith(endless));
        EXPECT_LE(list->visualItemRect(longest).right(), list->viewport()->width());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(longest->toolTip(), literal::tip(longest->text()));
        EXPECT_TRUE(longest->toolTip().contains(QStringLiteral("&lt;b&gt;Feature&lt;/b&gt;")));
        EXPECT_TRUE(list->item(1)->toolTip().isEmpty());
        d->close();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return d.isNull();
        }));
    }
}
