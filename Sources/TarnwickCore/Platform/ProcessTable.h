// ProcessTable: the running processes as /proc shows them, and signals sent
// through process handles (pidfds) so that a reused process id is never hit.
//
// Paths are raw bytes. Every function may be called from any thread; each
// reads /proc or makes one system call and never throws except
// std::bad_alloc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Platform/UniqueFd.h"

namespace tarnwick::platform {

// The ids of the processes listed in `procRoot` (its numeric entries), in
// ascending order; none when it cannot be listed.
[[nodiscard]] std::vector<pid_t> processIDs(const std::string& procRoot = "/proc");

// The executable of process `pid` (the target of <procRoot>/<pid>/exe) with a
// trailing " (deleted)" dropped; absent when it cannot be read (the process
// ended, or belongs to someone else).
[[nodiscard]] std::optional<std::string> processExecutable(pid_t pid, const std::string& procRoot = "/proc");

// The value of the environment variable `name` as process `pid` started
// with it (<procRoot>/<pid>/environ, the first "name=" entry); absent when
// the variable is not set or the file cannot be read (the process ended, or
// belongs to someone else).
[[nodiscard]] std::optional<std::string> processEnvironmentValue(pid_t pid, std::string_view name,
                                                                 const std::string& procRoot = "/proc");

// The text of the file `relative` inside the root folder process `pid` sees
// (<procRoot>/<pid>/root/<relative>), at most 64 KiB; absent when it cannot
// be read. A sandboxed application finds its sandbox's files there.
[[nodiscard]] std::optional<std::string> processRootFile(pid_t pid, const std::string& relative,
                                                         const std::string& procRoot = "/proc");

// The real user id owning process `pid` (the owner of <procRoot>/<pid>);
// absent when the process is gone.
[[nodiscard]] std::optional<uid_t> processOwner(pid_t pid, const std::string& procRoot = "/proc");

// This process's real user id.
[[nodiscard]] uid_t currentUserID();

// The executable of this process, canonical; absent when unreadable.
[[nodiscard]] std::optional<std::string> currentExecutable();

// A handle on process `pid` (pidfd_open); invalid when the process is gone or
// the kernel offers no such handles.
[[nodiscard]] UniqueFd openProcessHandle(pid_t pid);

// Sends `signal` through `handle` (pidfd_send_signal). False when it could
// not be sent (the process ended, no permission).
bool signalProcessHandle(const UniqueFd& handle, int signal);

// Whether path `candidate` is `root` or lies under it, compared component by
// component (so "/a/b.app2" is not under "/a/b.app"). Both are taken as
// absolute paths; repeated or trailing "/" do not matter. Pure.
[[nodiscard]] bool pathIsAtOrUnder(const std::string& candidate, const std::string& root);

}  // namespace tarnwick::platform
