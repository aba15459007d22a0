// ExcusedTime: how much of a bench's gap the control's lost stretches
// excuse. Only the time a stretch overlaps the gap is excused: a 300 ms
// stall beside a 17 ms stretch of the machine's keeps 283 ms of its own.
// Checked where it is compiled (the static_asserts below).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnwick::bench {

// The time within [start, end) that the stretches (anything with `startNs`
// and `endNs`) cover, each instant counted once however they overlap.
template <typename Stretches>
constexpr std::int64_t coveredNs(std::int64_t start, std::int64_t end, const Stretches& stretches) {
    std::int64_t covered = 0;
    std::int64_t cursor = start;
    while (cursor < end) {
        // The furthest a stretch holding the cursor reaches, else where the
        // next one begins.
        std::int64_t reach = cursor;
        std::int64_t next = end;
        for (const auto& stretch : stretches) {
            if (stretch.startNs <= cursor) {
                reach = std::max(reach, stretch.endNs);
            } else {
                next = std::min(next, stretch.startNs);
            }
        }
        if (reach > cursor) {
            reach = std::min(reach, end);
            covered += reach - cursor;
            cursor = reach;
        } else {
            cursor = next;
        }
    }
    return covered;
}

// A gap of `wallNs` ending at `endNs`, less the time the stretches excuse.
template <typename Stretches>
constexpr std::int64_t unexcusedNs(std::int64_t endNs, std::int64_t wallNs, const Stretches& stretches) {
    return wallNs - coveredNs(endNs - wallNs, endNs, stretches);
}

namespace excused_time_checks {
struct Stretch {
    std::int64_t startNs;
    std::int64_t endNs;
};
// A 300 beside a 17 inside it keeps 283.
static_assert(unexcusedNs(400, 300, std::array{Stretch{150, 167}}) == 283);
// None, or one that ends where the gap starts, excuse nothing.
static_assert(unexcusedNs(400, 300, std::array<Stretch, 0>{}) == 300);
static_assert(unexcusedNs(400, 300, std::array{Stretch{50, 100}, Stretch{400, 500}}) == 300);
// Stretches that overlap the gap's ends count only inside it.
static_assert(unexcusedNs(400, 300, std::array{Stretch{50, 130}, Stretch{390, 900}}) == 260);
// Overlapping and nested stretches count each instant once, in any order.
static_assert(unexcusedNs(400, 300, std::array{Stretch{200, 260}, Stretch{150, 220}, Stretch{210, 215}}) == 190);
// A stretch over the whole gap excuses it whole.
static_assert(unexcusedNs(400, 300, std::array{Stretch{0, 1000}}) == 0);
}  // namespace excused_time_checks

}  // namespace tarnwick::bench
