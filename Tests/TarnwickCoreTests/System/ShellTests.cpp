/*
 * Starts real child processes through Shell::run and Shell::runAsync and checks the exit code,
 * both outputs, time-outs and the absent answer given when nothing could be started. The fixture
 * picks one of the two runners from the test parameter, so a single test body covers both.
 * Children are usually /bin/sh scripts that report from the inside what they received or
 * inherited. Some tests change this process's own descriptors or write temporary files, and undo
 * that when they end.
 */
#include "TarnwickCore/System/Shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using Runner = std::function<std::optional<CommandResult>(
    const std::string&, const std::vector<std::string>&, double timeout, double grace)>;

// Far above what any test child needs, so that a run that hangs shows up as a
// time-out answer instead of a stuck test.
constexpr double kGenerousTimeout = 60.0;

std::optional<CommandResult> runSync(const std::string& path, const std::vector<std::string>& args,
                                     double timeout, double grace) {
    return Shell::run(path, args, timeout, grace);
}

std::optional<CommandResult> runAsyncAndWait(const std::string& path,
                                             const std::vector<std::string>& args, double timeout,
                                             double grace) {
    // Blocking on the future gives the asynchronous form the same shape as the synchronous one.
    return Shell::runAsync(path, args, timeout, grace).get();
}

// A child script for /bin/sh (the runner itself never uses a shell).
std::vector<std::string> script(const std::string& text, std::vector<std::string> args = {}) {
    // After -c and the script text, sh takes the next word as $0. The extra "sh" fills that slot,
    // so the first element of args becomes $1.
    std::vector<std::string> argv = {"-c", text, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool processIsGone(pid_t pid) {
    // Signal 0 delivers nothing and only checks that the pid exists. A dead child that has not
    // been reaped still exists, so ESRCH shows that it was both ended and reaped.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Both runners must behave alike; each test below runs against both.
class ShellRunTests : public ::testing::TestWithParam<bool> {
  protected:
    std::optional<CommandResult> run(const std::string& path, const std::vector<std::string>& args,
                                     double timeout = kGenerousTimeout, double grace = 2.0) {
        const Runner runner = GetParam() ? Runner(runAsyncAndWait) : Runner(runSync);
        return runner(path, args, timeout, grace);
    }
};

INSTANTIATE_TEST_SUITE_P(BothForms, ShellRunTests, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Async" : "Sync"; });

TEST_P(ShellRunTests, AnswersTheProgramsStatusAndBothOutputs) {
    struct Case {
        std::string script;
        CommandResult expected;
    };
    // A child ended by a signal answers the bare signal number, not the 128 plus number that a
    // shell would report.
    const std::vector<Case> cases = {
        {"printf out; printf err >&2; exit 3", {3, "out", "err"}},
        {"echo fine", {0, "fine\n", ""}},
        {"exit 255", {255, "", ""}},
        {"kill -USR1 $$", {SIGUSR1, "", ""}},  // ended by a signal: its number
    };
    for (const Case& c : cases) {
        const auto result = run("/bin/sh", script(c.script));
        ASSERT_TRUE(result.has_value()) << c.script;
        EXPECT_EQ(*result, c.expected) << c.script;
        EXPECT_EQ(result->succeeded(), c.expected.exitCode == 0) << c.script;
    }
}

TEST_P(ShellRunTests, PassesArgumentsVerbatimWithoutAShell) {
    // printf repeats its format for each argument, so every argument ends in a bar and the empty
    // one shows up as two bars in a row.
    const auto result = run(
        "/bin/sh", script(R"(printf '%s|' "$@")", {"a b", "$HOME", ";ls", "", "-n", "*", "'q'"}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standardOutput, "a b|$HOME|;ls||-n|*|'q'|");
}

// Replaces this process's standard input with a pipe that holds a line and
// stays open, so that a child which inherited it would read that line (or wait).
class StandardInputWithPendingData {
  public:
    StandardInputWithPendingData() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // Keeps the original standard input on another descriptor so that the destructor can put
        // it back.
        saved_ = ::dup(0);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        writeEnd_ = fds[1];
        // The line is 10 bytes long, newline included. The object counts as active only if all of
        // it went into the pipe.
        active_ = ::write(writeEnd_, "inherited\n", 10) == 10;
    }
    // The descriptors start at -1, so if the pipe could not be made there is nothing to restore or
    // close.
    ~StandardInputWithPendingData() {
        if (saved_ >= 0) {
            ::dup2(saved_, 0);
            ::close(saved_);
        }
        if (writeEnd_ >= 0) ::close(writeEnd_);
    }
    bool active() const { return active_; }

  private:
    int saved_ = -1;
    int writeEnd_ = -1;
    bool active_ = false;
};

TEST_P(ShellRunTests, StandardInputIsAtEndOfFile) {
    const StandardInputWithPendingData parentInput;
    // Without the pending line the test would pass even if the child had inherited this input.
    ASSERT_TRUE(parentInput.active());
    // read fails at end of file, which prints eof. $$ is the shell's own pid, so readlink then
    // names what the shell has as its standard input.
    const auto result =
        run("/bin/sh", script("if read -r line; then echo \"got $line\"; else echo eof; fi; "
                              "readlink /proc/$$/fd/0"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standardOutput, "eof\n/dev/null\n");
    EXPECT_EQ(result->exitCode, 0);
}

TEST_P(ShellRunTests, ChildInheritsNoDescriptorBeyondTheStandardThree) {
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);  // deliberately without O_CLOEXEC
    // An inherited descriptor keeps its number in the child, so the script can look for exactly
    // this one in its own /proc entry.
    const std::string fd = std::to_string(leaky[1]);
    const auto result = run("/bin/sh", script("if [ -e /proc/$$/fd/" + fd +
                                              " ]; then echo leaked; else echo closed; fi"));
    ::close(leaky[0]);
    ::close(leaky[1]);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standardOutput, "closed\n");
}

TEST_P(ShellRunTests, InvalidUtf8OutputIsReplaced) {
    // The byte \377 never occurs in UTF-8 and becomes one U+FFFD, written EF BF BD below. \303
    // opens a two-byte sequence but "(" cannot continue it, so only \303 is replaced and "(x"
    // survives.
    const auto result = run("/bin/sh", script(R"(printf 'ok\377\n'; printf '\303(x' >&2)"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standardOutput, "ok\xEF\xBF\xBD\n");
    EXPECT_EQ(result->standardError, "\xEF\xBF\xBD(x");
}

// A runner that reads one pipe to its end before the other, or reads only after
// the child has ended, stalls the child as soon as a pipe fills (64 KiB): the
// answer would then be a time-out instead of the complete outputs.
TEST_P(ShellRunTests, FloodingBothPipesNeverDeadlocks) {
    struct Case {
        const char* name;
        std::string script;
    };
    // Both orders are needed: a runner that drains standard output first gets through the second
    // case but stalls in the first, and the other way round.
    const std::vector<Case> cases = {
        {"standard error first",
         "head -c 3000000 /dev/zero | tr '\\000' e >&2; head -c 2000000 /dev/zero | tr '\\000' o"},
        {"standard output first",
         "head -c 2000000 /dev/zero | tr '\\000' o; head -c 3000000 /dev/zero | tr '\\000' e >&2"},
    };
    for (const Case& c : cases) {
        const auto result = run("/bin/sh", script(c.script));
        ASSERT_TRUE(result.has_value()) << c.name;
        // Only the first 80 characters of standard error go into a failure message, since the
        // whole text is 3 MB.
        EXPECT_EQ(result->exitCode, 0) << c.name << ": " << result->standardError.substr(0, 80);
        EXPECT_EQ(result->standardOutput, std::string(2000000, 'o')) << c.name;
        EXPECT_EQ(result->standardError, std::string(3000000, 'e')) << c.name;
    }
}

TEST_P(ShellRunTests, TimeOutStopsTheProgramAndDropsItsOutput) {
    struct Case {
        double timeout;
        const char* text;
    };
    // A time-out of zero is valid and answers as timed out. The text keeps at least one decimal,
    // so 0 reads 0.0s.
    for (const Case& c : {Case{0.25, "timed out after 0.25s"}, Case{0.0, "timed out after 0.0s"}}) {
        const auto start = Clock::now();
        // exec replaces the shell with sleep, so the terminate signal reaches sleep directly and
        // no second process is left behind.
        const auto result = run("/bin/sh", script("echo partial; echo partial >&2; exec sleep 30"),
                                c.timeout, /*grace=*/20.0);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, (CommandResult{Shell::timedOutExitCode, "", c.text}));
        EXPECT_FALSE(result->succeeded());
        // sleep dies at SIGTERM, so the answer comes well before the grace period.
        EXPECT_LT(secondsSince(start), 15.0);
    }
}

TEST_P(ShellRunTests, ProgramIgnoringTerminateIsKilledAndReaped) {
    testing::TempDir dir;
    // The pid travels through a file because a time-out drops everything the child printed.
    const std::string pidFile = dir / "pid";
    constexpr double kTimeout = 0.3;
    constexpr double kGrace = 0.3;
    const auto start = Clock::now();
    // The shell ignores SIGTERM, and so does each sleep it starts, so only the forced kill after
    // the grace period ends the loop.
    const auto result = run("/bin/sh",
                            script("trap '' TERM; echo $$ > \"$1\"; echo started; "
                                   "while :; do sleep 0.05; done",
                                   {pidFile}),
                            kTimeout, kGrace);
    const double elapsed = secondsSince(start);
    ASSERT_TRUE(result.has_value());
    // The text names the time-out alone, although the grace period has passed as well.
    EXPECT_EQ(*result, (CommandResult{-9, "", "timed out after 0.3s"}));
    // At least 0.3 + 0.3 - 0.01 = 0.59 seconds must pass, which shows that the grace period was
    // granted before the kill. The 0.01 allows for small timing differences.
    EXPECT_GE(elapsed, kTimeout + kGrace - 0.01);
    EXPECT_LT(elapsed, 30.0);

    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0) << "the child did not start in time to record its pid";
    EXPECT_TRUE(processIsGone(pid)) << "pid " << pid << " still exists (not killed or not reaped)";
}

TEST_P(ShellRunTests, DoesNotWaitForProcessesTheProgramLeavesBehind) {
    // The background sleep keeps both pipes open after the shell has exited.
    const auto start = Clock::now();
    // The shell prints the pid of its background sleep so that the test can end it. A runner that
    // waited for both pipes to close would need about 40 seconds and miss the 30-second limit
    // below.
    const auto result = run("/bin/sh", script("sleep 40 & echo $!; echo done >&2"));
    ASSERT_TRUE(result.has_value());
    const pid_t straggler = static_cast<pid_t>(std::stol(result->standardOutput));
    ::kill(straggler, SIGKILL);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->standardError, "done\n");
    EXPECT_LT(secondsSince(start), 30.0);
}

TEST_P(ShellRunTests, NonExecutablePathsAnswerAbsentWithoutRunning) {
    testing::TempDir dir;
    // If the script ever ran, it would leave a file named after itself with .ran added, which is
    // checked for after the loop.
    dir.write("script.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");  // mode 0644
    dir.mkdir("folder");
    // The literal is split after \x7f because the hex escape would otherwise take in the E that
    // follows.
    dir.write("garbage", std::string("\x7f"
                                     "ELF not really a program",
                                     24));
    ASSERT_EQ(::chmod((dir / "garbage").c_str(), 0755), 0);
    dir.symlink("nowhere", "dangling");

    // The last path holds a NUL after /bin/sh. Cut short there it would name a real program, so it
    // has to be refused as a whole.
    const std::vector<std::string> paths = {
        "",
        dir / "missing",
        dir / "script.sh",
        dir / "folder",
        dir / "dangling",
        dir / "garbage",  // executable bit, but not a program: fails to start
        std::string("/bin/sh\0-c", 10),
    };
    for (const std::string& path : paths) {
        EXPECT_EQ(run(path, {}), std::nullopt) << ::testing::PrintToString(path);
    }
    EXPECT_FALSE(::access((dir / "script.sh.ran").c_str(), F_OK) == 0);

    // An argument with a NUL could only be passed on cut short: nothing runs.
    const auto cut =
        run("/bin/sh", script("touch \"$1\"", {dir / "marker", std::string("a\0b", 3)}));
    EXPECT_EQ(cut, std::nullopt);
    // The marker path is a valid argument on its own, so a run with only the second argument cut
    // short would have created the file.
    EXPECT_NE(::access((dir / "marker").c_str(), F_OK), 0);
}

TEST_P(ShellRunTests, FollowsSymbolicLinksToExecutables) {
    testing::TempDir dir;
    dir.symlink("/bin/sh", "shell");
    const auto result = run(dir / "shell", script("echo via link"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standardOutput, "via link\n");
}

TEST(ShellTests, AsyncAnswersAbsentAtOnceForANonExecutablePath) {
    auto future = Shell::runAsync("/nonexistent/tool", {}, 5.0, 1.0);
    // A zero wait only polls: the future must already hold its answer when runAsync returns.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::nullopt);
}

TEST(ShellTests, ConcurrentAsyncRunsEachGetTheirOwnResult) {
    std::vector<std::future<std::optional<CommandResult>>> futures;
    // Each child reports its own number three ways, for example 3 gives exit code 3, "3" and "e3",
    // so results or pipes mixed up between runs would show.
    for (int i = 0; i < 8; ++i) {
        futures.push_back(Shell::runAsync(
            "/bin/sh",
            script("printf %s \"$1\"; printf e%s \"$1\" >&2; exit \"$1\"", {std::to_string(i)}),
            kGenerousTimeout, 1.0));
    }
    for (int i = 0; i < 8; ++i) {
        // Results are collected in launch order, whichever child finishes first.
        const auto result = futures[static_cast<std::size_t>(i)].get();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, (CommandResult{i, std::to_string(i), "e" + std::to_string(i)}));
    }
}

}  // namespace
}  // namespace tarnwick
