/*
 * Compares the newest snapshot with one of the same root at least a week old and boils the
 * difference down to a few growing paths and one headline. `make` drives it: it picks the two
 * snapshots, lets `SnapshotDelta::compare` find the changes, drops growth that an enclosing path
 * already accounts for, sorts the rest by size and passes the capped list to `makeHeadline`. Each
 * stage that finds nothing to work with ends in an absent result, so a digest that is returned has
 * a first entry. Nothing is kept between calls; the time and calendar come from the caller.
 */
#include "TarnwickCore/Store/SnapshotDigest.h"

#include <algorithm>

#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

using Change = SnapshotDelta::Change;

// The snapshot with the greatest date among those `accept` lets through; the
// first in the array wins among equal dates.
template <typename Accept>
const ScanSnapshot* newest(const std::vector<ScanSnapshot>& snapshots, Accept&& accept) {
    const ScanSnapshot* best = nullptr;
    for (const ScanSnapshot& snapshot : snapshots) {
        if (!accept(snapshot)) continue;
        if (best == nullptr || snapshot.createdAt > best->createdAt) best = &snapshot;
    }
    return best;
}

// The separator check keeps siblings apart: "/a/b" encloses "/a/b/c" but not "/a/bc". A path
// doesn't enclose itself.
bool encloses(const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

}  // namespace

std::optional<Date> SnapshotDigest::baselineCutoff(Date now, const Calendar& calendar) {
    // Calendar days, so that a week across a daylight-saving change is not
    // taken as 168 hours.
    return calendar.adding(now, CalendarField::day, -7);
}

std::optional<SnapshotDigest> SnapshotDigest::make(const std::vector<ScanSnapshot>& snapshots,
                                                   Date now, const Calendar& calendar,
                                                   std::int64_t minimumGrowth, SizeMode sizeMode) {
    // Two snapshots are the least a comparison needs, and this check also guarantees that `latest`
    // below is not null.
    if (snapshots.size() < 2) return std::nullopt;
    const ScanSnapshot* latest = newest(snapshots, [](const ScanSnapshot&) { return true; });
    const std::optional<Date> cutoff = baselineCutoff(now, calendar);
    if (!cutoff) return std::nullopt;
    // The cutoff counts back from `now`, not from the latest snapshot. With `now` on the 15th and
    // snapshots from the 1st, 7th, 12th and 15th, the cutoff is the 8th and the 7th is chosen.
    const ScanSnapshot* baseline = newest(snapshots, [&](const ScanSnapshot& snapshot) {
        return snapshot.id != latest->id && snapshot.rootPath == latest->rootPath &&
               snapshot.createdAt <= *cutoff;
    });
    if (baseline == nullptr) return std::nullopt;

    const SnapshotDelta delta = SnapshotDelta::compare(
        *baseline, *latest, std::max<std::int64_t>(minimumGrowth, 0), sizeMode);
    // These pointers refer into `delta.changes`, so `delta` must stay alive and unchanged until
    // the entries are copied into the digest.
    std::vector<const Change*> candidates;
    for (const Change& change : delta.changes) {
        if (change.delta >= 1 && !change.path.empty() &&
            (change.kind == Change::Kind::grew || change.kind == Change::Kind::added)) {
            candidates.push_back(&change);
        }
    }
    // Every candidate may drop another, including one that is itself dropped:
    // a growth mostly explained by an enclosing one adds nothing to report.
    std::vector<const Change*> kept;
    for (const Change* candidate : candidates) {
        const bool explained =
            std::any_of(candidates.begin(), candidates.end(), [&](const Change* other) {
                // The enclosing growth may be smaller than the candidate's when something else
                // beneath it shrank. A candidate of 100 is dropped under an enclosing 85 (80 <=
                // 85) but kept under 70.
                return other->path != candidate->path && encloses(other->path, candidate->path) &&
                       0.8 * static_cast<double>(candidate->delta) <=
                           static_cast<double>(other->delta);
            });
        if (!explained) kept.push_back(candidate);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Change* a, const Change* b) { return a->delta > b->delta; });
    if (kept.empty()) return std::nullopt;

    SnapshotDigest digest;
    for (std::size_t index = 0; index < std::min(kept.size(), kMaximumEntries); ++index) {
        digest.growth.push_back({kept[index]->path, kept[index]->delta});
    }
    digest.headline = makeHeadline(digest.growth, latest->rootPath);
    return digest;
}

std::string SnapshotDigest::makeHeadline(const std::vector<Growth>& growth,
                                         std::string_view rootPath) {
    if (growth.empty()) return {};
    const Growth& top = growth.front();
    std::string text = displayName(top.path, rootPath) + " grew by " +
                       ByteFormatter::string(top.bytes, "0 bytes") + " this week";
    // Counts only the entries left after the cap, not every growth found.
    if (growth.size() != 1) text += ", plus " + std::to_string(growth.size() - 1) + " more";
    return text;
}

std::string SnapshotDigest::displayName(std::string_view path, std::string_view rootPath) {
    const std::string_view shown = path.empty() ? rootPath : path;
    // Nothing follows the last "/": the text is shown whole.
    if (shown.ends_with('/')) return std::string(shown);
    return PathUtil::lastComponent(shown);
}

}  // namespace tarnwick
