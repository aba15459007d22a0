// CleanupBanners: the texts of the model's message banner that tell the
// outcome of queueing, of a move to the Trash and of emptying the Trash, in
// one place for the cleanup queue, the application model and the Space
// Savers screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Models/QueuePipeline.h"
#include "Tarnwick/Support/TrashResult.h"

namespace tarnwick {

struct CleanupBanners {
    // "<n> item(s) queued for reclaim."
    static std::string queuedBanner(std::size_t count);
    // The banner of a Trash batch; absent when nothing moved or failed. With
    // `movedName`, a single moved item is named by it instead of counted.
    static std::optional<std::string> trashBatchBanner(const TrashResult& result,
                                                       const std::optional<std::string>& movedName = {});
    // The banner of emptying the Trash; absent when the user declined.
    static std::optional<std::string> emptyTrashBanner(const EmptyTrashResult& result);
    // The banner of a queue step whose work failed for `reason`: the intake
    // of `count` URLs, the pruning after a move (which asks for a rescan: the
    // tree still shows what moved) or the Trash request.
    static std::string failedStepBanner(QueueStep step, std::size_t count, const std::string& reason);
    // Whether a banner asks for a rescan (it ends in " Rescan to refresh.").
    static bool asksForRescan(std::string_view banner);
};

}  // namespace tarnwick
