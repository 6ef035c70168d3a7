#include "links/ReminderCalendar.h"

#include "links/ReminderSchedule.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QTimeZone>
#include <algorithm>
#include <libical/ical.h>
#include <limits>
#include <optional>
#include <vector>

namespace {

using Event = ReminderCalendar::Event;
using Stream = ReminderCalendar::Stream;
constexpr qint64 kNone = ReminderCalendar::kNone;

qint64 floorDiv(qint64 a, qint64 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

QString utcText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toUTC().toString(Qt::ISODate);
}

// The zone of floating times and dates: the station's own. Each thread keeps
// its own copy, as a zone caches what it looked up.
const QTimeZone& localZone() {
    thread_local const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

qint64 offsetAt(const QTimeZone& zone, qint64 secs) {
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()));
}

// A wall time of a zone (its fields counted as if they were UTC) as a moment,
// as iCalendar reads it: in the hour a clock goes back, the first of the two;
// in the hour it skips, with the offset from before the skip.
qint64 momentSecsOf(const QTimeZone& zone, qint64 wall) {
    const qint64 before = offsetAt(zone, wall - 43200);
    const qint64 after = offsetAt(zone, wall + 43200);
    if (before == after)
        return wall - before;
    const qint64 first = wall - before, second = wall - after;
    const bool firstHolds = offsetAt(zone, first) == before;
    const bool secondHolds = offsetAt(zone, second) == after;
    if (firstHolds && secondHolds)
        return std::min(first, second);
    return secondHolds && !firstHolds ? second : first;
}

constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

qint64 wallOf(const QDate& d, const QTime& t) {
    return (d.toJulianDay() - kEpochJulianDay) * 86400 + t.msecsSinceStartOfDay() / 1000;
}

// A calendar time as a moment: UTC, in its named zone, or floating (local).
QDateTime toDateTime(const icaltimetype& t, const QByteArray& tzid) {
    const QDate date(t.year, t.month, t.day);
    const QTime time = t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    if (!t.is_date && icaltime_is_utc(t))
        return QDateTime(date, time, QTimeZone::utc());
    QTimeZone zone = localZone();
    if (!t.is_date && !tzid.isEmpty()) {
        if (const QTimeZone named(tzid); named.isValid())
            zone = named;
    }
    return QDateTime::fromSecsSinceEpoch(momentSecsOf(zone, wallOf(date, time)), QTimeZone::utc());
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
    return (QDate(y, mo, d).toJulianDay() - kEpochJulianDay) * 86400 + h * 3600 + mi * 60 + s;
}

qint64 wallOf(const icaltimetype& t) {
    return t.is_date ? wallOf(t.year, t.month, t.day, 0, 0, 0)
                     : wallOf(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// libical goes no further than the end of 2582.
const qint64 kLastWall = wallOf(2583, 1, 1, 0, 0, 0);

qint64 startWall(const Event& e) {
    return wallOf(e.year, e.month, e.day, e.isDate ? 0 : e.hour, e.isDate ? 0 : e.minute,
                  e.isDate ? 0 : e.second);
}

const QTimeZone& zoneOf(const Event& e) {
    return e.zone.isValid() && !e.isDate ? e.zone : localZone();
}

qint64 momentMs(const Event& e, qint64 wall) {
    if (e.isUtc)
        return wall * 1000;
    // A date's occurrence begins at its midnight.
    return momentSecsOf(zoneOf(e), e.isDate ? wall - ((wall % 86400) + 86400) % 86400 : wall) * 1000;
}

qint64 wallOfMs(const Event& e, qint64 ms) {
    const qint64 secs = floorDiv(ms, 1000);
    return e.isUtc ? secs : secs + offsetAt(zoneOf(e), secs);
}

// The last wall time of the event whose moment is at or before `ms`: every
// later one is due after it. Wall times only ever move forward with moments,
// but in the hour a clock goes back the later ones map to earlier moments.
qint64 wallBound(const Event& e, qint64 ms) {
    qint64 w = wallOfMs(e, ms);
    if (e.isUtc)
        return w;
    if (e.isDate)
        return floorDiv(w, 86400) * 86400 + 86399;
    if (momentMs(e, w + 1) <= ms) {
        qint64 lo = w + 1, hi = w + 3 * 3600;
        if (momentMs(e, hi) <= ms)
            return hi;
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            (momentMs(e, mid) <= ms ? lo : hi) = mid;
        }
        w = lo;
    }
    return w;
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

qint64 monthIndexOfWall(qint64 wall) {
    const QDate d = QDate::fromJulianDay(floorDiv(wall, 86400) + kEpochJulianDay);
    return qint64(d.year()) * 12 + d.month() - 1;
}

using ReminderRules::kIteratorUnits;
using ReminderRules::kPeriodUnits;

// One run of libical's iterator over part of an event's rule, from about
// `fromWall` to `toWall`. What libical does is paid out of `left`: the start,
// each step it takes between occurrences and each occurrence. An end (UNTIL)
// at `toWall`, or where `left` runs out, keeps a rule shorter than a month
// from stepping further inside one call; monthly and yearly rules pass at
// most their idle periods.
class Walk {
public:
    enum class Next { Occurrence, End, OutOfBudget };

    Walk(const Event& e, icalrecurrencetype rule, qint64 fromWall, qint64 toWall, qint64& left)
        : m_e(e), m_left(left), m_begin(beginOf(e, fromWall)) {
        m_reached = m_begin - 1;
        const ReminderRules::Cost& c = e.cost;
        const qint64 startUnits = kIteratorUnits + 2 * c.idlePeriods * kPeriodUnits;
        if (m_left < startUnits + 1) {
            m_outOfBudget = true;
            return;
        }
        m_left -= startUnits;
        m_cap = std::min({toWall, e.untilWall, kLastWall});
        m_stopsAtTo = toWall < std::min(e.untilWall, kLastWall);
        if (c.stepSecs > 0) {
            const qint64 steps = m_left / c.perStep;
            if (steps < (m_cap - m_begin) / c.stepSecs) {
                m_cap = m_begin + steps * c.stepSecs;
                m_capped = true;
            }
        }
        if (m_cap < m_begin)
            return;
        rule.until = icalOfWall(e, m_cap);
        m_count = rule.count;
        const qint64 first = startWall(e);
        if (m_begin <= first || c.repeatSecs > 0) {
            m_it = icalrecur_iterator_new(rule, icalOfWall(e, m_begin));
        } else {
            m_it = icalrecur_iterator_new(rule, icalOfWall(e, first));
            if (m_it && !icalrecur_iterator_set_start(m_it, icalOfWall(e, m_begin))) {
                icalrecur_iterator_free(m_it);
                m_it = nullptr;
            }
        }
        m_previous = m_begin;
    }
    ~Walk() {
        if (m_it)
            icalrecur_iterator_free(m_it);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Where a walk asked to begin at `fromWall` begins: at the start, a whole
    // number of repeat spans after it (which keeps the rule's pattern), or,
    // for days and longer, at `fromWall` itself through libical's "set
    // start", which holds for them.
    static qint64 beginOf(const Event& e, qint64 fromWall) {
        const qint64 first = startWall(e);
        if (fromWall <= first)
            return first;
        if (const qint64 span = e.cost.repeatSecs; span > 0)
            return first + (fromWall - first) / span * span;
        return fromWall;
    }

    // Every occurrence up to this wall time has been handed out.
    qint64 reached() const { return m_reached; }
    // The walk ends at `toWall`, not at the rule's end: the rule may go on.
    bool stopsAtTo() const { return m_stopsAtTo; }

    // An occurrence is handed out once paid for, even when it took the last
    // of the budget; the call after it says the budget is spent.
    Next next(qint64& wall) {
        if (m_outOfBudget || m_left < 0)
            return Next::OutOfBudget;
        if (!m_it)
            return Next::End;
        const icaltimetype t = icalrecur_iterator_next(m_it);
        if (icaltime_is_null_time(t)) {
            icalrecur_iterator_free(m_it);
            m_it = nullptr;
            // A COUNT reached ends the walk without another step.
            if (m_count > 0 && m_returned >= m_count)
                return Next::End;
            m_left -=
                m_e.cost.stepSecs > 0 ? stepUnits(m_previous, m_cap) : m_e.cost.idlePeriods * kPeriodUnits;
            if (m_stopsAtTo || m_capped)
                m_reached = std::max(m_reached, m_cap);
            if (!m_capped)
                return Next::End;
            m_outOfBudget = true;
            return Next::OutOfBudget;
        }
        ++m_returned;
        wall = wallOf(t);
        m_left -= 1 + stepUnits(m_previous, wall);
        m_previous = std::max(m_previous, wall);
        m_reached = std::max(m_reached, wall);
        return Next::Occurrence;
    }

private:
    qint64 stepUnits(qint64 from, qint64 to) const {
        const ReminderRules::Cost& c = m_e.cost;
        if (to <= from)
            return 0;
        if (c.stepSecs > 0)
            return (to - from) / c.stepSecs * c.perStep;
        return (monthIndexOfWall(to) - monthIndexOfWall(from)) / std::max(1, c.stepMonths) * kPeriodUnits;
    }

    const Event& m_e;
    qint64& m_left;
    const qint64 m_begin;
    qint64 m_cap = 0;
    qint64 m_previous = 0;
    qint64 m_reached = 0;
    bool m_capped = false;
    bool m_stopsAtTo = false;
    bool m_outOfBudget = false;
    int m_count = 0;
    int m_returned = 0;
    icalrecur_iterator* m_it = nullptr;
};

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

// A rule with a COUNT ends at its count-th occurrence: found once when the
// calendar is read, so that the checks can begin anywhere, as for a rule
// without one. A rule that repeats itself exactly needs only its first
// repeat span; any other is walked from its start. False when that would
// take more than `readLeft`, or than an event's share of a check.
bool resolveCount(Event& e, icalrecurrencetype rule, qint64& readLeft) {
    const qint64 first = startWall(e);
    if (e.stepSecs > 0) {
        const qint64 last = first + (qint64(rule.count) - 1) * e.stepSecs;
        e.untilWall = std::min(e.untilWall, last);
        return true;
    }
    qint64 left = std::min<qint64>(readLeft, ReminderCalendar::kMaxOccurrencesPerEvent);
    const qint64 granted = left;
    const qint64 span = e.cost.repeatSecs;
    std::vector<qint64> offsets;
    bool complete = false;
    {
        Walk walk(e, rule, first, span > 0 ? first + span - 1 : kLastWall, left);
        for (;;) {
            qint64 wall = 0;
            const Walk::Next n = walk.next(wall);
            if (n != Walk::Next::Occurrence) {
                complete = n == Walk::Next::End;
                break;
            }
            offsets.push_back(wall - first);
            if (span == 0 && offsets.size() > 1)
                offsets.erase(offsets.begin());
        }
    }
    readLeft -= granted - left;
    if (!complete)
        return false;
    qint64 last = first - 1; // no occurrence at all
    if (!offsets.empty()) {
        const qint64 perSpan = qint64(offsets.size());
        const qint64 nth = qint64(rule.count) - 1;
        if (span == 0 || nth < perSpan) {
            last = first + offsets.back();
        } else {
            const qint64 spans = nth / perSpan;
            last = spans > (kLastWall - first) / span ? kLastWall
                                                      : first + spans * span + offsets[size_t(nth % perSpan)];
        }
    }
    e.untilWall = std::min(e.untilWall, last);
    return true;
}

// Only what the reminders need is handed to the iCalendar parser, so that a
// long description or attachment costs no memory.
bool keptProperty(QByteArrayView name) {
    static const char* const kept[] = {"UID",    "SUMMARY", "DTSTART", "DTEND",         "DURATION", "RRULE",
                                       "EXDATE", "RDATE",   "TRIGGER", "RECURRENCE-ID", "STATUS",   "ACTION"};
    for (const char* k : kept)
        if (name.compare(QByteArrayView(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// `readLeft`: what following rules with a COUNT may still cost this read.
std::optional<Event> readEvent(icalcomponent* ev, qint64& readLeft) {
    icalproperty* startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
    icalproperty* recurrenceId = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
    // An occurrence moved or changed may take its alarms from the event it
    // belongs to.
    if (!startProp || (!alarm && !recurrenceId))
        return std::nullopt;
    Event e;
    e.uid = QString::fromUtf8(icalcomponent_get_uid(ev));
    e.subject = QString::fromUtf8(icalcomponent_get_summary(ev)).left(ReminderCalendar::kMaxSubjectChars);
    e.cancelled = icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED;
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
    e.startMs = start.toMSecsSinceEpoch();
    if (recurrenceId) {
        const QDateTime replaced =
            toDateTime(icalproperty_get_recurrenceid(recurrenceId), tzidOf(recurrenceId));
        if (!replaced.isValid())
            return std::nullopt;
        e.recurrenceIdMs = replaced.toMSecsSinceEpoch();
    }
    if (icalproperty* endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY))
        e.durationSecs = start.secsTo(toDateTime(icalproperty_get_dtend(endProp), tzidOf(endProp)));
    else if (icalproperty* durProp = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
        e.durationSecs = icaldurationtype_as_int(icalproperty_get_duration(durProp));
    // A moved occurrence is that one occurrence, whatever else it carries.
    icalproperty* ruleProp =
        recurrenceId ? nullptr : icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (ruleProp) {
        icalrecurrencetype rule = icalproperty_get_rrule(ruleProp);
        ReminderRules::dropFullLimits(rule);
        if (char* text = icalrecurrencetype_as_string_r(&rule)) {
            e.rule = QByteArray(text);
            icalmemory_free_buffer(text);
        }
        // The rule as the checks will follow it.
        if (std::optional<icalrecurrencetype> r = ruleOf(e)) {
            e.stepSecs = ReminderRules::latticeSecs(*r, dtstart);
            if (e.stepSecs == 0)
                e.cost = ReminderRules::costOf(*r, e.year, e.month, e.day,
                                               ReminderCalendar::kMaxOccurrencesPerEvent);
            if (!icaltime_is_null_time(r->until))
                e.untilWall = wallOf(r->until) + (r->until.is_date && !e.isDate ? 86399 : 0);
            if (!e.cost.tooCostly && r->count > 0 && !resolveCount(e, *r, readLeft))
                e.cost.tooCostly = true;
        } else {
            e.rule.clear();
        }
    }
    for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
        const QDateTime t = toDateTime(icalproperty_get_exdate(x), tzidOf(x));
        if (t.isValid())
            e.exMs.push_back(t.toMSecsSinceEpoch());
    }
    for (icalproperty* x = recurrenceId ? nullptr : icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY);
         x; x = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype d = icalproperty_get_rdate(x);
        const icaltimetype t = icaltime_is_null_time(d.time) ? d.period.start : d.time;
        if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
            continue;
        const QDateTime added = toDateTime(t, tzidOf(x));
        if (added.isValid())
            e.dates.push_back(added.toMSecsSinceEpoch());
    }
    for (; alarm; alarm = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        icalproperty* trig = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trig)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trig);
        ReminderCalendar::Alarm a;
        if (!icaltime_is_null_time(t.time)) {
            a.absolute = true;
            a.at = toDateTime(t.time, tzidOf(trig));
            if (!a.at.isValid())
                continue;
        } else {
            a.offsetSecs = icaldurationtype_as_int(t.duration);
            icalparameter* rel = icalproperty_get_first_parameter(trig, ICAL_RELATED_PARAMETER);
            a.relatedEnd = rel && icalparameter_get_related(rel) == ICAL_RELATED_END;
        }
        e.alarms.append(a);
    }
    if (e.alarms.isEmpty() && !recurrenceId)
        return std::nullopt;
    return e;
}

// Cuts the text into its events, one at a time, and parses each alone.
class EventSplitter {
public:
    explicit EventSplitter(std::deque<Event>& events) : m_events(events) {}

    void addLine(QByteArrayView line) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (m_inEvent && m_keepFolded)
                append(line);
            return;
        }
        const qsizetype colon = line.indexOf(':');
        qsizetype nameEnd = colon < 0 ? line.size() : colon;
        if (const qsizetype semi = line.indexOf(';'); semi >= 0 && semi < nameEnd)
            nameEnd = semi;
        const QByteArrayView name = line.first(nameEnd).trimmed();
        auto valueIs = [&](const char* v) {
            return colon >= 0 &&
                   line.sliced(colon + 1).trimmed().compare(QByteArrayView(v), Qt::CaseInsensitive) == 0;
        };
        if (name.compare(QByteArrayView("BEGIN"), Qt::CaseInsensitive) == 0) {
            const bool event = valueIs("VEVENT");
            if (event || valueIs("VCALENDAR"))
                m_sawCalendar = true;
            if (!m_inEvent && event) {
                m_inEvent = true;
                m_depth = 0;
                m_chunk.clear();
                append(line);
            } else if (m_inEvent) {
                ++m_depth;
                append(line);
            }
            m_keepFolded = false;
            return;
        }
        if (!m_inEvent)
            return;
        if (name.compare(QByteArrayView("END"), Qt::CaseInsensitive) == 0) {
            append(line);
            if (m_depth == 0 && valueIs("VEVENT"))
                finishEvent();
            else
                --m_depth;
            m_keepFolded = false;
            return;
        }
        m_keepFolded = keptProperty(name);
        if (m_keepFolded)
            append(line);
    }

    bool sawCalendar() const { return m_sawCalendar; }
    int costlyRules() const { return m_costlyRules; }

private:
    void append(QByteArrayView line) {
        m_chunk.append(line);
        m_chunk.append("\r\n");
    }

    void finishEvent() {
        m_inEvent = false;
        if (icalcomponent* root = icalparser_parse_string(m_chunk.constData())) {
            if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
                if (std::optional<Event> e = readEvent(root, m_readLeft)) {
                    if (e->cost.tooCostly)
                        ++m_costlyRules;
                    else
                        m_events.push_back(std::move(*e));
                }
            icalcomponent_free(root);
        }
        m_chunk.clear();
    }

    std::deque<Event>& m_events;
    QByteArray m_chunk;
    bool m_inEvent = false;
    bool m_keepFolded = false;
    bool m_sawCalendar = false;
    int m_depth = 0;
    int m_costlyRules = 0;
    qint64 m_readLeft = ReminderCalendar::kMaxOccurrencesPerRead;
};

void sortUnique(std::vector<qint64>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

qint64 shiftMsOf(const Event& e, const ReminderCalendar::Alarm& a) {
    return (a.offsetSecs + (a.relatedEnd ? e.durationSecs : 0)) * 1000;
}

// An event's alarms that fall due once, whether absolute or of an event that
// does not repeat.
qint64 singleMs(const Event& e, const ReminderCalendar::Alarm& a) {
    return a.absolute ? a.at.toMSecsSinceEpoch() : e.startMs + shiftMsOf(e, a);
}

using Found = ReminderCalendar::Found;
using Hit = ReminderCalendar::Hit;

Found findSingle(const Event& e, const ReminderCalendar::Alarm& a, qint64 position, qint64 lateMs,
                 qint64 toMs, qint64& left) {
    --left;
    Found f;
    const qint64 at = singleMs(e, a);
    const Hit hit{at, a.absolute ? kNone : e.startMs, at};
    if (at <= position) {
        f.ended = true;
    } else if (at <= lateMs) {
        f.late = 1;
        f.ended = true;
    } else if (at <= toMs) {
        f.recent = 1;
        f.newest = hit;
        f.ended = true;
    } else {
        f.next = hit;
    }
    return f;
}

// The added starts (RDATE) are kept in order: a look is a few searches.
Found findDates(const Event& e, qint64 shiftMs, qint64 position, qint64 lateMs, qint64 toMs, qint64& left) {
    Found f;
    const std::vector<qint64>& d = e.dates;
    auto excluded = [&](qint64 start) {
        --left;
        return std::binary_search(e.exMs.begin(), e.exMs.end(), start);
    };
    auto firstAfter = [&](qint64 alarmMs) {
        return size_t(std::upper_bound(d.begin(), d.end(), alarmMs - shiftMs) - d.begin());
    };
    // Excluded starts among d[a, b).
    auto excludedIn = [&](size_t a, size_t b) {
        qint64 n = 0;
        if (a >= b)
            return n;
        for (auto it = std::lower_bound(e.exMs.begin(), e.exMs.end(), d[a]);
             it != e.exMs.end() && *it <= d[b - 1]; ++it) {
            --left;
            if (std::binary_search(d.begin() + qsizetype(a), d.begin() + qsizetype(b), *it))
                ++n;
        }
        return n;
    };
    --left;
    const size_t lo = firstAfter(position);
    const size_t lateEnd = std::max(lo, firstAfter(lateMs));
    const size_t toEnd = std::max(lateEnd, firstAfter(toMs));
    f.late = qint64(lateEnd - lo) - excludedIn(lo, lateEnd);
    f.recent = qint64(toEnd - lateEnd) - excludedIn(lateEnd, toEnd);
    for (size_t k = toEnd; f.recent > 0 && k > lateEnd; --k)
        if (!excluded(d[k - 1])) {
            f.newest = Hit{d[k - 1] + shiftMs, d[k - 1], d[k - 1] + shiftMs};
            break;
        }
    size_t k = toEnd;
    while (k < d.size() && excluded(d[k]))
        ++k;
    if (k < d.size())
        f.next = Hit{d[k] + shiftMs, d[k], d[k] + shiftMs};
    else
        f.ended = true;
    return f;
}

// A rule whose occurrences are its start and the whole steps after it: a
// look is counted, not walked.
Found findOnLattice(const Event& e, qint64 shiftMs, qint64 fromWall, qint64 lateWall, qint64 toWall,
                    qint64& left) {
    Found f;
    const qint64 first = startWall(e);
    const qint64 step = e.stepSecs;
    const qint64 last = std::min(e.untilWall, kLastWall);
    left -= 4;
    // Occurrences at or before `w`.
    auto count = [&](qint64 w) -> qint64 {
        const qint64 c = std::min(w, last);
        return c < first ? 0 : (c - first) / step + 1;
    };
    auto excluded = [&](qint64 w) {
        --left;
        return std::binary_search(e.exWalls.begin(), e.exWalls.end(), w);
    };
    // Excluded occurrences in (a, b].
    auto excludedIn = [&](qint64 a, qint64 b) {
        qint64 n = 0;
        for (auto it = std::upper_bound(e.exWalls.begin(), e.exWalls.end(), a);
             it != e.exWalls.end() && *it <= b; ++it) {
            --left;
            if (*it >= first && *it <= last && (*it - first) % step == 0)
                ++n;
        }
        return n;
    };
    auto hit = [&](qint64 w) {
        const qint64 start = momentMs(e, w);
        return Hit{start + shiftMs, start, w};
    };
    const qint64 lateTo = std::max(fromWall, lateWall);
    const qint64 toTo = std::max(lateTo, toWall);
    const qint64 lo = count(fromWall), lateEnd = count(lateTo), toEnd = count(toTo);
    f.late = lateEnd - lo - excludedIn(fromWall, lateTo);
    f.recent = toEnd - lateEnd - excludedIn(lateTo, toTo);
    for (qint64 k = toEnd - 1; f.recent > 0 && k >= lateEnd; --k)
        if (!excluded(first + k * step)) {
            f.newest = hit(first + k * step);
            break;
        }
    for (qint64 k = toEnd;; ++k) {
        const qint64 w = first + k * step;
        if (w > last) {
            f.ended = true;
            break;
        }
        if (!excluded(w)) {
            f.next = hit(w);
            break;
        }
    }
    return f;
}

constexpr qint64 kLookAheadSecs = 86400;

Found findByLibical(const Event& e, qint64 shiftMs, qint64 fromWall, qint64 lateWall, qint64 toWall,
                    qint64& left) {
    Found f;
    std::optional<icalrecurrencetype> rule = ruleOf(e);
    if (!rule) {
        f.ended = true;
        return f;
    }
    // Its end is in untilWall: a walk that begins later counts nothing.
    rule->count = 0;
    auto hit = [&](qint64 w) {
        const qint64 start = momentMs(e, w);
        return Hit{start + shiftMs, start, w};
    };
    // A rule may go a long way without an occurrence: the walk looks a day
    // beyond `toWall`, and the event is looked at again from there.
    Walk walk(e, *rule, fromWall + 1, std::max(fromWall, toWall) + kLookAheadSecs, left);
    qint64 newest = 0;
    for (;;) {
        qint64 w = 0;
        const Walk::Next n = walk.next(w);
        if (n == Walk::Next::End) {
            if (walk.stopsAtTo())
                f.reached = std::max(fromWall, walk.reached());
            else
                f.ended = true;
            break;
        }
        if (n == Walk::Next::OutOfBudget) {
            f.reached = std::max(fromWall, walk.reached());
            break;
        }
        if (w <= fromWall || std::binary_search(e.exWalls.begin(), e.exWalls.end(), w))
            continue;
        if (w <= lateWall) {
            ++f.late;
        } else if (w <= toWall) {
            ++f.recent;
            newest = w;
        } else {
            f.next = hit(w);
            break;
        }
    }
    if (f.recent > 0)
        f.newest = hit(newest);
    return f;
}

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
    cal->link();
    cal->index();
    return splitter.sawCalendar() ? cal : nullptr;
}

ReminderCalendar::ReadResult ReminderCalendar::read(const QString& path, const std::atomic_bool& stop,
                                                    const QDateTime& scheduleFrom) {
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
        // A line longer than the buffer comes in pieces.
        if (buffer[n - 1] != '\n') {
            line.append(buffer.data(), n);
        } else if (line.isEmpty()) {
            splitter.addLine(QByteArrayView(buffer.data(), n));
        } else {
            line.append(buffer.data(), n);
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
    cal->link();
    cal->index();
    if (scheduleFrom.isValid() && !stop.load(std::memory_order_relaxed))
        r.schedule = std::make_shared<ReminderSchedule>(cal, scheduleFrom, kMaxOccurrencesPerRead);
    r.calendar = std::move(cal);
    return r;
}

// An occurrence moved or changed (RECURRENCE-ID) takes the place of the one
// it names in its event, wherever it stands in the file: that one is taken
// out, and the moved one stands on its own, with the event's alarms and
// subject when it has none of its own. A cancelled event or occurrence gives
// no reminder.
void ReminderCalendar::link() {
    QMultiHash<QString, size_t> series;
    for (size_t i = 0; i < m_events.size(); ++i)
        if (m_events[i].recurrenceIdMs == kNone)
            series.insert(m_events[i].uid, i);
    for (Event& moved : m_events) {
        if (moved.recurrenceIdMs == kNone)
            continue;
        for (auto it = series.constFind(moved.uid); it != series.constEnd() && it.key() == moved.uid; ++it) {
            Event& master = m_events[*it];
            master.exMs.push_back(moved.recurrenceIdMs);
            moved.cancelled = moved.cancelled || master.cancelled;
            if (moved.alarms.isEmpty())
                moved.alarms = master.alarms;
            if (moved.subject.isEmpty())
                moved.subject = master.subject;
        }
    }
    std::erase_if(m_events, [](const Event& e) { return e.cancelled || e.alarms.isEmpty(); });
    for (Event& e : m_events) {
        sortUnique(e.exMs);
        e.exWalls.clear();
        e.exWalls.reserve(e.exMs.size());
        for (qint64 ms : e.exMs)
            e.exWalls.push_back(wallOfMs(e, ms));
        sortUnique(e.exWalls);
        if (!e.dates.empty() && e.rule.isEmpty())
            e.dates.push_back(e.startMs);
        sortUnique(e.dates);
    }
}

void ReminderCalendar::index() {
    m_streams.clear();
    for (size_t i = 0; i < m_events.size(); ++i) {
        const Event& e = m_events[i];
        for (int j = 0; j < e.alarms.size(); ++j) {
            const qsizetype event = qsizetype(i);
            if (e.alarms.at(j).absolute) {
                m_streams.push_back({event, j, Stream::Kind::Single});
                continue;
            }
            if (!e.rule.isEmpty())
                m_streams.push_back({event, j, Stream::Kind::Rule});
            if (!e.dates.empty())
                m_streams.push_back({event, j, Stream::Kind::Dates});
            if (e.rule.isEmpty() && e.dates.empty())
                m_streams.push_back({event, j, Stream::Kind::Single});
        }
    }
}

qint64 ReminderCalendar::positionAt(size_t stream, qint64 ms) const {
    const Stream& s = m_streams[stream];
    if (s.kind != Stream::Kind::Rule)
        return ms;
    const Event& e = event(s.event);
    return wallBound(e, ms - shiftMsOf(e, e.alarms.at(s.alarm)));
}

qint64 ReminderCalendar::alarmAt(size_t stream, qint64 position) const {
    const Stream& s = m_streams[stream];
    if (s.kind != Stream::Kind::Rule)
        return position;
    const Event& e = event(s.event);
    return momentMs(e, position) + shiftMsOf(e, e.alarms.at(s.alarm));
}

ReminderCalendar::Found ReminderCalendar::find(size_t stream, qint64 position, qint64 lateMs, qint64 toMs,
                                               qint64& left) const {
    const Stream& s = m_streams[stream];
    const Event& e = event(s.event);
    const Alarm& a = e.alarms.at(s.alarm);
    const qint64 shiftMs = shiftMsOf(e, a);
    switch (s.kind) {
    case Stream::Kind::Single:
        return findSingle(e, a, position, lateMs, toMs, left);
    case Stream::Kind::Dates:
        return findDates(e, shiftMs, position, lateMs, toMs, left);
    case Stream::Kind::Rule:
        break;
    }
    const qint64 lateWall = wallBound(e, lateMs - shiftMs);
    const qint64 toWall = lateMs == toMs ? lateWall : wallBound(e, toMs - shiftMs);
    return e.stepSecs > 0 ? findOnLattice(e, shiftMs, position, lateWall, toWall, left)
                          : findByLibical(e, shiftMs, position, lateWall, toWall, left);
}

ReminderItem ReminderCalendar::item(size_t stream, const Hit& hit) const {
    const Stream& s = m_streams[stream];
    const Event& e = event(s.event);
    QString recurrence;
    if (s.kind != Stream::Kind::Single)
        recurrence = utcText(hit.startMs);
    else if (!e.alarms.at(s.alarm).absolute && e.recurrenceIdMs != kNone)
        recurrence = utcText(e.recurrenceIdMs);
    return ReminderItem{e.uid, recurrence, utcText(hit.alarmMs), e.subject,
                        QDateTime::fromMSecsSinceEpoch(hit.alarmMs, QTimeZone::utc())};
}

ReminderCalendar::Due ReminderCalendar::due(const QDateTime& from, const QDateTime& to) const {
    // The schedule does not own this calendar: it lives only here.
    const std::shared_ptr<const ReminderCalendar> self(std::shared_ptr<const ReminderCalendar>(), this);
    constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max() / 4;
    ReminderSchedule schedule(self, from, kUnbounded);
    const ReminderSchedule::Result r = schedule.check(to, from, std::numeric_limits<int>::max(), kUnbounded);
    Due d;
    d.reminders = r.reminders;
    d.exhausted = r.behind > 0;
    return d;
}
