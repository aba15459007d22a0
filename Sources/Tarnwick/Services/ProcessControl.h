// ProcessControl: the seam to the programs that run on this computer, as the
// uninstaller needs it: which processes run an application bundle, and asking
// them to quit or forcing them to.
//
// On Linux a process runs a bundle when its executable lies at or under the
// bundle's real path; processes carry no bundle identifier, so only the
// executable decides. AppImages and Flatpak applications follow their own
// rules (TarnwickCore/Reclaim/ApplicationProcesses.h). Quitting is SIGTERM, forcing is SIGKILL, each sent
// through a process handle that is checked again after it was opened, so a
// process id reused in between is never signalled.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Reclaim/InstalledApplications.h"

namespace tarnwick {

// What the control needs of a running program, and what it signals.
class ProcessControl {
  public:
    virtual ~ProcessControl() = default;
    // The ids of the current user's processes that run the bundle at
    // `bundlePath`. Blocks (reads the process table); any thread.
    [[nodiscard]] virtual std::vector<pid_t> runningProcesses(const std::string& bundlePath) = 0;
    // Sends each of the bundle's processes SIGTERM (`force` false) or SIGKILL
    // (`force` true). Answers how many were signalled. Blocks; any thread.
    virtual int signalAll(const std::string& bundlePath, bool force) = 0;
    // The same for an application of any kind: by default its bundle path,
    // which is right for bundles; the Linux control applies each kind's rule
    // (an AppImage's processes, a Flatpak's sandbox).
    [[nodiscard]] virtual std::vector<pid_t> runningProcesses(const InstalledApp& app) {
        return runningProcesses(app.path);
    }
    virtual int signalAll(const InstalledApp& app, bool force) { return signalAll(app.path, force); }
};

// The control over /proc, pidfds and signals.
class LinuxProcessControl final : public ProcessControl {
  public:
    // What the control reads of the process table; the tests replace parts of
    // it. Every member must be callable from any thread.
    struct Reader {
        std::function<std::vector<pid_t>()> processIDs;
        std::function<std::optional<std::string>(pid_t)> executable;  // without " (deleted)"
        std::function<std::optional<uid_t>(pid_t)> owner;
        // One variable of a process's start environment, and the
        // ".flatpak-info" text in its root folder.
        std::function<std::optional<std::string>(pid_t, std::string_view)> environmentValue;
        std::function<std::optional<std::string>(pid_t)> flatpakInfo;
    };

    // `reader` members left empty read the real /proc; `user` absent: the
    // current user.
    explicit LinuxProcessControl(Reader reader = {}, std::optional<uid_t> user = std::nullopt);

    std::vector<pid_t> runningProcesses(const std::string& bundlePath) override;
    int signalAll(const std::string& bundlePath, bool force) override;
    std::vector<pid_t> runningProcesses(const InstalledApp& app) override;
    int signalAll(const InstalledApp& app, bool force) override;

  private:
    bool runs(pid_t pid, const std::string& bundleRealPath) const;
    bool runs(pid_t pid, const InstalledApp& app) const;

    Reader reader_;
    uid_t user_;
};

}  // namespace tarnwick
