#include "TarnwickCore/SupportPaths.h"

#include <cstdlib>

#include "TarnwickCore/PathUtil.h"
#include "TarnwickCore/Platform/HomeFolder.h"

namespace tarnwick {

std::string supportFolder() {
    // A relative XDG variable is to be ignored, by the base-directory rules.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return PathUtil::join(PathUtil::normalizedPathKey(xdg), "Tarnwick");
    }
    return PathUtil::join(platform::homeFolderPath(), ".local/share/Tarnwick");
}

std::string snapshotsFolder() {
    return supportFolder() + "/Snapshots";
}

}  // namespace tarnwick
