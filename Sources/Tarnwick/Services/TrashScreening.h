// TrashScreening: what a Trash request finds before its question: its
// repeated paths left out, the items refused (the critical locations, the
// home folder, protected applications), the items that remain with the paths
// the move acts on and their guards, and their plan (`trashPlan`). A large
// request is screened a chunk at a time on several threads of a pool, the
// caller's own among them, and the parts are joined in request order: the
// answer is the one a single thread gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashProgress.h"
#include "Tarnwick/Support/TrashResult.h"
#include "Tarnwick/Services/TrashPolicy.h"
#include "TarnwickCore/Reclaim/DatabaseFamilies.h"

class QThreadPool;

namespace tarnwick {

// The screening of one request. Plain value.
struct TrashScreening {
    // Refused or protected, with the reason, in request order.
    std::vector<std::pair<FileURL, std::string>> refusals;
    // The others, in request order.
    std::vector<FileURL> remaining;
    // The path of each remaining item as graded, which the move acts on.
    std::vector<std::string> movedPaths;
    // The guard of each remaining item.
    TrashGuards guards;
    // `trashPlan` of `remaining`.
    TrashPlan plan;
};

// How a screening is split.
struct ScreeningSplit {
    // The items screened between two looks at the progress's cancel switch.
    std::size_t chunk = 256;
    // Where the chunks are screened besides the calling thread; null: on the
    // calling thread alone.
    QThreadPool* pool = nullptr;
    // The existence tests of the database families. Empty: on disk.
    SQLiteSidecarFiles::ExistenceTest exists;
};

// Screens `urls` (`guards[i]` for `urls[i]`; missing entries are none) under
// `context`, whose `realPath` must be callable from several threads at once
// (each thread remembers the folders it resolved). A later URL of an already
// seen standardized path (`repeatedPaths`) is left out of every field; each
// kept URL keeps its own guard. Counts the items screened, repeats included,
// into `progress` (may be null) and looks at its cancel switch before each
// chunk: absent when it was cancelled. What a step of a chunk throws (the
// context's or the existence test's) is thrown here, the one caught first
// if several chunks throw. Either way, and whenever it returns, no thread of the
// pool screens a chunk of this request any more, so nothing reads the
// arguments after the call. Blocks: call it off the GUI thread.
std::optional<TrashScreening> screenTrashRequest(const std::vector<FileURL>& urls, const TrashGuards& guards,
                                                 const PolicyContext& context, TrashProgress* progress,
                                                 const ScreeningSplit& split = {});

// Which of `urls` repeat the standardized path of an earlier one
// (`repeats[i]` for `urls[i]`): "/a/./b" repeats "/a/b". Pure; any thread.
std::vector<bool> repeatedPaths(const std::vector<FileURL>& urls);

}  // namespace tarnwick
