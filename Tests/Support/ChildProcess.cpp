#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

namespace tarnwick::testing {

namespace {

// The child's exit status when `setUp` refused; any other status than 0 is
// a failure of the child itself.
constexpr int kNotSetUp = 99;

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The threads of this process, or -1 where /proc cannot tell.
int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
    return count;
}

// A forked child has only the thread that forked; a lock another thread
// held at that moment (the allocator's, in a sanitized build) stays locked
// in the child for ever. Several tests run in one process, and an earlier
// test's threads may still be ending: the fork waits for them (a bounded
// wait; threads that live on, as a Qt application's, are idle and hold no
// such lock).
void waitForEndingThreads() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

ChildRun runInChild(const std::function<bool()>& setUp, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {true, std::string("could not make a pipe: ") + std::strerror(errno)};
    }
    waitForEndingThreads();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return {true, std::string("could not fork: ") + std::strerror(error)};
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (!setUp()) ::_exit(kNotSetUp);
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& e) {
            failure = std::string("the checks threw: ") + e.what();
        } catch (...) {
            failure = "the checks threw";
        }
        writeAll(fds[1], failure);
        // Without running the parent's exit handlers or flushing its copies
        // of the parent's buffers.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {true, "the child could not be waited for"};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotSetUp) return {false, {}};
    if (WIFSIGNALED(status)) {
        return {true, "the child ended by signal " + std::to_string(WTERMSIG(status)) +
                          (message.empty() ? "" : " after: " + message)};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {true, "the child ended with status " + std::to_string(WEXITSTATUS(status))};
    }
    return {true, message};
}

ChildRun runWithBindMount(const std::string& source, const std::string& target,
                          const std::function<std::string()>& body) {
    const auto mountPrivately = [&] {
        // Private propagation first: a shared root would carry the bind
        // mount back into the parent's namespace.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    return runInChild(mountPrivately, body);
}

ChildRun runWithoutProc(const std::function<std::string()>& body) {
    const auto hideProc = [] {
        // Covering /proc rather than unmounting it also works where its
        // mounts are locked together (a namespace of an unprivileged user).
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tarnwick-no-proc", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0555") != 0) {
            return false;
        }
        // The covering holds: nothing of the kernel's /proc shows.
        return ::access("/proc/self", F_OK) != 0 && errno == ENOENT;
    };
    return runInChild(hideProc, body);
}

}  // namespace tarnwick::testing
