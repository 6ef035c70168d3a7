#include "links/OutlookClass.h"

#include "core/Station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <libical/ical.h>

namespace {

const QString kDismissedFile = QStringLiteral("ReminderDismissals.txt");
// Occurrences of a repeating event are looked at up to a day ahead; the cap
// stops a rule that would run on for ever.
constexpr qint64 kAheadSecs = 24 * 3600;
constexpr int kMaxOccurrences = 200000;

QString utcText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODate);
}

// A calendar time as a moment: UTC, in its named zone, or floating (local).
QDateTime toDateTime(const icaltimetype& t, const QByteArray& tzid) {
    const QDate date(t.year, t.month, t.day);
    if (t.is_date)
        return QDateTime(date, QTime(0, 0));
    const QTime time(t.hour, t.minute, t.second);
    if (icaltime_is_utc(t))
        return QDateTime(date, time, QTimeZone::utc());
    if (!tzid.isEmpty()) {
        const QTimeZone zone(tzid);
        if (zone.isValid())
            return QDateTime(date, time, zone);
    }
    return QDateTime(date, time);
}

QByteArray tzidOf(icalproperty* prop) {
    if (!prop)
        return {};
    icalparameter* p = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    return p && icalparameter_get_tzid(p) ? QByteArray(icalparameter_get_tzid(p)) : QByteArray();
}

} // namespace

struct OutlookClass::Calendar {
    struct Alarm {
        bool absolute = false;
        QDateTime at;
        qint64 offsetSecs = 0;
        bool relatedEnd = false;
    };
    struct Event {
        QString uid;
        QString subject;
        icaltimetype dtstart{};
        QByteArray tzid;
        bool repeats = false;
        icalrecurrencetype rule{};
        qint64 durationSecs = 0;
        QList<QDateTime> exdates;
        QList<Alarm> alarms;
    };
    QList<Event> events;

    // Every alarm of every occurrence due in [from, to], oldest first.
    QList<Reminder> due(const QDateTime& from, const QDateTime& to) const {
        QList<Reminder> out;
        const QDateTime horizon = to.addSecs(kAheadSecs);
        for (const Event& e : events) {
            auto take = [&](const QDateTime& start, const QString& recurrence) {
                for (const Alarm& a : e.alarms) {
                    const QDateTime at =
                        a.absolute
                            ? a.at
                            : (a.relatedEnd ? start.addSecs(e.durationSecs) : start).addSecs(a.offsetSecs);
                    if (at >= from && at <= to)
                        out.append({e.uid, recurrence, utcText(at), e.subject, at});
                }
            };
            const QDateTime first = toDateTime(e.dtstart, e.tzid);
            if (!e.repeats) {
                take(first, QString());
                continue;
            }
            icalrecur_iterator* it = icalrecur_iterator_new(e.rule, e.dtstart);
            if (!it)
                continue;
            for (int n = 0; n < kMaxOccurrences; ++n) {
                const icaltimetype next = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(next))
                    break;
                const QDateTime start = toDateTime(next, e.tzid);
                if (start > horizon)
                    break;
                if (!e.exdates.contains(start))
                    take(start, utcText(start));
            }
            icalrecur_iterator_free(it);
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
        return out;
    }

    static std::unique_ptr<Calendar> parse(const QByteArray& text) {
        icalcomponent* root = icalparser_parse_string(text.constData());
        if (!root)
            return nullptr;
        auto cal = std::make_unique<Calendar>();
        auto readEvent = [&](icalcomponent* ev) {
            icalproperty* startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
            icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
            if (!startProp || !alarm)
                return;
            Event e;
            e.uid = QString::fromUtf8(icalcomponent_get_uid(ev));
            e.subject = QString::fromUtf8(icalcomponent_get_summary(ev));
            e.dtstart = icalproperty_get_dtstart(startProp);
            e.tzid = tzidOf(startProp);
            const QDateTime start = toDateTime(e.dtstart, e.tzid);
            if (icalproperty* endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY))
                e.durationSecs = start.secsTo(toDateTime(icalproperty_get_dtend(endProp), tzidOf(endProp)));
            else if (icalproperty* durProp = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
                e.durationSecs = icaldurationtype_as_int(icalproperty_get_duration(durProp));
            if (icalproperty* ruleProp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
                e.repeats = true;
                e.rule = icalproperty_get_rrule(ruleProp);
            }
            for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
                 x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY))
                e.exdates.append(toDateTime(icalproperty_get_exdate(x), tzidOf(x)));
            for (; alarm; alarm = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
                icalproperty* trig = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
                if (!trig)
                    continue;
                const icaltriggertype t = icalproperty_get_trigger(trig);
                Alarm a;
                if (!icaltime_is_null_time(t.time)) {
                    a.absolute = true;
                    a.at = toDateTime(t.time, tzidOf(trig));
                } else {
                    a.offsetSecs = icaldurationtype_as_int(t.duration);
                    icalparameter* rel = icalproperty_get_first_parameter(trig, ICAL_RELATED_PARAMETER);
                    a.relatedEnd = rel && icalparameter_get_related(rel) == ICAL_RELATED_END;
                }
                e.alarms.append(a);
            }
            if (!e.alarms.isEmpty())
                cal->events.append(e);
        };
        if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
            readEvent(root);
        for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
             ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
            readEvent(ev);
        icalcomponent_free(root);
        return cal;
    }
};

OutlookClass::OutlookClass(Station& station, std::function<void(const QString&)> runMacro, QObject* parent)
    : QObject(parent), m_station(station), m_runMacro(std::move(runMacro)) {
    m_timer.setObjectName(QStringLiteral("ReminderCheckTimer"));
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &OutlookClass::checkReminders);
}

OutlookClass::~OutlookClass() = default;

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
    if (!readCalendar())
        return false;
    m_watchFrom = m_station.clock().now().addSecs(-kLateStartSecs);
    loadDismissed();
    m_registered = true;
    m_timer.start();
    checkReminders();
    return true;
}

bool OutlookClass::readCalendar() {
    const QFileInfo info(m_path);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_station.AddDebug(
            QStringLiteral("Reminders: the calendar %1 cannot be read: %2").arg(m_path, file.errorString()));
        return false;
    }
    std::unique_ptr<Calendar> cal = Calendar::parse(file.readAll());
    m_fileStamp = info.lastModified();
    m_fileSize = info.size();
    if (!cal) {
        m_station.AddDebug(QStringLiteral("Reminders: the calendar %1 is not an iCalendar file").arg(m_path));
        return false;
    }
    m_calendar = std::move(cal);
    return true;
}

void OutlookClass::checkReminders() {
    if (!m_registered)
        return;
    const QFileInfo info(m_path);
    if (info.lastModified() != m_fileStamp || info.size() != m_fileSize)
        readCalendar(); // on failure the calendar read before stays
    if (!m_calendar)
        return;
    const QList<Reminder> due = m_calendar->due(m_watchFrom, m_station.clock().now());
    for (const Reminder& r : due) {
        if (!m_dismissed.contains(key(r)))
            myOlApp_Reminder(r);
    }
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
    saveDismissed();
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
    // Records of reminders due before the watch began can never match again.
    const QDateTime keepFrom = m_watchFrom.addSecs(-kAheadSecs);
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
