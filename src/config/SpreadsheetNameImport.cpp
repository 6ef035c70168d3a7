#include "config/SpreadsheetNameImport.h"

#include "core/DisplayTexts.h"
#include "core/MessageBox.h"
#include "core/TransactionGuard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <zip.h>

namespace sheetimport {

namespace {

constexpr int kColumns = 4;
// Repeated empty rows and columns of a workbook are not spelt out beyond this.
constexpr int kMaxRepeat = 10000;

const QString kNotRead = QStringLiteral("There was some error reading the spreadsheet AreaChannelNames");

// One member of a zip archive, whole; nothing when it is not there.
std::optional<QByteArray> zipMember(zip_t* archive, const char* name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    zip_file_t* f = zip_fopen(archive, name, 0);
    if (!f)
        return std::nullopt;
    QByteArray data;
    data.resize(qsizetype(st.size));
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n < 0 || zip_uint64_t(n) != st.size)
        return std::nullopt;
    return data;
}

class ZipArchive {
public:
    explicit ZipArchive(const QString& path) {
        int err = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    }
    ~ZipArchive() {
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    zip_t* get() const { return m_zip; }

private:
    zip_t* m_zip = nullptr;
};

void setCell(QList<QStringList>& rows, int row, int column, const QString& text) {
    if (row < 0 || column < 0 || column >= kColumns)
        return;
    while (rows.size() <= row)
        rows.append(QStringList(kColumns, QString()));
    rows[row][column] = text;
}

// The zero-based column of an "AB12" cell reference, -1 when it has none.
int columnOfRef(QStringView ref) {
    int col = 0;
    int letters = 0;
    for (QChar c : ref) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            col = col * 26 + (c.unicode() - 'A' + 1);
            ++letters;
        } else {
            break;
        }
    }
    return letters ? col - 1 : -1;
}

// All text of the current element and its children (rich text runs).
QString elementText(QXmlStreamReader& xml, QStringView skip = {}) {
    QString out;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (!skip.isEmpty() && xml.name() == skip) {
                xml.skipCurrentElement();
                continue;
            }
            ++depth;
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            out += xml.text();
        }
    }
    return out;
}

std::optional<QList<QStringList>> readXlsx(const QString& path, QString* error) {
    ZipArchive zip(path);
    if (!zip.get()) {
        *error = QStringLiteral("not a workbook");
        return std::nullopt;
    }
    const std::optional<QByteArray> workbook = zipMember(zip.get(), "xl/workbook.xml");
    const std::optional<QByteArray> rels = zipMember(zip.get(), "xl/_rels/workbook.xml.rels");
    if (!workbook || !rels) {
        *error = QStringLiteral("the workbook lists no sheets");
        return std::nullopt;
    }

    // The sheet: "sheet1" by name, else the first.
    QString relId;
    {
        QXmlStreamReader xml(*workbook);
        QString first;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
                continue;
            QString id;
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            if (first.isEmpty())
                first = id;
            if (relId.isEmpty() && xml.attributes()
                                           .value(QLatin1String("name"))
                                           .compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0)
                relId = id;
        }
        if (relId.isEmpty())
            relId = first;
    }
    QString target;
    {
        QXmlStreamReader xml(*rels);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
                xml.attributes().value(QLatin1String("Id")) == relId)
                target = xml.attributes().value(QLatin1String("Target")).toString();
        }
    }
    if (relId.isEmpty() || target.isEmpty()) {
        *error = QStringLiteral("the workbook has no sheet");
        return std::nullopt;
    }
    const QString member =
        target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    const std::optional<QByteArray> sheet = zipMember(zip.get(), member.toUtf8().constData());
    if (!sheet) {
        *error = QStringLiteral("the sheet %1 is missing").arg(member);
        return std::nullopt;
    }

    QStringList shared;
    if (const std::optional<QByteArray> strings = zipMember(zip.get(), "xl/sharedStrings.xml")) {
        QXmlStreamReader xml(*strings);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                shared << elementText(xml, u"rPh");
        }
        if (xml.hasError()) {
            *error = xml.errorString();
            return std::nullopt;
        }
    }

    QList<QStringList> rows;
    QXmlStreamReader xml(*sheet);
    int row = -1;
    int column = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            row = ok && r >= 1 ? r - 1 : row + 1;
            column = -1;
        } else if (xml.name() == QLatin1String("c")) {
            const QXmlStreamAttributes attrs = xml.attributes();
            const int c = columnOfRef(attrs.value(QLatin1String("r")));
            column = c >= 0 ? c : column + 1;
            const QStringView type = attrs.value(QLatin1String("t"));
            QString value;
            bool hasValue = false;
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    if (xml.name() == QLatin1String("v")) {
                        value = xml.readElementText();
                        hasValue = true;
                    } else if (xml.name() == QLatin1String("is")) {
                        value = elementText(xml, u"rPh");
                        hasValue = true;
                    } else {
                        ++depth;
                    }
                } else if (xml.isEndElement()) {
                    --depth;
                }
            }
            if (!hasValue)
                continue;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = value.toInt(&ok);
                if (!ok || index < 0 || index >= shared.size()) {
                    *error = QStringLiteral("a shared text is missing");
                    return std::nullopt;
                }
                value = shared.at(index);
            } else if (type == QLatin1String("b")) {
                value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            }
            setCell(rows, row, column, value);
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return std::nullopt;
    }
    return rows;
}

// An attribute by its local name, whatever its namespace prefix.
QString attribute(const QXmlStreamAttributes& attrs, QStringView name) {
    for (const QXmlStreamAttribute& a : attrs)
        if (a.name() == name)
            return a.value().toString();
    return {};
}

// The text of an .ods cell: its paragraphs, with the blanks, tabs and breaks
// the format writes as elements.
QString odsCellText(QXmlStreamReader& xml) {
    QString out;
    int paragraphs = 0;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QStringView n = xml.name();
            if (n == QLatin1String("p")) {
                if (paragraphs++)
                    out += QLatin1Char('\n');
            } else if (n == QLatin1String("s")) {
                bool ok = false;
                const int count = attribute(xml.attributes(), u"c").toInt(&ok);
                out += QString(ok && count > 0 ? count : 1, QLatin1Char(' '));
            } else if (n == QLatin1String("tab")) {
                out += QLatin1Char('\t');
            } else if (n == QLatin1String("line-break")) {
                out += QLatin1Char('\n');
            } else if (n == QLatin1String("annotation")) {
                xml.skipCurrentElement();
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            out += xml.text();
        }
    }
    return out;
}

std::optional<QList<QStringList>> readOds(const QString& path, QString* error) {
    ZipArchive zip(path);
    if (!zip.get()) {
        *error = QStringLiteral("not a workbook");
        return std::nullopt;
    }
    const std::optional<QByteArray> content = zipMember(zip.get(), "content.xml");
    if (!content) {
        *error = QStringLiteral("the workbook has no content");
        return std::nullopt;
    }

    // Each table read in full; the one named sheet1 wins, else the first.
    QList<QStringList> first;
    bool haveFirst = false;
    QXmlStreamReader xml(*content);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("table"))
            continue;
        const bool named =
            attribute(xml.attributes(), u"name").compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0;
        QList<QStringList> rows;
        int row = 0;
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.isStartElement())
                continue;
            if (xml.name() != QLatin1String("table-row")) {
                if (xml.name() != QLatin1String("table-rows") &&
                    xml.name() != QLatin1String("table-header-rows") &&
                    xml.name() != QLatin1String("table-row-group"))
                    xml.skipCurrentElement();
                else
                    ++depth;
                continue;
            }
            bool ok = false;
            int rowRepeat = attribute(xml.attributes(), u"number-rows-repeated").toInt(&ok);
            if (!ok || rowRepeat < 1)
                rowRepeat = 1;
            QStringList cells(kColumns, QString());
            int column = 0;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("table-row"))
                    break;
                if (!xml.isStartElement())
                    continue;
                const bool covered = xml.name() == QLatin1String("covered-table-cell");
                if (xml.name() != QLatin1String("table-cell") && !covered) {
                    xml.skipCurrentElement();
                    continue;
                }
                const QXmlStreamAttributes attrs = xml.attributes();
                int repeat = attribute(attrs, u"number-columns-repeated").toInt(&ok);
                if (!ok || repeat < 1)
                    repeat = 1;
                const QString type = attribute(attrs, u"value-type");
                const QString value = attribute(attrs, u"value");
                QString text = odsCellText(xml);
                if (!covered &&
                    (type == QLatin1String("float") || type == QLatin1String("percentage") ||
                     type == QLatin1String("currency")) &&
                    !value.isEmpty())
                    text = value;
                for (int i = 0; i < repeat && column < kColumns; ++i, ++column)
                    cells[column] = covered ? QString() : text;
                if (column >= kColumns)
                    column = kColumns; // further cells are not needed
            }
            const bool empty =
                std::all_of(cells.cbegin(), cells.cend(), [](const QString& c) { return c.isEmpty(); });
            if (empty) {
                row += rowRepeat;
            } else {
                for (int i = 0; i < std::min(rowRepeat, kMaxRepeat); ++i, ++row)
                    for (int c = 0; c < kColumns; ++c)
                        setCell(rows, row, c, cells.at(c));
            }
        }
        if (named)
            return rows;
        if (!haveFirst) {
            first = rows;
            haveFirst = true;
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return std::nullopt;
    }
    if (!haveFirst) {
        *error = QStringLiteral("the workbook has no sheet");
        return std::nullopt;
    }
    return first;
}

std::optional<QList<QStringList>> readCsv(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(data);
    if (decode.hasError()) {
        *error = QStringLiteral("the file is not UTF-8 text");
        return std::nullopt;
    }
    // A comma separates the fields, or a semicolon where the first line has
    // no comma (as some spreadsheets write it).
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    const QString firstLine = text.left(eol < 0 ? text.size() : eol);
    const QChar sep = !firstLine.contains(QLatin1Char(',')) && firstLine.contains(QLatin1Char(';'))
                          ? QLatin1Char(';')
                          : QLatin1Char(',');
    QList<QStringList> rows;
    int row = 0;
    int column = 0;
    QString field;
    bool quoted = false;
    bool any = false;
    auto endField = [&] {
        setCell(rows, row, column, field);
        field.clear();
        ++column;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        any = true;
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == sep) {
            endField();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endField();
            ++row;
            column = 0;
            any = false;
        } else {
            field += c;
        }
    }
    if (quoted) {
        *error = QStringLiteral("a quoted field has no end");
        return std::nullopt;
    }
    if (any)
        endField();
    return rows;
}

// The whole part of a cell read as a number, within 16 bits.
std::optional<int> wholePart(const QString& cell) {
    bool ok = false;
    const double v = cell.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    const double whole = std::floor(v);
    if (whole < -32768 || whole > 32767)
        return std::nullopt;
    return int(whole);
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void restore() {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = true;
};

} // namespace

QString findWorkbook(const QString& folder) {
    const QDir dir(folder);
    const QStringList suffixes = {QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("csv")};
    const QStringList files = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& suffix : suffixes) {
        const QString wanted = QStringLiteral("AreaChannelNames.") + suffix;
        for (const QString& f : files)
            if (f.compare(wanted, Qt::CaseInsensitive) == 0)
                return dir.filePath(f);
    }
    return {};
}

std::optional<QList<QStringList>> readSheet(const QString& path, QString* error) {
    QString why;
    std::optional<QList<QStringList>> rows;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        rows = readXlsx(path, &why);
    else if (suffix == QLatin1String("ods"))
        rows = readOds(path, &why);
    else if (suffix == QLatin1String("csv"))
        rows = readCsv(path, &why);
    else
        why = QStringLiteral("unknown kind of file");
    if (!rows && error)
        *error = why;
    return rows;
}

std::optional<QList<NameRow>> nameRows(const QList<QStringList>& sheet, QString* error) {
    QList<NameRow> out;
    for (qsizetype i = kFirstRow - 1; i < sheet.size(); ++i) {
        const QStringList& cells = sheet.at(i);
        if (cells.value(0).isEmpty())
            break;
        NameRow r;
        r.sheetRow = int(i + 1);
        const std::optional<int> area = wholePart(cells.value(0));
        if (!area) {
            *error = QStringLiteral("Row %1: the area \"%2\" is not a whole number.")
                         .arg(r.sheetRow)
                         .arg(cells.value(0));
            return std::nullopt;
        }
        const QString channelCell = cells.value(2);
        const std::optional<int> channel =
            channelCell.isEmpty() ? std::optional<int>(0) : wholePart(channelCell);
        if (!channel) {
            *error = QStringLiteral("Row %1: the channel \"%2\" is not a whole number.")
                         .arg(r.sheetRow)
                         .arg(channelCell);
            return std::nullopt;
        }
        r.area = *area;
        r.channel = *channel;
        r.areaName = StripToNameCharacters(cells.value(1));
        r.channelName = StripToNameCharacters(cells.value(3));
        out.append(r);
    }
    return out;
}

bool writeNames(const QSqlDatabase& db, const QList<NameRow>& rows, QString* error) {
    TransactionGuard guard(db, QStringLiteral("Importing area and channel names"),
                           [error](const QString& text) {
                               if (error)
                                   *error = text;
                           });
    if (!guard.isOpen())
        return false;
    QSqlQuery q(db);
    auto run = [&](const QString& sql, const QVariantList& values) {
        if (!q.prepare(sql)) {
            guard.setFailure(q.lastError());
            return false;
        }
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            guard.setFailure(q.lastError());
            return false;
        }
        return true;
    };
    if (!run(QStringLiteral("UPDATE AreaNames SET AreaName = ?"), {QStringLiteral(" ")}) ||
        !run(QStringLiteral("DELETE FROM AreaChannels"), {})) {
        guard.rollback();
        return false;
    }
    for (const NameRow& r : rows) {
        if (r.area <= 0)
            continue;
        if (!run(QStringLiteral("SELECT Area_ID FROM AreaNames WHERE Area = ? ORDER BY Area_ID LIMIT 1"),
                 {r.area})) {
            guard.rollback();
            return false;
        }
        bool ok;
        if (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            ok = run(QStringLiteral("UPDATE AreaNames SET AreaName = ? WHERE Area_ID = ?"),
                     {r.areaName + QLatin1Char(' '), id});
        } else {
            ok = run(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"),
                     {r.area, r.areaName});
        }
        if (ok && r.channel > 0)
            ok = run(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
                     {r.area, r.channel, r.channelName});
        if (!ok) {
            guard.rollback();
            return false;
        }
    }
    q.finish();
    return guard.commit();
}

Outcome ImportButton_Click(QPushButton* button, const QString& folder, const QSqlDatabase& db) {
    const QString question = QStringLiteral(
        "Warning!\r\nThe Import function imports Area names and Channel names from a spreadsheet named "
        "AreaChannelNames (.xlsx, .ods or .csv) which must be in the Lumaroth data folder.\r\n\r\n"
        "If you proceed now, this process will overwrite any existing Area/Channel names in the "
        "Database!\r\n\r\nAre you sure you want to continue?");
    if (showMessage(question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                    QMessageBox::No) != QMessageBox::Yes)
        return Outcome::Declined;

    WaitCursor cursor;
    if (button)
        button->setEnabled(false);
    // Every way out gives the button back.
    struct Enable {
        QPushButton* b;
        ~Enable() {
            if (b)
                b->setEnabled(true);
        }
    } enable{button};

    const QString path = findWorkbook(folder);
    if (path.isEmpty()) {
        showMessage(QStringLiteral("The files named AreaChannelNames.XLSX, .ODS or .CSV could not be found"));
        return Outcome::Missing;
    }
    QString why;
    const std::optional<QList<QStringList>> sheet = readSheet(path, &why);
    if (!sheet) {
        showMessage(kNotRead + QStringLiteral("\r\n\r\n") + why);
        return Outcome::Unreadable;
    }
    // Every row is checked before anything is written.
    const std::optional<QList<NameRow>> rows = nameRows(*sheet, &why);
    if (!rows) {
        showMessage(kNotRead + QStringLiteral("\r\n\r\n") + why + QStringLiteral(" Nothing was changed."));
        return Outcome::Unreadable;
    }
    if (!writeNames(db, *rows, &why)) {
        showMessage(QStringLiteral("The names could not be written; nothing was changed.\r\n\r\n") + why);
        return Outcome::Failed;
    }
    if (button)
        button->setEnabled(true);
    cursor.restore();
    showMessage(QStringLiteral("Import finished!"));
    return Outcome::Finished;
}

} // namespace sheetimport
