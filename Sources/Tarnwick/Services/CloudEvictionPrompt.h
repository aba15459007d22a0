// CloudEvictionPrompt: the question asked before the local copies of cloud
// files are removed, the record it is built from, and the sentence about files
// whose local copy is not the current download. Linux finds no synced roots,
// so the Space Savers screen never asks it here; it stays ready all the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tarnwick/Services/Presenter.h"
#include "TarnwickCore/Reclaim/CloudStorage.h"

namespace tarnwick {

// What the eviction question is built from. Plain value.
struct CloudEvictionConfirmation {
    std::vector<EvictableItem> eligible;  // evicted when the user confirms
    std::int64_t bytes = 0;               // what those files hold
    int notCurrentCount = 0;              // left out: the local copy is not the current download

    // "<n> item(s) can't be removed because the local copy isn't the current
    // download" (no final period).
    static std::string notCurrentMessage(int count);

    bool operator==(const CloudEvictionConfirmation&) const = default;
};

namespace CloudEvictionPrompt {

// The question's body: the amount, the fixed sentence, and the not-current
// line when `notCurrentCount` is at least 1.
std::string informativeText(std::int64_t bytes, int notCurrentCount);

// The question: "Remove Download?" for one file, else "Remove <n> Downloads?";
// the buttons "Remove Download" and "Cancel".
Confirmation confirmation(int itemCount, std::int64_t bytes, int notCurrentCount);

// Asks through `presenter` (null: declined); `done` gets true only for the
// first button, once, later, on the GUI thread. GUI thread.
void confirm(const std::shared_ptr<Presenter>& presenter, int itemCount, std::int64_t bytes,
             int notCurrentCount, std::function<void(bool)> done);

}  // namespace CloudEvictionPrompt

}  // namespace tarnwick
