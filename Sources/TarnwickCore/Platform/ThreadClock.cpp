#include "TarnwickCore/Platform/ThreadClock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "TarnwickCore/Platform/Timespec.h"

namespace tarnwick::platform {

namespace {

// A reading that spans more than this was interrupted; it is tried again,
// up to `kAttempts` times in all.
constexpr std::int64_t kLongestReading = 100'000;  // nanoseconds
constexpr int kAttempts = 3;

// The second figure of a schedstat line ("running waiting slices"): the
// nanoseconds spent ready to run on a queue. Up to date when the thread reads
// its own line, since it is running then.
std::optional<std::int64_t> queuedNanoseconds(const char* text, std::size_t length) {
    const char* at = text;
    const char* end = text + length;
    std::int64_t running = 0, queued = 0;
    auto first = std::from_chars(at, end, running);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return std::nullopt;
    auto second = std::from_chars(first.ptr + 1, end, queued);
    if (second.ec != std::errc()) return std::nullopt;
    return queued;
}

// The figure of the "read_bytes:" line of an io statistics file (never its
// first line).
std::optional<std::int64_t> readBytesFigure(std::string_view text) {
    constexpr std::string_view kKey = "\nread_bytes: ";
    const std::size_t at = text.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    const char* from = text.data() + at + kKey.size();
    std::int64_t bytes = 0;
    const auto parsed = std::from_chars(from, text.data() + text.size(), bytes);
    if (parsed.ec != std::errc() || bytes < 0) return std::nullopt;
    return bytes;
}

}  // namespace

ThreadClock::~ThreadClock() {
    if (fd_ >= 0) ::close(fd_);
    if (ioFd_ >= 0) ::close(ioFd_);
}

std::int64_t ThreadClock::storageReadBytes() {
    if (ioFd_ < 0) return -1;
    char text[512];
    const ssize_t n = ::pread(ioFd_, text, sizeof text, 0);
    if (n <= 0) return -1;
    return readBytesFigure(std::string_view(text, static_cast<std::size_t>(n))).value_or(-1);
}

std::optional<ThreadClockReading> ThreadClock::read() {
    if (unavailable_) return std::nullopt;
    const pthread_t self = ::pthread_self();
    if (fd_ < 0 || !::pthread_equal(owner_, self)) {
        if (fd_ >= 0) ::close(fd_);
        if (ioFd_ >= 0) ::close(ioFd_);
        ioFd_ = -1;
        fd_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            unavailable_ = true;
            return std::nullopt;
        }
        ioFd_ = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
        owner_ = self;
    }
    // The processor time and the queued time belong together only if the
    // thread was not taken off the processor between the readings of the
    // wall clock around them: a reading that took long is taken again.
    std::optional<ThreadClockReading> reading;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        timespec start{}, cpu{}, end{};
        char text[96];
        if (::clock_gettime(CLOCK_MONOTONIC, &start) != 0 ||
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0) {
            unavailable_ = true;
            return std::nullopt;
        }
        const ssize_t n = ::pread(fd_, text, sizeof text, 0);
        const auto queued =
            n > 0 ? queuedNanoseconds(text, static_cast<std::size_t>(n)) : std::nullopt;
        if (!queued || ::clock_gettime(CLOCK_MONOTONIC, &end) != 0) {
            unavailable_ = true;
            return std::nullopt;
        }
        const std::int64_t from = nanosecondsOf(start);
        const std::int64_t to = nanosecondsOf(end);
        // The middle of the readings: at most half their span off.
        reading = ThreadClockReading{from + (to - from) / 2, nanosecondsOf(cpu) + *queued};
        if (to - from <= kLongestReading) break;
    }
    reading->storageReadBytes = storageReadBytes();
    return reading;
}

}  // namespace tarnwick::platform
