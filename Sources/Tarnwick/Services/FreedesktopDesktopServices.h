// FreedesktopDesktopServices: the desktop services of a Linux session: items
// shown through org.freedesktop.FileManager1 (else their folder opened), items
// and addresses opened with the desktop's default applications, and a terminal
// started detached in a folder, with no shell and no argument that carries the
// path. Every launch (an opener program, a terminal, the fallback of a failed
// ShowItems) runs on the long-work pool: the calls return at once and never
// wait on the launched program or on the fork.
#pragma once

#include <QDBusConnection>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Services/DesktopServices.h"

namespace tarnwick {

// A file: URL of a raw path: "file://" plus the bytes percent-encoded ("/"
// kept), so that no byte of a non-UTF-8 name is lost.
QUrl fileUrlFromPath(const std::string& path);

class FreedesktopDesktopServices final : public DesktopServices {
  public:
    // Opens an address; true when that worked. Called on a pool thread.
    // Default: QDesktopServices, one call at a time.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    // Starts `program` detached with no arguments in the folder (raw bytes);
    // true when it started. Called on a pool thread. Default:
    // QProcess::startDetached for a UTF-8
    // folder, a detached posix_spawn in the raw folder otherwise.
    using ProcessStarter = std::function<bool(const std::string& program, const std::string& folder)>;

    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus();
        UrlOpener openUrl;
        ProcessStarter startProcess;
        // The terminal program; absent: none. Called on a pool thread for a
        // launch, on the GUI thread for `canOpenTerminal`. Default:
        // `defaultTerminalProgram()`.
        std::function<std::optional<std::string>()> terminalProgram;
        int showItemsTimeoutMs = 5000;
    };

    FreedesktopDesktopServices();
    explicit FreedesktopDesktopServices(Options options);

    // Asks FileManager1 asynchronously and answers true; when that call fails
    // (no service, an error, a time-out) the first item's folder is opened.
    bool showInFileManager(const std::vector<std::string>& paths) override;
    // Hands the opening to the pool and answers true.
    bool open(const std::string& path) override;
    // Hands the look-up and the start to the pool and answers true; a missing
    // terminal is remembered for `canOpenTerminal`.
    bool openInTerminal(const std::string& folder) override;
    // Whether `terminalProgram` finds one; asked once, then remembered until
    // a launch looks again.
    bool canOpenTerminal() const override;
    // Hands the opening to the pool and answers true.
    bool openUrl(const QUrl& url) override;

    // The terminals tried after `x-terminal-emulator` and $TERMINAL, in order.
    static const std::vector<std::string>& knownTerminals();
    // The terminal program found in the folders of `searchPath` (PATH's
    // form): `x-terminal-emulator`, else `terminalVariable` taken as one
    // program name, else the first installed of `knownTerminals()`; absent
    // when none is. Reads the file system.
    static std::optional<std::string> findTerminalProgram(const QString& searchPath, const QByteArray& terminalVariable);
    // The terminal program of this process's PATH and $TERMINAL.
    static std::optional<std::string> defaultTerminalProgram();

  private:
    Options options_;
    mutable std::optional<bool> terminalFound_;
    // Expires with this object: a launch's late answer then changes nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tarnwick
