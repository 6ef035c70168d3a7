/*
 * Copies macro steps from one database into another, adding to what the target already holds. The
 * paths come from user settings or station defaults and are checked before either database is
 * opened. One joined query yields a row per step; the writer finds or adds its macro, then inserts
 * the step and the rows it depends on under new keys. All inserts share one transaction on the
 * target, so a failed step undoes the whole copy. The outcome comes back as a message, which the
 * click handler also puts on the monitor.
 */
#include "macros/editor/MacroCopy.h"

#include "core/Database.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>
#include <optional>

namespace {

// Columns of the source query.
enum Column {
    // The values are positions in the select list of kSourceSql, so both must change together.
    // Reading by position also keeps apart columns of the same name: b.Area is 6 and y.Area is 12.
    Macro,
    DynaliteId,
    SubMacro,
    CancelMacro,
    Delay,
    BoxNumber,
    BoxArea,
    BoxChannel,
    ChannelDesc,
    ChannelLevel,
    ChannelLevelDesc,
    StrandelRS232,
    Area,
    Preset,
    Fade,
    DynaliteRS232,
    Channel,
    Level
};

// One step per row, with its macro's name, its light-box level and box when
// both exist, and its lighting row.
const char* const kSourceSql =
    "SELECT m.Macro, d.Dynalite_ID, d.SubMacro, d.CancelMacro, d.Delay, b.StrandelBoxNumber, b.Area, "
    "b.Channel, b.ChannelDesc, l.ChannelLevel, l.ChannelLevelDesc, l.StrandelRS232, y.Area, y.Preset, "
    "y.Fade, y.DynaliteRS232, y.Channel, y.Level "
    "FROM Macros m INNER JOIN MacrosDetails d ON m.Macro_ID = d.Macro_ID "
    "LEFT JOIN StrandelChannelLevels l ON d.StrandelChannelLevel_ID = l.StrandelChannelLevel_ID "
    "LEFT JOIN StrandelLightBox b ON l.StrandelLightBox_ID = b.StrandelLightBox_ID "
    "LEFT JOIN Dynalite y ON d.Dynalite_ID = y.Dynalite_ID "
    "ORDER BY d.MacroDetails_ID";

// Resolves links and relative parts so that two spellings of one file compare equal.
// canonicalFilePath is empty for a file that does not exist, hence the absolute path as a
// fallback.
QString canonical(const QString& path) {
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    return c.isEmpty() ? info.absoluteFilePath() : c;
}

// Writes steps through the target connection and keeps the text of a failure in `error`. It
// neither begins nor ends a transaction, so rows inserted before a failure stay until the caller
// rolls back.
class TargetWriter {
public:
    explicit TargetWriter(const QSqlDatabase& db) : m_db(db) {}

    QString error;

    std::optional<qint64> insert(const QString& sql, const QVariantList& values) {
        QSqlQuery q(m_db);
        if (q.prepare(sql)) {
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (q.exec())
                return q.lastInsertId().toLongLong();
        }
        error = db::sqlErrorText(q.lastError());
        return std::nullopt;
    }

    // The target's macro of that name, added when it has none.
    std::optional<qint64> macroId(const QString& name) {
        // Names match without regard to ASCII case, and the lowest id wins. "Evening" in the
        // source therefore adds its steps to an existing "EVENING", and a second copy appends them
        // again. A macro added for its first step is found here for the later ones.
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = ? COLLATE NOCASE "
                                      "ORDER BY Macro_ID LIMIT 1"))) {
            error = db::sqlErrorText(q.lastError());
            return std::nullopt;
        }
        q.addBindValue(name);
        if (!q.exec()) {
            error = db::sqlErrorText(q.lastError());
            return std::nullopt;
        }
        if (q.next())
            return q.value(0).toLongLong();
        return insert(QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"), {name});
    }

    bool copyStep(const QSqlQuery& s) {
        const std::optional<qint64> macro = macroId(s.value(Macro).toString());
        if (!macro)
            return false;
        // A box number is present only when both light-box joins found a row. Box, level and step
        // go in that order, since each needs the key of the one before. Every light-box step gets
        // its own box and level rows, even where the source shares them.
        if (!s.value(BoxNumber).isNull()) {
            const std::optional<qint64> box =
                insert(QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, Channel, "
                                      "ChannelDesc) VALUES (?, ?, ?, ?)"),
                       {s.value(BoxNumber), s.value(BoxArea), s.value(BoxChannel), s.value(ChannelDesc)});
            if (!box)
                return false;
            const std::optional<qint64> level =
                insert(QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                                      "ChannelLevelDesc, StrandelRS232) VALUES (?, ?, ?, ?)"),
                       {*box, s.value(ChannelLevel), s.value(ChannelLevelDesc), s.value(StrandelRS232)});
            if (!level)
                return false;
            return insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, StrandelChannelLevel_ID) "
                                         "VALUES (?, ?)"),
                          {*macro, *level})
                .has_value();
        }
        const QVariant dynaliteId = s.value(DynaliteId);
        // A null or 0 Dynalite_ID marks a step without a lighting row. A null SubMacro is replaced
        // by a text, whereas CancelMacro and Delay pass through as they are, null included.
        if (dynaliteId.isNull() || dynaliteId.toLongLong() == 0) {
            const QVariant sub =
                s.value(SubMacro).isNull() ? QVariant(QStringLiteral("")) : s.value(SubMacro);
            return insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, SubMacro, CancelMacro, Delay) "
                                         "VALUES (?, ?, ?, ?)"),
                          {*macro, sub, s.value(CancelMacro), s.value(Delay)})
                .has_value();
        }
        // The stored message is copied as it is, not built again.
        const std::optional<qint64> dynalite =
            insert(QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232, Channel, Level) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                   {s.value(Area), s.value(Preset), s.value(Fade), s.value(DynaliteRS232), s.value(Channel),
                    s.value(Level)});
        if (!dynalite)
            return false;
        return insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (?, ?)"),
                      {*macro, *dynalite})
            .has_value();
    }

private:
    QSqlDatabase m_db;
};

MacroCopyResult refused(const QString& text) {
    MacroCopyResult r;
    r.message = text;
    return r;
}

} // namespace

MacroCopyPaths macroCopyPaths(Station& station) {
    const UserSettings& s = station.userSettings();
    // An empty setting is no setting.
    const QString source = s.text(QLatin1String(kMacroCopySourceSetting)).trimmed();
    const QString target = s.text(QLatin1String(kMacroCopyTargetSetting)).trimmed();
    // Each path falls back on its own, and a setting of blanks only counts as empty after the
    // trimming.
    return {source.isEmpty() ? station.PathtoDB() : source,
            target.isEmpty() ? station.folder().path(QStringLiteral("macrocopy.db")) : target};
}

MacroCopyResult copyMacros(const MacroCopyPaths& paths, const QString& mainDatabase) {
    // The target must already be there with its tables, since the copy only inserts rows.
    if (paths.target.isEmpty() || !QFileInfo(paths.target).isFile())
        return refused(
            QStringLiteral("Macros not copied: the target database %1 does not exist").arg(paths.target));
    const QString target = canonical(paths.target);
    // Tested apart from the source, so the main database is refused as a target even when the
    // macros come from another file.
    if (target == canonical(mainDatabase))
        return refused(
            QStringLiteral("Macros not copied: the target %1 is the main database").arg(paths.target));
    if (target == canonical(paths.source))
        return refused(QStringLiteral("Macros not copied: the target %1 is the source").arg(paths.target));

    const QString sourceName = db::uniqueConnectionName(QStringLiteral("CopySource"));
    const QString targetName = db::uniqueConnectionName(QStringLiteral("CopyTarget"));
    QString error;
    if (!db::open(paths.source, sourceName, &error))
        return refused(
            QStringLiteral("Macros not copied: the source %1 does not open: %2").arg(paths.source, error));
    if (!db::open(paths.target, targetName, &error)) {
        // The source is already open here, so this early return has to close it.
        db::close(sourceName);
        return refused(
            QStringLiteral("Macros not copied: the target %1 does not open: %2").arg(paths.target, error));
    }
    MacroCopyResult result;
    {
        // The enclosing block ends the handles, queries and guard before the connections are
        // closed; Qt expects none of them to outlive a connection's removal. The false fetches the
        // handle without trying to open it.
        const QSqlDatabase source = QSqlDatabase::database(sourceName, false);
        const QSqlDatabase targetDb = QSqlDatabase::database(targetName, false);
        TransactionGuard guard(targetDb, QStringLiteral("Copying macros to %1").arg(paths.target));
        QSqlQuery s(source);
        s.setForwardOnly(true);
        if (!guard.isOpen()) {
            result.message = guard.reported();
        } else if (!s.exec(QString::fromLatin1(kSourceSql))) {
            guard.rollback(QStringLiteral("the source cannot be read: ") + db::sqlErrorText(s.lastError()));
            result.message = guard.reported();
        } else {
            TargetWriter writer(targetDb);
            int steps = 0;
            bool failed = false;
            while (s.next()) {
                if (!writer.copyStep(s)) {
                    failed = true;
                    break;
                }
                ++steps;
            }
            s.finish();
            if (failed) {
                // With four steps copied and the fifth failing, `steps` is 4 and the message names
                // step 5; the rollback removes the four as well.
                guard.rollback(QStringLiteral("step %1: %2").arg(steps + 1).arg(writer.error));
                result.message = guard.reported();
            } else if (guard.commit()) {
                result.ok = true;
                result.steps = steps;
                result.message = QStringLiteral("%1 macro steps copied to %2").arg(steps).arg(paths.target);
            } else {
                result.message = guard.reported();
            }
        }
    }
    db::close(sourceName);
    db::close(targetName);
    return result;
}

MacroCopyResult Command2_Click(Station& station) {
    const MacroCopyResult result = copyMacros(macroCopyPaths(station), station.PathtoDB());
    Monitor& monitor = station.monitor();
    // A refused or failed copy is logged as a warning, with the same text the caller gets back.
    monitor.MonitorAdditem(result.ok ? QStringLiteral("System") : QStringLiteral("Warning **"), QString(),
                           QString(), monitor.nowStamp(), result.message, QString(), QString(), QString(),
                           QString());
    return result;
}
