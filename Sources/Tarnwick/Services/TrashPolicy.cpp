#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Services/TrashPolicy.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "TarnwickCore/Platform/Mounts.h"
#include "TarnwickCore/Reclaim/UninstallPlan.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 4> kExactBlocked = {"/", "/Applications", "/Users",
                                                           "/Users/Shared"};

// The described system roots, then the Linux folders below which items are
// graded as the described system folders are.
constexpr std::array<std::string_view, 16> kBlockedPrefixes = {
    "/System", "/bin", "/sbin", "/var", "/private", "/Library", "/etc", "/dev",
    "/opt",    "/Network", "/boot", "/lib", "/lib64", "/proc", "/run", "/sys"};

constexpr std::array<std::string_view, 9> kLibraryExceptions = {
    "Caches",
    "Logs",
    "Saved Application State",
    "Developer/Xcode/DerivedData",
    "Developer/Xcode/iOS DeviceSupport",
    "Developer/Xcode/Products",
    "Developer/Xcode/UserData/Previews",
    "Developer/CoreSimulator/Caches",
    "pnpm/store"};

struct PersonalFolder {
    std::string_view suffix;
    std::string_view reason;
};
constexpr std::array<PersonalFolder, 6> kPersonalFolders = {{
    {"/Documents", "This is your Documents folder."},
    {"/Desktop", "This is your Desktop folder."},
    {"/Pictures/Photos Library.photoslibrary", "This is your Photos library."},
    {"/Music", "This is your Music folder."},
    {"/.ssh", "This is your SSH folder."},
    {"/.gnupg", "This is your GnuPG folder."},
}};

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

std::string quoted(std::string_view path) { return "\"" + utf8Lossy(path) + "\""; }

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

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

std::set<std::string> PolicyContext::readMountPoints(const std::string& mountInfoPath) {
    std::set<std::string> points;
    for (const platform::MountEntry& entry : platform::readMountInfo(mountInfoPath)) {
        points.insert(CriticalPathPolicy::normalizedPath(entry.mountPoint));
    }
    return points;
}

namespace CriticalPathPolicy {

std::string normalizedPath(std::string_view path) {
    std::string standardized = SQLiteSidecarFiles::standardizedPath(path);
    if (standardized.size() >= 2 && standardized.back() == '/') standardized.pop_back();
    return standardized;
}

const std::vector<std::string>& refusedLocations() {
    static const std::vector<std::string> locations = {
        "/",    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib64",
        "/proc", "/run", "/sbin", "/sys", "/usr", "/var", "/home"};
    return locations;
}

PolicyGrade evaluate(std::string_view path, const PolicyContext& context) {
    const std::string p = normalizedPath(path);
    const std::string& h = context.home;
    const auto& refused = refusedLocations();
    if (std::find(refused.begin(), refused.end(), p) != refused.end() ||
        context.mountPoints.count(p) != 0) {
        return {CleanupSafety::caution, criticalLocationReason(p), true};
    }
    if (p == h) return {CleanupSafety::caution, "This is your home folder."};
    if (std::find(kExactBlocked.begin(), kExactBlocked.end(), p) != kExactBlocked.end()) {
        return {CleanupSafety::caution, criticalLocationReason(p)};
    }
    if (p == "/Volumes" ||
        (startsWith(p, "/Volumes/") && p.size() > 9 && p.find('/', 9) == std::string::npos)) {
        return {CleanupSafety::caution, protectedFolderReason(p)};
    }
    for (std::string_view prefix : kBlockedPrefixes) {
        if (isAtOrBelow(p, prefix)) return {CleanupSafety::caution, protectedFolderReason(p)};
    }
    if (p == "/usr" || (startsWith(p, "/usr/") && !startsWith(p, "/usr/local"))) {
        return {CleanupSafety::caution, protectedFolderReason(p)};
    }
    const std::string library = h + "/Library";
    if (p == library) return {CleanupSafety::caution, "This is your Library folder."};
    if (startsWith(p, library + "/")) {
        std::string_view rest = std::string_view(p).substr(library.size() + 1);
        for (std::string_view exception : kLibraryExceptions) {
            if (isAtOrBelow(rest, exception)) return {};
        }
        return {CleanupSafety::caution,
                "This is inside your Library folder and may be needed by an app or by Linux."};
    }
    for (const PersonalFolder& folder : kPersonalFolders) {
        if (p == h + std::string(folder.suffix)) {
            return {CleanupSafety::reviewNeeded, std::string(folder.reason)};
        }
    }
    return {};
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
            std::string lower = lowercased(component);
            if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".app") == 0) return bundle;
        }
        start = end + 1;
    }
    return std::nullopt;
}

const ProtectedApplicationRule* protectedRuleMatchingDotDelimitedSuffix(std::string_view name) {
    const std::string lower = lowercased(name);
    for (const ProtectedApplicationRule& rule : ProtectedApplications::rules()) {
        for (const std::string& prefix : rule.bundleIdentifierPrefixes) {
            const std::string lowerPrefix = lowercased(prefix);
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
    std::set<std::string> requested;
    for (const FileURL& url : urls) requested.insert(SQLiteSidecarFiles::standardizedPath(url.path));
    const std::set<std::string> incomplete = SQLiteSidecarFiles::incompleteFamilyPaths(requested, exists);
    TrashPlan plan;
    plan.items.reserve(urls.size());
    for (const FileURL& url : urls) {
        PolicyGrade grade = CriticalPathPolicy::evaluate(url.path, context);
        TrashPlanItem item{url, grade.safety, grade.reason};
        if (item.safety == CleanupSafety::safe &&
            incomplete.count(SQLiteSidecarFiles::standardizedPath(url.path)) != 0) {
            item.safety = CleanupSafety::reviewNeeded;
            item.reason = std::string(SQLiteSidecarFiles::reviewReason);
        }
        plan.items.push_back(std::move(item));
    }
    return plan;
}

std::string systemFileWarningReasonSummary(const std::vector<TrashPlanItem>& items) {
    std::vector<std::string> lines;
    std::unordered_set<std::string> seen;
    for (const TrashPlanItem& item : items) {
        if (!item.reason || item.reason->empty() || !seen.insert(*item.reason).second) continue;
        lines.push_back(utf8Lossy(PathUtil::lastComponent(item.url.path)) + " \u2014 " + *item.reason);
    }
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
