/*
 * Turns the outcome of a cleanup action into one line of text. The functions keep no state and set
 * no banner themselves: the caller shows what they return, and an absent text means there is
 * nothing to tell. Texts about a tree that no longer matches the disk end in a shared hint, by
 * which `asksForRescan` later recognizes them.
 */
#include "Tarnwick/Models/CleanupBanners.h"

#include <cstdint>

#include "TarnwickCore/Support/CountText.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// Has to stay the very end of a text that carries it: `asksForRescan` tests the ending, and
// `CleanupQueue` relies on that to drop the banner after a rescan.
constexpr std::string_view kRescanHint = " Rescan to refresh.";

}  // namespace

std::string CleanupBanners::queuedBanner(std::size_t count) {
    return countText(count, "item") + " queued for reclaim.";
}

std::optional<std::string> CleanupBanners::trashBatchBanner(const TrashResult& result,
                                                           const std::optional<std::string>& movedName) {
    const std::size_t moved = result.succeeded.size();
    const std::size_t failed = result.failed.size();
    if (moved == 0 && failed == 0) return std::nullopt;
    std::string first;
    // `front()` is valid only with a failure present. Just the first one is told, as the last part
    // of its path and its reason.
    if (failed > 0) {
        first = utf8OneLine(PathUtil::lastComponent(result.failed.front().first.path)) + ": " +
                result.failed.front().second;
    }
    // The name is used for exactly one moved item; with three moved, `movedName` is ignored and
    // the count stands.
    const std::string what = movedName && moved == 1 ? *movedName : countText(moved, "item");
    if (moved > 0 && failed == 0) return what + " moved to Trash." + std::string(kRescanHint);
    if (moved > 0) {
        return what + " moved to Trash, " + std::to_string(failed) +
               " failed \u2014 first: " + first + "." + std::string(kRescanHint);
    }
    // Nothing moved, so the tree is still right and no rescan is asked for.
    if (failed == 1) return "Could not trash " + first;
    return "Could not trash " + std::to_string(failed) + " items \u2014 first: " + first;
}

std::optional<std::string> CleanupBanners::emptyTrashBanner(const EmptyTrashResult& result) {
    switch (result.kind) {
        case EmptyTrashResult::Kind::emptied: {
            // An unknown count reads as zero and gives the text without a number.
            const std::int64_t count = result.itemCount.value_or(0);
            if (count < 1) return "Trash emptied.";
            return "Trash emptied \u2014 " + std::to_string(count) +
                   (count == 1 ? " item removed." : " items removed.");
        }
        case EmptyTrashResult::Kind::failed:
            return "Couldn't empty the Trash: " + result.message;
        case EmptyTrashResult::Kind::timedOut:
            // Our own emptying stops at its time-out: nothing goes on working.
            return "Emptying the Trash is taking a while \u2014 some items are still in the Trash.";
        case EmptyTrashResult::Kind::cancelled:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string CleanupBanners::failedStepBanner(QueueStep step, std::size_t count, const std::string& reason) {
    switch (step) {
        case QueueStep::intake:
            return "Could not queue " + countText(count, "item") + " for reclaim: " + reason + ".";
        case QueueStep::pruning:
            return "Could not update the cleanup queue after the move: " + reason + "." + std::string(kRescanHint);
        case QueueStep::trashRequest:
            return "Could not prepare the move to Trash: " + reason + ".";
    }
    return reason;
}

bool CleanupBanners::asksForRescan(std::string_view banner) { return banner.ends_with(kRescanHint); }

}  // namespace tarnwick
