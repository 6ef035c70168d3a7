#include "core/ui/ColumnFit.h"
#include "support/ShownText.h"
#include "support/WaitUntil.h"

#include <QHeaderView>
#include <QListWidget>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kConference = QStringLiteral("Conference Room West and Executive Boardroom Annex");
const QString kLobby = QStringLiteral("Ground Floor Lobby and Reception by Entrance Halls");
const QString kPresentation = QStringLiteral("Presentation with Lectern Spotlights and Screen Up");

// A window holding a table of names: a short column, text columns, and a
// colour column that keeps its width.
class SharedTable : public ::testing::Test {
protected:
    static constexpr int kColour = 3;

    void open(const QList<QStringList>& rows, int width = 400) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        table = new QTableWidget(0, 4, window.get());
        table->setHorizontalHeaderLabels(
            {QStringLiteral("Area"), QStringLiteral("Trigger"), QStringLiteral("Label"), QString()});
        table->verticalHeader()->hide();
        layout->addWidget(table);
        fill(rows);
        columnfit::shareWidth(table, {kColour});
        window->resize(width, 300);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() && table->viewport()->width() > 0; }));
        settle();
    }

    void fill(const QList<QStringList>& rows) {
        table->setRowCount(0);
        for (const QStringList& cells : rows) {
            const int row = table->rowCount();
            table->insertRow(row);
            for (int c = 0; c < cells.size(); ++c)
                table->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }

    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // What a cell's text needs to show whole, as the view draws it.
    int need(int row, int column) const {
        return columnfit::cellWidth(table, table->item(row, column)->text());
    }
    bool cut(int row, int column) const { return table->columnWidth(column) < need(row, column); }
    QString hover(int row, int column) const { return shownTip(table->item(row, column)->toolTip()); }
    int freeWidth() const { return window->screen()->availableGeometry().width(); }

    std::unique_ptr<QWidget> window;
    QTableWidget* table = nullptr;
};

} // namespace

// Where the screen has room, the window grows to show every name whole, and
// width left over goes to the last text column, not to empty space.
TEST_F(SharedTable, NamesShowWholeWhereTheScreenHasRoom) {
    open({{QStringLiteral("12"), kConference, QStringLiteral("Evening")},
          {QStringLiteral("5"), QStringLiteral("Lobby"), QStringLiteral("All Off")}});
    ASSERT_LE(window->frameGeometry().width(), freeWidth());
    const int colour = table->columnWidth(kColour);
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 3; ++c) {
            EXPECT_FALSE(cut(row, c))
                << row << "," << c << ": " << table->columnWidth(c) << " < " << need(row, c);
            EXPECT_TRUE(hover(row, c).isEmpty()) << row << "," << c;
        }
    EXPECT_EQ(table->horizontalHeader()->length(), table->viewport()->width());
    EXPECT_EQ(table->columnWidth(kColour), colour);

    // A window made wider by hand gives the width to the last text column.
    const int label = table->columnWidth(2);
    window->resize(window->width() + 100, window->height());
    settle();
    EXPECT_EQ(table->columnWidth(2), label + 100);
    EXPECT_EQ(table->columnWidth(kColour), colour);
}

// Where names need more than the screen has, the window takes the screen's
// width, the short column still shows whole, the long ones share what is left
// alike and show their whole text on hover; once a cell has room again, its
// hover text goes.
TEST_F(SharedTable, WhereTheScreenIsTooNarrowTheRestShowsOnHover) {
    const QString twice = kConference + QStringLiteral(" to ") + kPresentation;
    open({{QStringLiteral("12"), twice, twice + QStringLiteral(" and ") + kLobby}});
    ASSERT_GT(need(0, 1) + need(0, 2), freeWidth()) << "the names are to be too long for the screen";
    EXPECT_LE(window->frameGeometry().width(), freeWidth());
    EXPECT_GE(window->frameGeometry().width(), freeWidth() - 2 * table->fontMetrics().averageCharWidth());
    EXPECT_FALSE(cut(0, 0));
    EXPECT_TRUE(hover(0, 0).isEmpty());
    for (int c : {1, 2}) {
        EXPECT_TRUE(cut(0, c)) << c;
        EXPECT_EQ(hover(0, c), table->item(0, c)->text()) << c;
    }
    EXPECT_LE(std::abs(table->columnWidth(1) - table->columnWidth(2)), 1);

    // Shorter names, set later: they show whole, without hover texts.
    table->item(0, 1)->setText(kConference);
    table->item(0, 2)->setText(QStringLiteral("Evening"));
    ASSERT_TRUE(waitUntil([&] { return hover(0, 1).isEmpty() && hover(0, 2).isEmpty(); }));
    EXPECT_FALSE(cut(0, 1));
    EXPECT_FALSE(cut(0, 2));
}

// Rows that come once the window shows widen it, as far as the screen lets.
TEST_F(SharedTable, RowsAddedLaterWidenTheWindow) {
    open({{QStringLiteral("5"), QStringLiteral("Lobby"), QStringLiteral("All Off")}}, 200);
    const int before = window->width();
    fill({{QStringLiteral("12"), kConference, QStringLiteral("Evening")}});
    // The window takes the width once its layout has been redone.
    ASSERT_TRUE(waitUntil([&] { return window->width() > before && !cut(0, 1) && !cut(0, 2); }));
    EXPECT_GE(window->width(), table->width());
    EXPECT_LE(window->frameGeometry().width(), freeWidth());
}

// A list shows its entries whole where the screen has room; an entry longer
// than the screen allows shows its beginning and its whole text on hover.
TEST(SharedList, EntriesShowWholeOrOnHover) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    layout->addWidget(list);
    list->addItems({QStringLiteral("Channel 1 ") + kConference, QStringLiteral("Channel 2")});
    columnfit::shareWidth(list);
    window.resize(150, 300);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const int room = list->viewport()->width();
    EXPECT_GE(room, list->sizeHintForIndex(list->model()->index(0, 0)).width());
    EXPECT_TRUE(list->item(0)->toolTip().isEmpty());

    const QString endless = (kConference + QLatin1Char(' ')).repeated(6);
    list->item(1)->setText(endless);
    ASSERT_TRUE(waitUntil([&] { return !list->item(1)->toolTip().isEmpty(); }));
    EXPECT_EQ(shownTip(list->item(1)->toolTip()), endless);
    EXPECT_TRUE(list->item(0)->toolTip().isEmpty());
    EXPECT_LE(window.frameGeometry().width(), window.screen()->availableGeometry().width());
}
