#include "core/ui/TextRoom.h"
#include "support/ShownText.h"
#include "support/TypeKeys.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>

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
