#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <zip.h>

// Workbook files as the tests of the name import make them: zip archives of
// given members, and the byte forms an XML part may take.
namespace workbookfiles {

using Members = QList<QPair<QByteArray, QByteArray>>;

// A member made while the archive is written, never held whole: `head`,
// then `unit` over and over, then `tail`, `size` bytes in all.
struct Generated {
    QByteArray name, head, unit, tail;
    qint64 size = 0;
};

struct GeneratedSource {
    Generated g;
    qint64 pos = 0;
    zip_error_t error;
};

inline zip_int64_t generate(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<GeneratedSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        char* out = static_cast<char*>(data);
        const qint64 n = std::min<qint64>(qint64(len), s->g.size - s->pos);
        const qint64 tailAt = s->g.size - s->g.tail.size();
        for (qint64 done = 0; done < n;) {
            const qint64 p = s->pos + done;
            const char* from;
            qint64 run;
            if (p < s->g.head.size()) {
                from = s->g.head.constData() + p;
                run = s->g.head.size() - p;
            } else if (p >= tailAt) {
                from = s->g.tail.constData() + (p - tailAt);
                run = s->g.size - p;
            } else {
                const qint64 at = (p - s->g.head.size()) % s->g.unit.size();
                from = s->g.unit.constData() + at;
                run = std::min<qint64>(s->g.unit.size() - at, tailAt - p);
            }
            run = std::min(run, n - done);
            memcpy(out + done, from, size_t(run));
            done += run;
        }
        s->pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(s->g.size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Writes a zip archive of the given members, and of generated ones, each
// packed by `method` (ZIP_CM_STORE keeps them as they are, so that their
// bytes are what a reader inflates).
inline void writeZip(const QString& path, const Members& members, const QList<Generated>& generated,
                     zip_int32_t method = ZIP_CM_DEFAULT) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    QList<QByteArray> keep; // the sources read the buffers at close
    for (const auto& [name, data] : members) {
        keep << data;
        zip_source_t* src =
            zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_set_file_compression(z, zip_uint64_t(index), method, 0), 0);
    }
    for (const Generated& g : generated) {
        auto* state = new GeneratedSource{g, 0, {}};
        zip_error_init(&state->error);
        zip_source_t* src = zip_source_function(z, generate, state);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(z, g.name.constData(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_set_file_compression(z, zip_uint64_t(index), method, 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// The same without generated members.
inline void writeZip(const QString& path, const Members& members, zip_int32_t method = ZIP_CM_DEFAULT) {
    writeZip(path, members, {}, method);
}

inline const QByteArray kSheetNs =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The members of an .xlsx workbook of one sheet, "Sheet1", whose sheet and
// shared texts are as given.
inline Members xlsxMembers(const QByteArray& workbook, const QByteArray& sheet, const QByteArray& shared) {
    return {{"xl/workbook.xml", workbook},
            {"xl/_rels/workbook.xml.rels",
             "<?xml version=\"1.0\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml", sheet},
            {"xl/sharedStrings.xml", shared}};
}

// The parts of that workbook as text, each after `head` (an XML declaration
// and what follows it, or nothing). The sheet names area 5 "Foyer" (a shared
// text) with channel 1 "Spot" (an inline one) in row 7.
inline QString xlsxWorkbook(const QString& head) {
    return head + QStringLiteral("<workbook ") + QString::fromLatin1(kSheetNs) +
           QStringLiteral(
               "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
}
inline QString xlsxSheet(const QString& head) {
    return head + QStringLiteral("<worksheet ") + QString::fromLatin1(kSheetNs) +
           QStringLiteral("><sheetData><row r=\"7\"><c r=\"A7\"><v>5</v></c><c r=\"B7\" t=\"s\"><v>0</v></c>"
                          "<c r=\"C7\"><v>1</v></c><c r=\"D7\" t=\"inlineStr\"><is><t>Spot</t></is></c></row>"
                          "</sheetData></worksheet>");
}
inline QString xlsxShared(const QString& head) {
    return head + QStringLiteral("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                 "<si><t>Foyer</t></si></sst>");
}

inline const QByteArray kOdsNs = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                 "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                 "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

// An .ods content.xml whose spreadsheet holds `tables` (table elements
// written out), after `head`.
inline QString odsContent(const QString& head, const QString& tables) {
    return head + QStringLiteral("<office:document-content ") + QString::fromLatin1(kOdsNs) +
           QStringLiteral("><office:body><office:spreadsheet>") + tables +
           QStringLiteral("</office:spreadsheet></office:body></office:document-content>");
}

inline Members odsMembers(const QByteArray& content) {
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}};
}

// A table as LibreOffice writes one: six empty rows lead in, then area 5
// "Foyer" with channel 1 "Spot", then the empty rest of the sheet as one
// row repeated, its empty cells as one cell repeated.
inline QString odsNamesTable(const QString& name) {
    return QStringLiteral(
               "<table:table table:name=\"%1\"><table:table-column table:number-columns-repeated="
               "\"1024\"/><table:table-row table:number-rows-repeated=\"6\"><table:table-cell "
               "table:number-columns-repeated=\"1024\"/></table:table-row><table:table-row>"
               "<table:table-cell office:value-type=\"float\" office:value=\"5\"><text:p>5</text:p>"
               "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>Foyer"
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" "
               "office:value=\"1\"><text:p>1</text:p></table:table-cell><table:table-cell "
               "office:value-type=\"string\"><text:p>Spot</text:p></table:table-cell>"
               "<table:table-cell table:number-columns-repeated=\"1020\"/></table:table-row>"
               "<table:table-row table:number-rows-repeated=\"1048569\"><table:table-cell "
               "table:number-columns-repeated=\"1024\"/></table:table-row></table:table>")
        .arg(name);
}

// The byte forms of an XML part.
struct Form {
    const char* name;
    QStringConverter::Encoding encoding;
    QByteArray mark;      // a byte-order mark written first, if any
    const char* declared; // the encoding its XML declaration names
};

inline const Form kForms[] = {
    {"UTF-8", QStringConverter::Utf8, {}, "UTF-8"},
    {"UTF-8 with a mark", QStringConverter::Utf8, "\xEF\xBB\xBF", "UTF-8"},
    {"UTF-16LE", QStringConverter::Utf16LE, {}, "UTF-16LE"},
    {"UTF-16LE with a mark", QStringConverter::Utf16LE, "\xFF\xFE", "UTF-16"},
    {"UTF-16BE", QStringConverter::Utf16BE, {}, "UTF-16BE"},
    {"UTF-16BE with a mark", QStringConverter::Utf16BE, "\xFE\xFF", "UTF-16"},
};

// `text` in `form`.
inline QByteArray inForm(const QString& text, const Form& form) {
    QStringEncoder encoder(form.encoding, QStringConverter::Flag::Stateless);
    return form.mark + QByteArray(encoder(text));
}

// The XML declaration that names `form`'s encoding.
inline QString declarationOf(const Form& form) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" standalone=\"yes\"?>")
        .arg(QLatin1String(form.declared));
}

// One parameter entity, a comment of 4,000 characters, referred to `uses`
// times in a DTD's own declarations: three bytes a use in the file, and the
// XML reader expands every use before it reports the DTD.
inline QString parameterEntityFlood(const char* root, int uses) {
    return QStringLiteral("<!DOCTYPE %1 [<!ENTITY % p \"<!--").arg(QLatin1String(root)) +
           QString(4000, QLatin1Char('c')) + QStringLiteral("-->\"> ") +
           QStringLiteral("%p;").repeated(uses) + QStringLiteral("]>");
}

} // namespace workbookfiles
