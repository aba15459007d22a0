/*
 * Checks how the processes of an application are found and signalled, mostly with real child
 * processes. A typical test copies a system program into a bundle in a temporary folder, spawns
 * it, waits until the process table shows the copied path, and then compares the listing, the
 * count from signalAll and the child's wait status. The wait status names the signal that ended
 * the child, so tests that expect no signal send SIGUSR1 themselves and look for it there. Where a
 * state is hard to produce for real, a Reader with made-up answers replaces the process table.
 */
#include "Tarnwick/Services/ProcessControl.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Support/JobWait.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/ProcessTable.h"

// POSIX leaves this declaration to the program; spawn hands it on, so the children inherit the
// test's environment.
extern char** environ;

namespace tarnwick {
namespace {

using testing::TempDir;

// A child started from `program` with its standard input and output on pipes.
struct Child {
    // Above 0 only while there is a child to end and reap; the destructor relies on this.
    pid_t pid = -1;
    // Both pipe ends stay -1 when a child was started without pipes, and the destructor then
    // closes nothing.
    int input = -1;   // the child's standard input, our end
    int output = -1;  // the child's standard output, our end

    // Waits for the child's end and answers its wait status.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Once reaped, the number may go to another process, so it is forgotten here and the
        // destructor cannot kill a stranger.
        pid = -1;
        return status;
    }
    // Kills before waiting, because a child may sleep for 30 seconds or ignore SIGTERM. This also
    // cleans up when an assertion leaves a test early.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
        if (input >= 0) ::close(input);
        if (output >= 0) ::close(output);
    }
};

// Answers null when a pipe cannot be made and a Child with pid -1 when the program cannot be
// started, which is why the tests check both the pointer and the pid.
std::unique_ptr<Child> spawn(const std::string& program, std::vector<std::string> arguments) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added: the read end of one pipe becomes
    // its standard input, the write end of the other its standard output.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the child kept the write end of its own input, it would never see the end of that input
    // when we close ours.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // These pointers lead into program and arguments, which must stay alive and unchanged until
    // posix_spawn returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto child = std::make_unique<Child>();
    // The call returns the error number itself and 0 on success; errno plays no part.
    const int failed = ::posix_spawn(&child->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Handed over before the result is looked at, so the destructor closes our ends after a failed
    // start too.
    child->input = in[1];
    child->output = out[0];
    // After a failure the stored pid is not defined, and a leftover number must never reach kill.
    if (failed != 0) child->pid = -1;
    return child;
}

// Copies a system program into the bundle's Contents/Linux folder.
std::string copyIntoBundle(const TempDir& dir, const std::string& bundle, const std::string& program) {
    // For "Sleeper.app" and "/bin/sleep" this gives <dir>/Sleeper.app/Contents/Linux/sleep.
    const std::string target = dir / (bundle + "/Contents/Linux/" + std::filesystem::path(program).filename().string());
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // A real copy is needed: a link would show the system program as the running executable,
    // outside the bundle.
    std::filesystem::copy_file(program, target);
    ::chmod(target.c_str(), 0755);
    return target;
}

// Waits until the child has started the program itself (its exe is no longer
// the spawning process's).
bool waitUntilRunning(const Child& child, const std::string& executable) {
    // 5000 looks with a pause of 1 ms between them, so it gives up after roughly five seconds.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (platform::processExecutable(child.pid) == executable) return true;
        ::usleep(1000);
    }
    return false;
}

TEST(ProcessControl, ACopiedProgramInTheBundleEndsOnSigterm) {
    TempDir dir;
    const std::string sleeper = copyIntoBundle(dir, "Sleeper.app", "/bin/sleep");
    auto child = spawn(sleeper, {"30"});
    ASSERT_TRUE(child && child->pid > 0);
    ASSERT_TRUE(waitUntilRunning(*child, sleeper));

    LinuxProcessControl control;
    EXPECT_EQ(control.runningProcesses(dir / "Sleeper.app"), std::vector<pid_t>{child->pid});
    // A trailing "/" or a sibling whose name merely begins the same changes nothing.
    EXPECT_EQ(control.runningProcesses(dir / "Sleeper.app/"), std::vector<pid_t>{child->pid});
    // "Sleep" begins "Sleeper.app" as text but is a different path component, so it must match
    // nothing.
    EXPECT_TRUE(control.runningProcesses(dir / "Sleep").empty());

    // False asks for SIGTERM and true for SIGKILL; the answer is the number of processes
    // signalled.
    EXPECT_EQ(control.signalAll(dir / "Sleeper.app", false), 1);
    const int status = child->wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(control.runningProcesses(dir / "Sleeper.app").empty());
}

TEST(ProcessControl, AProgramThatIgnoresSigtermNeedsSigkill) {
    TempDir dir;
    const std::string shell = copyIntoBundle(dir, "Stubborn.app", "/bin/sh");
    // The empty trap makes the shell ignore SIGTERM, and the read keeps it waiting on our open
    // pipe, so it does not end by itself.
    auto child = spawn(shell, {"-c", "trap '' TERM; echo ready; read line"});
    ASSERT_TRUE(child && child->pid > 0);
    char ready[6] = {};
    // "ready" and its newline are exactly 6 bytes. The line also proves that the copied shell is
    // running, so waitUntilRunning is not needed here.
    ASSERT_EQ(::read(child->output, ready, 6), 6);  // the trap is set

    LinuxProcessControl control;
    // Counts 1 although the shell ignores the signal: what counts is the sending, not the end of
    // the process.
    EXPECT_EQ(control.signalAll(dir / "Stubborn.app", false), 1);
    EXPECT_EQ(control.signalAll(dir / "Stubborn.app", true), 1);
    const int status = child->wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcessControl, AProcessOutsideTheBundleIsNeverSignalled) {
    TempDir dir;
    // Gives the bundle a program that is never started, so there is nothing in it to find.
    copyIntoBundle(dir, "Other.app", "/bin/true");
    // The same program, run from outside the bundle, and from a sibling
    // folder whose name begins like the bundle's.
    const std::string sibling = copyIntoBundle(dir, "Other.app2", "/bin/sleep");
    auto outside = spawn("/bin/sleep", {"30"});
    auto neighbour = spawn(sibling, {"30"});
    ASSERT_TRUE(outside && outside->pid > 0 && neighbour && neighbour->pid > 0);
    // Before the neighbour runs its own program its executable is still the test's, and the empty
    // listing below would prove nothing about sibling folders.
    ASSERT_TRUE(waitUntilRunning(*neighbour, sibling));

    LinuxProcessControl control;
    EXPECT_TRUE(control.runningProcesses(dir / "Other.app").empty());
    EXPECT_EQ(control.signalAll(dir / "Other.app", false), 0);
    EXPECT_EQ(control.signalAll(dir / "Other.app", true), 0);
    for (Child* child : {outside.get(), neighbour.get()}) {
        ::kill(child->pid, SIGUSR1);
        const int status = child->wait();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGUSR1);  // ours, not the control's
    }
}

TEST(ProcessControl, APidThatRunsSomethingElseOnceOpenedIsNotSignalled) {
    TempDir dir;
    const std::string sleeper = copyIntoBundle(dir, "Reused.app", "/bin/sleep");
    auto child = spawn(sleeper, {"30"});
    ASSERT_TRUE(child && child->pid > 0);
    ASSERT_TRUE(waitUntilRunning(*child, sleeper));

    // The listing sees the bundle's program; every later look at the same pid
    // (after the handle was opened) sees another program, as after a reuse.
    std::mutex mutex;
    // Counts the looks per pid, so the answer can change after the first one.
    std::map<pid_t, int> looks;
    LinuxProcessControl::Reader reader;
    const pid_t pid = child->pid;
    reader.processIDs = [pid] { return std::vector<pid_t>{pid}; };
    // Look 1 answers the bundle's path and look 2 onwards another program, so signalAll must check
    // again after opening its handle to notice the change.
    reader.executable = [&](pid_t p) -> std::optional<std::string> {
        std::lock_guard lock(mutex);
        if (looks[p]++ == 0) return sleeper;
        return std::string("/usr/bin/something-else");
    };
    LinuxProcessControl control(reader);
    // Asks for SIGKILL, so a wrongly sent signal would show in the wait status below instead of
    // SIGUSR1.
    EXPECT_EQ(control.signalAll(dir / "Reused.app", true), 0);

    ::kill(child->pid, SIGUSR1);
    const int status = child->wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
}

TEST(ProcessControl, ProcessesOfAnotherUserAreNotListed) {
    TempDir dir;
    const std::string sleeper = copyIntoBundle(dir, "Mine.app", "/bin/sleep");
    auto child = spawn(sleeper, {"30"});
    ASSERT_TRUE(child && child->pid > 0);
    ASSERT_TRUE(waitUntilRunning(*child, sleeper));
    // Pretends to be the next user id, which makes our own child another user's process without
    // needing a second account.
    LinuxProcessControl control({}, platform::currentUserID() + 1);
    EXPECT_TRUE(control.runningProcesses(dir / "Mine.app").empty());
}

TEST(ProcessControl, AnAppImagesProcessesCarryItsPathAndAFlatpaksItsSandbox) {
    TempDir dir;
    dir.writeSize("Tool-1.0.AppImage", 10);
    InstalledApp image;
    image.path = dir / "Tool-1.0.AppImage";
    image.kind = ApplicationKind::appImage;
    // A process the AppImage started: the runtime hands APPIMAGE on.
    const std::string variable = "APPIMAGE=" + image.path;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    // The environment holds only this variable, so it is the one thing that links the process,
    // which runs /bin/sleep, to the image.
    char* envp[] = {const_cast<char*>(variable.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, envp), 0);
    Child child;
    // From here the destructor ends and reaps the process if an assertion fails.
    child.pid = pid;

    LinuxProcessControl control;
    // Until the child has started its program its environment is not yet the one given here, so
    // the first looks may find nothing.
    ASSERT_TRUE(testing::waitUntil([&] { return !control.runningProcesses(image).empty(); }));
    EXPECT_EQ(control.runningProcesses(image), std::vector<pid_t>{pid});
    InstalledApp other = image;
    other.path = dir / "Other.AppImage";
    EXPECT_TRUE(control.runningProcesses(other).empty());
    EXPECT_EQ(control.signalAll(image, false), 1);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    LinuxProcessControl::Reader reader;
    reader.processIDs = [] { return std::vector<pid_t>{7, 8}; };
    // Reports both made-up pids as ours, so that only the sandbox's name decides between them.
    reader.owner = [](pid_t) { return std::optional<uid_t>(platform::currentUserID()); };
    reader.flatpakInfo = [](pid_t p) -> std::optional<std::string> {
        // The name in the sandbox's info is compared with the app's bundleIdentifier: 7 matches, 8
        // belongs to another app.
        if (p == 7) return std::string("[Application]\nname=org.example.Notes\n");
        return std::string("[Application]\nname=org.example.Other\n");
    };
    InstalledApp notes;
    notes.path = "/home/u/.local/share/flatpak/app/org.example.Notes";
    notes.bundleIdentifier = "org.example.Notes";
    notes.kind = ApplicationKind::flatpak;
    EXPECT_EQ(LinuxProcessControl(reader).runningProcesses(notes), std::vector<pid_t>{7});
}

// "/a/b.app2/x" begins with "/a/b.app" as text yet is not under it, while doubled and trailing
// slashes make no difference.
TEST(ProcessTable, PathsCompareComponentByComponent) {
    struct Case {
        const char* candidate;
        const char* root;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"/a/b.app", "/a/b.app", true},        {"/a/b.app/Contents/x", "/a/b.app", true},
        {"/a/b.app2/x", "/a/b.app", false},    {"/a//b.app/x", "/a/b.app/", true},
        {"/a", "/a/b.app", false},             {"/other/b.app/x", "/a/b.app", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::pathIsAtOrUnder(c.candidate, c.root), c.expected) << c.candidate << " " << c.root;
    }
}

}  // namespace
}  // namespace tarnwick
