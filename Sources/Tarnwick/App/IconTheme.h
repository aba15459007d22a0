// IconTheme: the start-up step that lets QIcon::fromTheme find the desktop's
// icon themes, used by tarnwick-app and by the test programs.
#pragma once

namespace tarnwick {

// Adds the "icons" folder of every entry of XDG_DATA_DIRS (default
// "/usr/local/share:/usr/share") and ~/.local/share/icons to QIcon's theme
// search paths, keeping the paths already there, and chooses the "Adwaita"
// theme when the platform names no theme or names "hicolor". Call it on the
// GUI thread after the QGuiApplication exists and before any icon is asked for.
void setUpIconTheme();

}  // namespace tarnwick
