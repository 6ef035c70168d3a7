#include "links/OutlookClass.h"

#include "core/LiteralText.h"
#include "core/Station.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <libical/ical.h>
#include <vector>

namespace {

const QString kDismissedFile = QStringLiteral("ReminderDismissals.txt");
const QString kWarning = QStringLiteral("Warning **");
// A longer event UID is kept in a dismissal as its digest.
constexpr qsizetype kMaxKeyUidChars = 256;

// Deletes a worker thread once it ends; one that does not end within
// `waitMs` is left to end on its own and free itself. True when it ended.
bool dropWorker(QThread* thread, int waitMs) {
    if (thread->wait(QDeadlineTimer(waitMs))) {
        delete thread;
        return true;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        thread->wait();
        delete thread;
        return true;
    }
    return false;
}

// A text from the calendar as a warning names it: on one line (what would
// break or turn the line shows as a blank), cut to kNamedTextChars
// characters, in quotes.
QString namedText(const QString& text) {
    constexpr int kNamedTextChars = OutlookClass::kNamedTextChars;
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), kNamedTextChars) + 3);
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (chars == kNamedTextChars) {
            out += QChar(0x2026);
            break;
        }
        char32_t c = text.at(i).unicode();
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        const QChar::Category kind = QChar::category(c);
        if (QChar::isPrint(c) && kind != QChar::Separator_Line && kind != QChar::Separator_Paragraph)
            out += QStringView(text).mid(i, pair ? 2 : 1);
        else
            out += QLatin1Char(' ');
        i += pair ? 1 : 0;
        ++chars;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace

// Shared by the station's thread and a worker: once `stop` is raised under
// `lock`, the worker no longer reaches this object.
struct OutlookClass::WorkerJob {
    std::atomic_bool stop{false};
    QMutex lock;
};

OutlookClass::OutlookClass(Station& station, std::function<void(const QString&)> runMacro, QObject* parent)
    : QObject(parent), m_station(station), m_runMacro(std::move(runMacro)) {
    qRegisterMetaType<ReminderCalendar::ReadResult>();
    // libical sets up its UTC zone on first use, unguarded; the workers that
    // read and check the calendar find it ready.
    icaltimezone_get_utc_timezone();
    m_timer.setObjectName(QStringLiteral("ReminderCheckTimer"));
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &OutlookClass::checkReminders);
    connect(this, &OutlookClass::calendarRead, this, &OutlookClass::onCalendarRead, Qt::QueuedConnection);
    connect(
        this, &OutlookClass::dismissalsSaved, this,
        [this](const QString& error) {
            if (!error.isEmpty())
                m_station.AddDebug(error);
        },
        Qt::QueuedConnection);
}

OutlookClass::~OutlookClass() {
    m_timer.stop();
    if (m_fileTicket != 0)
        m_station.files().drop(m_fileTicket);
    // True when the worker ended within the wait.
    auto stop = [this](Worker& w) {
        if (!w.thread)
            return true;
        {
            QMutexLocker locker(&w.job->lock);
            w.job->stop = true;
        }
        disconnect(w.thread, nullptr, this, nullptr);
        const bool ended = dropWorker(w.thread, kStopWaitMs);
        w.thread = nullptr;
        w.job.reset();
        return ended;
    };
    // Still inside the parser, or looking for due alarms: shutdown does not
    // wait for it. Reminders found but not yet run are not dismissed, so
    // they run at the next start.
    stop(m_reader);
    stop(m_checker);
    // A write under way ends with the record whole, old or new. Dismissals
    // added since are written too, unless that write is still going, which
    // the later one could overtake.
    if (stop(m_saver)) {
        saveDismissed();
        stop(m_saver);
    }
    // What was left out since the last warning is not lost with the station.
    if (m_replacedUnsaid + m_lateUnsaid > 0)
        monitorWarning(takeLeftOutText());
}

void OutlookClass::startWorker(Worker& w, const QString& name, std::function<void(WorkerJob&)> work,
                               void (OutlookClass::*finished)()) {
    auto job = std::make_shared<WorkerJob>();
    w.job = job;
    w.thread = QThread::create([job, work = std::move(work)] { work(*job); });
    w.thread->setObjectName(name);
    connect(w.thread, &QThread::finished, this, finished);
    w.thread->start(QThread::LowPriority);
}

bool OutlookClass::reapWorker(Worker& w) {
    if (!w.thread)
        return false;
    w.thread->wait();
    delete w.thread;
    w.thread = nullptr;
    w.job.reset();
    return true;
}

QString OutlookClass::dismissedPath() const {
    return m_station.folder().path(kDismissedFile);
}

bool OutlookClass::Register_Event_Handler() {
    m_path = m_station.userSettings().text(QLatin1String(kCalendarKey)).trimmed();
    if (m_path.isEmpty()) {
        m_station.AddDebug(
            QStringLiteral("Reminders: no calendar is set (%1)").arg(QLatin1String(kCalendarKey)));
        return false;
    }
    loadDismissed();
    m_registered = true;
    m_timer.start();
    checkReminders();
    return true;
}

void OutlookClass::checkReminders() {
    if (!m_registered)
        return;
    if (!reading())
        startRead();
    startCheck();
}

// Asked of the file service, which answers a file as it was unread. A share
// that holds the reading holds only its process: this goes on checking with
// the last reading, and asks again at a check after the answer.
void OutlookClass::startRead() {
    // What fell due in the last minutes still runs, unless it was dismissed
    // already.
    m_readAt = m_station.clock().now();
    FileService::ReadOptions options;
    options.ifChanged = m_fileStamp;
    options.wholeOnly = true;
    m_fileTicket = m_station.files().read(
        m_path, ReminderCalendar::kMaxFileBytes, m_readTimeLimitMs, this,
        [this](const FileService::Answer& answer) {
            m_fileTicket = 0;
            onFileRead(answer);
        },
        options);
}

namespace {

const QString kNotAnswered = QStringLiteral("not answered");
const QString kRefused = QStringLiteral("refused");

} // namespace

void OutlookClass::onFileRead(const FileService::Answer& answer) {
    using Outcome = FileService::Answer::Outcome;
    const QString cannot =
        QStringLiteral("The reminder calendar %1 cannot be read: %2. It is tried again at every check.");
    switch (answer.outcome) {
    case Outcome::Unchanged:
        // A reading that was not answered, and the file is as it was then.
        if (m_problem == kNotAnswered || m_problem == kRefused) {
            m_station.AddDebug(
                QStringLiteral("Reminders: the calendar %1 is read again").arg(literal::shownPath(m_path)));
            m_problem.clear();
        }
        return;
    case Outcome::Missing:
    case Outcome::Failed:
        m_fileStamp.reset();
        warn(QStringLiteral("unreadable"), cannot.arg(literal::shownPath(m_path), answer.error));
        return;
    case Outcome::TimedOut:
    case Outcome::Refused:
        // The file may be as it was: the stamp stays, and an answer that it
        // is unchanged then leaves the last reading in force.
        warn(answer.outcome == Outcome::TimedOut ? kNotAnswered : kRefused,
             cannot.arg(literal::shownPath(m_path), answer.error));
        return;
    case Outcome::Done:
        break;
    }
    m_fileStamp = answer.stamp;
    if (answer.more) {
        warn(QStringLiteral("too big"),
             QStringLiteral("The reminder calendar %1 is larger than %2 MB and is not read.")
                 .arg(literal::shownPath(m_path))
                 .arg(ReminderCalendar::kMaxFileBytes / (1024 * 1024)));
        return;
    }
    startParse(answer.bytes, answer.stamp.value_or(FileService::Stamp()));
}

namespace {

ReminderCalendar::ReadResult parseOnWorker(const QString& path, const QByteArray& bytes,
                                           const FileService::Stamp& stamp, const std::atomic_bool& stop,
                                           const QDateTime& from) {
    try {
        return ReminderCalendar::read(path, bytes, stamp, stop, from);
    } catch (const std::bad_alloc&) {
        ReminderCalendar::ReadResult r;
        r.outcome = ReminderCalendar::Outcome::Failed;
        r.path = path;
        r.stamp = stamp;
        r.error = QStringLiteral("it ran out of memory");
        return r;
    } catch (...) {
        ReminderCalendar::ReadResult r;
        r.outcome = ReminderCalendar::Outcome::Failed;
        r.path = path;
        r.stamp = stamp;
        r.error = QStringLiteral("an unknown error");
        return r;
    }
}

} // namespace

void OutlookClass::startParse(const QByteArray& bytes, const FileService::Stamp& stamp) {
    const QDateTime from = m_readAt.addSecs(-kLateStartSecs);
    startWorker(
        m_reader, QStringLiteral("ReminderCalendarReader"),
        [this, path = m_path, bytes = QByteArray(bytes), stamp, from, inForce = m_calendarHash,
         refused = m_refused ? m_refused->hash : QByteArray(),
         replaced = std::exchange(m_replaced, {})](WorkerJob& job) mutable {
            replaced.clear();
            // A share may give the file a new stamp at every look: the same
            // bytes again are the calendar in force, which goes on as it is,
            // or the ones refused, which would be refused again.
            const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
            if (hash == inForce || hash == refused) {
                bytes = QByteArray();
                QMutexLocker locker(&job.lock);
                if (!job.stop)
                    QMetaObject::invokeMethod(
                        this, [this, inForce = hash == inForce] { onSameBytes(inForce); },
                        Qt::QueuedConnection);
                return;
            }
            const ReminderCalendar::ReadResult result = parseOnWorker(path, bytes, stamp, job.stop, from);
            // The file's bytes go with the worker, not with the station's thread.
            bytes = QByteArray();
            if (result.outcome == ReminderCalendar::Outcome::Stopped)
                return;
            QMutexLocker locker(&job.lock);
            if (!job.stop)
                emit calendarRead(result, hash);
        },
        &OutlookClass::onReadFinished);
}

void OutlookClass::onReadFinished() {
    reapWorker(m_reader);
}

void OutlookClass::onCalendarRead(const ReminderCalendar::ReadResult& result, const QByteArray& contentHash) {
    using Outcome = ReminderCalendar::Outcome;
    if (result.outcome == Outcome::Stopped)
        return;
    if (result.outcome == Outcome::Failed || result.outcome == Outcome::NotCalendar) {
        // Read again only once it changes: as it stands, it would fail again.
        if (result.outcome == Outcome::Failed)
            m_refused = Refused{
                contentHash, QStringLiteral("failed"),
                QStringLiteral(
                    "The reminder calendar %1 could not be read: %2. %3It is read again when it changes.")
                    .arg(literal::shownPath(result.path), result.error,
                         m_calendar ? QStringLiteral("The reminders of its last reading stay in force. ")
                                    : QString())};
        else
            m_refused = Refused{contentHash, QStringLiteral("not a calendar"),
                                QStringLiteral("The reminder calendar %1 is not an iCalendar file.")
                                    .arg(literal::shownPath(result.path))};
        warn(m_refused->problem, m_refused->text);
        return;
    }
    readAgain(result.path);
    m_calendarHash = contentHash;
    m_refused.reset();
    m_pendingRead.emplace(result, m_readAt);
    installPending();
}

// What was read is the calendar in force: its reminders and what it left out
// stay as they are, and so do the warnings already said of it. Bytes that
// were refused are refused again, said only if something else was said
// since.
void OutlookClass::onSameBytes(bool inForce) {
    if (inForce)
        readAgain(m_path);
    else if (m_refused)
        warn(m_refused->problem, m_refused->text);
}

void OutlookClass::readAgain(const QString& path) {
    if (!m_problem.isEmpty())
        m_station.AddDebug(
            QStringLiteral("Reminders: the calendar %1 is read again").arg(literal::shownPath(path)));
    m_problem.clear();
}

void OutlookClass::installPending() {
    if (!m_pendingRead || m_checker.thread || m_running)
        return;
    const auto [result, readAt] = std::move(*m_pendingRead);
    m_pendingRead.reset();
    install(result, readAt);
}

// What fell due before the read began, or before the last check of the
// calendar it replaces, was run or counted then (or fell due while the
// station was not running): the new schedule passes over it, but for each
// event's newest alarm, which still runs unless it ran already.
void OutlookClass::install(const ReminderCalendar::ReadResult& result, const QDateTime& readAt) {
    m_behindWarned = false;
    // A large reading takes tens of milliseconds to free: the next reader
    // frees it.
    m_replaced.push_back(std::exchange(m_schedule, result.schedule));
    m_replaced.push_back(std::exchange(m_calendar, result.calendar));
    ++m_generation;
    m_schedule->setSeenUntil(
        std::max(readAt, m_checkedUntil.isValid() ? m_checkedUntil : readAt),
        [dismissed = m_dismissed](const ReminderItem& r) { return dismissed.contains(key(r)); });
    if (const int skipped = m_calendar->skippedEvents())
        monitorWarning(
            QStringLiteral("The reminder calendar %1 has %2 event(s) repeating by a rule that costs more "
                           "than %3 occurrences in a check to follow (it may go a long way without an "
                           "occurrence, never have one, or count too far); they give no reminders.")
                .arg(literal::shownPath(result.path))
                .arg(skipped)
                .arg(ReminderCalendar::kMaxOccurrencesPerEvent));
    warnAboutLeftOut(result.path, m_calendar->leftOut());
    startCheck();
}

// What the reading left out, one warning each, once per reading.
void OutlookClass::warnAboutLeftOut(const QString& path, const ReminderCalendar::LeftOut& out) {
    if (out.seriesRows > 0) {
        // Each UID with the row it keeps, so that the operator sees which
        // event reminds in place of those that do not.
        auto row = [](const std::optional<QString>& summary) {
            return summary ? namedText(*summary) : QStringLiteral("a row without an alarm");
        };
        QStringList named;
        for (const ReminderCalendar::SeriesRows& series : out.namedSeries) {
            QStringList leftOut;
            for (const std::optional<QString>& summary : series.leftOut)
                leftOut << row(summary);
            const QString last = leftOut.takeLast();
            named << QStringLiteral("UID %1 keeps %2 and leaves out %3")
                         .arg(namedText(series.uid), row(series.kept),
                              leftOut.isEmpty()
                                  ? last
                                  : leftOut.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
        }
        QString rows = named.join(QStringLiteral("; "));
        if (const qsizetype rest = out.seriesRows - out.namedSeriesRows(); rest > 0)
            rows += QStringLiteral("; %1 more row(s) are left out").arg(rest);
        monitorWarning(
            QStringLiteral("The reminder calendar %1 has %2 event row(s) left out: each repeats the "
                           "UID of another without a RECURRENCE-ID, and of those only the one "
                           "with the highest SEQUENCE (the first of equals) gives reminders. %3.")
                .arg(literal::shownPath(path))
                .arg(out.seriesRows)
                .arg(rows));
    }
    if (out.cuts > 0)
        monitorWarning(
            QStringLiteral("The reminder calendar %1 has %2 move(s) of a series from one occurrence "
                           "on (RANGE=THISANDFUTURE) left out: they go past the %3 occurrences one "
                           "reading follows, and each such series ends where the first of them "
                           "begins.")
                .arg(literal::shownPath(path))
                .arg(out.cuts)
                .arg(ReminderCalendar::kMaxOccurrencesPerRead));
    if (out.alarms > 0)
        monitorWarning(QStringLiteral("The reminder calendar %1 has %2 alarm(s) left out: an event keeps its "
                                      "first %3.")
                           .arg(literal::shownPath(path))
                           .arg(out.alarms)
                           .arg(ReminderCalendar::kMaxAlarmsPerEvent));
    if (out.events > 0)
        monitorWarning(
            QStringLiteral("The reminder calendar %1 has %2 event(s) left out: their alarms go past "
                           "the %3 that are followed in all.")
                .arg(literal::shownPath(path))
                .arg(out.events)
                .arg(ReminderCalendar::kMaxAlarmStreams));
}

void OutlookClass::warn(const QString& problem, const QString& text) {
    if (m_problem == problem)
        return;
    m_problem = problem;
    m_station.AddDebug(QStringLiteral("Reminders: ") + text);
    monitorWarning(text);
}

void OutlookClass::monitorWarning(const QString& text) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(kWarning, QString(), QString(), monitor.nowStamp(), text, QString(), QString(),
                           QString(), QString());
}

void OutlookClass::startCheck() {
    if (m_checker.thread || m_running) {
        m_checkAgain = true;
        return;
    }
    m_checkAgain = false;
    if (!m_schedule) {
        emit checked();
        return;
    }
    const QDateTime now = m_station.clock().now();
    m_checkNow = now;
    const QDateTime lateFrom = now.addSecs(-kLateStartSecs);
    // A dismissal older than the late span can never match again; the
    // record keeps it until the next write, and reading it skips it.
    const qint64 lateFromMs = lateFrom.toMSecsSinceEpoch();
    m_dismissed.removeIf([lateFromMs](const auto& d) { return d.value() < lateFromMs; });
    startWorker(
        m_checker, QStringLiteral("ReminderCheck"),
        [this, schedule = m_schedule, generation = m_generation, lateFrom, now](WorkerJob& job) {
            ReminderSchedule::Result due;
            QString failure;
            try {
                due = schedule->check(now, lateFrom, kMaxRemindersPerCheck,
                                      ReminderCalendar::kMaxOccurrencesPerCheck);
            } catch (const std::bad_alloc&) {
                failure = QStringLiteral("it ran out of memory");
            } catch (...) {
                failure = QStringLiteral("an unknown error");
            }
            QMutexLocker locker(&job.lock);
            if (job.stop)
                return;
            if (failure.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, generation, due] { onDueFound(generation, due); }, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(
                    this, [this, generation, failure] { onCheckFailed(generation, failure); },
                    Qt::QueuedConnection);
        },
        &OutlookClass::onCheckThreadFinished);
}

void OutlookClass::onCheckThreadFinished() {
    if (!reapWorker(m_checker))
        return;
    installPending();
    if (m_checkAgain && !m_running)
        startCheck();
}

// Nothing was run: what fell due is looked for again by the next check.
void OutlookClass::onCheckFailed(quint64 generation, const QString& why) {
    if (generation != m_generation)
        return;
    if (!m_checkFailedWarned)
        monitorWarning(
            QStringLiteral("The reminders of the calendar %1 could not be looked for: %2. They are "
                           "looked for again at the next check.")
                .arg(literal::shownPath(m_path), why));
    m_checkFailedWarned = true;
    emit checked();
}

void OutlookClass::onDueFound(quint64 generation, const ReminderSchedule::Result& due) {
    // A calendar read meanwhile has its own check, asked for when it came.
    if (generation != m_generation)
        return;
    m_checkFailedWarned = false;
    m_checkedUntil = m_checkNow;
    m_due = due;
    m_toRun = due.reminders;
    m_due.reminders.clear();
    m_nextToRun = 0;
    m_running = true;
    runSlice();
}

// A few reminders per turn of the event loop, so that many due at once do
// not hold it.
void OutlookClass::runSlice() {
    if (!m_running)
        return;
    const qsizetype end = std::min(m_toRun.size(), m_nextToRun + kRemindersPerSlice);
    for (; m_nextToRun < end; ++m_nextToRun) {
        const Reminder& r = m_toRun.at(m_nextToRun);
        if (!m_dismissed.contains(key(r)))
            fire(r);
    }
    if (m_nextToRun < m_toRun.size()) {
        QTimer::singleShot(0, this, &OutlookClass::runSlice);
        return;
    }
    finishCheck();
}

void OutlookClass::finishCheck() {
    m_running = false;
    m_toRun.clear();
    keepDismissalsBounded();
    saveDismissed();
    warnAboutCheck(m_due);
    installPending();
    emit checked();
    // One asked for meanwhile begins at the next turn of the event loop.
    if (m_checkAgain && !m_checker.thread)
        QTimer::singleShot(0, this, [this] {
            if (m_checkAgain)
                startCheck();
        });
}

// At most one warning per check. The alarms left out are counted at every
// check and said at once, then, while they go on being left out, at most
// every kLeftOutWarningSecs with all that were left out since, and once more
// when it stops. Reminders waiting for room, and events waiting for work, are
// said once until it passes.
void OutlookClass::warnAboutCheck(const ReminderSchedule::Result& due) {
    QStringList parts;
    m_replacedUnsaid += due.replaced;
    m_lateUnsaid += due.late;
    const QDateTime now = m_station.clock().now();
    const bool leftOutNow = due.replaced + due.late > 0;
    if (m_replacedUnsaid + m_lateUnsaid > 0 &&
        (!leftOutNow || !m_leftOutSaid.isValid() || m_leftOutSaid.secsTo(now) >= kLeftOutWarningSecs ||
         m_leftOutSaid > now)) {
        parts << takeLeftOutText();
        m_leftOutSaid = now;
    }
    if (due.waiting > 0) {
        if (!m_waitingWarned)
            parts << QStringLiteral(
                         "More than %1 reminders of the calendar %2 fall due at once; the rest run at "
                         "the following checks, the events due or served least recently first.")
                         .arg(kMaxRemindersPerCheck)
                         .arg(literal::shownPath(m_path));
        m_waitingWarned = true;
    } else {
        m_waitingWarned = false;
    }
    if (m_dismissalsUnsaid) {
        m_dismissalsUnsaid = false;
        parts << dismissalsForgottenText();
    }
    if (due.behind > 0 && !m_behindWarned) {
        m_behindWarned = true;
        parts << QStringLiteral(
                     "The reminder calendar %1 has more to look at than one check does (%2 "
                     "occurrences, %3 for one event at a time); some of its events wait for a later "
                     "check.")
                     .arg(literal::shownPath(m_path))
                     .arg(ReminderCalendar::kMaxOccurrencesPerCheck)
                     .arg(ReminderCalendar::kLookUnits);
    }
    if (parts.isEmpty())
        return;
    monitorWarning(parts.join(QLatin1Char(' ')));
}

QString OutlookClass::takeLeftOutText() {
    const QString text =
        QStringLiteral("%1 reminder(s) of the calendar %2 were left out: %3 for a newer reminder of "
                       "the same event, %4 more than %5 minutes late.")
            .arg(m_replacedUnsaid + m_lateUnsaid)
            .arg(literal::shownPath(m_path))
            .arg(m_replacedUnsaid)
            .arg(m_lateUnsaid)
            .arg(kLateStartSecs / 60);
    m_replacedUnsaid = 0;
    m_lateUnsaid = 0;
    return text;
}

std::optional<QString> OutlookClass::macroOfSubject(const QString& subject) {
    const QString prefix = QLatin1String(kPrefix);
    if (subject.left(prefix.size()).toUpper() != prefix)
        return std::nullopt;
    // Only blanks are trimmed; the name keeps its case and inner blanks.
    QString rest = subject.mid(prefix.size());
    qsizetype b = 0, e = rest.size();
    while (b < e && rest.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && rest.at(e - 1) == QLatin1Char(' '))
        --e;
    return rest.mid(b, e - b);
}

void OutlookClass::myOlApp_Reminder(const Reminder& item) {
    fire(item);
    keepDismissalsBounded();
    sayDismissalsForgotten();
    saveDismissed();
}

void OutlookClass::fire(const Reminder& item) {
    if (const std::optional<QString> macro = macroOfSubject(item.subject)) {
        Monitor& monitor = m_station.monitor();
        monitor.MonitorAdditem(QStringLiteral("Outlook"), QString(), *macro, monitor.nowStamp(),
                               QStringLiteral("Outlook Scheduled Event"), QString(), QString(), QString(),
                               QString());
        if (m_runMacro)
            m_runMacro(*macro);
    }
    // Dismissed whether or not it named a macro.
    m_dismissed.insert(key(item), item.due.toMSecsSinceEpoch());
    m_dismissalsChanged = true;
}

// Past the bound the oldest dismissals are forgotten, down to nine tenths
// of it, so that this runs once in many checks.
void OutlookClass::keepDismissalsBounded() {
    if (m_dismissed.size() < kMaxDismissals / 2)
        m_dismissalsWarned = false;
    if (m_dismissed.size() <= kMaxDismissals)
        return;
    std::vector<qint64> dues;
    dues.reserve(size_t(m_dismissed.size()));
    for (auto it = m_dismissed.cbegin(); it != m_dismissed.cend(); ++it)
        dues.push_back(it.value());
    const qsizetype keep = kMaxDismissals * 9 / 10;
    const auto cut = dues.end() - keep;
    std::nth_element(dues.begin(), cut, dues.end());
    const qint64 oldestKept = *cut;
    for (auto it = m_dismissed.begin(); it != m_dismissed.end() && m_dismissed.size() > keep;)
        it = it.value() < oldestKept ? m_dismissed.erase(it) : std::next(it);
    for (auto it = m_dismissed.begin(); it != m_dismissed.end() && m_dismissed.size() > keep;)
        it = it.value() == oldestKept ? m_dismissed.erase(it) : std::next(it);
    if (!m_dismissalsWarned)
        m_dismissalsUnsaid = true;
    m_dismissalsWarned = true;
}

QString OutlookClass::dismissalsForgottenText() const {
    return QStringLiteral(
               "The reminder calendar %1 gives more than %2 reminders within %3 minutes; the oldest "
               "are no longer remembered as dismissed and may run again if the calendar is read "
               "again.")
        .arg(literal::shownPath(m_path))
        .arg(kMaxDismissals)
        .arg(kLateStartSecs / 60);
}

// Outside a check, which says it with the rest.
void OutlookClass::sayDismissalsForgotten() {
    if (!m_dismissalsUnsaid)
        return;
    m_dismissalsUnsaid = false;
    monitorWarning(dismissalsForgottenText());
}

QString OutlookClass::key(const Reminder& r) {
    QByteArray uid = QUrl::toPercentEncoding(r.uid);
    // A UID's own "#" is encoded, so a key that begins with one holds a digest.
    if (uid.size() > kMaxKeyUidChars)
        uid = '#' + QCryptographicHash::hash(r.uid.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(uid) + QLatin1Char('\t') + r.recurrence + QLatin1Char('\t') + r.trigger;
}

void OutlookClass::loadDismissed() {
    m_dismissed.clear();
    m_dismissalsChanged = false;
    QFile file(dismissedPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Records of reminders due before the late span can never match again.
    const QDateTime keepFrom = m_station.clock().now().addSecs(-kLateStartSecs);
    // No record the station writes is longer: a key holds at most a digest
    // of the UID and two times.
    constexpr qint64 kMaxLine = kMaxKeyUidChars + 128;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine(kMaxLine));
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() != 3)
            continue;
        const QDateTime due = QDateTime::fromString(parts.at(2), Qt::ISODate);
        if (due.isValid() && due >= keepFrom)
            m_dismissed.insert(line, due.toMSecsSinceEpoch());
        if (m_dismissed.size() > kMaxDismissals * 2)
            keepDismissalsBounded();
    }
    keepDismissalsBounded();
    sayDismissalsForgotten();
}

QByteArray OutlookClass::dismissalsText(const QHash<QString, qint64>& dismissed) {
    QByteArray text;
    for (auto it = dismissed.cbegin(); it != dismissed.cend(); ++it)
        text += it.key().toUtf8() + '\n';
    return text;
}

QString OutlookClass::writeDismissals(const QString& path, const QByteArray& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text) != text.size() ||
        !file.commit())
        return QStringLiteral("Reminders: %1 cannot be written: %2").arg(path, file.errorString());
    return QString();
}

// On a worker, whatever goes wrong is said, and the record on disk stays
// whole, old or new.
QString OutlookClass::writeDismissalsOnWorker(const QString& path, const QHash<QString, qint64>& dismissed) {
    try {
        return writeDismissals(path, dismissalsText(dismissed));
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Reminders: %1 cannot be written: out of memory").arg(path);
    } catch (...) {
        return QStringLiteral("Reminders: %1 cannot be written: an unknown error").arg(path);
    }
}

// Written only when a dismissal was added (one that only expired changes
// nothing that reading the record would see), and one write at a time: the
// next waits for the one under way.
void OutlookClass::saveDismissed() {
    if (!m_dismissalsChanged || m_saver.thread)
        return;
    m_dismissalsChanged = false;
    const QString path = dismissedPath();
    // Keys are ASCII (a UID is kept percent-encoded): their length is the
    // record's.
    qsizetype bytes = 0;
    for (auto it = m_dismissed.cbegin(); it != m_dismissed.cend() && bytes <= kDismissalsBytesOnLoop; ++it)
        bytes += it.key().size() + 1;
    if (bytes <= kDismissalsBytesOnLoop) {
        if (const QString error = writeDismissals(path, dismissalsText(m_dismissed)); !error.isEmpty())
            m_station.AddDebug(error);
        return;
    }
    // The worker writes its own copy, taken at once (the hash is shared
    // until changed).
    startWorker(
        m_saver, QStringLiteral("ReminderDismissalsWriter"),
        [this, path, dismissed = m_dismissed](WorkerJob& job) {
            const QString error = writeDismissalsOnWorker(path, dismissed);
            QMutexLocker locker(&job.lock);
            if (!job.stop)
                emit dismissalsSaved(error);
        },
        &OutlookClass::onSaveFinished);
}

void OutlookClass::onSaveFinished() {
    if (!reapWorker(m_saver))
        return;
    saveDismissed();
}
