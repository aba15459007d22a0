// IconTheme: the start-up step that lets QIcon::fromTheme find the desktop's
// icon themes, used by tarnwick-app and by the test programs.
#pragma once

#include <QStringList>

#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

// The icon-theme folders of a user's base folders: the "icons" folder of the
// data home ($XDG_DATA_HOME, default ~/.local/share; left out when there is
// no home folder), then that of each data folder ($XDG_DATA_DIRS, default
// /usr/local/share and /usr/share), in the order the base folders give them.
// Pure; any thread.
QStringList iconThemeFolders(const platform::BaseFolders& folders);

// Adds `iconThemeFolders` of the current user's base folders to QIcon's
// theme search paths, keeping the paths already there and adding none
// twice, and chooses the "Adwaita" theme when the platform names no theme or
// names "hicolor". Call it on the GUI thread after the QGuiApplication exists
// and before any icon is asked for.
void setUpIconTheme();

}  // namespace tarnwick
