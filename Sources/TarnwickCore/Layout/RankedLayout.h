// Ranked rows.
//
// Provides `RankedLayout`, the pure engine that lists the largest items under
// a focus folder as numbered rows with their size and their share of the
// focus: the focus's own children, the largest files anywhere below it, or
// the largest folders anywhere below it; and the generic bounded top-K
// selection (`boundedTopK`) that keeps the K largest elements of a sequence
// by a 64-bit value in one pass.
//
// Everything here is a pure function over a finished, read-only tree: any
// thread may call it. Rows hold `NodeRef`s, so they keep the tree alive.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class RankedLayout {
  public:
    // Which nodes are ranked.
    enum class Mode : std::uint8_t {
        immediateChildren,  // the focus's own children
        largestFiles,       // the largest files anywhere below the focus
        largestFolders,     // the largest folders below the focus, the focus excluded
    };

    // One ranked row. Two rows are equal when their ids are equal.
    struct Row {
        // The identity of the row's node (the same node always gives the
        // same id).
        const FileNode* id = nullptr;
        // The ranked node; keeps the tree alive.
        NodeRef node;
        // 1 for the first row, then 2, 3, ... in row order.
        std::int64_t rank = 0;
        // The node's size over the focus's size, within 0...1; 0 when the
        // focus's size is below 1.
        double fraction = 0;
        // What the node counts for now under the size mode (the removed
        // set's `remainingSize`).
        std::int64_t size = 0;
        // The focus's files with all their names in it (see `SizedChild`),
        // ranked among its children: `node` is the focus, `size` what it
        // frees through them; `id` is null, so the row equals no node's.
        bool namedFiles = false;
        // For the named-files row: how many files it stands for.
        std::int64_t namedFileCount = 0;

        friend bool operator==(const Row& a, const Row& b) { return a.id == b.id; }
    };

    // At most `limit` rows for `focus`, best first. The fractions are
    // relative to what the focus counts for now (`removed.remainingSize`,
    // as a fresh scan of what is left sizes it). By mode:
    // - immediateChildren: the sized children of the focus (removed and
    //   zero-sized ones left out, size descending, then name ascending),
    //   in the reclaimable mode with the focus's named-files entry.
    // - largestFiles: the files of the subtree (the focus too, when it is a
    //   file) that are not removed, not hard-link duplicates (a file with
    //   several links is listed once, under the link the scan keeps as its
    //   owner; once that name is removed, under the name that took over its
    //   bytes, as a fresh scan of what is left lists it) and whose size under
    //   the mode is at least 1, ordered by that size (what the file counts
    //   for now, `removed.remainingSize`: the size each row shows), largest
    //   first; among equal sizes the one met first by a depth-first walk
    //   (last child first) comes first. One walk that skips removed
    //   subtrees, so no qualifying file is ever missing.
    // - largestFolders: the folders strictly below the focus that are not
    //   removed and whose size now (`removed.remainingSize`) is at least 1,
    //   largest first by that size; among equal sizes the one visited first
    //   by the same walk ranks first.
    // No rows for a null focus, a limit below 1 or a removed focus.
    static std::vector<Row> topItems(const NodeRef& focus, std::int64_t limit, SizeMode sizeMode,
                                     Mode mode, const RemovedNodes& removed);
    // The same, reading a shared snapshot of the removed set in place (null:
    // nothing removed), for rankings computed off the thread that owns the set.
    static std::vector<Row> topItems(const NodeRef& focus, std::int64_t limit, SizeMode sizeMode,
                                     Mode mode, const RemovedNodes::Snapshot& removed) {
        return topItems(focus, limit, sizeMode, mode, RemovedNodes::orNone(removed));
    }

    // The `limit` elements with the largest values, largest first, in one
    // pass over `elements`: `value` is called once per element; elements
    // whose value is below 1 are never returned; among equal values the
    // earlier element stays first, and a later one never displaces it. Empty
    // for a limit below 1 or no elements. `value` must be callable as
    // std::int64_t(const T&).
    template <typename T, typename ValueFunction>
    static std::vector<T> boundedTopK(std::span<const T> elements, std::int64_t limit,
                                      ValueFunction&& value);

    // The same buffer, fed one element at a time (used by the folder walk
    // and by callers that produce elements lazily).
    template <typename T>
    class TopKBuffer {
      public:
        explicit TopKBuffer(std::int64_t limit)
            : limit_(limit < 1 ? 0 : static_cast<std::size_t>(limit)) {
            if (limit_ > 0 && limit_ < kReserveCap) entries_.reserve(limit_ + 1);
        }

        // Offers an element with its value; kept when it ranks among the
        // `limit` largest seen so far.
        void offer(const T& element, std::int64_t v) {
            if (limit_ == 0 || v < 1) return;
            if (entries_.size() >= limit_ && v <= threshold_) return;
            // Insert before the first strictly smaller value, so equal values
            // keep their arrival order.
            auto it = entries_.begin();
            std::size_t lo = 0, hi = entries_.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (entries_[mid].second >= v) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            it += static_cast<std::ptrdiff_t>(lo);
            entries_.insert(it, {element, v});
            if (entries_.size() > limit_) {
                entries_.pop_back();
                threshold_ = entries_.back().second;
            }
        }

        // Whether `limit` elements are kept, and the value an element must
        // exceed to enter then. Only meaningful while full.
        bool isFull() const { return limit_ == 0 || entries_.size() >= limit_; }
        std::int64_t threshold() const { return threshold_; }

        // The kept elements, largest first.
        std::vector<T> elements() const {
            std::vector<T> out;
            out.reserve(entries_.size());
            for (const auto& entry : entries_) out.push_back(entry.first);
            return out;
        }
        const std::vector<std::pair<T, std::int64_t>>& entries() const { return entries_; }

      private:
        static constexpr std::size_t kReserveCap = 1 << 20;
        std::size_t limit_;
        std::int64_t threshold_ = 0;
        std::vector<std::pair<T, std::int64_t>> entries_;
    };
};

template <typename T, typename ValueFunction>
std::vector<T> RankedLayout::boundedTopK(std::span<const T> elements, std::int64_t limit,
                                         ValueFunction&& value) {
    if (limit < 1 || elements.empty()) return {};
    TopKBuffer<T> buffer(limit);
    for (const T& element : elements) buffer.offer(element, value(element));
    return buffer.elements();
}

}  // namespace tarnwick
