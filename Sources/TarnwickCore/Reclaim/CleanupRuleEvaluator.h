// The cleanup-rule evaluator: which nodes of a finished scan each of the
// user's cleanup rules selects.
//
// Provides `RuleMatch` (the nodes one rule matched, with their totals) and
// `RuleEvaluator::evaluate`, one depth-first pass over the tree for all rules
// at once. A match is only a list for the user to review: the evaluator never
// moves, deletes or changes anything, keeps no state and takes no lock; it
// reads the file system only to resolve the folders it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Store/CleanupRule.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// The nodes that one rule matched. Each node is a `NodeRef`, so a match keeps
// its tree alive. Equal when all five fields are equal, the nodes compared by
// identity and in order. The sizes are read through the removed set the
// evaluation was given, as a fresh scan of what is left would give them.
struct RuleMatch {
    CleanupRule rule;                  // the rule exactly as it was passed in
    std::vector<NodeRef> nodes;        // in the order the walk met them (pre-order)
    std::int64_t totalSize = 0;        // the logical bytes left of the nodes
    std::int64_t itemCount = 0;        // number of nodes
    std::int64_t reclaimableSize = 0;  // what moving all the nodes frees now (`bytesFreedByMoving`)

    // The rule's id; identifies the match in lists.
    const std::string& id() const { return rule.id; }

    bool operator==(const RuleMatch&) const = default;
};

// What an evaluation keeps whole and what it leaves out. Every road into the
// evaluator gives one, with no default: an evaluation that forgot it could
// yield ~/Downloads whole, or offer what already lies in a Trash.
struct RuleProtections {
    // The user's standard folders (~/Downloads, ~/Documents, ...): no rule
    // yields one, nor a folder holding one; their content is still tested.
    std::vector<std::string> userFolders;
    // Folders left out by path, each found as written and resolved
    // (`folderNodes`): the Trash folders (`trashFoldersToSkip`) and Flatpak's
    // installations (`Flatpak::installationFolders`: everything there looks
    // untouched for decades, and moving it breaks the applications).
    std::vector<std::string> skippedFolders;
    // Folders left out by identity wherever the tree meets them
    // (`identifiedFolderNodes`): every Trash folder
    // (`TrashService::trashFolderIdentities`), reached through a bind mount
    // too.
    std::vector<FolderIdentity> skippedIdentities;
    // Folders whose programs, in them or below, are installed applications
    // (`LinuxAppFolders::installedAppImageFolders`: ~/Applications and
    // ~/.local/bin; a program is an AppImage by its name or any executable
    // file, `isInstalledProgramFile`): no rule yields such a file, nor a
    // folder holding one, unless the rule's location is one of these folders
    // or lies inside one.
    std::vector<std::string> installedApplicationFolders;
    // The targets of the symbolic links in or below those folders, with every
    // link resolved (`installedProgramLinkTargets`): installed applications
    // wherever they lie (a linked folder's programs, in it or below, as the
    // tree holds them), which no rule yields, nor a folder holding one,
    // unless the rule's location is one of those folders or lies inside one.
    std::vector<std::string> installedProgramTargets;

    bool operator==(const RuleProtections&) const = default;
};

namespace RuleEvaluator {

// How many nodes go by between two stop checks and `VisitedCallback` calls.
inline constexpr std::int64_t kVisitedReportInterval = 4096;

// Receives the number of nodes visited so far; called on the evaluating thread.
using VisitedCallback = std::function<void(std::int64_t nodesVisited)>;

// Matches the enabled `rules` against the tree under `root` (the root itself
// tested first) and answers one match for each enabled rule that matched at
// least one node, in the order of `rules`; disabled rules and rules without
// matches have no entry, so the result may be shorter than `rules`.
//
// A rule matches a node when every condition it sets holds: the node's path
// at or under the location ("~" and "~/..." expanded against `homePath`; any
// other text used as written, so a relative location never matches); its
// category among the categories; its lower-cased extension among the
// extensions; its logical size at least the minimum size (for a folder, what
// `removed` leaves of it: `RemovedNodes::remainingMeasurement`); its modification
// time known and more than `olderThanDays` days of 86,400 s before `now`; its
// access time known and more than `lastOpenedBeforeDays` days before `now`.
// A rule without any condition, or with an age below one day or a minimum
// size below one byte (which would match every file), matches nothing.
//
// A folder passes an age condition only when its whole subtree does: for the
// modification age, its own time and that of every file and folder below it;
// for the last-opened age, the access time of every file below it (a folder's
// own access time is not use: listing it updates it), and a folder without
// any file never passes. A subtree with an unknown time, or with a folder
// that is inaccessible, excluded, collapsed or on another file system (its
// content unknown), never passes as a whole; its parts are tested one by one.
//
// No rule yields the scan root, the home folder, one of
// `protections.userFolders` (the user's standard folders, such as
// ~/Downloads), a folder that holds one of them, or the rule's own location
// folder; their content is still tested. No rule yields an installed
// program (an AppImage by its name, any case, or any executable regular
// file, at or below one of `protections.installedApplicationFolders`) or a
// folder holding one, unless its location lies at or inside that folder;
// nor one of `protections.installedProgramTargets` (what a link there names,
// wherever it lies; for a folder, the programs in or below it), nor a folder
// holding one, on the same terms.
// No rule yields one name of a file that has others now (moving it frees
// nothing): a file matches only when `removed` says it is now its file's
// only name (`RemovedNodes::isOnlyName`: scanned with one name, or its other
// names emptied from the Trash since); a symbolic link only when the scan
// met it with one name. Once a node matches a rule, nothing below it is
// tested against that rule; a subtree whose top matched every rule is not
// entered. Files and folders of every other kind are tested (hidden,
// packages, links, ...).
//
// `removed` is the tree's removed set (`RemovedNodes::none()` for the tree
// as scanned): what it counts as removed is neither tested nor entered, and
// every figure above is read through it. The age conditions read the times
// as scanned: a move out of a folder changes the folder's own time on the
// disk, which the tree cannot know, so what is left is not judged again.
//
// The tree's paths are resolved (a scan root's links are followed), so the
// home folder, the user folders and each location are looked up in it as
// `KnownFolder` finds them: with every link resolved and as a move names
// them; a home folder reached through a link keeps its protection and its
// locations. Reads the file system for that, and for nothing else.
//
// `protections.skippedFolders` and `protections.skippedIdentities` are left
// out (nothing inside a Trash is offered for the Trash, nothing of Flatpak's
// installations): nothing in them is tested, no folder holding one is
// yielded as a whole, and a tree whose root lies in one yields nothing.
//
// Every `kVisitedReportInterval` nodes it checks `stop` and then reports the
// count to `visited`. Stopped, it ends the walk there and answers the matches
// found so far (a part of the full answer; callers that stop it usually
// discard them).
//
// Any thread, while the tree is not being changed (a finished scan tree is
// read-only) and nobody writes `removed` (hand it a `snapshot()`). Never
// fails. A null root gives an empty result. Time and memory grow linearly
// with the tree, whatever its depth: the walk never enters a node of
// `removed`, so the size and names tests read each node it meets with one
// lookup (`RemovedNodes::remainingMeasurementOutside`, `isOnlyNameOutside`);
// only what moving each match frees costs a look per ancestor level of the
// match (`bytesFreedByMoving`).
[[nodiscard]] std::vector<RuleMatch> evaluate(const std::vector<CleanupRule>& rules,
                                              const NodeRef& root, Date now,
                                              std::string_view homePath,
                                              const RuleProtections& protections,
                                              const RemovedNodes& removed,
                                              std::stop_token stop = {},
                                              const VisitedCallback& visited = {});

}  // namespace RuleEvaluator

}  // namespace tarnwick
