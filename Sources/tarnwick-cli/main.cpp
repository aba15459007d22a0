// Entry of the command-line program `tarnwick` (built as tarnwick-cli).
//
// Runs one command to its end, then writes its standard output completely and
// its standard error, and exits with its code. Nothing is printed while the
// command runs.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "TarnwickCLIKit/CLIRunner.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Support/Job.h"

namespace {

// How long the quit path waits for background jobs to notice their stop.
constexpr std::chrono::milliseconds kJobShutdownDeadline{2000};

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (`tarnwick scan / | head -1`) must make the
    // write fail with EPIPE, which is reported, rather than kill the process.
    tarnwick::platform::ignoreBrokenPipeSignal();

    tarnwick::CLIResult result;
    try {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        result = tarnwick::CLIMain::run(arguments);
    } catch (const std::exception& error) {
        result = {1, {}, std::string("tarnwick: ") + error.what() + "\n"};
    } catch (...) {
        result = {1, {}, "tarnwick: the command failed.\n"};
    }

    int exitCode = result.exitCode;
    if (!result.standardOutput.empty()) {
        if (const int error = tarnwick::platform::writeAll(STDOUT_FILENO, result.standardOutput);
            error != 0) {
            exitCode = 1;
            result.standardError +=
                "tarnwick: could not write the output: " + tarnwick::platform::errorText(error) +
                "\n";
        }
    }
    if (!result.standardError.empty()) {
        // Nothing sensible remains to be done when standard error fails too.
        (void)tarnwick::platform::writeAll(STDERR_FILENO, result.standardError);
    }
    // No job may still run while static data goes away.
    (void)tarnwick::jobs::shutDownAll(kJobShutdownDeadline);
    return exitCode;
}
