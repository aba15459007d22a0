/*
 * Scans or measures locations, each directory walk with a ScanEngine of its own. The blocking
 * calls meet in `drive`, which ties the stop token to the engine and reports progress from a
 * ticker thread. `session` wraps `scan` in a job with a small progress buffer: the work pushes
 * values, readers take them, and `willFinish` ends the stream and wakes the readers.
 * `startMeasurement` wraps `measureReporting` in a job without such a stream.
 */
#include "TarnwickCore/Scan/DiskScanner.h"

#include <algorithm>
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
    // If a stop was already requested, the constructor calls cancel() at once on this thread,
    // before the body starts. The destructor waits for a call still running on another thread, so
    // the engine reference stays valid.
    std::stop_callback onStop(stopToken, [&engine] { engine.cancel(); });
    // Declared after `onStop` and joined by its own destructor, so the thread also ends before the
    // engine and the callback go away when `body` throws.
    std::jthread ticker;
    if (progress) {
        const auto interval = DiskScanner::clampedInterval(options.progressInterval);
        // `stop` belongs to the ticker and is not the caller's token: cancelling the scan does not
        // end the ticker, which reports until the body has returned.
        ticker = std::jthread([&engine, &progress, interval](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            while (!stop.stop_requested()) {
                // The predicate is always false, so a spurious wakeup reports nothing early.
                // Waiting with the token lets a stop request end the wait; the join below could
                // otherwise last a whole interval, up to 3600 s.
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

// The job state with the session's progress stream. The stream and the scan
// error are guarded by the job's mutex.
struct ScanSession::State final : JobState<ScanResult, ScanProgress> {
    std::condition_variable changed;
    std::deque<ScanProgress> buffer;
    bool ended = false;
    std::optional<ScanError> error;  // set when the scan ended without a result

    // Hands the value to the job's latest progress first, then to the stream. With four values
    // kept, a fifth drops the oldest, so a slow reader does not hold up the ticker.
    void push(const ScanProgress& value) {
        publishProgress(value);
        std::lock_guard lock(mutex_);
        if (ended) return;
        buffer.push_back(value);
        while (buffer.size() > kBufferedProgressValues) buffer.pop_front();
        changed.notify_all();
    }

    // Ends the stream, whatever ended the scan; an exception out of the work
    // (out of memory, say) leaves no scan error behind, so one is made here.
    void willFinish(JobOutcome& outcome) noexcept override {
        std::lock_guard lock(mutex_);
        ended = true;
        // An error recorded by the work wins, because it keeps its kind, such as rootNotFound,
        // where a failed outcome offers a message to rebuild from.
        if (!error && !outcome.isSucceeded()) {
            error = outcome.isCancelled() ? ScanError::cancelled() : ScanError::failed(outcome.message);
        }
        changed.notify_all();
    }

    std::mutex& lock() const { return mutex_; }
};

ScanSession::ScanSession(std::shared_ptr<State> state)
    : Job(state), session_(std::move(state)) {}

std::optional<ScanProgress> ScanSession::nextProgress() {
    std::unique_lock lock(session_->lock());
    session_->changed.wait(lock, [this] { return !session_->buffer.empty() || session_->ended; });
    // Emptiness, not `ended`, decides here, so values kept at the end are still handed out. Each
    // value goes to one caller: two readers share the stream between them.
    if (session_->buffer.empty()) return std::nullopt;
    ScanProgress value = std::move(session_->buffer.front());
    session_->buffer.pop_front();
    return value;
}

// A nullopt does not tell a pause from the end. progressEnded() does, but kept values may still be
// waiting after it turns true.
std::optional<ScanProgress> ScanSession::pollProgress() {
    std::lock_guard lock(session_->lock());
    if (session_->buffer.empty()) return std::nullopt;
    ScanProgress value = std::move(session_->buffer.front());
    session_->buffer.pop_front();
    return value;
}

bool ScanSession::progressEnded() const {
    std::lock_guard lock(session_->lock());
    return session_->ended;
}

Result<std::shared_ptr<const ScanResult>, ScanError> ScanSession::result() {
    (void)wait();
    if (auto value = session_->value()) return value;
    std::lock_guard lock(session_->lock());
    return fail(session_->error.value_or(ScanError::cancelled()));
}

// ---------------------------------------------------------------------------
// DiskScanner

DiskScanner::DiskScanner() = default;

DiskScanner::DiskScanner(DirectoryListingSourceFactory sources) : sources_(std::move(sources)) {}

std::chrono::nanoseconds DiskScanner::clampedInterval(double seconds) {
    // NaN needs its own test because comparisons with it are false and would let it through both
    // bounds. For example 0.001 becomes 0.02, giving 20,000,000 ns; infinity becomes 3600, giving
    // 3.6e12 ns, well within 64 bits.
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
                                                  const ScanOptions& options,
                                                  JobCompletion completion) const {
    auto state = std::make_shared<ScanSession::State>();
    // Plain `new`, because the constructor is private and make_shared is no friend. The session
    // takes its share before `state` is moved into launch().
    std::shared_ptr<ScanSession> session(new ScanSession(state));
    std::function<JobOutcome(ScanSession::State&)> work =
        [scanner = DiskScanner(sources_), path, options](ScanSession::State& state) {
            auto outcome = scanner.scan(
                path, options, [&state](const ScanProgress& value) { state.push(value); },
                state.stopToken());
            if (!outcome.ok()) {
                const ScanError error = outcome.error();
                {
                    // Stored before the return, so that willFinish() finds it and does not rebuild
                    // the error from the message.
                    std::lock_guard lock(state.lock());
                    state.error = error;
                }
                if (error.kind == ScanError::Kind::cancelled) return JobOutcome::cancelled();
                return JobOutcome::failed(error.errorDescription());
            }
            auto result = std::make_shared<const ScanResult>(std::move(outcome.value()));
            // Pushed before the return, since a value arriving after willFinish() does not enter
            // the stream, and before setValue(), which takes the pointer by move.
            state.push(finalProgress(*result));
            state.setValue(std::move(result));
            return JobOutcome::succeeded();
        };
    ScanSession::launch(std::move(state), std::move(work), std::move(completion));
    return session;
}

DirectoryMeasurement DiskScanner::measure(const std::string& path, const ScanOptions& options,
                                          std::stop_token stopToken) const {
    return measureReporting(path, options, {}, std::move(stopToken));
}

DirectoryMeasurement DiskScanner::measureReporting(const std::string& path,
                                                   const ScanOptions& options,
                                                   const ScanProgressCallback& progress,
                                                   std::stop_token stopToken) const {
    const std::string normalized = normalize(path);
    const std::optional<PathMetadata> meta =
        (sources_ ? sources_() : std::make_unique<DirectoryReader>())->pathMetadata(normalized);
    if (!meta) return DirectoryMeasurement::missing();
    DirectoryMeasurement m;
    if (!meta->isDirectory || meta->isSymlink) {
        m.logicalSize = meta->logicalSize;
        m.allocatedSize = meta->allocatedSize;
        // One name of several frees nothing: the file stays under the others.
        const bool otherNames = meta->linkCount > 1 && !meta->isDirectory;
        // With 8192 bytes allocated, a file with one name gives 8192 and a file with three names
        // gives 0. A negative allocated size counts as 0 here.
        m.reclaimableSize = otherNames ? 0 : std::max<std::int64_t>(0, meta->allocatedSize);
        m.fileCount = 1;
        return m;
    }
    ScanEngine engine(normalized, options, false, sources_);
    const auto outcome = drive(engine, options, progress, std::move(stopToken),
                               [](ScanEngine& e) { return e.run(); });
    // The totals come from the engine, not from `outcome`, so a cancelled walk still yields the
    // counts it reached.
    const ScanStats stats = engine.stats();
    m.logicalSize = stats.totalSize;
    m.allocatedSize = stats.totalAllocatedSize;
    m.reclaimableSize = stats.totalReclaimableSize;
    m.fileCount = stats.fileCount;
    m.directoryCount = stats.directoryCount;
    m.isUnreadable = !outcome.ok() && outcome.error().kind == ScanError::Kind::rootNotReadable;
    if (m.isUnreadable) {
        // A folder that cannot be opened still has its own blocks, which a
        // scan of a folder above it counts: the two agree.
        m.allocatedSize = m.reclaimableSize = std::max<std::int64_t>(0, meta->allocatedSize);
    }
    return m;
}

std::map<std::string, DirectoryMeasurement> DiskScanner::measure(
    const std::vector<std::string>& paths, const ScanOptions& options,
    std::stop_token stopToken) const {
    std::map<std::string, DirectoryMeasurement> out;
    // Every path gets an entry, also after a stop request. Keys are not normalized, so "/a" and
    // "/a/" stand as two entries.
    for (const std::string& p : paths) out[p] = measure(p, options, stopToken);
    return out;
}

std::shared_ptr<MeasurementJob> DiskScanner::startMeasurement(const std::string& path,
                                                              const ScanOptions& options,
                                                              JobCompletion completion) const {
    return MeasurementJob::start(
        [scanner = DiskScanner(sources_), path, options](MeasurementJob::State& state) {
            const std::stop_token stop = state.stopToken();
            auto measurement = std::make_shared<const DirectoryMeasurement>(scanner.measureReporting(
                path, options, [&state](const ScanProgress& value) { state.publishProgress(value); },
                stop));
            state.setValue(std::move(measurement));
            // measureReporting() does not pass on the engine's error, so the token decides the
            // outcome. Without a stop request, a missing or unreadable path counts as success.
            return stop.stop_requested() ? JobOutcome::cancelled() : JobOutcome::succeeded();
        },
        std::move(completion));
}

}  // namespace tarnwick
