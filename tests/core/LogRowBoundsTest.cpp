#include "core/Database.h"
#include "core/DebugLog.h"
#include "core/LogBounds.h"
#include "core/Monitor.h"
#include "core/Station.h"
#include "core/ui/DebugForm.h"
#include "support/LogCapture.h"
#include "support/TempStation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The count a cut text names, or -1 when it says no cut.
qsizetype cutCount(const QString& text) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("… \\(cut: (\\d+) characters\\)$")).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Whether `shown` is `whole` cut as the logs cut it: its start, then the note
// naming what was left out.
void expectCutFrom(const QString& shown, const QString& whole, qsizetype most) {
    EXPECT_LE(shown.size(), most);
    const qsizetype left = cutCount(shown);
    ASSERT_GT(left, 0) << shown.left(80).toStdString();
    const qsizetype kept = whole.size() - left;
    EXPECT_EQ(shown.left(kept), whole.left(kept));
    EXPECT_EQ(shown.size() - kept, QStringLiteral("… (cut: %1 characters)").arg(left).size());
}

QString twoMegabytes(QChar c) {
    return QString(2 * 1024 * 1024, c);
}

// The size of a database file with its write-ahead log.
qint64 onDisk(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

TEST(LogBounds, ATextPastItsBoundKeepsItsStartAndSaysHowMuchWasCut) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        qsizetype most;
        bool cut;
    } cases[] = {
        {"short", QStringLiteral("Macro Started !"), 100, false},
        {"exactly the bound", QString(100, u'a'), 100, false},
        {"one past the bound", QString(101, u'a'), 100, true},
        {"two megabytes", twoMegabytes(u'n'), 260, true},
        {"a pair at the border", QString(230, u'x') + face.repeated(100), 260, true},
        {"pairs throughout", face.repeated(5000), 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = logbound::cut(c.text, c.most);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        expectCutFrom(shown, c.text, c.most);
        // No half of a character is left at the cut.
        const qsizetype kept = c.text.size() - cutCount(shown);
        EXPECT_FALSE(shown.at(kept - 1).isHighSurrogate());
        EXPECT_FALSE(shown.toUtf8().contains("\xEF\xBF\xBD")) << "a broken character";
    }
}

// A script asks 300 times for a macro whose name is 2 MB long: each "does not
// exist" entry keeps the name's start and says the cut, in the grid, the event
// log and the program's log alike, and the event log grows by kilobytes a row.
TEST(LogRowBounds, AnEntryOfMegabytesIsCutAlikeInTheGridTheEventLogAndTheProgramsLog) {
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    ts->config().EnableMonitorLog = 1;
    Monitor& monitor = ts->monitor();
    const QString path = ts->folder().monitorLogPath();
    // The log file as it stands once it is in use.
    monitor.add(
        {QStringLiteral("System"), {}, {}, monitor.nowStamp(), QStringLiteral("first"), {}, {}, {}, {}});
    QCoreApplication::processEvents();
    const qint64 before = onDisk(path);

    const QString name = twoMegabytes(u'n');
    const QString comments = QStringLiteral("Attempted to Start but Does not exist ! ") + twoMegabytes(u'c');
    const QString hex = twoMegabytes(u'h');
    LogCapture log;
    for (int i = 0; i < 300; ++i) {
        monitor.add({QStringLiteral("ERROR ***"),
                     hex,
                     name,
                     monitor.nowStamp(),
                     comments,
                     QStringLiteral("5"),
                     QStringLiteral("2"),
                     {},
                     {}});
        if (i % 50 == 49)
            QCoreApplication::processEvents(); // the turns of the loop commit the rows
    }
    QCoreApplication::processEvents();
    monitor.closeEventLog();
    EXPECT_LT(onDisk(path) - before, 10 * 1024 * 1024);

    // The grid.
    const MonitorEntry shown = monitor.entries().last();
    expectCutFrom(shown.Macro, name, logbound::kEntryFieldChars);
    expectCutFrom(shown.Hexstring, hex, logbound::kEntryFieldChars);
    expectCutFrom(shown.Comments, comments, logbound::kCommentsChars);
    EXPECT_EQ(shown.Area, QStringLiteral("5"));
    EXPECT_EQ(shown.Preset, QStringLiteral("2"));

    // The event log holds what the grid shows.
    const QString connection = db::uniqueConnectionName(QStringLiteral("bounds"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        d.setDatabaseName(path);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*), MAX(length(Macro) + length(Hexstring) + "
                                          "length(Comments)) FROM EventLog WHERE Origin = 'ERROR ***'")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 300);
        EXPECT_LE(q.value(1).toLongLong(), logbound::kEntryChars);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT Macro, Hexstring, Comments FROM EventLog ORDER BY ID DESC "
                                          "LIMIT 1")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), shown.Macro);
        EXPECT_EQ(q.value(1).toString(), shown.Hexstring);
        EXPECT_EQ(q.value(2).toString(), shown.Comments);
    }
    QSqlDatabase::removeDatabase(connection);

    // The program's log: one bounded line per entry, the same cut texts.
    const QStringList lines = log.all().split(QLatin1Char('\n')).filter(QStringLiteral("ERROR ***"));
    ASSERT_EQ(lines.size(), 300);
    for (const QString& line : lines)
        EXPECT_LE(line.size(), logbound::kEntryChars + 20);
    EXPECT_TRUE(lines.last().contains(shown.Macro));
    EXPECT_TRUE(lines.last().contains(shown.Comments));
}

// A debug trace of a text from outside is held, shown and logged cut.
TEST(LogRowBounds, ADebugTraceOfMegabytesIsCutInTheTraceAndTheLog) {
    DebugLog trace;
    QStringList signalled;
    QObject::connect(&trace, &DebugLog::lineAdded, [&](const QString& line) { signalled << line; });
    LogCapture log;
    const QString whole = QStringLiteral("no e-mail named ") + twoMegabytes(u'e');
    trace.AddDebug(whole);
    trace.AddDebug(QStringLiteral("Create \\Planview Drawings Folder"));

    ASSERT_EQ(trace.lines().size(), 2);
    expectCutFrom(trace.lines().first(), whole, logbound::kTraceChars);
    EXPECT_EQ(trace.lines().last(), QStringLiteral("Create \\Planview Drawings Folder"));
    EXPECT_EQ(signalled, trace.lines());
    EXPECT_TRUE(log.all().contains(trace.lines().first()));
    EXPECT_LT(log.all().size(), logbound::kTraceChars + 200);
}

// However many traces come within the trace's life, it (and the debug window
// showing it) keeps the newest kMaxLines: the oldest go first.
TEST(LogRowBounds, AFloodOfTracesKeepsTheNewestInTheTraceAndItsWindow) {
    DebugLog trace;
    DebugForm window(trace);
    const qsizetype flood = DebugLog::kMaxLines + 1234;
    for (qsizetype i = 0; i < flood; ++i)
        trace.AddDebug(QString::number(i));
    ASSERT_EQ(trace.lines().size(), DebugLog::kMaxLines);
    EXPECT_EQ(trace.lines().first(), QString::number(flood - DebugLog::kMaxLines));
    EXPECT_EQ(trace.lines().last(), QString::number(flood - 1));
    const auto* list = window.findChild<QListWidget*>(QStringLiteral("List1"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), DebugLog::kMaxLines);
    EXPECT_EQ(list->item(0)->text(), trace.lines().first());
    EXPECT_EQ(list->item(list->count() - 1)->text(), trace.lines().last());
}
