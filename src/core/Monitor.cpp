/*
 * Takes monitor entries, trims and tidies them, appends them to the grid's model and, when
 * enabled, writes them to an SQLite event log. add and addUnlogged meet in addRow, which calls
 * logEntry; that opens the log on demand and gathers inserts into a transaction that a queued
 * commitEventLog ends. LoadMonitorHistory replays the tail of the log as unlogged rows and closes
 * it with marker rows. Log failures come back as unlogged entries, with m_logFailing holding back
 * repeats. bind has to supply the folder before the log can open.
 */
#include "core/Monitor.h"

#include "core/Clock.h"
#include "core/ConfigFormSettings.h"
#include "core/DataFolder.h"
#include "core/Database.h"
#include "core/Log.h"
#include "core/LogBounds.h"
#include "core/NumericText.h"
#include "core/SharedTables.h"
#include "core/Waiter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>

namespace {

const QString kMarkerColour = QStringLiteral("#ffff00");

// The range must lie inside the string, so callers test the size first. isDigit() also accepts
// digits of other scripts, hence the ASCII limit.
bool digitsAt(const QString& s, int from, int count) {
    for (int i = from; i < from + count; ++i) {
        if (!s.at(i).isDigit() || s.at(i).unicode() > 127)
            return false;
    }
    return true;
}

// A whole number for an INTEGER column, or NULL for an empty or unreadable text.
QVariant numberOrNull(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // " 42 " gives 42, while "3.5" or a number too large for int gives NULL. The NULL keeps the
    // integer type.
    return ok ? QVariant(v) : QVariant(QMetaType::fromType<int>());
}

} // namespace

Monitor::Monitor(QObject* parent) : QObject(parent), m_model(this) {}

Monitor::~Monitor() {
    // A queued commit is discarded with its receiver, so a transaction still open has to be ended
    // here.
    closeEventLog();
}

// The pointers are kept, not owned, and must stay valid while the monitor uses them. Each may be
// null: no folder means no event log, no tables no names, no config no logging, and no clock the
// system time.
void Monitor::bind(const DataFolder* folder, const SharedTables* tables, ConfigFormSettings* config,
                   const Clock* clock) {
    m_folder = folder;
    m_tables = tables;
    m_config = config;
    m_clock = clock;
}

void Monitor::MonitorAdditem(const QString& Origin, const QString& Hexstring, const QString& Macro,
                             const QString& TimeDateStamp, const QString& Comments, const QString& Area,
                             const QString& Preset, const QString& Channel, const QString& ChannelLevel) {
    add({Origin, Hexstring, Macro, TimeDateStamp, Comments, Area, Preset, Channel, ChannelLevel});
}

void Monitor::add(const MonitorEntry& entry) {
    addRow(entry, true);
}

void Monitor::addUnlogged(const MonitorEntry& entry) {
    addRow(entry, false);
}

// Takes the entry by value because it is edited below; the caller's copy stays as it was.
void Monitor::addRow(MonitorEntry e, bool log) {
    ++m_counter;

    // A text from a script, a file or the network can be megabytes long: the
    // grid, the event log and the program's log all take the cut entry, so
    // no entry adds more than logbound::kEntryChars characters anywhere.
    for (QString* field : {&e.Origin, &e.Hexstring, &e.Macro, &e.TimeDateStamp, &e.Area, &e.Preset,
                           &e.Channel, &e.ChannelLevel})
        *field = logbound::cut(*field, logbound::kEntryFieldChars);
    e.Comments = logbound::cut(e.Comments, logbound::kCommentsChars);

    // Numbers that name nothing are left out, in this order, so an entry
    // carrying only an area shows no area either.
    const double preset = leadingNumber(e.Preset);
    if (preset == 0 || preset > 96)
        e.Preset.clear();
    const double channel = leadingNumber(e.Channel);
    if (channel == 0 || channel > 255)
        e.Channel.clear();
    // Relies on the clearing above. With area 5, preset 97 and channel 0, both numbers are already
    // empty here, so the area goes and then the level.
    if (e.Preset.isEmpty() && e.Channel.isEmpty())
        e.Area.clear();
    if (e.Channel.isEmpty())
        e.ChannelLevel.clear();
    e.TimeDateStamp = normalisedStamp(e.TimeDateStamp);

    // Written for unlogged entries as well; `log` governs the event log only.
    qCInfo(lcMonitor).noquote() << e.Origin << e.Hexstring << e.Macro << e.Comments << e.Area << e.Preset
                                << e.Channel << e.ChannelLevel;

    MonitorRow row;
    row.number = m_counter;
    row.entry = e;
    // The row is in the model before entryAdded is emitted, so a slot can already find it there.
    m_model.append(std::move(row));

    // Held until the end so that the warning's row and signal follow those of the entry that
    // failed.
    QString failure;
    if (log && m_config && m_config->EnableMonitorLog == 1) {
        QString error;
        if (logEntry(e, &error)) {
            // A success ends the run of failures, so the next failure is reported again.
            m_logFailing = false;
        } else if (!m_logFailing) {
            // Reported once per run of failures, so a broken log cannot flood
            // the monitor.
            m_logFailing = true;
            failure = error;
        }
    }

    // Refreshed before the signal, so slots see the current length; 0 when no length function is
    // set.
    m_bufferLength = m_inboxLength ? m_inboxLength() : 0;
    emit entryAdded(e);

    // This calls addRow again, but with logging off no failure can arise there, so it goes one
    // level deep.
    if (!failure.isEmpty())
        addUnlogged({QStringLiteral("Warning **"), QString(), QString(), nowStamp(),
                     QStringLiteral("Monitor log could not be written: ") + failure, QString(), QString(),
                     QString(), QString()});
}

QList<MonitorEntry> Monitor::entries() const {
    QList<MonitorEntry> out;
    out.reserve(m_model.size());
    for (int i = 0; i < m_model.size(); ++i)
        out.append(m_model.at(i).entry);
    return out;
}

QString Monitor::timeStamp(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Uses the bound clock when there is one, so stamps made here follow the station's time.
QString Monitor::nowStamp() const {
    return timeStamp(m_clock ? m_clock->now() : QDateTime::currentDateTime());
}

// Checks the shape only, not whether the numbers form a real date. The size test comes first in
// each condition because at() needs a valid index. In the second form year, month and day are
// taken from positions 6, 3 and 0, and mid(10) brings the blank and the time along. Text of
// neither form is returned exactly as given, untrimmed.
QString Monitor::normalisedStamp(const QString& text) {
    const QString s = text.trimmed();
    // yyyy-MM-dd HH:mm:ss, also with a T between date and time
    if (s.size() == 19 && s.at(4) == QLatin1Char('-') && s.at(7) == QLatin1Char('-') &&
        (s.at(10) == QLatin1Char(' ') || s.at(10) == QLatin1Char('T')) && s.at(13) == QLatin1Char(':') &&
        s.at(16) == QLatin1Char(':') && digitsAt(s, 0, 4) && digitsAt(s, 5, 2) && digitsAt(s, 8, 2) &&
        digitsAt(s, 11, 2) && digitsAt(s, 14, 2) && digitsAt(s, 17, 2)) {
        QString out = s;
        out[10] = QLatin1Char(' ');
        return out;
    }
    // dd/MM/yyyy HH:mm:ss, the form the grid shows
    if (s.size() == 19 && s.at(2) == QLatin1Char('/') && s.at(5) == QLatin1Char('/') &&
        s.at(10) == QLatin1Char(' ') && s.at(13) == QLatin1Char(':') && s.at(16) == QLatin1Char(':') &&
        digitsAt(s, 0, 2) && digitsAt(s, 3, 2) && digitsAt(s, 6, 4) && digitsAt(s, 11, 2) &&
        digitsAt(s, 14, 2) && digitsAt(s, 17, 2))
        return s.mid(6, 4) + QLatin1Char('-') + s.mid(3, 2) + QLatin1Char('-') + s.left(2) + s.mid(10);
    return text;
}

// Row numbers start again at 1 for the next entry. The event log file is not touched.
void Monitor::clear() {
    m_model.clear();
    m_counter = 0;
    emit cleared();
}

bool Monitor::openEventLog(QString* error) {
    // m_insert doubles as the mark that the log is open and ready. `error` must not be null in
    // this method or in logEntry, as both write through it directly.
    if (m_insert)
        return true;
    if (!m_folder) {
        *error = QStringLiteral("no data folder");
        return false;
    }
    // The name is made once and kept, so every reopening uses the same connection name.
    if (m_logConnection.isEmpty())
        m_logConnection = db::uniqueConnectionName(QStringLiteral("MonitorLog"));
    if (!db::open(m_folder->monitorLogPath(), m_logConnection, error))
        return false;
    // The false asks for the connection as it stands instead of opening it, since db::open has
    // just done that.
    QSqlDatabase database = QSqlDatabase::database(m_logConnection, false);
    {
        // The entries of one turn of the event loop are one commit (see
        // logEntry); the write-ahead log keeps each commit cheap without
        // giving up a consistent file.
        QSqlQuery pragma(database);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    // Held locally until prepare succeeds, so m_insert is never a statement that cannot run.
    auto insert = std::make_unique<QSqlQuery>(database);
    if (!insert->prepare(QStringLiteral(
            "INSERT INTO EventLog (Origin, Hexstring, TimeDateStamp, Macro, Comments, Area, Preset, "
            "AreaName, "
            "PresetName, Channel, ChannelName, ChannelLevel) VALUES (:Origin, :Hexstring, :TimeDateStamp, "
            ":Macro, "
            ":Comments, :Area, :Preset, :AreaName, :PresetName, :Channel, :ChannelName, :ChannelLevel)"))) {
        *error = insert->lastError().text();
        // The error text has been read by now, and the statement has to go before the connection
        // it belongs to is closed.
        insert.reset();
        db::close(m_logConnection);
        return false;
    }
    m_insert = std::move(insert);
    return true;
}

void Monitor::commitEventLog() {
    // The queued call can arrive after closeEventLog has already committed; it then finds nothing
    // to do.
    if (!m_inTransaction)
        return;
    // Reset before the outcome is known, so whether the commit works or not the next logged entry
    // starts a new transaction.
    m_inTransaction = false;
    QSqlDatabase database = QSqlDatabase::database(m_logConnection, false);
    if (database.commit())
        return;
    const QString error = database.lastError().text();
    // The entries of this transaction are then missing from the file, though their rows stay in
    // the grid.
    database.rollback();
    if (!m_logFailing) {
        m_logFailing = true;
        addUnlogged({QStringLiteral("Warning **"), QString(), QString(), nowStamp(),
                     QStringLiteral("Monitor log could not be written: ") + error, QString(), QString(),
                     QString(), QString()});
    }
}

// The order matters: SQLite cannot leave write-ahead logging inside a transaction, so the commit
// comes first, then the statement goes, then the journal mode changes and the connection closes.
void Monitor::closeEventLog() {
    commitEventLog();
    m_insert.reset();
    // The name outlives the connection, so contains() tells whether there is anything to close; a
    // second call does nothing.
    if (!m_logConnection.isEmpty() && QSqlDatabase::contains(m_logConnection)) {
        {
            // Back to a plain journal, so the file is one self-contained file
            // again for compaction, backups and other readers.
            QSqlQuery pragma(QSqlDatabase::database(m_logConnection, false));
            pragma.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        db::close(m_logConnection);
    }
}

bool Monitor::logEntry(const MonitorEntry& e, QString* error) {
    if (!openEventLog(error))
        return false;
    if (!m_inTransaction) {
        // A busy network gives thousands of entries a second: those of one
        // turn of the event loop share one commit, made as soon as the turn
        // ends and in any case before the log is closed. Should no transaction
        // open, each entry is committed on its own.
        if (QSqlDatabase::database(m_logConnection, false).transaction()) {
            m_inTransaction = true;
            // Queued once per transaction, as m_inTransaction keeps later entries out of this
            // branch. With 500 entries in one turn the first opens the transaction, all 500 are
            // inserted, and one commit follows.
            QMetaObject::invokeMethod(this, &Monitor::commitEventLog, Qt::QueuedConnection);
        }
    }

    // The names are stored beside the numbers, so a logged row keeps the names in force when it
    // was written, even after a later renaming.
    QString areaName;
    QString presetName;
    QString channelName;
    bool areaOk = false;
    const int area = e.Area.trimmed().toInt(&areaOk);
    if (m_tables && areaOk) {
        // validArea guards the array index; an area outside its range is logged with its number
        // but no area name.
        if (!e.Area.isEmpty() && SharedTables::validArea(area))
            areaName = m_tables->AreaNamesArray[area];
        if (!e.Preset.isEmpty())
            presetName = m_tables->PresetNamesArray(area, e.Preset.trimmed().toInt());
        if (!e.Channel.isEmpty() && area >= 1)
            channelName = m_tables->ChannelNamesArray(area, e.Channel.trimmed().toInt());
    }

    // The prepared statement is reused, so every placeholder is bound each time; one left out
    // would carry the previous entry's value.
    QSqlQuery& q = *m_insert;
    q.bindValue(QStringLiteral(":Origin"), e.Origin);
    q.bindValue(QStringLiteral(":Hexstring"), e.Hexstring);
    q.bindValue(QStringLiteral(":TimeDateStamp"), e.TimeDateStamp.isEmpty()
                                                      ? QVariant(QMetaType::fromType<QString>())
                                                      : QVariant(e.TimeDateStamp));
    q.bindValue(QStringLiteral(":Macro"), e.Macro);
    q.bindValue(QStringLiteral(":Comments"), e.Comments);
    q.bindValue(QStringLiteral(":Area"), numberOrNull(e.Area));
    q.bindValue(QStringLiteral(":Preset"), numberOrNull(e.Preset));
    q.bindValue(QStringLiteral(":AreaName"), areaName);
    q.bindValue(QStringLiteral(":PresetName"), presetName);
    q.bindValue(QStringLiteral(":Channel"), numberOrNull(e.Channel));
    q.bindValue(QStringLiteral(":ChannelName"), channelName);
    q.bindValue(QStringLiteral(":ChannelLevel"), numberOrNull(e.ChannelLevel));
    // The error text is copied before closeEventLog, which destroys the statement q refers to.
    // Closing also commits what this turn had already inserted.
    if (!q.exec()) {
        *error = q.lastError().text();
        // A fresh connection on the next entry, in case the file was replaced.
        closeEventLog();
        return false;
    }
    return true;
}

void Monitor::LoadMonitorHistory(const ReplayProgress& progress) {
    int remembered = 0;
    // The replay itself adds unlogged rows; switching logging off also keeps out entries that a
    // slot or the progress callback adds meanwhile. The old value is put back at the end, so no
    // path may return before that.
    if (m_config) {
        remembered = m_config->EnableMonitorLog;
        m_config->EnableMonitorLog = 0;
    }

    QString error;
    if (openEventLog(&error)) {
        QSqlDatabase database = QSqlDatabase::database(m_logConnection, false);
        qint64 maxId = 0;
        {
            QSqlQuery q(database);
            // On an empty table MAX gives one row holding NULL, which becomes 0, so nothing is
            // replayed.
            if (q.exec(QStringLiteral("SELECT MAX(ID) FROM EventLog")) && q.next())
                maxId = q.value(0).toLongLong();
        }
        // A count of 0 or less replays nothing and one beyond the log replays
        // it all; kept within that range before it becomes a whole number.
        const double asked = m_config ? leadingNumber(m_config->LoadFromMonitorLog) : 0.0;
        const qint64 wanted = asked <= 0 ? 0 : asked >= double(maxId) ? maxId : qint64(asked);
        // With a highest ID of 1000 and 200 asked for, `from` is 800 and rows 801 to 1000 are
        // read; asking for 5000 gives 0 and reads them all.
        const qint64 from = maxId - wanted;

        // Counted separately because IDs may have gaps: the rows found can be fewer than the
        // number asked for, and the percentage has to reach 100.
        qint64 total = 0;
        {
            QSqlQuery q(database);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM EventLog WHERE ID > :from"));
            q.bindValue(QStringLiteral(":from"), from);
            if (q.exec() && q.next())
                total = q.value(0).toLongLong();
        }

        if (progress)
            progress(0);

        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("SELECT ID, Origin, Hexstring, TimeDateStamp, Macro, Comments, Area, Preset, "
                           "AreaName, PresetName, Channel, ChannelName, ChannelLevel FROM EventLog "
                           "WHERE ID > :from ORDER BY ID"));
        q.bindValue(QStringLiteral(":from"), from);
        if (!q.exec()) {
            error = q.lastError().text();
        } else {
            Waiter::passBetweenStartSteps();
            qint64 done = 0;
            while (q.next()) {
                // The indexes follow the SELECT, not the entry: stamp and macro change places, and
                // the ID and the three name columns are skipped.
                addUnlogged({q.value(1).toString(), q.value(2).toString(), q.value(4).toString(),
                             q.value(3).toString(), q.value(5).toString(), q.value(6).toString(),
                             q.value(7).toString(), q.value(10).toString(), q.value(12).toString()});
                ++done;
                // 50 rows of 200 report 25. The test on total keeps the division from zero.
                if (progress && total > 0)
                    progress(int(done * 100 / total));
            }
        }
        // Ends the read before closeEventLog changes the journal mode, which an unfinished query
        // would block.
        q.finish();
        // Sent after a failed query too, so a progress display is ended either way.
        if (progress)
            progress(kReplayEnded);
    }
    closeEventLog();

    if (!error.isEmpty())
        addUnlogged({QStringLiteral("Warning **"), QString(), QString(), nowStamp(),
                     QStringLiteral("Monitor history could not be read: ") + error, QString(), QString(),
                     QString(), QString()});

    const MonitorEntry blank;
    MonitorEntry note;
    note.Comments = QStringLiteral("Data above is from previous session(s)");
    // The markers are added even when nothing was replayed or the log could not be read.
    for (const MonitorEntry& marker : {blank, note, blank}) {
        addUnlogged(marker);
        // The marker just added is the last row, so its index is the size less one.
        m_model.setRowBackground(m_model.size() - 1, kMarkerColour);
    }

    if (m_config)
        m_config->EnableMonitorLog = remembered;
}

void Monitor::setShowAllMacroActivity(bool on) {
    // The signal goes out only on a real change, so a control that is both source and listener
    // does not set off a loop.
    if (m_showAllMacroActivity == on)
        return;
    m_showAllMacroActivity = on;
    emit showAllMacroActivityChanged(on);
}

void Monitor::setQueueLength(int n) {
    // As with the macro switch, an unchanged length emits nothing.
    if (m_queueLength == n)
        return;
    m_queueLength = n;
    emit queueLengthChanged(n);
}
