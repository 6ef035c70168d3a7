#include "links/ReminderCalendar.h"

#include "links/ReminderSchedule.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QDate>
#include <QHash>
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

// A clock as the arithmetic below reads it, its zone resolved.
struct ClockOf {
    bool isDate;
    bool isUtc;
    const QTimeZone& zone;
};

ClockOf clockOf(const ReminderCalendar::Clock& c) {
    return {c.isDate, c.isUtc, c.zone.isValid() && !c.isDate ? c.zone : localZone()};
}

// The clock the rule is walked on: the event's own.
ClockOf walkClock(const Event& e) {
    return {e.isDate, e.isUtc, e.zone.isValid() && !e.isDate ? e.zone : localZone()};
}

// The clock its starts are read on: the moved start's, for a series moved
// from one occurrence on.
ClockOf startClock(const Event& e) {
    return e.movedClock ? clockOf(*e.movedClock) : walkClock(e);
}

qint64 momentMs(const ClockOf& c, qint64 wall) {
    if (c.isUtc)
        return wall * 1000;
    // A date's occurrence begins at its midnight.
    return momentSecsOf(c.zone, c.isDate ? wall - ((wall % 86400) + 86400) % 86400 : wall) * 1000;
}

qint64 wallOfMs(const ClockOf& c, qint64 ms) {
    const qint64 secs = floorDiv(ms, 1000);
    return c.isUtc ? secs : secs + offsetAt(c.zone, secs);
}

// The moment of the start the rule gives at `wall`.
qint64 startMsOf(const Event& e, qint64 wall) {
    return momentMs(startClock(e), wall + e.shiftWall);
}

// The last wall time of the event whose start is at or before `ms`: every
// later one is due after it. Wall times only ever move forward with moments,
// but in the hour a clock goes back the later ones map to earlier moments.
qint64 wallBound(const Event& e, qint64 ms) {
    const ClockOf c = startClock(e);
    qint64 w = wallOfMs(c, ms);
    if (c.isUtc)
        return w - e.shiftWall;
    if (c.isDate)
        return floorDiv(w, 86400) * 86400 + 86399 - e.shiftWall;
    if (momentMs(c, w + 1) <= ms) {
        qint64 lo = w + 1, hi = w + 3 * 3600;
        if (momentMs(c, hi) <= ms)
            return hi - e.shiftWall;
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            (momentMs(c, mid) <= ms ? lo : hi) = mid;
        }
        w = lo;
    }
    return w - e.shiftWall;
}

qint64 dayOfWall(qint64 wall) {
    return floorDiv(wall, 86400);
}

// A start the rule gives at `wall` that EXDATE or a moved occurrence takes
// out.
bool excludedWall(const Event& e, qint64 wall) {
    return std::binary_search(e.exDays.begin(), e.exDays.end(), dayOfWall(wall)) ||
           std::binary_search(e.exWalls.begin(), e.exWalls.end(), wall);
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

// Starts taken out of an event and added to it, as its EXDATE and RDATE
// give them.
struct Dates {
    std::vector<qint64> exMs;
    std::vector<qint64> exDays;
    std::vector<qint64> added;
};

void readDates(icalcomponent* ev, Dates& out) {
    for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype ex = icalproperty_get_exdate(x);
        // A date takes out whatever starts on that day of the event's clock.
        if (ex.is_date) {
            if (const QDate d(ex.year, ex.month, ex.day); d.isValid())
                out.exDays.push_back(d.toJulianDay() - kEpochJulianDay);
            continue;
        }
        const QDateTime t = toDateTime(ex, tzidOf(x));
        if (t.isValid())
            out.exMs.push_back(t.toMSecsSinceEpoch());
    }
    for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype d = icalproperty_get_rdate(x);
        const icaltimetype t = icaltime_is_null_time(d.time) ? d.period.start : d.time;
        if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
            continue;
        const QDateTime added = toDateTime(t, tzidOf(x));
        if (added.isValid())
            out.added.push_back(added.toMSecsSinceEpoch());
    }
}

// `readLeft`: what following rules with a COUNT may still cost this read.
// `dates`: the event's EXDATE and RDATE, read apart.
std::optional<Event> readEvent(icalcomponent* ev, qint64& readLeft, Dates&& dates) {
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
        icalparameter* range = icalproperty_get_first_parameter(recurrenceId, ICAL_RANGE_PARAMETER);
        e.thisAndFuture = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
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
    e.exMs = std::move(dates.exMs);
    e.exDays = std::move(dates.exDays);
    if (!recurrenceId)
        e.dates = std::move(dates.added);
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

// Only what the reminders need is handed to the iCalendar parser, so that a
// long description or attachment costs no memory; of each property only the
// first, as the reading looks at no other.
enum class Kept : quint8 {
    Uid,
    Summary,
    Sequence,
    Start,
    End,
    Duration,
    Rule,
    RecurrenceId,
    Status,
    Trigger,
    Action,
    None
};

Kept keptProperty(QByteArrayView name, bool inAlarm) {
    struct Name {
        const char* name;
        Kept kept;
        bool ofAlarm;
    };
    static const Name names[] = {
        {"UID", Kept::Uid, false},           {"SUMMARY", Kept::Summary, false},
        {"SEQUENCE", Kept::Sequence, false}, {"DTSTART", Kept::Start, false},
        {"DTEND", Kept::End, false},         {"DURATION", Kept::Duration, false},
        {"RRULE", Kept::Rule, false},        {"RECURRENCE-ID", Kept::RecurrenceId, false},
        {"STATUS", Kept::Status, false},     {"TRIGGER", Kept::Trigger, true},
        {"ACTION", Kept::Action, true}};
    for (const Name& n : names)
        if (n.ofAlarm == inAlarm && name.compare(QByteArrayView(n.name), Qt::CaseInsensitive) == 0)
            return n.kept;
    return Kept::None;
}

// The parser keeps at most 500 values of one line, and drops the rest
// without a word.
constexpr int kDatesPerLine = 400;

bool isDatesProperty(QByteArrayView name) {
    return name.compare(QByteArrayView("EXDATE"), Qt::CaseInsensitive) == 0 ||
           name.compare(QByteArrayView("RDATE"), Qt::CaseInsensitive) == 0;
}

// Where a property's value begins: after the first colon outside quotes.
qsizetype valueStart(QByteArrayView line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i + 1;
    }
    return -1;
}

// Cuts the text into its events, one at a time, and parses each alone. What
// is handed to the parser is bounded whatever the file holds: each property
// is cut to kMaxPropertyBytes, and only the first of each kind is kept;
// alarms past kMaxAlarmsPerEvent and other components inside an event are
// passed over; excluded and added dates are parsed apart, a piece at a time.
// Of the rows of one UID that are not moved occurrences (RECURRENCE-ID) only
// the one with the highest SEQUENCE is kept, the first of equals.
class EventSplitter {
public:
    EventSplitter(std::deque<Event>& events, ReminderCalendar::LeftOut& leftOut)
        : m_events(events), m_leftOut(leftOut) {}

    void addLine(QByteArrayView line) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (m_inEvent && m_property != Property::None)
                continueProperty(line.sliced(1));
            return;
        }
        endProperty();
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
            // The parser is handed the lines it needs as they are meant, not
            // as long as a file may make them.
            if (!m_inEvent && event) {
                startEvent();
                append("BEGIN:VEVENT");
            } else if (m_inEvent) {
                ++m_depth;
                if (m_skipFrom > 0)
                    return;
                if (m_depth == 1 && valueIs("VALARM") && m_alarms < ReminderCalendar::kMaxAlarmsPerEvent) {
                    ++m_alarms;
                    m_keptInAlarm = 0;
                    append("BEGIN:VALARM");
                    return;
                }
                if (m_depth == 1 && valueIs("VALARM"))
                    ++m_leftOut.alarms;
                m_skipFrom = m_depth;
            }
            return;
        }
        if (!m_inEvent)
            return;
        if (name.compare(QByteArrayView("END"), Qt::CaseInsensitive) == 0) {
            if (m_depth == 0) {
                if (valueIs("VEVENT")) {
                    append("END:VEVENT");
                    finishEvent();
                }
                return;
            }
            // Below the event only its alarms are kept.
            if (m_skipFrom == 0)
                append("END:VALARM");
            if (m_skipFrom == m_depth)
                m_skipFrom = 0;
            --m_depth;
            return;
        }
        if (m_skipFrom > 0)
            return;
        if (m_depth == 0 && isDatesProperty(name)) {
            m_property = Property::Dates;
            m_line = line.toByteArray();
            return;
        }
        const Kept kept = keptProperty(name, m_depth > 0);
        if (kept == Kept::None)
            return;
        quint32& seen = m_depth > 0 ? m_keptInAlarm : m_keptInEvent;
        const quint32 bit = 1u << quint32(kept);
        if (seen & bit)
            return;
        seen |= bit;
        m_property = Property::Kept;
        m_line = line.first(std::min(line.size(), ReminderCalendar::kMaxPropertyBytes)).toByteArray();
    }

    // The end of the text.
    void finish() {
        endProperty();
        // Which row each UID keeps is known once every row has been read.
        for (ReminderCalendar::SeriesRows& series : m_leftOut.namedSeries)
            if (const auto kept = m_series.constFind(series.uid); kept != m_series.cend())
                series.kept = summaryOf(*kept);
    }

    bool sawCalendar() const { return m_sawCalendar; }
    qint64& readLeft() { return m_readLeft; }

private:
    enum class Property : quint8 { None, Kept, Dates };

    void startEvent() {
        m_inEvent = true;
        m_depth = 0;
        m_skipFrom = 0;
        m_alarms = 0;
        m_keptInEvent = 0;
        m_chunk.clear();
        m_datesChunk.clear();
        m_dates = Dates();
    }

    void append(QByteArrayView line) {
        m_chunk.append(line);
        m_chunk.append("\r\n");
    }

    void continueProperty(QByteArrayView piece) {
        if (m_property == Property::Kept)
            piece = piece.first(
                std::clamp(ReminderCalendar::kMaxPropertyBytes - m_line.size(), qsizetype(0), piece.size()));
        m_line.append(piece);
    }

    void endProperty() {
        const Property property = std::exchange(m_property, Property::None);
        if (property == Property::Kept)
            append(m_line);
        else if (property == Property::Dates)
            splitDates();
        m_line.clear();
    }

    // A list of dates, however long, goes to the parser in lines of at most
    // kMaxPropertyBytes and kDatesPerLine values; a value that long is no
    // date, and is passed over.
    void splitDates() {
        const qsizetype begin = valueStart(m_line);
        if (begin < 0 || begin > ReminderCalendar::kMaxPropertyBytes)
            return;
        const QByteArrayView head = QByteArrayView(m_line).first(begin);
        QByteArray out = head.toByteArray();
        int inLine = 0;
        const QByteArrayView values = QByteArrayView(m_line).sliced(begin);
        for (qsizetype from = 0; from <= values.size();) {
            qsizetype comma = values.indexOf(',', from);
            if (comma < 0)
                comma = values.size();
            const QByteArrayView value = values.sliced(from, comma - from);
            from = comma + 1;
            if (value.isEmpty() || value.size() > ReminderCalendar::kMaxPropertyBytes / 16)
                continue;
            if (inLine == kDatesPerLine ||
                (inLine > 0 && out.size() + 1 + value.size() > ReminderCalendar::kMaxPropertyBytes)) {
                addDatesLine(std::exchange(out, head.toByteArray()));
                inLine = 0;
            }
            if (inLine > 0)
                out.append(',');
            out.append(value);
            ++inLine;
        }
        if (out.size() > head.size())
            addDatesLine(out);
    }

    void addDatesLine(const QByteArray& line) {
        m_datesChunk.append(line);
        m_datesChunk.append("\r\n");
        if (m_datesChunk.size() >= ReminderCalendar::kMaxPropertyBytes)
            parseDates();
    }

    void parseDates() {
        if (m_datesChunk.isEmpty())
            return;
        const QByteArray text = "BEGIN:VEVENT\r\n" + m_datesChunk + "END:VEVENT\r\n";
        m_datesChunk.clear();
        if (icalcomponent* root = icalparser_parse_string(text.constData())) {
            if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
                readDates(root, m_dates);
            icalcomponent_free(root);
        }
    }

    void finishEvent() {
        m_inEvent = false;
        parseDates();
        if (icalcomponent* root = icalparser_parse_string(m_chunk.constData())) {
            if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
                take(root);
            icalcomponent_free(root);
        }
        m_chunk.clear();
        m_dates = Dates();
    }

    // The series of a UID: the row with the highest SEQUENCE, the first of
    // equals. Another row is left out before it is read any further; one
    // that gives no reminders (it has no alarm) still takes the UID's place.
    struct Series {
        qsizetype at = -1; // in m_events, or -1 when the row kept was not read
        int sequence = 0;
    };

    // The summary of the row a series keeps, none when it gives no reminders.
    std::optional<QString> summaryOf(const Series& series) const {
        const Event* kept = series.at >= 0 ? &m_events[size_t(series.at)] : nullptr;
        return kept && !kept->alarms.isEmpty() ? std::optional(kept->subject) : std::nullopt;
    }

    void nameLeftOut(const QString& uid, std::optional<QString> summary) {
        ++m_namedRows;
        for (ReminderCalendar::SeriesRows& series : m_leftOut.namedSeries) {
            if (series.uid == uid) {
                series.leftOut.append(std::move(summary));
                return;
            }
        }
        m_leftOut.namedSeries.append({uid, std::nullopt, {std::move(summary)}});
    }

    void take(icalcomponent* root) {
        if (icalcomponent_get_first_property(root, ICAL_RECURRENCEID_PROPERTY)) {
            if (std::optional<Event> e = readEvent(root, m_readLeft, std::move(m_dates)))
                m_events.push_back(std::move(*e));
            return;
        }
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(root));
        // A row without a UID is a series of its own, which nothing moves.
        if (uid.isEmpty()) {
            if (std::optional<Event> e = readEvent(root, m_readLeft, std::move(m_dates)))
                m_events.push_back(std::move(*e));
            return;
        }
        const int sequence = icalcomponent_get_sequence(root);
        const auto found = m_series.find(uid);
        if (found != m_series.end()) {
            ++m_leftOut.seriesRows;
            const bool named = m_namedRows < ReminderCalendar::kNamedSeriesRows;
            if (sequence <= found->sequence) {
                if (named)
                    nameLeftOut(uid, icalcomponent_get_first_component(root, ICAL_VALARM_COMPONENT)
                                         ? std::optional(QString::fromUtf8(icalcomponent_get_summary(root))
                                                             .left(ReminderCalendar::kMaxSubjectChars))
                                         : std::nullopt);
                return;
            }
            // The row kept so far is left out. One not read gave no
            // reminders; its summary was not kept.
            if (named)
                nameLeftOut(uid, summaryOf(*found));
            found->sequence = sequence;
        }
        std::optional<Event> e = readEvent(root, m_readLeft, std::move(m_dates));
        if (found == m_series.end()) {
            Series s{-1, sequence};
            if (e) {
                s.at = qsizetype(m_events.size());
                m_events.push_back(std::move(*e));
            }
            m_series.insert(uid, s);
            return;
        }
        if (!e) {
            // The row kept gives no reminders: it stands for the UID's
            // series all the same, so that its moved occurrences keep
            // their own.
            if (found->at < 0)
                return;
            e.emplace();
            e->uid = uid;
        }
        if (found->at >= 0) {
            m_events[size_t(found->at)] = std::move(*e);
        } else {
            found->at = qsizetype(m_events.size());
            m_events.push_back(std::move(*e));
        }
    }

    std::deque<Event>& m_events;
    ReminderCalendar::LeftOut& m_leftOut;
    QHash<QString, Series> m_series;
    int m_namedRows = 0;
    QByteArray m_chunk;
    QByteArray m_datesChunk;
    Dates m_dates;
    QByteArray m_line; // the property being read, its lines unfolded
    Property m_property = Property::None;
    bool m_inEvent = false;
    bool m_sawCalendar = false;
    int m_depth = 0;
    int m_skipFrom = 0; // the depth of the component passed over, 0 for none
    int m_alarms = 0;
    quint32 m_keptInEvent = 0;
    quint32 m_keptInAlarm = 0;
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

// The added starts (RDATE), less those taken out, are kept in order: a look
// is a few searches.
Found findDates(const Event& e, qint64 shiftMs, qint64 position, qint64 lateMs, qint64 toMs, qint64& left) {
    Found f;
    const std::vector<qint64>& d = e.dates;
    auto firstAfter = [&](qint64 alarmMs) {
        return size_t(std::upper_bound(d.begin(), d.end(), alarmMs - shiftMs) - d.begin());
    };
    --left;
    const size_t lo = firstAfter(position);
    const size_t lateEnd = std::max(lo, firstAfter(lateMs));
    const size_t toEnd = std::max(lateEnd, firstAfter(toMs));
    f.late = qint64(lateEnd - lo);
    f.recent = qint64(toEnd - lateEnd);
    if (f.recent > 0)
        f.newest = Hit{d[toEnd - 1] + shiftMs, d[toEnd - 1], d[toEnd - 1] + shiftMs};
    if (toEnd < d.size())
        f.next = Hit{d[toEnd] + shiftMs, d[toEnd], d[toEnd] + shiftMs};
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
    auto dayTakenOut = [&](qint64 w) {
        --left;
        return std::binary_search(e.exDays.begin(), e.exDays.end(), dayOfWall(w));
    };
    // Excluded occurrences in (a, b]: those of the days taken out, then the
    // single starts taken out on other days.
    auto excludedIn = [&](qint64 a, qint64 b) {
        qint64 n = 0;
        if (b <= a)
            return n;
        for (auto it = std::lower_bound(e.exDays.begin(), e.exDays.end(), dayOfWall(a + 1));
             it != e.exDays.end() && *it <= dayOfWall(b); ++it) {
            --left;
            const qint64 from = std::max(a, *it * 86400 - 1), to = std::min(b, *it * 86400 + 86399);
            n += count(to) - count(from);
        }
        for (auto it = std::upper_bound(e.exWalls.begin(), e.exWalls.end(), a);
             it != e.exWalls.end() && *it <= b; ++it) {
            --left;
            if (*it >= first && *it <= last && (*it - first) % step == 0 &&
                !std::binary_search(e.exDays.begin(), e.exDays.end(), dayOfWall(*it)))
                ++n;
        }
        return n;
    };
    auto hit = [&](qint64 w) {
        const qint64 start = startMsOf(e, w);
        return Hit{start + shiftMs, start, w};
    };
    const qint64 lateTo = std::max(fromWall, lateWall);
    const qint64 toTo = std::max(lateTo, toWall);
    const qint64 lo = count(fromWall), lateEnd = count(lateTo), toEnd = count(toTo);
    f.late = lateEnd - lo - excludedIn(fromWall, lateTo);
    f.recent = toEnd - lateEnd - excludedIn(lateTo, toTo);
    // A day taken out is stepped over whole.
    for (qint64 k = toEnd - 1; f.recent > 0 && k >= lateEnd;) {
        const qint64 w = first + k * step;
        if (dayTakenOut(w)) {
            k = floorDiv(dayOfWall(w) * 86400 - 1 - first, step);
            continue;
        }
        --left;
        if (!std::binary_search(e.exWalls.begin(), e.exWalls.end(), w)) {
            f.newest = hit(w);
            break;
        }
        --k;
    }
    for (qint64 k = toEnd;;) {
        const qint64 w = first + k * step;
        if (w > last) {
            f.ended = true;
            break;
        }
        if (dayTakenOut(w)) {
            k = floorDiv(dayOfWall(w) * 86400 + 86399 - first, step) + 1;
            continue;
        }
        --left;
        if (!std::binary_search(e.exWalls.begin(), e.exWalls.end(), w)) {
            f.next = hit(w);
            break;
        }
        ++k;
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
        const qint64 start = startMsOf(e, w);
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
        if (w <= fromWall || excludedWall(e, w))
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

namespace {

std::atomic<ReminderCalendar::ReadingHook> readingHook{nullptr};

} // namespace

void ReminderCalendar::setReadingHook(ReadingHook hook) {
    readingHook.store(hook);
}

std::shared_ptr<ReminderCalendar> ReminderCalendar::parse(const QByteArray& text) {
    auto cal = std::make_shared<ReminderCalendar>();
    EventSplitter splitter(cal->m_events, cal->m_leftOut);
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    while (!buffer.atEnd())
        splitter.addLine(buffer.readLine());
    splitter.finish();
    cal->link(splitter.readLeft());
    cal->index();
    return splitter.sawCalendar() ? cal : nullptr;
}

namespace {

ReminderCalendar::ReadResult failed(const ReminderCalendar::ReadResult& from, const QString& why) {
    ReminderCalendar::ReadResult r;
    r.outcome = ReminderCalendar::Outcome::Failed;
    r.path = from.path;
    r.stamp = from.stamp;
    r.error = why;
    return r;
}

} // namespace

ReminderCalendar::ReadResult ReminderCalendar::read(const QString& path, const QByteArray& bytes,
                                                    const FileService::Stamp& stamp,
                                                    const std::atomic_bool& stop,
                                                    const QDateTime& scheduleFrom) {
    ReadResult r;
    r.path = path;
    r.stamp = stamp;
    // What the reading takes is freed however it ends.
    try {
        readInto(r, bytes, stop, scheduleFrom);
    } catch (const std::bad_alloc&) {
        r = failed(r, QStringLiteral("it ran out of memory"));
    } catch (const std::exception& e) {
        r = failed(r, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        r = failed(r, QStringLiteral("an unknown error"));
    }
    return r;
}

void ReminderCalendar::readInto(ReadResult& r, const QByteArray& bytes, const std::atomic_bool& stop,
                                const QDateTime& scheduleFrom) {
    auto cal = std::make_shared<ReminderCalendar>();
    EventSplitter splitter(cal->m_events, cal->m_leftOut);
    const QByteArrayView text(bytes);
    for (qsizetype at = 0; at < text.size();) {
        if (stop.load(std::memory_order_relaxed)) {
            r.outcome = Outcome::Stopped;
            return;
        }
        const qsizetype end = text.indexOf('\n', at);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        splitter.addLine(text.sliced(at, next - at));
        at = next;
    }
    splitter.finish();
    if (!splitter.sawCalendar()) {
        r.outcome = Outcome::NotCalendar;
        return;
    }
    if (const ReadingHook hook = readingHook.load())
        hook(r.path);
    cal->link(splitter.readLeft());
    cal->index();
    if (scheduleFrom.isValid() && !stop.load(std::memory_order_relaxed))
        r.schedule = std::make_shared<ReminderSchedule>(cal, scheduleFrom, kMaxOccurrencesPerRead);
    r.calendar = std::move(cal);
    r.outcome = Outcome::Read;
}

namespace {

// What an occurrence moved or changed leaves as it was stays as it was in its
// series.
void inherit(Event& moved, const Event& from) {
    moved.cancelled = moved.cancelled || from.cancelled;
    if (moved.alarms.isEmpty())
        moved.alarms = from.alarms;
    if (moved.subject.isEmpty())
        moved.subject = from.subject;
}

// The added starts of `series` in [fromMs, toMs), moved as `part` moves
// them.
std::vector<qint64> movedDates(const Event& series, const Event& part, qint64 fromMs, qint64 toMs) {
    std::vector<qint64> out;
    const auto end = std::lower_bound(series.dates.begin(), series.dates.end(), toMs);
    for (auto it = std::lower_bound(series.dates.begin(), series.dates.end(), fromMs); it < end; ++it)
        out.push_back(startMsOf(part, wallOfMs(walkClock(series), *it)));
    sortUnique(out);
    return out;
}

// The values of a sorted list in [from, to).
std::vector<qint64> within(const std::vector<qint64>& v, qint64 from, qint64 to) {
    return std::vector<qint64>(std::lower_bound(v.begin(), v.end(), from),
                               std::lower_bound(v.begin(), v.end(), to));
}

// What a series takes out and adds, each sorted once, and on its own clock.
void settle(Event& e) {
    const ClockOf clock = walkClock(e);
    sortUnique(e.exMs);
    sortUnique(e.exDays);
    e.exWalls.clear();
    e.exWalls.reserve(e.exMs.size());
    for (qint64 ms : e.exMs)
        e.exWalls.push_back(wallOfMs(clock, ms));
    sortUnique(e.exWalls);
    if (!e.dates.empty() && e.rule.isEmpty())
        e.dates.push_back(e.startMs);
    sortUnique(e.dates);
    std::erase_if(e.dates, [&](qint64 ms) {
        return std::binary_search(e.exMs.begin(), e.exMs.end(), ms) ||
               std::binary_search(e.exDays.begin(), e.exDays.end(), dayOfWall(wallOfMs(clock, ms)));
    });
}

// The alarms an event gives to follow, one per alarm and kind of start.
qsizetype streamsOf(const Event& e) {
    qsizetype n = 0;
    for (const ReminderCalendar::Alarm& a : e.alarms)
        n += a.absolute ? 1 : std::max(1, int(!e.rule.isEmpty()) + int(!e.dates.empty()));
    return n;
}

} // namespace

// An occurrence moved or changed (RECURRENCE-ID) takes the place of the one
// it names in its series (the one row of its UID without one), wherever it
// stands in the file: that one is taken out, and the moved one stands on its
// own, with the series' alarms and subject when it has none of its own. One
// that moves every later occurrence too (RANGE=THISANDFUTURE) cuts the series
// there (see cutSeries). A cancelled event or occurrence gives no reminder.
// Each override is looked up by its UID and the start it names, so that this
// costs what the file holds.
void ReminderCalendar::link(qint64& readLeft) {
    const size_t read = m_events.size();
    // Events that only stood for something else, or give nothing.
    std::vector<bool> drop(read, false);
    QHash<QString, size_t> seriesOf;
    for (size_t i = 0; i < read; ++i) {
        const Event& e = m_events[i];
        if (e.recurrenceIdMs != kNone)
            continue;
        if (e.cost.tooCostly) {
            drop[i] = true;
            ++m_skippedEvents;
            continue;
        }
        if (!e.uid.isEmpty())
            seriesOf.insert(e.uid, i);
    }
    QHash<size_t, std::vector<size_t>> cutsOf;
    for (size_t i = 0; i < read; ++i) {
        const Event& moved = m_events[i];
        if (moved.recurrenceIdMs == kNone)
            continue;
        const auto s = seriesOf.constFind(moved.uid);
        if (s == seriesOf.constEnd())
            continue;
        Event& series = m_events[*s];
        // A series of one occurrence has only that one to move.
        if (moved.thisAndFuture && (!series.rule.isEmpty() || !series.dates.empty())) {
            cutsOf[*s].push_back(i);
            drop[i] = true;
        } else {
            series.exMs.push_back(moved.recurrenceIdMs);
        }
    }
    for (size_t i = 0; i < read; ++i)
        if (m_events[i].recurrenceIdMs == kNone && !drop[i])
            settle(m_events[i]);
    QHash<size_t, std::vector<Part>> partsOf;
    for (auto it = cutsOf.begin(); it != cutsOf.end(); ++it)
        partsOf.insert(it.key(), cutSeries(it.key(), std::move(it.value()), readLeft, drop));
    cutsOf.clear();
    // A single occurrence moved takes what it leaves as it was from the part
    // of its series it belongs to.
    for (size_t i = 0; i < read; ++i) {
        Event& moved = m_events[i];
        if (moved.recurrenceIdMs == kNone || drop[i])
            continue;
        const auto s = seriesOf.constFind(moved.uid);
        if (s == seriesOf.constEnd())
            continue;
        const auto parts = partsOf.constFind(*s);
        if (parts == partsOf.constEnd()) {
            inherit(moved, m_events[*s]);
            continue;
        }
        const auto after = std::upper_bound(parts->begin(), parts->end(), moved.recurrenceIdMs,
                                            [](qint64 ms, const Part& p) { return ms < p.fromMs; });
        if (after != parts->begin())
            inherit(moved, m_events[std::prev(after)->event]);
    }
    // What is kept, as far as its alarms fit.
    qsizetype streams = 0;
    size_t kept = 0;
    for (size_t i = 0; i < m_events.size(); ++i) {
        Event& e = m_events[i];
        if (drop[i] || e.cancelled || e.alarms.isEmpty())
            continue;
        const qsizetype n = streamsOf(e);
        if (streams + n > kMaxAlarmStreams) {
            ++m_leftOut.events;
            continue;
        }
        streams += n;
        if (kept != i)
            m_events[kept] = std::move(e);
        ++kept;
    }
    m_events.resize(kept);
}

// A series moved from one occurrence on (RANGE=THISANDFUTURE) is cut there:
// from that occurrence on, its starts move as that one moved, with what it
// changed, up to where a later cut moves them again. The cuts are taken in
// the order of the occurrences they name, wherever they stand in the file,
// and each part made takes the place of its cut. A part costs the read what
// one occurrence does: past `readLeft` no more are made, and the series ends
// where the first cut not made begins. The parts of the series, the series
// itself first, in order.
std::vector<ReminderCalendar::Part> ReminderCalendar::cutSeries(size_t series, std::vector<size_t> cuts,
                                                                qint64& readLeft, std::vector<bool>& drop) {
    std::vector<Part> parts{{std::numeric_limits<qint64>::min(), series}};
    std::stable_sort(cuts.begin(), cuts.end(), [&](size_t a, size_t b) {
        return m_events[a].recurrenceIdMs < m_events[b].recurrenceIdMs;
    });
    const size_t made = size_t(std::clamp<qint64>(readLeft, 0, qint64(cuts.size())));
    readLeft -= qint64(made);
    m_leftOut.cuts += qsizetype(cuts.size() - made);
    const Event& whole = m_events[series];
    const ClockOf clock = walkClock(whole);
    const qint64 firstCut = m_events[cuts.front()].recurrenceIdMs;
    // Each part keeps only what it takes out of its own stretch, so that
    // many cuts of a series with many exclusions cost no more than both.
    Event shape = whole;
    shape.exMs = {};
    shape.exWalls = {};
    shape.exDays = {};
    shape.dates = {};
    for (size_t k = 0; k < cuts.size(); ++k) {
        const Event& cut = m_events[cuts[k]];
        const qint64 sinceWall = wallOfMs(clock, cut.recurrenceIdMs);
        Event& before = m_events[parts.back().event];
        before.untilWall = std::min(before.untilWall, sinceWall - 1);
        if (k == made)
            break;
        const qint64 toMs =
            k + 1 < cuts.size() ? m_events[cuts[k + 1]].recurrenceIdMs : std::numeric_limits<qint64>::max();
        const qint64 endWall =
            k + 1 < cuts.size() ? wallOfMs(clock, toMs) : std::numeric_limits<qint64>::max();
        Event part = shape;
        part.subject = cut.subject.isEmpty() ? before.subject : cut.subject;
        part.alarms = cut.alarms.isEmpty() ? before.alarms : cut.alarms;
        part.cancelled = cut.cancelled || whole.cancelled;
        part.durationSecs = cut.durationSecs;
        part.sinceWall = sinceWall;
        part.shiftWall = startWall(cut) - sinceWall;
        part.movedClock = Clock{cut.isDate, cut.isUtc, cut.zone};
        part.exWalls = within(whole.exWalls, sinceWall, endWall);
        part.exDays =
            within(whole.exDays, dayOfWall(sinceWall),
                   endWall == std::numeric_limits<qint64>::max() ? endWall : dayOfWall(endWall - 1) + 1);
        part.dates = movedDates(whole, part, cut.recurrenceIdMs, toMs);
        // The part takes the place of the cut that made it. A series of
        // added dates only ends with its dates.
        const qint64 fromMs = cut.recurrenceIdMs;
        drop[cuts[k]] = part.rule.isEmpty() && part.dates.empty();
        m_events[cuts[k]] = std::move(part);
        parts.push_back({fromMs, cuts[k]});
    }
    Event& first = m_events[series];
    std::erase_if(first.dates, [&](qint64 ms) { return ms >= firstCut; });
    drop[series] = first.rule.isEmpty() && first.dates.empty();
    return parts;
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
    return startMsOf(e, position) + shiftMsOf(e, e.alarms.at(s.alarm));
}

qint64 ReminderCalendar::firstAlarmMs(size_t stream) const {
    const Stream& s = m_streams[stream];
    const Event& e = event(s.event);
    const Alarm& a = e.alarms.at(s.alarm);
    switch (s.kind) {
    case Stream::Kind::Single:
        return singleMs(e, a);
    case Stream::Kind::Dates:
        return e.dates.front() + shiftMsOf(e, a);
    case Stream::Kind::Rule:
        break;
    }
    return alarmAt(stream, e.sinceWall == std::numeric_limits<qint64>::min() ? startWall(e) : e.sinceWall);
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
    // The part of a series moved from one occurrence on begins there.
    const qint64 fromWall =
        e.sinceWall == std::numeric_limits<qint64>::min() ? position : std::max(position, e.sinceWall - 1);
    return e.stepSecs > 0 ? findOnLattice(e, shiftMs, fromWall, lateWall, toWall, left)
                          : findByLibical(e, shiftMs, fromWall, lateWall, toWall, left);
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
