// FreedesktopDesktopServices: the desktop services of a Linux session: items
// shown through org.freedesktop.FileManager1 (else their folder opened), items
// and addresses opened with the desktop's default applications, and a terminal
// started detached in a folder, with no shell and no argument that carries the
// path.
#pragma once

#include <QDBusConnection>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/Services/DesktopServices.h"

namespace tarnwick {

// A file: URL of a raw path: "file://" plus the bytes percent-encoded ("/"
// kept), so that no byte of a non-UTF-8 name is lost.
QUrl fileUrlFromPath(const std::string& path);

class FreedesktopDesktopServices final : public DesktopServices {
  public:
    // Opens an address; true when that worked. Default: QDesktopServices.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    // Starts `program` detached with no arguments in the folder (raw bytes);
    // true when it started. Default: QProcess::startDetached for a UTF-8
    // folder, a detached posix_spawn in the raw folder otherwise.
    using ProcessStarter = std::function<bool(const std::string& program, const std::string& folder)>;

    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus();
        UrlOpener openUrl;
        ProcessStarter startProcess;
        // The terminal program; absent: none. Default: `x-terminal-emulator`
        // from PATH, else $TERMINAL taken as one program name.
        std::function<std::optional<std::string>()> terminalProgram;
        int showItemsTimeoutMs = 5000;
    };

    FreedesktopDesktopServices();
    explicit FreedesktopDesktopServices(Options options);

    // Asks FileManager1 asynchronously and answers true; when that call fails
    // (no service, an error, a time-out) the first item's folder is opened.
    bool showInFileManager(const std::vector<std::string>& paths) override;
    bool open(const std::string& path) override;
    bool openInTerminal(const std::string& folder) override;
    bool openUrl(const QUrl& url) override;

    // The default terminal program.
    static std::optional<std::string> defaultTerminalProgram();

  private:
    Options options_;
};

}  // namespace tarnwick
