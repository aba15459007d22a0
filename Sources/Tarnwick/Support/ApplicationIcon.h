// ApplicationIcon: Tarnwick's one mark, the installed com.tarnwick.app icon
// (the bundled copy of the same picture where the icon theme lacks it), for
// the window, the start screen, About and the tray.
#pragma once

#include <QIcon>

namespace tarnwick {

// The icon theme's "com.tarnwick.app", else the bundled picture. GUI thread.
QIcon applicationIcon();

}  // namespace tarnwick
