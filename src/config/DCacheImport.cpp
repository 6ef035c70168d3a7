#include "config/DCacheImport.h"

#include "core/DisplayTexts.h"
#include "core/NameWidths.h"
#include "core/NumericText.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

// Error numbers of the import's own checks, in the runtime's numbering.
constexpr int kInvalidCall = 5; // a line without the fields it needs
constexpr int kOutOfRange = 9;  // an area index outside the map
constexpr int kOverflow = 6;    // a number too large for a whole number
constexpr int kPastEnd = 62;    // a file without even its first line
constexpr int kFileAccess = 75; // a file that is there but cannot be read

const char* const kFileNames[3] = {"areas.txt", "Preset.txt", "lch.txt"};
const char* const kNotFound[3] = {"DCache Areas file not found.", "DCache Presets file not found.",
                                  "DCache Channels file not found."};
const char* const kTables[3] = {"AreaNames", "PresetNames", "AreaChannels"};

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

} // namespace

DCacheImport::DCacheImport(QSqlDatabase database, QString dcacheFolder)
    : m_db(std::move(database)), m_folder(std::move(dcacheFolder)) {}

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

DCacheImport::Outcome DCacheImport::run(const Options& options) {
    m_areaMap.fill(0);
    m_savedCuts = 0;
    Outcome outcome = runFiles(options);
    // Names cut in files that were kept are told once, whatever followed.
    if (m_savedCuts > 0)
        outcome.message += QStringLiteral("\r\n\r\n") + namewidth::cutNamesNote(m_savedCuts);
    return outcome;
}

DCacheImport::Outcome DCacheImport::runFiles(const Options& options) {
    Outcome outcome;
    // The preset and channel files name areas through the map that areas.txt
    // gives, so it is read for the map even when its names are not wanted.
    if (options.areas || options.presets || options.channels) {
        if (!importFile(Kind::Areas, options, !options.areas, &outcome))
            return outcome;
    }
    if (options.presets && !importFile(Kind::Presets, options, false, &outcome))
        return outcome;
    if (options.channels && !importFile(Kind::Channels, options, false, &outcome))
        return outcome;
    outcome.message = successText();
    outcome.icon = QMessageBox::Information;
    outcome.succeeded = true;
    return outcome;
}

bool DCacheImport::importFile(Kind kind, const Options& options, bool mapOnly, Outcome* outcome) {
    const int k = int(kind);
    const QString fileName = QString::fromLatin1(kFileNames[k]);
    const QString path = QDir(m_folder).filePath(fileName);
    if (!QFile::exists(path)) {
        outcome->message = notFoundText(QString::fromLatin1(kNotFound[k]));
        outcome->icon = QMessageBox::Critical;
        return false;
    }
    auto fail = [&](const QString& error) {
        outcome->message = errorText(error);
        outcome->icon = QMessageBox::Information;
        return false;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(numbered(kFileAccess, fileName + QStringLiteral(": ") + file.errorString()));
    // 8-bit text, lines ended by CR LF or LF.
    const QString text = QString::fromLatin1(file.readAll());
    file.close();
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (lines.isEmpty())
        return fail(numbered(kPastEnd, fileName + QStringLiteral(" is empty")));

    // Reading the map changes no table.
    if (mapOnly) {
        for (int i = 1; i < lines.size(); ++i) {
            QString error;
            if (!importLine(kind, lines[i], options.mode, true, &error))
                return fail(error + QStringLiteral(" in ") + fileName + QStringLiteral(" line ") +
                            QString::number(i + 1));
        }
        return true;
    }

    m_fileCuts = 0;
    TransactionGuard transaction(m_db, QStringLiteral("Importing ") + fileName);
    if (!transaction.isOpen())
        return fail(transaction.reported() + QStringLiteral(" in ") + fileName);
    if (options.mode == Mode::Clear) {
        QSqlQuery q(m_db);
        // The table name is one of ours.
        if (!q.exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(kTables[k])))) {
            const QString error = db::sqlErrorText(q.lastError());
            transaction.rollback(error);
            return fail(error + QStringLiteral(" in ") + fileName);
        }
    }
    for (int i = 1; i < lines.size(); ++i) {
        QString error;
        if (!importLine(kind, lines[i], options.mode, false, &error)) {
            error += QStringLiteral(" in ") + fileName + QStringLiteral(" line ") + QString::number(i + 1);
            transaction.rollback(error);
            return fail(error);
        }
    }
    if (!transaction.commit())
        return fail(transaction.reported() + QStringLiteral(" in ") + fileName);
    m_savedCuts += m_fileCuts;
    return true;
}

QString DCacheImport::fitted(const QString& name, int width) {
    bool cut = false;
    QString out = namewidth::fitted(name, width, &cut);
    m_fileCuts += cut ? 1 : 0;
    return out;
}

bool DCacheImport::importLine(Kind kind, const QString& line, Mode mode, bool mapOnly, QString* error) {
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
    auto mappedArea = [&](qint32 index, qint32* area) {
        if (index < 0 || index >= kMapSize) {
            *error = numbered(kOutOfRange, QStringLiteral("area index %1 is outside 0 to 256").arg(index));
            return false;
        }
        *area = m_areaMap[size_t(index)];
        return true;
    };

    qint32 index = 0;
    qint32 value = 0;
    switch (kind) {
    case Kind::Areas: {
        if (!number(0, at[0], &index) || !number(at[0] + 1, at[1], &value))
            return false;
        if (index < 0 || index >= kMapSize) {
            *error = numbered(kOutOfRange, QStringLiteral("area index %1 is outside 0 to 256").arg(index));
            return false;
        }
        m_areaMap[size_t(index)] = value;
        if (mapOnly)
            return true;
        return writeName(kind, value, 0, StripToNameCharacters(quoted(line, at[1], at[2])), mode, error);
    }
    case Kind::Presets: {
        qint32 area = 0;
        if (!number(at[0] + 1, at[1], &index) || !mappedArea(index, &area) ||
            !number(at[1] + 1, at[2], &value))
            return false;
        // The name runs to the end of the line.
        const QString name = StripToNameCharacters(quoted(line, at[2], line.size()));
        return writeName(kind, area, value + 1, name, mode, error);
    }
    case Kind::Channels: {
        qint32 area = 0;
        if (!number(at[0] + 1, at[1], &index) || !mappedArea(index, &area) ||
            !number(at[1] + 1, at[2], &value))
            return false;
        const QString name = StripToNameCharacters(quoted(line, at[3], at[4]));
        return writeName(kind, area, value + 1, name, mode, error);
    }
    }
    return false;
}

bool DCacheImport::writeName(Kind kind, int area, int number, const QString& fullName, Mode mode,
                             QString* error) {
    QSqlQuery q(m_db);
    switch (kind) {
    case Kind::Areas:
        q.prepare(QStringLiteral("SELECT Area_ID FROM AreaNames WHERE Area = ? ORDER BY Area_ID LIMIT 1"));
        q.addBindValue(area);
        break;
    case Kind::Presets:
        q.prepare(QStringLiteral(
            "SELECT Preset_ID FROM PresetNames WHERE Preset = ? AND Area = ? ORDER BY Preset_ID LIMIT 1"));
        q.addBindValue(number);
        q.addBindValue(area);
        break;
    case Kind::Channels:
        q.prepare(QStringLiteral("SELECT AreaChannels_ID FROM AreaChannels WHERE Area = ? AND Channel = ? "
                                 "ORDER BY AreaChannels_ID LIMIT 1"));
        q.addBindValue(area);
        q.addBindValue(number);
        break;
    }
    if (!q.exec()) {
        *error = db::sqlErrorText(q.lastError());
        return false;
    }
    const bool exists = q.next();
    const QVariant key = exists ? q.value(0) : QVariant();
    q.finish();
    if (exists && mode != Mode::Overwrite)
        return true;
    const QString name = fitted(fullName, kind == Kind::Areas     ? namewidth::kAreaName
                                          : kind == Kind::Presets ? namewidth::kPresetName
                                                                  : namewidth::kChannelName);

    QSqlQuery w(m_db);
    switch (kind) {
    case Kind::Areas:
        if (exists) {
            w.prepare(QStringLiteral("UPDATE AreaNames SET AreaName = ? WHERE Area_ID = ?"));
            w.addBindValue(name);
            w.addBindValue(key);
        } else {
            w.prepare(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"));
            w.addBindValue(area);
            w.addBindValue(name);
        }
        break;
    case Kind::Presets:
        if (exists) {
            w.prepare(QStringLiteral("UPDATE PresetNames SET PresetName = ?, Preset = ?, Area = ? "
                                     "WHERE Preset_ID = ?"));
            w.addBindValue(name);
            w.addBindValue(number);
            w.addBindValue(area);
            w.addBindValue(key);
        } else {
            w.prepare(QStringLiteral("INSERT INTO PresetNames (PresetName, Preset, Area) VALUES (?, ?, ?)"));
            w.addBindValue(name);
            w.addBindValue(number);
            w.addBindValue(area);
        }
        break;
    case Kind::Channels:
        if (exists) {
            w.prepare(QStringLiteral("UPDATE AreaChannels SET Channelname = ?, Channel = ?, Area = ? "
                                     "WHERE AreaChannels_ID = ?"));
            w.addBindValue(name);
            w.addBindValue(number);
            w.addBindValue(area);
            w.addBindValue(key);
        } else {
            w.prepare(
                QStringLiteral("INSERT INTO AreaChannels (Channelname, Channel, Area) VALUES (?, ?, ?)"));
            w.addBindValue(name);
            w.addBindValue(number);
            w.addBindValue(area);
        }
        break;
    }
    if (!w.exec()) {
        *error = db::sqlErrorText(w.lastError());
        return false;
    }
    return true;
}
