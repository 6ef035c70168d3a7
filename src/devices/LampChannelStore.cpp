/*
 * Reads and changes the lamp types, area names, channel names and lamps per channel in the main
 * database. Reading methods return what they found, and on a failed query an empty result with the
 * reason in `error`. setChannelName() and addLamps() update the oldest matching row or insert one
 * if there is none, both steps inside one TransactionGuard. Where a channel has several name rows,
 * the lowest id counts for reading and writing alike.
 */
#include "devices/LampChannelStore.h"

#include "core/BoundQuery.h"
#include "core/NameWidths.h"
#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Callers may pass no error pointer, so texts go through here. Nothing clears an earlier text on
// success.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

QList<LampChannelStore::LampType> LampChannelStore::lampTypes(QString* error) const {
    QList<LampType> out;
    QSqlQuery q(m_db);
    if (!db::runBound(q, QStringLiteral("SELECT LampFitting_ID, LampDescription FROM LampFittings "
                                        "ORDER BY LampDescription"))) {
        setError(error, q.lastError().text());
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

// A row whose area does not convert to a number is skipped, as it could not be used to look up
// channels.
QList<LampChannelStore::AreaName> LampChannelStore::areaNames(QString* error) const {
    QList<AreaName> out;
    QSqlQuery q(m_db);
    if (!db::runBound(q, QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY AreaName"))) {
        setError(error, q.lastError().text());
        return out;
    }
    while (q.next()) {
        bool ok = false;
        const int area = q.value(0).toInt(&ok);
        if (ok)
            out.append({area, q.value(1).toString()});
    }
    return out;
}

// The rows come by ascending id and the first name for a channel is kept, so this agrees with
// channelName(). The map itself is ordered by channel number.
QMap<int, QString> LampChannelStore::channelNames(int area, QString* error) const {
    QMap<int, QString> out;
    QSqlQuery q(m_db);
    if (!db::runBound(q,
                      QStringLiteral("SELECT Channel, Channelname FROM AreaChannels WHERE Area = ? "
                                     "ORDER BY AreaChannels_ID"),
                      {area})) {
        setError(error, q.lastError().text());
        return out;
    }
    while (q.next()) {
        bool ok = false;
        const int channel = q.value(0).toInt(&ok);
        if (ok && !out.contains(channel))
            out.insert(channel, q.value(1).toString());
    }
    return out;
}

// An empty string means no name row or a failed query; only `error` tells the two apart.
QString LampChannelStore::channelName(int area, int channel, QString* error) const {
    QSqlQuery q(m_db);
    if (!db::runBound(q,
                      QStringLiteral("SELECT Channelname FROM AreaChannels WHERE Area = ? AND Channel = ? "
                                     "ORDER BY AreaChannels_ID LIMIT 1"),
                      {area, channel})) {
        setError(error, q.lastError().text());
        return QString();
    }
    return q.next() ? q.value(0).toString() : QString();
}

// Names the channel, replacing the name in its first row or adding a row.
bool LampChannelStore::setChannelName(int area, int channel, const QString& typed, QString* error,
                                      QString* stored) {
    // Trimmed again after fitting, because a cut can fall just behind a space. A name with nothing
    // left is stored as a single space.
    QString name = namewidth::fitted(typed.trimmed(), namewidth::kChannelName).trimmed();
    if (name.isEmpty())
        name = QStringLiteral(" ");
    // Set before the database is touched, so the caller gets the fitted name even when the write
    // then fails.
    if (stored)
        *stored = name;
    TransactionGuard guard(m_db, QStringLiteral("Naming area %1 channel %2").arg(area).arg(channel),
                           [error](const QString& text) { setError(error, text); });
    if (!guard.isOpen())
        return false;
    QSqlQuery q(m_db);
    // With no row for the channel, MIN gives NULL, which equals no id, so the UPDATE succeeds and
    // changes nothing.
    if (!db::runBound(q,
                      QStringLiteral("UPDATE AreaChannels SET Channelname = ? WHERE AreaChannels_ID = "
                                     "(SELECT MIN(AreaChannels_ID) FROM AreaChannels WHERE Area = ? AND "
                                     "Channel = ?)"),
                      {name, area, channel})) {
        guard.setFailure(q.lastError());
        return false;
    }
    // Zero rows means that the channel has no name row yet. SQLite counts matched rows even when
    // the value stays the same, so saving an unchanged name does not insert a second row.
    if (q.numRowsAffected() == 0 &&
        !db::runBound(
            q, QStringLiteral("INSERT INTO AreaChannels (Channelname, Area, Channel) VALUES (?, ?, ?)"),
            {name, area, channel})) {
        guard.setFailure(q.lastError());
        return false;
    }
    return guard.commit();
}

// Adds to the number already there: 4 lamps of a type and a quantity of 3 make 7 in the same row.
// A missing number counts as 0, and the first lamps of a type on a channel get a new row.
bool LampChannelStore::addLamps(qint64 lampFittingId, int area, int channel, qint64 quantity,
                                QString* error) {
    TransactionGuard guard(m_db, QStringLiteral("Adding lamps to area %1 channel %2").arg(area).arg(channel),
                           [error](const QString& text) { setError(error, text); });
    if (!guard.isOpen())
        return false;
    QSqlQuery q(m_db);
    if (!db::runBound(q,
                      QStringLiteral("UPDATE LampFittingsonChannel SET Number = IFNULL(Number, 0) + ? WHERE "
                                     "LampFittingsonChannel_ID = (SELECT MIN(LampFittingsonChannel_ID) FROM "
                                     "LampFittingsonChannel WHERE LampFitting_ID = ? AND Area = ? AND "
                                     "Channel = ?)"),
                      {quantity, lampFittingId, area, channel})) {
        // Returning without commit() leaves the transaction for the guard to end, with this error
        // as the reason.
        guard.setFailure(q.lastError());
        return false;
    }
    if (q.numRowsAffected() == 0 &&
        !db::runBound(
            q,
            QStringLiteral("INSERT INTO LampFittingsonChannel (LampFitting_ID, Number, Area, Channel) "
                           "VALUES (?, ?, ?, ?)"),
            {lampFittingId, quantity, area, channel})) {
        guard.setFailure(q.lastError());
        return false;
    }
    return guard.commit();
}

// The inner join drops rows whose lamp type no longer exists, since they have no description to
// show. A type stored in two rows on the channel is listed twice.
QList<LampChannelStore::LampsOfType> LampChannelStore::lampsOn(int area, int channel, QString* error) const {
    QList<LampsOfType> out;
    QSqlQuery q(m_db);
    if (!db::runBound(
            q,
            QStringLiteral("SELECT l.Number, f.LampDescription FROM LampFittingsonChannel l "
                           "JOIN LampFittings f ON f.LampFitting_ID = l.LampFitting_ID "
                           "WHERE l.Area = ? AND l.Channel = ? ORDER BY l.LampFittingsonChannel_ID"),
            {area, channel})) {
        setError(error, q.lastError().text());
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

// The type is matched by its description, so all types sharing that text leave the channel, with
// their whole number. True means only that the statement ran; a channel without such lamps also
// gives true.
bool LampChannelStore::removeLampType(int area, int channel, const QString& description, QString* error) {
    QSqlQuery q(m_db);
    if (!db::runBound(q,
                      QStringLiteral("DELETE FROM LampFittingsonChannel WHERE Area = ? AND Channel = ? AND "
                                     "LampFitting_ID IN (SELECT LampFitting_ID FROM LampFittings WHERE "
                                     "LampDescription = ?)"),
                      {area, channel, description})) {
        setError(error, q.lastError().text());
        return false;
    }
    return true;
}
