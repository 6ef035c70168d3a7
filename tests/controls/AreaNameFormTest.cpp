#include "controls/AreaNameForm.h"
#include "controls/AreaNameStore.h"
#include "controls/InputForm.h"
#include "controls/StationServices.h"
#include "core/SharedTables.h"
#include "core/Station.h"
#include "core/ui/NameBox.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/TypeKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

const QString kInvalid = QStringLiteral(
    "Sorry, you can only use Letters and Numbers for Area names, and names can not begin with a numeric...");
const QString kBlank =
    QStringLiteral("You can not assign a blank name to an area. To delete an area, highlight the "
                   "name and press the DEL key.");
const QString kNameAreaFirst =
    QStringLiteral("you should name the area before you attempt to name presets for this area");

TEST(AreaNameStoreTest, TypedNamesAreCheckedAsTheInputWindowTreatsThem) {
    using C = AreaNameStore::NameCheck;
    const struct {
        QString text;
        C expected;
    } cases[] = {
        {QStringLiteral("Lobby"), C::Valid},      {QStringLiteral("0 Lobby"), C::Valid},
        {QStringLiteral("0"), C::Valid},          {QStringLiteral("00"), C::Valid},
        {QStringLiteral(" Hall  2 "), C::Valid},  {QString(), C::Invalid},
        {QStringLiteral("12 Stage"), C::Invalid}, {QStringLiteral("Hall-2"), C::Invalid},
        {QStringLiteral("   "), C::Blank},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AreaNameStore::checkName(c.text), c.expected) << c.text.toStdString();
}

// The naming window of a station on a fresh main database; the input window
// is answered by `answer` in place of an operator.
class AreaNameFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        services = std::make_unique<StationServices>(ts.station());
        form = services->areaNameForm();
        areas = form->findChild<QTableWidget*>(QStringLiteral("AreasFlexGrid"));
        presets = form->findChild<QTableWidget*>(QStringLiteral("PresetsFlexGrid"));
        ASSERT_TRUE(areas && presets);
        form->runInput = [this](InputForm& input) {
            ++inputsShown;
            lastPrompt = input.prompt() + input.number() + QLatin1Char('|') + input.text();
            if (answer)
                answer(input);
        };
    }
    void TearDown() override { services.reset(); }
    QSqlDatabase db() { return ts->MainDb(); }

    // Types each text in turn and presses Save, as long as the window stays open.
    void typeAndSave(const QStringList& texts) {
        answer = [texts, this](InputForm& input) {
            bool closed = false;
            QObject::connect(&input, &QDialog::finished, &input, [this, &closed](int result) {
                closed = true;
                closedAfter = result;
            });
            for (const QString& text : texts) {
                input.setText(text);
                input.findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
                if (closed)
                    return;
            }
            closedAfter = -1;
        };
    }
    void pickArea(int area) {
        areas->setCurrentCell(area, 0);
        emit areas->cellClicked(area, 0);
    }
    void nameArea(int area, const QString& name) {
        pickArea(area);
        typeAndSave({name});
        emit areas->cellDoubleClicked(area, 0);
    }
    void namePreset(int preset, const QString& name) {
        presets->setCurrentCell(preset - 1, 0);
        typeAndSave({name});
        emit presets->cellDoubleClicked(preset - 1, 0);
    }
    void pressDelete(QTableWidget* grid) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
    }
    QStringList rows(const QString& sql) {
        QStringList out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList areaRows() {
        return rows(QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY Area"));
    }
    QStringList presetRows() {
        return rows(QStringLiteral("SELECT Area, Preset, PresetName FROM PresetNames ORDER BY Area, Preset"));
    }

    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    QPointer<AreaNameForm> form;
    QTableWidget* areas = nullptr;
    QTableWidget* presets = nullptr;
    std::function<void(InputForm&)> answer;
    int inputsShown = 0;
    int closedAfter = -1;
    QString lastPrompt;
};

TEST_F(AreaNameFormTest, OpensWithEveryAreaAndPresetNumberAndTheStoredNames) {
    execBound(db(),
              QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Hall'), (300, 'Far')"));
    execBound(db(),
              QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (5, 3, 'Dim')"));
    form->UpdateAreaGrid();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Area Names - (Dynalite)"));
    ASSERT_EQ(areas->rowCount(), 256);
    EXPECT_EQ(areas->horizontalHeaderItem(0)->text(), QStringLiteral("Area#"));
    EXPECT_EQ(areas->horizontalHeaderItem(1)->text(), QStringLiteral("Area Name"));
    EXPECT_EQ(areas->item(0, 0)->text(), QStringLiteral("0"));
    EXPECT_EQ(areas->item(255, 0)->text(), QStringLiteral("255"));
    EXPECT_EQ(areas->item(5, 1)->text(), QStringLiteral("Hall"));
    EXPECT_EQ(presets->rowCount(), 96);
    EXPECT_EQ(presets->horizontalHeaderItem(0)->text(), QStringLiteral("Preset#"));
    pickArea(5);
    EXPECT_EQ(presets->item(2, 1)->text(), QStringLiteral("Dim"));
    EXPECT_EQ(presets->item(95, 0)->text(), QStringLiteral("96"));
    for (const char* name : {"ApplytoAllButton", "exitbutton", "CancelButton"})
        EXPECT_NE(form->findChild<QPushButton*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("exitbutton"))->text(), QStringLiteral("Ok"));
}

// The naming window closed, and so deleted, while its input box waits for an
// area's or a preset's name (the station's end closes every window): the box
// goes with it, nothing is stored, and the station goes on.
TEST_F(AreaNameFormTest, ClosingTheWindowWhileItsInputBoxWaitsLosesNothing) {
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Hall')"));
    struct Case {
        const char* what;
        void (AreaNameForm::*open)();
    };
    const Case cases[] = {{"an area's name", &AreaNameForm::AreasFlexGrid_DblClick},
                          {"a preset's name", &AreaNameForm::PresetsFlexGrid_DblClick}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form = services->areaNameForm();
        areas = form->findChild<QTableWidget*>(QStringLiteral("AreasFlexGrid"));
        form->runInput = [this](InputForm& input) {
            ++inputsShown;
            input.setText(QStringLiteral("Lost"));
            QPointer<InputForm> box(&input);
            form->reject();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(box.isNull());
        };
        form->UpdateAreaGrid();
        pickArea(5);
        QPointer<AreaNameForm> window(form);
        const int shown = inputsShown;
        (form->*c.open)();
        EXPECT_EQ(inputsShown, shown + 1);
        EXPECT_TRUE(window.isNull());
    }
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("5|Hall")});
    EXPECT_TRUE(presetRows().isEmpty());
}

TEST_F(AreaNameFormTest, AreaZeroIsNamedLikeAnyOtherAreaAndAChangedNameReplacesTheRow) {
    // Inner blanks are kept as typed, the ones at the ends are not.
    nameArea(0, QStringLiteral("  Whole  Site "));
    EXPECT_EQ(lastPrompt, QStringLiteral("Name for Area 0|"));
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("0|Whole  Site")});
    nameArea(0, QStringLiteral("Site"));
    EXPECT_EQ(lastPrompt, QStringLiteral("Name for Area 0|Whole  Site"));
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("0|Site")});
    EXPECT_EQ(areas->item(0, 1)->text(), QStringLiteral("Site"));
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(AreaNameFormTest, NamesAreCutToFiftyCharactersNewAndChangedAlike) {
    const QString longName = QStringLiteral("A").repeated(60);
    nameArea(7, longName);
    nameArea(8, QStringLiteral("Foyer"));
    nameArea(8, longName);
    pickArea(7);
    namePreset(2, longName);
    EXPECT_EQ(areaRows(), (QStringList{QStringLiteral("7|") + longName.left(50),
                                       QStringLiteral("8|") + longName.left(50)}));
    EXPECT_EQ(presetRows(), QStringList{QStringLiteral("7|2|") + longName.left(50)});
}

// Typed as an operator types: the name box takes no more than the name's
// column holds and says so, and what it shows is what is stored, without the
// blanks at its ends.
TEST_F(AreaNameFormTest, TheNameBoxTakesWhatItsColumnHoldsAndSaysSoAndStoresWhatItShows) {
    const QString typed = QStringLiteral(" Conference Suite North Wing ").repeated(11); // 308 characters
    QString shown;
    QString tip;
    answer = [&](InputForm& input) {
        auto* box = input.findChild<QLineEdit*>(QStringLiteral("inputtextbox"));
        ASSERT_NE(box, nullptr);
        input.show();
        box->clear();
        typeKeys(box, typed);
        shown = box->text();
        tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        pressKey(box, Qt::Key_Return);
    };
    pickArea(3);
    emit areas->cellDoubleClicked(3, 0);
    EXPECT_EQ(shown, typed.left(namewidth::kAreaName));
    EXPECT_EQ(tip, namebox::fullText(namewidth::kAreaName));
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("3|") + shown.trimmed()});
    EXPECT_TRUE(boxes.shown().isEmpty());

    pickArea(3);
    presets->setCurrentCell(4, 0);
    emit presets->cellDoubleClicked(4, 0);
    EXPECT_EQ(shown, typed.left(namewidth::kPresetName));
    EXPECT_EQ(tip, namebox::fullText(namewidth::kPresetName));
    EXPECT_EQ(presetRows(), QStringList{QStringLiteral("3|5|") + shown.trimmed()});
}

TEST_F(AreaNameFormTest, AnInvalidNameKeepsTheInputOpenAndABlankNameClosesItStoringNothing) {
    pickArea(4);
    typeAndSave({QString(), QStringLiteral("12 Stage"), QStringLiteral("Stage 12")});
    emit areas->cellDoubleClicked(4, 0);
    EXPECT_EQ(boxes.texts(), (QStringList{kInvalid, kInvalid}));
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("4|Stage 12")});
    EXPECT_EQ(closedAfter, QDialog::Accepted);

    boxes.clear();
    typeAndSave({QStringLiteral("   "), QStringLiteral("Never")});
    emit areas->cellDoubleClicked(4, 0);
    EXPECT_EQ(boxes.texts(), QStringList{kBlank});
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(closedAfter, QDialog::Rejected);
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("4|Stage 12")});
}

TEST_F(AreaNameFormTest, PresetsOfAnUnnamedAreaAreGreyAndCannotBeNamed) {
    pickArea(3);
    EXPECT_FALSE(presets->isEnabled());
    EXPECT_EQ(presets->palette().color(QPalette::Base), QColor(224, 224, 224));
    presets->setEnabled(true); // as on opening, before any click
    namePreset(1, QStringLiteral("On"));
    EXPECT_EQ(inputsShown, 0);
    EXPECT_EQ(boxes.texts(), QStringList{kNameAreaFirst});
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Critical);
    EXPECT_TRUE(presetRows().isEmpty());

    nameArea(3, QStringLiteral("Bar"));
    EXPECT_TRUE(presets->isEnabled());
    EXPECT_NE(presets->palette().color(QPalette::Base), QColor(224, 224, 224));
    namePreset(1, QStringLiteral("On"));
    EXPECT_EQ(lastPrompt, QStringLiteral("Name for Preset 1|"));
    EXPECT_EQ(presetRows(), QStringList{QStringLiteral("3|1|On")});
    EXPECT_EQ(presets->item(0, 1)->text(), QStringLiteral("On"));
    EXPECT_EQ(form->selectedArea(), 3);
}

// The keys that move to another area show its presets as a click does,
// greyed where the area has no name.
TEST_F(AreaNameFormTest, TheArrowKeysShowThePresetsOfTheAreaTheyMoveTo) {
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Hall'), (6, 'Gym')"));
    execBound(db(), QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES "
                                   "(5, 3, 'Dim'), (6, 3, 'Bright')"));
    form->UpdateAreaGrid();
    pickArea(5);
    ASSERT_EQ(presets->item(2, 1)->text(), QStringLiteral("Dim"));
    struct Case {
        Qt::Key key;
        int area;
        QString preset3;
        bool named;
    };
    const Case cases[] = {
        {Qt::Key_Down, 6, QStringLiteral("Bright"), true},
        {Qt::Key_Down, 7, QString(), false},
        {Qt::Key_Up, 6, QStringLiteral("Bright"), true},
        {Qt::Key_Up, 5, QStringLiteral("Dim"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(areas, &press);
        EXPECT_EQ(form->selectedArea(), c.area);
        EXPECT_EQ(presets->item(2, 1)->text(), c.preset3);
        EXPECT_EQ(presets->isEnabled(), c.named);
    }
}

TEST_F(AreaNameFormTest, DeleteRemovesTheSelectedNameAndAnAreasPresetNamesStay) {
    nameArea(6, QStringLiteral("Gym"));
    namePreset(4, QStringLiteral("Games"));
    namePreset(5, QStringLiteral("Clean"));
    presets->setCurrentCell(4, 0);
    pressDelete(presets);
    EXPECT_EQ(presetRows(), QStringList{QStringLiteral("6|4|Games")});
    EXPECT_TRUE(presets->item(4, 1)->text().isEmpty());

    pickArea(6);
    pressDelete(areas);
    EXPECT_TRUE(areaRows().isEmpty());
    EXPECT_TRUE(areas->item(6, 1)->text().isEmpty());
    EXPECT_EQ(presetRows(), QStringList{QStringLiteral("6|4|Games")});
    nameArea(6, QStringLiteral("Gym"));
    EXPECT_EQ(presets->item(3, 1)->text(), QStringLiteral("Games"));

    // Other keys change nothing.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(areas, &press);
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("6|Gym")});
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(AreaNameFormTest, ApplyToAllAsksWithNoAsDefaultAndFillsOnlyNamedAreasWithoutThatPreset) {
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (1, 'One'), (2, 'Two'), "
                                   "(9, 'Nine')"));
    execBound(db(),
              QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (2, 4, 'Other'), "
                             "(20, 4, 'Unnamed area')"));
    form->UpdateAreaGrid();
    auto* apply = form->findChild<QPushButton*>(QStringLiteral("ApplytoAllButton"));

    pickArea(1);
    presets->setCurrentCell(3, 0);
    apply->click();
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("You need to give this Preset number a name, before you "
                                         "can copy it to Presets in other Areas")});
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Information);

    namePreset(4, QStringLiteral("Lecture"));
    boxes.clear();
    boxes.setAnswer(QMessageBox::No);
    apply->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    const auto& question = boxes.shown().at(0);
    EXPECT_EQ(question.text,
              QStringLiteral("This will apply the Preset Name of 'Lecture' to preset '4', to all Areas "
                             "that you have applied a name to.\r\nNote that this will NOT replace any "
                             "presets if you have previously named them something else.\r\n\r\nWould "
                             "you like to continue?"));
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.icon, QMessageBox::Information);
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
    EXPECT_EQ(presetRows().size(), 3);

    boxes.setAnswer(QMessageBox::Yes);
    apply->click();
    EXPECT_EQ(presetRows(),
              (QStringList{QStringLiteral("1|4|Lecture"), QStringLiteral("2|4|Other"),
                           QStringLiteral("9|4|Lecture"), QStringLiteral("20|4|Unnamed area")}));
}

TEST_F(AreaNameFormTest, AFailedWriteKeepsTheOldNameAndSaysSo) {
    nameArea(2, QStringLiteral("Kitchen"));
    execBound(db(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON AreaNames BEGIN "
                                   "SELECT RAISE(ABORT, 'refused'); END"));
    nameArea(2, QStringLiteral("Pantry"));
    EXPECT_EQ(areaRows(), QStringList{QStringLiteral("2|Kitchen")});
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().at(0).text.contains(QStringLiteral("refused")));
    EXPECT_EQ(areas->item(2, 1)->text(), QStringLiteral("Kitchen"));
    // The window goes on working.
    nameArea(3, QStringLiteral("Pantry"));
    EXPECT_EQ(areaRows(), (QStringList{QStringLiteral("2|Kitchen"), QStringLiteral("3|Pantry")}));
}

TEST_F(AreaNameFormTest, ClosingByEitherButtonReloadsTheSharedNamesAndEndsTheWindow) {
    for (const char* button : {"CancelButton", "exitbutton"}) {
        SCOPED_TRACE(button);
        form = services->areaNameForm();
        areas = form->findChild<QTableWidget*>(QStringLiteral("AreasFlexGrid"));
        presets = form->findChild<QTableWidget*>(QStringLiteral("PresetsFlexGrid"));
        form->runInput = [this](InputForm& input) { answer(input); };
        const QString name = QLatin1String(button) == QLatin1String("exitbutton") ? QStringLiteral("Porch")
                                                                                  : QStringLiteral("Lounge");
        nameArea(12, name);
        pickArea(12);
        namePreset(2, QStringLiteral("Low"));
        EXPECT_NE(ts->tables().AreaNamesArray[12], name);
        form->findChild<QPushButton*>(QLatin1String(button))->click();
        EXPECT_EQ(ts->tables().AreaNamesArray[12], name);
        EXPECT_EQ(ts->tables().PresetNamesArray(12, 2), QStringLiteral("Low"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull());
    }
}

TEST_F(AreaNameFormTest, GeneratingPresetMacrosGoesThroughTheStationsHook) {
    int runs = 0;
    services->GenerateAreaPresetMacros = [&runs] { ++runs; };
    form->GenerateAreaPresetMacros();
    EXPECT_EQ(runs, 1);
}

TEST(AreaNameStoreTest, ChannelNamesKeepOneRowPerChannelAndAFailureKeepsTheOldRow) {
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    AreaNameStore store(ts->MainDb());
    ASSERT_TRUE(store.saveChannelName(5, 2, QStringLiteral("Downlights")));
    ASSERT_TRUE(store.saveChannelName(5, 2, QStringLiteral("Spots ") + QStringLiteral("x").repeated(60)));
    ASSERT_TRUE(store.saveChannelName(5, 3, QStringLiteral(" ")));
    QMap<int, QString> expected{{2, QStringLiteral("Spots ") + QStringLiteral("x").repeated(44)},
                                {3, QStringLiteral(" ")}};
    EXPECT_EQ(store.channelNames(5), expected);
    execBound(ts->MainDb(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON AreaChannels BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END"));
    execBound(ts->MainDb(), QStringLiteral("CREATE TRIGGER refuseNew BEFORE INSERT ON AreaChannels BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END"));
    QString error;
    EXPECT_FALSE(store.saveChannelName(5, 2, QStringLiteral("Wall"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << error.toStdString();
    EXPECT_EQ(store.channelNames(5), expected);
    QSqlQuery q(ts->MainDb());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM AreaChannels")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
}

} // namespace
