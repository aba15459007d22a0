// The uninstall plan of an AppImage or a Flatpak application: the application
// and what it left in the user's XDG folders, each measured and graded.
//
// Leftovers are the entries named exactly (ASCII case ignored) by the
// application's id or by its name with the spaces removed, directly in:
// $XDG_CONFIG_HOME (kind preferences), $XDG_DATA_HOME (applicationSupport),
// $XDG_CACHE_HOME (caches), $XDG_STATE_HOME (savedState), ~/.var/app (container,
// a Flatpak's id only); and the desktop entries "<id>.desktop" or
// "<name>.desktop" in $XDG_DATA_HOME/applications (applicationScripts, the
// menu entries) and $XDG_CONFIG_HOME/autostart (launchAgent). In the first
// five only folders (and links, which go as links) count; the desktop entries
// are files. A leftover is kept only when, resolved as the Trash move resolves
// it, it lies inside the folder it was found in and is not that folder
// (`leftoverLiesInside`); a link only when what it leads to does too; and
// never when it holds one of the folders searched,
// the Flatpak installation or the Trash (an application named "applications"
// or "flatpak" does not claim them). An AppImage has no id: everything found
// for it starts unchecked.
//
// Nothing here moves anything. Reads the file system; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TarnwickCore/Reclaim/InstalledApplications.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/UninstallPlan.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {

class LinuxUninstaller {
  public:
    explicit LinuxUninstaller(LinuxAppFolders folders, FolderResolver resolve = {});

    const LinuxAppFolders& folders() const { return folders_; }

    // The leftovers that exist for `app` (an AppImage or a Flatpak), as the
    // file comment says, in search order; unmeasured (sizes 0).
    [[nodiscard]] std::vector<LeftoverItem> leftovers(const InstalledApp& app) const;

    // The plan: the application itself first when `includeApp` (the AppImage
    // file by its lstat sizes; a Flatpak's app folder with the sizes measured
    // on its deployment), then the leftovers, folders measured one after the
    // other with `scanner`; each path once. Sorted as every plan is: the
    // application first, then size descending, then path. Blocks; never fails.
    [[nodiscard]] AppUninstallPlan plan(const InstalledApp& app, bool includeApp,
                                        const DiskScanner& scanner) const;

  private:
    std::optional<std::string> resolveFully(const std::string& path) const;

    LinuxAppFolders folders_;
    FolderResolver resolve_;
};

}  // namespace tarnwick
