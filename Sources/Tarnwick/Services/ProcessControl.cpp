/*
 * Finds and signals one user's processes that belong to an application, given as a bundle path or
 * as an installed application. Both forms list the process ids and keep those whose owner and
 * program match. To signal, they open a handle on each id, check the match again and send through
 * the handle. Applications of the bundle kind are passed on to the path form.
 */
#include "Tarnwick/Services/ProcessControl.h"

#include <signal.h>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/ProcessTable.h"
#include "TarnwickCore/Reclaim/ApplicationProcesses.h"

namespace tarnwick {

LinuxProcessControl::LinuxProcessControl(Reader reader, std::optional<uid_t> user)
    : reader_(std::move(reader)), user_(user.value_or(platform::currentUserID())) {
    if (!reader_.processIDs) reader_.processIDs = [] { return platform::processIDs(); };
    if (!reader_.executable) reader_.executable = [](pid_t pid) { return platform::processExecutable(pid); };
    if (!reader_.owner) reader_.owner = [](pid_t pid) { return platform::processOwner(pid); };
}

bool LinuxProcessControl::runs(pid_t pid, const std::string& bundleRealPath) const {
    const std::optional<uid_t> owner = reader_.owner(pid);
    // A process whose owner cannot be read, for instance because it has just ended, counts as not
    // running the application.
    if (!owner || *owner != user_) return false;
    const std::optional<std::string> executable = reader_.executable(pid);
    return executable && platform::pathIsAtOrUnder(*executable, bundleRealPath);
}

std::vector<pid_t> LinuxProcessControl::runningProcesses(const std::string& bundlePath) {
    // Resolved once before the loop, because `runs` compares executables with the bundle's real
    // path and does not resolve it itself.
    const std::string bundle = canonicalPath(bundlePath);
    std::vector<pid_t> found;
    for (pid_t pid : reader_.processIDs()) {
        if (runs(pid, bundle)) found.push_back(pid);
    }
    return found;
}

int LinuxProcessControl::signalAll(const std::string& bundlePath, bool force) {
    const std::string bundle = canonicalPath(bundlePath);
    int signalled = 0;
    for (pid_t pid : runningProcesses(bundlePath)) {
        platform::UniqueFd handle = platform::openProcessHandle(pid);
        if (!handle.valid()) continue;
        // The id may have been reused between the listing and the open: the
        // handle now names whatever runs under it, so look again.
        if (!runs(pid, bundle)) continue;
        // Sent through the handle, not the id, so an id reused after the check cannot redirect it.
        // SIGTERM lets the program clean up; SIGKILL cannot be caught.
        if (platform::signalProcessHandle(handle, force ? SIGKILL : SIGTERM)) ++signalled;
    }
    return signalled;
}

bool LinuxProcessControl::runs(pid_t pid, const InstalledApp& app) const {
    const std::optional<uid_t> owner = reader_.owner(pid);
    if (!owner || *owner != user_) return false;
    // The matching sees processes through the same hooks as the rest of this class, so a
    // substituted reader governs it as well.
    ProcessReader reader;
    reader.executable = reader_.executable;
    reader.environmentValue = reader_.environmentValue;
    reader.flatpakInfo = reader_.flatpakInfo;
    return processRunsApplication(pid, app, reader);
}

std::vector<pid_t> LinuxProcessControl::runningProcesses(const InstalledApp& app) {
    // Bundles are matched by executable path alone; the other kinds go through
    // `processRunsApplication`.
    if (app.kind == ApplicationKind::bundle) return runningProcesses(app.path);
    std::vector<pid_t> found;
    for (pid_t pid : reader_.processIDs()) {
        if (runs(pid, app)) found.push_back(pid);
    }
    return found;
}

int LinuxProcessControl::signalAll(const InstalledApp& app, bool force) {
    if (app.kind == ApplicationKind::bundle) return signalAll(app.path, force);
    int signalled = 0;
    for (pid_t pid : runningProcesses(app)) {
        platform::UniqueFd handle = platform::openProcessHandle(pid);
        if (!handle.valid()) continue;
        // Looked at again through the handle's process, as for bundles.
        if (!runs(pid, app)) continue;
        if (platform::signalProcessHandle(handle, force ? SIGKILL : SIGTERM)) ++signalled;
    }
    // Counts the signals sent, not the processes found or ended: with three found and one gone
    // before its handle opens, the answer is at most 2.
    return signalled;
}

}  // namespace tarnwick
