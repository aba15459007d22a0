/*
 * Turns a typed reference into a position in the snapshot list, or into an error that can word
 * itself for the user. `resolveIndex` tries the two keywords first, refuses an empty text, then
 * gathers prefix matches in listing order; its answer is a position in `ids`, not in `order`. It
 * fills in the error's kind and texts, and `message` builds the sentence from them later,
 * recognising the keywords again by their text.
 */
#include "TarnwickCLIKit/SnapshotReference.h"

#include <algorithm>

#include "TarnwickCore/Support/PlainText.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

SnapshotReferenceError SnapshotReferenceError::notFound(std::string text) {
    return SnapshotReferenceError{Kind::notFound, std::move(text), {}};
}

SnapshotReferenceError SnapshotReferenceError::ambiguous(std::string prefix,
                                                         std::vector<std::string> matches) {
    return SnapshotReferenceError{Kind::ambiguous, std::move(prefix), std::move(matches)};
}

std::string SnapshotReferenceError::message() const {
    if (kind == Kind::ambiguous) {
        // Sorts a copy, so that `matches` itself keeps the listing's order.
        std::vector<std::string> sorted = matches;
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (const std::string& match : sorted) {
            if (!joined.empty()) joined += ", ";
            joined += match;
        }
        return "Snapshot prefix '" + displayText(text) +
               "' matches more than one snapshot: " + joined + ".";
    }
    // UUID texts are ASCII, and no other character lower-cases to an ASCII
    // letter that could match one, so ASCII lower-casing decides every match.
    const std::string lower = asciiLowercased(text);
    if (lower == "latest") return "No snapshots are stored.";
    if (lower == "previous") {
        return "There is no previous snapshot. `previous` is the second newest, so at least two "
               "snapshots have to be stored.";
    }
    return "No snapshot matches '" + displayText(text) + "'.";
}

namespace SnapshotReference {

Result<std::size_t, SnapshotReferenceError> resolveIndex(std::string_view reference,
                                                         const std::vector<std::size_t>& order,
                                                         const std::vector<Uuid>& ids) {
    const std::string lower = asciiLowercased(reference);
    if (lower == "latest") {
        if (order.empty()) return fail(SnapshotReferenceError::notFound("latest"));
        return order[0];
    }
    if (lower == "previous") {
        if (order.size() < 2) return fail(SnapshotReferenceError::notFound("previous"));
        return order[1];
    }
    // Every text starts with the empty text, so without this test an empty reference would pick a
    // lone snapshot or be called ambiguous.
    if (lower.empty()) return fail(SnapshotReferenceError::notFound(std::string(reference)));

    std::vector<std::size_t> matches;
    for (const std::size_t index : order) {
        if (asciiLowercased(ids[index].text()).starts_with(lower)) matches.push_back(index);
    }
    if (matches.empty()) return fail(SnapshotReferenceError::notFound(std::string(reference)));
    if (matches.size() == 1) return matches[0];
    // Several snapshots can share one UUID text. A reference typed in full then takes the first of
    // them in `order` instead of being refused as ambiguous.
    for (const std::size_t match : matches) {
        if (asciiLowercased(ids[match].text()) == lower) return match;
    }
    std::vector<std::string> texts;
    for (const std::size_t match : matches) texts.push_back(ids[match].text());
    return fail(SnapshotReferenceError::ambiguous(std::string(reference), std::move(texts)));
}

}  // namespace SnapshotReference

}  // namespace tarnwick
