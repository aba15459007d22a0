// Process: running an external program to its end on Linux.
//
// The program is started with posix_spawn from an argument vector (never a
// shell), standard input reads /dev/null, standard output and standard error go
// to two pipes that are read together with poll while the program runs (so a
// program that fills one pipe never stalls), the end is watched through a pidfd
// (or by polling waitpid where pidfd_open is unavailable), and the program is
// always reaped. `Shell` builds the engine's command results on top of this.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// Whether `path` names a regular file (symbolic links followed) that the calling
// process may execute (access X_OK). False for folders, missing paths, paths
// with a NUL byte and files without execute permission. Any thread.
[[nodiscard]] bool isExecutableFile(const std::string& path);

// How a run watches and stops the program. Without a time-out the run waits for
// the program's end however long it takes.
struct ProcessOptions {
    // Time from the start after which the program is sent SIGTERM.
    std::optional<std::chrono::nanoseconds> timeout;
    // Time after the SIGTERM after which the program is sent SIGKILL; the
    // maximum means never.
    std::chrono::nanoseconds killGracePeriod{0};
    // Watch for the program's end through a pidfd where the kernel allows it.
    // False always uses the fallback of polling waitpid every 10 ms, the path
    // taken where pidfd_open is missing or blocked; tests use it to cover that path.
    bool usePidfd = true;
};

// How a run ended.
struct ProcessOutcome {
    // True when the time-out passed before the program ended; the program was
    // then sent SIGTERM (and SIGKILL after the grace period) and reaped, and the
    // other fields are empty.
    bool timedOut = false;
    // True when the program was ended by a signal (not one of ours).
    bool killedBySignal = false;
    // The exit status, or the signal number when `killedBySignal`. -1 when the
    // status could not be collected (the process ignores SIGCHLD, so the system
    // reaped the child itself).
    int status = 0;
    // Everything the program wrote to standard output and standard error, raw
    // bytes. Output that processes the program left running write after its end
    // is not waited for: the run ends with the program itself.
    std::string standardOutput;
    std::string standardError;
};

// Runs the program at `path` with `arguments` (argv[0] is `path`, then the
// arguments) in the caller's environment and working directory, and waits for
// its end as `options` say. Every descriptor the child inherits other than 0, 1
// and 2 is closed; signal dispositions and the signal mask start at their
// defaults. Answers no value, without starting anything, when `path` or an
// argument contains a NUL byte, and no value when the program could not be
// started (not executable, not a program, no resources). Blocks the calling
// thread; any thread may call it; never throws except std::bad_alloc, and even
// then the child is killed and reaped first.
[[nodiscard]] std::optional<ProcessOutcome> runProcess(const std::string& path,
                                                       const std::vector<std::string>& arguments,
                                                       const ProcessOptions& options);

}  // namespace tarnwick::platform
