// runInChild, runWithBindMount and runWithoutProc: run a piece of a test in a forked child
// whose process-wide state (its user, its mount table) the test changes, so
// that nothing outside the child ever sees the change. runProgramWithBindMount
// does the same for a whole program, for code that cannot live in a forked
// child (a Qt application's threads do not survive a fork).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// What a run in a child found.
struct ChildRun {
    // False when the child could not be set up as asked (no right to drop
    // privileges, to make a mount namespace or a bind mount); the test
    // should then skip, saying so.
    bool setUp = false;
    // What failed, in the words of the body (or how the child ended when it
    // did not end normally); empty when every check held.
    std::string failure;
};

// Runs `setUp` and then `body` in a forked child. `setUp` answers whether it
// made the child as the test needs it; when it did not, `body` is not run.
// `body` answers the empty text when its checks hold, else a description of
// the first one that failed; the description comes back through a pipe, and
// an exception the body throws is reported as a failure. The child must not
// touch the parent's threads' state: keep both to file-system work and to
// engine calls that make their own threads. A child that has not ended
// after a minute (stuck on a lock another thread held at the fork) is ended
// and reported as a failure.
ChildRun runInChild(const std::function<bool()>& setUp, const std::function<std::string()>& body);

// Runs `body` in a child with a mount namespace of its own (its mounts made
// private, so that none reaches the parent's table) in which `source` is
// bind-mounted onto `target`. `setUp` is false when the machine refuses any
// of that (the tests run as root in CI; elsewhere they skip).
ChildRun runWithBindMount(const std::string& source, const std::string& target,
                          const std::function<std::string()>& body);

// Runs `body` in a child with a mount namespace of its own (private, as
// above) in which /proc is covered by an empty tmpfs: as in a chroot or a
// minimal container without /proc, /proc/self and everything below it are
// missing. `setUp` is false when the machine refuses any of that.
ChildRun runWithoutProc(const std::function<std::string()>& body);

// Runs `body` in a child with a mount namespace of its own (private, as
// above) in which the folder `folder` is bind-mounted onto itself read-only,
// as a read-only store of files is: even root's writes there fail with
// EROFS. `setUp` is false when the machine refuses any of that.
ChildRun runWithReadOnlyFolder(const std::string& folder, const std::function<std::string()>& body);

// What a program run in a mount namespace of its own did.
struct ProgramRun {
    // False when the machine refused the namespace or the bind mount.
    bool setUp = false;
    // How the program ended when not with status 0 (or why it could not be
    // started); empty when it ended with status 0.
    std::string failure;
    // What it wrote to its standard output and error, together.
    std::string output;
};

// Runs the program `argv[0]` with the arguments `argv` in a new process with
// a mount namespace of its own (private, as above) in which `source` is
// bind-mounted onto `target`, and waits for it. It inherits this process's
// environment, changed by `environment`: a name with a value sets it, one
// without removes it. The child does nothing between the fork and the
// program's start but make the mounts, so the threads of this process do not
// matter.
ProgramRun runProgramWithBindMount(const std::string& source, const std::string& target,
                                   const std::vector<std::string>& argv,
                                   const std::vector<std::pair<std::string, std::optional<std::string>>>& environment);

}  // namespace tarnwick::testing
