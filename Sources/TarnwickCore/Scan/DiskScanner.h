// DiskScanner: the only way into scanning for the rest of the system, and
// ScanSession, a running scan with a progress stream, a result and a cancel,
// and MeasurementJob, a measurement running on its own thread.
//
// A scanner normalizes the requested location, makes one ScanEngine for it and
// runs it; it reports progress from the engine's counters at a fixed interval on
// a ticker thread that is stopped and joined before the scan returns, and turns a
// stop request into cancellation of the engine. It also measures paths without
// building a tree.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Support/Job.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

// Receives periodic progress values. Called on the scan's ticker thread, never on
// the thread that called `scan`; must be safe to call from any thread.
using ScanProgressCallback = std::function<void(const ScanProgress&)>;

// A scan running on its own thread, in the common job shape (Support/Job.h):
// `cancel()`, `outcome()`, `tryResult()` (the shared result once the scan has
// succeeded, else null), `latestProgress()` and `wait()` come from `Job`.
// Beside them it keeps its own progress stream and the blocking `result()`.
// Made by DiskScanner::session(); its scan has already started. Every member
// may be called from any thread. Dropping the last reference cancels the scan
// without waiting for it: the scan ends in the background, and its tree is
// freed there unless someone holds it.
class ScanSession final : public Job<ScanResult, ScanProgress> {
  public:
    // The number of progress values the stream keeps for a slow reader; older
    // values not yet taken are dropped.
    static constexpr std::size_t kBufferedProgressValues = 4;

    // The next progress value, waiting for one; nullopt once the stream has ended
    // and every kept value has been taken. After a successful scan the last value
    // has `isFinished` true; after a failure or cancellation the stream ends
    // without such a value.
    [[nodiscard]] std::optional<ScanProgress> nextProgress();

    // The oldest kept progress value when one is waiting, else nullopt at once
    // (the stream's order; a timer wants `latestProgress()` instead).
    [[nodiscard]] std::optional<ScanProgress> pollProgress();

    // Whether the stream has ended (no value will be added any more).
    [[nodiscard]] bool progressEnded() const;

    // Waits for the scan and answers its shared result or its error:
    // rootNotFound, rootNotADirectory, rootNotReadable, cancelled (a stop was
    // requested) or failed (out of memory, an internal error). The same outcome
    // every call; the result is shared, never copied. Not from the session's
    // own thread (its completion).
    [[nodiscard]] Result<std::shared_ptr<const ScanResult>, ScanError> result();

  private:
    friend class DiskScanner;
    struct State;
    explicit ScanSession(std::shared_ptr<State> state);

    std::shared_ptr<State> session_;  // the same state as `state_`, with the stream
};

// A measurement running on its own thread (DiskScanner::startMeasurement):
// its progress values are the engine's counters, its value the measurement,
// left also when it was cancelled (then the counts reached so far).
using MeasurementJob = Job<DirectoryMeasurement, ScanProgress>;

// The stateless scanning facade. One scanner may run any number of scans and
// measurements at the same time, each with its own engine, from any threads.
class DiskScanner final {
  public:
    // A scanner over the real file system.
    DiskScanner();
    // A scanner whose engines list folders through sources made by `sources`
    // (tests use a fake).
    explicit DiskScanner(DirectoryListingSourceFactory sources);

    // Scans `path` (normalized first) into a tree. Blocks the calling thread while
    // the engine's workers run; call it off any user-interface thread. With a
    // callback, a ticker thread reports the engine's counters every
    // clampedInterval(options.progressInterval); the first value comes one
    // interval after the start, and no value is reported after scan() returns.
    // A stop request on `stopToken`, also one made before the call, cancels the
    // scan. Fails with the engine's errors: rootNotFound, rootNotADirectory,
    // rootNotReadable (checked first), cancelled or failed.
    [[nodiscard]] Result<ScanResult, ScanError> scan(const std::string& path,
                                                     const ScanOptions& options,
                                                     ScanProgressCallback progress = {},
                                                     std::stop_token stopToken = {}) const;

    // Starts the same scan on a thread of its own and answers its session at
    // once. `completion` runs once on the session's thread when the scan ends
    // (succeeded, failed or cancelled), after the result is visible.
    [[nodiscard]] std::shared_ptr<ScanSession> session(const std::string& path,
                                                       const ScanOptions& options,
                                                       JobCompletion completion = {}) const;

    // The sizes and counts of `path` without building a tree (options'
    // progressInterval plays no part). A path that lstat cannot examine answers
    // DirectoryMeasurement::missing(); anything else that is not a directory its
    // own sizes, reclaimable = allocated, one file; a directory the totals of a
    // totals-only walk, the same figures a scan's tree gives it (folders' own
    // blocks included), also when it could not be opened (then only its own
    // blocks, with `isUnreadable` set) or the walk was cut short. A stop request on
    // `stopToken`, also one made before the call, ends the walk after the
    // folders in hand and gives the counts reached so far. Never fails; blocks
    // the calling thread.
    [[nodiscard]] DirectoryMeasurement measure(const std::string& path,
                                               const ScanOptions& options,
                                               std::stop_token stopToken = {}) const;

    // Measures each path in order, one after the other; a path given twice keeps
    // the later result. Keys are the paths as given. After a stop request the
    // paths not yet measured get the counts of a walk stopped at once.
    [[nodiscard]] std::map<std::string, DirectoryMeasurement> measure(
        const std::vector<std::string>& paths, const ScanOptions& options,
        std::stop_token stopToken = {}) const;

    // `measure` of one path on a thread of its own, answered at once. Progress
    // values come every clampedInterval(options.progressInterval); the value is
    // left on success and on cancellation (the counts reached so far).
    // `completion` runs once on the job's thread.
    [[nodiscard]] std::shared_ptr<MeasurementJob> startMeasurement(
        const std::string& path, const ScanOptions& options,
        JobCompletion completion = {}) const;

    // The canonical form of a scan root (canonicalPath): symbolic links
    // resolved, "." and ".." removed, trailing "/" removed, "/" for the root and
    // for an empty text; a path that does not exist is normalized by text alone.
    // The same function normalizes the paths of ScanResult::treeLookup(). Reads
    // the file system but never changes it; any thread.
    [[nodiscard]] static std::string normalize(std::string_view path);

    // The ticker period for a requested interval in seconds: at least 0.02 s (also
    // for NaN and negative values), at most 3600 s.
    [[nodiscard]] static std::chrono::nanoseconds clampedInterval(double seconds);

  private:
    // `measure` of one path, reporting the engine's counters to `progress`.
    DirectoryMeasurement measureReporting(const std::string& path, const ScanOptions& options,
                                          const ScanProgressCallback& progress,
                                          std::stop_token stopToken) const;

    DirectoryListingSourceFactory sources_;
};

}  // namespace tarnwick
