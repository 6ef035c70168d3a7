#include "links/OutlookClass.h"

#include "core/Station.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <algorithm>

namespace {

const QString kDismissedFile = QStringLiteral("ReminderDismissals.txt");
const QString kWarning = QStringLiteral("Warning **");

} // namespace

// Shared by the station's thread and a read's worker: once `stop` is raised
// under `lock`, the worker no longer reaches this object.
struct OutlookClass::ReadJob {
    std::atomic_bool stop{false};
    QMutex lock;
};

OutlookClass::OutlookClass(Station& station, std::function<void(const QString&)> runMacro, QObject* parent)
    : QObject(parent), m_station(station), m_runMacro(std::move(runMacro)) {
    qRegisterMetaType<ReminderCalendar::ReadResult>();
    m_timer.setObjectName(QStringLiteral("ReminderCheckTimer"));
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &OutlookClass::checkReminders);
    connect(this, &OutlookClass::calendarRead, this, &OutlookClass::onCalendarRead, Qt::QueuedConnection);
}

OutlookClass::~OutlookClass() {
    m_timer.stop();
    QThread* thread = m_thread;
    if (!thread)
        return;
    {
        QMutexLocker locker(&m_job->lock);
        m_job->stop = true;
    }
    disconnect(thread, nullptr, this, nullptr);
    if (thread->wait(QDeadlineTimer(kStopWaitMs))) {
        delete thread;
        return;
    }
    // Still inside the parser: shutdown does not wait for it; the thread
    // frees itself when it ends.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        thread->wait();
        delete thread;
    }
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
    m_checkedUpTo = m_station.clock().now().addSecs(-kLateStartSecs);
    loadDismissed();
    m_registered = true;
    m_timer.start();
    checkReminders();
    return true;
}

void OutlookClass::checkReminders() {
    if (!m_registered)
        return;
    if (!m_thread) {
        const QFileInfo info(m_path);
        if (!info.exists() || info.isDir()) {
            m_fileStamp = QDateTime();
            m_fileSize = -1;
            warn(QStringLiteral("unreadable"),
                 QStringLiteral(
                     "The reminder calendar %1 cannot be read: %2. It is tried again at every check.")
                     .arg(m_path,
                          info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("no such file")));
        } else if (info.lastModified() != m_fileStamp || info.size() != m_fileSize) {
            startRead();
        }
    }
    runDue();
}

void OutlookClass::startRead() {
    auto job = std::make_shared<ReadJob>();
    m_job = job;
    const QString path = m_path;
    m_thread = QThread::create([this, job, path] {
        const ReminderCalendar::ReadResult result = ReminderCalendar::read(path, job->stop);
        QMutexLocker locker(&job->lock);
        if (!job->stop)
            emit calendarRead(result);
    });
    m_thread->setObjectName(QStringLiteral("ReminderCalendarReader"));
    connect(m_thread, &QThread::finished, this, &OutlookClass::onReadFinished);
    m_thread->start(QThread::LowPriority);
}

void OutlookClass::onReadFinished() {
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_job.reset();
}

void OutlookClass::onCalendarRead(const ReminderCalendar::ReadResult& result) {
    using Outcome = ReminderCalendar::Outcome;
    if (result.outcome == Outcome::Stopped)
        return;
    if (result.outcome == Outcome::Unreadable) {
        m_fileStamp = QDateTime();
        m_fileSize = -1;
        warn(QStringLiteral("unreadable"),
             QStringLiteral("The reminder calendar %1 cannot be read: %2. It is tried again at every check.")
                 .arg(result.path, result.error));
        return;
    }
    m_fileStamp = result.stamp;
    m_fileSize = result.size;
    if (result.outcome == Outcome::TooBig) {
        warn(QStringLiteral("too big"),
             QStringLiteral("The reminder calendar %1 is larger than %2 MB and is not read.")
                 .arg(result.path)
                 .arg(ReminderCalendar::kMaxFileBytes / (1024 * 1024)));
        return;
    }
    if (result.outcome == Outcome::NotCalendar) {
        warn(QStringLiteral("not a calendar"),
             QStringLiteral("The reminder calendar %1 is not an iCalendar file.").arg(result.path));
        return;
    }
    if (!m_problem.isEmpty())
        m_station.AddDebug(QStringLiteral("Reminders: the calendar %1 is read again").arg(result.path));
    m_problem.clear();
    m_budgetWarned = false;
    m_calendar = result.calendar;
    m_freshCalendar = true;
    m_resumeAt = 0;
    if (const int skipped = m_calendar->skippedEvents()) {
        Monitor& monitor = m_station.monitor();
        monitor.MonitorAdditem(
            kWarning, QString(), QString(), monitor.nowStamp(),
            QStringLiteral("The reminder calendar %1 has %2 event(s) repeating by a rule that may "
                           "pass more than %3 periods without an occurrence; they give no reminders.")
                .arg(result.path)
                .arg(skipped)
                .arg(ReminderCalendar::kMaxOccurrencesPerCheck),
            QString(), QString(), QString(), QString());
    }
    runDue();
}

void OutlookClass::warn(const QString& problem, const QString& text) {
    if (m_problem == problem)
        return;
    m_problem = problem;
    m_station.AddDebug(QStringLiteral("Reminders: ") + text);
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(kWarning, QString(), QString(), monitor.nowStamp(), text, QString(), QString(),
                           QString(), QString());
}

void OutlookClass::runDue() {
    if (!m_calendar) {
        emit checked();
        return;
    }
    const QDateTime now = m_station.clock().now();
    const QDateTime lateFrom = now.addSecs(-kLateStartSecs);
    // A calendar just read is looked at as at start: what fell due in the
    // last minutes still runs, unless it was dismissed already.
    const QDateTime from = m_freshCalendar ? lateFrom : std::max(m_checkedUpTo, lateFrom);
    m_freshCalendar = false;
    m_checkedUpTo = now;
    ReminderCalendar::Due due;
    if (from < now)
        due = m_calendar->due(from, now, ReminderCalendar::kMaxOccurrencesPerCheck, m_resumeAt);
    m_resumeAt = due.resumeAt;
    bool changed = false;
    for (const Reminder& r : std::as_const(due.reminders)) {
        if (!m_dismissed.contains(key(r))) {
            fire(r);
            changed = true;
        }
    }
    // A dismissal older than the late span can never match again.
    for (auto it = m_dismissed.begin(); it != m_dismissed.end();) {
        if (it.value() < lateFrom) {
            it = m_dismissed.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        saveDismissed();
    if (due.exhausted && !m_budgetWarned) {
        m_budgetWarned = true;
        Monitor& monitor = m_station.monitor();
        monitor.MonitorAdditem(
            kWarning, QString(), QString(), monitor.nowStamp(),
            QStringLiteral("The reminder calendar %1 has more than %2 occurrences to look at in "
                           "one check; some of its events wait for a later check.")
                .arg(m_path)
                .arg(ReminderCalendar::kMaxOccurrencesPerCheck),
            QString(), QString(), QString(), QString());
    }
    emit checked();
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
    m_dismissed.insert(key(item), item.due);
}

QString OutlookClass::key(const Reminder& r) {
    return QString::fromLatin1(QUrl::toPercentEncoding(r.uid)) + QLatin1Char('\t') + r.recurrence +
           QLatin1Char('\t') + r.trigger;
}

void OutlookClass::loadDismissed() {
    m_dismissed.clear();
    QFile file(dismissedPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Records of reminders due before the late span can never match again.
    const QDateTime keepFrom = m_station.clock().now().addSecs(-kLateStartSecs);
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() != 3)
            continue;
        const QDateTime due = QDateTime::fromString(parts.at(2), Qt::ISODate);
        if (due.isValid() && due >= keepFrom)
            m_dismissed.insert(line, due);
    }
}

void OutlookClass::saveDismissed() {
    QSaveFile file(dismissedPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        m_station.AddDebug(
            QStringLiteral("Reminders: %1 cannot be written: %2").arg(dismissedPath(), file.errorString()));
        return;
    }
    for (auto it = m_dismissed.cbegin(); it != m_dismissed.cend(); ++it)
        file.write(it.key().toUtf8() + '\n');
    if (!file.commit())
        m_station.AddDebug(
            QStringLiteral("Reminders: %1 cannot be written: %2").arg(dismissedPath(), file.errorString()));
}
