/*
 * Reads rooms and bookings from an SQL database on a worker thread, so that a slow server does not
 * block the thread that asks. A request is parked in the slot for its kind of work, and startNext
 * hands one at a time to a new thread, where run opens a connection of its own, queries and closes
 * it. The answer returns as a queued signal to onAnswered, which passes it on as a result or a
 * failure. The thread's end then leads to reap, which frees it and starts what waits. When the
 * answer timer runs out first, giveUp drops the work and new requests are refused until that
 * thread has ended.
 */
#include "links/DocketryDatabase.h"

#include "core/BoundQuery.h"
#include "core/Database.h"
#include "core/Station.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

// Counts thread objects from just before their start until their destruction, including those that
// outlive the DocketryDatabase that started them.
QAtomicInt g_threadsAlive;

// Month and day are padded with zeros, so keys compared as text fall in date order: "02/09" sorts
// before "10/01" within a year. The query for the next booking relies on this for its >= and its
// ORDER BY.
QString dateKey(const QDate& d) {
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// Text in another form gives an invalid QDate, not an error; the booking is still handed on with
// it.
QDate bookingDate(const QVariant& value) {
    return QDate::fromString(value.toString().trimmed(), QStringLiteral("yyyy/MM/dd"));
}

// What waits goes in this order once the database is free: what the operator
// asked for first, then the minute's check.
constexpr DocketryDatabase::Work kTurns[] = {DocketryDatabase::Work::NextBooking,
                                             DocketryDatabase::Work::Bookings, DocketryDatabase::Work::Rooms};

} // namespace

// Shared by this object's thread and a worker: once `stop` is raised under
// `lock`, the worker no longer reaches `owner`.
struct DocketryDatabase::Job {
    QMutex lock;
    bool stop = false;
    // Read by the worker only under `lock` and with `stop` still down, since the owner may be
    // destroyed while the query runs.
    DocketryDatabase* owner = nullptr;
};

DocketryDatabase::DocketryDatabase(QObject* parent) : QObject(parent) {
    qRegisterMetaType<DocketryAnswer>();
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &DocketryDatabase::giveUp);
    // The signal is emitted on the worker thread with the job's lock held. Queued delivery runs
    // onAnswered later on this object's thread, outside that lock.
    connect(this, &DocketryDatabase::answered, this, &DocketryDatabase::onAnswered, Qt::QueuedConnection);
}

DocketryDatabase::~DocketryDatabase() {
    m_answerTimer.stop();
    if (!m_thread)
        return;
    {
        QMutexLocker locker(&m_job->lock);
        // The worker emits under the same lock, so from here on it has either posted its answer
        // already, which is discarded with this object, or will not emit at all.
        m_job->stop = true;
    }
    // Cuts only the connections to this object, so reap is not called. The one that lowers
    // g_threadsAlive has no receiver here and stays.
    disconnect(m_thread, nullptr, this, nullptr);
    if (m_thread->wait(QDeadlineTimer(kStopWaitMs))) {
        delete m_thread;
        return;
    }
    // Waiting on a server that does not answer: it frees itself whenever it
    // ends.
    QThread* thread = m_thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have ended between the timed-out wait and the connect above; its finished
    // signal would then have gone unheard and nothing would free it.
    if (thread->isFinished()) {
        thread->wait();
        delete thread;
    }
}

DocketrySettings DocketryDatabase::readSettings(Station& station) {
    UserSettings& user = station.userSettings();
    DocketrySettings s;
    const QString driver = user.text(QStringLiteral("DocketryDriver")).trimmed();
    if (!driver.isEmpty())
        s.driver = driver;
    s.database = user.text(QStringLiteral("DocketryDatabase"));
    s.user = user.text(QStringLiteral("DocketryUser"));
    s.password = user.text(QStringLiteral("DocketryPassword"));
    s.building = user.text(QStringLiteral("DocketryBuilding"));
    bool ok = false;
    const int timeout = user.number(QStringLiteral("DocketryLoginTimeout"), 2, &ok);
    // Text that is no number, zero and negative values all become 2 seconds.
    s.loginTimeoutSeconds = ok && timeout > 0 ? timeout : 2;
    // The settings hold a login: they are for their owner's eyes only.
    if (!s.password.isEmpty() && QFile::exists(user.fileName()))
        QFile::setPermissions(user.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return s;
}

QString DocketryDatabase::connectOptions(const DocketrySettings& s) {
    if (s.driver == QLatin1String("QODBC"))
        // A connection's timeout bounds every request made on it once it is
        // open, the queries included.
        return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
            .arg(s.loginTimeoutSeconds)
            .arg(kQueryTimeoutSeconds);
    // SQLite takes its busy timeout in milliseconds, hence the factor: a limit of 5 s would be
    // passed as 5000.
    if (s.driver == QLatin1String("QSQLITE"))
        return QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
            .arg(kQueryTimeoutSeconds * 1000);
    return QString();
}

// Takes the time as the driver delivers it: a date-time, a time, or text tried as date and time
// first and then as time alone. "08:30" fails the first three formats and matches "HH:mm". Null,
// empty or unreadable text gives nullopt.
std::optional<QTime> DocketryDatabase::timeOfDay(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().time();
    if (value.metaType().id() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (dt.isValid())
        return dt.time();
    for (const QString& format : {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")}) {
        const QTime t = QTime::fromString(text, format);
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

bool DocketryDatabase::readRooms(const DocketrySettings& settings) {
    Request r;
    r.work = Work::Rooms;
    r.settings = settings;
    return ask(std::move(r));
}

bool DocketryDatabase::readNextBooking(const DocketrySettings& settings, const QString& room,
                                       const QDate& today) {
    Request r;
    r.work = Work::NextBooking;
    r.settings = settings;
    r.room = room;
    r.today = today;
    return ask(std::move(r));
}

bool DocketryDatabase::readBookings(const DocketrySettings& settings, const QDate& today, qint64 minute) {
    Request r;
    r.work = Work::Bookings;
    r.settings = settings;
    r.today = today;
    r.minute = minute;
    return ask(std::move(r));
}

// Work given up still counts as busy until its thread has ended and been reaped.
bool DocketryDatabase::idle() const {
    if (m_thread || m_running)
        return false;
    for (const auto& waiting : m_waiting)
        if (waiting)
            return false;
    return true;
}

int DocketryDatabase::threadsAlive() {
    return g_threadsAlive.loadAcquire();
}

// There is one slot for each kind of work, so a newer request replaces one of its kind that still
// waits. True means accepted, not started; if no thread can be started, `failed` is emitted before
// this returns.
bool DocketryDatabase::ask(Request request) {
    if (m_held)
        return false;
    const int turn = int(request.work);
    m_waiting[turn] = std::move(request);
    startNext();
    return true;
}

void DocketryDatabase::startNext() {
    if (m_thread || m_held)
        return;
    for (const Work work : kTurns) {
        std::optional<Request>& waiting = m_waiting[int(work)];
        if (!waiting)
            continue;
        const Request request = std::move(*waiting);
        waiting.reset();
        auto job = std::make_shared<Job>();
        job->owner = this;
        const quint64 serial = ++m_serial;
        // The lambda holds the request by value and shares the job, so it can finish after this
        // object is gone. The lock is taken only after run returns, so giveUp and the destructor
        // never wait on the database for it.
        QThread* thread = QThread::create([job, request, serial] {
            DocketryAnswer answer = run(request);
            answer.serial = serial;
            QMutexLocker locker(&job->lock);
            if (!job->stop)
                emit job->owner->answered(answer);
        });
        thread->setObjectName(QStringLiteral("Docketry"));
        g_threadsAlive.ref();
        connect(thread, &QObject::destroyed, [] { g_threadsAlive.deref(); });
        connect(thread, &QThread::finished, this, &DocketryDatabase::reap);
        thread->start(QThread::LowPriority);
        // A very quick worker may already have finished, which is no failure to start.
        if (!thread->isRunning() && !thread->isFinished()) {
            delete thread;
            emit failed(work, QStringLiteral("no thread could be started to read it"));
            return;
        }
        // Set after the start without a race: the worker's signals are queued to this thread and
        // cannot be handled before this function returns.
        m_thread = thread;
        m_job = job;
        m_running = request;
        m_answerTimer.start(m_answerWaitMs);
        return;
    }
}

void DocketryDatabase::onAnswered(const DocketryAnswer& answer) {
    // An answer to work given up comes too late for anyone.
    if (!m_running || answer.serial != m_serial)
        return;
    m_answerTimer.stop();
    const Request request = std::move(*m_running);
    // Cleared before the signals below. A slot that asks again finds m_thread still set, so its
    // request waits for reap.
    m_running.reset();
    if (!answer.error.isEmpty()) {
        emit failed(request.work, answer.error);
        return;
    }
    switch (request.work) {
    case Work::Rooms:
        emit roomsRead(answer.rooms);
        break;
    case Work::NextBooking:
        emit nextBookingRead(request.room, answer.next);
        break;
    case Work::Bookings:
        emit bookingsRead(request.minute, answer.bookings);
        break;
    }
}

// The thread cannot be broken off in its query, so it is only silenced. m_thread stays set and
// m_held makes ask refuse until reap sees the thread end.
void DocketryDatabase::giveUp() {
    if (!m_running || !m_job)
        return;
    {
        QMutexLocker locker(&m_job->lock);
        m_job->stop = true;
    }
    m_held = true;
    const Work work = m_running->work;
    m_running.reset();
    // What waited behind it is dropped: the timers ask again, and a room
    // picked meanwhile shows what it showed.
    for (auto& waiting : m_waiting)
        waiting.reset();
    emit givenUp(work, QStringLiteral("no answer within %1 s").arg(QString::number(m_answerWaitMs / 1000.0)));
}

void DocketryDatabase::reap() {
    if (!m_thread || sender() != m_thread)
        return;
    // The finished signal comes shortly before the thread has wholly ended, and a QThread must not
    // be deleted while it runs.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_job.reset();
    m_held = false;
    startNext();
}

// Runs on the worker thread and uses only its argument, because the owner may be gone. The
// connection is opened and closed here since Qt ties a connection to the thread that made it.
DocketryAnswer DocketryDatabase::run(const Request& r) {
    DocketryAnswer a;
    const DocketrySettings& s = r.settings;
    // Connection names are shared by the whole process, and a thread left behind may still be
    // using its own.
    const QString name = db::uniqueConnectionName(QStringLiteral("docketry"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(s.driver, name);
        if (!d.isValid()) {
            a.error = QStringLiteral("the database driver ") + s.driver + QStringLiteral(" is not available");
        } else {
            d.setDatabaseName(s.database);
            d.setUserName(s.user);
            d.setPassword(s.password);
            d.setConnectOptions(connectOptions(s));
            if (!d.open()) {
                a.error = d.lastError().text();
            } else {
                QSqlQuery q(d);
                switch (r.work) {
                case Work::Rooms:
                    if (db::runBound(
                            q,
                            QStringLiteral("SELECT DISTINCT ROOMNUMBER, COURTS_ID, BUILDING_ABBREVIATION "
                                           "FROM AIRCONDITION WHERE BUILDING_ABBREVIATION = ?"),
                            {s.building}))
                        while (q.next())
                            a.rooms << q.value(0).toString();
                    break;
                // Only the date is compared, so a booking from earlier today still counts. The
                // first row is the earliest; without one, `next` stays empty.
                case Work::NextBooking:
                    if (db::runBound(q,
                                     QStringLiteral("SELECT AIR_DATE, AIR_ON, AIR_OFF, ROOM_DESCRIPTION "
                                                    "FROM AIRCONDITION WHERE ROOMNUMBER = ? AND "
                                                    "BUILDING_ABBREVIATION = ? AND AIR_DATE >= ? "
                                                    "ORDER BY AIR_DATE, AIR_ON"),
                                     {r.room, s.building, dateKey(r.today)}) &&
                        q.next())
                        a.next = DocketryBooking{r.room, bookingDate(q.value(0)), timeOfDay(q.value(1)),
                                                 timeOfDay(q.value(2)), q.value(3).toString()};
                    break;
                case Work::Bookings:
                    if (db::runBound(q,
                                     QStringLiteral("SELECT ROOMNUMBER, AIR_DATE, AIR_ON, AIR_OFF, "
                                                    "BUILDING_ABBREVIATION FROM AIRCONDITION "
                                                    "WHERE ROOMNUMBER IS NOT NULL AND ROOMNUMBER <> '' AND "
                                                    "BUILDING_ABBREVIATION = ? AND AIR_DATE IN (?, ?, ?)"),
                                     {s.building, dateKey(r.today.addDays(-1)), dateKey(r.today),
                                      dateKey(r.today.addDays(1))}))
                        while (q.next())
                            a.bookings
                                << DocketryBooking{q.value(0).toString(), bookingDate(q.value(1)),
                                                   timeOfDay(q.value(2)), timeOfDay(q.value(3)), QString()};
                    break;
                }
                // Catches a refused statement as well as a fetch that broke off midway. Rows
                // already collected are then not passed on, since onAnswered reports only the
                // error.
                if (q.lastError().isValid())
                    a.error = q.lastError().text();
                q = QSqlQuery();
                d.close();
            }
        }
    }
    // Qt wants no database or query object left on a connection when it is removed; the inner
    // block has ended both.
    QSqlDatabase::removeDatabase(name);
    // The driver's text may quote the login; it is never shown or logged.
    for (const QString& secret : {s.password, s.database, s.user})
        if (!secret.isEmpty())
            a.error.replace(secret, QStringLiteral("***"));
    return a;
}
