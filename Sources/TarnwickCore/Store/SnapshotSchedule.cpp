/*
 * Turns a cadence and a last run into a due date, and maps cadences to and from their stored text.
 * Both schedule methods go through dueDate, so they agree on the date whenever a last run exists.
 */
#include "TarnwickCore/Store/SnapshotSchedule.h"

namespace tarnwick {

std::string_view rawValue(SnapshotCadence cadence) {
    switch (cadence) {
        case SnapshotCadence::off:
            return "off";
        case SnapshotCadence::daily:
            return "daily";
        case SnapshotCadence::weekly:
            return "weekly";
    }
    // Reached only by a value outside the enumerators, which then reads as off.
    return "off";
}

std::optional<SnapshotCadence> snapshotCadenceFromRawValue(std::string_view raw) {
    // Searching through rawValue keeps the texts in one place for both directions.
    for (SnapshotCadence cadence : kAllSnapshotCadences) {
        if (rawValue(cadence) == raw) return cadence;
    }
    return std::nullopt;
}

std::string_view displayName(SnapshotCadence cadence) {
    switch (cadence) {
        case SnapshotCadence::off:
            return "Off";
        case SnapshotCadence::daily:
            return "Daily";
        case SnapshotCadence::weekly:
            return "Weekly";
    }
    return "Off";
}

namespace {

// A daily run is 24 elapsed hours; a weekly one seven calendar days, so that a
// weekly snapshot keeps its wall-clock time across a daylight-saving change.
std::optional<Date> dueDate(SnapshotCadence cadence, Date run, const Calendar& calendar) {
    switch (cadence) {
        case SnapshotCadence::off:
            return std::nullopt;
        case SnapshotCadence::daily:
            return calendar.adding(run, CalendarField::hour, 24);
        case SnapshotCadence::weekly:
            return calendar.adding(run, CalendarField::day, 7);
    }
    return std::nullopt;
}

}  // namespace

bool SnapshotSchedule::isDue(Date now, std::optional<Date> lastRun,
                             const Calendar& calendar) const {
    // The last run must be checked before it is dereferenced below.
    if (!lastRun || cadence == SnapshotCadence::off) return false;
    const std::optional<Date> due = dueDate(cadence, *lastRun, calendar);
    // An absent due date short-circuits to false before it is dereferenced.
    return due && now >= *due;
}

std::optional<Date> SnapshotSchedule::nextDue(Date after, std::optional<Date> lastRun,
                                              const Calendar& calendar) const {
    // With no last run, weekly and `after` on 1 March give 8 March, yet isDue stays false until a
    // run is recorded.
    return dueDate(cadence, lastRun.value_or(after), calendar);
}

}  // namespace tarnwick
