// DesktopServices: the seam to the desktop: show items in the file manager,
// open an item or a web address, open a terminal in a folder.
#pragma once

#include <QUrl>

#include <string>
#include <vector>

namespace tarnwick {

// The desktop's services. Paths are raw path bytes. Call on the GUI thread;
// no call blocks on the launched program: a launch may happen after the call
// returned, so true means the request went out, and a failure found later
// shows nowhere.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Shows the items selected in the file manager. False when nothing could be shown.
    virtual bool showInFileManager(const std::vector<std::string>& paths) = 0;
    // Opens an item with its default application. False when that failed.
    virtual bool open(const std::string& path) = 0;
    // Opens a terminal whose working folder is `folder`. False when none started.
    virtual bool openInTerminal(const std::string& folder) = 0;
    // Whether a terminal is installed, so that `openInTerminal` can start one.
    virtual bool canOpenTerminal() const { return true; }
    // Opens a web address in the browser. False when that failed.
    virtual bool openUrl(const QUrl& url) = 0;
};

}  // namespace tarnwick
