#include "TarnwickCore/Store/SupportPaths.h"

#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

namespace {

bool isAbsolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

}  // namespace

std::string supportFolder(const std::optional<std::string>& xdgDataHome,
                          const std::optional<std::string>& home) {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and must
    // be ignored; using it would put user data below whatever folder the
    // program happened to start in.
    // Neither may "/" or the home itself be taken: the one XDG rule reads
    // them as unset.
    if (const std::optional<std::string> data = platform::usableXdgBaseValue(xdgDataHome, home.value_or("")))
        return PathUtil::join(*data, "Tarnwick");
    if (isAbsolute(home)) return PathUtil::join(*home, ".local/share/Tarnwick");
    return {};
}

std::string supportFolder() {
    const std::optional<std::string> home = platform::currentUserHome();
    // The data folder of the folder set; a relative one (no home known)
    // gives no support folder.
    return supportFolder(platform::BaseFolders::forHome(home.value_or("")).dataHome, home);
}

std::string snapshotsFolder() {
    const std::string support = supportFolder();
    return support.empty() ? std::string() : PathUtil::join(support, "Snapshots");
}

}  // namespace tarnwick
