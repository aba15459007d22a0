#include "TarnwickCore/Scan/DiskScanner.h"

#include <cmath>
#include <new>
#include <utility>

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick {

namespace {

constexpr double kMinimumInterval = 0.02;
constexpr double kMaximumInterval = 3600.0;

ScanProgress finalProgress(const ScanResult& result) {
    ScanProgress p;
    p.fileCount = result.stats.fileCount;
    p.directoryCount = result.stats.directoryCount;
    p.bytesScanned = result.stats.totalSize;
    p.allocatedBytesScanned = result.stats.totalAllocatedSize;
    p.reclaimableBytesScanned = result.stats.totalReclaimableSize;
    p.currentPath = std::string(result.rootPath());
    p.elapsed = result.duration;
    p.isFinished = true;
    return p;
}

// Runs `body` with the engine while a ticker thread, when there is a callback,
// reports the engine's progress; a stop request cancels the engine. The ticker
// is stopped and joined before this returns, so the callback never runs after it.
template <typename Body>
auto drive(ScanEngine& engine, const ScanOptions& options, const ScanProgressCallback& progress,
           std::stop_token stopToken, Body&& body) {
    std::stop_callback onStop(stopToken, [&engine] { engine.cancel(); });
    std::jthread ticker;
    if (progress) {
        const auto interval = DiskScanner::clampedInterval(options.progressInterval);
        ticker = std::jthread([&engine, &progress, interval](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            while (!stop.stop_requested()) {
                cv.wait_for(lock, stop, interval, [] { return false; });
                if (stop.stop_requested()) break;
                const ScanProgress value = engine.progress();
                progress(value);
            }
        });
    }
    auto outcome = body(engine);
    if (ticker.joinable()) {
        ticker.request_stop();
        ticker.join();
    }
    return outcome;
}

}  // namespace

// ---------------------------------------------------------------------------
// ScanSession

struct ScanSession::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ScanProgress> buffer;
    bool ended = false;
    std::optional<Result<ScanResult, ScanError>> outcome;
    std::stop_source stop;

    void push(const ScanProgress& value) {
        std::lock_guard lock(mutex);
        if (ended) return;
        buffer.push_back(value);
        while (buffer.size() > kBufferedProgressValues) buffer.pop_front();
        changed.notify_all();
    }
};

ScanSession::ScanSession() : state_(std::make_shared<State>()) {}

ScanSession::~ScanSession() {
    if (!thread_.joinable()) return;
    bool finished = false;
    {
        std::lock_guard lock(state_->mutex);
        finished = state_->outcome.has_value();
    }
    // A finished scan's thread is only leaving: wait for it. A running one is let
    // go; it holds its own share of the state and ends by itself.
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

std::optional<ScanProgress> ScanSession::nextProgress() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->buffer.empty() || state_->ended; });
    if (state_->buffer.empty()) return std::nullopt;
    ScanProgress value = std::move(state_->buffer.front());
    state_->buffer.pop_front();
    return value;
}

std::optional<ScanProgress> ScanSession::pollProgress() {
    std::lock_guard lock(state_->mutex);
    if (state_->buffer.empty()) return std::nullopt;
    ScanProgress value = std::move(state_->buffer.front());
    state_->buffer.pop_front();
    return value;
}

bool ScanSession::progressEnded() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

Result<ScanResult, ScanError> ScanSession::result() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->outcome.has_value(); });
    return *state_->outcome;
}

void ScanSession::cancel() {
    state_->stop.request_stop();
}

// ---------------------------------------------------------------------------
// DiskScanner

DiskScanner::DiskScanner() = default;

DiskScanner::DiskScanner(DirectoryListingSourceFactory sources) : sources_(std::move(sources)) {}

std::chrono::nanoseconds DiskScanner::clampedInterval(double seconds) {
    if (std::isnan(seconds) || seconds < kMinimumInterval) seconds = kMinimumInterval;
    if (seconds > kMaximumInterval) seconds = kMaximumInterval;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

std::string DiskScanner::normalize(std::string_view path) {
    return canonicalPath(std::string(path));
}

Result<ScanResult, ScanError> DiskScanner::scan(const std::string& path, const ScanOptions& options,
                                                ScanProgressCallback progress,
                                                std::stop_token stopToken) const {
    ScanEngine engine(normalize(path), options, true, sources_);
    return drive(engine, options, progress, std::move(stopToken),
                 [](ScanEngine& e) { return e.run(); });
}

std::shared_ptr<ScanSession> DiskScanner::session(const std::string& path,
                                                  const ScanOptions& options) const {
    std::shared_ptr<ScanSession> session(new ScanSession());
    std::shared_ptr<ScanSession::State> state = session->state_;
    DiskScanner scanner(sources_);
    session->thread_ = std::thread([state, scanner, path, options] {
        std::optional<Result<ScanResult, ScanError>> outcome;
        try {
            outcome.emplace(scanner.scan(
                path, options, [&state](const ScanProgress& value) { state->push(value); },
                state->stop.get_token()));
            if (outcome->ok()) state->push(finalProgress(outcome->value()));
        } catch (const std::bad_alloc&) {
            // Nothing may leave this thread; a scan that could not go on is a
            // failure, not a cancel that nobody asked for.
            outcome.emplace(fail(ScanError::failed("out of memory")));
        } catch (...) {
            outcome.emplace(fail(ScanError::failed("an internal error")));
        }
        std::lock_guard lock(state->mutex);
        state->ended = true;
        state->outcome = std::move(outcome);
        state->changed.notify_all();
    });
    return session;
}

DirectoryMeasurement DiskScanner::measure(const std::string& path,
                                          const ScanOptions& options) const {
    const std::string normalized = normalize(path);
    const std::optional<PathMetadata> meta =
        (sources_ ? sources_() : std::make_unique<DirectoryReader>())->pathMetadata(normalized);
    if (!meta) return DirectoryMeasurement::missing();
    DirectoryMeasurement m;
    if (!meta->isDirectory || meta->isSymlink) {
        m.logicalSize = meta->logicalSize;
        m.allocatedSize = meta->allocatedSize;
        m.reclaimableSize = meta->allocatedSize;
        m.fileCount = 1;
        return m;
    }
    ScanEngine engine(normalized, options, false, sources_);
    (void)engine.run();
    const ScanStats stats = engine.stats();
    m.logicalSize = stats.totalSize;
    m.allocatedSize = stats.totalAllocatedSize;
    m.reclaimableSize = stats.totalReclaimableSize;
    m.fileCount = stats.fileCount;
    m.directoryCount = stats.directoryCount;
    return m;
}

std::map<std::string, DirectoryMeasurement> DiskScanner::measure(
    const std::vector<std::string>& paths, const ScanOptions& options) const {
    std::map<std::string, DirectoryMeasurement> out;
    for (const std::string& p : paths) out[p] = measure(p, options);
    return out;
}

}  // namespace tarnwick
