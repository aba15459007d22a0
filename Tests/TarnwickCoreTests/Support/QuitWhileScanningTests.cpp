// Returning from main while jobs run: the program's static data goes away
// under the jobs' threads, which must never crash it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "Support/TempDir.h"

extern char** environ;

namespace tarnwick {
namespace {

// Runs the quit program on `folder` and answers its wait status.
int runQuitProgram(const std::string& folder, bool shutDown) {
    std::vector<std::string> arguments = {TARNWICK_QUIT_PROGRAM_PATH, folder};
    if (shutDown) arguments.emplace_back("--shut-down");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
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
    for (const bool shutDown : {false, true}) {
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE((shutDown ? "with the quit call, run " : "without it, run ") +
                         std::to_string(run));
            const int status = runQuitProgram(dir.path(), shutDown);
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

}  // namespace
}  // namespace tarnwick
