#include "links/ReminderCalendar.h"

#include <QBuffer>
#include <QDate>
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
constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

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

qint64 monthIndexOfWall(qint64 wall) {
    const qint64 days = wall >= 0 ? wall / 86400 : -((-wall + 86399) / 86400);
    const QDate d = QDate::fromJulianDay(days + kEpochJulianDay);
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
        const ReminderRules::Cost& c = e.cost;
        const qint64 startUnits = kIteratorUnits + 2 * c.idlePeriods * kPeriodUnits;
        if (m_left < startUnits + 1) {
            m_outOfBudget = true;
            return;
        }
        m_left -= startUnits;
        m_cap = std::min({toWall, e.untilWall, kLastWall});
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

    qint64 begin() const { return m_begin; }
    bool outOfBudget() const { return m_outOfBudget; }

    Next next(qint64& wall) {
        if (m_outOfBudget)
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
            return m_capped ? Next::OutOfBudget : Next::End;
        }
        ++m_returned;
        wall = wallOf(t);
        m_left -= 1 + stepUnits(m_previous, wall);
        m_previous = std::max(m_previous, wall);
        return m_left < 0 ? Next::OutOfBudget : Next::Occurrence;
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
    bool m_capped = false;
    bool m_outOfBudget = false;
    int m_count = 0;
    int m_returned = 0;
    icalrecur_iterator* m_it = nullptr;
};

enum class Search { Found, None, Exhausted };

// The newest occurrence of a repeating event starting in (loWall, hiWall],
// not excluded. Looks back from hiWall over growing spans, so that finding
// the newest one costs a few occurrences whatever the event's age. Gives up
// when `left` runs out.
Search newestStart(const Event& e, const icalrecurrencetype& rule, qint64 loWall, qint64 hiWall, qint64& left,
                   qint64& found) {
    const qint64 first = startWall(e);
    if (hiWall < first || loWall >= hiWall || loWall >= e.untilWall)
        return Search::None;
    auto excluded = [&](qint64 wall) {
        return !e.exdates.isEmpty() && e.exdates.contains(momentOfWall(e, wall).toMSecsSinceEpoch());
    };
    // A rule begun again through "set start" (days and longer) walks from
    // the span's start in one go: it costs no more than the span.
    qint64 span = e.cost.repeatSecs == 0 ? hiWall - loWall : e.isDate ? 86400 : 1;
    qint64 walkedFrom = std::numeric_limits<qint64>::max();
    for (;;) {
        const qint64 from = std::max(loWall + 1, hiWall - span);
        const qint64 begin = Walk::beginOf(e, from);
        // A walk from where the last one began would look at the same.
        if (begin < walkedFrom) {
            Walk walk(e, rule, from, hiWall, left);
            bool any = false;
            for (;;) {
                qint64 wall = 0;
                const Walk::Next n = walk.next(wall);
                if (n == Walk::Next::OutOfBudget)
                    return Search::Exhausted;
                if (n == Walk::Next::End)
                    break;
                if (wall > loWall && wall <= hiWall && !excluded(wall)) {
                    any = true;
                    found = wall;
                }
            }
            if (any)
                return Search::Found;
            walkedFrom = begin;
        }
        if (begin <= loWall + 1 || begin <= first)
            return Search::None;
        span = span > (std::numeric_limits<qint64>::max() / 16) ? span : span * 8;
    }
}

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
bool keptProperty(const QByteArray& name) {
    static const char* const kept[] = {"UID",   "SUMMARY", "DTSTART", "DTEND", "DURATION",
                                       "RRULE", "EXDATE",  "TRIGGER", "ACTION"};
    for (const char* k : kept)
        if (name == k)
            return true;
    return false;
}

// `readLeft`: what following rules with a COUNT may still cost this read.
std::optional<Event> readEvent(icalcomponent* ev, qint64& readLeft) {
    icalproperty* startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
    if (!startProp || !alarm)
        return std::nullopt;
    Event e;
    e.uid = QString::fromUtf8(icalcomponent_get_uid(ev));
    e.subject = QString::fromUtf8(icalcomponent_get_summary(ev)).left(ReminderCalendar::kMaxSubjectChars);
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
        // The rule as the checks will follow it.
        if (std::optional<icalrecurrencetype> r = ruleOf(e)) {
            e.cost =
                ReminderRules::costOf(*r, e.year, e.month, e.day, ReminderCalendar::kMaxOccurrencesPerEvent);
            if (!icaltime_is_null_time(r->until))
                e.untilWall = wallOf(r->until) + (r->until.is_date && !e.isDate ? 86399 : 0);
            if (!e.cost.tooCostly && r->count > 0 && !resolveCount(e, *r, readLeft))
                e.cost.tooCostly = true;
        }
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
                if (std::optional<Event> e = readEvent(root, m_readLeft)) {
                    if (e->cost.tooCostly)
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
    qint64 m_readLeft = ReminderCalendar::kMaxOccurrencesPerRead;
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
                                            Progress* progress, int maxReminders) const {
    Due out;
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 toMs = to.toMSecsSinceEpoch();
    const qsizetype n = qsizetype(m_repeating.size());
    Progress fresh;
    Progress& p = progress ? *progress : fresh;
    if (qsizetype(p.reachedMs.size()) != n) {
        p.reachedMs.assign(size_t(n), fromMs);
        p.fixedNext = 0;
        p.next = 0;
    }
    QHash<qsizetype, ReminderItem> best;
    auto offer = [&](qsizetype i, const QDateTime& at, const QString& recurrence) {
        auto it = best.find(i);
        if (it == best.end() || at > it->due)
            best.insert(
                i, ReminderItem{m_events.at(i).uid, recurrence, utcText(at), m_events.at(i).subject, at});
    };
    auto full = [&](qsizetype i) { return best.size() >= maxReminders && !best.contains(i); };
    qint64 left = budget;

    // Alarms due once cost a unit each; those not handed out for want of
    // room come first next time.
    size_t k = std::max<size_t>(
        p.fixedNext, size_t(std::upper_bound(m_fixed.begin(), m_fixed.end(),
                                             std::pair<qint64, qsizetype>(fromMs, m_events.size())) -
                            m_fixed.begin()));
    for (; k < m_fixed.size() && m_fixed[k].first <= toMs; ++k) {
        if (full(m_fixed[k].second)) {
            out.tooMany = true;
            break;
        }
        if (--left < 0) {
            out.exhausted = true;
            break;
        }
        offer(m_fixed[k].second, QDateTime::fromMSecsSinceEpoch(m_fixed[k].first, QTimeZone::utc()),
              QString());
    }
    p.fixedNext = k;

    // Each repeating event may take its share of what is left, and is looked
    // at from where it got to; the next check begins with the first event
    // this one did not reach, so that every event has its turn.
    if (p.next < 0 || p.next >= n)
        p.next = 0;
    qsizetype j = 0;
    for (; j < n && !out.tooMany && left > 0; ++j) {
        const size_t r = size_t((p.next + j) % n);
        const qsizetype i = m_repeating[r];
        // Looked at up to `to` already (or the clock went back): nothing to do.
        if (p.reachedMs[r] >= toMs) {
            p.reachedMs[r] = toMs;
            continue;
        }
        if (full(i)) {
            out.tooMany = true;
            break;
        }
        const Event& e = m_events.at(i);
        std::optional<icalrecurrencetype> rule = ruleOf(e);
        if (!rule)
            continue;
        // Its end is in untilWall: a walk that begins later counts nothing.
        rule->count = 0;
        const qint64 loMs = std::max(fromMs, p.reachedMs[r]);
        const QDateTime lo = QDateTime::fromMSecsSinceEpoch(loMs, QTimeZone::utc());
        left -= ReminderRules::kEventUnits;
        const bool wholeShare = left >= kMaxOccurrencesPerEvent;
        qint64 share = std::max<qint64>(0, std::min<qint64>(left, kMaxOccurrencesPerEvent));
        const qint64 granted = share;
        bool done = true;
        for (const Alarm& a : e.alarms) {
            if (a.absolute)
                continue;
            const qint64 shift = a.offsetSecs + (a.relatedEnd ? e.durationSecs : 0);
            qint64 wall = 0;
            const Search s = newestStart(e, *rule, wallOfMoment(e, lo.addSecs(-shift)),
                                         wallOfMoment(e, to.addSecs(-shift)), share, wall);
            if (s == Search::Exhausted) {
                done = false;
                break;
            }
            if (s == Search::Found) {
                const QDateTime start = momentOfWall(e, wall);
                const QDateTime at = start.addSecs(shift);
                if (at.toMSecsSinceEpoch() > loMs && at <= to)
                    offer(i, at, utcText(start));
            }
        }
        left -= granted - share;
        if (done) {
            p.reachedMs[r] = toMs;
            continue;
        }
        out.exhausted = true;
        // Cut short by what was left of the check: this event comes first
        // next time. Past its own share it simply waits for its next turn.
        if (!wholeShare)
            break;
    }
    if (j < n && !out.tooMany)
        out.exhausted = true;
    p.next = n > 0 ? (p.next + j) % n : 0;
    out.spent = budget - left;
    out.reminders = best.values();
    std::stable_sort(out.reminders.begin(), out.reminders.end(),
                     [](const ReminderItem& a, const ReminderItem& b) {
                         return a.due != b.due ? a.due < b.due : a.uid < b.uid;
                     });
    return out;
}
