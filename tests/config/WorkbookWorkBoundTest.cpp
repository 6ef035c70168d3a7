#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "config/NameImportFixture.h"
#include "config/WorkbookFiles.h"
#include "config/WorkbookReading.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/ThreadCpu.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace workbookfiles;

namespace {

// One table of one row, naming area `area`, repeated a million times: about
// 150 bytes that ask for a million rows.
QString repeatedRowTable(int area) {
    return QStringLiteral(
               "<table:table><table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell>"
               "<text:p>%1</text:p></table:table-cell></table:table-row></table:table>")
        .arg(area);
}

// An .ods of `count` such tables, after a first table of names when `names`.
void writeManyTables(const QString& path, int count, bool names) {
    QString tables = names ? odsNamesTable(QStringLiteral("Names")) : QString();
    tables.reserve(tables.size() + qsizetype(count) * 160);
    for (int i = 0; i < count; ++i)
        tables += repeatedRowTable(1000 + i);
    writeZip(path, odsMembers(odsContent(QStringLiteral("<?xml version=\"1.0\"?>"), tables).toUtf8()));
}

// A reading on a worker, as the import runs it, watched from here: what it
// gave, the processor time its thread took, and the progress seen on the
// way. One that takes longer than `deadlineMs` is told to stop (and is then
// waited for), so that it fails its test rather than holding the suite.
struct WatchedRead {
    sheetimport::SheetRead read;
    qint64 cpuMs = -1;
    bool inTime = false;
    QList<int> percents; // each new value seen, in order
};

WatchedRead readWatched(const QString& path, int deadlineMs = 60000) {
    auto progress = std::make_shared<sheetimport::ReadProgress>();
    auto result = std::make_shared<sheetimport::SheetRead>();
    auto cpu = std::make_shared<std::atomic<qint64>>(-1);
    std::unique_ptr<QThread> thread(QThread::create([path, progress, result, cpu] {
        const qint64 start = threadCpuMs();
        *result = sheetimport::readSheetBounded(path, progress.get());
        *cpu = threadCpuMs() - start;
    }));
    WatchedRead watched;
    const QDeadlineTimer deadline(deadlineMs);
    thread->start();
    watched.inTime = true;
    while (!thread->wait(1)) {
        const int percent = importread::percentDone(*progress);
        if (watched.percents.isEmpty() || watched.percents.last() != percent)
            watched.percents << percent;
        if (deadline.hasExpired() && watched.inTime) {
            watched.inTime = false;
            progress->cancel = true;
        }
    }
    watched.read = *result;
    watched.cpuMs = *cpu;
    return watched;
}

// "Within seconds", with room for the sanitizers' build on a loaded machine,
// where the cores a thread shares with busy neighbours slow its own time too.
constexpr qint64 kSecondsOfWork = 20000;

class WorkbookWorkBoundTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// An .ods of many tables, each one row repeated a million times (2,000
// tables in a file of 2 KB; 105,000 in one that inflates to 16 MB): only the
// table read is walked, so each is read, or refused, within seconds. The
// tables left aside cost what the XML reader takes to pass them over.
TEST_F(WorkbookWorkBoundTest, ManyTablesOfRepeatedRowsAreReadOrRefusedWithinSeconds) {
    struct Case {
        const char* what;
        int tables;
        bool names;
        sheetimport::ReadStatus status;
    };
    const Case cases[] = {
        {"2,000 tables", 2000, false, sheetimport::ReadStatus::TooBig},
        {"names, then 2,000 tables", 2000, true, sheetimport::ReadStatus::Ok},
        {"names, then 105,000 tables", 105000, true, sheetimport::ReadStatus::Ok},
    };
    const QString file = path(QStringLiteral("AreaChannelNames.ods"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeManyTables(file, c.tables, c.names);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_LT(QFileInfo(file).size(), 512 * 1024); // a few hundred KB at most

        const WatchedRead watched = readWatched(file);
        EXPECT_TRUE(watched.inTime);
        EXPECT_LT(watched.cpuMs, kSecondsOfWork);
        ASSERT_EQ(watched.read.status, c.status) << watched.read.error.toStdString();
        if (c.names) {
            ASSERT_GE(watched.read.rows.size(), 7);
            EXPECT_EQ(watched.read.rows.at(6), QStringList({"5", "Foyer", "1", "Spot"}));
        } else {
            EXPECT_EQ(watched.read.error,
                      QStringLiteral("its names run past row %1").arg(sheetimport::kMaxSheetRows));
        }
    }
}

// The progress moves while a long reading goes on, not only at its end.
TEST_F(WorkbookWorkBoundTest, TheProgressOfALongReadingMoves) {
    const QString file = path(QStringLiteral("AreaChannelNames.ods"));
    writeManyTables(file, 105000, true);
    ASSERT_FALSE(HasFatalFailure());
    const WatchedRead watched = readWatched(file);
    EXPECT_TRUE(watched.inTime);
    QList<int> between; // values shown on the way, neither the start nor the end
    for (const int percent : watched.percents)
        if (percent > 0 && percent < 99)
            between << percent;
    EXPECT_GE(between.size(), 3) << watched.percents.size();
    EXPECT_TRUE(std::is_sorted(watched.percents.cbegin(), watched.percents.cend()));
}

namespace {

// An .xlsx whose sheet names area 5 in row 7, then holds `cells` empty cells.
void writeManyCells(const QString& path, qint64 cells) {
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet " + kSheetNs +
                       "><sheetData><row r=\"7\"><c r=\"A7\"><v>5</v></c></row><row r=\"8\">";
    sheet += QByteArray("<c/>").repeated(cells);
    sheet += "</row></sheetData></worksheet>";
    // Stored: so many alike cells would pass the bound on how far a member
    // may inflate beyond its packed size.
    writeZip(path,
             xlsxMembers(xlsxWorkbook(QStringLiteral("<?xml version=\"1.0\"?>")).toUtf8(), sheet,
                         xlsxShared(QStringLiteral("<?xml version=\"1.0\"?>")).toUtf8()),
             ZIP_CM_STORE);
}

} // namespace

// A sheet of more rows and cells than a workbook may ask to walk is refused
// within seconds, and the progress has moved with the cells walked.
TEST_F(WorkbookWorkBoundTest, ASheetPastTheWorkBoundIsRefused) {
    const QString file = path(QStringLiteral("AreaChannelNames.xlsx"));
    writeManyCells(file, sheetimport::kMaxCellsWalked);
    ASSERT_FALSE(HasFatalFailure());
    const WatchedRead watched = readWatched(file);
    EXPECT_TRUE(watched.inTime);
    EXPECT_LT(watched.cpuMs, kSecondsOfWork);
    EXPECT_EQ(watched.read.status, sheetimport::ReadStatus::TooBig);
    EXPECT_EQ(watched.read.error,
              QStringLiteral("it holds more than %1 rows and cells to read, repeats included")
                  .arg(sheetimport::kMaxCellsWalked));
}

// Workbooks as LibreOffice and Excel write them still read: several tables,
// each with the empty rest of its sheet as a row repeated a million times
// and its empty cells as one cell repeated; a full sheet of 65,530 rows of
// names, in either kind.
TEST_F(WorkbookWorkBoundTest, OrdinaryWorkbooksStillRead) {
    constexpr int kNames = sheetimport::kMaxSheetRows - sheetimport::kFirstRow + 1;
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const QString ods = path(QStringLiteral("AreaChannelNames.ods"));
    const QString xlsx = path(QStringLiteral("AreaChannelNames.xlsx"));

    // Sheet1 comes third: the two before it are walked, then it.
    writeZip(ods, odsMembers(odsContent(head, odsNamesTable(QStringLiteral("Notes")) +
                                                  odsNamesTable(QStringLiteral("Plan")) +
                                                  odsNamesTable(QStringLiteral("Sheet1")))
                                 .toUtf8()));
    ASSERT_FALSE(HasFatalFailure());
    sheetimport::SheetRead read = sheetimport::readSheetBounded(ods);
    ASSERT_EQ(read.status, sheetimport::ReadStatus::Ok) << read.error.toStdString();
    EXPECT_EQ(read.rows.value(6), QStringList({"5", "Foyer", "1", "Spot"}));

    // A full sheet: every row from 7 names an area (and in the .xlsx a
    // channel), each name of its own.
    QByteArray odsRows =
        "<table:table table:name=\"Sheet1\"><table:table-row table:number-rows-repeated=\"6\">"
        "<table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>";
    QByteArray xlsxRows;
    QByteArray shared = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                        "2006/main\">";
    odsRows.reserve(100 * kNames);
    xlsxRows.reserve(160 * kNames);
    shared.reserve(60 * kNames);
    for (int i = 0; i < kNames; ++i) {
        const QByteArray row = QByteArray::number(sheetimport::kFirstRow + i);
        const QByteArray area = QByteArray::number(1 + i / 256);
        const QByteArray channel = QByteArray::number(1 + i % 256);
        // As compact as the format allows: a full sheet comes near the bound on a part's size.
        odsRows.append("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"")
            .append(area)
            .append("\"/><table:table-cell><text:p>Room ")
            .append(row)
            .append("</text:p></table:table-cell></table:table-row>");
        xlsxRows.append("<row r=\"")
            .append(row)
            .append("\"><c r=\"A")
            .append(row)
            .append("\"><v>")
            .append(area);
        xlsxRows.append("</v></c><c r=\"B")
            .append(row)
            .append("\" t=\"s\"><v>")
            .append(QByteArray::number(2 * i));
        xlsxRows.append("</v></c><c r=\"C").append(row).append("\"><v>").append(channel);
        xlsxRows.append("</v></c><c r=\"D")
            .append(row)
            .append("\" t=\"s\"><v>")
            .append(QByteArray::number(2 * i + 1));
        xlsxRows.append("</v></c></row>");
        shared.append("<si><t>Room ")
            .append(row)
            .append("</t></si><si><t>Lamp Room ")
            .append(row)
            .append("</t></si>");
    }
    odsRows += "<table:table-row table:number-rows-repeated=\"983040\"><table:table-cell "
               "table:number-columns-repeated=\"1024\"/></table:table-row></table:table>";
    shared += "</sst>";
    QByteArray content =
        odsContent(head, odsNamesTable(QStringLiteral("Notes")) + QStringLiteral("$rows")).toUtf8();
    content.replace("$rows", odsRows);
    writeZip(ods, odsMembers(content));
    writeZip(xlsx, xlsxMembers(xlsxWorkbook(head).toUtf8(),
                               head.toUtf8() + "<worksheet " + kSheetNs + "><sheetData>" + xlsxRows +
                                   "</sheetData></worksheet>",
                               shared));
    ASSERT_FALSE(HasFatalFailure());
    const QStringList lastRow = {"256", "Room 65536", "250", "Lamp Room 65536"};
    for (const QString& file : {ods, xlsx}) {
        SCOPED_TRACE(file.toStdString());
        read = sheetimport::readSheetBounded(file);
        ASSERT_EQ(read.status, sheetimport::ReadStatus::Ok) << read.error.toStdString();
        ASSERT_EQ(read.rows.size(), sheetimport::kMaxSheetRows);
        // The .ods names areas only.
        const QStringList expected = file == ods ? lastRow.mid(0, 2) + QStringList({"", ""}) : lastRow;
        EXPECT_EQ(read.rows.last(), expected);
    }
}

namespace {

// The name import as the operator runs it from the configuration dialog.
class WorkbookImportTest : public NameImportFixture {
protected:
    QStringList names() {
        QStringList out;
        QSqlQuery q(ts->MainDb());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Area, AreaName FROM AreaNames UNION ALL SELECT Area, "
                                          "Channel || ':' || Channelname FROM AreaChannels")));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        return out;
    }
};

} // namespace

// Through the import: a workbook that asks for too much work is refused
// within seconds with the import's message, which names it, and no name
// changes.
TEST_F(WorkbookImportTest, AWorkbookThatAsksTooMuchWorkIsRefusedByNameAndChangesNothing) {
    struct Case {
        const char* file;
        std::function<void(const QString&)> write;
        QString why;
    };
    const Case cases[] = {
        {"AreaChannelNames.ods", [](const QString& p) { writeManyTables(p, 2000, false); },
         QStringLiteral("its names run past row %1").arg(sheetimport::kMaxSheetRows)},
        {"AreaChannelNames.xlsx", [](const QString& p) { writeManyCells(p, sheetimport::kMaxCellsWalked); },
         QStringLiteral("it holds more than %1 rows and cells to read, repeats included")
             .arg(sheetimport::kMaxCellsWalked)},
    };
    const QStringList before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        removeWorkbooks();
        c.write(ts.path(QLatin1String(c.file)));
        ASSERT_FALSE(HasFatalFailure());
        boxes.clear();
        button->click();
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 60000));
        EXPECT_EQ(names(), before);
        ASSERT_EQ(boxes.shown().size(), 2);
        EXPECT_EQ(boxes.shown().last().text,
                  QStringLiteral("The spreadsheet %1 is too big to import: %2.\r\n\r\nNothing was changed.")
                      .arg(QLatin1String(c.file), c.why));
    }
}
