/*
 * Writes small workbooks as .xlsx, .ods and .csv into a station's data folder, imports them
 * through the dialog's button and compares the name tables and message boxes with what is
 * expected. The click returns while the workbook is still being read, so a test waits for the
 * button to be enabled again before it looks at the result. The writers that take rows put the
 * first one on row 7, where the import starts to read. Later tests hand in workbooks that are too
 * big, damaged, full of entities or read without enough memory, and expect the names to stay
 * exactly as they were.
 */
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "config/NameImportFixture.h"
#include "config/SpreadsheetNameImport.h"
#include "config/WorkbookFiles.h"
#include "core/NameWidths.h"
#include "core/Station.h"
#include "support/MessageRecorder.h"
#include "support/OutOfMemoryHook.h"
#include "support/PeakMemory.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

using workbookfiles::Generated;
using workbookfiles::writeZip;

using Row = QStringList; // area, area name, channel, channel name

// Chosen to reach several rules at once: area 5 comes twice, so its last name, Foyer, must win
// while both of its channels are kept; "Spot-1" must lose its hyphen; and Hall's channel 0 must
// name the area without storing a channel.
const QList<Row> kRows = {
    {"5", "Lobby!", "1", "Spot-1"}, {"7", "Hall", "0", ""}, {"5", "Foyer", "2", "Wash"}};

QString xmlEscaped(const QString& s) {
    // The HTML escapes made here for <, >, & and the double quote are also predefined in XML, so
    // the result needs no document type to be read.
    return s.toHtmlEscaped();
}

// The whole text must parse, so "8.7" and "-3" count as numbers while "abc" and an empty text do
// not. The workbook writers also look at the column, which keeps a name made of digits a text
// cell.
bool isNumber(const QString& s) {
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}

// How a member of an archive is packed, -1 when it is not there.
int packingOf(const QString& path, const char* member) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return -1;
    zip_stat_t st;
    zip_stat_init(&st);
    // zip_stat returns 0 only when the member is there, so a missing member gives the same -1 as
    // an archive that cannot be opened.
    const int method = zip_stat(z, member, 0, &st) == 0 ? int(st.comp_method) : -1;
    // Closes the archive without writing anything back, whether or not the member was found.
    zip_discard(z);
    return method;
}

// An .xlsx workbook: a first sheet "Other" and the sheet "Sheet1" with the
// rows from row 7; names as shared strings, channel names as inline strings.
void writeXlsx(const QString& path, const QList<Row>& rows) {
    // The shared texts are gathered while the rows are written, because a cell holds only the
    // index of its text; the table of texts itself is put together after the loop.
    QStringList shared;
    QString data;
    int r = 7;
    for (const Row& row : rows) {
        data += QStringLiteral("<row r=\"%1\">").arg(r);
        // One letter for each column, so a row may have at most four cells.
        const char* cols = "ABCD";
        for (int c = 0; c < row.size(); ++c) {
            const QString ref = QStringLiteral("%1%2").arg(QLatin1Char(cols[c])).arg(r);
            const QString v = row.at(c);
            // An empty cell is left out altogether, as the format allows, so the reader has to
            // place the others by their reference: without a B7, the cell C7 must still land in
            // the third column.
            if (v.isEmpty())
                continue;
            // Only the area and channel columns become numeric cells. An area such as "abc" falls
            // through to the inline string below, which is how a wrong value gets into a workbook.
            if (isNumber(v) && (c == 0 || c == 2))
                data += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, v);
            else if (c == 1) {
                // The index is taken before the text is appended, so it points at the entry added
                // next. The rows of kRows get 0 for "Lobby!", 1 for "Hall" and 2 for "Foyer";
                // equal texts are not merged.
                data += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(ref).arg(shared.size());
                shared << v;
            } else
                data += QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>")
                            .arg(ref, xmlEscaped(v));
        }
        data += QStringLiteral("</row>");
        ++r;
    }
    QString sst = QStringLiteral("<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/"
                                 "spreadsheetml/2006/main\">");
    // Splitting after two characters, as in "Fo" and "yer", makes the reader join the runs of an
    // entry; one that took just the first run would import "Fo".
    for (const QString& s : shared) // each as two rich-text runs
        sst += QStringLiteral("<si><r><t>%1</t></r><r><t>%2</t></r></si>")
                   .arg(xmlEscaped(s.left(2)), xmlEscaped(s.mid(2)));
    sst += QStringLiteral("</sst>");
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // The sheet "Other" comes first and holds area 99 on row 7, so a reader that took the first
    // sheet instead of "Sheet1" would show up by that area. The two relationship targets are
    // written differently on purpose of coverage: one relative to xl/, the other absolute from the
    // root of the archive.
    writeZip(
        path,
        {{"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook " + ns +
                                 "><sheets><sheet name=\"Other\" sheetId=\"1\" r:id=\"rId1\"/>"
                                 "<sheet name=\"Sheet1\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<?xml version=\"1.0\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet " + ns +
                                          "><sheetData><row r=\"7\"><c r=\"A7\"><v>99</v></c></row>"
                                          "</sheetData></worksheet>"},
         {"xl/worksheets/sheet2.xml", "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" +
                                          data.toUtf8() + "</sheetData></worksheet>"},
         {"xl/sharedStrings.xml", sst.toUtf8()}});
}

// An .ods workbook whose only table is named "Data": the first sheet is read.
// Six repeated empty rows lead in, and empty cells are written as repeats.
void writeOds(const QString& path, const QList<Row>& rows) {
    // The six leading rows are one element with a repeat count, so the first data row is row 7
    // only for a reader that counts repeats and not elements.
    QString body =
        QStringLiteral("<table:table table:name=\"Data\"><table:table-column table:number-columns-"
                       "repeated=\"4\"/><table:table-row table:number-rows-repeated=\"6\">"
                       "<table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>");
    for (const Row& row : rows) {
        body += QStringLiteral("<table:table-row>");
        for (int c = 0; c < row.size(); ++c) {
            const QString v = row.at(c);
            // Cells carry no reference here and are placed by counting, so an empty value still
            // needs its element; without it the channel would slide into the name's column. In a
            // numeric cell the one arg() fills both markers, giving the value 5 with the displayed
            // text "5.00".
            if (v.isEmpty())
                body += QStringLiteral("<table:table-cell/>");
            else if (isNumber(v) && (c == 0 || c == 2))
                body += QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\">"
                                       "<text:p>%1.00</text:p></table:table-cell>")
                            .arg(v);
            else
                body += QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p>"
                                       "</table:table-cell>")
                            .arg(xmlEscaped(v));
        }
        // Fills the row up to 1024 columns: the four cells written above and 1020 repeated empty
        // ones.
        body +=
            QStringLiteral("<table:table-cell table:number-columns-repeated=\"1020\"/></table:table-row>");
    }
    // A single element stands for 1,048,000 empty rows of 1024 cells, more than a thousand million
    // cells in all, so the reader must not spell out empty repeats.
    body += QStringLiteral("<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
                           "table:number-columns-repeated=\"1024\"/></table:table-row></table:table>");
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
        body.toUtf8() + "</office:spreadsheet></office:body></office:document-content>";
    writeZip(path,
             {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// The ASSERT inside leaves only this function, so callers look at HasFatalFailure() before they go
// on. Values may hold commas but no quotes or line ends, since nothing here escapes those.
void writeCsv(const QString& path, const QList<Row>& rows) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Names for the station\n\n\n\n\n\"Area\",\"Name\",\"Channel\",\"Channel name\"\n");
    for (const Row& row : rows) {
        QStringList quoted;
        for (const QString& v : row)
            quoted << (v.contains(QLatin1Char(',')) ? QLatin1Char('"') + v + QLatin1Char('"') : v);
        f.write(quoted.join(QLatin1Char(',')).toUtf8() + "\r\n");
    }
}

// Adds to the import fixture the readers of the name tables, a way to run one import to its end,
// and a record of whether the dialog was held busy at each message box.
class SpreadsheetImportTest : public NameImportFixture {
protected:
    // Area 5 is renamed by the imports, so a preset of its own shows that an import leaves the
    // presets alone.
    void seed() override {
        exec("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (5, 1, 'Bright')");
    }
    void SetUp() override {
        NameImportFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function; without this check
        // the lines below would use a button that may not be there.
        if (HasFatalFailure())
            return;
        EXPECT_EQ(button->text(), QStringLiteral("Import from XLSX/ODS/CSV"));
        // The state of the dialog at each box.
        previous = setMessageHandler([this](const QString& text, MessageBox::Icon icon,
                                            MessageBox::StandardButtons buttons, const QString& title,
                                            MessageBox::StandardButton def) {
            // Noted before the box is passed on to the earlier handler, which still records and
            // answers it. An import that runs to its end or fails leaves {false, true}: free at
            // the question, held at the closing message.
            busyAtBox << (!button->isEnabled() && waitCursorOn());
            return previous(text, icon, buttons, title, def);
        });
    }
    void TearDown() override {
        // The handler set in SetUp refers to this object, so the earlier one has to be back before
        // the fixture comes apart.
        setMessageHandler(previous);
        NameImportFixture::TearDown();
    }
    // Gives one string for each row, its fields joined by "|", so that a whole table compares with
    // a short list. A trailing blank in a name stays visible: "5|Foyer " differs from "5|Foyer".
    QStringList table(const char* sql) {
        QStringList out;
        QSqlQuery q(ts->MainDb());
        EXPECT_TRUE(q.exec(QString::fromLatin1(sql)));
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
    // Sorting by Area_ID within an area keeps the order fixed if an area had two rows, so a name
    // inserted twice would show as an extra entry.
    QStringList areaNames() { return table("SELECT Area, AreaName FROM AreaNames ORDER BY Area, Area_ID"); }
    QStringList channels() {
        // Sorted by row id, so the list follows the order in which the channels were inserted and
        // not their numbers.
        return table("SELECT Area, Channel, Channelname FROM AreaChannels ORDER BY AreaChannels_ID");
    }
    QStringList presets() { return table("SELECT Area, Preset, PresetName FROM PresetNames"); }
    // The names as they were before any import.
    void resetNames() {
        // The presets are not touched. The values written here must stay the same as those in
        // namesUnchanged(), kBefore and kBeforeChannels.
        exec("DELETE FROM AreaNames");
        exec("DELETE FROM AreaChannels");
        exec("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Old'), (9, 'Nine')");
        exec("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 1, 'x')");
    }
    // Whether the names are as they were, and if not the first of what they
    // are: a name stored whole by mistake would fill the log.
    ::testing::AssertionResult namesUnchanged() {
        const QStringList now = areaNames() + channels();
        // Compares both tables in one list, the areas first, so a change to either is noticed.
        if (now == QStringList({"5|Old", "9|Nine", "5|1|x"}))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the names are now " << now.join(QStringLiteral(" / ")).left(300).toStdString();
    }
    // The hourglass over the dialog.
    bool waitCursorOn() const {
        QWidget* dialog = button->window();
        // A widget without a cursor of its own reports its parent's, so the attribute is checked
        // as well: the hourglass has to be set on the dialog itself.
        return dialog->testAttribute(Qt::WA_SetCursor) && dialog->cursor().shape() == Qt::WaitCursor;
    }
    // Clicks the button and waits for the import to end; afterwards the
    // button is always enabled and the cursor normal.
    void importNow() {
        // The question is asked and answered inside this call. After a No there is nothing to wait
        // for and the wait below ends as soon as it sees the enabled button.
        button->click();
        // On a timeout this leaves only importNow(); the calling test runs on and its own checks
        // fail as well.
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 30000));
        EXPECT_FALSE(waitCursorOn());
        // No cursor may be left for the whole application either; the hourglass belongs to the
        // dialog alone.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // Gives an empty text when no box was shown, so a comparison fails with a message where last()
    // on an empty list would be undefined.
    QString lastText() { return boxes.shown().isEmpty() ? QString() : boxes.shown().last().text; }

    MessageHandler previous;
    // One entry for each box, in the order shown. It is not emptied by boxes.clear(), so a test
    // that checks it over several cases clears both.
    QList<bool> busyAtBox;
};

// What areaNames() gives before an import, and what it must give again after one that is refused,
// stopped or declined.
const QStringList kBefore = {"5|Old", "9|Nine"};
const QStringList kBeforeChannels = {"5|1|x"};

} // namespace

// Runs the same rows through all three formats and expects the same tables. The file names differ
// in their upper and lower case, so the workbook must be found whatever the case of its name or
// extension. This test clicks the button itself instead of calling importNow(), because it looks
// at the dialog while the reading is under way.
TEST_F(SpreadsheetImportTest, EachKindOfWorkbookImportsTheSameNames) {
    struct Case {
        const char* file;
        void (*write)(const QString&, const QList<Row>&);
    };
    const Case cases[] = {{"areachannelnames.XLSX", writeXlsx},
                          {"AreaChannelNames.ods", writeOds},
                          {"AREACHANNELNAMES.Csv", writeCsv}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = ts.path(QString::fromLatin1(c.file));
        c.write(path, kRows);
        ASSERT_FALSE(HasFatalFailure());
        // The case before has rewritten both tables, so the starting names are put back before
        // each format.
        exec("DELETE FROM AreaNames");
        exec("DELETE FROM AreaChannels");
        exec("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Old'), (9, 'Nine')");
        exec("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 1, 'x')");
        boxes.clear();
        busyAtBox.clear();
        button->click();
        // The click returns while the workbook is read on: the station goes
        // on, the dialog is held, and nothing is written before the reading ends.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(waitCursorOn());
        EXPECT_EQ(areaNames(), kBefore);
        // Looked up again for each case, since the progress dialog exists only while an import
        // runs.
        auto* progress = button->window()->findChild<QProgressDialog*>(QStringLiteral("ImportProgress"));
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->labelText().contains(QString::fromLatin1(c.file)))
            << progress->labelText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 30000));
        EXPECT_FALSE(waitCursorOn());
        // Once the button is enabled no progress dialog may be left, whatever its object name.
        EXPECT_EQ(button->window()->findChild<QProgressDialog*>(), nullptr);
        // Area 5 existed, so it is renamed to the last name given, with a trailing blank; area 7
        // is new and gets its name as it stands; area 9 is not in the workbook and is blanked to a
        // single space.
        EXPECT_EQ(areaNames(), QStringList({"5|Foyer ", "7|Hall", "9| "}));
        // The old channel "x" is gone, since the import replaces the channels it finds, and
        // "Spot-1" has lost its hyphen.
        EXPECT_EQ(channels(), QStringList({"5|1|Spot1", "5|2|Wash"}));
        EXPECT_EQ(presets(), QStringList({"5|1|Bright"}));
        ASSERT_EQ(boxes.shown().size(), 2);
        const MessageRecorder::Shown& q = boxes.shown().first();
        EXPECT_EQ(q.text,
                  QStringLiteral("Warning!\r\nThe Import function imports Area names and Channel names from "
                                 "a spreadsheet named AreaChannelNames (.xlsx, .ods or .csv) which must be "
                                 "in the Lumaroth data folder.\r\n\r\nIf you proceed now, this process will "
                                 "overwrite any existing Area/Channel names in the Database!\r\n\r\nAre you "
                                 "sure you want to continue?"));
        EXPECT_EQ(q.icon, QMessageBox::Question);
        EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(lastText(), QStringLiteral("Import finished!"));
        EXPECT_EQ(boxes.shown().last().icon, QMessageBox::Information);
        // Removed so that the next case finds just its own workbook in the folder.
        QFile::remove(path);
    }
}

// Shows where the reading starts and ends and which rows it passes over. An import that finds no
// rows still counts as finished, and it blanks the areas that the workbook does not name.
TEST_F(SpreadsheetImportTest, RowsAreReadFromRowSevenToTheFirstEmptyArea) {
    struct Case {
        const char* what;
        QList<Row> rows;
        QStringList names;
        QStringList channels;
    };
    // An empty area on row 7 ends the reading at once, so "Later" is never seen. Areas 0 and -3
    // are passed over without ending it. 8.7 is cut to 8, so the second row for area 8 renames
    // what the first one added, which gives "Again" its trailing blank, and its channel 3 is
    // stored while channel 0 is not.
    const Case cases[] = {
        {"row 7 empty", {{"", "Ignored", "1", "x"}, {"5", "Later", "1", "y"}}, {"5| ", "9| "}, {}},
        {"area 0 and negative areas are skipped",
         {{"0", "Zero", "1", "a"},
          {"-3", "Neg", "1", "b"},
          {"8", "Eight", "0", ""},
          {"8.7", "Again", "3", "c"}},
         {"5| ", "8|Again ", "9| "},
         {"8|3|c"}},
        {"the last row of an area names it", {{"9", "A", "", ""}, {"9", "B", "", ""}}, {"5| ", "9|B "}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeCsv(ts.path(QStringLiteral("AreaChannelNames.csv")), c.rows);
        // Only the area names are put back. The channels are replaced by each import: the third
        // case expects none, although the second one left "8|3|c" behind.
        exec("DELETE FROM AreaNames");
        exec("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Old'), (9, 'Nine')");
        importNow();
        EXPECT_EQ(areaNames(), c.names);
        EXPECT_EQ(channels(), c.channels);
        EXPECT_EQ(lastText(), QStringLiteral("Import finished!"));
    }
}

// Anything wrong ends the import with its message and leaves every name as it was.
TEST_F(SpreadsheetImportTest, AFailedImportChangesNothing) {
    // Only the start of the message is compared, since the text after it depends on what went
    // wrong.
    const QString notRead = QStringLiteral("There was some error reading the spreadsheet AreaChannelNames");
    struct Case {
        const char* what;
        // Brings the data folder, and in the last case the database, into the state the case
        // needs.
        std::function<void()> prepare;
        QString message; // the start of the last box
    };
    const QString csv = ts.path(QStringLiteral("AreaChannelNames.csv"));
    // The order matters, as nothing is cleaned up between the cases: the first needs a folder
    // without workbooks, the next three overwrite the same .csv file, and the damaged .xlsx takes
    // its place until the last case removes it again. The trigger stays in the database, so its
    // case has to come last.
    const Case cases[] = {
        {"no workbook", [] {},
         QStringLiteral("The files named AreaChannelNames.XLSX, .ODS or .CSV could not be found")},
        {"an area that is not a number",
         [&] {
             // The first row is good and the second is not, so a reader that stored rows as it
             // went would leave Lobby behind.
             writeCsv(csv, {{"5", "Lobby", "1", "Spot"}, {"abc", "Hall", "0", ""}});
         },
         notRead},
        {"a channel that is not a number",
         [&] {
             writeCsv(csv, {{"5", "Lobby", "x", "Spot"}});
         },
         notRead},
        {"an area beyond 16 bits",
         [&] {
             writeCsv(csv, {{"70000", "Lobby", "1", "Spot"}});
         },
         notRead},
        {"a damaged workbook",
         [&] {
             // With the .csv file gone, the damaged workbook is the only one the import can
             // choose.
             QFile::remove(csv);
             QFile f(ts.path(QStringLiteral("AreaChannelNames.xlsx")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // The first four bytes are the signature a zip archive starts with, so the damage
             // shows only when the archive is opened or read, not from its first bytes.
             f.write("PK\x03\x04 not really a zip");
         },
         notRead},
        {"a database that refuses a row",
         [&] {
             QFile::remove(ts.path(QStringLiteral("AreaChannelNames.xlsx")));
             writeCsv(csv, kRows);
             // Only "Wash" is refused, and "Spot1" is inserted before it, so the failure comes
             // when part of the names is already written and those writes have to be undone.
             exec("CREATE TRIGGER NoWash BEFORE INSERT ON AreaChannels WHEN NEW.Channelname = 'Wash' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
         },
         QStringLiteral("The names could not be written; nothing was changed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // An ASSERT inside prepare() leaves only the lambda, so its failure is picked up here.
        ASSERT_FALSE(HasFatalFailure());
        boxes.clear();
        busyAtBox.clear();
        importNow();
        // The names are not put back between the cases, so a change made by one of them would fail
        // the later ones too.
        EXPECT_EQ(areaNames(), kBefore);
        EXPECT_EQ(channels(), kBeforeChannels);
        ASSERT_EQ(boxes.shown().size(), 2);
        EXPECT_TRUE(lastText().startsWith(c.message)) << lastText().toStdString();
        EXPECT_EQ(boxes.shown().last().icon, QMessageBox::Information);
        // The failure is told while the import still holds the dialog.
        EXPECT_EQ(busyAtBox, QList<bool>({false, true}));
    }
}

// Declining leaves the question as the only box shown. No is also its default button, so pressing
// Enter without reading does not overwrite the names.
TEST_F(SpreadsheetImportTest, NoToTheQuestionDoesNothing) {
    writeCsv(ts.path(QStringLiteral("AreaChannelNames.csv")), kRows);
    boxes.setAnswer(QMessageBox::No);
    importNow();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().defaultButton, QMessageBox::No);
    EXPECT_EQ(areaNames(), kBefore);
    EXPECT_EQ(channels(), kBeforeChannels);
}

namespace {

using workbookfiles::kSheetNs;

// The members of an .xlsx workbook of one sheet, written as `sheet1` holds it.
QList<QPair<QByteArray, QByteArray>> xlsxOfOneSheet(const QByteArray& sheet1) {
    // The sheet is taken as a whole part, XML declaration included, so a caller can put a document
    // type in front of the root element. There is no part for shared texts; a caller that refers
    // to them adds it.
    return {{"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook " + kSheetNs +
                                    "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                    "</sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<?xml version=\"1.0\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml", sheet1}};
}

// An .xlsx workbook whose one sheet names area 5 from the first shared text,
// with the shared texts generated.
void writeXlsxWithSharedTexts(const QString& path, Generated shared, zip_int32_t method = ZIP_CM_DEFAULT) {
    // The name is set here, so callers leave that field empty. Cell B7 refers to shared text 0, so
    // the part is needed to give area 5 its name.
    shared.name = "xl/sharedStrings.xml";
    writeZip(
        path,
        xlsxOfOneSheet("<?xml version=\"1.0\"?><worksheet " + kSheetNs +
                       "><sheetData><row r=\"7\"><c r=\"A7\"><v>5</v></c><c r=\"B7\" t=\"s\"><v>0</v></c>"
                       "<c r=\"C7\"><v>1</v></c></row></sheetData></worksheet>"),
        {shared}, method);
}

// Ends inside the open table, so it is used together with kOdsTail and whole rows between the two.
const QByteArray kOdsHead =
    "<?xml version=\"1.0\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
    "<table:table table:name=\"Data\">";
const QByteArray kOdsTail = "</table:table></office:spreadsheet></office:body></office:document-content>";

} // namespace

// A workbook past a bound is refused whole, by its name, and no name changes;
// the bounds are checked as the members inflate, so a member that inflates
// far beyond its packed size costs no more than the bound.
TEST_F(SpreadsheetImportTest, AnOversizedWorkbookIsRefusedByNameAndChangesNothing) {
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const QString&)> write;
    };
    // Each case passes a different bound: the size of a member after inflating, for shared texts
    // and for a sheet, the number of rows, and the size of the file on disk. The repeated row
    // starts after six empty ones, so the table has six rows more than kMaxSheetRows, though its
    // markup is only a few hundred bytes.
    const Case cases[] = {
        {"shared texts that inflate a thousand-fold", "AreaChannelNames.xlsx",
         [](const QString& path) {
             writeXlsxWithSharedTexts(
                 path, {{},
                        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                        "2006/main\">",
                        "<si><t>" + QByteArray(4000, 'A') + "</t></si>",
                        "</sst>",
                        12 * 1024 * 1024});
         }},
        {"a sheet that inflates past the bound", "AreaChannelNames.ods",
         [](const QString& path) {
             writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}},
                      {{"content.xml", kOdsHead + "<table:table-row><table:table-cell><text:p>",
                        "Foyer Lobby Hall ", "</text:p></table:table-cell></table:table-row>" + kOdsTail,
                        sheetimport::kMaxMemberBytes + 1024}});
         }},
        {"names that run past the kept rows", "AreaChannelNames.ods",
         [](const QString& path) {
             writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                             {"content.xml",
                              kOdsHead +
                                  QStringLiteral(
                                      "<table:table-row table:number-rows-repeated=\"6\"><table:table-cell/>"
                                      "</table:table-row><table:table-row table:number-rows-repeated=\"%1\">"
                                      "<table:table-cell office:value-type=\"float\" office:value=\"5\">"
                                      "<text:p>5</text:p></table:table-cell></table:table-row>")
                                      .arg(sheetimport::kMaxSheetRows)
                                      .toUtf8() +
                                  kOdsTail}});
         }},
        {"a file past the size bound", "AreaChannelNames.csv",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte past the bound. Setting the length is enough, since the import must refuse
             // the file for its size.
             ASSERT_TRUE(f.resize(sheetimport::kMaxWorkbookBytes + 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases use different file names, so the workbook of the case before must not stay
        // beside the new one.
        removeWorkbooks();
        c.write(ts.path(QString::fromLatin1(c.file)));
        ASSERT_FALSE(HasFatalFailure());
        boxes.clear();
        busyAtBox.clear();
        importNow();
        EXPECT_EQ(areaNames(), kBefore);
        EXPECT_EQ(channels(), kBeforeChannels);
        ASSERT_EQ(boxes.shown().size(), 2);
        // The message names the file with its extension, which tells the user which of several
        // possible workbooks was refused.
        EXPECT_TRUE(lastText().startsWith(
            QStringLiteral("The spreadsheet %1 is too big to import").arg(QString::fromLatin1(c.file))))
            << lastText().toStdString();
        EXPECT_TRUE(lastText().endsWith(QStringLiteral("Nothing was changed."))) << lastText().toStdString();
        EXPECT_EQ(busyAtBox, QList<bool>({false, true}));
    }
}

// The reading stops when it is told to, whatever kind of workbook it reads.
TEST_F(SpreadsheetImportTest, AReadingToldToStopReadsNoFurther) {
    struct Case {
        const char* file;
        void (*write)(const QString&, const QList<Row>&);
    };
    const Case cases[] = {{"AreaChannelNames.xlsx", writeXlsx},
                          {"AreaChannelNames.ods", writeOds},
                          {"AreaChannelNames.csv", writeCsv}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = ts.path(QString::fromLatin1(c.file));
        c.write(path, kRows);
        ASSERT_FALSE(HasFatalFailure());
        // Used for both readings below; only the cancel flag changes between them, so the
        // different result comes from the flag and not from the workbook.
        sheetimport::ReadProgress progress;
        EXPECT_EQ(sheetimport::readSheetBounded(path, &progress).status, sheetimport::ReadStatus::Ok);
        EXPECT_GT(progress.done.load(), 0);
        EXPECT_GE(progress.total.load(), progress.done.load());
        // Set before the second reading starts, so the result does not depend on how fast the
        // reading is.
        progress.cancel = true;
        EXPECT_EQ(sheetimport::readSheetBounded(path, &progress).status, sheetimport::ReadStatus::Cancelled);
    }
}

// A dialog that goes while its workbook is read stops the reading; nothing
// is written and nothing is said.
TEST_F(SpreadsheetImportTest, ADialogThatGoesTakesItsImportWithIt) {
    writeXlsx(ts.path(QStringLiteral("AreaChannelNames.xlsx")), kRows);
    ASSERT_FALSE(HasFatalFailure());
    button->click();
    ASSERT_FALSE(button->isEnabled());
    // The button goes with its dialog, so it must not be used from here on; the rest of the test
    // looks only at the database and the boxes.
    config.reset();
    // Whatever the reading had reached, its end finds nobody to write for.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(areaNames(), kBefore);
    EXPECT_EQ(channels(), kBeforeChannels);
    // Only the question from before the reading was shown.
    EXPECT_EQ(boxes.shown().size(), 1);
}

namespace {

const QString kNotRead = QStringLiteral("There was some error reading the spreadsheet AreaChannelNames");

// A document type with one entity of the file's own, 4,000 characters long.
QByteArray entityDeclared(const char* root) {
    // The name after DOCTYPE is that of the document's root element, so each caller passes the
    // root of the part it writes.
    return "<!DOCTYPE " + QByteArray(root) + " [<!ENTITY e \"" + QByteArray(4000, 'A') + "\">]>";
}

// The .ods head with `doctype` after its XML declaration.
QByteArray odsHeadWith(const QByteArray& doctype) {
    QByteArray head = kOdsHead;
    // The XML declaration holds the only "?>" in the head, so the document type lands once, right
    // after it and before the root element, where XML requires it.
    return head.replace("?>", "?>" + doctype);
}

// Six empty rows, then a row that names area 5 with `name` (as written) and
// channel 1.
QByteArray odsRowNaming(const QByteArray& name, const char* channelName = "Spot") {
    // The name goes in unescaped, so a caller can pass entity references or elements such as
    // text:s as well as plain text.
    return "<table:table-row table:number-rows-repeated=\"6\"><table:table-cell/></table:table-row>"
           "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"5\"><text:p>5"
           "</text:p></table:table-cell><table:table-cell><text:p>" +
           name +
           "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"1\">"
           "<text:p>1</text:p></table:table-cell><table:table-cell><text:p>" +
           QByteArray(channelName) + "</text:p></table:table-cell></table:table-row>";
}

void writeOdsContent(const QString& path, const QByteArray& content, zip_int32_t method = ZIP_CM_DEFAULT) {
    writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
             {}, method);
}

// An .xlsx workbook whose sheet (row 7: area 5, an inline name, channel 1) is
// written as given, after `doctype`.
void writeXlsxSheet(const QString& path, const QByteArray& doctype, const QByteArray& name) {
    // Without a document type the sheet is an ordinary one, which lets a test use an undeclared
    // entity with nothing else unusual in the part.
    writeZip(path,
             xlsxOfOneSheet("<?xml version=\"1.0\"?>" + doctype + "<worksheet " + kSheetNs +
                            "><sheetData><row r=\"7\"><c r=\"A7\"><v>5</v></c><c r=\"B7\" "
                            "t=\"inlineStr\"><is><t>" +
                            name + "</t></is></c><c r=\"C7\"><v>1</v></c></row></sheetData></worksheet>"));
}

// What the reading of a workbook takes at its peak, at most: a few times its
// largest member.
constexpr qint64 kReadingPeakBytes = 4 * sheetimport::kMaxMemberBytes;

} // namespace

// A workbook part with a document type (DTD) is refused before anything it
// declares expands: one entity used over and over, in a member stored as it
// is, expands far past every bound its bytes keep. An entity of its own that
// no DTD declares is refused too. The import says the workbook could not be
// read, changes nothing, and the reading stays within its bound.
TEST_F(SpreadsheetImportTest, AWorkbookPartWithADtdIsRefusedBeforeItExpands) {
    // Each use is written in three bytes, so 60,000 bytes of references stand for 20,000 times
    // 4,000 characters.
    constexpr int kUses = 20000; // 80 million characters expanded
    struct Case {
        const char* what;
        const char* file;
        const char* member; // that must be stored as it is, or none
        std::function<void(const QString&)> write;
    };
    const Case cases[] = {
        {"shared texts that use an entity", "AreaChannelNames.xlsx", "xl/sharedStrings.xml",
         [](const QString& path) {
             const QByteArray head = "<?xml version=\"1.0\"?>" + entityDeclared("sst") +
                                     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                                     "main\"><si><t>";
             const QByteArray tail = "</t></si></sst>";
             // The size given is exactly that of the head, kUses whole references and the tail, so
             // no reference is cut in the middle. Stored without packing, the part does not grow
             // on being unpacked, and only its entities could make it large.
             writeXlsxWithSharedTexts(path, {{}, head, "&e;", tail, head.size() + 3 * kUses + tail.size()},
                                      ZIP_CM_STORE);
         }},
        {"content that uses an entity", "AreaChannelNames.ods", "content.xml",
         [](const QString& path) {
             writeOdsContent(path,
                             odsHeadWith(entityDeclared("office:document-content")) +
                                 odsRowNaming(QByteArray("&e;").repeated(kUses)) + kOdsTail,
                             ZIP_CM_STORE);
         }},
        {"a sheet that names a DTD elsewhere and uses its entity", "AreaChannelNames.xlsx", nullptr,
         [](const QString& path) {
             // The document type only points to another file, and XML itself does not define nbsp,
             // so this part must be refused without that file being there.
             writeXlsxSheet(path, "<!DOCTYPE worksheet SYSTEM \"sheet.dtd\">", "Foyer&nbsp;");
         }},
        {"an entity that nothing declares", "AreaChannelNames.xlsx", nullptr,
         [](const QString& path) { writeXlsxSheet(path, QByteArray(), "Foyer&nbsp;"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeWorkbooks();
        const QString path = ts.path(QString::fromLatin1(c.file));
        c.write(path);
        ASSERT_FALSE(HasFatalFailure());
        if (c.member) {
            // If the member had been packed after all, the case would no longer show that a part
            // whose unpacked size is small is refused for its entities.
            ASSERT_EQ(packingOf(path, c.member), ZIP_CM_STORE);
        }
        resetNames();
        boxes.clear();
        busyAtBox.clear();

        // Taken after the workbook is written, so the memory used to build it is not counted as
        // growth caused by the reading.
        ASSERT_TRUE(resetPeakResident());
        const qint64 before = peakResident();
        importNow();
        const qint64 grown = peakResident() - before;
        EXPECT_LT(grown, kReadingPeakBytes) << grown;

        EXPECT_TRUE(namesUnchanged());
        ASSERT_EQ(boxes.shown().size(), 2);
        // After the general sentence and an empty line the message goes on with the file's name.
        // Only the first 300 characters are logged, in case an expanded text ever got into it.
        EXPECT_TRUE(
            lastText().startsWith(kNotRead + QStringLiteral("\r\n\r\n") + QString::fromLatin1(c.file)))
            << lastText().left(300).toStdString();
        EXPECT_EQ(busyAtBox, QList<bool>({false, true}));
    }
}

// A name longer than its column is cut to it, and the import says so once.
TEST_F(SpreadsheetImportTest, LongNamesAreCutToTheirColumnWithOneNote) {
    // The area name has 66 characters, the channel name 75 and the added area name 56, so all
    // three are cut. Hall and Spot are short and are not counted, which gives the 3 in the closing
    // message.
    const QString area = QStringLiteral("Grand ") + QStringLiteral("a").repeated(60);
    const QString channel = QStringLiteral("Wash ") + QStringLiteral("c").repeated(70);
    const QString added = QStringLiteral("Added ") + QStringLiteral("d").repeated(50);
    // The first 50 characters: "Grand " and 44 times "a". That leaves no room for the blank a
    // renamed area otherwise gets at its end.
    const QString cut = area.left(namewidth::kAreaName);
    writeCsv(ts.path(QStringLiteral("AreaChannelNames.csv")),
             {{"5", area, "1", channel}, {"6", added, "2", "Spot"}, {"7", "Hall", "0", ""}});
    importNow();
    // A renamed area's trailing blank gives way to a name as wide as its column.
    EXPECT_EQ(areaNames(),
              (QStringList{"5|" + cut, "6|" + added.left(namewidth::kAreaName), "7|Hall", "9| "}));
    EXPECT_EQ(channels(), (QStringList{"5|1|" + channel.left(namewidth::kChannelName), "6|2|Spot"}));
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_EQ(lastText(), QStringLiteral("Import finished!\r\n\r\n3 names were longer than 50 characters and "
                                         "were cut to their first 50."));
}

// A cell far longer than any name, or a workbook whose kept texts come to
// more than their bound, is refused whole: nothing is stored, whole or cut.
TEST_F(SpreadsheetImportTest, CellsAndTextsPastTheirBoundsRefuseTheWorkbook) {
    // The first marker takes the file's name and the second the bound, which are filled in at the
    // comparison.
    const QString tooLong =
        QStringLiteral("The spreadsheet %1 is too big to import: a cell holds more than %2 "
                       "characters.\r\n\r\nNothing was changed.");
    const QString tooMuch = QStringLiteral("The spreadsheet %1 is too big to import: its texts come to more "
                                           "than %2 characters.\r\n\r\nNothing was changed.");
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const QString&)> write;
        QString message;
    };
    // The first three cases have one cell past the cell bound; in the last no single cell is too
    // long and only the sum of the kept texts is.
    const Case cases[] = {
        {"a name field of 10 MB", "AreaChannelNames.csv",
         [](const QString& path) {
             writeCsv(path, {{"5", QStringLiteral("Lobby ").repeated(10 * 1024 * 1024 / 6), "1", "Spot"}});
         },
         tooLong},
        {"an inline name and a shared one past the cell bound", "AreaChannelNames.xlsx",
         [](const QString& path) {
             // One character past the bound, written once as a shared text for the area and once
             // as an inline text for the channel.
             const QString name = QStringLiteral("x").repeated(sheetimport::kMaxCellChars + 1);
             writeXlsx(path, {{"5", name, "1", name}});
         },
         tooLong},
        {"blanks spelled out past the cell bound", "AreaChannelNames.ods",
         [](const QString& path) {
             // A single short element stands for 100,000 blanks, so the length has to be judged by
             // what it spells out and not by its markup.
             writeOdsContent(path,
                             kOdsHead + odsRowNaming("Foyer<text:s text:c=\"100000\"/>Hall") + kOdsTail);
         },
         tooLong},
        {"a long row repeated past the kept texts", "AreaChannelNames.ods",
         [](const QString& path) {
             // Two names of 900 characters repeated over 5,000 rows come to 9 million characters,
             // from a file that spells them out once.
             const QByteArray name(900, 'n');
             QByteArray rows = odsRowNaming(name, name.constData());
             // Only the data row starts this way; the empty rows before it already carry a repeat
             // count and so do not match.
             rows.replace("<table:table-row><table:table-cell office",
                          "<table:table-row table:number-rows-repeated=\"5000\"><table:table-cell office");
             writeOdsContent(path, kOdsHead + rows + kOdsTail);
         },
         tooMuch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeWorkbooks();
        c.write(ts.path(QString::fromLatin1(c.file)));
        ASSERT_FALSE(HasFatalFailure());
        resetNames();
        boxes.clear();
        importNow();
        EXPECT_TRUE(namesUnchanged());
        ASSERT_EQ(boxes.shown().size(), 2);
        // The bound follows from which message the case expects, so the text is compared in full,
        // number included.
        const qint64 bound =
            c.message == tooLong ? sheetimport::kMaxCellChars : sheetimport::kMaxKeptTextChars;
        EXPECT_EQ(lastText(), c.message.arg(QString::fromLatin1(c.file)).arg(bound))
            << lastText().left(300).toStdString();
    }
}

namespace {

// Makes the reading of one part of a workbook run out of memory while held.
using OutOfMemoryAt = OutOfMemoryOn<&sheetimport::setPartOpenedHook>;

} // namespace

// A reading that runs out of memory on its worker refuses its workbook like
// a bound does, with nothing changed; the station goes on, and the same
// workbook imports once there is memory.
TEST_F(SpreadsheetImportTest, AReadingThatRunsOutOfMemoryRefusesItsWorkbook) {
    struct Case {
        const char* file;
        void (*write)(const QString&, const QList<Row>&);
        // The part whose reading is made to fail. A .csv file has no members, so its own file name
        // stands for the whole.
        const char* part;
    };
    const Case cases[] = {{"AreaChannelNames.xlsx", writeXlsx, "xl/sharedStrings.xml"},
                          {"AreaChannelNames.ods", writeOds, "content.xml"},
                          {"AreaChannelNames.csv", writeCsv, "AreaChannelNames.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        removeWorkbooks();
        c.write(ts.path(QString::fromLatin1(c.file)), kRows);
        ASSERT_FALSE(HasFatalFailure());
        resetNames();
        boxes.clear();
        {
            // Held only to the end of this block, so the second import below reads the same file
            // with memory to spare.
            const OutOfMemoryAt failing(c.part);
            importNow();
        }
        EXPECT_TRUE(namesUnchanged());
        ASSERT_EQ(boxes.shown().size(), 2);
        EXPECT_EQ(lastText(), QStringLiteral("The spreadsheet %1 is too big to import: there is not enough "
                                             "memory to read it.\r\n\r\nNothing was changed.")
                                  .arg(QString::fromLatin1(c.file)));

        // The workbook and the names are not prepared again: the refused import must have left
        // both fit for a normal one.
        importNow();
        EXPECT_EQ(areaNames(), QStringList({"5|Foyer ", "7|Hall", "9| "}));
        EXPECT_EQ(lastText(), QStringLiteral("Import finished!"));
    }
}
