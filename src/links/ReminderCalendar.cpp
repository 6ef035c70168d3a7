#include "links/ReminderCalendar.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <algorithm>
#include <libical/ical.h>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using Event = ReminderCalendar::Event;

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

// Recurrences are walked on the event's own wall clock ("wall seconds": its
// date and time fields counted as if they were UTC), as the rule is written.
qint64 wallOf(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

qint64 wallOf(const icaltimetype& t) {
    return t.is_date ? wallOf(t.year, t.month, t.day, 0, 0, 0)
                     : wallOf(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

qint64 startWall(const Event& e) {
    return wallOf(e.year, e.month, e.day, e.isDate ? 0 : e.hour, e.isDate ? 0 : e.minute,
                  e.isDate ? 0 : e.second);
}

QDateTime momentOfWall(const Event& e, qint64 wall) {
    const QDateTime w = QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc());
    if (e.isDate)
        return QDateTime(w.date(), QTime(0, 0));
    if (e.isUtc)
        return w;
    if (e.zone.isValid())
        return QDateTime(w.date(), w.time(), e.zone);
    return QDateTime(w.date(), w.time());
}

qint64 wallOfMoment(const Event& e, const QDateTime& moment) {
    QDateTime local;
    if (e.isUtc)
        local = moment.toUTC();
    else if (e.zone.isValid())
        local = moment.toTimeZone(e.zone);
    else
        local = moment.toLocalTime();
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

icaltimetype icalOfWall(const Event& e, qint64 wall) {
    const QDateTime w = QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc());
    icaltimetype t = icaltime_null_time();
    t.year = w.date().year();
    t.month = w.date().month();
    t.day = w.date().day();
    t.is_date = e.isDate ? 1 : 0;
    if (!e.isDate) {
        t.hour = w.time().hour();
        t.minute = w.time().minute();
        t.second = w.time().second();
    }
    t.zone = e.isUtc ? icaltimezone_get_utc_timezone() : nullptr;
    return t;
}

// The length of one period of a rule whose periods all last the same on the
// wall clock; 0 for months and years.
qint64 periodSecs(const icalrecurrencetype& rule) {
    const qint64 interval = std::max<qint64>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return interval;
    case ICAL_MINUTELY_RECURRENCE:
        return interval * 60;
    case ICAL_HOURLY_RECURRENCE:
        return interval * 3600;
    case ICAL_DAILY_RECURRENCE:
        return interval * 86400;
    case ICAL_WEEKLY_RECURRENCE:
        return interval * 7 * 86400;
    default:
        return 0;
    }
}

// How many periods a rule shorter than a day may pass without an occurrence:
// libical steps through each of them inside one call, so a rule such as
// every second of January would hold the check for a long time.
qint64 longestGapPeriods(const icalrecurrencetype& rule) {
    if (rule.freq > ICAL_HOURLY_RECURRENCE)
        return 0;
    auto set = [](const short* by) { return by[0] != ICAL_RECURRENCE_ARRAY_MAX; };
    // Rules shorter than a day that follow months or years can only be
    // walked from their start.
    if (rule.count == 0 &&
        (set(rule.by_month) || set(rule.by_year_day) || set(rule.by_week_no) || set(rule.by_month_day)))
        return std::numeric_limits<qint64>::max();
    qint64 cycle = 0;
    if (set(rule.by_month) || set(rule.by_year_day) || set(rule.by_week_no) || set(rule.by_month_day))
        cycle = 366 * 86400;
    else if (set(rule.by_day))
        cycle = 7 * 86400;
    else if (set(rule.by_hour) && rule.freq < ICAL_HOURLY_RECURRENCE)
        cycle = 86400;
    else if (set(rule.by_minute) && rule.freq < ICAL_MINUTELY_RECURRENCE)
        cycle = 3600;
    return cycle / std::max<qint64>(1, periodSecs(rule));
}

bool isSet(const short* by) {
    return by[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// A whole number of periods after which the rule repeats itself exactly on
// the wall clock: its period, stretched to the day, week, hour or minute that
// its limiting parts (BYDAY, BYHOUR, ...) follow. Starting a rule again from
// its start shifted by such a span gives the occurrences of the original
// start; libical's "set start" and a start shifted by mere periods misplace
// those of rules shorter than a day whose start does not match their limits.
// 0 when no such span exists (a part that follows months or years).
qint64 repeatSecs(const icalrecurrencetype& rule) {
    const qint64 period = periodSecs(rule);
    if (period == 0 || isSet(rule.by_month) || isSet(rule.by_year_day) || isSet(rule.by_week_no) ||
        isSet(rule.by_month_day))
        return 0;
    qint64 cycle = period;
    if (isSet(rule.by_day) && rule.freq <= ICAL_DAILY_RECURRENCE)
        cycle = 7 * 86400;
    else if (isSet(rule.by_hour) && rule.freq <= ICAL_HOURLY_RECURRENCE)
        cycle = 86400;
    else if (isSet(rule.by_minute) && rule.freq <= ICAL_MINUTELY_RECURRENCE)
        cycle = 3600;
    else if (isSet(rule.by_second) && rule.freq == ICAL_SECONDLY_RECURRENCE)
        cycle = 60;
    return std::lcm(period, cycle);
}

// An iterator whose first occurrences lie at or shortly before `fromWall`:
// the rule restarted a whole number of its repeat spans after its start;
// else, for days and longer, libical's "set start", which holds for them. A
// rule with a COUNT is walked from its first occurrence.
icalrecur_iterator* iteratorFrom(const Event& e, const icalrecurrencetype& rule, qint64 fromWall) {
    const qint64 first = startWall(e);
    const icaltimetype start = icalOfWall(e, first);
    if (rule.count > 0 || fromWall <= first)
        return icalrecur_iterator_new(rule, start);
    if (const qint64 span = repeatSecs(rule); span > 0)
        return icalrecur_iterator_new(rule, icalOfWall(e, first + (fromWall - first) / span * span));
    icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
    if (it && rule.freq >= ICAL_DAILY_RECURRENCE)
        icalrecur_iterator_set_start(it, icalOfWall(e, fromWall));
    return it;
}

enum class Search { Found, None, Exhausted };

// The newest occurrence of a repeating event starting in (loWall, hiWall],
// not excluded. Looks back from hiWall over growing spans, so that finding
// the newest one costs a few occurrences whatever the event's age.
Search newestStart(const Event& e, const icalrecurrencetype& rule, qint64 loWall, qint64 hiWall, int& budget,
                   qint64& found) {
    const qint64 first = startWall(e);
    if (hiWall < first)
        return Search::None;
    auto excluded = [&](qint64 wall) {
        return !e.exdates.isEmpty() && e.exdates.contains(momentOfWall(e, wall).toMSecsSinceEpoch());
    };
    qint64 span = e.isDate ? 86400 : 1;
    for (;;) {
        const qint64 from = rule.count > 0 ? first : std::max(loWall + 1, hiWall - span);
        if (--budget < 0)
            return Search::Exhausted;
        icalrecur_iterator* it = iteratorFrom(e, rule, from);
        if (!it)
            return Search::None;
        bool any = false;
        for (;;) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t))
                break;
            if (--budget < 0) {
                icalrecur_iterator_free(it);
                return Search::Exhausted;
            }
            const qint64 wall = wallOf(t);
            if (wall > hiWall)
                break;
            if (wall > loWall && wall >= from && !excluded(wall)) {
                any = true;
                found = wall;
            }
        }
        icalrecur_iterator_free(it);
        if (any)
            return Search::Found;
        if (from <= loWall + 1 || from <= first)
            return Search::None;
        span = span > (std::numeric_limits<qint64>::max() / 16) ? span : span * 8;
    }
}

// Only what the reminders need is handed to the iCalendar parser, so that a
// long description or attachment costs no memory.
bool keptProperty(const QByteArray& name) {
    static const char* const kept[] = {"UID",   "SUMMARY", "DTSTART", "DTEND", "DURATION",
                                       "RRULE", "EXDATE",  "TRIGGER", "ACTION"};
    for (const char* k : kept)
        if (name == k)
            return true;
    return false;
}

std::optional<Event> readEvent(icalcomponent* ev) {
    icalproperty* startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
    if (!startProp || !alarm)
        return std::nullopt;
    Event e;
    e.uid = QString::fromUtf8(icalcomponent_get_uid(ev));
    e.subject = QString::fromUtf8(icalcomponent_get_summary(ev));
    const icaltimetype dtstart = icalproperty_get_dtstart(startProp);
    if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart))
        return std::nullopt;
    e.year = dtstart.year;
    e.month = dtstart.month;
    e.day = dtstart.day;
    e.hour = dtstart.hour;
    e.minute = dtstart.minute;
    e.second = dtstart.second;
    e.isDate = dtstart.is_date;
    e.isUtc = icaltime_is_utc(dtstart);
    e.tzid = tzidOf(startProp);
    if (!e.isUtc && !e.isDate && !e.tzid.isEmpty())
        e.zone = QTimeZone(e.tzid);
    const QDateTime start = toDateTime(dtstart, e.tzid);
    if (!start.isValid())
        return std::nullopt;
    if (icalproperty* endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY))
        e.durationSecs = start.secsTo(toDateTime(icalproperty_get_dtend(endProp), tzidOf(endProp)));
    else if (icalproperty* durProp = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
        e.durationSecs = icaldurationtype_as_int(icalproperty_get_duration(durProp));
    if (icalproperty* ruleProp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(ruleProp);
        if (char* text = icalrecurrencetype_as_string_r(&rule)) {
            e.rule = QByteArray(text);
            icalmemory_free_buffer(text);
        }
        e.ruleTooCostly = longestGapPeriods(rule) > ReminderCalendar::kMaxOccurrencesPerCheck;
    }
    for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY))
        e.exdates.insert(toDateTime(icalproperty_get_exdate(x), tzidOf(x)).toMSecsSinceEpoch());
    for (; alarm; alarm = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        icalproperty* trig = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trig)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trig);
        ReminderCalendar::Alarm a;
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
    if (e.alarms.isEmpty())
        return std::nullopt;
    return e;
}

// Cuts the text into its events, one at a time, and parses each alone.
class EventSplitter {
public:
    explicit EventSplitter(QList<Event>& events) : m_events(events) {}

    void addLine(QByteArray line) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (m_inEvent && m_keepFolded)
                m_chunk += line + "\r\n";
            return;
        }
        const qsizetype colon = line.indexOf(':');
        qsizetype nameEnd = colon < 0 ? line.size() : colon;
        if (const qsizetype semi = line.indexOf(';'); semi >= 0 && semi < nameEnd)
            nameEnd = semi;
        const QByteArray name = line.left(nameEnd).trimmed().toUpper();
        const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed().toUpper();
        if (name == "BEGIN") {
            if (value == "VCALENDAR" || value == "VEVENT")
                m_sawCalendar = true;
            if (!m_inEvent && value == "VEVENT") {
                m_inEvent = true;
                m_depth = 0;
                m_chunk = line + "\r\n";
            } else if (m_inEvent) {
                ++m_depth;
                m_chunk += line + "\r\n";
            }
            m_keepFolded = false;
            return;
        }
        if (!m_inEvent)
            return;
        if (name == "END") {
            m_chunk += line + "\r\n";
            if (m_depth == 0 && value == "VEVENT")
                finishEvent();
            else
                --m_depth;
            m_keepFolded = false;
            return;
        }
        m_keepFolded = keptProperty(name);
        if (m_keepFolded)
            m_chunk += line + "\r\n";
    }

    bool sawCalendar() const { return m_sawCalendar; }
    int costlyRules() const { return m_costlyRules; }

private:
    void finishEvent() {
        m_inEvent = false;
        if (icalcomponent* root = icalparser_parse_string(m_chunk.constData())) {
            if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
                if (std::optional<Event> e = readEvent(root)) {
                    if (e->ruleTooCostly)
                        ++m_costlyRules;
                    else
                        m_events.append(std::move(*e));
                }
            icalcomponent_free(root);
        }
        m_chunk.clear();
    }

    QList<Event>& m_events;
    QByteArray m_chunk;
    bool m_inEvent = false;
    bool m_keepFolded = false;
    bool m_sawCalendar = false;
    int m_depth = 0;
    int m_costlyRules = 0;
};

} // namespace

std::shared_ptr<ReminderCalendar> ReminderCalendar::parse(const QByteArray& text) {
    auto cal = std::make_shared<ReminderCalendar>();
    EventSplitter splitter(cal->m_events);
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    while (!buffer.atEnd())
        splitter.addLine(buffer.readLine());
    cal->m_skippedEvents = splitter.costlyRules();
    cal->index();
    return splitter.sawCalendar() ? cal : nullptr;
}

ReminderCalendar::ReadResult ReminderCalendar::read(const QString& path, const std::atomic_bool& stop) {
    ReadResult r;
    r.path = path;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        r.outcome = Outcome::Unreadable;
        r.error = info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("no such file");
        return r;
    }
    r.stamp = info.lastModified();
    r.size = info.size();
    if (r.size > kMaxFileBytes) {
        r.outcome = Outcome::TooBig;
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.outcome = Outcome::Unreadable;
        r.error = file.errorString();
        return r;
    }
    auto cal = std::make_shared<ReminderCalendar>();
    EventSplitter splitter(cal->m_events);
    qint64 total = 0;
    std::vector<char> buffer(64 * 1024);
    QByteArray line;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            r.outcome = Outcome::Stopped;
            return r;
        }
        const qint64 n = file.readLine(buffer.data(), qint64(buffer.size()));
        if (n < 0 && file.error() != QFileDevice::NoError) {
            r.outcome = Outcome::Unreadable;
            r.error = file.errorString();
            return r;
        }
        if (n <= 0) {
            if (!line.isEmpty())
                splitter.addLine(line);
            break;
        }
        // A file that grows while it is read is held to the same bound.
        total += n;
        if (total > kMaxFileBytes) {
            r.outcome = Outcome::TooBig;
            r.size = total;
            return r;
        }
        line.append(buffer.data(), n);
        if (buffer[n - 1] == '\n') {
            splitter.addLine(line);
            line.clear();
        }
    }
    if (!splitter.sawCalendar()) {
        r.outcome = Outcome::NotCalendar;
        return r;
    }
    r.outcome = Outcome::Read;
    cal->m_skippedEvents = splitter.costlyRules();
    cal->index();
    r.calendar = std::move(cal);
    return r;
}

namespace {

std::optional<icalrecurrencetype> ruleOf(const Event& e) {
    if (e.rule.isEmpty())
        return std::nullopt;
    icalrecurrencetype r = icalrecurrencetype_from_string(e.rule.constData());
    if (r.rscale) {
        icalmemory_free_buffer(r.rscale);
        r.rscale = nullptr;
    }
    if (r.freq == ICAL_NO_RECURRENCE)
        return std::nullopt;
    return r;
}

} // namespace

void ReminderCalendar::index() {
    // Alarms that fall due once are sorted by their moment, so that a check
    // finds its few by a search, however long the calendar's history.
    m_fixed.clear();
    m_repeating.clear();
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const Event& e = m_events.at(i);
        const bool repeats = ruleOf(e).has_value();
        if (repeats)
            m_repeating.push_back(i);
        const QDateTime first = momentOfWall(e, startWall(e));
        for (const Alarm& a : e.alarms) {
            if (a.absolute)
                m_fixed.push_back({a.at.toMSecsSinceEpoch(), i});
            else if (!repeats)
                m_fixed.push_back(
                    {first.addSecs(a.offsetSecs + (a.relatedEnd ? e.durationSecs : 0)).toMSecsSinceEpoch(),
                     i});
        }
    }
    std::sort(m_fixed.begin(), m_fixed.end());
}

ReminderCalendar::Due ReminderCalendar::due(const QDateTime& from, const QDateTime& to, int budget,
                                            qsizetype resumeAt) const {
    Due out;
    QHash<qsizetype, ReminderItem> best;
    auto offer = [&](qsizetype i, const QDateTime& at, const QString& recurrence) {
        if (at <= from || at > to)
            return;
        auto it = best.find(i);
        if (it == best.end() || at > it->due)
            best.insert(
                i, ReminderItem{m_events.at(i).uid, recurrence, utcText(at), m_events.at(i).subject, at});
    };

    const auto first =
        std::upper_bound(m_fixed.begin(), m_fixed.end(),
                         std::pair<qint64, qsizetype>(from.toMSecsSinceEpoch(), m_events.size()));
    for (auto it = first; it != m_fixed.end() && it->first <= to.toMSecsSinceEpoch(); ++it)
        offer(it->second, QDateTime::fromMSecsSinceEpoch(it->first, QTimeZone::utc()), QString());

    // When the budget runs out, the next check begins with the event that
    // was not reached, so that every event has its turn.
    const qsizetype n = qsizetype(m_repeating.size());
    if (resumeAt < 0 || resumeAt >= n)
        resumeAt = 0;
    for (qsizetype j = 0; j < n && !out.exhausted; ++j) {
        const qsizetype i = m_repeating[size_t((resumeAt + j) % n)];
        const Event& e = m_events.at(i);
        if (--budget < 0) {
            out.exhausted = true;
            out.resumeAt = (resumeAt + j) % n;
            break;
        }
        const std::optional<icalrecurrencetype> rule = ruleOf(e);
        if (!rule)
            continue;
        for (const Alarm& a : e.alarms) {
            if (a.absolute)
                continue;
            const qint64 shift = a.offsetSecs + (a.relatedEnd ? e.durationSecs : 0);
            qint64 wall = 0;
            const Search s = newestStart(e, *rule, wallOfMoment(e, from.addSecs(-shift)),
                                         wallOfMoment(e, to.addSecs(-shift)), budget, wall);
            if (s == Search::Exhausted) {
                out.exhausted = true;
                out.resumeAt = (resumeAt + j) % n;
                break;
            }
            if (s == Search::Found) {
                const QDateTime start = momentOfWall(e, wall);
                offer(i, start.addSecs(shift), utcText(start));
            }
        }
    }
    out.reminders = best.values();
    std::stable_sort(out.reminders.begin(), out.reminders.end(),
                     [](const ReminderItem& a, const ReminderItem& b) {
                         return a.due != b.due ? a.due < b.due : a.uid < b.uid;
                     });
    return out;
}
