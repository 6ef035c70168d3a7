/*
 * Drives the lamp properties window as an operator would and checks the grid, the curve list, the
 * chart and the database. An entered level and load become a point of a lamp type; the points are
 * joined by straight segments and stored as rows of whole percentages. Tests set up rows by SQL,
 * open the window with show(), enter points through its boxes and button, and read the results
 * back through the fixture. show() has to come before the helpers that look for child widgets, and
 * message boxes go to a recorder that also supplies the answers.
 */
#include "devices/LampPropertiesForm.h"
#include "devices/LampTypeForm.h"
#include "devices/Lamps.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QValueAxis>
#include <gtest/gtest.h>

namespace {

using Point = std::pair<double, double>;

} // namespace

class LampCurvesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        lamps = std::make_unique<Lamps>(ts.station());
        lamp = insertBound(
            db(), QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, ?)"),
            {QStringLiteral("Halogen"), 50});
    }
    // Lamps goes first, while the station and the message recorder still exist. Left to the
    // destructors it would outlive messages, because members are destroyed in reverse order of
    // declaration.
    void TearDown() override { lamps.reset(); }

    QSqlDatabase db() { return ts->MainDb(); }
    LampPropertiesForm* form() { return lamps->lampPropertiesForm(); }
    template <class T> T* child(const char* name) {
        T* c = form()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Writes a point straight to the table, so no curve is built and no level is checked. A test
    // can thus start with points that have no curve, or with a level the window refuses, such as
    // 150.
    void addPoint(qint64 type, double level, double load) {
        execBound(db(),
                  QStringLiteral(
                      "INSERT INTO LampProperties (LampFitting_ID, PowerPercentage, Load) VALUES (?, ?, ?)"),
                  {type, level, load});
    }
    void show(qint64 type) { lamps->showLampProperties(type, QStringLiteral("Type %1").arg(type)); }
    void enter(const QString& level, const QString& load) {
        child<QLineEdit>("LevelTextBox")->setText(level);
        child<QLineEdit>("LoadTextBox")->setText(load);
        child<QPushButton>("enterbutton")->click();
    }
    QStringList lines() {
        QStringList out;
        auto* list = child<QListWidget>("InterpolatedList");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    QStringList gridRows() {
        QStringList out;
        auto* grid = child<QTableWidget>("LampPropertiesFlexgrid");
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->item(r, 0)->text() + QLatin1Char('|') + grid->item(r, 1)->text();
        return out;
    }
    // The points the chart draws: level in percent, load.
    QList<QPointF> chart() {
        // One series is expected even when nothing is drawn: an empty curve is a line series
        // without points.
        const QList<QAbstractSeries*> series = child<QChartView>("MSChart1")->chart()->series();
        EXPECT_EQ(series.size(), 1);
        if (series.isEmpty())
            return {};
        return static_cast<QLineSeries*>(series[0])->points();
    }
    // Percentage and load of every stored curve row of the type, in the order written.
    QList<std::pair<int, double>> curveRows(qint64 type) {
        QList<std::pair<int, double>> out;
        QSqlQuery q(db());
        q.prepare(
            QStringLiteral("SELECT InterpolatedPercentage, InterpolatedLevel FROM LampInterpolations WHERE "
                           "LampFitting_ID = ? ORDER BY LampInterpolations_ID"));
        q.addBindValue(type);
        q.exec();
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toDouble()});
        return out;
    }
    QList<Point> points(qint64 type) {
        QList<Point> out;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT PowerPercentage, Load FROM LampProperties WHERE LampFitting_ID = ? "
                                 "ORDER BY PowerPercentage DESC"));
        q.addBindValue(type);
        q.exec();
        while (q.next())
            out.append({q.value(0).toDouble(), q.value(1).toDouble()});
        return out;
    }
    void pressEnter(QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    TempStation ts;
    std::unique_ptr<Lamps> lamps;
    MessageRecorder messages;
    qint64 lamp = 0;
};

TEST_F(LampCurvesTest, EnteringAPointRebuildsTheCurveBetweenTheLowestAndHighestPoints) {
    // A segment writes both of its ends. Points at 100, 50 and 0 therefore give 51 + 51 = 102 rows
    // for 101 levels, with level 50 written twice.
    struct Case {
        const char* name;
        QList<Point> stored; // before the window opens
        Point entered;
        int rows;     // curve rows written
        int lowest;   // first percentage listed
        int listed;   // lines, each percentage once
        int doubled;  // a percentage written by two segments (-1: none)
        QString line; // one line of the list
    };
    // Between 0/0 and 100/60 the load at 50 % is 50 * 0.6 = 30. Halves go to the even neighbour:
    // 32.5 becomes 32 and gives the 33 rows 0 to 32, while 33.5 becomes 34 and gives 35. The last
    // case only has the point at 70, which makes no segment.
    const Case cases[] = {
        {"two points", {{100, 60}}, {0, 0}, 101, 0, 101, -1, "50%   =30.00000"},
        {"three points", {{100, 60}, {50, 20}}, {0, 0}, 102, 0, 101, 50, "50%   =20.00000"},
        {"no rows below the lowest", {{80, 40}}, {20, 10}, 61, 20, 61, -1, "20%   =10.00000"},
        // The two segments reach 3 % with loads a bit apart: it still shows once.
        {"unequal ends", {{100, 1}, {3, 0.8}}, {0, 0}, 102, 0, 101, 3, "3%   =0.80000"},
        {"32.5 counts as 32", {{32.5, 3.2}}, {0, 0}, 33, 0, 33, -1, "32%   =3.20000"},
        {"33.5 counts as 34", {{33.5, 3.4}}, {0, 0}, 35, 0, 35, -1, "34%   =3.40000"},
        {"one point, its load replaced", {{70, 1}}, {70, 7}, 0, 0, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 type = insertBound(
            db(), QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, 10)"),
            {QString::fromLatin1(c.name)});
        // Stored before the window opens, because a type without points is given 0/0 on its first
        // showing. The single point at 70 would then have a partner and a curve of 71 rows.
        for (const Point& p : c.stored)
            addPoint(type, p.first, p.second);
        show(type);
        enter(QString::number(c.entered.first), QString::number(c.entered.second));
        const auto rows = curveRows(type);
        EXPECT_EQ(rows.size(), c.rows);
        if (c.rows == 0) {
            EXPECT_TRUE(lines().isEmpty());
            EXPECT_TRUE(chart().isEmpty());
            continue;
        }
        // Stays -1 when no level occurs twice; a case has at most one such level.
        int doubled = -1;
        for (int i = 1; i < rows.size(); ++i)
            for (int j = 0; j < i; ++j)
                if (rows[i].first == rows[j].first)
                    doubled = rows[i].first;
        EXPECT_EQ(doubled, c.doubled);
        const QStringList listed = lines();
        ASSERT_EQ(listed.size(), c.listed);
        EXPECT_TRUE(listed.first().startsWith(QString::number(c.lowest) + QLatin1Char('%')));
        EXPECT_TRUE(listed.contains(c.line)) << listed.join(',').toStdString();
        // The chart draws the listed loads at their levels, and nothing past the last.
        const QList<QPointF> drawn = chart();
        ASSERT_EQ(drawn.size(), listed.size());
        for (int i = 0; i < listed.size(); ++i) {
            // A line such as "50%   =30.00000" is cut at its first blank and at its equals sign,
            // and the parts are compared with the point 50, 30 formatted the same way.
            EXPECT_EQ(QString::number(drawn[i].x()) + QLatin1Char('%'), listed[i].section(' ', 0, 0)) << i;
            EXPECT_EQ(QString::number(drawn[i].y(), 'f', 5), listed[i].section('=', 1)) << i;
        }
    }
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
}

TEST_F(LampCurvesTest, LoadsAreComputedInSinglePrecision) {
    addPoint(lamp, 100, 1);
    show(lamp);
    enter(QStringLiteral("0"), QStringLiteral("0"));
    // step = 1 / 100 as a float; every load k * step rounded to a float.
    const float step = 1.0f / 100.0f;
    const auto rows = curveRows(lamp);
    ASSERT_EQ(rows.size(), 101);
    // Rows come lowest level first, so k is both index and level. The product is formed in double,
    // then narrowed to float, and compared exactly: arithmetic kept in double throughout would
    // differ in the last digits, for instance at k = 7.
    for (int k = 0; k <= 100; ++k)
        EXPECT_EQ(rows[k].second, double(float(double(k) * double(step)))) << k;
}

TEST_F(LampCurvesTest, FirstShowingStoresTheZeroPointAndDrawsNothing) {
    show(lamp);
    ASSERT_NE(form(), nullptr);
    EXPECT_TRUE(form()->isVisible());
    // The stored 0/0 gives the curve a lower end from the start, but one point alone makes no
    // segment, hence the empty list and chart.
    EXPECT_EQ(gridRows(), QStringList{"0|0"});
    EXPECT_EQ(points(lamp), (QList<Point>{{0, 0}}));
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(chart().isEmpty());
    // Showing again adds nothing.
    form()->ShowLampProperties();
    EXPECT_EQ(points(lamp).size(), 1);
}

TEST_F(LampCurvesTest, APointAtAKnownLevelReplacesItsLoad) {
    show(lamp);
    struct Case {
        const char* level;
        const char* load;
        QStringList grid;
    };
    // The cases build on each other, each starting from the grid the one before left. Text is read
    // as far as it forms a number, so 50% is 50 and 25kW is 25, while abc and an empty box count
    // as 0.
    const Case cases[] = {
        {"50%", "20", {"50|20", "0|0"}},
        {"50", "25kW", {"50|25", "0|0"}},
        {"", "3", {"50|25", "0|3"}}, // an empty level is 0 %
        {"100", "abc", {"100|0", "50|25", "0|3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        enter(QString::fromLatin1(c.level), QString::fromLatin1(c.load));
        EXPECT_EQ(gridRows(), c.grid);
    }
    EXPECT_EQ(lines().first(), QStringLiteral("0%   =3.00000"));
    EXPECT_EQ(lines().size(), 101);
}

TEST_F(LampCurvesTest, LevelsOutsideTheCurveAreRefusedAndTheChartKeepsItsSize) {
    show(lamp);
    enter(QStringLiteral("100"), QStringLiteral("60"));
    const auto before = curveRows(lamp);
    // 100.5 is refused although a half would round to the even 100, so the range applies to the
    // level as typed, before rounding.
    for (const char* level : {"150", "-1", "100.5"}) {
        SCOPED_TRACE(level);
        messages.clear();
        enter(QString::fromLatin1(level), QStringLiteral("70"));
        ASSERT_EQ(messages.shown().size(), 1);
        EXPECT_EQ(messages.shown()[0].text, QStringLiteral("The level must be a percentage from 0 to 100"));
        EXPECT_EQ(points(lamp), (QList<Point>{{100, 60}, {0, 0}}));
        EXPECT_EQ(curveRows(lamp), before);
        EXPECT_EQ(child<QLineEdit>("LevelTextBox")->text(), QString::fromLatin1(level));
    }
    // A curve stored before levels were checked, longer than the chart.
    const qint64 old = insertBound(
        db(), QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES ('Old', 10)"));
    addPoint(old, 150, 15);
    addPoint(old, 0, 0);
    // Loads rise by 0.1 per percent: 10 at level 100 and 15 at level 150. The rows are written
    // directly because the window refuses the level 150 they start from.
    for (int p = 0; p <= 150; ++p)
        execBound(db(),
                  QStringLiteral("INSERT INTO LampInterpolations (LampFitting_ID, InterpolatedPercentage, "
                                 "InterpolatedLevel) VALUES (?, ?, ?)"),
                  {old, p, p / 10.0});
    show(old);
    EXPECT_EQ(lines().size(), 151);
    // The chart spans the levels 0 to 100 %, with round ticks and titled axes.
    const QList<QPointF> drawn = chart();
    ASSERT_EQ(drawn.size(), 101);
    EXPECT_EQ(drawn.last(), QPointF(100, 10));
    QChart* shown = child<QChartView>("MSChart1")->chart();
    const auto levelAxes = shown->axes(Qt::Horizontal);
    const auto loadAxes = shown->axes(Qt::Vertical);
    ASSERT_EQ(levelAxes.size(), 1);
    ASSERT_EQ(loadAxes.size(), 1);
    auto* level = qobject_cast<QValueAxis*>(levelAxes[0]);
    auto* load = qobject_cast<QValueAxis*>(loadAxes[0]);
    ASSERT_TRUE(level && load);
    EXPECT_EQ(level->titleText(), "Level (%)");
    EXPECT_EQ(load->titleText(), "Load");
    EXPECT_EQ(level->min(), 0);
    EXPECT_EQ(level->max(), 100);
    EXPECT_EQ(level->tickCount(), 11);
    EXPECT_EQ(load->min(), 0);
    EXPECT_GE(load->max(), 10);
    // Its out-of-range point takes no part in a rebuild.
    enter(QStringLiteral("100"), QStringLiteral("10"));
    // The points are now 150, 100 and 0. Without 150 one segment from 0 to 100 is left, and its
    // 101 rows replace the 151 stored before.
    EXPECT_EQ(curveRows(old).size(), 101);
    EXPECT_EQ(lines().last(), QStringLiteral("100%   =10.00000"));
}

TEST_F(LampCurvesTest, AFailingRebuildLeavesPointAndCurveAsTheyWere) {
    addPoint(lamp, 100, 60);
    show(lamp);
    enter(QStringLiteral("0"), QStringLiteral("0"));
    const auto curve = curveRows(lamp);
    // Level 70 lies inside the new segment from 50 to 100, which is written upwards, so rows 50 to
    // 69 are already in the table when the insert is refused. The rebuild thus has rows to undo,
    // which a failure on the very first insert would not test.
    execBound(db(),
              QStringLiteral("CREATE TRIGGER refuse_curve BEFORE INSERT ON LampInterpolations WHEN "
                             "NEW.InterpolatedPercentage = 70 BEGIN SELECT RAISE(ABORT, 'curve full'); END"));
    messages.clear();
    enter(QStringLiteral("50"), QStringLiteral("10"));
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.contains(QStringLiteral("curve full")));
    // The 50/10 point is taken back together with the partly written rows, and the curve the
    // rebuild was replacing is there again.
    EXPECT_EQ(points(lamp), (QList<Point>{{100, 60}, {0, 0}}));
    EXPECT_EQ(curveRows(lamp), curve);
}

TEST_F(LampCurvesTest, DeletingAPointAsksAndLeavesTheCurveUntilTheNextEntry) {
    addPoint(lamp, 100, 60);
    addPoint(lamp, 50, 10);
    show(lamp);
    enter(QStringLiteral("0"), QStringLiteral("0"));
    const QStringList curve = lines();
    ASSERT_TRUE(curve.contains(QStringLiteral("50%   =10.00000")));
    auto* grid = child<QTableWidget>("LampPropertiesFlexgrid");
    // Right-clicks the load cell of a row and triggers Delete from the menu. visualItemRect()
    // gives viewport coordinates, so the event goes to the viewport and not to the grid itself.
    const auto rightPress = [&](int row) {
        const QPointF at = grid->visualItemRect(grid->item(row, 1)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &press);
        EXPECT_EQ(grid->currentRow(), row);
        auto* menu = child<QMenu>("RightMousePopupMenu");
        EXPECT_TRUE(menu->isVisible());
        menu->findChild<QAction*>(QStringLiteral("Delete"))->trigger();
        menu->close();
    };
    // Row 1 holds 50/10 on the second pass only if No has kept it. Had No deleted it, Yes would
    // remove 0/0 and the grid check after the loop would fail.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        messages.clear();
        messages.setAnswer(answer);
        rightPress(1);
        ASSERT_EQ(messages.shown().size(), 1);
        EXPECT_EQ(messages.shown()[0].text,
                  QStringLiteral("Are you sure you want to remove this level/load data?"));
        EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Question);
        EXPECT_EQ(messages.shown()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_EQ(gridRows(), (QStringList{"100|60", "0|0"}));
    EXPECT_EQ(lines(), curve);
    // Entering a point again with the same load still rebuilds the curve. With 50/10 gone, one
    // segment runs from 0/0 to 100/60, so level 50 moves from 10 to 30.
    enter(QStringLiteral("100"), QStringLiteral("60"));
    EXPECT_TRUE(lines().contains(QStringLiteral("50%   =30.00000")));
}

TEST_F(LampCurvesTest, EnterChainsTheFieldsAndEntersOnce) {
    show(lamp);
    child<QLineEdit>("LevelTextBox")->setText(QStringLiteral("100"));
    pressEnter(child<QLineEdit>("LevelTextBox"));
    child<QLineEdit>("LoadTextBox")->setText(QStringLiteral("5"));
    pressEnter(child<QLineEdit>("LoadTextBox"));
    // The one point is the 0/0 stored on the first showing: Enter in either box stores nothing,
    // and only Enter on the button does.
    EXPECT_EQ(points(lamp).size(), 1);
    pressEnter(child<QPushButton>("enterbutton"));
    EXPECT_EQ(points(lamp), (QList<Point>{{100, 5}, {0, 0}}));
    EXPECT_EQ(lines().size(), 101);
}

TEST_F(LampCurvesTest, TheWindowFollowsTheTypeChosenLast) {
    const qint64 other = insertBound(
        db(), QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES ('LED', 10)"));
    addPoint(other, 100, 8);
    addPoint(other, 0, 0);
    show(lamp);
    LampPropertiesForm* first = form();
    show(other);
    // The same window is reused for the second type, so its key, its grid and the entries made
    // afterwards all have to switch over.
    EXPECT_EQ(form(), first);
    EXPECT_EQ(form()->LampFittingID(), other);
    EXPECT_EQ(gridRows(), (QStringList{"100|8", "0|0"}));
    enter(QStringLiteral("50"), QStringLiteral("2"));
    EXPECT_TRUE(curveRows(lamp).isEmpty());
    EXPECT_EQ(curveRows(other).size(), 102);
}
