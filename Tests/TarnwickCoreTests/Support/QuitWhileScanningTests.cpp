// Returning from main while jobs run: the program's static data goes away
// under the jobs' threads, which must never crash it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Support/TempDir.h"

extern char** environ;

namespace tarnwick {
namespace {

// Starts the quit program on `folder`; its process id, or -1.
pid_t startQuitProgram(const std::string& folder, bool shutDown) {
    std::vector<std::string> arguments = {TARNWICK_QUIT_PROGRAM_PATH, folder};
    if (shutDown) arguments.emplace_back("--shut-down");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The wait status of the program `pid`; -1 when it cannot be waited for.
int waitForProgram(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

TEST(QuitWhileScanningJobConcurrency, ReturningFromMainDuringAScanNeverCrashes) {
    testing::TempDir dir;
    // Enough folders that the scan is still running when main returns.
    for (int folder = 0; folder < 60; ++folder) {
        for (int file = 0; file < 10; ++file) {
            dir.writeSize("d" + std::to_string(folder) + "/e/f" + std::to_string(file), 100);
        }
    }
    // The runs are independent processes: a few at a time, so that the
    // sanitizers' start-up of each does not add up.
    constexpr int kRuns = 10;
    constexpr int kAtOnce = 4;
    for (const bool shutDown : {false, true}) {
        for (int first = 0; first < kRuns; first += kAtOnce) {
            std::vector<pid_t> running;
            for (int run = first; run < std::min(first + kAtOnce, kRuns); ++run)
                running.push_back(startQuitProgram(dir.path(), shutDown));
            for (std::size_t i = 0; i < running.size(); ++i) {
                SCOPED_TRACE((shutDown ? "with the quit call, run " : "without it, run ") +
                             std::to_string(first + static_cast<int>(i)));
                const int status = waitForProgram(running[i]);
                EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
