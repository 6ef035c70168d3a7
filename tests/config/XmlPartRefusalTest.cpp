#include "config/WorkbookFiles.h"
#include "config/WorkbookReading.h"
#include "picturedraw/PictureReading.h"
#include "support/PeakMemory.h"
#include "support/ThreadCpu.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace workbookfiles;

namespace {

// Where a flood of parameter entities stands in a part: right after the
// XML declaration, comments, an instruction and blanks, or inside the root
// element (where the XML reader takes a DOCTYPE too).
enum class Place { AfterProlog, InsideRoot };

constexpr int kUses = 100000; // a 304 KB file; 400 million characters expanded

// What a refused reading may cost, with room for a loaded machine: the
// reader's expansion takes seconds and most of a gigabyte.
constexpr qint64 kRefusalCpuMs = 1000;
constexpr qint64 kRefusalPeakBytes = 64 << 20;

// `part` (its text after `head`, its root element first) with the flood put
// in `place`.
QString flooded(const QString& part, const QString& head, const char* root, Place place) {
    if (place == Place::AfterProlog)
        return head + QStringLiteral("<!-- a comment --><?pi x?>\r\n\t ") +
               parameterEntityFlood(root, kUses) + QStringLiteral("\n") + part;
    const qsizetype afterRoot = part.indexOf(QLatin1Char('>')) + 1;
    return head + part.left(afterRoot) + parameterEntityFlood(root, kUses) + part.mid(afterRoot);
}

const char* placeName(Place place) {
    return place == Place::AfterProlog ? "after the prolog" : "inside the root";
}

class XmlPartRefusalTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// Each part of a workbook is read whatever byte form it takes: the look at
// its bytes lets every clean one through.
TEST_F(XmlPartRefusalTest, WorkbookPartsInEveryEncodingAreRead) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const QString head = declarationOf(form);
        const QString xlsx = path(QStringLiteral("AreaChannelNames.xlsx"));
        writeZip(xlsx, xlsxMembers(inForm(xlsxWorkbook(head), form), inForm(xlsxSheet(head), form),
                                   inForm(xlsxShared(head), form)));
        const QString ods = path(QStringLiteral("AreaChannelNames.ods"));
        writeZip(ods, odsMembers(inForm(odsContent(head, odsNamesTable(QStringLiteral("Names"))), form)));
        ASSERT_FALSE(HasFatalFailure());
        for (const QString& file : {xlsx, ods}) {
            SCOPED_TRACE(file.toStdString());
            const sheetimport::SheetRead read = sheetimport::readSheetBounded(file);
            ASSERT_EQ(read.status, sheetimport::ReadStatus::Ok) << read.error.toStdString();
            ASSERT_GE(read.rows.size(), 7);
            EXPECT_EQ(read.rows.at(6), QStringList({"5", "Foyer", "1", "Spot"}));
        }
    }
}

// A workbook part whose DTD declares a parameter entity and uses it 100,000
// times is refused from its bytes, before the XML reader expands any use:
// in every part of an .xlsx and in an .ods, in every byte form, and where
// comments, an instruction and blanks come before it or inside the root.
// The reading costs next to nothing and names the part.
TEST_F(XmlPartRefusalTest, AParameterEntityFloodInAnyWorkbookPartIsRefusedBeforeItExpands) {
    struct Part {
        const char* member;
        const char* file;
    };
    const Part parts[] = {{"xl/workbook.xml", "AreaChannelNames.xlsx"},
                          {"xl/worksheets/sheet1.xml", "AreaChannelNames.xlsx"},
                          {"xl/sharedStrings.xml", "AreaChannelNames.xlsx"},
                          {"content.xml", "AreaChannelNames.ods"}};
    for (const Form& form : kForms) {
        const QString head = declarationOf(form);
        for (const Place place : {Place::AfterProlog, Place::InsideRoot}) {
            for (const Part& part : parts) {
                SCOPED_TRACE(std::string(form.name) + ", " + placeName(place) + ", " + part.member);
                const QString file = path(QLatin1String(part.file));
                const QByteArray member(part.member);
                auto text = [&](const QByteArray& name, const QString& body, const char* root) {
                    return inForm(name == member ? flooded(body, head, root, place) : head + body, form);
                };
                if (member == "content.xml") {
                    writeZip(file,
                             odsMembers(text(member, odsContent({}, odsNamesTable(QStringLiteral("Names"))),
                                             "office:document-content")),
                             ZIP_CM_STORE);
                } else {
                    writeZip(file,
                             xlsxMembers(text("xl/workbook.xml", xlsxWorkbook({}), "workbook"),
                                         text("xl/worksheets/sheet1.xml", xlsxSheet({}), "worksheet"),
                                         text("xl/sharedStrings.xml", xlsxShared({}), "sst")),
                             ZIP_CM_STORE);
                }
                ASSERT_FALSE(HasFatalFailure());

                ASSERT_TRUE(resetPeakResident());
                const qint64 before = peakResident();
                const qint64 start = threadCpuMs();
                const sheetimport::SheetRead read = sheetimport::readSheetBounded(file);
                const qint64 spent = threadCpuMs() - start;
                const qint64 grown = peakResident() - before;

                EXPECT_EQ(read.status, sheetimport::ReadStatus::Unreadable);
                EXPECT_EQ(read.error, QStringLiteral("%1 has a document type declaration (DTD), which no "
                                                     "workbook has")
                                          .arg(QLatin1String(part.member)))
                    << read.error.toStdString();
                EXPECT_LT(spent, kRefusalCpuMs);
                EXPECT_LT(grown, kRefusalPeakBytes);
            }
        }
    }
}

namespace {

const QString kDrawing =
    QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                   "<rect width=\"40\" height=\"30\" fill=\"red\"/></svg>");

} // namespace

// The same flood in an SVG plan picture or indicator icon, in every byte
// form and place, is refused before the SVG reader sees it; the same
// drawing without it is drawn, whatever its byte form.
TEST_F(XmlPartRefusalTest, AParameterEntityFloodInADrawingIsRefusedBeforeItExpands) {
    struct Use {
        const char* what;
        planpicture::Limits limits;
    };
    const Use uses[] = {{"plan picture", planpicture::kPictureLimits},
                        {"indicator icon", planpicture::kIconLimits}};
    for (const Form& form : kForms) {
        const QString head = declarationOf(form);
        const QString clean = path(QStringLiteral("clean.svg"));
        {
            QFile f(clean);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(inForm(head + kDrawing, form));
        }
        const planpicture::Read drawn = planpicture::draw(clean, planpicture::kIconLimits);
        ASSERT_TRUE(drawn.ok()) << form.name << ": " << drawn.error.toStdString();
        EXPECT_EQ(drawn.image.pixelColor(drawn.image.width() / 2, drawn.image.height() / 2), QColor(Qt::red));

        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(form.name) + ", " + use.what);
            for (const Place place : {Place::AfterProlog, Place::InsideRoot}) {
                SCOPED_TRACE(placeName(place));
                const QString file = path(QStringLiteral("flood.svg"));
                {
                    QFile f(file);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    f.write(inForm(flooded(kDrawing, head, "svg", place), form));
                    ASSERT_LT(f.size(), use.limits.fileBytes);
                }
                ASSERT_TRUE(resetPeakResident());
                const qint64 before = peakResident();
                const qint64 start = threadCpuMs();
                const planpicture::Read read = planpicture::draw(file, use.limits);
                const qint64 spent = threadCpuMs() - start;
                const qint64 grown = peakResident() - before;

                EXPECT_FALSE(read.ok());
                EXPECT_TRUE(read.error.contains(QLatin1String("DTD"))) << read.error.toStdString();
                EXPECT_LT(spent, kRefusalCpuMs);
                EXPECT_LT(grown, kRefusalPeakBytes);
            }
        }
    }
}

// A part whose XML declaration names an encoding of another width than its
// bytes, with a DTD where the XML reader would find it once it decoded the
// bytes afresh, is refused for its encoding, in a workbook and a drawing.
TEST_F(XmlPartRefusalTest, APartWhoseDeclaredEncodingHidesADtdIsRefused) {
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>";
    QStringEncoder utf16(QStringConverter::Utf16LE);
    auto hidden = [&](const QString& part, const char* root) {
        // The reader takes up its reading again at the same character count,
        // which UTF-16 puts twice as far into the bytes.
        return decl + QByteArray(decl.size(), ' ') +
               QByteArray(utf16(parameterEntityFlood(root, kUses) + part));
    };
    const QString ods = path(QStringLiteral("AreaChannelNames.ods"));
    writeZip(
        ods,
        odsMembers(hidden(odsContent({}, odsNamesTable(QStringLiteral("Names"))), "office:document-content")),
        ZIP_CM_STORE);
    ASSERT_FALSE(HasFatalFailure());
    const qint64 start = threadCpuMs();
    const sheetimport::SheetRead read = sheetimport::readSheetBounded(ods);
    EXPECT_LT(threadCpuMs() - start, kRefusalCpuMs);
    EXPECT_EQ(read.status, sheetimport::ReadStatus::Unreadable);
    EXPECT_TRUE(read.error.startsWith(QStringLiteral("content.xml: ")) &&
                read.error.contains(QLatin1String("encoding it declares (UTF-16LE)")))
        << read.error.toStdString();

    const QString svg = path(QStringLiteral("hidden.svg"));
    {
        QFile f(svg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hidden(kDrawing, "svg"));
    }
    const qint64 drawingStart = threadCpuMs();
    const planpicture::Read drawing = planpicture::draw(svg, planpicture::kIconLimits);
    EXPECT_LT(threadCpuMs() - drawingStart, kRefusalCpuMs);
    EXPECT_FALSE(drawing.ok());
    EXPECT_TRUE(drawing.error.contains(QLatin1String("encoding it declares (UTF-16LE)")))
        << drawing.error.toStdString();
}
