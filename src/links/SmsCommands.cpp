/*
 * Turns the text of a received SMS into one action: a preset recalled, a macro run or a reply
 * sent. interpret checks the sender first, then reads a text with a comma as an area and a preset,
 * and one without as a macro's name or a question about the lists. Names are looked up in the
 * database, and everything that leaves this code goes through the callbacks in Actions, which may
 * be unset. The list and status functions prepare what those replies say.
 */
#include "links/SmsCommands.h"

#include "core/SharedTables.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace sms {

namespace {

// The text up to its first carriage return or line feed.
QString firstLine(const QString& text) {
    // Whichever of the two characters comes first ends the line: "Lobby\r\nThanks" gives "Lobby".
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return cut < 0 ? text : text.left(cut);
}

// Runs a query that is already prepared and bound. A failure returns an empty list and fills
// `error`; success leaves `error` untouched, so a caller must clear it beforehand to tell a
// failure from an empty table.
QStringList firstColumn(QSqlQuery& q, QString* error) {
    QStringList out;
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return out;
    }
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The area of a named area that has a preset named "on"; comparisons ignore case.
std::optional<int> offeredArea(const QSqlDatabase& db, const QString& areaName) {
    // When several areas share the name, the lowest Area_ID wins. A failed query gives the same
    // empty answer as an unknown name.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT a.AreaName, a.Area, p.PresetName FROM AreaNames a "
                             "JOIN PresetNames p ON a.Area = p.Area "
                             "WHERE a.AreaName = :area COLLATE NOCASE AND p.PresetName = 'on' COLLATE NOCASE "
                             "ORDER BY a.Area_ID, p.Preset_ID"));
    q.bindValue(QStringLiteral(":area"), areaName);
    if (q.exec() && q.next())
        return q.value(1).toInt();
    return std::nullopt;
}

// Gives the area number first and the preset number second. Both names are bound as values, so
// quotes in a message stay part of the name and do not change the statement.
std::optional<std::pair<int, int>> namedPreset(const QSqlDatabase& db, const QString& areaName,
                                               const QString& presetName) {
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT a.Area, a.AreaName, p.PresetName, p.Preset FROM AreaNames a "
                       "JOIN PresetNames p ON a.Area = p.Area "
                       "WHERE a.AreaName = :area COLLATE NOCASE AND p.PresetName = :preset COLLATE NOCASE "
                       "ORDER BY a.Area_ID, p.Preset_ID"));
    q.bindValue(QStringLiteral(":area"), areaName);
    q.bindValue(QStringLiteral(":preset"), presetName);
    if (q.exec() && q.next())
        return std::make_pair(q.value(0).toInt(), q.value(3).toInt());
    return std::nullopt;
}

bool macroExists(const QSqlDatabase& db, const QString& name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT Macro FROM Macros WHERE Macro = :name COLLATE NOCASE"));
    q.bindValue(QStringLiteral(":name"), name);
    return q.exec() && q.next();
}

} // namespace

// Blanks go first, so that a "+" behind them is found: " +4412 " gives "4412". Only one "+" is
// removed.
QString plainNumber(const QString& number) {
    QString n = number.trimmed();
    if (n.startsWith(QLatin1Char('+')))
        n.remove(0, 1);
    return n;
}

bool senderAllowed(const QString& sender, const QString& allowedList) {
    const QString who = plainNumber(sender);
    if (who.isEmpty())
        return false;
    // The comparison is exact after that clean-up: "+44700" matches "44700", but "0700" does not.
    // Empty entries are skipped, so an empty list allows nobody.
    for (const QString& entry : allowedList.split(QLatin1Char(','))) {
        const QString allowed = plainNumber(entry);
        if (!allowed.isEmpty() && allowed == who)
            return true;
    }
    return false;
}

std::optional<QString> replyNumber(const QString& sender) {
    // Only one leading "+" goes; blanks or line ends around the number make it unusable.
    QString n = sender;
    if (n.startsWith(QLatin1Char('+')))
        n.remove(0, 1);
    // Nothing is trimmed here, unlike in plainNumber: a sender with a leading blank can pass
    // senderAllowed and still get no reply. A sender name made of letters is refused as well.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    if (!digits.match(n).hasMatch())
        return std::nullopt;
    return n;
}

// Drops control characters, among them carriage return, escape and Ctrl-Z, so that a stored name
// cannot break the layout of a reply. Other characters, accented letters included, are kept.
QString replyName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control)
            out += c;
    return out;
}

QStringList listReplyParts(const QStringList& names, bool macroList) {
    QStringList parts{QStringLiteral("Your Choices Are:\r")};
    for (const QString& raw : names) {
        const QString entry = replyName(raw) + QStringLiteral(",\r");
        // Sizes include the comma and carriage return of each entry: the heading takes 18
        // characters, and "Lobby,\r" brings the part to 25. An entry that would pass the limit
        // starts a new part, so a name is not split between two messages.
        if (parts.last().size() + entry.size() > kPartLength)
            parts << entry;
        else
            parts.last() += entry;
    }
    // Takes the comma and carriage return off the last name, so "Lobby,\rHall,\r" ends in "Hall".
    // Earlier parts keep theirs, since the list goes on.
    parts.last().chop(2);
    if (macroList)
        parts.last() += QLatin1Char('.');
    // The "..." counts as a part: if the limit were 4, six parts would become the first three and
    // "...". The full stop of a macro list goes with the part that held it.
    if (parts.size() > kMaxParts) {
        parts = parts.mid(0, kMaxParts - 1);
        parts << QStringLiteral("...");
    }
    return parts;
}

// Uses the same condition on the preset's name as offeredArea, so that the list and the "Area,?"
// question cover the same areas; change the two together.
QStringList roomNames(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT a.AreaName FROM AreaNames a JOIN PresetNames p ON a.Area = p.Area "
                             "WHERE p.PresetName = 'on' COLLATE NOCASE ORDER BY a.AreaName COLLATE NOCASE"));
    return firstColumn(q, error);
}

QStringList macroNames(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT Macro FROM Macros ORDER BY Macro_ID"));
    return firstColumn(q, error);
}

QString statusReply(const QSqlDatabase& db, const SharedTables& tables, int area) {
    const int preset = tables.GetPresetforArea(area);
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT a.AreaName, a.Area, p.PresetName, p.Preset FROM AreaNames a "
                       "JOIN PresetNames p ON a.Area = p.Area WHERE a.Area = :area AND p.Preset = :preset "
                       "ORDER BY a.Area_ID, p.Preset_ID"));
    q.bindValue(QStringLiteral(":area"), area);
    q.bindValue(QStringLiteral(":preset"), preset);
    // A preset of 0 or less skips the query. A failed query, or a preset with no name in that
    // area, also ends in the "unknown" reply.
    if (preset > 0 && q.exec() && q.next())
        return replyName(q.value(0).toString()) + QStringLiteral(" is currently set to ") +
               replyName(q.value(2).toString());
    return QStringLiteral("Status is currently unknown");
}

QList<CommandHelp> commandHelp() {
    return {
        {QStringLiteral("Area,Preset"), QStringLiteral("recalls that preset in that area (e.g. Lobby,On)")},
        {QStringLiteral("Area,?"), QStringLiteral("answers with the area's current preset (rooms only)")},
        {QStringLiteral("a macro's name"), QStringLiteral("runs that macro")},
        {QStringLiteral("rooms? or areas?"),
         QStringLiteral("answers with the rooms: the areas with a preset named On")},
        {QStringLiteral("macros?"), QStringLiteral("answers with the list of macros")},
    };
}

void interpret(const QSqlDatabase& db, const QString& sender, const QString& text,
               const QString& allowedSenders, const Actions& actions) {
    if (!senderAllowed(sender, allowedSenders)) {
        if (actions.warn)
            actions.warn(QStringLiteral("SMS from ") + replyName(sender) +
                         QStringLiteral(" ignored: the number is not allowed to command the station"));
        return;
    }
    // Replies go only to a number that can stand in a modem command.
    const std::optional<QString> number = replyNumber(sender);
    // The number is tested only when a reply is due, so an allowed sender whose number cannot be
    // answered can still recall presets and run macros.
    const auto reply = [&](const std::function<void(const QString&)>& send) {
        if (!number) {
            if (actions.warn)
                actions.warn(QStringLiteral("SMS reply to ") + replyName(sender) +
                             QStringLiteral(" not sent: the sender is not a plain phone number"));
            return;
        }
        if (send)
            send(*number);
    };

    // The first comma splits the text: "Lobby,On,Late" asks for preset "on,late" in area "lobby".
    // A preset's name may therefore hold a comma, an area's may not.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString areaText = text.left(comma).trimmed().toLower();
        const QString presetText = firstLine(text.mid(comma + 1)).trimmed().toLower();
        if (presetText == QLatin1String("?")) {
            // An area that offeredArea does not find gets no answer, not even the error reply.
            if (const std::optional<int> area = offeredArea(db, areaText))
                reply([&](const QString& n) {
                    if (actions.sendAreaStatus)
                        actions.sendAreaStatus(n, *area);
                });
            return;
        }
        // A recalled preset sends no confirmation from here; only a pair that is not found is
        // answered, with the error reply.
        if (const auto found = namedPreset(db, areaText, presetText)) {
            if (actions.goAreaPreset)
                actions.goAreaPreset(found->first, found->second);
            return;
        }
        reply(actions.sendError);
        return;
    }

    const QString command = firstLine(text).trimmed().toLower();
    // Macros are looked up before the fixed questions, so a macro named "rooms?" would run instead
    // of listing the rooms. runMacro gets the name in lower case, not as the table spells it.
    if (macroExists(db, command)) {
        if (actions.runMacro)
            actions.runMacro(command);
        return;
    }
    if (command == QLatin1String("rooms?") || command == QLatin1String("areas?"))
        reply(actions.sendListofRooms);
    else if (command == QLatin1String("macros?"))
        reply(actions.sendListofMacros);
    else
        reply(actions.sendError);
}

} // namespace sms
