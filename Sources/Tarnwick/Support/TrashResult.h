// TrashResult and EmptyTrashResult: the outcomes of one Trash request and of
// emptying the Trash, as the application's Trash actions report them, and the
// shapes of those actions as the application model holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "TarnwickCore/Platform/TrashFolders.h"

namespace tarnwick {

// The outcome of one Trash request. Plain value; any thread.
struct TrashResult {
    std::vector<FileURL> succeeded;                         // moved, in request order
    std::vector<std::pair<FileURL, std::string>> failed;   // refused or failed, with the message
    bool cancelled = false;                                // the user declined; nothing moved
    std::optional<std::int64_t> bytesReclaimed;            // filled by callers that know sizes

    bool operator==(const TrashResult&) const = default;
};

// The outcome of emptying the Trash. Equal when the kinds and payloads are.
struct EmptyTrashResult {
    enum class Kind { emptied, failed, cancelled, timedOut };
    Kind kind = Kind::cancelled;
    std::optional<std::int64_t> itemCount;  // `emptied` only: items counted before emptying
    std::string message;                    // `failed` only: the Trash service's text

    static EmptyTrashResult emptied(std::optional<std::int64_t> itemCount) {
        return {Kind::emptied, itemCount, {}};
    }
    static EmptyTrashResult failed(std::string message) {
        return {Kind::failed, std::nullopt, std::move(message)};
    }
    static EmptyTrashResult cancelled() { return {Kind::cancelled, std::nullopt, {}}; }
    static EmptyTrashResult timedOut() { return {Kind::timedOut, std::nullopt, {}}; }

    bool operator==(const EmptyTrashResult&) const = default;
};

// Moves `urls` to the Trash, asking first when `confirm` is true, and calls
// `done` exactly once with the outcome, on the GUI thread. Returns at once.
using TrashAction = std::function<void(std::vector<FileURL> urls, bool confirm,
                                       std::function<void(TrashResult)> done)>;

// The guards of a Trash request, one per URL (absent: none); see
// `platform::TrashGuard`.
using TrashGuards = std::vector<std::optional<platform::TrashGuard>>;

// `TrashAction` with a guard per URL: a guarded item moves only while its
// guard holds at its rename, else it fails with the guard's reason.
using GuardedTrashAction = std::function<void(std::vector<FileURL> urls, TrashGuards guards, bool confirm,
                                              std::function<void(TrashResult)> done)>;

// Empties the Trash after asking and calls `done` exactly once with the outcome,
// on the GUI thread. Returns at once.
using EmptyTrashAction = std::function<void(std::function<void(EmptyTrashResult)> done)>;

}  // namespace tarnwick
