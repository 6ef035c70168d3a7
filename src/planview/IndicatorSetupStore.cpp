/*
 * Reads and writes the stored setup of plan indicators with bound SQL. An indicator is addressed
 * by picture key and index, or by its row id once `indicator` has found it. Colour and icon rules
 * don't belong to the indicator: they hang from a PlanAreaColours row for one picture and area, so
 * indicators of a picture that follow the same area share them. That row is created by
 * `enterRule`, which does its several writes in one transaction; the other writers are single
 * statements. Failures put their text into the optional `error`, while a write that matches no row
 * still counts as success.
 */
#include "planview/IndicatorSetupStore.h"

#include "core/BoundQuery.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Values bind by position, so their order must follow the question marks in the SQL. `error` is
// written on failure only; a text that was empty before and still is afterwards therefore means
// the statement ran.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error) {
    if (db::runBound(q, sql, values))
        return true;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}

// Takes one bound value, the picture key. Where several rows carry the key the lowest id wins, so
// each statement built on this picks the same row. An unknown key gives NULL, which equals nothing
// in a WHERE clause, so the statement around it then touches no row.
const QString kPictureId =
    QStringLiteral("(SELECT WMFFile_ID FROM WMFFiles WHERE WMFFile = ? ORDER BY WMFFile_ID LIMIT 1)");

// The first indicator row of a picture and index; binds the key, then the index.
QString indicatorIdOf() {
    return QStringLiteral("(SELECT PlanIndicator_ID FROM PlanIndicators WHERE WMFFile_ID = ") + kPictureId +
           QStringLiteral(" AND \"Index\" = ? ORDER BY PlanIndicator_ID LIMIT 1)");
}

// Maps the number in column 0 to the text in column 1. Since the first row of a number wins, the
// ORDER BY of the caller decides between duplicates: rows (3, "Day") and (3, "Night") give 3 =
// "Day". A failed query gives an empty map, told from an empty table only by `error`.
QMap<int, QString> names(QSqlDatabase database, const QString& sql, const QVariantList& values,
                         QString* error) {
    QMap<int, QString> out;
    QSqlQuery q(database);
    if (!run(q, sql, values, error))
        return out;
    while (q.next()) {
        const int key = q.value(0).toInt();
        if (!out.contains(key)) // the first row of a number names it
            out.insert(key, q.value(1).toString());
    }
    return out;
}

} // namespace

std::optional<qint64> IndicatorSetupStore::pictureId(const QString& pictureKey, QString* error) const {
    QSqlQuery q(db());
    // Selecting a scalar subquery returns one row even when the picture is unknown, with NULL in
    // it. Without the null test an unknown picture would come back as id 0.
    if (!run(q, QStringLiteral("SELECT ") + kPictureId, {pictureKey}, error) || !q.next() ||
        q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<IndicatorSetupStore::IndicatorInfo>
IndicatorSetupStore::indicator(const QString& pictureKey, int index, QString* error) const {
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT PlanIndicator_ID, Area FROM PlanIndicators WHERE PlanIndicator_ID = ") +
                 indicatorIdOf(),
             {pictureKey, index}, error) ||
        !q.next())
        return std::nullopt;
    // The area is handed on unconverted, so a NULL area stays distinct from area 0.
    return IndicatorInfo{q.value(0).toLongLong(), q.value(1)};
}

QMap<int, QString> IndicatorSetupStore::areaNames(QString* error) const {
    return names(db(), QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY Area, Area_ID"), {},
                 error);
}

QMap<int, QString> IndicatorSetupStore::presetNames(int area, QString* error) const {
    return names(
        db(), QStringLiteral("SELECT Preset, PresetName FROM PresetNames WHERE Area = ? ORDER BY Preset_ID"),
        {area}, error);
}

QMap<int, QString> IndicatorSetupStore::channelNames(int area, QString* error) const {
    return names(db(),
                 QStringLiteral(
                     "SELECT Channel, Channelname FROM AreaChannels WHERE Area = ? ORDER BY AreaChannels_ID"),
                 {area}, error);
}

// The keys are the channels that have a row, the values their switching marks. Rows of one channel
// are joined by OR: marks 0, 1, 0 for channel 5 give true. A NULL mark reads as 0.
QMap<int, bool> IndicatorSetupStore::channelsOf(qint64 indicatorId, QString* error) const {
    QMap<int, bool> out;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT Channel, Switching FROM PlanIndicatorChannels WHERE PlanIndicator_ID = ?"
                            " ORDER BY PlanIndicatorChannel_ID"),
             {indicatorId}, error))
        return out;
    while (q.next()) {
        const int channel = q.value(0).toInt();
        // A second row of a channel may only add its switching mark.
        out[channel] = out.value(channel) || q.value(1).toLongLong() != 0;
    }
    return out;
}

// The rules are found through the indicator's current picture and area, so changing its area
// changes the list. The names come from subqueries instead of joins: a duplicate name row can't
// double a rule, and a rule whose area or preset has no name is still listed, with an empty text.
QList<IndicatorSetupStore::Rule> IndicatorSetupStore::rulesOf(qint64 indicatorId, QString* error) const {
    QList<Rule> out;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral(
                 "SELECT PlanAreaColours.Area, PlanPresetColours.Preset, PlanPresetColours.Colour, "
                 "PlanPresetColours.Icon,"
                 " (SELECT AreaName FROM AreaNames WHERE AreaNames.Area = PlanAreaColours.Area"
                 " ORDER BY Area_ID LIMIT 1),"
                 " (SELECT PresetName FROM PresetNames WHERE PresetNames.Area = PlanAreaColours.Area"
                 " AND PresetNames.Preset = PlanPresetColours.Preset ORDER BY Preset_ID LIMIT 1)"
                 " FROM PlanIndicators"
                 " INNER JOIN PlanAreaColours ON PlanIndicators.WMFFile_ID = PlanAreaColours.WMFFile_ID"
                 " AND PlanIndicators.Area = PlanAreaColours.Area"
                 " INNER JOIN PlanPresetColours ON PlanAreaColours.PlanAreaColour_ID ="
                 " PlanPresetColours.PlanAreaColour_ID"
                 " WHERE PlanIndicators.PlanIndicator_ID = ?"
                 " ORDER BY PlanPresetColours.Preset, PlanPresetColours.PlanPresetColour_ID"),
             {indicatorId}, error))
        return out;
    while (q.next()) {
        Rule r;
        r.area = q.value(0).toInt();
        r.preset = q.value(1).toInt();
        r.colour = q.value(2).toLongLong();
        r.icon = q.value(3).isNull() ? QString() : q.value(3).toString();
        r.areaName = q.value(4).toString();
        r.presetName = q.value(5).toString();
        out.append(r);
    }
    return out;
}

// None means the query failed or the area has no PlanAreaColours row on this picture. A NULL
// colour in a row that exists comes back as 0.
std::optional<qint64> IndicatorSetupStore::defaultColourOf(qint64 indicatorId, QString* error) const {
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral(
                 "SELECT PlanAreaColours.DefaultColour FROM PlanIndicators"
                 " INNER JOIN PlanAreaColours ON PlanIndicators.WMFFile_ID = PlanAreaColours.WMFFile_ID"
                 " AND PlanIndicators.Area = PlanAreaColours.Area"
                 " WHERE PlanIndicators.PlanIndicator_ID = ? ORDER BY PlanAreaColours.PlanAreaColour_ID"
                 " LIMIT 1"),
             {indicatorId}, error) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

bool IndicatorSetupStore::setIndicatorArea(const QString& pictureKey, int index, int area,
                                           QString* error) const {
    QSqlQuery q(db());
    return run(
        q, QStringLiteral("UPDATE PlanIndicators SET Area = ? WHERE PlanIndicator_ID = ") + indicatorIdOf(),
        {area, pictureKey, index}, error);
}

// Sets the indicator's area, finds or creates the PlanAreaColours row, then updates or inserts the
// preset's rule below it. Each failing step leaves through `fail`, which rolls back, so an area
// change is never kept without its rule.
bool IndicatorSetupStore::enterRule(const QString& pictureKey, int index, int area, int preset, qint64 colour,
                                    const QString& icon, QString* error) const {
    QSqlDatabase database = db();
    TransactionGuard guard(database,
                           QStringLiteral("Storing the rule of area %1 preset %2").arg(area).arg(preset),
                           [error](const QString& text) {
                               if (error)
                                   *error = text;
                           });
    if (!guard.isOpen())
        return false;
    QString reason;
    auto fail = [&guard, &reason]() {
        guard.rollback(reason);
        return false;
    };

    const std::optional<qint64> picture = pictureId(pictureKey, &reason);
    if (!picture) {
        // An empty reason here means the query ran but found no picture, so the text has to be
        // made up before the rollback reports it.
        if (reason.isEmpty())
            reason = QStringLiteral("the picture %1 has no stored row").arg(pictureKey);
        return fail();
    }
    if (!setIndicatorArea(pictureKey, index, area, &reason))
        return fail();

    // The id of the PlanAreaColours row that the rule will reference; it must be known before the
    // rule can be looked up or inserted.
    qint64 header = 0;
    {
        QSqlQuery q(database);
        if (!run(q,
                 QStringLiteral(
                     "SELECT PlanAreaColour_ID FROM PlanAreaColours WHERE Area = ? AND WMFFile_ID = ?"
                     " ORDER BY PlanAreaColour_ID LIMIT 1"),
                 {area, *picture}, &reason))
            return fail();
        if (q.next()) {
            header = q.value(0).toLongLong();
        } else {
            QSqlQuery add(database);
            if (!run(add, QStringLiteral("INSERT INTO PlanAreaColours (Area, WMFFile_ID) VALUES (?, ?)"),
                     {area, *picture}, &reason))
                return fail();
            header = add.lastInsertId().toLongLong();
        }
    }

    // Zero and negative colours are stored as 1: 0 and -5 both become 1, 65535 stays as it is.
    const qint64 stored = colour > 0 ? colour : 1;
    // An empty icon is bound as NULL, and COALESCE in the update then keeps the stored one.
    // Entering a rule again with only a new colour thus leaves its icon alone; to drop the icon,
    // the rule has to be deleted and entered anew.
    const QVariant iconValue = icon.isEmpty() ? QVariant() : QVariant(icon);
    QSqlQuery q(database);
    if (!run(q,
             QStringLiteral("SELECT PlanPresetColour_ID FROM PlanPresetColours WHERE PlanAreaColour_ID = ?"
                            " AND Preset = ? ORDER BY PlanPresetColour_ID LIMIT 1"),
             {header, preset}, &reason))
        return fail();
    QSqlQuery write(database);
    if (q.next()) {
        const qint64 rule = q.value(0).toLongLong();
        // The id is copied out first, as finishing the query discards its row; this releases the
        // read before the same table is written.
        q.finish();
        if (!run(write,
                 QStringLiteral("UPDATE PlanPresetColours SET Colour = ?, Icon = COALESCE(?, Icon)"
                                " WHERE PlanPresetColour_ID = ?"),
                 {stored, iconValue, rule}, &reason))
            return fail();
    } else if (!run(write,
                    QStringLiteral("INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour, Icon)"
                                   " VALUES (?, ?, ?, ?)"),
                    {header, preset, stored, iconValue}, &reason)) {
        return fail();
    }
    return guard.commit();
}

// Removes every row of the preset under the area on this picture, duplicates included. The
// PlanAreaColours row stays, and with it the default colour.
bool IndicatorSetupStore::deleteRule(const QString& pictureKey, int area, int preset, QString* error) const {
    QSqlQuery q(db());
    return run(
        q,
        QStringLiteral("DELETE FROM PlanPresetColours WHERE Preset = ? AND PlanAreaColour_ID IN"
                       " (SELECT PlanAreaColour_ID FROM PlanAreaColours WHERE Area = ? AND WMFFile_ID = ") +
            kPictureId + QStringLiteral(")"),
        {preset, area, pictureKey}, error);
}

// Only updates: the area needs its PlanAreaColours row on this picture, which `enterRule` creates.
// Without one nothing is stored, and the result is still true.
bool IndicatorSetupStore::setDefaultColour(const QString& pictureKey, int area, qint64 colour,
                                           QString* error) const {
    QSqlQuery q(db());
    return run(
        q,
        QStringLiteral("UPDATE PlanAreaColours SET DefaultColour = ? WHERE Area = ? AND WMFFile_ID = ") +
            kPictureId,
        {colour, area, pictureKey}, error);
}

// The NOT EXISTS test makes adding a channel twice harmless. Both ids are bound twice because each
// placeholder takes its own value.
bool IndicatorSetupStore::addChannel(qint64 indicatorId, int channel, QString* error) const {
    QSqlQuery q(db());
    return run(q,
               QStringLiteral("INSERT INTO PlanIndicatorChannels (PlanIndicator_ID, Channel) SELECT ?, ?"
                              " WHERE NOT EXISTS (SELECT 1 FROM PlanIndicatorChannels"
                              " WHERE PlanIndicator_ID = ? AND Channel = ?)"),
               {indicatorId, channel, indicatorId, channel}, error);
}

bool IndicatorSetupStore::removeChannel(qint64 indicatorId, int channel, QString* error) const {
    QSqlQuery q(db());
    return run(q,
               QStringLiteral("DELETE FROM PlanIndicatorChannels WHERE PlanIndicator_ID = ? AND Channel = ?"),
               {indicatorId, channel}, error);
}

// The channel must have been added before, as no row is created here. All rows of the channel get
// the same mark; since `channelsOf` joins them by OR, a single row left at 1 would keep the
// channel switching after it was cleared.
bool IndicatorSetupStore::setSwitching(qint64 indicatorId, int channel, bool switching,
                                       QString* error) const {
    QSqlQuery q(db());
    return run(
        q,
        QStringLiteral(
            "UPDATE PlanIndicatorChannels SET Switching = ? WHERE PlanIndicator_ID = ? AND Channel = ?"),
        {switching ? 1 : 0, indicatorId, channel}, error);
}
