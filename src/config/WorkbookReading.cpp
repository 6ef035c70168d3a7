#include "config/WorkbookReading.h"

#include "core/XmlProlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <zip.h>

namespace sheetimport {

namespace {

constexpr int kColumns = 4;
// What one read from an archive member asks for at most.
constexpr qint64 kChunkBytes = 64 * 1024;
// Units of work between two looks at the progress (published, cancelled?).
constexpr qint64 kWorkReportEvery = 4096;

using importread::megabytes;
using importread::partOpened;

// Why a reading ended early; the first reason found stays.
struct Stop {
    ReadStatus status = ReadStatus::Ok;
    QString why;
    void set(ReadStatus s, const QString& text) {
        if (status != ReadStatus::Ok)
            return;
        status = s;
        why = text;
    }
    bool stopped() const { return status != ReadStatus::Ok; }
};

QString cellTooLong() {
    return QStringLiteral("a cell holds more than %1 characters").arg(kMaxCellChars);
}

// Adds to a cell's text what its file spells out, within kMaxCellChars;
// false, with the reading stopped, past it.
bool addToCell(QString& cell, QStringView more, Stop& stop) {
    if (cell.size() + more.size() > kMaxCellChars) {
        stop.set(ReadStatus::TooBig, cellTooLong());
        return false;
    }
    cell += more;
    return true;
}

// What a whole workbook may cost: the text kept from it, against
// kMaxKeptTextChars, and the rows and cells walked, against kMaxCellsWalked.
// The progress follows the walk, and a reading told to stop stops in it.
struct Budget {
    Budget(Stop& s, ReadProgress* p) : stop(s), progress(p) {
        if (progress) {
            progress->work = 0;
            progress->workBound = kMaxCellsWalked;
        }
    }
    Stop& stop;
    ReadProgress* progress;
    qint64 kept = 0;
    qint64 walked = 0;
    qint64 reported = 0;

    void keep(qint64 chars) {
        kept += chars;
        if (kept > kMaxKeptTextChars)
            stop.set(ReadStatus::TooBig,
                     QStringLiteral("its texts come to more than %1 characters").arg(kMaxKeptTextChars));
    }
    // Counts `units` rows or cells about to be walked; false, with the
    // reading stopped, past the bound or when told to stop.
    bool walk(qint64 units = 1) {
        walked += units;
        if (walked > kMaxCellsWalked) {
            stop.set(ReadStatus::TooBig,
                     QStringLiteral("it holds more than %1 rows and cells to read, repeats included")
                         .arg(kMaxCellsWalked));
            return false;
        }
        if (progress && walked - reported >= kWorkReportEvery) {
            reported = walked;
            progress->work = walked;
            if (progress->cancel.load())
                stop.set(ReadStatus::Cancelled, QString());
        }
        return !stop.stopped();
    }
};

QString hasDtd(const QString& member) {
    return QStringLiteral("%1 has a document type declaration (DTD), which no workbook has").arg(member);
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

    // The size a member says it inflates to, -1 when it is not there.
    qint64 declaredSize(const QString& name) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, name.toUtf8().constData(), 0, &st) != 0)
            return -1;
        return (st.valid & ZIP_STAT_SIZE) ? qint64(qMin<zip_uint64_t>(st.size, 1ull << 62)) : 0;
    }

private:
    zip_t* m_zip = nullptr;
};

// One member of an archive as a device the XML reader pulls from: it inflates
// a chunk at a time and ends the reading as soon as the member passes its
// size or ratio bound, or the reading is cancelled. Each chunk is looked at
// for markup no workbook has (a DTD, in any encoding) before the reader is
// given it: the reader would expand what a DTD declares before it said so.
class ZipMemberDevice : public QIODevice {
public:
    ZipMemberDevice(zip_t* zip, QString name, ReadProgress* progress, Stop& stop)
        : m_zip(zip), m_name(std::move(name)), m_progress(progress), m_stop(stop) {}
    ~ZipMemberDevice() override {
        if (m_file)
            zip_fclose(m_file);
    }

    // False when the member is not there (nothing is reported) or refused at
    // once (its declared size is past the bound; the stop says so).
    bool openMember() {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, m_name.toUtf8().constData(), 0, &st) != 0)
            return false;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(kMaxMemberBytes)) {
            tooBig();
            return false;
        }
        m_compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        m_file = zip_fopen_index(m_zip, st.index, 0);
        if (!m_file) {
            m_stop.set(ReadStatus::Unreadable, QStringLiteral("%1 cannot be read").arg(m_name));
            return false;
        }
        partOpened(m_name);
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!m_file || m_stop.stopped())
            return 0;
        if (m_progress && m_progress->cancel.load()) {
            m_stop.set(ReadStatus::Cancelled, QString());
            return 0;
        }
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(qMin(maxSize, kChunkBytes)));
        if (n < 0) {
            m_stop.set(ReadStatus::Unreadable,
                       QStringLiteral("%1: %2").arg(m_name, QString::fromUtf8(zip_file_strerror(m_file))));
            return 0;
        }
        m_inflated += n;
        if (m_progress)
            m_progress->done += n;
        if (m_inflated > kMaxMemberBytes ||
            (m_inflated > kRatioFreeBytes && m_inflated > kMaxInflateRatio * qMax<qint64>(m_compressed, 1))) {
            tooBig();
            return 0;
        }
        if (!m_markup.feed(QByteArrayView(data, n)) || m_markup.sawDoctype()) {
            m_stop.set(ReadStatus::Unreadable, m_markup.sawDoctype()
                                                   ? hasDtd(m_name)
                                                   : m_name + QStringLiteral(": ") + m_markup.reason());
            return 0;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void tooBig() {
        m_stop.set(ReadStatus::TooBig,
                   QStringLiteral("%1 inflates to more than %2 (or more than %3 times its packed size)")
                       .arg(m_name, megabytes(kMaxMemberBytes))
                       .arg(kMaxInflateRatio));
    }

    zip_t* m_zip;
    QString m_name;
    ReadProgress* m_progress;
    Stop& m_stop;
    zip_file_t* m_file = nullptr;
    qint64 m_compressed = 0;
    qint64 m_inflated = 0;
    xmlprolog::Scanner m_markup;
};

// The kept cells of a sheet: four columns of the first kMaxSheetRows rows.
// A name in column 1 beyond them is remembered, so that a list of names that
// runs past the bound is refused rather than cut short.
struct Cells {
    explicit Cells(Budget& b) : budget(&b) {}
    QList<QStringList> rows;
    bool beyond = false;
    Budget* budget;

    void set(qint64 row, int column, const QString& text) {
        if (row < 0 || column < 0 || column >= kColumns)
            return;
        if (row >= kMaxSheetRows) {
            beyond = beyond || (column == 0 && !text.isEmpty());
            return;
        }
        while (rows.size() <= row)
            rows.append(QStringList(kColumns, QString()));
        QString& cell = rows[row][column];
        const qint64 grown = text.size() - cell.size();
        cell = text;
        budget->keep(grown);
    }
    // Whether the names from row 7 run without a gap past the kept rows.
    bool runsPastBound() const {
        if (!beyond || rows.size() < kMaxSheetRows)
            return false;
        for (qsizetype i = kFirstRow - 1; i < rows.size(); ++i)
            if (rows.at(i).at(0).isEmpty())
                return false;
        return true;
    }
};

// The zero-based column of an "AB12" cell reference, -1 when it has none.
int columnOfRef(QStringView ref) {
    int col = 0;
    int letters = 0;
    for (QChar c : ref) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && letters < 4) {
            col = col * 26 + (c.unicode() - 'A' + 1);
            ++letters;
        } else {
            break;
        }
    }
    return letters ? col - 1 : -1;
}

// All text of the current element and its children (rich text runs), within
// kMaxCellChars.
QString elementText(QXmlStreamReader& xml, Stop& stop, QStringView skip = {}) {
    QString out;
    int depth = 1;
    while (depth > 0 && !xml.atEnd() && !stop.stopped()) {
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
            if (!addToCell(out, xml.text(), stop))
                break;
        }
    }
    return out;
}

// Reads up to the root element. A DTD never reaches the reader (its member
// is refused from the bytes), but should one come it is refused here too.
// Without a DTD, an entity other than the predefined ones ends the reading
// as an error.
bool throughProlog(QXmlStreamReader& xml, const QString& name, Stop& stop) {
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            stop.set(ReadStatus::Unreadable, hasDtd(name));
            return false;
        default:
            break;
        }
    }
    return false;
}

// Reads one member through `read`, which pulls the XML as it inflates and
// starts on the member's root element. Missing members give false with
// `missing` as the reason.
template <typename Read>
bool readMember(zip_t* zip, const QString& name, ReadProgress* progress, Stop& stop, const QString& missing,
                Read read) {
    ZipMemberDevice device(zip, name, progress, stop);
    if (!device.openMember()) {
        stop.set(ReadStatus::Unreadable, missing);
        return false;
    }
    QXmlStreamReader xml(&device);
    if (throughProlog(xml, name, stop))
        read(xml);
    if (stop.stopped())
        return false;
    if (xml.hasError()) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("%1: %2").arg(name, xml.errorString()));
        return false;
    }
    return true;
}

void readXlsx(const QString& path, ReadProgress* progress, Stop& stop, Cells& cells) {
    ZipArchive zip(path);
    if (!zip.get()) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("not a workbook"));
        return;
    }
    const QString noSheets = QStringLiteral("the workbook lists no sheets");
    const QString workbookMember = QStringLiteral("xl/workbook.xml");
    const QString relsMember = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (progress)
        progress->total +=
            qMax<qint64>(zip.declaredSize(workbookMember), 0) + qMax<qint64>(zip.declaredSize(relsMember), 0);

    // The sheet: "sheet1" by name, else the first.
    QString relId;
    QString first;
    if (!readMember(zip.get(), workbookMember, progress, stop, noSheets, [&](QXmlStreamReader& xml) {
            while (!xml.atEnd() && !stop.stopped()) {
                xml.readNext();
                if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
                    continue;
                if (!cells.budget->walk())
                    return;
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
        }))
        return;
    if (relId.isEmpty())
        relId = first;
    QString target;
    if (!readMember(zip.get(), relsMember, progress, stop, noSheets, [&](QXmlStreamReader& xml) {
            while (!xml.atEnd() && !stop.stopped()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
                    xml.attributes().value(QLatin1String("Id")) == relId)
                    target = xml.attributes().value(QLatin1String("Target")).toString();
            }
        }))
        return;
    if (relId.isEmpty() || target.isEmpty()) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("the workbook has no sheet"));
        return;
    }
    const QString member =
        target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    const QString sharedMember = QStringLiteral("xl/sharedStrings.xml");
    if (progress)
        progress->total +=
            qMax<qint64>(zip.declaredSize(member), 0) + qMax<qint64>(zip.declaredSize(sharedMember), 0);

    // The sheet first: of the shared texts only those its kept cells use are
    // then held.
    struct SharedRef {
        qint64 row;
        int column;
        int index;
    };
    QList<SharedRef> sharedRefs;
    if (!readMember(zip.get(), member, progress, stop, QStringLiteral("the sheet %1 is missing").arg(member),
                    [&](QXmlStreamReader& xml) {
                        qint64 row = -1;
                        int column = -1;
                        while (!xml.atEnd() && !stop.stopped()) {
                            xml.readNext();
                            if (!xml.isStartElement())
                                continue;
                            if ((xml.name() == QLatin1String("row") || xml.name() == QLatin1String("c")) &&
                                !cells.budget->walk())
                                return;
                            if (xml.name() == QLatin1String("row")) {
                                bool ok = false;
                                const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
                                row = ok && r >= 1 ? r - 1 : row + 1;
                                column = -1;
                            } else if (xml.name() == QLatin1String("c")) {
                                const QXmlStreamAttributes attrs = xml.attributes();
                                const int c = columnOfRef(attrs.value(QLatin1String("r")));
                                column = c >= 0 ? c : column + 1;
                                if (column >= kColumns) {
                                    xml.skipCurrentElement(); // further cells are not needed
                                    continue;
                                }
                                const QString type = attrs.value(QLatin1String("t")).toString();
                                QString value;
                                bool hasValue = false;
                                int depth = 1;
                                while (depth > 0 && !xml.atEnd() && !stop.stopped()) {
                                    xml.readNext();
                                    if (xml.isStartElement()) {
                                        if (xml.name() == QLatin1String("v")) {
                                            value = elementText(xml, stop);
                                            hasValue = true;
                                        } else if (xml.name() == QLatin1String("is")) {
                                            value = elementText(xml, stop, u"rPh");
                                            hasValue = true;
                                        } else {
                                            ++depth;
                                        }
                                    } else if (xml.isEndElement()) {
                                        --depth;
                                    }
                                }
                                if (!hasValue || stop.stopped())
                                    continue;
                                if (type == QLatin1String("s")) {
                                    bool ok = false;
                                    const int index = value.toInt(&ok);
                                    if (!ok || index < 0) {
                                        stop.set(ReadStatus::Unreadable,
                                                 QStringLiteral("a shared text is missing"));
                                        return;
                                    }
                                    // Held as a mark until the shared texts are read.
                                    cells.set(row, column, QStringLiteral("#"));
                                    if (row < kMaxSheetRows)
                                        sharedRefs.append({row, column, index});
                                    continue;
                                }
                                if (type == QLatin1String("b"))
                                    value = value == QLatin1String("1") ? QStringLiteral("TRUE")
                                                                        : QStringLiteral("FALSE");
                                cells.set(row, column, value);
                            }
                        }
                    }))
        return;
    if (sharedRefs.isEmpty())
        return;

    // The shared texts count against the budget while they are held, and
    // then as the cells that use them.
    QHash<int, QString> shared;
    qint64 sharedChars = 0;
    int lastUsed = 0;
    for (const SharedRef& r : sharedRefs) {
        shared.insert(r.index, QString());
        lastUsed = qMax(lastUsed, r.index);
    }
    int count = 0;
    if (!readMember(zip.get(), sharedMember, progress, stop, QStringLiteral("a shared text is missing"),
                    [&](QXmlStreamReader& xml) {
                        // The texts of the other sheets after the last one used are not read.
                        while (count <= lastUsed && !xml.atEnd() && !stop.stopped()) {
                            xml.readNext();
                            if (!xml.isStartElement() || xml.name() != QLatin1String("si"))
                                continue;
                            if (!cells.budget->walk())
                                return;
                            const int index = count++;
                            if (const auto it = shared.find(index); it != shared.end()) {
                                *it = elementText(xml, stop, u"rPh");
                                sharedChars += it->size();
                                cells.budget->keep(it->size());
                            } else {
                                xml.skipCurrentElement();
                            }
                        }
                    }))
        return;
    cells.budget->keep(-sharedChars);
    for (const SharedRef& r : sharedRefs) {
        if (r.index >= count) {
            stop.set(ReadStatus::Unreadable, QStringLiteral("a shared text is missing"));
            return;
        }
        cells.set(r.row, r.column, shared.value(r.index));
    }
}

// An attribute by its local name, whatever its namespace prefix.
QString attribute(const QXmlStreamAttributes& attrs, QStringView name) {
    for (const QXmlStreamAttribute& a : attrs)
        if (a.name() == name)
            return a.value().toString();
    return {};
}

// The text of an .ods cell: its paragraphs, with the blanks, tabs and breaks
// the format writes as elements, within kMaxCellChars.
QString odsCellText(QXmlStreamReader& xml, Stop& stop) {
    QString out;
    int paragraphs = 0;
    int depth = 1;
    bool room = true;
    while (room && depth > 0 && !xml.atEnd() && !stop.stopped()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QStringView n = xml.name();
            if (n == QLatin1String("p")) {
                if (paragraphs++)
                    room = addToCell(out, u"\n", stop);
            } else if (n == QLatin1String("s")) {
                bool ok = false;
                const int count = attribute(xml.attributes(), u"c").toInt(&ok);
                // A few bytes may ask for any number of blanks: one past the
                // room left is enough to refuse the cell.
                const qsizetype blanks =
                    qMin<qsizetype>(ok && count > 0 ? count : 1, kMaxCellChars - out.size() + 1);
                room = addToCell(out, QString(blanks, QLatin1Char(' ')), stop);
            } else if (n == QLatin1String("tab")) {
                room = addToCell(out, u"\t", stop);
            } else if (n == QLatin1String("line-break")) {
                room = addToCell(out, u"\n", stop);
            } else if (n == QLatin1String("annotation")) {
                xml.skipCurrentElement();
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            room = addToCell(out, xml.text(), stop);
        }
    }
    return out;
}

void readOds(const QString& path, ReadProgress* progress, Stop& stop, Cells& out) {
    ZipArchive zip(path);
    if (!zip.get()) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("not a workbook"));
        return;
    }
    const QString contentMember = QStringLiteral("content.xml");
    if (progress)
        progress->total += qMax<qint64>(zip.declaredSize(contentMember), 0);

    // The one table named sheet1 wins, else the first. Only those two are
    // walked; any other table is passed over as the reader skips it.
    Budget& budget = *out.budget;
    Cells first(budget);
    bool haveFirst = false;
    bool haveNamed = false;
    if (!readMember(
            zip.get(), contentMember, progress, stop, QStringLiteral("the workbook has no content"),
            [&](QXmlStreamReader& xml) {
                while (!xml.atEnd() && !stop.stopped()) {
                    xml.readNext();
                    if (!xml.isStartElement() || xml.name() != QLatin1String("table"))
                        continue;
                    if (!budget.walk())
                        return;
                    const bool named = attribute(xml.attributes(), u"name")
                                           .compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0;
                    if (haveFirst && !named) {
                        xml.skipCurrentElement();
                        continue;
                    }
                    Cells table(budget);
                    qint64 row = 0;
                    int depth = 1;
                    while (depth > 0 && !xml.atEnd() && !stop.stopped()) {
                        xml.readNext();
                        if (xml.isEndElement()) {
                            --depth;
                            continue;
                        }
                        if (!xml.isStartElement())
                            continue;
                        if (!budget.walk())
                            return;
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
                        qint64 rowRepeat =
                            attribute(xml.attributes(), u"number-rows-repeated").toLongLong(&ok);
                        if (!ok || rowRepeat < 1)
                            rowRepeat = 1;
                        QStringList cells(kColumns, QString());
                        int column = 0;
                        while (!xml.atEnd() && !stop.stopped()) {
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
                            if (!budget.walk())
                                return;
                            if (column >= kColumns) {
                                xml.skipCurrentElement(); // further cells are not needed
                                continue;
                            }
                            const QXmlStreamAttributes attrs = xml.attributes();
                            int repeat = attribute(attrs, u"number-columns-repeated").toInt(&ok);
                            if (!ok || repeat < 1)
                                repeat = 1;
                            const QString type = attribute(attrs, u"value-type");
                            const QString value = attribute(attrs, u"value");
                            QString text = odsCellText(xml, stop);
                            if (!covered &&
                                (type == QLatin1String("float") || type == QLatin1String("percentage") ||
                                 type == QLatin1String("currency")) &&
                                !value.isEmpty()) {
                                text.clear();
                                addToCell(text, value, stop);
                            }
                            for (int i = 0; i < repeat && column < kColumns; ++i, ++column)
                                cells[column] = covered ? QString() : text;
                        }
                        const bool empty = std::all_of(cells.cbegin(), cells.cend(),
                                                       [](const QString& c) { return c.isEmpty(); });
                        if (empty) {
                            // Passed over in one step, however often it repeats.
                            row = qMin(row + rowRepeat, qint64(kMaxSheetRows) + 1);
                        } else {
                            // Repeats past the kept rows only need to mark that names go on.
                            // Each repeat after the first is a row and its cells walked again.
                            const qint64 last = qMin(row + rowRepeat, qint64(kMaxSheetRows) + 1);
                            if (last - row > 1 && !budget.walk((last - row - 1) * (1 + kColumns)))
                                return;
                            for (; row < last && !stop.stopped(); ++row)
                                for (int c = 0; c < kColumns; ++c)
                                    table.set(row, c, cells.at(c));
                        }
                    }
                    if (named) {
                        out = std::move(table);
                        haveNamed = true;
                        return;
                    }
                    first = std::move(table);
                    haveFirst = true;
                }
            }))
        return;
    if (haveNamed)
        return;
    if (!haveFirst) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("the workbook has no sheet"));
        return;
    }
    out = std::move(first);
}

void readCsv(const QString& path, ReadProgress* progress, Stop& stop, Cells& cells) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        stop.set(ReadStatus::Unreadable, file.errorString());
        return;
    }
    partOpened(QFileInfo(path).fileName());
    if (progress)
        progress->total += file.size();
    // The file's size was checked before: it is read whole.
    QByteArray data = file.read(kMaxWorkbookBytes + 1);
    if (data.size() > kMaxWorkbookBytes) {
        stop.set(ReadStatus::TooBig,
                 QStringLiteral("it is larger than %1").arg(megabytes(kMaxWorkbookBytes)));
        return;
    }
    if (progress)
        progress->done += data.size();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(data);
    data.clear();
    if (decode.hasError()) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("the file is not UTF-8 text"));
        return;
    }
    // A comma separates the fields, or a semicolon where the first line has
    // no comma (as some spreadsheets write it).
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    const QString firstLine = text.left(eol < 0 ? text.size() : eol);
    const QChar sep = !firstLine.contains(QLatin1Char(',')) && firstLine.contains(QLatin1Char(';'))
                          ? QLatin1Char(';')
                          : QLatin1Char(',');
    qint64 row = 0;
    int column = 0;
    QString field;
    bool quoted = false;
    bool any = false;
    auto endField = [&] {
        cells.set(row, column, field);
        field.clear();
        ++column;
    };
    // Fields past the four kept columns are not kept at all.
    auto add = [&](QChar c) {
        if (column >= kColumns)
            return true;
        return addToCell(field, QStringView(&c, 1), stop);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((i & 0xFFFF) == 0 && progress && progress->cancel.load()) {
            stop.set(ReadStatus::Cancelled, QString());
            return;
        }
        if (stop.stopped())
            return;
        const QChar c = text.at(i);
        any = true;
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    if (!add(c))
                        return;
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (!add(c)) {
                return;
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
        } else if (!add(c)) {
            return;
        }
    }
    if (quoted) {
        stop.set(ReadStatus::Unreadable, QStringLiteral("a quoted field has no end"));
        return;
    }
    if (any)
        endField();
}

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

namespace {

SheetRead readWithinBounds(const QString& path, ReadProgress* progress) {
    SheetRead result;
    Stop stop;
    Budget budget(stop, progress);
    Cells cells(budget);
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (info.size() > kMaxWorkbookBytes)
        stop.set(ReadStatus::TooBig,
                 QStringLiteral("it is larger than %1").arg(megabytes(kMaxWorkbookBytes)));
    else if (suffix == QLatin1String("xlsx"))
        readXlsx(path, progress, stop, cells);
    else if (suffix == QLatin1String("ods"))
        readOds(path, progress, stop, cells);
    else if (suffix == QLatin1String("csv"))
        readCsv(path, progress, stop, cells);
    else
        stop.set(ReadStatus::Unreadable, QStringLiteral("unknown kind of file"));
    if (!stop.stopped() && cells.runsPastBound())
        stop.set(ReadStatus::TooBig, QStringLiteral("its names run past row %1").arg(kMaxSheetRows));
    if (stop.stopped()) {
        result.status = stop.status;
        result.error = stop.why;
        return result;
    }
    result.status = ReadStatus::Ok;
    result.rows = std::move(cells.rows);
    return result;
}

} // namespace

SheetRead readSheetBounded(const QString& path, ReadProgress* progress) {
    // Running out of memory refuses this file.
    return importread::refusingOutOfMemory([&] { return readWithinBounds(path, progress); },
                                           [] {
                                               SheetRead result;
                                               result.status = ReadStatus::TooBig;
                                               result.error = importread::outOfMemoryText();
                                               return result;
                                           });
}

std::optional<QList<QStringList>> readSheet(const QString& path, QString* error) {
    SheetRead read = readSheetBounded(path);
    if (read.status != ReadStatus::Ok) {
        if (error)
            *error = read.error;
        return std::nullopt;
    }
    return std::move(read.rows);
}

} // namespace sheetimport
