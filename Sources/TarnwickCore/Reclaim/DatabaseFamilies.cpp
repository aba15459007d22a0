/*
 * Decides whether a set of requested paths would split a database from its side files. Each path
 * is reduced to a family key by cutting a side-file suffix and standardizing the rest, and the key
 * is expanded into the members that exist. Those members are then compared with the request as
 * exact strings, so both sides must be in standardized form. No state is kept between calls; what
 * the disk holds is learned only through the existence test passed in.
 */
#include "TarnwickCore/Reclaim/DatabaseFamilies.h"

#include <algorithm>
#include <system_error>

#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/FileIO.h"

namespace tarnwick::SQLiteSidecarFiles {

const std::string_view reviewReason =
    "Database with write-ahead log \u2014 remove the .db, -wal and -shm files together";

bool isSidecarFile(std::string_view path) {
    return std::any_of(sidecarSuffixes.begin(), sidecarSuffixes.end(),
                       [&](std::string_view suffix) { return path.ends_with(suffix); });
}

bool isDatabaseFile(std::string_view path) {
    if (isSidecarFile(path)) return false;
    const std::string extension = PathUtil::fileExtension(PathUtil::lastComponent(path));
    return std::find(databaseExtensions.begin(), databaseExtensions.end(), extension) !=
           databaseExtensions.end();
}

std::array<std::string, 3> sidecarPaths(std::string_view databasePath) {
    std::array<std::string, 3> paths;
    for (std::size_t i = 0; i < sidecarSuffixes.size(); ++i) {
        paths[i] = std::string(databasePath) + std::string(sidecarSuffixes[i]);
    }
    return paths;
}

std::vector<std::string> existingSidecars(std::string_view databasePath,
                                          const ExistenceTest& exists) {
    std::vector<std::string> found;
    for (std::string& path : sidecarPaths(databasePath)) {
        if (exists(path)) found.push_back(std::move(path));
    }
    return found;
}

// Cuts one suffix only: "app.db-wal" gives "app.db", while "a-wal-shm" gives "a-wal".
std::optional<std::string> databasePath(std::string_view sidecarPath) {
    for (std::string_view suffix : sidecarSuffixes) {
        if (sidecarPath.ends_with(suffix)) {
            return std::string(sidecarPath.substr(0, sidecarPath.size() - suffix.size()));
        }
    }
    return std::nullopt;
}

// The suffix goes before standardizing, so "app.db" and "app.db-wal" end at the same key.
std::string familyKey(std::string_view path) {
    return standardizedPath(databasePath(path).value_or(std::string(path)));
}

Family familyOf(const std::string& database, const ExistenceTest& exists) {
    Family family{database, {}};
    // The database is added as given, so it must already be standardized. When it is gone, the
    // family can still consist of its side files alone.
    if (exists(database)) family.members.push_back(database);
    for (const std::string& sidecar : existingSidecars(database, exists)) {
        family.members.push_back(standardizedPath(sidecar));
    }
    return family;
}

std::set<std::string> incompleteFamilyPaths(const std::set<std::string>& requested,
                                            const std::vector<Family>& families) {
    std::set<std::string> result;
    for (const Family& family : families) {
        // A lone member has nothing to be separated from.
        if (family.members.size() < 2) continue;
        const bool complete = std::all_of(family.members.begin(), family.members.end(),
                                          [&](const auto& member) { return requested.contains(member); });
        if (complete) continue;
        for (const std::string& member : family.members) {
            // With app.db, app.db-wal and app.db-shm present, a request for app.db alone yields
            // app.db; a request for all three yields nothing.
            if (requested.contains(member)) result.insert(member);
        }
    }
    return result;
}

std::set<std::string> incompleteFamilyPaths(const std::set<std::string>& requested,
                                            const ExistenceTest& exists) {
    std::vector<Family> families;
    std::set<std::string> handled;
    for (const std::string& path : requested) {
        std::string database = familyKey(path);
        // A second member of a family already handled stops here, before any existence test is
        // repeated.
        if (!handled.insert(database).second) continue;
        Family family = familyOf(database, exists);
        if (family.members.size() >= 2) families.push_back(std::move(family));
    }
    return incompleteFamilyPaths(requested, families);
}

bool existsOnDisk(const std::string& path) {
    return platform::pathResolves(path);
}

}  // namespace tarnwick::SQLiteSidecarFiles
