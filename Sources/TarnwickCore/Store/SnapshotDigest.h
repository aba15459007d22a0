// SnapshotDigest: the weekly growth digest. From the stored snapshots it
// tells which items grew during the past week, as up to three growths and one
// headline for a notification ("Projects grew by 5 GB this week, plus 1
// more").
//
// A pure function of its arguments: it reads no files and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Support/Calendar.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

// A headline and one to three growths, largest first. Equality compares both.
struct SnapshotDigest {
    // One grown item.
    struct Growth {
        std::string path;        // relative to the snapshot root, never "" (the root)
        std::int64_t bytes = 0;  // growth in the size mode; always positive

        bool operator==(const Growth&) const = default;
    };

    // The most growths a digest holds.
    static constexpr std::size_t kMaximumEntries = 3;

    std::string headline;
    std::vector<Growth> growth;

    // The digest of the past week, or absent when there is nothing to report.
    // The latest snapshot (greatest `createdAt`, the earliest in the array
    // among equals) is compared with the baseline: the newest other snapshot
    // (different id) of the same root taken at or before `now` minus seven
    // calendar days (an equal date qualifies; among equals the earliest in the
    // array). Grown and added items of at least max(`minimumGrowth`, 0) bytes
    // in `sizeMode`, other than the root, are candidates; a candidate is
    // dropped when another candidate encloses it and grew by at least 0.8
    // times as much (a dropped candidate still drops others). The rest,
    // largest first (stable), make the growths, at most three. Absent with
    // fewer than two snapshots, without a baseline, when the calendar cannot
    // compute the cutoff, or without any growth. Never fails; any thread.
    static std::optional<SnapshotDigest> make(const std::vector<ScanSnapshot>& snapshots, Date now,
                                              const Calendar& calendar, std::int64_t minimumGrowth,
                                              SizeMode sizeMode);

    // The latest date a baseline of `make` may have: `now` minus seven
    // calendar days; absent when the calendar cannot compute it. Lets a
    // caller read only the snapshots `make` can use. Pure.
    static std::optional<Date> baselineCutoff(Date now, const Calendar& calendar);

    // The headline: the first growth's display name + " grew by " + its bytes
    // (ByteFormatter, "0 bytes" for zero) + " this week"; when the list holds
    // any number of growths other than one, " this week, plus " + (count - 1)
    // + " more" instead. An empty list gives an empty text.
    static std::string makeHeadline(const std::vector<Growth>& growth, std::string_view rootPath);

    // The text after the last "/" of a non-empty path (the whole path when it
    // has no "/" or nothing follows the last one); for "" the last component
    // of `rootPath`, or `rootPath` itself when that is empty.
    static std::string displayName(std::string_view path, std::string_view rootPath);

    bool operator==(const SnapshotDigest&) const = default;
};

}  // namespace tarnwick
