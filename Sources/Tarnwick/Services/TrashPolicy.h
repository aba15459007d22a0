// TrashPolicy: how a request to move items to the Trash is judged before
// anything moves: the critical-path grades, the Linux system locations that are
// refused outright, the protected-application test, and the plan that pairs
// each requested item with its grade.
//
// An item is graded as the move will act on it: its folder resolved with
// symbolic links followed, its last name as written. Paths are raw bytes.
// Nothing here writes to disk; grading resolves folders, the plan reads
// existence (database families) and a bundle's Info.plist, and the context
// reads the user-directories file, so call them off the GUI thread. Every
// function may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Reclaim/DatabaseFamilies.h"

namespace tarnwick {

// What the policy knows about the machine and the user: the home folder, the
// mount points (every one of them is refused), the folders of the user's
// settings and application data (the Library of the grading rules), the
// personal folders, and how folders are resolved. Plain value.
struct PolicyContext {
    std::string home;                   // raw bytes, absolute
    std::set<std::string> mountPoints;  // raw bytes, absolute
    // The user's settings and application data: $XDG_CONFIG_HOME,
    // $XDG_DATA_HOME, $XDG_STATE_HOME (or their defaults), ~/.local,
    // ~/.mozilla, ~/.thunderbird, ~/.var/app and ~/snap.
    std::vector<std::string> settingsFolders;
    // Where the desktop keeps what it shares among programs (keyrings,
    // dconf, ...): $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_STATE_HOME.
    std::vector<std::string> sharedDataFolders;
    // The data folder, whose "pnpm/store" holds nothing that is needed, and
    // whose "Trash" (the home Trash) holds no settings.
    std::string dataHome;
    // The cache folder, never part of the settings and application data.
    std::string cacheHome;
    // The personal folders graded review-needed, each with its reason.
    std::vector<std::pair<std::string, std::string>> personalFolders;
    // Resolves a folder with its symbolic links followed, as realpath(3)
    // does; absent when it cannot. Empty: realpath(3). Must be callable from
    // any thread.
    std::function<std::optional<std::string>(const std::string&)> realPath;

    // The mount points of the mountinfo file at `mountInfoPath`.
    static std::set<std::string> readMountPoints(const std::string& mountInfoPath);

    // Where `forUser` reads; each member left empty reads the real one.
    struct Sources {
        // Answers an environment variable, absent when it is not set.
        std::function<std::optional<std::string>(const char*)> environment;
        // Becomes the context's `realPath`.
        std::function<std::optional<std::string>(const std::string&)> realPath;
        // The file to open for an absolute path (tests map paths into a
        // temporary root).
        std::function<std::string(const std::string&)> fileAt;
    };

    // The context of the user whose home folder is `home`: the settings
    // folders from the XDG variables (an absolute value only, else the
    // default under `home`), Documents, Desktop and Music from the XDG
    // user-directories file ($XDG_CONFIG_HOME/user-dirs.dirs, under whatever
    // name they carry), then the Photos library, ~/.ssh and ~/.gnupg. Reads
    // the environment and the user-directories file through `sources`.
    static PolicyContext forUser(const std::string& home, std::set<std::string> mountPoints,
                                 Sources sources = {});
};

// The grade of one item. `refused` items never move and never reach the
// confirmation; their reason is the critical-location text (or the home
// folder's).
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

// The path a move to the Trash acts on for `path`: its folder resolved with
// the context's `realPath` (symbolic links followed) and its last name as
// written, so a link is the link, never its target
// (`platform::trashItemPath`); the lexically normalized path when that
// folder cannot be resolved (the move then fails too).
std::string pathAsMoved(std::string_view path, const PolicyContext& context);

// Grades the item at `path` as the move will act on it (`pathAsMoved`); the
// first rule that applies decides. Refused: the home folder itself ("This is
// your home folder."), a refused location and every mount point. Caution:
// the exactly named system locations; "/Volumes", "/media", "/mnt",
// "/run/media" and a volume directly in them; the blocked prefixes (the
// Linux ones among them) and everything below; "/usr" and below; each
// settings folder itself (and a folder in the home folder that holds one)
// and everything below one, except the data folder's "pnpm/store" (safe) and
// the cache folder; an entry the desktop shares among programs
// (`isSharedDesktopEntry`) directly in a shared-data folder has a reason of
// its own. Review needed: exactly a personal folder. Caution: another
// user's home folder in /home and everything below it. Otherwise safe. A
// context folder matches in its form as moved and fully resolved.
PolicyGrade evaluate(std::string_view path, const PolicyContext& context);

// `evaluate` of each path in order, resolving the context's folders once.
std::vector<PolicyGrade> evaluateAll(const std::vector<std::string>& paths,
                                     const PolicyContext& context);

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

// Grades the URLs as the move will act on them (none refused: the caller has
// taken refusals out already) and marks a safe item that would split a
// database family as review-needed with the database reason. `exists`
// answers the existence tests.
TrashPlan trashPlan(const std::vector<FileURL>& urls, const PolicyContext& context,
                    const SQLiteSidecarFiles::ExistenceTest& exists = SQLiteSidecarFiles::existsOnDisk);

// Whether `reason` names one thing of the user's own: a personal folder
// (Documents, Desktop, Music, the Photos library, ~/.ssh, ~/.gnupg) or the
// data the desktop shares among programs.
bool isPersonalReason(std::string_view reason);

// The warning lines of a plan: one line per distinct reason, as
// "<reason> — <name>, <name>, …"; first the personal reasons
// (`isPersonalReason`), each naming every item that carries it, then the
// others with the first five items that carry them and " …and N more" for
// the rest; each group in the order of its first item. At most 8 lines (7
// and "…and N more" beyond that, counting further reasons; the personal
// reasons are never among those counted), joined by "\n"; empty without
// reasons. Names are `utf8NameInLine`: one line, shortened in the middle,
// isolated.
std::string systemFileWarningReasonSummary(const std::vector<TrashPlanItem>& items);

}  // namespace tarnwick
