/*
 * Reads, adds and removes the named levels of channels, resolving area and channel to rows through
 * StrandelLightBox. enter() builds the network message with levelMessage() and stores it beside
 * the level, so each row it adds carries its own command. The reading methods answer a failed
 * query with an empty list, while enter() and remove() report it through their result and the
 * optional error text.
 */
#include "devices/ChannelLevelStore.h"

#include "core/BoundQuery.h"
#include "core/PacketBuilders.h"
#include "core/SqlErrors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// Limits the level to 0 to 255, inverts it, then lifts a 0 to 1. Level 0 gives byte 255, 128 gives
// 127, and 254 and 255 both give 1; a level of 300 counts as 255.
QByteArray ChannelLevelStore::levelMessage(qint64 area, qint64 channel, qint64 level) {
    // Level byte 0x00 is not full on for the network: full on is 0x01.
    const int byte = std::clamp(int(255 - std::clamp<qint64>(level, 0, 255)), 1, 255);
    return packet::BuildChannelLevelText(int(area), int(channel), byte);
}

// Where several channel rows share the area and channel, their levels come mixed in one list,
// equal levels in the order of their ids.
QList<ChannelLevelStore::Level> ChannelLevelStore::levels(qint64 area, qint64 channel) const {
    QList<Level> out;
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral("SELECT l.StrandelChannelLevel_ID, l.ChannelLevel, l.ChannelLevelDesc "
                                     "FROM StrandelChannelLevels l INNER JOIN StrandelLightBox b "
                                     "ON b.StrandelLightBox_ID = l.StrandelLightBox_ID "
                                     "WHERE b.Area = ? AND b.Channel = ? "
                                     "ORDER BY l.ChannelLevel, l.StrandelChannelLevel_ID"),
                      {area, channel}))
        return out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString()});
    return out;
}

// The grouping lists a pair once however many channels use it. With 50 "Dim" stored on boxes 1 and
// 2, box 1 is not offered it, while box 3 gets a single "50   Dim". Rows without a level or a name
// are left out.
QStringList ChannelLevelStore::favourites(qint64 box) const {
    QStringList out;
    QSqlQuery q(db());
    // Names compare without regard to case, as the unique key on them does:
    // a pair the box has in another case would be refused there anyway.
    if (!db::runBound(q,
                      QStringLiteral("SELECT l.ChannelLevel, l.ChannelLevelDesc FROM StrandelChannelLevels l "
                                     "WHERE l.ChannelLevel IS NOT NULL AND l.ChannelLevelDesc IS NOT NULL "
                                     "AND NOT EXISTS (SELECT 1 FROM StrandelChannelLevels u "
                                     "INNER JOIN StrandelLightBox b ON b.StrandelLightBox_ID = "
                                     "u.StrandelLightBox_ID WHERE b.StrandelBoxNumber = ? "
                                     "AND u.ChannelLevel = l.ChannelLevel "
                                     "AND u.ChannelLevelDesc = l.ChannelLevelDesc) "
                                     "GROUP BY l.ChannelLevel, l.ChannelLevelDesc "
                                     "ORDER BY l.ChannelLevel, l.ChannelLevelDesc"),
                      {box}))
        return out;
    while (q.next())
        out.append(QString::number(q.value(0).toLongLong()) + QStringLiteral("   ") + q.value(1).toString());
    return out;
}

ChannelLevelStore::Result ChannelLevelStore::enter(qint64 area, qint64 channel, qint64 level,
                                                   const QString& name, QString* error) {
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral("SELECT StrandelLightBox_ID FROM StrandelLightBox WHERE Area = ? AND "
                                     "Channel = ? ORDER BY StrandelLightBox_ID LIMIT 1"),
                      {area, channel})) {
        if (error)
            *error = db::sqlErrorText(q.lastError());
        return Result::Failed;
    }
    // No channel row means nothing to attach the level to. This is not a database error, so
    // `error` stays as it was.
    if (!q.next())
        return Result::NoChannel;
    const qint64 channelRow = q.value(0).toLongLong();
    // Ends the SELECT, whose row has been read, before the same query object runs the INSERT.
    q.finish();
    if (db::runBound(q,
                     QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                                    "ChannelLevelDesc, StrandelRS232) VALUES (?, ?, ?, ?)"),
                     {channelRow, level, name, levelMessage(area, channel, level)}))
        return Result::Stored;
    // A duplicate is told apart by the error number and has its own result, without a text in
    // `error`.
    if (db::sqlErrorNumber(q.lastError()) == db::kDuplicateValue)
        return Result::Duplicate;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return Result::Failed;
}

// True means that the statement ran, not that a level was there: removing a level that no row has
// also succeeds.
bool ChannelLevelStore::remove(qint64 area, qint64 channel, qint64 level, QString* error) {
    QSqlQuery q(db());
    if (db::runBound(
            q,
            QStringLiteral("DELETE FROM StrandelChannelLevels WHERE ChannelLevel = ? AND "
                           "StrandelLightBox_ID IN (SELECT StrandelLightBox_ID FROM StrandelLightBox "
                           "WHERE Area = ? AND Channel = ?)"),
            {level, area, channel}))
        return true;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}
