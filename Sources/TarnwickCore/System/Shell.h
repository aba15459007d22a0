// Shell: the runner of external programs and its `CommandResult`.
//
// A program is always started from its path and an argument vector, never
// through a shell, with standard input reading /dev/null. Its standard output
// and standard error are collected together while it runs, so a program that
// writes a lot to either never stalls. Both runners apply a time-out: when it
// passes, the program is sent SIGTERM; the run answers the time-out result as
// soon as the program has ended, or after the grace period, when the program is
// sent SIGKILL. Every program is reaped before its run answers.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What a finished program answered. Values compare equal when every field does.
struct CommandResult {
    // The exit status; for a program ended by a signal, the signal's number; -9
    // (`Shell::timedOutExitCode`) for a run stopped at its time-out.
    std::int32_t exitCode = 0;
    // Standard output and standard error decoded as UTF-8, each invalid sequence
    // replaced by U+FFFD. Both are complete when the result is delivered.
    std::string standardOutput;
    std::string standardError;

    // Whether the program exited with status 0.
    [[nodiscard]] bool succeeded() const { return exitCode == 0; }

    bool operator==(const CommandResult&) const = default;
};

namespace Shell {

// The exit code of a run stopped at its time-out.
inline constexpr std::int32_t timedOutExitCode = -9;

// The grace period `run` allows between SIGTERM and SIGKILL unless told otherwise.
inline constexpr double kDefaultKillGracePeriod = 2.0;

// Runs the program at `path` with `arguments` (not including the program itself)
// and blocks the calling thread until it has ended, been stopped at its time-out
// or failed to start. Any thread may call it.
//
// `timeout` counts seconds from the start; when it passes, the program is sent
// SIGTERM, and SIGKILL `killGracePeriod` seconds later if it is still running.
// An infinite or NaN time-out means no limit; a negative one counts as 0. A NaN
// grace period counts as 0, an infinite one never sends SIGKILL.
//
// Answers:
// - no value, without starting anything, when `path` is not a regular file
//   (symbolic links followed) that this process may execute, or when `path` or
//   an argument contains a NUL byte (it could not be passed on unchanged);
// - no value when the program could not be started (for instance not a valid
//   executable); the system's error is not passed on;
// - after a time-out: exit code -9, empty standard output, and the standard
//   error "timed out after " + the time-out as a decimal with at least one
//   fractional digit ("30.0", "2.5") + "s"; the program's own output is dropped;
// - otherwise the program's status and its two outputs. A non-zero status is a
//   normal result whose `succeeded()` is false.
[[nodiscard]] std::optional<CommandResult> run(const std::string& path,
                                               const std::vector<std::string>& arguments,
                                               double timeout,
                                               double killGracePeriod = kDefaultKillGracePeriod);

// The same run as `run` on a thread of its own; the future holds its answer and
// never an exception (std::future::get does not throw). A path that is not an
// executable file gives a future that is ready at once with no value, without
// starting a thread. The caller may drop the future: the run still finishes on
// its thread and reaps the program. Any thread may call it.
[[nodiscard]] std::future<std::optional<CommandResult>> runAsync(std::string path,
                                                                 std::vector<std::string> arguments,
                                                                 double timeout,
                                                                 double killGracePeriod);

}  // namespace Shell

}  // namespace tarnwick
