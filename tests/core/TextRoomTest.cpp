#include "core/ui/TextRoom.h"
#include "core/ui/TypedNumberChoice.h"
#include "support/ScreenProbe.h"
#include "support/ShownText.h"
#include "support/TypeKeys.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QString>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kStored = QStringLiteral("Colour wheel and gobo rotator over stage left wing 1");

} // namespace

// A box of stored text shows the beginning of each text the station puts in
// it, with the whole text on hover while it is too narrow; what the operator
// types goes in where the cursor is, in order, whether or not the box has
// the focus yet.
TEST(TextRoom, AStoredTextShowsItsBeginningAndTypingStaysInOrder) {
    QLineEdit edit;
    edit.setFixedWidth(120);
    textroom::showBeginning(&edit);
    edit.show();

    edit.setText(kStored);
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_FALSE(textroom::showsWhole(&edit));
    EXPECT_EQ(shownTip(edit.toolTip()), kStored);

    struct Case {
        const char* what;
        bool focused;
    };
    for (const Case c : {Case{"without the focus", false}, Case{"with the focus", true}}) {
        SCOPED_TRACE(c.what);
        edit.clear();
        if (c.focused)
            edit.setFocus();
        typeKeys(&edit, QStringLiteral("Halogen 50W"));
        EXPECT_EQ(edit.text(), QStringLiteral("Halogen 50W"));
        EXPECT_EQ(edit.cursorPosition(), edit.text().size());
        EXPECT_TRUE(textroom::showsWhole(&edit));
        EXPECT_TRUE(edit.toolTip().isEmpty());
    }

    // Set again by the station after typing: its beginning again.
    edit.clearFocus();
    edit.setText(kStored);
    EXPECT_EQ(edit.cursorPosition(), 0);
}

// A stored text cut by its box ends in "…" at the box's right edge while the
// operator is not in the box; in it, the text scrolls as typed, unmarked;
// left, the box shows the beginning, marked, again. A text that fits, or a
// password, has no mark.
TEST(TextRoom, ACutTextEndsInAnEllipsisWhileTheOperatorIsNotInTheBox) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    edit->setFixedWidth(120);
    layout->addWidget(edit);
    layout->addWidget(other);
    textroom::showBeginning(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    auto* mark = edit->findChild<QLabel*>(QStringLiteral("CutMark"));
    ASSERT_NE(mark, nullptr);
    auto marked = [&] {
        return mark->isVisible() && mark->text() == QString(QChar(0x2026)) &&
               mark->geometry().right() < edit->width() && mark->geometry().right() >= edit->width() - 10;
    };

    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    edit->setText(kStored);
    EXPECT_TRUE(marked());
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    EXPECT_FALSE(mark->isVisible());
    typeKeys(edit, QStringLiteral(" more"));
    EXPECT_FALSE(mark->isVisible());
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_TRUE(marked());

    edit->setText(QStringLiteral("Short"));
    EXPECT_FALSE(mark->isVisible());
    edit->setEchoMode(QLineEdit::Password);
    edit->setText(kStored);
    EXPECT_FALSE(mark->isVisible());
}

namespace {

// A channel's name as long as its column holds, a capital W in most words so
// that the box's edge cuts through a letter at almost any width.
const QString kLongName = QStringLiteral("Warm White Wall Washers West Wing Walkway Windows");

bool exposed(QWidget& window) {
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
}

QLabel* cutMark(QLineEdit* edit) {
    return edit->findChild<QLabel*>(QStringLiteral("CutMark"));
}

// The mark shows only where the text is cut, and with it the whole text on
// hover: also in a box laid out before it was shown, at a size it no longer
// has (a row built while its window was hidden, a window hidden and widened).
void checkCutMarksStandWhereTextIsCut() {
    const QFontMetrics metrics = QLineEdit().fontMetrics();
    // Wide enough for the name, whatever the font.
    const int fits = metrics.horizontalAdvance(kLongName) + 40;
    struct Case {
        const char* what;
        // Before the window shows: the box's width, 0 for the width its layout gives it.
        int before;
        // The width shown at the end, after being shown at `before` and hidden when that is not 0.
        int after;
        bool cut;
    };
    const Case cases[] = {
        {"a name that fits, its box built before its window showed", 0, fits, false},
        {"a name that fits, its window hidden and widened", 100, fits, false},
        {"a cut name", 0, 100, true},
        {"a cut name, its window hidden and narrowed", fits, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The operator is in another box, which takes the focus first.
        layout->addWidget(new QLineEdit(&window));
        auto* edit = new QLineEdit(&window);
        layout->addWidget(edit);
        textroom::showBeginning(edit);
        edit->setText(kLongName);
        if (c.before > 0) {
            edit->setFixedWidth(c.before);
            window.show();
            ASSERT_TRUE(waitUntil([&] { return exposed(window); }));
            window.hide();
        }
        edit->setFixedWidth(c.after);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return exposed(window) && edit->width() == c.after; }));
        EXPECT_EQ(!textroom::showsWhole(edit), c.cut);
        EXPECT_EQ(cutMark(edit)->isVisible(), c.cut);
        EXPECT_EQ(hoverOver(edit), c.cut ? kLongName : QString());
    }
}

// Beside "…" the box shows what it shows empty up to the edge where it cuts
// its text: nothing of the letter cut, and its frame's shading whole.
void checkNothingOfTheCutLetterShowsBesideTheMark() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window));
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    textroom::showBeginning(edit);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return exposed(window); }));
    const int ellipsis = edit->fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
    for (int width = 90; width <= 160; width += 5) {
        SCOPED_TRACE(width);
        edit->setFixedWidth(width);
        edit->clear();
        ASSERT_TRUE(waitUntil([&] { return edit->width() == width; }));
        const QImage empty = edit->grab().toImage();
        edit->setText(kLongName);
        QLabel* mark = cutMark(edit);
        ASSERT_TRUE(mark->isVisible());
        const QImage shown = edit->grab().toImage();
        ASSERT_EQ(shown.size(), empty.size());
        const qreal dpr = shown.devicePixelRatio();
        // The box's ground, on the middle row from its middle to its frame.
        const int middle = shown.height() / 2;
        const QColor ground = empty.pixelColor(empty.width() / 2, middle);
        int groundRight = empty.width() / 2;
        while (groundRight + 1 < empty.width() && empty.pixelColor(groundRight + 1, middle) == ground)
            ++groundRight;
        // Right of the "…" (and its edge softened), top to bottom, the same as the empty box.
        const int from = int(std::ceil((mark->x() + ellipsis + 2) * dpr));
        int differs = 0;
        for (int x = from; x <= groundRight; ++x)
            for (int y = 0; y < shown.height(); ++y)
                differs += shown.pixel(x, y) != empty.pixel(x, y);
        EXPECT_EQ(differs, 0) << "pixels unlike the empty box right of the mark, columns " << from << " to "
                              << groundRight;
    }
}

// A tree of stored names: an item its column cuts ("…") shows its whole
// name on hover, as typed; one that fits shows none; an item's own tip stays.
void checkCutItemsShowWholeOnHover() {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setColumnCount(1);
    textroom::tipCutItems(&tree);
    const QString markup = QStringLiteral("<b>Stage</b> <img src=\"/tmp/none.png\"> ") + kLongName;
    auto* top = new QTreeWidgetItem(&tree, {QStringLiteral("Site")});
    auto* cut = new QTreeWidgetItem(top, {kLongName});
    auto* cutMarkup = new QTreeWidgetItem(top, {markup});
    auto* fits = new QTreeWidgetItem(top, {QStringLiteral("Foyer")});
    auto* ownTip = new QTreeWidgetItem(top, {kLongName});
    ownTip->setToolTip(0, QStringLiteral("Own tip"));
    tree.expandAll();
    tree.resize(tree.fontMetrics().horizontalAdvance(kLongName) / 2, 300);
    tree.show();
    ASSERT_TRUE(waitUntil([&] { return exposed(tree); }));
    struct Case {
        const char* what;
        QTreeWidgetItem* item;
        QString tip;
    };
    const Case cases[] = {
        {"a cut name", cut, kLongName},
        {"a cut name that looks like markup", cutMarkup, markup},
        {"a name that fits", fits, QString()},
        {"an item with a tip of its own", ownTip, QStringLiteral("Own tip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hoverOver(&tree, tree.indexFromItem(c.item)), c.tip);
    }
    // Widened, the cut name fits and shows no tip.
    tree.resize(tree.fontMetrics().horizontalAdvance(markup) * 2, 300);
    ASSERT_TRUE(waitUntil(
        [&] { return tree.visualItemRect(cut).width() > tree.fontMetrics().horizontalAdvance(markup); }));
    EXPECT_EQ(hoverOver(&tree, tree.indexFromItem(cut)), QString());
}

// Five recipients of 40 characters, as a stored e-mail holds them.
const QString kRecipients =
    QStringLiteral("facilities.manager.west.wing@example.com; duty.electrician.night.shift@example.com; "
                   "security.control.room.desk.b@example.com; building.services.level.four@example.com; "
                   "lighting.contractor.on.call1@example.com");

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// What of a label's text is in sight, as the operator reads it: whole, or
// on hover where the label shows less.
QString readable(QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect();
    const QRect lines =
        metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWrapAnywhere, label->text());
    if (lines.width() <= room.width() && lines.height() <= room.height() && textroom::showsWhole(label))
        return label->text();
    return hoverOver(label);
}

} // namespace

// A label of stored text keeps the room it was given, whatever text it is
// given later: the window it is in is as wide with five long recipients as
// with none, the text stays whole in the label, and what the room cannot
// show is read on hover, as typed.
TEST(TextRoom, ALabelOfStoredTextKeepsItsRoomAndShowsTheRestOnHover) {
    struct Case {
        const char* what;
        QString text;
        int lines;
        bool whole;
    };
    const Case cases[] = {
        {"a short subject", QStringLiteral("Night report"), 1, true},
        {"five recipients of 40 characters", kRecipients, 1, false},
        {"a text that looks like markup",
         QStringLiteral("<b>Lobby</b> <img src=\"/tmp/x.png\"> ") + kRecipients, 1, false},
        {"a message of two short lines", QStringLiteral("All areas are off.\nNothing needs doing."), 3, true},
        {"a message of many lines",
         QStringList(20, QStringLiteral("The conference rooms were closed at 22:00."))
             .join(QLatin1Char('\n')),
         3, false},
        {"a word longer than the room", QStringLiteral("x").repeated(400), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* grid = new QGridLayout(&window);
        grid->addWidget(new QLabel(QStringLiteral("Recipients"), &window), 0, 0);
        auto* label = new QLabel(&window);
        textroom::showBeginning(label, 40, c.lines);
        grid->addWidget(label, 0, 1);
        window.show();
        settle();
        const QSize emptyLeast = window.minimumSizeHint();
        const int emptyWidth = window.width();

        label->setText(c.text);
        settle();
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(window.minimumSizeHint(), emptyLeast);
        EXPECT_EQ(window.width(), emptyWidth);
        EXPECT_EQ(textroom::showsWhole(label), c.whole);
        EXPECT_EQ(label->toolTip().isEmpty(), c.whole);
        EXPECT_EQ(readable(label), c.text);
        // Room for what was asked: 40 ordinary characters on each line.
        EXPECT_GE(label->contentsRect().width(), textroom::charsWidth(label->fontMetrics(), 40));
        EXPECT_GE(label->contentsRect().height(), c.lines * label->fontMetrics().height());

        // Given a shorter text again, it shows it whole, without a tip.
        label->setText(QStringLiteral("Night report"));
        settle();
        EXPECT_TRUE(textroom::showsWhole(label));
        EXPECT_TRUE(label->toolTip().isEmpty());
    }
}

// A date box shows every date of its format whole, the longest weekday and
// month names too, not only the first and last dates it takes.
TEST(TextRoom, ADateBoxShowsItsLongestDatesWhole) {
    QDateEdit edit;
    edit.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    edit.setDisplayFormat(QStringLiteral("dddd,  d/MMM/yyyy"));
    edit.setCalendarPopup(true);
    textroom::showDatesWhole(&edit);
    edit.show();
    settle();
    auto* text = edit.findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    for (const QDate day : {QDate(2026, 12, 16), QDate(2027, 9, 29), QDate(2026, 5, 1), QDate(2030, 2, 27)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        edit.setDate(day);
        settle();
        EXPECT_LE(text->fontMetrics().horizontalAdvance(edit.text()), textroom::textWidthRoom(text))
            << edit.text().toStdString();
    }
}

// A list of stored names keeps room for names as long as an area's, however
// long one of its names is: a longer one chosen shows its beginning, and the
// whole on hover.
TEST(TextRoom, AListOfStoredNamesKeepsItsRoomForAnyName) {
    const QString ordinary = QStringLiteral("Conference Room West Presentation and Lecture Mode");
    const QString longer = QStringLiteral("Conference Room West ").repeated(5);
    const QString longest = QStringLiteral("Conference Room West ").repeated(12);
    QWidget window;
    auto* grid = new QGridLayout(&window);
    auto* combo = new QComboBox(&window);
    textroom::holdEntries(combo, 50);
    grid->addWidget(combo, 0, 0);
    combo->addItems({QStringLiteral("Foyer Evening"), ordinary, longer});
    window.show();
    settle();
    const int least = window.minimumSizeHint().width();
    EXPECT_GE(combo->width(), textroom::comboWidth(combo, ordinary));

    combo->addItem(longest);
    combo->setCurrentIndex(3);
    settle();
    EXPECT_EQ(window.minimumSizeHint().width(), least);
    EXPECT_EQ(hoverOver(combo), longest);

    combo->setCurrentIndex(1);
    settle();
    EXPECT_TRUE(combo->toolTip().isEmpty());
}

TEST(TextRoom, ACutMarkStandsOnlyWhereTheTextIsCut) {
    checkCutMarksStandWhereTextIsCut();
}

TEST(TextRoom, NothingOfTheCutLetterShowsBesideTheMark) {
    checkNothingOfTheCutLetterShowsBesideTheMark();
}

TEST(TextRoom, AnItemCutByItsColumnShowsWholeOnHover) {
    checkCutItemsShowWholeOnHover();
}

// The same at the scale of a large desktop: 1.5 on 1920 x 1080.
TEST(TextRoom, AtOneAndAHalfCutMarksAndTipsStandWhereTextIsCut) {
    const screenprobe::Result run =
        screenprobe::run(QStringLiteral("ScaledTextRoomProbe.*"), {1920, 1080, "1.5"});
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

TEST(ScaledTextRoomProbe, CutMarksAndTipsStandWhereTextIsCut) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by TextRoom on a screen of its own";
    checkCutMarksStandWhereTextIsCut();
    checkNothingOfTheCutLetterShowsBesideTheMark();
    checkCutItemsShowWholeOnHover();
}

// The watchers of boxes are told of events while their box is destroyed (the
// focus leaving it, from the widget's own destructor, after the box's): they
// leave a box alone once it is no longer one. The sanitizer checks each call.
// A window that deletes itself on close goes so, before the window system has
// taken the focus from it.
TEST(TextRoom, ABoxDestroyedWithTheFocusInItIsLeftAloneByItsWatchers) {
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget* window)> make;
        // A digit typed into it, not yet a whole number.
        bool typing = false;
    };
    const Case cases[] = {
        {"a box of stored text, cut",
         [](QWidget* window) {
             auto* edit = new QLineEdit(window);
             edit->setFixedWidth(80);
             textroom::showBeginning(edit);
             edit->setText(kLongName);
             return edit;
         }},
        {"a list of numbered entries with a number being typed",
         [](QWidget* window) {
             auto* combo = new QComboBox(window);
             for (int area = 1; area <= 30; ++area)
                 combo->addItem(QString::number(area));
             TypedNumberChoice::install(combo, true);
             return combo;
         },
         true},
    };
    // Only the destruction ends the number typed.
    const int pause = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(60000);
    const auto restore = qScopeGuard([pause] { QApplication::setKeyboardInputInterval(pause); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QWidget> window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        QWidget* box = c.make(window);
        layout->addWidget(box);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        box->setFocus();
        ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }));
        if (c.typing) {
            typeKeys(box, QStringLiteral("2"));
            ASSERT_TRUE(TypedNumberChoice::typing(qobject_cast<QComboBox*>(box)));
            // Nothing is chosen by a box on its way out.
            QObject::connect(qobject_cast<QComboBox*>(box), &QComboBox::currentIndexChanged, box,
                             [] { ADD_FAILURE() << "a box being destroyed told of a change"; });
        }
        QPointer<QWidget> gone = box;
        delete box;
        EXPECT_TRUE(gone.isNull());
        delete window.data();
    }
}
