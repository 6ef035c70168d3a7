/*
 * Reads and writes the area, preset and channel names in the database. The readers share one
 * helper that turns rows into a map from number to name, and the three save methods share
 * `upsert`, which picks between changing a row and adding one. Writers of more than one statement
 * open a TransactionGuard, check that it is open, hand it the error of a failed query and return
 * before its commit, so the commit is reached only when each step worked. The error text is
 * written on failure only.
 */
#include "controls/AreaNameStore.h"

#include "core/BoundQuery.h"
#include "core/DisplayTexts.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <limits>

namespace {

// Callers may pass null when they don't want the reason. Success never clears the text, so a
// caller that reuses one string for several calls has to empty it in between.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Reads number -> name pairs of the rows `sql` gives for `values`, keeping
// the numbers from `first` to `last`.
QMap<int, QString> readNames(const QSqlDatabase& db, const QString& sql, const QVariantList& values,
                             int first, int last, QString* error) {
    QMap<int, QString> out;
    QSqlQuery q(db);
    if (!db::runBound(q, sql, values)) {
        setError(error, db::sqlErrorText(q.lastError()));
        return out;
    }
    // A number that occurs in several rows keeps the name read last, because the insert replaces
    // the earlier entry. The ORDER BY of the caller's query therefore decides which name wins: the
    // row with the highest id.
    while (q.next()) {
        bool ok = false;
        const int number = q.value(0).toInt(&ok);
        if (ok && number >= first && number <= last)
            out.insert(number, q.value(1).toString());
    }
    return out;
}

} // namespace

AreaNameStore::NameCheck AreaNameStore::checkName(const QString& text) {
    if (!IsValidName(text))
        return NameCheck::Invalid;
    // Only blanks at the end are taken off, and only to see whether anything is left: three blanks
    // give Blank, while " Hall " is Valid and the caller's text is unchanged.
    QString right = text;
    while (right.endsWith(QLatin1Char(' ')))
        right.chop(1);
    return right.isEmpty() ? NameCheck::Blank : NameCheck::Valid;
}

QMap<int, QString> AreaNameStore::areaNames(QString* error) const {
    return readNames(db(), QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY Area, Area_ID"), {},
                     0, kLastArea, error);
}

QMap<int, QString> AreaNameStore::presetNames(int area, QString* error) const {
    return readNames(
        db(), QStringLiteral("SELECT Preset, PresetName FROM PresetNames WHERE Area = ? ORDER BY Preset_ID"),
        {area}, 1, kLastPreset, error);
}

QMap<int, QString> AreaNameStore::channelNames(int area, QString* error) const {
    // The map sorts by channel number by itself; ordering by id only settles which of several rows
    // for one channel gives the name. Channels have no upper limit here beyond that of int, but 0
    // and below are left out.
    return readNames(
        db(),
        QStringLiteral(
            "SELECT Channel, ChannelName FROM AreaChannels WHERE Area = ? ORDER BY AreaChannels_ID"),
        {area}, 1, std::numeric_limits<int>::max(), error);
}

bool AreaNameStore::upsert(const QString& what, const QString& table, const QString& nameField, int width,
                           const QStringList& keyFields, const QVariantList& keys, const QString& name,
                           QString* error) {
    TransactionGuard guard(db(), what);
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return false;
    }
    // Builds the condition that both the count and the update use, for a preset "Area = ? AND
    // Preset = ?". Table and field names go into the text because placeholders can only stand for
    // values; they must stay fixed names from the code, never typed input.
    QStringList where;
    for (const QString& field : keyFields)
        where << field + QStringLiteral(" = ?");
    const QString condition = where.join(QStringLiteral(" AND "));
    QSqlQuery q(db());
    if (!db::runBound(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition), keys) ||
        !q.next()) {
        guard.setFailure(q.lastError());
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    const bool exists = q.value(0).toInt() > 0;
    // The name comes first and the keys follow, which fits both statements: SET precedes WHERE in
    // the update, and the insert lists the name field before the key fields. With two keys the
    // insert ends in "VALUES (?, ?, ?)". Changing the order in one statement means changing it in
    // the other.
    QVariantList values{cutName(name, width)};
    values += keys;
    QSqlQuery w(db());
    const QString sql = exists
                            ? QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(table, nameField, condition)
                            : QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?%4)")
                                  .arg(table, nameField, keyFields.join(QStringLiteral(", ")),
                                       QStringLiteral(", ?").repeated(keyFields.size()));
    if (!db::runBound(w, sql, values)) {
        guard.setFailure(w.lastError());
        setError(error, db::sqlErrorText(w.lastError()));
        return false;
    }
    if (!guard.commit()) {
        setError(error, guard.reported());
        return false;
    }
    return true;
}

bool AreaNameStore::saveAreaName(int area, const QString& name, QString* error) {
    return upsert(QStringLiteral("Naming area %1").arg(area), QStringLiteral("AreaNames"),
                  QStringLiteral("AreaName"), namewidth::kAreaName, {QStringLiteral("Area")}, {area},
                  name.trimmed(), error);
}

bool AreaNameStore::savePresetName(int area, int preset, const QString& name, QString* error) {
    return upsert(QStringLiteral("Naming preset %1 of area %2").arg(preset).arg(area),
                  QStringLiteral("PresetNames"), QStringLiteral("PresetName"), namewidth::kPresetName,
                  {QStringLiteral("Area"), QStringLiteral("Preset")}, {area, preset}, name.trimmed(), error);
}

// The name is passed on untrimmed, unlike the area and preset names, since trimming would turn a
// one-blank name into an empty one.
bool AreaNameStore::saveChannelName(int area, int channel, const QString& name, QString* error) {
    return upsert(QStringLiteral("Naming channel %1 of area %2").arg(channel).arg(area),
                  QStringLiteral("AreaChannels"), QStringLiteral("ChannelName"), namewidth::kChannelName,
                  {QStringLiteral("Area"), QStringLiteral("Channel")}, {area, channel}, name, error);
}

// One statement needs no transaction guard. Deleting an area that has no row counts as success,
// and the statement doesn't touch the area's preset or channel names.
bool AreaNameStore::deleteAreaName(int area, QString* error) {
    QSqlQuery q(db());
    if (!db::runBound(q, QStringLiteral("DELETE FROM AreaNames WHERE Area = ?"), {area})) {
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    return true;
}

bool AreaNameStore::deletePresetName(int area, int preset, QString* error) {
    QSqlQuery q(db());
    if (!db::runBound(q, QStringLiteral("DELETE FROM PresetNames WHERE Preset = ? AND Area = ?"),
                      {preset, area})) {
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    return true;
}

// With named areas 1, 2 and 5, and a row for the preset in area 2 only, rows are added for 1 and 5
// and the result is 2. A result of 0 means there was nothing to add, so callers must test for -1
// to detect a failure.
int AreaNameStore::applyPresetNameToAllAreas(int preset, const QString& name, QString* error) {
    TransactionGuard guard(db(), QStringLiteral("Naming preset %1 in all areas").arg(preset));
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return -1;
    }
    QSqlQuery areas(db());
    if (!db::runBound(areas, QStringLiteral("SELECT DISTINCT Area FROM AreaNames ORDER BY Area"), {})) {
        guard.setFailure(areas.lastError());
        setError(error, db::sqlErrorText(areas.lastError()));
        return -1;
    }
    int added = 0;
    while (areas.next()) {
        const QVariant area = areas.value(0);
        QSqlQuery q(db());
        if (!db::runBound(q, QStringLiteral("SELECT COUNT(*) FROM PresetNames WHERE Preset = ? AND Area = ?"),
                          {preset, area}) ||
            !q.next()) {
            guard.setFailure(q.lastError());
            setError(error, db::sqlErrorText(q.lastError()));
            return -1;
        }
        if (q.value(0).toInt() > 0)
            continue;
        QSqlQuery w(db());
        if (!db::runBound(
                w, QStringLiteral("INSERT INTO PresetNames (PresetName, Preset, Area) VALUES (?, ?, ?)"),
                {cutName(name.trimmed(), namewidth::kPresetName), preset, area})) {
            guard.setFailure(w.lastError());
            setError(error, db::sqlErrorText(w.lastError()));
            return -1;
        }
        ++added;
    }
    if (!guard.commit()) {
        setError(error, guard.reported());
        return -1;
    }
    return added;
}

bool AreaNameStore::recordSeekResult(int area, const QList<int>& found, const QList<int>& forget,
                                     QString* error) {
    if (found.isEmpty() && forget.isEmpty())
        return true;
    TransactionGuard guard(db(), QStringLiteral("Recording the channels found in area %1").arg(area));
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return false;
    }
    // Runs one step and reports its failure to both the guard and the caller. The query is passed
    // in so that its rows can still be read afterwards.
    auto run = [&](const QString& sql, const QVariantList& values, QSqlQuery& q) {
        if (db::runBound(q, sql, values))
            return true;
        guard.setFailure(q.lastError());
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    };
    QSqlQuery stored(db());
    if (!run(QStringLiteral("SELECT DISTINCT Channel FROM AreaChannels WHERE Area = ?"), {area}, stored))
        return false;
    // Read before the deletes and not updated later, so the caller's two lists should share no
    // channel and repeat none. With 1, 2 and 5 recorded, found 2 and 3, and forget 5, the area
    // ends with 1, 2 and 3.
    QList<int> recorded;
    while (stored.next())
        recorded << stored.value(0).toInt();
    for (int channel : forget) {
        QSqlQuery gone(db());
        if (!run(QStringLiteral("DELETE FROM AreaChannels WHERE Area = ? AND Channel = ?"), {area, channel},
                 gone))
            return false;
    }
    for (int channel : found) {
        if (recorded.contains(channel))
            continue;
        QSqlQuery added(db());
        if (!run(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (?, ?, ' ')"),
                 {area, channel}, added))
            return false;
    }
    if (!guard.commit()) {
        setError(error, guard.reported());
        return false;
    }
    return true;
}
