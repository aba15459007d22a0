// DuplicateFinder: sets of byte-identical regular files in a scanned tree.
//
// Provides `DuplicateOptions`, `DuplicateProgress`, `DuplicateGroup`,
// `DuplicateError`, the content-reading seam `FileContentSource`, the progress
// throttle `DuplicateProgressThrottle`, the search itself
// (`DuplicateFinder::find`, built from named stages that can be run one by
// one) and `DuplicateSearch`, a search running on a thread of its own.
//
// The stages, each cheaper test thinning the field before the next:
//   1. collecting: walk the tree and keep the candidate files that share
//      their logical size with another candidate;
//   2. prehashing, on the hashing threads: each file is opened, kept only
//      while the opened file is still regular and of its scanned size, and
//      the SHA-256 of its first 64 KiB is taken; then one name per
//      (device, inode); files that share size and first-block digest go on;
//   3. hashing: the whole content. Files that share size and first block
//      are read side by side and compared byte for byte, and one file of
//      each set of equal content is digested (`hashTogether`); sets larger
//      than `kTogetherLimit` are digested file by file in 1 MiB chunks
//      (`hashFull`). Equal whole-file SHA-256 digests form a group, whose
//      id is that digest.
// A file that cannot be opened, is no longer a regular file, fails to read
// part-way or whose bytes read differ from its scanned size gives no digest
// and drops out, so two different files never form a group.
//
// The finder only reads: it never changes, moves or deletes a file. Groups
// hold `NodeRef`s, which keep the caller's tree alive.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Support/EnumCases.h"
#include "TarnwickCore/Support/Job.h"
#include "TarnwickCore/Support/Result.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Reclaim/TrashService.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// Values

// What a search considers. Equal when all fields are equal (the removed
// sets by identity).
struct DuplicateOptions {
    std::int64_t minimumSize = 0;            // smallest logical size of a candidate, bytes
    bool excludePackages = false;            // skip package folders and everything inside
    bool excludeHidden = false;              // skip hidden items and everything inside
    // Further hard links are no candidates, but for a file whose name that
    // carries its bytes is skipped: its first further name searched stands
    // for it.
    bool excludeHardlinkDuplicates = false;
    // The searched tree's nodes moved to the Trash since its scan (null:
    // none), read as a fresh scan of what is left would see the tree: a
    // removed node is left out with everything below it, and a further
    // hard link that carries its file's bytes since the name carrying them
    // moved is a candidate as that name was.
    RemovedNodes::Snapshot removed{};

    bool operator==(const DuplicateOptions&) const = default;
};

// One progress report. Equal when all fields are equal.
struct DuplicateProgress {
    enum class Phase : std::uint8_t { collecting, prehashing, hashing, done };

    Phase phase = Phase::collecting;
    std::int64_t processed = 0;       // items handled so far in this phase
    std::int64_t total = 0;           // items to handle in this phase (0 while collecting)
    std::int64_t bytesHashed = 0;     // bytes read
    std::int64_t candidateCount = 0;  // candidate files
    std::int64_t sizeGroupCount = 0;  // sizes shared by at least two candidates

    bool operator==(const DuplicateProgress&) const = default;
};

// Every phase in order.
inline constexpr auto kAllDuplicatePhases = allCases<DuplicateProgress::Phase>();

// "collecting", "prehashing", "hashing" or "done".
std::string_view rawValue(DuplicateProgress::Phase phase);
// The phase with exactly that text; absent for any other text.
std::optional<DuplicateProgress::Phase> duplicatePhaseFromRawValue(std::string_view raw);

// One set of byte-identical files.
struct DuplicateGroup {
    std::string id;                // whole-file SHA-256, 64 lowercase hex digits
    std::int64_t size = 0;         // logical size of the first file
    std::vector<NodeRef> files;    // at least two: visible before hidden, then by path
    std::int64_t wastedBytes = 0;  // size * (files - 1)
    // Each file's identity (device, inode, size, times) from the fstat of the
    // descriptor its content was read through, in the order of `files`;
    // empty when not known (groups made by hand). A move to the Trash checks
    // against it that the copies are still the files that were compared.
    std::vector<platform::FileIdentity> identities;
};

// Why a search ended without groups: it was cancelled, or it failed (out of
// memory, a throwing progress callback, an internal error).
struct DuplicateError {
    enum class Kind : std::uint8_t { cancelled, failed };
    Kind kind = Kind::cancelled;
    std::string reason;  // why it failed; empty for `cancelled`

    // A failure with its reason.
    static DuplicateError failed(std::string reason) { return {Kind::failed, std::move(reason)}; }

    // "The duplicate search was cancelled."; for a failure "The duplicate
    // search failed: " + the reason.
    std::string message() const;

    bool operator==(const DuplicateError&) const = default;
};

// Receives progress reports; called from the search's thread, one call at a
// time, never while a lock is held. Must hand values to the user-interface
// thread itself.
using DuplicateProgressCallback = std::function<void(const DuplicateProgress&)>;

// ---------------------------------------------------------------------------
// Content seam

// An open file whose bytes are read from the start.
class FileContentStream {
  public:
    virtual ~FileContentStream() = default;
    // The identity of the open file.
    virtual platform::FileIdentity identity() const = 0;
    // Fills `buffer` as far as the file goes: the bytes read (fewer only at
    // its end) or the system's error number.
    virtual Result<std::size_t, int> read(std::span<std::byte> buffer) = 0;
};

// How the finder examines and opens files. The real one
// (`FileContentSource::system()`) uses `platform::RegularFileReader`; tests
// wrap it to make files change or fail between stages. Must be thread-safe:
// several hashing threads call it at once.
class FileContentSource {
  public:
    virtual ~FileContentSource() = default;
    // Opens a regular file for reading (never blocking, never following a
    // final link); fails with the system's error number.
    virtual Result<std::unique_ptr<FileContentStream>, int> open(const std::string& path) const = 0;

    // The real file system. Lives for the whole process.
    static const FileContentSource& system();
};

// ---------------------------------------------------------------------------
// Progress throttle

// Passes reports on to a sink, dropping a report when the last delivered one
// had the same phase, the new phase is not `done` and less than 0.1 s have
// passed since that delivery; `sendNow` always delivers. So the first report
// of each phase always arrives. The sink is called after the lock is
// released, on the calling thread. Any thread may call `send` and `sendNow`;
// the finder calls them from its one search thread, so its sink sees one
// call at a time.
class DuplicateProgressThrottle {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kInterval{100};

    // `clock` defaults to the monotonic clock; tests pass their own.
    explicit DuplicateProgressThrottle(DuplicateProgressCallback sink, Clock clock = {});

    void send(const DuplicateProgress& progress);
    void sendNow(const DuplicateProgress& progress);

  private:
    void deliver(const DuplicateProgress& progress);

    DuplicateProgressCallback sink_;
    Clock clock_;
    std::mutex lock_;
    std::optional<std::chrono::steady_clock::time_point> lastSentAt_;
    std::optional<DuplicateProgress> lastSent_;
};

// ---------------------------------------------------------------------------
// The search and its stages

namespace DuplicateFinder {

// Bytes of the first-block digest and of one whole-file chunk.
inline constexpr std::size_t kPrefixBytes = 65536;
inline constexpr std::size_t kChunkBytes = 1048576;
// Chunk bytes per file and the largest set read side by side by
// `hashTogether`; larger sets are digested file by file.
inline constexpr std::size_t kTogetherChunkBytes = 262144;
inline constexpr std::size_t kTogetherLimit = 8;

// A candidate file on its way through the stages.
struct Candidate {
    const FileNode* node = nullptr;
    std::string path;                 // node->path(), raw bytes
    platform::FileIdentity identity;  // of the descriptor the first block was read through
};

// The result of stage 1.
struct CollectOutcome {
    std::vector<const FileNode*> candidates;  // files sharing their size with another one
    std::int64_t sizeGroups = 0;              // sizes kept
};

// The 32 bytes of a SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

// `digest` as 64 lowercase hex digits (a group's id).
std::string hexOf(const Sha256Digest& digest);

// A SHA-256 digest with the bytes that went in and the identity of the
// descriptor they were read through.
struct Digest {
    Sha256Digest sha256{};
    std::int64_t bytesRead = 0;
    platform::FileIdentity file;

    bool operator==(const Digest&) const = default;
};

// The folders the search leaves out: the home trash and every volume trash
// folder of `trash`, each in both forms of `KnownFolder` (resolved first,
// then as a move names it; equal forms once), so that a trash reached
// through a link is found in a tree of resolved paths and in paths as
// written. Never a volume's top folder. Reads the file system.
std::vector<std::string> trashFoldersToSkip(const TrashService& trash);

// Stage 1. Walks `root` with an explicit stack (last child first). Any node
// but the root is skipped with its subtree when it is flagged inaccessible,
// is a folder whose path is one of `skippedFolders`, is a package while
// `excludePackages` is on, or hidden while `excludeHidden` is on; any node
// (the root too) when `options.removed` counts it as removed. A candidate
// is a non-folder that is no symbolic link and no special file, whose name is
// not a database side file, that is not a further hard link while
// `excludeHardlinkDuplicates` is on (unless it carries its file's bytes now:
// `RemovedNodes::remainingSize` gives it bytes of its own), and whose logical
// size is at least `minimumSize`. A file whose names that carry its bytes
// are all skipped (the name scanned first lies in the Trash, say) is a
// candidate under its first further name in group order that is not
// skipped, so that it is searched as a scan that met that name first would
// search it; the file's figures stay the tree's (`RemovedNodes::namesNow`
// still counts the skipped names). Every 16,384 nodes it checks `stop` and
// sends a throttled `collecting` report. Fails only when cancelled.
[[nodiscard]] Result<CollectOutcome, DuplicateError> collectCandidates(
    const FileNode& root, const DuplicateOptions& options,
    const std::vector<std::string>& skippedFolders, std::stop_token stop,
    DuplicateProgressThrottle* throttle);

// Stage 2, for one file (the search runs it on the hashing threads): opens
// `file.node`'s path (into `file.path`) and, when the opened file is still a
// regular file of the node's size, records its identity in `file.identity`
// and answers its first-block digest (as `hashPrefix`). An empty file is not
// opened. A file that cannot be opened, or is no longer regular or of its
// scanned size, keeps a default identity (not regular) and gives no digest.
[[nodiscard]] std::optional<Digest> examinePrefix(Candidate& file,
                                                  const FileContentSource& source);

// Stage 2, after the digests: drops the files `examinePrefix` did not find
// as scanned, and keeps one name per (device, inode) — the one that sorts
// first in group order — since removing another name of the same file frees
// nothing. `prefixes` holds one entry per file and is thinned alike.
void keepOneNamePerFile(std::vector<Candidate>& files,
                        std::vector<std::optional<Digest>>& prefixes);

// The first-block digest: SHA-256 of the first min(64 KiB, size) bytes, the
// read looping until that many bytes or the end of the file. Absent when the
// file cannot be opened, is not the file `expected` names (device, inode,
// size, regular), fails to read, or yields fewer bytes than expected or none.
[[nodiscard]] std::optional<Digest> hashPrefix(const std::string& path,
                                               const platform::FileIdentity& expected,
                                               const FileContentSource& source);

// The whole-file digest, read in 1 MiB chunks with a running SHA-256. Absent
// when the file cannot be opened, is not the `expected` file, fails to read
// part-way, or its bytes read differ from the expected size. Checks `stop`
// before each chunk and fails when cancelled.
[[nodiscard]] Result<std::optional<Digest>, DuplicateError> hashFull(
    const std::string& path, const platform::FileIdentity& expected,
    const FileContentSource& source, std::stop_token stop);

// Files that share size and first block, read side by side in chunks of
// `kTogetherChunkBytes` and compared byte for byte; only one file of each set
// of equal content so far goes through SHA-256. Answers one entry per file,
// in order: the whole-file digest (with the bytes read of that file) when its
// whole content equals another file's, else absent — also when it cannot be
// opened, is not the `expected` file, fails to read part-way or its bytes
// read differ from its scanned size. Adds the bytes read of all files to
// `*bytesRead` when given. Checks `stop` before each round of chunks and fails
// when cancelled. Holds every file open at once: for small sets only (the
// search uses it for up to `kTogetherLimit` files).
[[nodiscard]] Result<std::vector<std::optional<Digest>>, DuplicateError> hashTogether(
    std::span<const Candidate> files, const FileContentSource& source, std::stop_token stop,
    std::int64_t* bytesRead = nullptr);

// The order of files inside a group: visible before hidden; then by path as
// plain text (Unicode scalar values after canonical composition,
// case-sensitive, no locale; raw bytes break what remains tied).
bool groupOrderLess(const FileNode& a, const std::string& pathA, const FileNode& b,
                    const std::string& pathB);

// The search over the subtree of `root` (which stays alive through the
// groups' references). Runs the stages on the calling thread, the two digest
// stages on `width` threads of their own (0: the processor count), and
// answers the groups ordered by wasted bytes, largest first (ties by id).
// Reports through `progress` (throttled; the end of collection and `done`
// always): `prehashing` counts the candidates of stage 1, `hashing` the
// files that share size and first block, and `done` the files with a
// whole-file digest (the files of the groups). Fails only when `stop` is requested: at the start,
// every 16,384 nodes, between stages, before each digest and each chunk; running threads are
// stopped and joined first and no partial groups are answered. Blocks the calling thread: run it
// through `DuplicateSearch` or off the user-interface thread.
[[nodiscard]] Result<std::vector<DuplicateGroup>, DuplicateError> find(
    const NodeRef& root, const DuplicateOptions& options, const TrashService& trash,
    const DuplicateProgressCallback& progress, std::stop_token stop);

// `find` with the content source and thread count given.
[[nodiscard]] Result<std::vector<DuplicateGroup>, DuplicateError> find(
    const NodeRef& root, const DuplicateOptions& options, const TrashService& trash,
    const DuplicateProgressCallback& progress, std::stop_token stop,
    const FileContentSource& source, int width);

// The sum of the groups' wasted bytes (0 for none).
std::int64_t totalWasted(const std::vector<DuplicateGroup>& groups);

}  // namespace DuplicateFinder

// ---------------------------------------------------------------------------
// DuplicateSearch

// A search running on a thread of its own, in the common job shape
// (Support/Job.h): `cancel()`, `isFinished()`, `outcome()`, `tryResult()`
// (the groups once the search has succeeded, else null), `latestProgress()`
// (the newest report, throttled as the callback's) and `wait()` come from
// `Job`. Every member may be called from any thread. Dropping the last
// reference cancels the search and returns at once; the search's thread ends
// in the background (within one chunk read per hashing thread), holding the
// tree through its root reference.
class DuplicateSearch final : public Job<std::vector<DuplicateGroup>, DuplicateProgress> {
  public:
    // Starts the search at once. The progress callback runs on the search's
    // thread; an exception out of it ends the search as failed.
    // `completion` runs once on the search's thread when it ends.
    static std::shared_ptr<DuplicateSearch> start(NodeRef root, DuplicateOptions options,
                                                  TrashService trash,
                                                  DuplicateProgressCallback progress,
                                                  JobCompletion completion = {});

    // Waits for the search and answers its groups (shared, never copied) or
    // why it ended without them. The same outcome every call. Not from the
    // search's own thread.
    [[nodiscard]] Result<std::shared_ptr<const std::vector<DuplicateGroup>>, DuplicateError>
    result();

  private:
    struct State;
    explicit DuplicateSearch(std::shared_ptr<State> state);

    std::shared_ptr<State> search_;  // the same state as `state_`
};

}  // namespace tarnwick
