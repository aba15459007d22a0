// The space-saver probe tables: the fixed places where developer tools,
// emulators and applications leave data that can be rebuilt, downloaded again
// or reviewed.
//
// Provides `SpaceSaverDirectoryRule` (one place, or a few, that make one
// finding of one kind), `SpaceSaverApplicationCacheRule` (one application's
// cache folders) and the two tables, in their fixed order. The tables are data
// and name Linux's own places. A path written under ".cache", ".config" or
// ".local/share" is read below `$XDG_CACHE_HOME`, `$XDG_CONFIG_HOME` or
// `$XDG_DATA_HOME` (see `SpaceSaverProbe::resolvedPath`). Kinds with no place
// on Linux (the Xcode and Simulator folders, CocoaPods, device backups, Mail
// downloads, the logs folder) have no row: they are never offered here. The
// probes that turn the tables into findings are members of `SpaceSaverProbe`
// (SpaceSaverRun.h).
#pragma once

#include <string>
#include <vector>

#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Reclaim/SpaceSavers.h"

namespace tarnwick {

// One directory rule: the places that make one finding of `kind`. A path that
// begins with "/" is absolute; any other is relative to the probe's home
// folder, or to the XDG folder its first components name. Every path of the
// tables is relative.
struct SpaceSaverDirectoryRule {
    SpaceSaverKind kind = SpaceSaverKind::userCaches;
    std::string title;
    std::string subtitle;
    std::string explanation;
    std::vector<std::string> relativePaths;  // in table order
    CleanupSafety safety = CleanupSafety::reviewNeeded;
    SpaceSaverAction action;
    FileCategory category = FileCategory::other;

    bool operator==(const SpaceSaverDirectoryRule&) const = default;
};

// One application whose cache folders are gathered into the one
// "Application Caches" finding.
struct SpaceSaverApplicationCacheRule {
    std::string name;                // the application's display name
    std::vector<std::string> paths;  // relative to the home folder, in table order

    bool operator==(const SpaceSaverApplicationCacheRule&) const = default;
};

namespace SpaceSaverTables {

// The 12 directory rules in table order (Homebrew first, User Caches last).
// Built once, thread-safely, on first use; never changed.
const std::vector<SpaceSaverDirectoryRule>& directoryRules();

// The 6 application-cache rules in table order (Spotify first, Firefox
// last). Built once, thread-safely, on first use; never changed.
const std::vector<SpaceSaverApplicationCacheRule>& applicationCacheRules();

// The fixed texts of the application-cache finding.
inline constexpr std::string_view kApplicationCachesTitle = "Application Caches";
extern const std::string_view kApplicationCachesExplanation;

}  // namespace SpaceSaverTables

}  // namespace tarnwick
