#include "TarnwickCore/System/Shell.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "TarnwickCore/Platform/Process.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick::Shell {

namespace {

// Seconds as a span for the process layer; no value for "no limit" (infinite,
// NaN, or too long for the clock). Negative spans count as 0.
std::optional<std::chrono::nanoseconds> span(double seconds) {
    if (std::isnan(seconds) || seconds >= 9.0e9) return std::nullopt;
    if (seconds <= 0) return std::chrono::nanoseconds::zero();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

// A double as plain decimal text that always shows it is not an integer:
// the shortest text that reads back as the same value, with ".0" added to
// whole numbers (30 gives "30.0", 2.5 gives "2.5"); exponent form only for
// magnitudes below 1e-4 or from 2^53 on.
std::string decimalText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto converted =
        std::to_chars(text, text + sizeof text, value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string out(text, converted.ptr);
    if (plain && out.find('.') == std::string::npos) out += ".0";
    return out;
}

CommandResult timedOutResult(double timeout) {
    return CommandResult{timedOutExitCode, "", "timed out after " + decimalText(timeout) + "s"};
}

std::optional<CommandResult> runExecutable(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           double timeout, double killGracePeriod) {
    platform::ProcessOptions options;
    options.timeout = span(timeout);
    const auto grace = span(std::isnan(killGracePeriod) ? 0.0 : killGracePeriod);
    options.killGracePeriod = grace ? *grace : std::chrono::nanoseconds::max();

    std::optional<platform::ProcessOutcome> outcome =
        platform::runProcess(path, arguments, options);
    if (!outcome) return std::nullopt;
    if (outcome->timedOut) return timedOutResult(timeout);
    return CommandResult{outcome->status, utf8Lossy(outcome->standardOutput),
                         utf8Lossy(outcome->standardError)};
}

}  // namespace

std::optional<CommandResult> run(const std::string& path, const std::vector<std::string>& arguments,
                                 double timeout, double killGracePeriod) {
    if (!platform::isExecutableFile(path)) return std::nullopt;
    return runExecutable(path, arguments, timeout, killGracePeriod);
}

std::future<std::optional<CommandResult>> runAsync(std::string path,
                                                   std::vector<std::string> arguments,
                                                   double timeout, double killGracePeriod) {
    // Shared, so that the promise survives a thread that cannot be created and
    // the future is still answered.
    auto promise = std::make_shared<std::promise<std::optional<CommandResult>>>();
    std::future<std::optional<CommandResult>> future = promise->get_future();
    if (!platform::isExecutableFile(path)) {
        promise->set_value(std::nullopt);
        return future;
    }
    try {
        // Detached: the run owns everything it uses and ends on its own (at the
        // latest after the time-out and the grace period), so a caller that drops
        // the future neither blocks nor leaves a child behind.
        std::thread([promise, path = std::move(path), arguments = std::move(arguments), timeout,
                     killGracePeriod] {
            std::optional<CommandResult> result;
            try {
                result = runExecutable(path, arguments, timeout, killGracePeriod);
            } catch (...) {
                // Out of memory while collecting output: the child has been killed
                // and reaped on the way out; answer as a run that could not finish.
                result = std::nullopt;
            }
            promise->set_value(std::move(result));
        }).detach();
    } catch (const std::system_error&) {
        promise->set_value(std::nullopt);
    }
    return future;
}

}  // namespace tarnwick::Shell
