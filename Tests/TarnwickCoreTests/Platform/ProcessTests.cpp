/*
 * Runs real shell commands and checks what comes back: exit status or signal, the raw bytes of
 * both output streams, and the result of a timeout. The parameterised cases take their options
 * from the fixture, which selects how the child is watched, so both ways must give the same
 * results. A separate test checks which paths count as executable files.
 */
#include "TarnwickCore/Platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Every case runs twice: watching the child through a pidfd, and through the
// waitpid polling used where pidfd_open is unavailable.
class ProcessTests : public ::testing::TestWithParam<bool> {
  protected:
    // The long default leaves room for a slow machine; a case about timeouts passes its own short
    // values.
    platform::ProcessOptions options(std::optional<std::chrono::nanoseconds> timeout = 60s,
                                     std::chrono::nanoseconds grace = 2s) const {
        platform::ProcessOptions o;
        o.timeout = timeout;
        o.killGracePeriod = grace;
        o.usePidfd = GetParam();
        return o;
    }
};

INSTANTIATE_TEST_SUITE_P(Watchers, ProcessTests, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pidfd" : "WaitpidPolling"; });

TEST_P(ProcessTests, ReportsExitStatusSignalAndRawOutput) {
    struct Case {
        std::string script;
        bool killedBySignal;
        int status;
        std::string out;
        std::string err;
    };
    // The doubled backslash lets printf see \377 and write the single byte 0xFF. After a signal,
    // status holds the signal number, and output written before it is kept.
    const std::vector<Case> cases = {
        {"printf 'o\\377'; printf e >&2; exit 4", false, 4, "o\xFF", "e"},
        {"printf before; kill -TERM $$", true, SIGTERM, "before", ""},
        {"exit 0", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const auto outcome =
            platform::runProcess("/bin/sh", {"-c", c.script}, options(std::nullopt));
        ASSERT_TRUE(outcome.has_value()) << c.script;
        EXPECT_FALSE(outcome->timedOut) << c.script;
        EXPECT_EQ(outcome->killedBySignal, c.killedBySignal) << c.script;
        EXPECT_EQ(outcome->status, c.status) << c.script;
        EXPECT_EQ(outcome->standardOutput, c.out) << c.script;  // raw bytes, not decoded here
        EXPECT_EQ(outcome->standardError, c.err) << c.script;
    }
}

// Each stream carries far more than a pipe holds, and standard error is filled first. A parent
// that read standard output to its end before the other would wait forever while the child blocks,
// so both must be drained together.
TEST_P(ProcessTests, FloodOnBothPipesCompletes) {
    const auto outcome = platform::runProcess(
        "/bin/sh",
        {"-c",
         "head -c 1500000 /dev/zero | tr '\\000' e >&2; head -c 1500000 /dev/zero | tr '\\000' o"},
        options());
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->timedOut);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(outcome->standardOutput.size(), 1500000u);
    EXPECT_EQ(outcome->standardError.size(), 1500000u);
}

TEST_P(ProcessTests, TerminateIgnoredMeansKillAndReap) {
    testing::TempDir dir;
    // The script ignores SIGTERM, so the 250 ms grace period passes and only SIGKILL can end it.
    // The arguments after the script become $0 and $1, which makes "$1" the pid file.
    const auto outcome = platform::runProcess(
        "/bin/sh",
        {"-c", "trap '' TERM; echo $$ > \"$1\"; echo noise; while :; do sleep 0.05; done", "sh",
         dir / "pid"},
        options(250ms, 250ms));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->timedOut);
    // The script did print a line, but a run that timed out returns no output.
    EXPECT_TRUE(outcome->standardOutput.empty());
    pid_t pid = 0;
    std::ifstream(dir / "pid") >> pid;
    // A pid of 0 would make the kill below address this process's own group.
    ASSERT_GT(pid, 0);
    // Signal 0 only probes. It still succeeds for a zombie, so ESRCH shows that the child was
    // reaped as well as killed.
    const bool gone = ::kill(pid, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE(gone) << "pid " << pid << " still exists (not killed or not reaped)";
}

TEST_P(ProcessTests, NulBytesInTheCommandAreRefused) {
    // The explicit length keeps the NUL and the x after it. As a C string the argument would end
    // at the NUL, and the shell would get another command than the caller gave.
    EXPECT_EQ(platform::runProcess("/bin/sh", {"-c", std::string("exit 0\0x", 8)}, options()),
              std::nullopt);
    EXPECT_EQ(platform::runProcess(std::string("/bin/sh\0", 8), {"-c", "exit 0"}, options()),
              std::nullopt);
}

// A link is judged by its target. A folder does not qualify even with execute bits, which there
// mean permission to search.
TEST(ProcessExecutableTests, OnlyRegularFilesWeMayExecuteQualify) {
    testing::TempDir dir;
    dir.write("plain", "x");
    dir.write("tool", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "tool").c_str(), 0700), 0);
    dir.symlink(dir / "tool", "link-to-tool");
    dir.mkdir("folder");
    EXPECT_TRUE(platform::isExecutableFile("/bin/sh"));
    EXPECT_TRUE(platform::isExecutableFile(dir / "tool"));
    EXPECT_TRUE(platform::isExecutableFile(dir / "link-to-tool"));
    EXPECT_FALSE(platform::isExecutableFile(dir / "plain"));
    EXPECT_FALSE(platform::isExecutableFile(dir / "folder"));
    EXPECT_FALSE(platform::isExecutableFile(dir / "missing"));
    EXPECT_FALSE(platform::isExecutableFile(""));
}

}  // namespace
}  // namespace tarnwick
