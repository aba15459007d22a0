#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Services/TrashPolicy.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/LinuxUninstallPlan.h"
#include "TarnwickCore/Reclaim/UninstallPlan.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/PlainText.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 4> kExactBlocked = {"/", "/Applications", "/Users",
                                                           "/Users/Shared"};

// The described system roots, then the Linux folders below which items are
// graded as the described system folders are.
constexpr std::array<std::string_view, 21> kBlockedPrefixes = {
    "/System", "/bin",  "/sbin", "/var",   "/private", "/Library", "/etc",
    "/dev",    "/opt",  "/Network", "/boot", "/lib",   "/lib32",   "/lib64",
    "/libx32", "/root", "/srv",  "/snap",  "/proc",    "/sys",     "/run"};

// The folders whose direct entries are volumes, as "/Volumes" is.
constexpr std::array<std::string_view, 4> kVolumeFolders = {"/Volumes", "/media", "/mnt",
                                                            "/run/media"};

// Below the data folder, safe to remove.
constexpr std::string_view kDataException = "pnpm/store";

// The settings folders that are not XDG variables, under the home folder.
constexpr std::array<std::string_view, 5> kHomeSettingsFolders = {
    ".local", ".mozilla", ".thunderbird", ".var/app", "snap"};

constexpr std::string_view kSettingsFolderReason =
    "This is a folder of your settings and application data.";
constexpr std::string_view kInsideSettingsReason =
    "This is inside your settings and application data and may be needed by an app or by the "
    "system.";
constexpr std::string_view kOtherHomeReason = "This is another user's home folder.";
constexpr std::string_view kSharedDataReason = "This is data that your desktop and its programs share.";

// The reasons of the personal folders.
constexpr std::string_view kDocumentsReason = "This is your Documents folder.";
constexpr std::string_view kDesktopReason = "This is your Desktop folder.";
constexpr std::string_view kPhotosReason = "This is your Photos library.";
constexpr std::string_view kMusicReason = "This is your Music folder.";
constexpr std::string_view kSshReason = "This is your SSH folder.";
constexpr std::string_view kGnuPGReason = "This is your GnuPG folder.";

// The reasons that name one thing of the user's own: a personal folder or
// the data the desktop shares among programs.
constexpr std::array<std::string_view, 7> kPersonalReasons = {
    kDocumentsReason, kDesktopReason, kPhotosReason, kMusicReason, kSshReason, kGnuPGReason, kSharedDataReason};

constexpr std::array<std::string_view, 12> kLibraryAppFolders = {
    "Application Support", "Containers", "Caches",      "Logs",
    "Application Scripts", "WebKit",     "HTTPStorages", "Preferences",
    "Preferences/ByHost",  "Saved Application State", "Cookies", "LaunchAgents"};

constexpr std::array<std::string_view, 3> kSystemAppFolders = {"LaunchAgents", "LaunchDaemons",
                                                               "PrivilegedHelperTools"};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isAtOrBelow(std::string_view path, std::string_view folder) {
    return path == folder || (startsWith(path, folder) && path.size() > folder.size() &&
                              path[folder.size()] == '/');
}

// A path inside a reason, on one line and with nothing that reorders it.
// Appended, not `"\"" + text + "\""`: GCC 12 at -O3 takes that insert at the
// front for an overlapping copy (a known false -Wrestrict).
std::string quoted(std::string_view path) {
    return std::string(1, '"').append(utf8OneLine(path)).append(1, '"');
}

std::string criticalLocationReason(std::string_view path) {
    return quoted(path) + " is a critical system location.";
}

std::string protectedFolderReason(std::string_view path) {
    return quoted(path) + " is inside a protected system folder.";
}

// The first non-empty component of `rest`.
std::string_view firstComponent(std::string_view rest) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest.substr(0, rest.find('/'));
}

const ProtectedApplicationRule* matchComponentAfter(std::string_view path, std::string_view prefix) {
    if (!startsWith(path, prefix)) return nullptr;
    std::string_view name = firstComponent(path.substr(prefix.size()));
    if (name.empty()) return nullptr;
    return ProtectedApplications::match(name);
}

}  // namespace

std::set<std::string> PolicyContext::readMountPoints(const std::string& mountInfoPath) {
    std::set<std::string> points;
    for (const platform::MountEntry& entry : platform::readMountInfo(mountInfoPath)) {
        points.insert(CriticalPathPolicy::normalizedPath(entry.mountPoint));
    }
    return points;
}

PolicyContext PolicyContext::forUser(const std::string& home, std::set<std::string> mountPoints,
                                     Sources sources) {
    const std::string h = CriticalPathPolicy::normalizedPath(home);
    auto under = [&](std::string_view rest) { return PathUtil::join(h, rest); };
    // The XDG folders of the one folder set, read once for this request.
    const platform::BaseFolders base = platform::BaseFolders::forHome(h, sources.environment);
    const auto normal = [](const std::string& folder) { return CriticalPathPolicy::normalizedPath(folder); };
    PolicyContext context;
    context.home = h;
    context.mountPoints = std::move(mountPoints);
    const std::string configHome = normal(base.configHome);
    context.dataHome = normal(base.dataHome);
    context.cacheHome = normal(base.cacheHome);
    const std::string stateHome = normal(base.stateHome);
    context.settingsFolders = {configHome, context.dataHome, stateHome};
    context.sharedDataFolders = {configHome, context.dataHome, stateHome};
    for (std::string_view folder : kHomeSettingsFolders) {
        context.settingsFolders.push_back(under(folder));
    }
    const std::string userDirs = PathUtil::join(configHome, "user-dirs.dirs");
    const UserDirectories user =
        UserDirectories::load(h, sources.fileAt ? sources.fileAt(userDirs) : userDirs);
    context.personalFolders = {
        {user.documents.value_or(under("Documents")), std::string(kDocumentsReason)},
        {user.desktop.value_or(under("Desktop")), std::string(kDesktopReason)},
        {under("Pictures/Photos Library.photoslibrary"), std::string(kPhotosReason)},
        {user.music.value_or(under("Music")), std::string(kMusicReason)},
        {under(".ssh"), std::string(kSshReason)},
        {under(".gnupg"), std::string(kGnuPGReason)},
    };
    context.realPath = std::move(sources.realPath);
    return context;
}

namespace {

// A folder of the context in the two forms a graded path can meet it: as a
// move would name it and with every link resolved (the path of anything
// inside it).
KnownFolder known(const PolicyContext& context, std::string_view path) {
    return KnownFolder::of(path, context.realPath);
}

// The context's folders in both forms, found once for a whole request.
class Grader {
  public:
    explicit Grader(const PolicyContext& context)
        : context_(context),
          home_(known(context, context.home)),
          dataHome_(known(context, context.dataHome)),
          cacheHome_(known(context, context.cacheHome)),
          homeTrash_(known(context, context.dataHome.empty() ? std::string()
                                                             : PathUtil::join(context.dataHome, "Trash"))),
          homes_(known(context, "/home")) {
        for (const std::string& folder : context.settingsFolders) {
            settings_.push_back(known(context, folder));
        }
        for (const std::string& folder : context.sharedDataFolders) {
            sharedData_.push_back(known(context, folder));
        }
        for (const auto& [folder, reason] : context.personalFolders) {
            personal_.emplace_back(known(context, folder), reason);
        }
    }

    PolicyGrade grade(std::string_view path) const {
        const std::string p = CriticalPathPolicy::pathAsMoved(path, context_);
        const auto& refused = CriticalPathPolicy::refusedLocations();
        if (home_.is(p)) return {CleanupSafety::caution, "This is your home folder.", true};
        if (std::find(refused.begin(), refused.end(), p) != refused.end() ||
            context_.mountPoints.count(p) != 0) {
            return {CleanupSafety::caution, criticalLocationReason(p), true};
        }
        if (std::find(kExactBlocked.begin(), kExactBlocked.end(), p) != kExactBlocked.end()) {
            return {CleanupSafety::caution, criticalLocationReason(p)};
        }
        for (std::string_view volumes : kVolumeFolders) {
            if (p == volumes || (startsWith(p, std::string(volumes) + "/") &&
                                 p.find('/', volumes.size() + 1) == std::string::npos)) {
                return {CleanupSafety::caution, protectedFolderReason(p)};
            }
        }
        for (std::string_view prefix : kBlockedPrefixes) {
            if (isAtOrBelow(p, prefix)) return {CleanupSafety::caution, protectedFolderReason(p)};
        }
        if (isAtOrBelow(p, "/usr")) return {CleanupSafety::caution, protectedFolderReason(p)};
        if (auto grade = settingsGrade(p)) return *grade;
        for (const auto& [folder, reason] : personal_) {
            if (folder.is(p)) return {CleanupSafety::reviewNeeded, reason};
        }
        if (isInAnotherHome(p)) return {CleanupSafety::caution, std::string(kOtherHomeReason)};
        return {};
    }

  private:
    // The grade of the settings and application data, when `p` is one of
    // their folders or lies inside one.
    std::optional<PolicyGrade> settingsGrade(const std::string& p) const {
        // The home Trash lies in the data folder but holds no settings: what
        // is in it was put there to go.
        if (cacheHome_.contains(p) || homeTrash_.contains(p)) return std::nullopt;
        for (const KnownFolder& folder : settings_) {
            // A folder of the home folder that holds one of them (~/.var) is
            // as much a settings folder as the one it holds.
            if (folder.is(p) || (home_.holds(p) && holdsFolder(p, folder))) {
                return PolicyGrade{CleanupSafety::caution, std::string(kSettingsFolderReason)};
            }
        }
        if (isSharedData(p)) return PolicyGrade{CleanupSafety::caution, std::string(kSharedDataReason)};
        for (const KnownFolder& folder : settings_) {
            if (!folder.holds(p)) continue;
            for (const std::string& data : {dataHome_.asMoved, dataHome_.resolved}) {
                if (isAtOrBelow(p, PathUtil::join(data, kDataException))) return PolicyGrade{};
            }
            return PolicyGrade{CleanupSafety::caution, std::string(kInsideSettingsReason)};
        }
        return std::nullopt;
    }

    // Whether `p` is an entry the desktop shares among programs (keyrings,
    // dconf, ...) directly in one of the folders where those live.
    bool isSharedData(const std::string& p) const {
        if (!isSharedDesktopEntry(PathUtil::lastComponent(p))) return false;
        const std::string_view parent = PathUtil::parentPath(p);
        return std::any_of(sharedData_.begin(), sharedData_.end(),
                           [parent](const KnownFolder& folder) { return folder.is(parent); });
    }

    // Whether the folder `p` holds `folder` (in either of its forms).
    static bool holdsFolder(const std::string& p, const KnownFolder& folder) {
        if (folder.asMoved.empty()) return false;
        return (folder.asMoved != p && isAtOrBelow(folder.asMoved, p)) ||
               (folder.resolved != p && isAtOrBelow(folder.resolved, p));
    }

    // Whether `p` is a folder directly in /home other than the user's own
    // home folder, or lies inside one.
    bool isInAnotherHome(const std::string& p) const {
        if (home_.contains(p)) return false;
        for (const std::string& homes : {homes_.asMoved, homes_.resolved, std::string("/home")}) {
            if (!startsWith(p, homes + "/")) continue;
            const std::string_view name = firstComponent(std::string_view(p).substr(homes.size()));
            if (name.empty()) continue;
            const std::string folder = homes + "/" + std::string(name);
            // The user's own home, or a folder that holds it, is not another's.
            if (home_.contains(folder) || holdsFolder(folder, home_)) continue;
            return true;
        }
        return false;
    }

    const PolicyContext& context_;
    KnownFolder home_;
    KnownFolder dataHome_;
    KnownFolder cacheHome_;
    KnownFolder homeTrash_;
    KnownFolder homes_;
    std::vector<KnownFolder> settings_;
    std::vector<KnownFolder> sharedData_;
    std::vector<std::pair<KnownFolder, std::string>> personal_;
};

}  // namespace

namespace CriticalPathPolicy {

std::string normalizedPath(std::string_view path) {
    std::string standardized = standardizedPath(path);
    if (standardized.size() >= 2 && standardized.back() == '/') standardized.pop_back();
    return standardized;
}

const std::vector<std::string>& refusedLocations() {
    static const std::vector<std::string> locations = {
        "/",    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib64",
        "/proc", "/run", "/sbin", "/sys", "/usr", "/var", "/home"};
    return locations;
}

std::string pathAsMoved(std::string_view path, const PolicyContext& context) {
    const std::string text(path);
    if (auto moved = platform::trashItemPath(text, context.realPath)) {
        return normalizedPath(*moved);
    }
    return normalizedPath(path);
}

PolicyGrade evaluate(std::string_view path, const PolicyContext& context) {
    return Grader(context).grade(path);
}

std::vector<PolicyGrade> evaluateAll(const std::vector<std::string>& paths,
                                     const PolicyContext& context) {
    const Grader grader(context);
    std::vector<PolicyGrade> grades;
    grades.reserve(paths.size());
    for (const std::string& path : paths) grades.push_back(grader.grade(path));
    return grades;
}

std::optional<std::string> enclosingAppBundlePath(std::string_view path) {
    std::string bundle;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (!component.empty()) {
            bundle += '/';
            bundle += component;
            std::string lower = asciiLowercased(component);
            if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".app") == 0) return bundle;
        }
        start = end + 1;
    }
    return std::nullopt;
}

const ProtectedApplicationRule* protectedRuleMatchingDotDelimitedSuffix(std::string_view name) {
    const std::string lower = asciiLowercased(name);
    for (const ProtectedApplicationRule& rule : ProtectedApplications::rules()) {
        for (const std::string& prefix : rule.bundleIdentifierPrefixes) {
            const std::string lowerPrefix = asciiLowercased(prefix);
            if (lowerPrefix.empty()) continue;
            if (startsWith(lower, lowerPrefix) || lower.find("." + lowerPrefix) != std::string::npos) {
                return &rule;
            }
        }
    }
    return nullptr;
}

const ProtectedApplicationRule* protectedApplicationMatch(std::string_view path,
                                                         const std::string& home) {
    const std::string p = normalizedPath(path);
    if (auto bundle = enclosingAppBundlePath(p)) {
        auto identifier = AppUninstaller(home, "/Library").bundleIdentifier(*bundle);
        if (const auto* rule = ProtectedApplications::match(identifier)) return rule;
    }
    const std::string library = home + "/Library";
    for (std::string_view folder : kLibraryAppFolders) {
        if (const auto* rule = matchComponentAfter(p, library + "/" + std::string(folder) + "/")) {
            return rule;
        }
    }
    for (std::string_view folder : kSystemAppFolders) {
        if (const auto* rule = matchComponentAfter(p, "/Library/" + std::string(folder) + "/")) {
            return rule;
        }
    }
    const std::string groups = library + "/Group Containers/";
    if (startsWith(p, groups)) {
        std::string_view name = firstComponent(std::string_view(p).substr(groups.size()));
        if (!name.empty()) return protectedRuleMatchingDotDelimitedSuffix(name);
    }
    return nullptr;
}

}  // namespace CriticalPathPolicy

bool TrashPlan::hasCritical() const {
    return std::any_of(items.begin(), items.end(),
                       [](const TrashPlanItem& item) { return item.safety != CleanupSafety::safe; });
}

TrashPlan trashPlan(const std::vector<FileURL>& urls, const PolicyContext& context,
                    const SQLiteSidecarFiles::ExistenceTest& exists) {
    // Each item as the move will act on it.
    std::vector<std::string> moved;
    moved.reserve(urls.size());
    for (const FileURL& url : urls) moved.push_back(CriticalPathPolicy::pathAsMoved(url.path, context));
    const std::set<std::string> requested(moved.begin(), moved.end());
    const std::set<std::string> incomplete = SQLiteSidecarFiles::incompleteFamilyPaths(requested, exists);
    const Grader grader(context);
    TrashPlan plan;
    plan.items.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        PolicyGrade grade = grader.grade(moved[i]);
        TrashPlanItem item{urls[i], grade.safety, grade.reason};
        if (item.safety == CleanupSafety::safe && incomplete.count(moved[i]) != 0) {
            item.safety = CleanupSafety::reviewNeeded;
            item.reason = std::string(SQLiteSidecarFiles::reviewReason);
        }
        plan.items.push_back(std::move(item));
    }
    return plan;
}

bool isPersonalReason(std::string_view reason) {
    return std::find(kPersonalReasons.begin(), kPersonalReasons.end(), reason) != kPersonalReasons.end();
}

std::string systemFileWarningReasonSummary(const std::vector<TrashPlanItem>& items) {
    // Every item that carries a reason is named under it, so that the warning
    // never hides one of the items that "Delete Anyway" moves. What is the
    // user's own (a personal folder, the keyrings) comes first and is named
    // in full, however many ordinary items come with it.
    constexpr std::size_t kNamesPerReason = 5;
    struct ReasonLine {
        std::string reason;
        bool personal = false;
        std::vector<std::string> names;  // all for a personal reason, else the first kNamesPerReason
        std::size_t count = 0;           // every item with this reason
    };
    std::vector<ReasonLine> reasons;
    std::unordered_map<std::string, std::size_t> indexByReason;
    for (const TrashPlanItem& item : items) {
        if (!item.reason || item.reason->empty()) continue;
        const auto [found, added] = indexByReason.emplace(*item.reason, reasons.size());
        if (added) reasons.push_back(ReasonLine{*item.reason, isPersonalReason(*item.reason), {}, 0});
        ReasonLine& line = reasons[found->second];
        if (line.personal || line.names.size() < kNamesPerReason) {
            line.names.push_back(utf8NameInLine(PathUtil::lastComponent(item.url.path)));
        }
        ++line.count;
    }
    std::stable_partition(reasons.begin(), reasons.end(), [](const ReasonLine& line) { return line.personal; });
    std::vector<std::string> lines;
    for (const ReasonLine& reason : reasons) {
        std::string line = reason.reason + " \u2014 ";
        for (std::size_t i = 0; i < reason.names.size(); ++i) {
            if (i > 0) line += ", ";
            line += reason.names[i];
        }
        if (reason.count > reason.names.size()) {
            line += " \u2026and " + std::to_string(reason.count - reason.names.size()) + " more";
        }
        lines.push_back(std::move(line));
    }
    static_assert(kPersonalReasons.size() <= 7, "the personal reasons always fit in the lines kept");
    if (lines.size() > 8) {
        const std::size_t leftOut = lines.size() - 7;
        lines.resize(7);
        lines.push_back("\u2026and " + std::to_string(leftOut) + " more");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace tarnwick
