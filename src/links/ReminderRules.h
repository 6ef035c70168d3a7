#pragma once

#include <QtGlobal>
#include <libical/ical.h>

// What following a repeating rule costs. Inside one call for the next
// occurrence libical steps from period to period, trying each time of day the
// rule lists, until it meets an occurrence; a never-matching monthly or
// yearly rule keeps it busy for a second or more. So a check pays for the
// steps as well as for the occurrences, in units of about one step each.
namespace ReminderRules {

// Looking at one event (its rule and times), starting an iterator, and
// expanding one month or year of a monthly or yearly rule, in steps.
constexpr qint64 kEventUnits = 4;
constexpr qint64 kIteratorUnits = 8;
constexpr qint64 kPeriodUnits = 5;

struct Cost {
    // Wall seconds of one step of a rule shorter than a month; 0 for monthly
    // and yearly rules, which step by months.
    qint64 stepSecs = 0;
    int stepMonths = 0;
    // Candidates tried at each step: the times of day (and, weekly, the
    // days) the rule lists.
    qint64 perStep = 1;
    // Monthly and yearly rules: the most periods one call may expand
    // without meeting an occurrence.
    qint64 idlePeriods = 0;
    // The rule repeats itself exactly on the wall clock after this many
    // seconds (see repeatSecs); 0 when it does not.
    qint64 repeatSecs = 0;
    // Following the rule could cost one event more than `maxUnits` in a
    // check, or the rule never gives an occurrence.
    bool tooCostly = false;
};

// The cost of `rule` for an event starting on `startYear`-`startMonth`-
// `startDay` (libical fills the parts a rule leaves out from its start).
Cost costOf(const icalrecurrencetype& rule, int startYear, int startMonth, int startDay, qint64 maxUnits);

// A whole number of periods after which the rule repeats itself exactly on
// the wall clock: its period, stretched to the day, week, hour or minute that
// its limiting parts (BYDAY, BYHOUR, ...) follow. Starting a rule again from
// its start shifted by such a span gives the occurrences of the original
// start; libical's "set start" and a start shifted by mere periods misplace
// those of rules shorter than a day whose start does not match their limits.
// 0 when no such span exists (a part that follows months or years).
qint64 repeatSecs(const icalrecurrencetype& rule);

// Leaves out the parts of a rule repeating every second, minute, hour or day
// that only limit it and list every value they can (BYMINUTE=0,...,59 on a
// secondly rule): libical follows such a rule as it follows the rule without
// them. Only for an interval of 1; with a longer one libical starts each
// minute or hour again at its first value.
void dropFullLimits(icalrecurrencetype& rule);

// When the occurrences of `rule` from `start` are exactly the start and every
// whole number of one step after it on the wall clock (a rule of seconds to
// weeks with no part that picks or limits times or days, other than one value
// that repeats the start's own), that step in seconds; otherwise 0. Such a
// rule is followed by arithmetic, without libical.
qint64 latticeSecs(const icalrecurrencetype& rule, const icaltimetype& start);

} // namespace ReminderRules
