#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

extern char** environ;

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
// test's threads may still be ending: the fork waits for them, for a while.
// Threads that live on (a Qt application's, the thread pools' kept threads,
// which may be freeing the memory of finished work) can hold such a lock
// at the fork all the same: the parent's deadline (`kChildDeadline`) ends a
// child that hangs on one.
// How long the parent waits for a child of `runInChild`: far beyond what a
// body takes, far below ctest's timeout, so that a child stuck on a lock
// inherited at the fork fails its test, saying so.
constexpr std::chrono::seconds kChildDeadline{60};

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
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    bool late = false;
    for (;;) {
        // The child closes its end when it ends: until then, wait for what it
        // writes, but not beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            late = true;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (late) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {true, "the child could not be waited for"};
    }
    if (late) {
        return {true, "the child had not finished after " + std::to_string(kChildDeadline.count()) +
                          " s (a lock held by another thread at the fork?) and was ended" +
                          (message.empty() ? "" : " after: " + message)};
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

ChildRun runWithReadOnlyFolder(const std::string& folder, const std::function<std::string()>& body) {
    const auto mountReadOnly = [&] {
        // A bind mount takes its flags only when remounted.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    return runInChild(mountReadOnly, body);
}

ProgramRun runProgramWithBindMount(const std::string& source, const std::string& target,
                                   const std::vector<std::string>& argv,
                                   const std::vector<std::pair<std::string, std::optional<std::string>>>& environment) {
    if (argv.empty()) return {true, "no program to run", {}};
    // Everything the child needs is made before the fork: after it, the child
    // only calls the system.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        bool changed = false;
        for (const auto& [changedName, value] : environment) changed = changed || changedName == name;
        if (!changed) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) {
        if (value) variables.push_back(name + "=" + *value);
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    // The program's output, and a channel that stays empty when the program
    // started: it closes on exec, or carries why the child stopped first.
    int output[2];
    int status[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return {true, std::string("could not make a pipe: ") + std::strerror(errno), {}};
    if (::pipe2(status, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(output[0]);
        ::close(output[1]);
        return {true, std::string("could not make a pipe: ") + std::strerror(error), {}};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        for (const int fd : {output[0], output[1], status[0], status[1]}) ::close(fd);
        return {true, std::string("could not fork: ") + std::strerror(error), {}};
    }
    if (pid == 0) {
        const auto stop = [&](char why) {
            const int error = errno;
            char message[1 + sizeof error];
            message[0] = why;
            std::memcpy(message + 1, &error, sizeof error);
            (void)!::write(status[1], message, sizeof message);
            ::_exit(kNotSetUp);
        };
        if (::dup2(output[1], STDOUT_FILENO) < 0 || ::dup2(output[1], STDERR_FILENO) < 0) stop('o');
        // Private propagation first, as in runWithBindMount.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            stop('m');
        }
        ::execve(arguments.front(), arguments.data(), envp.data());
        stop('e');
    }
    ::close(output[1]);
    ::close(status[1]);
    ProgramRun run{true, {}, {}};
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    char why[1 + sizeof(int)] = {};
    ssize_t told = 0;
    do {
        told = ::read(status[0], why, sizeof why);
    } while (told < 0 && errno == EINTR);
    ::close(status[0]);
    int ended = 0;
    while (::waitpid(pid, &ended, 0) < 0) {
        if (errno != EINTR) return {true, "the child could not be waited for", std::move(run.output)};
    }
    if (told == static_cast<ssize_t>(sizeof why)) {
        int error = 0;
        std::memcpy(&error, why + 1, sizeof error);
        const std::string reason = std::strerror(error);
        if (why[0] == 'm') return {false, "the mounts were refused: " + reason, std::move(run.output)};
        if (why[0] == 'e') return {true, "could not start " + argv.front() + ": " + reason, std::move(run.output)};
        return {true, "could not redirect the output: " + reason, std::move(run.output)};
    }
    if (WIFSIGNALED(ended)) {
        run.failure = "the program ended by signal " + std::to_string(WTERMSIG(ended));
    } else if (!WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
        run.failure = "the program ended with status " + std::to_string(WEXITSTATUS(ended));
    }
    return run;
}

}  // namespace tarnwick::testing
