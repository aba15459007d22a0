// TrashResult and EmptyTrashResult: the outcomes of one Trash request and of
// emptying the Trash, as the application's Trash actions report them, and the
// shapes of those actions as the application model holds them.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashProgress.h"
#include "TarnwickCore/Platform/TrashFolders.h"

namespace tarnwick {

// The outcome of one Trash request. Plain value; any thread. Every member
// has its initializer, so that a result written with some of them
// (`TrashResult{.cancelled = true}`) leaves the others empty, unwarned.
struct TrashResult {
    std::vector<FileURL> succeeded{};                        // moved, in request order
    std::vector<std::pair<FileURL, std::string>> failed{};  // refused or failed, with the message
    bool cancelled = false;                                  // the user declined; nothing moved
    std::optional<std::int64_t> bytesReclaimed{};            // filled by callers that know sizes
    // Items never tried: the request was stopped during the move (they are
    // in neither list).
    std::size_t notTried = 0;
    // What the move found of each item of `succeeded`, at the same index,
    // right before it moved (its identity and its folder's, its size and
    // time): what finds its node in a tree whatever form of the path the
    // request wrote. Shorter than `succeeded`, or an absent entry, where it
    // is not known (an action that does not tell, an item that moved inside
    // another one).
    std::vector<std::optional<platform::MovedItem>> movedItems{};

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

// The end of a Trash request, and optionally the progress through which
// its maker follows and can stop it. Made from any callable that takes a
// `TrashResult`, so a plain completion still serves; a completion without a
// progress is followed by nobody.
class TrashCompletion {
  public:
    TrashCompletion() = default;
    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, TrashCompletion> && std::invocable<F&, TrashResult>)
    TrashCompletion(F&& done) : done_(std::forward<F>(done)) {}
    TrashCompletion(std::function<void(TrashResult)> done, std::shared_ptr<TrashProgress> progress)
        : done_(std::move(done)), progress_(std::move(progress)) {}

    void operator()(TrashResult result) const {
        if (done_) done_(std::move(result));
    }
    // The progress the request reports to; may be null.
    const std::shared_ptr<TrashProgress>& progress() const { return progress_; }

  private:
    std::function<void(TrashResult)> done_;
    std::shared_ptr<TrashProgress> progress_;
};

// Moves `urls` to the Trash, asking first when `confirm` is true, and calls
// `done` exactly once with the outcome, on the GUI thread. Returns at once.
using TrashAction = std::function<void(std::vector<FileURL> urls, bool confirm, TrashCompletion done)>;

// The guards of a Trash request, one per URL (absent: none); see
// `platform::TrashGuard`.
using TrashGuards = std::vector<std::optional<platform::TrashGuard>>;

// `TrashAction` with a guard per URL: a guarded item moves only while its
// guard holds at its rename, else it fails with the guard's reason.
using GuardedTrashAction =
    std::function<void(std::vector<FileURL> urls, TrashGuards guards, bool confirm, TrashCompletion done)>;

// Empties the Trash after asking and calls `done` exactly once with the outcome,
// on the GUI thread. Returns at once.
using EmptyTrashAction = std::function<void(std::function<void(EmptyTrashResult)> done)>;

}  // namespace tarnwick
