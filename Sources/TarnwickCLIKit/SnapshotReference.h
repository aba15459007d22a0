// Snapshot references of the command-line tool: "latest", "previous", a full
// snapshot UUID or a unique prefix of one, in any letter case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

// A reference that did not resolve. Equality compares every field.
struct SnapshotReferenceError {
    enum class Kind : std::uint8_t {
        notFound,   // `text`: the reference as typed, or "latest"/"previous"
        ambiguous,  // `text`: the prefix as typed; `matches`: the UUID texts
    };

    Kind kind = Kind::notFound;
    std::string text;
    std::vector<std::string> matches;  // ambiguous only, in the listing's order

    static SnapshotReferenceError notFound(std::string text);
    static SnapshotReferenceError ambiguous(std::string prefix, std::vector<std::string> matches);

    // The user text: "No snapshots are stored." (latest),
    // "There is no previous snapshot. `previous` is the second newest, so at
    // least two snapshots have to be stored." (previous), "No snapshot matches
    // '<text>'.", or "Snapshot prefix '<prefix>' matches more than one
    // snapshot: <UUID texts sorted ascending, joined by ", ">.". The typed text
    // is shown with control characters escaped.
    std::string message() const;

    bool operator==(const SnapshotReferenceError&) const = default;
};

namespace SnapshotReference {

// Resolves `reference` among `snapshots` (`ScanSnapshot` or
// `SnapshotSummary`), taken in the order of `listedBefore` whatever their
// order in the vector: "latest" is the first, "previous" the second (any
// letter case); otherwise every snapshot whose UUID text begins with the
// reference, compared without letter case. One match answers it; several
// answer the first whose UUID equals the reference in full, else `ambiguous`.
// An empty reference matches nothing. Pure; any thread. A braced list of
// snapshots is taken as `ScanSnapshot` values.
template <typename Snapshot = ScanSnapshot>
[[nodiscard]] Result<Snapshot, SnapshotReferenceError> resolve(
    std::string_view reference, const std::vector<Snapshot>& snapshots);

// The core of `resolve`: `order` lists the snapshots' positions in listing
// order and `ids` their UUIDs; answers the position of the match.
[[nodiscard]] Result<std::size_t, SnapshotReferenceError> resolveIndex(
    std::string_view reference, const std::vector<std::size_t>& order,
    const std::vector<Uuid>& ids);

template <typename Snapshot>
Result<Snapshot, SnapshotReferenceError> resolve(std::string_view reference,
                                                 const std::vector<Snapshot>& snapshots) {
    std::vector<std::size_t> order(snapshots.size());
    std::vector<Uuid> ids;
    ids.reserve(snapshots.size());
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        order[i] = i;
        ids.push_back(snapshots[i].id);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return listedBefore(snapshots[a], snapshots[b]);
    });
    auto index = resolveIndex(reference, order, ids);
    if (!index) return fail(index.error());
    return snapshots[*index];
}

}  // namespace SnapshotReference

}  // namespace tarnwick
