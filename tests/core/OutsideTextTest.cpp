#include "core/LiteralText.h"
#include "core/Monitor.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "support/CountingFifo.h"
#include "support/ScreenProbe.h"
#include "support/ShownText.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The box on the screen now, if any.
QMessageBox* boxUp() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// A box on the screen now, looked at while it is up: whether it fits the
// screen's free area whole, with its buttons on it. The box is closed then.
struct Fit {
    bool shown = false;
    QRect box;
    QRect free;
    QList<QRect> buttons;
    QString text;
};

Fit fitOfBox(const std::function<void()>& show) {
    Fit fit;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox* box = boxUp();
        if (!box)
            return;
        look.stop();
        fit.shown = true;
        fit.box = box->frameGeometry();
        fit.free = box->screen()->availableGeometry();
        for (QAbstractButton* b : box->buttons())
            fit.buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        fit.text = shownText(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
        box->close();
    });
    look.start();
    show();
    waitUntil([&] { return !look.isActive(); });
    waitUntil([] { return !boxUp(); });
    return fit;
}

// What a real box shows of its text once it is up; the box is closed then.
// `show` returns when the box is shown (a notice) or answered (a question).
QString shownInBox(const std::function<void()>& show) {
    const Fit fit = fitOfBox(show);
    return fit.shown ? fit.text : QStringLiteral("(no box)");
}

// A text from outside shown in one of the core's places; returns what the
// operator sees of it.
struct Place {
    const char* what;
    std::function<QString(const QString&)> show;
};

const Place kPlaces[] = {
    {"a question",
     [](const QString& text) {
         return shownInBox([&] {
             showMessage(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                         QMessageBox::No);
         });
     }},
    {"a notice",
     [](const QString& text) {
         return shownInBox([&] { showMessageWithoutWaiting(text, QMessageBox::Critical); });
     }},
    {"a monitor row's macro, hovered",
     [](const QString& text) {
         Monitor monitor;
         MonitorEntry e;
         e.Origin = QStringLiteral("Macro");
         e.Macro = text;
         e.Comments = QStringLiteral("started by a reminder");
         monitor.add(e);
         QTableView view;
         view.setModel(&monitor.model());
         view.resize(600, 200);
         view.show();
         return hoverOver(&view, monitor.model().index(0, MonitorModel::MacroColumn));
     }},
    {"a cut cell, hovered",
     [](const QString& text) {
         QTableWidget table(1, 1);
         table.setItem(0, 0, new QTableWidgetItem(text));
         columnfit::fitCells(&table, table.horizontalHeader(), 0, 3);
         table.resize(300, 200);
         table.show();
         return hoverOver(&table, table.model()->index(0, 0));
     }},
    {"a cut box, hovered",
     [](const QString& text) {
         QLineEdit edit;
         edit.setFixedWidth(40);
         textroom::showBeginning(&edit);
         edit.show();
         edit.setText(text);
         return hoverOver(&edit);
     }},
    {"a label of outside text",
     [](const QString& text) {
         QWidget window;
         QLabel* label = literal::label(text, &window);
         window.show();
         window.adjustSize();
         return shownText(label);
     }},
};

} // namespace

// Markup in a stored or received text shows as typed wherever the core shows
// it, and a picture it names is never read: opening that file can take the
// station's memory and its event loop with it.
TEST(OutsideText, ShowsAsTypedAndNamesNoFile) {
    CountingFifo fifo;
    ASSERT_TRUE(fifo.isReady());
    setNobodyToAnswer(false);
    const QString texts[] = {
        QStringLiteral("<b>Foyer</b>"),
        fifo.imageTag(),
        QStringLiteral("Lobby\n  <b>Foyer</b> &amp; bar"),
        // Longer than a tip shows on one line.
        QStringLiteral("Bar & Grill  \"Upstairs\" ") + fifo.imageTag() +
            QStringLiteral(" &amp; <i>more</i> and the whole of the west wing's first floor"),
    };
    QElapsedTimer clock;
    clock.start();
    for (const Place& place : kPlaces) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(place.what) + ": " + text.toStdString());
            EXPECT_EQ(place.show(text).toStdString(), text.toStdString());
        }
    }
    EXPECT_EQ(fifo.opens(), 0);
    // A read of a file that never ends would hold the loop for good.
    EXPECT_LT(clock.elapsed(), 60000);
}

// The station's own texts break their lines with carriage returns; a box shows
// them as the breaks they are, not as sentences run together.
TEST(OutsideText, ABoxBreaksItsLinesAtCarriageReturns) {
    setNobodyToAnswer(false);
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("No channel was found.\r\rWould you like to seek?"),
         QStringLiteral("No channel was found.\n\nWould you like to seek?")},
        {QStringLiteral("One\r\nTwo\nThree"), QStringLiteral("One\nTwo\nThree")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownInBox([&] { showMessageWithoutWaiting(c.text); }).toStdString(),
                  c.shown.toStdString());
        EXPECT_EQ(shownInBox([&] { showMessage(c.text); }).toStdString(), c.shown.toStdString());
    }
}

// A text from outside of any length (a script's error of megabytes, or of a
// thousand lines) shows its beginning in a box of a readable size, and says
// that it was cut and how long it is; a text that fits shows whole.
TEST(OutsideText, ABoxShowsTheBeginningOfALongTextAndSaysItWasCut) {
    const QString line160 = QStringLiteral("abcd ").repeated(literal::kBoxLineChars / 5);
    ASSERT_EQ(line160.size(), literal::kBoxLineChars);
    const QChar zwsp(0x200B);
    QStringList lines20;
    for (int i = 0; i < literal::kBoxLines; ++i)
        lines20 << QStringLiteral("line %1").arg(i);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x92\xA1"); // two code units
    struct Case {
        const char* what;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Error: x"), QStringLiteral("Error: x")},
        {"lines as long as kept", lines20.join(u'\n') + u'\n' + line160,
         lines20.join(u'\n') + QStringLiteral("\n(cut: the whole text is %1 characters long)")
                                   .arg(lines20.join(u'\n').size() + 1 + line160.size())},
        {"a line of kBoxLineChars", line160, line160},
        {"a longer line", line160 + QStringLiteral("yz"),
         line160.left(159) + QChar(0x2026) +
             QStringLiteral("\n(cut: the whole text is 162 characters long)")},
        {"a pair of code units at the cut", line160.left(158) + emoji + QStringLiteral("tail"),
         line160.left(158) + QChar(0x2026) +
             QStringLiteral("\n(cut: the whole text is 164 characters long)")},
        {"carriage returns break lines", QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc")},
        // A box breaks a line only where it may: a long run gets places to break.
        {"a run without a blank", QString(100, u'x') + QStringLiteral(" end"),
         QString(40, u'x') + zwsp + QString(40, u'x') + zwsp + QString(20, u'x') + QStringLiteral(" end")},
        {"a run of exactly the length", QString(40, u'x') + QStringLiteral(" y"),
         QString(40, u'x') + QStringLiteral(" y")},
        // What a label or a reader takes for a line's end ends one here, as a line feed.
        {"every line end", QStringLiteral("a\u2028b\u2029c\vd\fe\u0085f\r\ng"),
         QStringLiteral("a\nb\nc\nd\ne\nf\ng")},
        {"lines of separators as long as kept",
         lines20.join(QChar(0x2028)) + QChar(0x2029) + QStringLiteral("x"),
         lines20.join(u'\n') + QStringLiteral("\n(cut: the whole text is %1 characters long)")
                                   .arg(lines20.join(u'\n').size() + 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(literal::boxText(c.text).toStdString(), c.shown.toStdString());
    }

    // The station's words before the text take nothing from its count.
    EXPECT_EQ(literal::boxText(QStringLiteral("x"), QStringLiteral("Scripting error: ")),
              QStringLiteral("Scripting error: x"));
    EXPECT_EQ(literal::boxText(lines20.join(u'\n') + QStringLiteral("\nz"), QStringLiteral("Lead: ")),
              QStringLiteral("Lead: ") + lines20.join(u'\n') +
                  QStringLiteral("\n(cut: the whole text is %1 characters long)")
                      .arg(lines20.join(u'\n').size() + 2));

    // In a real box, a run of hundreds of letters wraps within the box.
    setNobodyToAnswer(false);
    const QString run = literal::boxText(QStringLiteral("Error: ") + QString(150, u'W'));
    bool looked = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = boxUp();
        ASSERT_NE(box, nullptr);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        looked = true;
        // What the label needs for its text at its width: all of it shows.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000),
                                                               Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width());
        EXPECT_GE(label->height(), needed.height());
        box->accept();
    });
    showMessage(run);
    EXPECT_TRUE(looked);

    // Six megabytes on one line, and a million short lines, broken either way.
    for (const QString& huge :
         {QStringLiteral("ab ").repeated(2000000), QStringLiteral("ab\n").repeated(1000000),
          QStringLiteral("ab\u2028").repeated(1000000),
          QString(170, u'x').append(QChar(0x2029)).repeated(25)}) {
        const QString shown = literal::boxText(huge);
        const QStringList shownLines = shown.split(u'\n');
        EXPECT_LE(shownLines.size(), literal::kBoxLines + 1);
        // The places to break a long run are not characters of the text.
        for (const QString& l : shownLines)
            EXPECT_LE(QString(l).remove(QChar(0x200B)).size(), literal::kBoxLineChars);
        EXPECT_TRUE(
            shown.endsWith(QStringLiteral("(cut: the whole text is %1 characters long)").arg(huge.size())))
            << shown.right(80).toStdString();
    }
}

namespace {

void checkBoxesFitTheScreen() {
    setNobodyToAnswer(false);
    QStringList lines300;
    for (int i = 0; i < 300; ++i)
        lines300 << QStringLiteral("line %1 of what a peer said").arg(i);
    const QString wrapping = QStringLiteral("abcd ").repeated(literal::kBoxLineChars / 5);
    struct Case {
        const char* what;
        QString text;
        QString first; // the beginning the box shows
        QString last;  // its last line, when it is kept
    };
    const Case cases[] = {
        {"25 lines of 170 characters between line separators",
         literal::boxText(QString(170, u'x').append(QChar(0x2028)).repeated(25),
                          QStringLiteral("Scripting error: ")),
         QStringLiteral("Scripting error: xxxx"),
         QStringLiteral("(cut: the whole text is 4275 characters long)")},
        {"20 lines that each wrap, and the cut", literal::boxText(QStringList(21, wrapping).join(u'\n')),
         wrapping.left(20), QStringLiteral("(cut: the whole text is 3380 characters long)")},
        {"300 lines not cut before", lines300.join(u'\n'), QStringLiteral("line 0 of"), lines300.last()},
        {"one line of 20000 characters", QStringLiteral("word ").repeated(4000), QStringLiteral("word word"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool waits : {true, false}) {
            SCOPED_TRACE(waits ? "a box" : "a notice");
            const Fit fit = fitOfBox([&] {
                if (waits)
                    showMessage(c.text);
                else
                    showMessageWithoutWaiting(c.text);
            });
            ASSERT_TRUE(fit.shown);
            EXPECT_TRUE(fit.free.contains(fit.box)) << fit.box.y() << " " << fit.box.height();
            ASSERT_FALSE(fit.buttons.isEmpty());
            for (const QRect& b : fit.buttons)
                EXPECT_TRUE(fit.free.contains(b));
            EXPECT_TRUE(fit.text.startsWith(c.first)) << fit.text.left(80).toStdString();
            if (!c.last.isEmpty()) {
                EXPECT_TRUE(fit.text.endsWith(c.last)) << fit.text.right(80).toStdString();
            }
        }
    }
}

} // namespace

// A box fits the screen with its buttons on it whatever its text: one of a
// script's error with lines broken by separators, lines that each wrap, a
// text of hundreds of lines or one line of thousands of characters. The
// probes show them on screens of their own sizes and scales.
TEST(OutsideText, ABoxFitsTheScreenWithItsButtonsOnIt) {
    const screenprobe::Screen screens[] = {{1600, 1000}, {1366, 768}, {1920, 1080, "1.5"}, {1024, 600}};
    for (const screenprobe::Screen& screen : screens) {
        SCOPED_TRACE(QStringLiteral("%1 x %2 at %3")
                         .arg(screen.width)
                         .arg(screen.height)
                         .arg(screen.scale)
                         .toStdString());
        const screenprobe::Result run = screenprobe::run(QStringLiteral("BoxFitProbe.*"), screen);
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
    }
}

TEST(BoxFitProbe, ABoxFitsTheScreenWithItsButtonsOnIt) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by OutsideText on a screen of its own";
    checkBoxesFitTheScreen();
}
