#include "config/DCacheImport.h"

#include "core/DisplayTexts.h"
#include "core/NameWidths.h"
#include "core/NumericText.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Kind = DCacheImport::Kind;
using Mode = DCacheImport::Mode;
using Name = DCacheImport::Name;
using Reading = DCacheImport::Reading;

// Error numbers of the import's own checks, in the runtime's numbering.
constexpr int kInvalidCall = 5; // a line without the fields it needs
constexpr int kOutOfRange = 9;  // an area index outside the map
constexpr int kOverflow = 6;    // a number too large for a whole number
constexpr int kPastEnd = 62;    // a file without even its first line
constexpr int kFileAccess = 75; // a file that is there but cannot be read

// Lines read between two looks at whether the reading is to stop.
constexpr int kLinesPerCheck = 4096;

const char* const kFileNames[3] = {"areas.txt", "Preset.txt", "lch.txt"};
const char* const kNotFound[3] = {"DCache Areas file not found.", "DCache Presets file not found.",
                                  "DCache Channels file not found."};
const char* const kTables[3] = {"AreaNames", "PresetNames", "AreaChannels"};

// The statements that write one name: find its first row, update that row,
// or add one. They take the name's values in the same order for each kind:
// find (area[, number]), update (name[, number, area], key), insert (name[,
// number], area).
struct Statements {
    const char* find;
    const char* update;
    const char* insert;
};
const Statements kStatements[3] = {
    {"SELECT Area_ID FROM AreaNames WHERE Area = ? ORDER BY Area_ID LIMIT 1",
     "UPDATE AreaNames SET AreaName = ? WHERE Area_ID = ?",
     "INSERT INTO AreaNames (AreaName, Area) VALUES (?, ?)"},
    {"SELECT Preset_ID FROM PresetNames WHERE Area = ? AND Preset = ? ORDER BY Preset_ID LIMIT 1",
     "UPDATE PresetNames SET PresetName = ?, Preset = ?, Area = ? WHERE Preset_ID = ?",
     "INSERT INTO PresetNames (PresetName, Preset, Area) VALUES (?, ?, ?)"},
    {"SELECT AreaChannels_ID FROM AreaChannels WHERE Area = ? AND Channel = ? ORDER BY AreaChannels_ID LIMIT "
     "1",
     "UPDATE AreaChannels SET Channelname = ?, Channel = ?, Area = ? WHERE AreaChannels_ID = ?",
     "INSERT INTO AreaChannels (Channelname, Channel, Area) VALUES (?, ?, ?)"},
};

QString numbered(int number, const QString& reason) {
    return QString::number(number) + QStringLiteral(" (") + reason + QLatin1Char(')');
}

// The field's leading number, rounded half to even; false when it does not
// fit a 32-bit whole number.
bool wholeNumber(const QString& field, qint32* value) {
    const double v = std::nearbyint(leadingNumber(field));
    if (!std::isfinite(v) || v < double(std::numeric_limits<qint32>::min()) ||
        v > double(std::numeric_limits<qint32>::max()))
        return false;
    *value = qint32(v);
    return true;
}

// The positions of the first `count` commas; false when the line has fewer.
bool commas(const QString& line, int count, QList<qsizetype>* at) {
    at->clear();
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype c = line.indexOf(QLatin1Char(','), from);
        if (c < 0)
            return false;
        at->append(c);
        from = c + 1;
    }
    return true;
}

// The text between two positions with the character after the first and the
// one before the second dropped (the quotes, whatever they are).
QString quoted(const QString& line, qsizetype open, qsizetype close) {
    const qsizetype from = open + 2;
    const qsizetype to = close - 1;
    return to > from ? line.mid(from, to - from) : QString();
}

// One line of a file: the area map takes what areas.txt says, and the name
// goes to `out` unless the file is read for the map alone. False with the
// error's text.
bool parseLine(Kind kind, const QString& line, std::array<qint32, DCacheImport::kMapSize>& areaMap,
               bool mapOnly, Name* out, QString* error) {
    QList<qsizetype> at;
    const int needed = kind == Kind::Channels ? 5 : 3;
    if (!commas(line, needed, &at)) {
        *error = numbered(kInvalidCall, QStringLiteral("the line has too few fields"));
        return false;
    }
    auto number = [&](qsizetype from, qsizetype to, qint32* value) {
        if (wholeNumber(line.mid(from, to - from), value))
            return true;
        *error = numbered(kOverflow, QStringLiteral("a number is too large"));
        return false;
    };
    auto inMap = [&](qint32 index) {
        if (index >= 0 && index < DCacheImport::kMapSize)
            return true;
        *error = numbered(kOutOfRange, QStringLiteral("area index %1 is outside 0 to 256").arg(index));
        return false;
    };
    // Presets and channels are stored counted from 1.
    auto countedFromOne = [&](qint32 value, qint32* number) {
        if (value == std::numeric_limits<qint32>::max()) {
            *error = numbered(kOverflow, QStringLiteral("a number is too large"));
            return false;
        }
        *number = value + 1;
        return true;
    };

    qint32 index = 0;
    qint32 value = 0;
    QString name;
    int width = namewidth::kAreaName;
    switch (kind) {
    case Kind::Areas:
        if (!number(0, at[0], &index) || !number(at[0] + 1, at[1], &value) || !inMap(index))
            return false;
        areaMap[size_t(index)] = value;
        if (mapOnly)
            return true;
        out->area = value;
        out->number = 0;
        name = quoted(line, at[1], at[2]);
        break;
    case Kind::Presets:
        if (!number(at[0] + 1, at[1], &index) || !inMap(index) || !number(at[1] + 1, at[2], &value) ||
            !countedFromOne(value, &out->number))
            return false;
        out->area = areaMap[size_t(index)];
        // The name runs to the end of the line.
        name = quoted(line, at[2], line.size());
        width = namewidth::kPresetName;
        break;
    case Kind::Channels:
        if (!number(at[0] + 1, at[1], &index) || !inMap(index) || !number(at[1] + 1, at[2], &value) ||
            !countedFromOne(value, &out->number))
            return false;
        out->area = areaMap[size_t(index)];
        name = quoted(line, at[3], at[4]);
        width = namewidth::kChannelName;
        break;
    }
    out->name = namewidth::fitted(StripToNameCharacters(name), width, &out->cut);
    // Only the name is kept, not the room its line took.
    out->name.squeeze();
    return true;
}

// Reads the files one after the other; `current` names the file being read.
Reading readFiles(const QString& folder, const DCacheImport::Options& options,
                  importread::ReadProgress* progress, QString* current) {
    Reading reading;
    std::array<qint32, DCacheImport::kMapSize> areaMap{};
    auto tooBig = [&](const QString& reason) {
        Reading refused;
        refused.status = Reading::Status::TooBig;
        refused.file = *current;
        refused.reason = reason;
        return refused;
    };
    auto stopped = [&](const QString& message, QMessageBox::Icon icon) {
        reading.status = Reading::Status::Stopped;
        reading.stop.message = message;
        reading.stop.icon = icon;
        return reading;
    };
    auto cancelled = [] {
        Reading r;
        r.status = Reading::Status::Cancelled;
        return r;
    };

    // The preset and channel files name areas through the map that areas.txt
    // gives, so it is read for the map even when its names are not wanted.
    std::array<bool, 3> wanted = {options.areas || options.presets || options.channels, options.presets,
                                  options.channels};
    if (progress) {
        for (int k = 0; k < 3; ++k)
            if (wanted[size_t(k)])
                progress->total += qMax<qint64>(
                    0, QFileInfo(QDir(folder).filePath(QString::fromLatin1(kFileNames[k]))).size());
    }
    for (int k = 0; k < 3; ++k) {
        if (!wanted[size_t(k)])
            continue;
        const Kind kind = Kind(k);
        const bool mapOnly = kind == Kind::Areas && !options.areas;
        *current = QString::fromLatin1(kFileNames[k]);
        const QString& fileName = *current;
        const QString path = QDir(folder).filePath(fileName);
        if (!QFile::exists(path))
            return stopped(DCacheImport::notFoundText(QString::fromLatin1(kNotFound[k])),
                           QMessageBox::Critical);
        auto fail = [&](const QString& error) {
            return stopped(DCacheImport::errorText(error), QMessageBox::Information);
        };

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(numbered(kFileAccess, fileName + QStringLiteral(": ") + file.errorString()));
        importread::partOpened(fileName);
        const QString tooLarge = QStringLiteral("it is larger than %1")
                                     .arg(importread::megabytes(DCacheImport::kMaxDCacheFileBytes));
        if (file.size() > DCacheImport::kMaxDCacheFileBytes)
            return tooBig(tooLarge);
        // Read whole within the bound: a file that grew meanwhile is caught here.
        const QByteArray data = file.read(DCacheImport::kMaxDCacheFileBytes + 1);
        if (data.size() > DCacheImport::kMaxDCacheFileBytes)
            return tooBig(tooLarge);
        file.close();

        // 8-bit text, lines ended by CR LF or LF; the first line is skipped.
        QList<Name> names;
        // Where each area, preset or channel is in `names`: named again, it
        // keeps its place, and its first name stays unless names are
        // overwritten, where the last one wins.
        QHash<quint64, qsizetype> named;
        qsizetype pos = 0;
        qsizetype doneAt = 0;
        int lineNumber = 0;
        while (pos < data.size()) {
            qsizetype end = data.indexOf('\n', pos);
            const qsizetype next = end < 0 ? data.size() : end + 1;
            if (end < 0)
                end = data.size();
            if (end > pos && data.at(end - 1) == '\r')
                --end;
            ++lineNumber;
            if (lineNumber > DCacheImport::kMaxDCacheLines)
                return tooBig(QStringLiteral("it has more than %1 lines").arg(DCacheImport::kMaxDCacheLines));
            if (lineNumber % kLinesPerCheck == 0 && progress) {
                if (progress->cancel.load())
                    return cancelled();
                progress->done += pos - doneAt;
                doneAt = pos;
            }
            if (lineNumber > 1) {
                const QString line = QString::fromLatin1(data.constData() + pos, end - pos);
                Name name;
                name.line = lineNumber;
                QString error;
                if (!parseLine(kind, line, areaMap, mapOnly, &name, &error))
                    return fail(error + QStringLiteral(" in ") + fileName + QStringLiteral(" line ") +
                                QString::number(lineNumber));
                if (!mapOnly) {
                    const quint64 key = (quint64(quint32(name.area)) << 32) | quint32(name.number);
                    const auto it = named.constFind(key);
                    if (it == named.constEnd()) {
                        if (names.size() >= DCacheImport::kMaxDCacheNames)
                            return tooBig(QStringLiteral("it holds more than %1 names")
                                              .arg(DCacheImport::kMaxDCacheNames));
                        named.insert(key, names.size());
                        names.append(std::move(name));
                    } else if (options.mode == Mode::Overwrite) {
                        names[*it] = std::move(name);
                    }
                }
            }
            pos = next;
        }
        if (progress)
            progress->done += data.size() - doneAt;
        if (lineNumber == 0)
            return fail(numbered(kPastEnd, fileName + QStringLiteral(" is empty")));
        reading.names[size_t(k)] = std::move(names);
        reading.write[size_t(k)] = !mapOnly;
    }
    return reading;
}

// Writes one file's names inside the open transaction; false with the
// error's text. `cuts` counts the names written that were cut.
bool writeNames(const QSqlDatabase& db, Kind kind, const QList<Name>& names, Mode mode, int* cuts,
                QString* error) {
    const int k = int(kind);
    const QString fileName = QString::fromLatin1(kFileNames[k]);
    auto failed = [&](const QSqlQuery& q, int line = 0) {
        *error = db::sqlErrorText(q.lastError()) + QStringLiteral(" in ") + fileName;
        if (line > 0)
            *error += QStringLiteral(" line ") + QString::number(line);
        return false;
    };
    QSqlQuery clear(db);
    // The table name is one of ours.
    if (mode == Mode::Clear &&
        !clear.exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(kTables[k]))))
        return failed(clear);
    QSqlQuery find(db), update(db), insert(db);
    if (!find.prepare(QString::fromLatin1(kStatements[k].find)))
        return failed(find);
    if (!update.prepare(QString::fromLatin1(kStatements[k].update)))
        return failed(update);
    if (!insert.prepare(QString::fromLatin1(kStatements[k].insert)))
        return failed(insert);
    const bool area = kind == Kind::Areas;
    for (const Name& n : names) {
        QVariant key;
        // A cleared table has none of the names, each of which comes once.
        if (mode != Mode::Clear) {
            find.addBindValue(n.area);
            if (!area)
                find.addBindValue(n.number);
            if (!find.exec())
                return failed(find, n.line);
            if (find.next())
                key = find.value(0);
            find.finish();
            if (key.isValid() && mode != Mode::Overwrite)
                continue;
        }
        QSqlQuery& write = key.isValid() ? update : insert;
        write.addBindValue(n.name);
        if (!area)
            write.addBindValue(n.number);
        if (key.isValid()) {
            if (!area)
                write.addBindValue(n.area);
            write.addBindValue(key);
        } else {
            write.addBindValue(n.area);
        }
        if (!write.exec())
            return failed(write, n.line);
        *cuts += n.cut ? 1 : 0;
    }
    return true;
}

} // namespace

DCacheImport::DCacheImport(const QSqlDatabase& database, QString dcacheFolder, QWidget* window,
                           QObject* parent)
    : QObject(parent), m_connection(database.connectionName()), m_folder(std::move(dcacheFolder)),
      m_reading(
          new importread::BackgroundReading(window, QStringLiteral("Reading the DCache files..."), this)),
      m_result(std::make_shared<Reading>()) {
    connect(m_reading, &importread::BackgroundReading::done, this, &DCacheImport::readDone);
}

DCacheImport::~DCacheImport() = default;

QString DCacheImport::successText() {
    return QStringLiteral("You have succeeded in importing DCache information into the Lumaroth Database.");
}

QString DCacheImport::notFoundText(const QString& notFoundLine) {
    return notFoundLine +
           QStringLiteral(
               "\r\n\r\nYou need to make sure the following files appear in the \\Dcache Folder that "
               "exists in the Lumaroth Installation Folder\r\n\r\nareas.txt\r\npreset.txt\r\nlch.txt\r\n");
}

QString DCacheImport::errorText(const QString& error) {
    return QStringLiteral("There was an error ") + error +
           QStringLiteral(
               " during importing the DCache files. The files may be corrupt or in the wrong "
               "format.\r\nTry re-generating the DCache files before retrying this operation\r\n\r\n"
               "(Lumaroth has been tested with Voruro 846 as the baseline format for DCache files)");
}

DCacheImport::Reading DCacheImport::read(const QString& folder, const Options& options,
                                         importread::ReadProgress* progress) {
    QString current;
    // Running out of memory refuses the file being read, and with it the import.
    return importread::refusingOutOfMemory([&] { return readFiles(folder, options, progress, &current); },
                                           [&] {
                                               Reading refused;
                                               refused.status = Reading::Status::TooBig;
                                               refused.file = current;
                                               refused.reason = importread::outOfMemoryText();
                                               return refused;
                                           });
}

void DCacheImport::start(const Options& options) {
    m_mode = options.mode;
    std::shared_ptr<Reading> result = m_result;
    const QString folder = m_folder;
    m_reading->start([result, folder, options](importread::ReadProgress& progress) {
        *result = read(folder, options, &progress);
    });
}

void DCacheImport::readDone() {
    const Reading reading = std::move(*m_result);
    *m_result = Reading();
    emit finished(written(reading));
}

DCacheImport::Outcome DCacheImport::written(const Reading& reading) {
    Outcome outcome;
    switch (reading.status) {
    case Reading::Status::Cancelled:
        return outcome;
    case Reading::Status::TooBig:
        outcome.message =
            QStringLiteral("The DCache file %1 is too big to import: %2.\r\n\r\nNothing was changed.")
                .arg(reading.file, reading.reason);
        return outcome;
    case Reading::Status::Ok:
    case Reading::Status::Stopped:
        break;
    }

    int cuts = 0;
    if (std::any_of(reading.write.cbegin(), reading.write.cend(), [](bool w) { return w; })) {
        TransactionGuard transaction(db(), QStringLiteral("Importing the DCache names"));
        if (!transaction.isOpen()) {
            outcome.message = errorText(transaction.reported());
            return outcome;
        }
        for (int k = 0; k < 3; ++k) {
            QString error;
            if (reading.write[size_t(k)] &&
                !writeNames(db(), Kind(k), reading.names[size_t(k)], m_mode, &cuts, &error)) {
                transaction.rollback(error);
                outcome.message = errorText(error);
                return outcome;
            }
        }
        if (!transaction.commit()) {
            outcome.message = errorText(transaction.reported());
            return outcome;
        }
    }
    if (reading.status == Reading::Status::Stopped) {
        outcome = reading.stop;
    } else {
        outcome.message = successText();
        outcome.icon = QMessageBox::Information;
        outcome.succeeded = true;
    }
    // Names cut in the files written are told once, whatever followed.
    if (cuts > 0)
        outcome.message += QStringLiteral("\r\n\r\n") + namewidth::cutNamesNote(cuts);
    return outcome;
}
