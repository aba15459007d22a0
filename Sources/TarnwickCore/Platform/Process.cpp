#include "TarnwickCore/Platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <utility>

#include "TarnwickCore/Platform/UniqueFd.h"

extern char** environ;

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the end of the child is noticed by polling waitpid this often.
constexpr int kFallbackTickMs = 10;
constexpr std::size_t kReadChunk = 64 * 1024;

// A close-on-exec pipe whose two ends are both numbered 3 or higher. When the
// parent runs with 0, 1 or 2 closed, pipe2 may hand out those numbers; a dup2 of
// a descriptor onto its own number keeps its close-on-exec flag, which would
// leave the child without that stream, so such ends are moved up first.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    for (UniqueFd* end : {&readEnd, &writeEnd}) {
        if (end->get() >= 3) continue;
        const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return false;
        end->reset(moved);
    }
    return true;
}

// Owns a started child until it has been reaped. Should the run be abandoned
// (an allocation failure while collecting output), the destructor kills and
// reaps it, so no child outlives its run as a zombie.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }

    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    bool statusKnown() const { return statusKnown_; }
    int waitStatus() const { return waitStatus_; }

    // Collects the child's end when it has ended (or, with `flags` 0, waits for
    // it). Answers whether it is reaped.
    bool reap(int flags) {
        while (!reaped_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, flags);
            if (r == pid_) {
                reaped_ = true;
                statusKnown_ = true;
                waitStatus_ = status;
            } else if (r == 0) {
                return false;
            } else if (errno == EINTR) {
                continue;
            } else {
                // ECHILD: SIGCHLD is ignored in this process, so the system has
                // reaped the child already and its status is lost.
                reaped_ = true;
            }
        }
        return true;
    }

    void signal(int sig) const { ::kill(pid_, sig); }

  private:
    pid_t pid_;
    bool reaped_ = false;
    bool statusKnown_ = false;
    int waitStatus_ = 0;
};

// One output pipe of the child and the text collected from it.
struct Stream {
    UniqueFd fd;
    std::string data;

    // Reads once what the pipe holds; closes it at end of file or on an error.
    void readOnce(char* buffer) {
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, kReadChunk);
            if (n > 0) {
                data.append(buffer, static_cast<std::size_t>(n));
                return;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            fd.reset();
            return;
        }
    }

    // After the child's end: everything the child wrote is already in the pipe,
    // so read what is buffered now and no more. Waiting for end of file instead
    // would hang while a process the child left behind holds the pipe open.
    void drain(char* buffer) {
        if (!fd.valid()) return;
        int pending = 0;
        if (::ioctl(fd.get(), FIONREAD, &pending) != 0) pending = 0;
        std::size_t wanted = data.size() + static_cast<std::size_t>(std::max(pending, 0));
        while (fd.valid() && data.size() < wanted) {
            const std::size_t before = data.size();
            readOnce(buffer);
            if (data.size() == before) break;  // end of file or nothing more
        }
        fd.reset();
    }
};

class SpawnSetup {
  public:
    SpawnSetup() {
        actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attrReady_ = ::posix_spawnattr_init(&attr_) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actionsReady_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attrReady_) ::posix_spawnattr_destroy(&attr_);
    }

    // Standard input from /dev/null, the two pipes on 1 and 2, every other
    // descriptor closed (ours are close-on-exec already; this also covers those
    // that other code in the process opened without the flag), and a child that
    // starts with default signal handling and an empty signal mask whatever the
    // calling thread blocks or ignores.
    bool configure(int outWrite, int errWrite) {
        if (!actionsReady_ || !attrReady_) return false;
        if (::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) != 0 ||
            ::posix_spawn_file_actions_adddup2(&actions_, outWrite, 1) != 0 ||
            ::posix_spawn_file_actions_adddup2(&actions_, errWrite, 2) != 0 ||
            ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) != 0) {
            return false;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        return ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
                   0;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
    bool actionsReady_ = false;
    bool attrReady_ = false;
};

bool hasNul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

// Milliseconds for poll until `when`, rounded up so that the loop never wakes a
// moment too early and spins.
int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// `start + span`, or no time at all when the sum would not fit the clock.
std::optional<Clock::time_point> after(Clock::time_point start, std::chrono::nanoseconds span) {
    if (span < std::chrono::nanoseconds::zero()) span = std::chrono::nanoseconds::zero();
    if (span > Clock::time_point::max() - start) return std::nullopt;
    return start + std::chrono::duration_cast<Clock::duration>(span);
}

}  // namespace

bool isExecutableFile(const std::string& path) {
    if (path.empty() || hasNul(path)) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

namespace {

// Starts `path` with `arguments` (argv[0] is the path itself), its standard
// output and error going to the two write ends. Answers the child's id, or
// absent when it could not be started.
std::optional<pid_t> spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                                int outWrite, int errWrite) {
    SpawnSetup setup;
    if (!setup.configure(outWrite, errWrite)) return std::nullopt;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ) !=
        0) {
        return std::nullopt;
    }
    return pid;
}

// Reads both streams until the child has ended and been reaped, sending
// SIGTERM at the time-out and SIGKILL after the grace period. `pidfd` may be
// invalid: then the child's end is noticed by polling waitpid. Answers whether
// the time-out struck.
bool collectUntilEnd(Child& child, Stream& out, Stream& err, const UniqueFd& pidfd,
                     Clock::time_point start, const ProcessOptions& options) {
    const std::optional<Clock::time_point> terminateAt =
        options.timeout ? after(start, *options.timeout) : std::nullopt;
    std::optional<Clock::time_point> killAt;
    bool timedOut = false;
    std::string buffer(kReadChunk, '\0');

    while (!child.reaped()) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        int outIndex = -1;
        int errIndex = -1;
        int pidIndex = -1;
        if (out.fd.valid()) {
            outIndex = static_cast<int>(count);
            fds[count++] = pollfd{out.fd.get(), POLLIN, 0};
        }
        if (err.fd.valid()) {
            errIndex = static_cast<int>(count);
            fds[count++] = pollfd{err.fd.get(), POLLIN, 0};
        }
        if (pidfd.valid()) {
            pidIndex = static_cast<int>(count);
            fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
        }

        const std::optional<Clock::time_point> next = timedOut ? killAt : terminateAt;
        int waitMs = next ? millisecondsUntil(*next, Clock::now()) : -1;
        if (!pidfd.valid())
            waitMs = waitMs < 0 ? kFallbackTickMs : std::min(waitMs, kFallbackTickMs);

        const int ready = ::poll(fds.data(), count, waitMs);
        if (ready < 0 && errno != EINTR) {
            // Out of kernel memory or the like: wait a tick rather than spin.
            const timespec tick{0, kFallbackTickMs * 1000000L};
            ::nanosleep(&tick, nullptr);
        }
        if (ready > 0) {
            constexpr short kReadable = POLLIN | POLLHUP | POLLERR | POLLNVAL;
            if (outIndex >= 0 && (fds[outIndex].revents & kReadable)) out.readOnce(buffer.data());
            if (errIndex >= 0 && (fds[errIndex].revents & kReadable)) err.readOnce(buffer.data());
        }
        const bool mayHaveEnded =
            pidIndex < 0 || (ready > 0 && (fds[pidIndex].revents & (POLLIN | POLLHUP | POLLERR)));
        if (mayHaveEnded && child.reap(WNOHANG)) break;

        const auto now = Clock::now();
        if (!timedOut && terminateAt && now >= *terminateAt) {
            timedOut = true;
            child.signal(SIGTERM);
            killAt = after(now, options.killGracePeriod);  // none: a grace period too long to end
        } else if (timedOut && killAt && now >= *killAt) {
            child.signal(SIGKILL);
            child.reap(0);
        }
    }
    return timedOut;
}

// The outcome of a child that ended by itself: its status (or signal) and
// everything left in its streams.
ProcessOutcome endedOutcome(const Child& child, Stream& out, Stream& err) {
    std::string buffer(kReadChunk, '\0');
    ProcessOutcome outcome;
    out.drain(buffer.data());
    err.drain(buffer.data());
    if (!child.statusKnown()) {
        outcome.status = -1;
    } else if (WIFSIGNALED(child.waitStatus())) {
        outcome.killedBySignal = true;
        outcome.status = WTERMSIG(child.waitStatus());
    } else {
        outcome.status = WEXITSTATUS(child.waitStatus());
    }
    outcome.standardOutput = std::move(out.data);
    outcome.standardError = std::move(err.data);
    return outcome;
}

}  // namespace

std::optional<ProcessOutcome> runProcess(const std::string& path,
                                         const std::vector<std::string>& arguments,
                                         const ProcessOptions& options) {
    if (hasNul(path) || std::any_of(arguments.begin(), arguments.end(), hasNul)) {
        return std::nullopt;  // the text would be cut at the NUL: not what was asked for
    }

    Stream out;
    Stream err;
    UniqueFd outWrite;
    UniqueFd errWrite;
    if (!makePipe(out.fd, outWrite) || !makePipe(err.fd, errWrite)) return std::nullopt;

    const std::optional<pid_t> pid = spawnChild(path, arguments, outWrite.get(), errWrite.get());
    if (!pid) return std::nullopt;
    const auto start = Clock::now();
    Child child(*pid);

    // Only the child may hold the write ends, or the pipes would never report
    // end of file.
    outWrite.reset();
    errWrite.reset();
    for (Stream* s : {&out, &err}) {
        const int fl = ::fcntl(s->fd.get(), F_GETFL);
        if (fl >= 0) ::fcntl(s->fd.get(), F_SETFL, fl | O_NONBLOCK);
    }

    // The pidfd turns the child's end into one more readable descriptor for the
    // same poll; kernels or sandboxes without pidfd_open fall back to a tick.
    const UniqueFd pidfd(options.usePidfd ? static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0))
                                          : -1);

    if (collectUntilEnd(child, out, err, pidfd, start, options)) {
        ProcessOutcome outcome;
        outcome.timedOut = true;
        return outcome;
    }
    return endedOutcome(child, out, err);
}

}  // namespace tarnwick::platform
