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
// never when it is or holds one of the folders searched, the home, a user
// folder (Documents, Downloads, ... as user-dirs.dirs names them), the
// Flatpak installation or the Trash, compared by path and by where links
// lead, each as written and resolved (a folder that holds ~/Documents
// through a link holds it); never anything in a place outside the home; and
// never an entry the desktop shares among programs (keyrings, kwalletd,
// kwalletrc, kdeglobals, dconf, systemd, autostart, gnupg, pulse,
// fontconfig, gtk-2.0, gtk-3.0, gtk-4.0, mimeapps.list, user-dirs.dirs,
// menus, applications, icons, fonts, themes, mime, sounds,
// xdg-desktop-portal, containers, git, Trash, recently-used.xbel), whatever
// the application is called. What was
// found by the name rather than the id starts unchecked, for AppImages (which
// have no id) and Flatpaks alike: a Flatpak "VLC" finds the distribution
// VLC's ~/.config/vlc. A Flatpak's ~/.var/app/<id> and its id matches start
// checked.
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
    // file; a Flatpak's app folder with the sizes measured on its
    // deployment), then the leftovers, measured one after the other by
    // `measurePlanItem` with `scanner`; each path once. Sorted as every plan
    // is (`sortPlanItems`): the application first, then size on disk
    // descending, then path. Blocks; never fails.
    [[nodiscard]] AppUninstallPlan plan(const InstalledApp& app, bool includeApp,
                                        const DiskScanner& scanner) const;

  private:
    std::optional<std::string> resolveFully(const std::string& path) const;

    LinuxAppFolders folders_;
    FolderResolver resolve_;
};

}  // namespace tarnwick
