// TrashPolicy: how a request to move items to the Trash is judged before
// anything moves: the critical-path grades, the Linux system locations that are
// refused outright, the protected-application test, and the plan that pairs
// each requested item with its grade.
//
// Paths are raw bytes. Nothing here writes to disk; the plan reads existence
// (database families) and a bundle's Info.plist, so call it off the GUI
// thread. Every function may be called from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Reclaim/DatabaseFamilies.h"

namespace tarnwick {

// What the policy knows about the machine: the user's home folder and the
// mount points (every one of them is refused). Plain value.
struct PolicyContext {
    std::string home;                      // raw bytes, absolute
    std::set<std::string> mountPoints;     // raw bytes, absolute

    // The mount points of the mountinfo file at `mountInfoPath`.
    static std::set<std::string> readMountPoints(const std::string& mountInfoPath);
};

// The grade of one item. `refused` items never move and never reach the
// confirmation; their reason is the critical-location text.
struct PolicyGrade {
    CleanupSafety safety = CleanupSafety::safe;
    std::optional<std::string> reason;  // absent for a safe item
    bool refused = false;

    bool operator==(const PolicyGrade&) const = default;
};

namespace CriticalPathPolicy {

// The path standardized lexically ("." and ".." resolved, repeated "/" dropped)
// without a trailing "/" ("/" stays "/").
std::string normalizedPath(std::string_view path);

// The Linux system locations refused when a request names them exactly:
// "/", "/bin", "/boot", "/dev", "/etc", "/lib", "/lib64", "/proc", "/run",
// "/sbin", "/sys", "/usr", "/var", "/home".
const std::vector<std::string>& refusedLocations();

// Grades one item. Refused: a refused location and every mount point. Otherwise the grading rules: the home folder,
// the exactly named system locations, volumes, system prefixes (with
// "/boot", "/lib", "/lib64", "/proc", "/run" and "/sys" among them), "/usr"
// outside "/usr/local", the Library folder and the personal folders.
PolicyGrade evaluate(std::string_view path, const PolicyContext& context);

// The outermost folder on the path whose name ends in ".app" (any case), or
// absent.
std::optional<std::string> enclosingAppBundlePath(std::string_view path);

// The rule that a group container name matches: a rule prefix at the start or
// after a ".", compared lowercased; null when none.
const ProtectedApplicationRule* protectedRuleMatchingDotDelimitedSuffix(std::string_view name);

// The protected application the item belongs to: its enclosing bundle's
// identifier, a per-application folder of the Library (user's or system's) or
// a group container; null when none. Reads the bundle's Info.plist.
const ProtectedApplicationRule* protectedApplicationMatch(std::string_view path,
                                                         const std::string& home);

}  // namespace CriticalPathPolicy

// One item of a Trash plan.
struct TrashPlanItem {
    FileURL url;                        // as requested
    CleanupSafety safety = CleanupSafety::safe;
    std::optional<std::string> reason;  // absent for a safe item

    bool operator==(const TrashPlanItem&) const = default;
};

// The graded items of one request, in request order.
struct TrashPlan {
    std::vector<TrashPlanItem> items;

    // Whether any item is not safe; false for an empty plan.
    bool hasCritical() const;
};

// Grades the URLs (none refused: the caller has taken refusals out already)
// and marks a safe item that would split a database family as review-needed
// with the database reason. `exists` answers the existence tests.
TrashPlan trashPlan(const std::vector<FileURL>& urls, const PolicyContext& context,
                    const SQLiteSidecarFiles::ExistenceTest& exists = SQLiteSidecarFiles::existsOnDisk);

// The warning lines of a plan: the first item of each distinct reason as
// "<name> — <reason>", at most 8 lines (7 and "…and N more" beyond that),
// joined by "\n"; empty without reasons.
std::string systemFileWarningReasonSummary(const std::vector<TrashPlanItem>& items);

}  // namespace tarnwick
