#include "ConfigPageFixture.h"

#include "config/DCacheImport.h"
#include "core/NameWidths.h"
#include "support/OutOfMemoryHook.h"
#include "support/ThreadCpu.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The DCache folder of a station with its three files, each a header line
// and the records given.
class DCacheImportTest : public ConfigPageTest {
public:
    void SetUp() override {
        ConfigPageTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    QString folder() const { return ts.path(QStringLiteral("DCache")); }
    void write(const char* file, const QStringList& records, const char* eol = "\r\n") {
        QFile f(QDir(folder()).filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes = QByteArrayLiteral("header line");
        for (const QString& r : records)
            bytes += eol + r.toLatin1();
        bytes += eol;
        f.write(bytes);
    }
    void writeAll() {
        write("areas.txt", {QStringLiteral("1,5,\"Lobby\",x"), QStringLiteral("2,9,\"Hall\",x")});
        write("Preset.txt", {QStringLiteral("0,1,0,\"Bright\""), QStringLiteral("0,2,3,\"Dim\"")});
        write("lch.txt", {QStringLiteral("0,1,0,x,\"Downlights\",y"), QStringLiteral("0,2,1,x,\"Wall\",y")});
    }
    DCacheImport::Outcome run(DCacheImport::Mode mode, bool areas = true, bool presets = true,
                              bool channels = true) {
        DCacheImport::Options o;
        o.mode = mode;
        o.areas = areas;
        o.presets = presets;
        o.channels = channels;
        DCacheImport import(ts->MainDb(), folder());
        std::optional<DCacheImport::Outcome> outcome;
        QObject::connect(&import, &DCacheImport::finished,
                         [&outcome](const DCacheImport::Outcome& o) { outcome = o; });
        import.start(o);
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
        return outcome.value_or(DCacheImport::Outcome());
    }
    QStringList rows(const QString& sql) {
        QStringList out;
        QSqlQuery q(ts->MainDb());
        EXPECT_TRUE(q.exec(sql));
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList areaNames() {
        return rows(QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY Area_ID"));
    }
    QStringList presetNames() {
        return rows(QStringLiteral("SELECT Area, Preset, PresetName FROM PresetNames ORDER BY Preset_ID"));
    }
    QStringList channelNames() {
        return rows(
            QStringLiteral("SELECT Area, Channel, Channelname FROM AreaChannels ORDER BY AreaChannels_ID"));
    }
};

TEST_F(DCacheImportTest, NamesAreStrippedAndNumbersCountFromOneThroughTheAreaMap) {
    write("areas.txt", {QStringLiteral("1,5,\"Lo-bby!\",x"), QStringLiteral(" 2 , 9.5 ,'Hall 2',x,more")});
    write("Preset.txt", {QStringLiteral("0,1,0,\"Bright\""), QStringLiteral("0,2,95,\"Last One\"")}, "\n");
    write("lch.txt", {QStringLiteral("0,1,0,x,\"Down, lights\",y"), QStringLiteral("0,2,11,x,\"Wall\",y")});
    const DCacheImport::Outcome outcome = run(DCacheImport::Mode::Clear);
    EXPECT_EQ(outcome.message, DCacheImport::successText());
    EXPECT_EQ(outcome.icon, QMessageBox::Information);
    EXPECT_EQ(areaNames(), (QStringList{"5|Lobby", "10|Hall 2"}));
    EXPECT_EQ(presetNames(), (QStringList{"5|1|Bright", "10|96|Last One"}));
    // A comma ends the name field, and its last character counts as the
    // closing quote, whatever it is.
    EXPECT_EQ(channelNames(), (QStringList{"5|1|Dow", "10|12|Wall"}));
}

TEST_F(DCacheImportTest, ModesDecideWhatAnAreaNamedTwiceKeeps) {
    struct Case {
        DCacheImport::Mode mode;
        QStringList expected;
    };
    const Case cases[] = {{DCacheImport::Mode::Clear, {"5|A"}},
                          {DCacheImport::Mode::Overwrite, {"5|B", "7|Kept"}},
                          {DCacheImport::Mode::Append, {"5|Old", "7|Kept"}}};
    write("areas.txt", {QStringLiteral("1,5,\"A\",x"), QStringLiteral("2,5,\"B\",x")});
    write("Preset.txt", {});
    write("lch.txt", {});
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.mode));
        exec(QStringLiteral("DELETE FROM AreaNames"));
        exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Old'), (7, 'Kept')"));
        EXPECT_TRUE(run(k.mode).succeeded);
        EXPECT_EQ(areaNames(), k.expected);
    }
}

TEST_F(DCacheImportTest, AMissingFileStopsTheImportWithItsMessage) {
    writeAll();
    exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (99, 'Gone')"));
    exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (1, 1, 'Kept')"));
    exec(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (1, 1, 'Kept')"));
    ASSERT_TRUE(QFile::remove(QDir(folder()).filePath(QStringLiteral("Preset.txt"))));
    // The names are exact: another spelling is not the file.
    write("preset.txt", {QStringLiteral("0,1,0,\"Bright\"")});
    const DCacheImport::Outcome outcome = run(DCacheImport::Mode::Clear);
    EXPECT_EQ(outcome.message,
              QStringLiteral(
                  "DCache Presets file not found.\r\n\r\nYou need to make sure the following files appear in "
                  "the \\Dcache Folder that exists in the Lumaroth Installation Folder\r\n\r\n"
                  "areas.txt\r\npreset.txt\r\nlch.txt\r\n"));
    EXPECT_EQ(outcome.icon, QMessageBox::Critical);
    EXPECT_EQ(areaNames(), (QStringList{"5|Lobby", "9|Hall"}));
    EXPECT_EQ(presetNames(), QStringList{"1|1|Kept"});
    EXPECT_EQ(channelNames(), QStringList{"1|1|Kept"});
}

TEST_F(DCacheImportTest, AFaultyFileLeavesItsTableAsItWasAndNamesTheFile) {
    struct Case {
        const char* what;
        const char* file;
        QStringList records;
    };
    const Case cases[] = {
        {"area name last", "areas.txt", {QStringLiteral("1,5,\"Lobby\",x"), QStringLiteral("2,9,\"Hall\"")}},
        {"area index too large",
         "areas.txt",
         {QStringLiteral("1,5,\"Lobby\",x"), QStringLiteral("257,9,\"Hall\",x")}},
        {"preset line short", "Preset.txt", {QStringLiteral("0,1,0,\"Bright\""), QStringLiteral("0,1")}},
        {"channel index negative",
         "lch.txt",
         {QStringLiteral("0,1,0,x,\"A\",y"), QStringLiteral("0,-1,0,x,\"B\",y")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        writeAll();
        write(k.file, k.records);
        for (const char* table : {"AreaNames", "PresetNames", "AreaChannels"})
            exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (1, 'Before')"));
        exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (1, 1, 'Before')"));
        exec(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (1, 1, 'Before')"));
        const DCacheImport::Outcome outcome = run(DCacheImport::Mode::Clear);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.icon, QMessageBox::Information);
        EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("There was an error ")));
        EXPECT_TRUE(outcome.message.contains(QString::fromLatin1(k.file) + QStringLiteral(" line 3")))
            << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.endsWith(QStringLiteral(
            " during importing the DCache files. The files may be corrupt or in the wrong format.\r\n"
            "Try re-generating the DCache files before retrying this operation\r\n\r\n(Lumaroth has "
            "been tested with Voruro 846 as the baseline format for DCache files)")));
        const QString file = QString::fromLatin1(k.file);
        const bool areasFailed = file == QLatin1String("areas.txt");
        const bool channelsFailed = file == QLatin1String("lch.txt");
        // The faulty file's table is as it was, the files after it are not
        // read, and a file before it is imported.
        const QStringList areasBefore{QStringLiteral("1|Before")};
        const QStringList areasImported{QStringLiteral("5|Lobby"), QStringLiteral("9|Hall")};
        const QStringList presetsBefore{QStringLiteral("1|1|Before")};
        const QStringList presetsImported{QStringLiteral("5|1|Bright"), QStringLiteral("9|4|Dim")};
        EXPECT_EQ(areaNames(), areasFailed ? areasBefore : areasImported);
        EXPECT_EQ(presetNames(), channelsFailed ? presetsImported : presetsBefore);
        EXPECT_EQ(channelNames(), QStringList{QStringLiteral("1|1|Before")});
    }
}

// Names longer than their columns are cut to them and told once, in the
// closing message; a file that fails afterwards keeps the note of the files
// kept before it, and its own cut names are not counted.
TEST_F(DCacheImportTest, NamesLongerThanTheirColumnsAreCutAndToldOnce) {
    const QString longName = QStringLiteral("Long ") + QStringLiteral("x").repeated(200);
    const QString cut = longName.left(namewidth::kAreaName);
    write("areas.txt", {QStringLiteral("1,5,\"%1\",x").arg(longName), QStringLiteral("2,9,\"Hall\",x")});
    write("Preset.txt", {QStringLiteral("0,1,0,\"%1\"").arg(longName), QStringLiteral("0,2,3,\"Dim\"")});
    write("lch.txt",
          {QStringLiteral("0,1,0,x,\"%1\",y").arg(longName), QStringLiteral("0,2,1,x,\"Wall\",y")});
    DCacheImport::Outcome outcome = run(DCacheImport::Mode::Clear);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.message, DCacheImport::successText() +
                                   QStringLiteral("\r\n\r\n3 names were longer than 50 characters and were "
                                                  "cut to their first 50."));
    EXPECT_EQ(areaNames(), (QStringList{"5|" + cut, "9|Hall"}));
    EXPECT_EQ(presetNames(), (QStringList{"5|1|" + cut, "9|4|Dim"}));
    EXPECT_EQ(channelNames(), (QStringList{"5|1|" + cut, "9|2|Wall"}));

    write("lch.txt", {QStringLiteral("0,1,0,x,\"%1\",y").arg(longName), QStringLiteral("0,2")});
    outcome = run(DCacheImport::Mode::Clear);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("There was an error ")));
    EXPECT_TRUE(outcome.message.endsWith(
        QStringLiteral("\r\n\r\n2 names were longer than 50 characters and were cut to their first 50.")))
        << outcome.message.toStdString();
    EXPECT_EQ(channelNames(), (QStringList{"5|1|" + cut, "9|2|Wall"}));
}

TEST_F(DCacheImportTest, ThePresetsAloneStillTakeTheirAreasFromTheAreaFile) {
    writeAll();
    exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Mine')"));
    EXPECT_TRUE(run(DCacheImport::Mode::Overwrite, false, true, false).succeeded);
    EXPECT_EQ(areaNames(), QStringList{"5|Mine"});
    EXPECT_EQ(presetNames(), (QStringList{"5|1|Bright", "9|4|Dim"}));
    EXPECT_TRUE(channelNames().isEmpty());
}

TEST_F(DCacheImportTest, TheDialogsButtonAndModes) {
    writeAll();
    form();
    openGate();
    QCheckBox* boxesOf[3] = {child<QCheckBox>("ImportAreaNamesCheckBox"),
                             child<QCheckBox>("ImportPresetNamesCheckBox"),
                             child<QCheckBox>("ImportChannelNamesCheckBox")};
    EXPECT_TRUE(child<QRadioButton>("ClearDatabaseFirstOption")->isChecked());
    for (QCheckBox* b : boxesOf)
        EXPECT_TRUE(b->isChecked() && !b->isEnabled());

    child<QRadioButton>("AppendEntriesOption")->setChecked(true);
    for (QCheckBox* b : boxesOf)
        EXPECT_TRUE(b->isEnabled());
    boxesOf[0]->setChecked(false);
    boxesOf[2]->setChecked(false);
    child<QPushButton>("ImportDCacheButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !boxes.texts().isEmpty(); }, 30000));
    EXPECT_EQ(boxes.texts(), QStringList{DCacheImport::successText()});
    EXPECT_TRUE(areaNames().isEmpty());
    EXPECT_EQ(presetNames(), (QStringList{"5|1|Bright", "9|4|Dim"}));

    child<QRadioButton>("OverwriteEntriesOption")->setChecked(true);
    EXPECT_FALSE(boxesOf[0]->isChecked()); // values stay as they were
    child<QRadioButton>("ClearDatabaseFirstOption")->setChecked(true);
    for (QCheckBox* b : boxesOf)
        EXPECT_TRUE(b->isChecked() && !b->isEnabled());
    boxes.clear();
    child<QPushButton>("ImportDCacheButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !boxes.texts().isEmpty(); }, 30000));
    EXPECT_EQ(boxes.texts(), QStringList{DCacheImport::successText()});
    EXPECT_EQ(areaNames(), (QStringList{"5|Lobby", "9|Hall"}));
    EXPECT_EQ(channelNames(), (QStringList{"5|1|Downlights", "9|2|Wall"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

// The import as the operator starts it: the dialog's button, and the one
// message that ends it.
class DCacheButtonTest : public DCacheImportTest {
public:
    void SetUp() override {
        DCacheImportTest::SetUp();
        form();
        openGate();
        button = child<QPushButton>("ImportDCacheButton");
        ASSERT_NE(button, nullptr);
    }
    // A file of a header and `lines` lines made as they are written.
    void writeLines(const char* file, int lines, const std::function<QByteArray(int)>& line) {
        QFile f(QDir(folder()).filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes = "header line\r\n";
        for (int i = 0; i < lines; ++i)
            bytes += line(i) + "\r\n";
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Clicks the button and waits for the import's message; afterwards the
    // dialog is free again.
    void importNow() {
        const qsizetype before = boxes.shown().size();
        button->click();
        ASSERT_TRUE(waitUntil([&] { return boxes.shown().size() > before; }, 60000));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(waitCursorOn());
    }
    // The hourglass over the dialog.
    bool waitCursorOn() const {
        QWidget* dialog = button->window();
        return dialog->testAttribute(Qt::WA_SetCursor) && dialog->cursor().shape() == Qt::WaitCursor;
    }
    void setNamesBefore() {
        for (const char* table : {"AreaNames", "PresetNames", "AreaChannels"})
            exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (1, 'Before')"));
        exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (1, 1, 'Before')"));
        exec(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (1, 1, 'Before')"));
    }
    // Whether the names are those setNamesBefore() left.
    ::testing::AssertionResult namesUnchanged() {
        const QStringList now = areaNames() + presetNames() + channelNames();
        if (now == QStringList({"1|Before", "1|1|Before", "1|1|Before"}))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the names are now " << now.size() << " rows from "
                                             << now.mid(0, 3).join(QStringLiteral(" / ")).toStdString();
    }

    QPushButton* button = nullptr;
};

} // namespace

// A file past any of its bounds refuses the whole import with one message
// that names it, and no table changes, those of the files read before it
// included.
TEST_F(DCacheButtonTest, AFilePastABoundIsRefusedByNameAndNothingChanges) {
    struct Case {
        const char* what;
        const char* file;
        int lines;
        std::function<QByteArray(int)> line;
        QString reason;
    };
    const QString larger =
        QStringLiteral("it is larger than %1 MB").arg(DCacheImport::kMaxDCacheFileBytes >> 20);
    const Case cases[] = {
        {"areas past the size bound", "areas.txt", int(DCacheImport::kMaxDCacheFileBytes / 16) + 1,
         [](int i) { return "1,5,\"Lobby " + QByteArray::number(i % 1000).rightJustified(3, '0') + "\",x"; },
         larger},
        {"presets past the size bound", "Preset.txt", int(DCacheImport::kMaxDCacheFileBytes / 32) + 1,
         [](int i) { return "0,1," + QByteArray::number(i % 96) + ",\"Preset name of the area\""; }, larger},
        {"channels past the line bound", "lch.txt", DCacheImport::kMaxDCacheLines,
         [](int) { return QByteArray("0,1,0,x,\"A\",y"); },
         QStringLiteral("it has more than %1 lines").arg(DCacheImport::kMaxDCacheLines)},
        {"presets past the names bound", "Preset.txt", DCacheImport::kMaxDCacheNames + 1,
         [](int i) { return "0,1," + QByteArray::number(i) + ",\"P\""; },
         QStringLiteral("it holds more than %1 names").arg(DCacheImport::kMaxDCacheNames)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll();
        writeLines(c.file, c.lines, c.line);
        ASSERT_FALSE(HasFatalFailure());
        setNamesBefore();
        boxes.clear();
        importNow();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(namesUnchanged());
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown().first().text,
                  QStringLiteral("The DCache file %1 is too big to import: %2.\r\n\r\nNothing was changed.")
                      .arg(QString::fromLatin1(c.file), c.reason));
    }
}

// A file of very many lines within the bounds is read while the event loop
// goes on turning: the names it gives are written once, and the loop is
// never held for long. It names 480 presets over and over; as it is written
// over the names, the last of each wins.
TEST_F(DCacheButtonTest, AFileOfManyLinesImportsWithoutHoldingTheLoop) {
    constexpr int kPresets = 480; // five areas of 96
    constexpr int kLines = kPresets * 416;
    static_assert(kLines < DCacheImport::kMaxDCacheLines);
    write("areas.txt", {"1,11,\"A\",x", "2,12,\"B\",x", "3,13,\"C\",x", "4,14,\"D\",x", "5,15,\"E\",x"});
    writeLines("Preset.txt", kLines, [](int i) {
        const int preset = i % kPresets;
        return "0," + QByteArray::number(preset / 96 + 1) + "," + QByteArray::number(preset % 96) +
               ",\"Round " + QByteArray::number(i / kPresets) + "\"";
    });
    write("lch.txt", {"0,1,0,x,\"Spot\",y"});
    ASSERT_FALSE(HasFatalFailure());
    child<QRadioButton>("OverwriteEntriesOption")->setChecked(true);

    // The main thread's processor time between two ticks is the work of
    // whatever ran on the loop in between (the test's own work before each
    // import is left out). An import that held the loop would do so each
    // time; a turn the machine happens to slow does not, so the longest turn
    // of each import is taken at its median over the imports.
    QTimer ticker;
    qint64 lastCpu = threadCpuMs();
    qint64 longestCpu = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 cpu = threadCpuMs();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastCpu = cpu;
    });
    ticker.start(5);
    constexpr int kImports = 3;
    std::vector<qint64> longest;
    for (int run = 0; run < kImports; ++run) {
        SCOPED_TRACE(run);
        exec(QStringLiteral("DELETE FROM PresetNames"));
        boxes.clear();
        lastCpu = threadCpuMs();
        longestCpu = 0;
        importNow();
        ASSERT_FALSE(HasFatalFailure());
        longest.push_back(longestCpu);
        EXPECT_EQ(boxes.texts(), QStringList{DCacheImport::successText()});
        const QStringList presets = presetNames();
        ASSERT_EQ(presets.size(), kPresets);
        const QString last = QStringLiteral("Round %1").arg(kLines / kPresets - 1);
        EXPECT_EQ(presets.first(), QStringLiteral("11|1|") + last);
        EXPECT_EQ(presets.last(), QStringLiteral("15|96|") + last);
    }
    std::nth_element(longest.begin(), longest.begin() + kImports / 2, longest.end());
    EXPECT_LT(longest[size_t(kImports / 2)], 100);
}

namespace {

// Makes the reading of one DCache file run out of memory while held.
using OutOfMemoryAt = OutOfMemoryOn<&importread::setPartOpenedHook>;

} // namespace

// A reading that runs out of memory on its worker refuses the import like a
// bound does, by the file's name, with nothing changed; the station goes on,
// and the same files import once there is memory.
TEST_F(DCacheButtonTest, AReadingThatRunsOutOfMemoryRefusesTheImport) {
    writeAll();
    setNamesBefore();
    {
        const OutOfMemoryAt failing("Preset.txt");
        importNow();
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(namesUnchanged());
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("The DCache file Preset.txt is too big to import: there "
                                         "is not enough memory to read it.\r\n\r\nNothing was "
                                         "changed.")});
    boxes.clear();
    importNow();
    EXPECT_EQ(boxes.texts(), QStringList{DCacheImport::successText()});
    EXPECT_EQ(presetNames(), (QStringList{"5|1|Bright", "9|4|Dim"}));
}

namespace {

std::atomic<bool> presetsOpened{false};

} // namespace

// A dialog that goes while its files are read (the station ends) stops the
// reading at once rather than waiting for it; nothing is written and nothing
// is said.
TEST_F(DCacheButtonTest, ADialogThatGoesStopsItsReadingAtOnce) {
    writeAll();
    writeLines("Preset.txt", 200000, [](int i) { return "0,1," + QByteArray::number(i % 96) + ",\"Name\""; });
    ASSERT_FALSE(HasFatalFailure());
    setNamesBefore();
    presetsOpened = false;
    importread::setPartOpenedHook([](const QString& opened) {
        if (opened == QLatin1String("Preset.txt"))
            presetsOpened = true;
    });
    button->click();
    const bool reading = waitUntil([] { return presetsOpened.load(); }, 30000);
    QElapsedTimer going;
    going.start();
    config.reset();
    const qint64 took = going.elapsed();
    importread::setPartOpenedHook(nullptr);
    ASSERT_TRUE(reading);
    // Far below what a reading that did not stop is given.
    EXPECT_LT(took, 1000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(namesUnchanged());
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}
