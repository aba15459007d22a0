/*
 * Finds files with equal content in a scanned tree by narrowing the set in four stages: equal
 * size, one path per device and inode, equal digest of the first block, equal digest of the whole
 * file. `find` runs them in this order, so long files are read to the end only while they still
 * have a possible partner. Worker threads read through a `FileContentSource`; progress leaves
 * through one throttle on the thread that called `find`. A file that vanished, changed or cannot
 * be read drops out without an error. `DuplicateSearch` runs `find` on its own thread and keeps
 * the outcome.
 */
#include "TarnwickCore/DuplicateFinder.h"

#include <openssl/evp.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/DatabaseFamilies.h"
#include "TarnwickCore/PathUtil.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/SystemInfo.h"
#include "TarnwickCore/Utf8.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// Values

std::string_view rawValue(DuplicateProgress::Phase phase) {
    switch (phase) {
        case DuplicateProgress::Phase::collecting:
            return "collecting";
        case DuplicateProgress::Phase::prehashing:
            return "prehashing";
        case DuplicateProgress::Phase::hashing:
            return "hashing";
        case DuplicateProgress::Phase::done:
            return "done";
    }
    // Reached only by a value outside the enumeration, which then reads as `collecting`.
    return "collecting";
}

// Inverts `rawValue` by trying the phases in `kAllDuplicatePhases`, so the names are spelt in one
// place. The comparison is exact: "Hashing" gives no value.
std::optional<DuplicateProgress::Phase> duplicatePhaseFromRawValue(std::string_view raw) {
    for (DuplicateProgress::Phase phase : kAllDuplicatePhases) {
        if (rawValue(phase) == raw) return phase;
    }
    return std::nullopt;
}

std::string DuplicateError::message() const {
    return "The duplicate search was cancelled.";
}

// ---------------------------------------------------------------------------
// Content seam

namespace {

// Owns the open reader of one file. `identity` asks that reader instead of looking at the path
// again, which lets `isExpectedFile` test the very file whose bytes follow.
class SystemContentStream final : public FileContentStream {
  public:
    explicit SystemContentStream(platform::RegularFileReader reader) : reader_(std::move(reader)) {}
    platform::FileIdentity identity() const override { return reader_.identity(); }
    Result<std::size_t, int> read(std::span<std::byte> buffer) override {
        return reader_.read(buffer);
    }

  private:
    platform::RegularFileReader reader_;
};

// Holds no state of its own, so one instance can serve several worker threads at once.
class SystemContentSource final : public FileContentSource {
  public:
    std::optional<platform::FileIdentity> identify(const std::string& path) const override {
        return platform::lstatIdentity(path);
    }
    Result<std::unique_ptr<FileContentStream>, int> open(const std::string& path) const override {
        auto reader = platform::RegularFileReader::open(path);
        if (!reader) return fail(reader.error());
        return std::unique_ptr<FileContentStream>(
            std::make_unique<SystemContentStream>(std::move(reader).value()));
    }
};

}  // namespace

const FileContentSource& FileContentSource::system() {
    // C++ runs this initialization once even when several threads arrive together, and the object
    // lives until the process ends, so callers may keep the reference.
    static const SystemContentSource source;
    return source;
}

// ---------------------------------------------------------------------------
// Progress throttle

DuplicateProgressThrottle::DuplicateProgressThrottle(DuplicateProgressCallback sink, Clock clock)
    : sink_(std::move(sink)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

// Drops a report when it has the same phase as the last one delivered and comes less than
// `kInterval` after it. A new phase and `done` get through at once. A dropped report leaves the
// stored time alone, so a steady stream still delivers about one report per interval.
void DuplicateProgressThrottle::send(const DuplicateProgress& progress) {
    {
        std::lock_guard guard(lock_);
        const auto now = clock_();
        if (lastSent_ && lastSentAt_ && lastSent_->phase == progress.phase &&
            progress.phase != DuplicateProgress::Phase::done && now - *lastSentAt_ < kInterval) {
            return;
        }
        lastSentAt_ = now;
        lastSent_ = progress;
    }
    // The callback runs after the lock is released; one that is slow, or that reports through this
    // throttle again, therefore does not hold up or deadlock on `lock_`.
    deliver(progress);
}

// Delivers whatever the timing, for reports that must not be lost, such as the closing counts of a
// stage. The time is still recorded, so a `send` of the same phase right afterwards is held back.
void DuplicateProgressThrottle::sendNow(const DuplicateProgress& progress) {
    {
        std::lock_guard guard(lock_);
        lastSentAt_ = clock_();
        lastSent_ = progress;
    }
    deliver(progress);
}

void DuplicateProgressThrottle::deliver(const DuplicateProgress& progress) {
    // Calling an empty `std::function` would throw, so a search without a callback is tested for
    // here.
    if (sink_) sink_(progress);
}

// ---------------------------------------------------------------------------
// Stages

namespace DuplicateFinder {

namespace {

using Phase = DuplicateProgress::Phase;

// Nodes visited between two looks at the stop token. The first look comes at node 16384, so a
// smaller tree is walked without a check or a progress report.
constexpr std::size_t kCancelCheckNodes = 16384;

Failure<DuplicateError> cancelled() {
    return fail(DuplicateError{});
}

// SHA-256 through OpenSSL's EVP interface. One instance per digest.
class Sha256 {
  public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        // `ok_` remembers the first failure. From then on `update` does nothing and `finishHex`
        // gives no digest, so callers need to test only the final result.
        ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, algorithm(), nullptr) == 1;
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    // The context is a raw owned pointer; a copy would free it a second time.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes) {
        if (ok_ && !bytes.empty())
            ok_ = EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
    }

    // The digest as 64 lowercase hex digits; absent when OpenSSL failed.
    std::optional<std::string> finishHex() {
        // Finalizing ends the digest, so this is called once, after the last `update`. The length
        // test holds the result to 32 bytes, which make the 64 digits.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_, digest, &length) != 1 || length != 32) {
            return std::nullopt;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(64);
        for (unsigned int i = 0; i < length; ++i) {
            // The high half of the byte comes first: 0xA7 becomes "a7".
            hex.push_back(kHex[digest[i] >> 4]);
            hex.push_back(kHex[digest[i] & 0x0F]);
        }
        return hex;
    }

  private:
    // Fetched once: an implicit fetch on every initialization costs a lookup.
    static const EVP_MD* algorithm() {
        // The fetched object is kept for the life of the process and shared by the threads. When
        // the fetch fails, `EVP_sha256` takes its place.
        static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }

    EVP_MD_CTX* context_;
    bool ok_ = false;
};

// NFC of the UTF-8 view of `text` (invalid sequences replaced). UTF-8 byte
// order is code point order, so comparing such strings bytewise compares
// their scalar values.
std::string composed(std::string_view text) {
    std::string valid = utf8Lossy(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizer the text still works as a sort key, only uncomposed, so the ordering
    // goes on instead of failing.
    if (U_FAILURE(status) || nfc == nullptr) return valid;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                       nullptr, status);
    return U_FAILURE(status) ? valid : out;
}

bool isAscii(std::string_view text) {
    // `char` may be signed, and bytes from 0x80 upwards would then be negative and pass the
    // comparison without the cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Does the open stream hold the file the same-file stage examined?
bool isExpectedFile(const platform::FileIdentity& actual, const platform::FileIdentity& expected) {
    // Device and inode reveal a different file put under the same path since `removeSameFiles`
    // looked; the size reveals one that has grown or shrunk.
    return actual.isRegular && actual.device == expected.device && actual.inode == expected.inode &&
           actual.size == expected.size;
}

// One buffer per thread, reused from file to file and grown to the largest size asked for. It
// still holds bytes of earlier files, so callers may use only what they have just read. A later
// call on the same thread answers the same buffer and may move its storage.
std::vector<std::byte>& threadBuffer(std::size_t size) {
    thread_local std::vector<std::byte> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

}  // namespace

std::vector<std::string> trashFoldersToSkip(const TrashService& trash) {
    std::vector<std::string> folders;
    folders.push_back(canonicalPath(trash.userTrashURL()));
    for (const std::string& folder : trash.volumeTrashURLs()) {
        const std::string canonical = canonicalPath(folder);
        // A volume's trash folder is skipped, never the volume itself.
        if (canonical == "/") continue;
        folders.push_back(canonical);
    }
    return folders;
}

// Walks the tree with an explicit stack, so a deep tree costs heap and not call stack, then keeps
// the files whose size occurs at least twice. Sizes 5, 5 and 7 leave the two files of 5 bytes and
// one size group. The result points into the tree, which must outlive it.
Result<CollectOutcome, DuplicateError> collectCandidates(
    const FileNode& root, const DuplicateOptions& options,
    const std::vector<std::string>& skippedFolders, std::stop_token stop,
    DuplicateProgressThrottle* throttle) {
    StringSet skipped;
    StringSet skippedNames;  // a folder's path is built only when its name could match
    for (const std::string& folder : skippedFolders) {
        skipped.insert(PathUtil::normalizedPathKey(folder));
        skippedNames.insert(PathUtil::lastComponent(folder));
    }

    std::vector<const FileNode*> candidates;
    std::vector<const FileNode*> stack{&root};
    std::size_t visited = 0;
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        ++visited;
        if (visited % kCancelCheckNodes == 0) {
            if (stop.stop_requested()) return cancelled();
            if (throttle != nullptr) {
                throttle->send({Phase::collecting, static_cast<std::int64_t>(visited), 0, 0,
                                static_cast<std::int64_t>(candidates.size()), 0});
            }
        }
        const FileNodeFlags flags = node->flags();
        // The root is exempt from these filters, so a search started at a hidden folder, a package
        // or a trash folder still looks inside it.
        if (node != &root) {
            // Children are pushed at the end of the loop body, so each `continue` in this block
            // leaves out the whole subtree, not just the node.
            if (flags.contains(FileNodeFlags::inaccessible)) continue;
            if (node->isDirectory() && skippedNames.contains(node->name()) &&
                skipped.contains(node->path())) {
                continue;
            }
            if (options.excludePackages && flags.contains(FileNodeFlags::package)) continue;
            if (options.excludeHidden && flags.contains(FileNodeFlags::hidden)) continue;
        }
        // A node that fails this test is not pruned: folders fail it too, and their children are
        // still pushed below.
        const bool candidate = !node->isDirectory() && !flags.contains(FileNodeFlags::symlink) &&
                               !flags.contains(FileNodeFlags::special) &&
                               !SQLiteSidecarFiles::isSidecarFile(node->name()) &&
                               !(options.excludeHardlinkDuplicates &&
                                 flags.contains(FileNodeFlags::hardlinkDuplicate)) &&
                               node->size() >= options.minimumSize;
        if (candidate) candidates.push_back(node);
        for (const FileNode* child : node->children()) stack.push_back(child);
    }

    std::unordered_map<std::int64_t, std::size_t> sizeCounts;
    for (const FileNode* node : candidates) ++sizeCounts[node->size()];
    CollectOutcome outcome;
    for (const FileNode* node : candidates) {
        if (sizeCounts[node->size()] >= 2) outcome.candidates.push_back(node);
    }
    for (const auto& [size, count] : sizeCounts) {
        if (count >= 2) ++outcome.sizeGroups;
    }
    return outcome;
}

// Puts visible files before hidden ones, then orders by path. Composed forms are compared first,
// so a composed and a decomposed spelling of the same letters sort together; the raw bytes settle
// what remains. Two different paths are thus never equal in this order, and the file chosen to
// lead does not depend on the order of arrival.
bool groupOrderLess(const FileNode& a, const std::string& pathA, const FileNode& b,
                    const std::string& pathB) {
    if (a.isHidden() != b.isHidden()) return !a.isHidden();
    // Normalization leaves ASCII text unchanged, so comparing the bytes gives the same order
    // without the work of ICU.
    if (isAscii(pathA) && isAscii(pathB)) return pathA < pathB;
    const std::string keyA = composed(pathA);
    const std::string keyB = composed(pathB);
    if (keyA != keyB) return keyA < keyB;
    return pathA < pathB;
}

// Looks at each path afresh, then keeps one path per device and inode. Both steps can leave a file
// without a partner, so the sizes are counted again. Take two hard links to one file of 8 bytes
// and no other file of that size: one link is kept, its size counts 1, and it is dropped as well.
std::vector<Candidate> removeSameFiles(std::span<const FileNode* const> candidates,
                                       const FileContentSource& source) {
    struct FileKey {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const FileKey&) const = default;
    };
    struct FileKeyHash {
        std::size_t operator()(const FileKey& key) const noexcept {
            // The device is multiplied in before the inode, so equal inode numbers on two devices
            // give different inputs to the hash. Equality of both fields still decides a match.
            return std::hash<std::uint64_t>{}(key.device * 0x9E3779B97F4A7C15ull ^ key.inode);
        }
    };

    std::vector<Candidate> present;
    present.reserve(candidates.size());
    for (const FileNode* node : candidates) {
        Candidate candidate{node, node->path(), {}};
        const auto identity = source.identify(candidate.path);
        // Gone, replaced by something else, or changed since the scan.
        if (!identity || !identity->isRegular || identity->size != node->size()) continue;
        candidate.identity = *identity;
        present.push_back(std::move(candidate));
    }

    // One name per file: the first in group order.
    std::unordered_map<FileKey, std::size_t, FileKeyHash> chosen;
    // `chosen` holds positions in `present`, which no longer grows here, so the reference `held`
    // stays valid.
    for (std::size_t i = 0; i < present.size(); ++i) {
        const FileKey key{present[i].identity.device, present[i].identity.inode};
        auto [it, inserted] = chosen.try_emplace(key, i);
        if (inserted) continue;
        const Candidate& held = present[it->second];
        if (groupOrderLess(*present[i].node, present[i].path, *held.node, held.path)) {
            it->second = i;
        }
    }
    // Marking positions lets the result follow the order of `candidates` instead of the hash map's
    // arbitrary one.
    std::vector<bool> keep(present.size(), false);
    for (const auto& [key, index] : chosen) keep[index] = true;

    std::unordered_map<std::int64_t, std::size_t> sizeCounts;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (keep[i]) ++sizeCounts[present[i].identity.size];
    }
    std::vector<Candidate> result;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (keep[i] && sizeCounts[present[i].identity.size] >= 2) {
            result.push_back(std::move(present[i]));
        }
    }
    return result;
}

// Digests the first `kPrefixBytes` bytes, or the whole file when it is shorter. No digest means
// that the file leaves the search, because `find` groups only the files that have one.
std::optional<Digest> hashPrefix(const std::string& path, const platform::FileIdentity& expected,
                                 const FileContentSource& source) {
    // An empty file has no first block to compare.
    if (expected.size <= 0) return std::nullopt;
    auto stream = source.open(path);
    if (!stream) return std::nullopt;
    if (!isExpectedFile((*stream)->identity(), expected)) return std::nullopt;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(expected.size, kPrefixBytes));
    std::vector<std::byte>& buffer = threadBuffer(kPrefixBytes);
    auto read = (*stream)->read(std::span<std::byte>(buffer.data(), wanted));
    // A read error, or fewer bytes than the scanned size promises, gives no
    // digest: the file is not what was scanned.
    if (!read || *read != wanted) return std::nullopt;
    Sha256 sha;
    sha.update(std::span<const std::byte>(buffer.data(), wanted));
    auto hex = sha.finishHex();
    if (!hex) return std::nullopt;
    return Digest{std::move(*hex), static_cast<std::int64_t>(wanted)};
}

// The error answer means cancellation and nothing else; an empty optional means that the file
// drops out. The stop token is tested before the file is opened and again before each chunk, so a
// cancelled search waits for no more than the current read.
Result<std::optional<Digest>, DuplicateError> hashFull(const std::string& path,
                                                       const platform::FileIdentity& expected,
                                                       const FileContentSource& source,
                                                       std::stop_token stop) {
    if (stop.stop_requested()) return cancelled();
    auto stream = source.open(path);
    if (!stream) return std::optional<Digest>();
    if (!isExpectedFile((*stream)->identity(), expected)) return std::optional<Digest>();
    std::vector<std::byte>& buffer = threadBuffer(kChunkBytes);
    Sha256 sha;
    std::int64_t total = 0;
    for (;;) {
        if (stop.stop_requested()) return cancelled();
        // A full chunk is asked for even near the expected end, so that bytes added since the scan
        // show up in `total`. A file expected to have 10 bytes that now has 12 is refused below.
        auto read = (*stream)->read(std::span<std::byte>(buffer.data(), kChunkBytes));
        // A read error part-way gives no digest: a digest of part of a file
        // could match another file's whole content.
        if (!read) return std::optional<Digest>();
        // Needed when the size is an exact multiple of the chunk, as the last full chunk does not
        // show that the file has ended.
        if (*read == 0) break;
        sha.update(std::span<const std::byte>(buffer.data(), *read));
        total += static_cast<std::int64_t>(*read);
        if (total > expected.size) return std::optional<Digest>();  // it grew
        // A short read is taken as the end. If the file has not been read to its expected size by
        // then, the comparison after the loop refuses it.
        if (*read < kChunkBytes) break;
    }
    if (total != expected.size || total == 0) return std::optional<Digest>();
    auto hex = sha.finishHex();
    if (!hex) return std::optional<Digest>();
    return std::optional<Digest>(Digest{std::move(*hex), total});
}

namespace {

// One digest stage over `items` on up to `width` threads. The calling thread
// samples the counters for progress while the threads work.
struct StageOutcome {
    std::vector<std::optional<Digest>> digests;  // by item index
    std::int64_t bytes = 0;
    // Counts the files tried, including those that gave no digest.
    std::int64_t processed = 0;
};

template <typename DigestOperation>
Result<StageOutcome, DuplicateError> runStage(std::span<const Candidate> items, Phase phase,
                                              int width, std::int64_t candidateCount,
                                              std::int64_t sizeGroupCount,
                                              DuplicateProgressThrottle& throttle,
                                              std::stop_token stop, DigestOperation&& digest) {
    // Workers claim items one at a time, so a thread that drew small files simply takes more of
    // them. `digest` runs on several threads at once and must cope with that; `throttle` is used
    // by the calling thread alone. The function returns only after the workers have been joined,
    // and a cancelled stage gives up its partial results.
    StageOutcome outcome;
    // Sized before the threads start. Each worker writes only the elements whose index it claimed,
    // so no lock is needed, and the caller reads them after the join.
    outcome.digests.resize(items.size());
    const auto total = static_cast<std::int64_t>(items.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> processed{0};
    std::atomic<std::int64_t> bytes{0};
    std::stop_source workersStop;
    // Passes the caller's stop on to the workers. If the stop came before this line, the callback
    // runs right here and the workers find their token already stopped.
    std::stop_callback forward(stop, [&] { workersStop.request_stop(); });

    // The mutex and the condition must outlive the threads: a worker still uses `finished` after
    // it has released the mutex.
    std::mutex mutex;
    std::condition_variable finished;
    // A width of 0 or less still gives one thread, and there are never more threads than items.
    // Width 8 with 3 items starts 3 threads. Without items none start, `running` is 0 and the wait
    // below ends at once.
    const std::size_t threadCount =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(width, 1)), items.size());
    std::size_t running = threadCount;

    auto work = [&] {
        const std::stop_token token = workersStop.get_token();
        while (!token.stop_requested()) {
            // Hands each index to exactly one thread, in ascending order, so the items are begun
            // in the order in which the caller sorted them.
            const std::size_t index = next.fetch_add(1);
            if (index >= items.size()) break;
            try {
                Result<std::optional<Digest>, DuplicateError> result = digest(items[index], token);
                if (!result) break;  // cancelled
                if (result.value()) bytes.fetch_add(result.value()->bytesRead);
                outcome.digests[index] = std::move(result.value());
            } catch (...) {
                // A file that could not be digested (out of memory) drops out.
            }
            processed.fetch_add(1);
        }
        {
            std::lock_guard guard(mutex);
            // Reached on each way out of the loop; the caller waits for this count to come down to
            // 0.
            --running;
        }
        finished.notify_all();
    };

    throttle.send({phase, 0, total, 0, candidateCount, sizeGroupCount});
    {
        std::vector<std::jthread> threads;
        threads.reserve(threadCount);
        for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back(work);
        for (;;) {
            bool done = false;
            {
                std::unique_lock lock(mutex);
                // Wakes after each interval to send a sample, and answers true once the last
                // worker has signed off. No closing report is sent here; the next stage or the end
                // of `find` sends its own.
                done = finished.wait_for(lock, DuplicateProgressThrottle::kInterval,
                                         [&] { return running == 0; });
            }
            if (done) break;
            throttle.send(
                {phase, processed.load(), total, bytes.load(), candidateCount, sizeGroupCount});
        }
    }  // the threads are joined here
    // A stop that arrives after the last file was digested still turns the stage into a
    // cancellation.
    if (stop.stop_requested()) return cancelled();
    outcome.bytes = bytes.load();
    outcome.processed = processed.load();
    return outcome;
}

}  // namespace

Result<std::vector<DuplicateGroup>, DuplicateError> find(const NodeRef& root,
                                                         const DuplicateOptions& options,
                                                         const TrashService& trash,
                                                         const DuplicateProgressCallback& progress,
                                                         std::stop_token stop) {
    // Width 0 makes the other overload use the number of active processors.
    return find(root, options, trash, progress, std::move(stop), FileContentSource::system(), 0);
}

Result<std::vector<DuplicateGroup>, DuplicateError> find(
    const NodeRef& root, const DuplicateOptions& options, const TrashService& trash,
    const DuplicateProgressCallback& progress, std::stop_token stop,
    const FileContentSource& source, int width) {
    // Each return with a list of groups, even an empty one, is preceded by a `done` report; a
    // cancelled search returns without one.
    if (stop.stop_requested()) return cancelled();
    DuplicateProgressThrottle throttle(progress);
    if (!root) {
        throttle.sendNow({Phase::done, 0, 0, 0, 0, 0});
        return std::vector<DuplicateGroup>();
    }

    // Stage 1: sizes.
    auto collected = collectCandidates(*root, options, trashFoldersToSkip(trash), stop, &throttle);
    if (!collected) return fail(collected.error());
    // `n` and `g` are fixed here and go unchanged into the later stage reports, although the
    // following stages work on fewer files.
    const auto n = static_cast<std::int64_t>(collected->candidates.size());
    const std::int64_t g = collected->sizeGroups;
    // `send` could drop this report for following too closely on the last `collecting` one, and
    // the final counts would be lost.
    throttle.sendNow({Phase::collecting, n, n, 0, n, g});
    if (stop.stop_requested()) return cancelled();
    if (n == 0) {
        throttle.sendNow({Phase::done, 0, 0, 0, 0, 0});
        return std::vector<DuplicateGroup>();
    }

    // Stage 2: one name per file, still as scanned.
    std::vector<Candidate> files = removeSameFiles(collected->candidates, source);
    if (stop.stop_requested()) return cancelled();
    // Largest first, so that no thread is left with a big file at the end
    // while the others wait.
    std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
        return a.identity.size > b.identity.size;
    });
    const int threads = width > 0 ? width : platform::activeProcessorCount();

    // Stage 3: first blocks.
    auto prefixed = runStage(
        files, Phase::prehashing, threads, n, g, throttle, stop,
        [&](const Candidate& file,
            const std::stop_token& token) -> Result<std::optional<Digest>, DuplicateError> {
            if (token.stop_requested()) return cancelled();
            return hashPrefix(file.path, file.identity, source);
        });
    if (!prefixed) return fail(prefixed.error());
    const std::int64_t prefixBytes = prefixed->bytes;

    // The size belongs to the key because two long files can share a first block and still differ
    // in length. The ordered map also gives `shared` a repeatable order.
    std::map<std::pair<std::int64_t, std::string>, std::vector<std::size_t>> byPrefix;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const auto& digest = prefixed->digests[i]) {
            byPrefix[{files[i].identity.size, digest->hex}].push_back(i);
        }
    }
    // `shared` and `knownWhole` grow in step: the same position describes the same file in both.
    std::vector<Candidate> shared;                  // m
    std::vector<std::optional<Digest>> knownWhole;  // whole-file digest already read
    for (auto& [key, indices] : byPrefix) {
        if (indices.size() < 2) continue;
        for (std::size_t index : indices) {
            // A file no longer than the first block was read whole already.
            if (files[index].identity.size <= static_cast<std::int64_t>(kPrefixBytes)) {
                knownWhole.push_back(prefixed->digests[index]);
            } else {
                knownWhole.emplace_back();
            }
            shared.push_back(std::move(files[index]));
        }
    }
    if (shared.empty()) {
        throttle.sendNow({Phase::done, 0, 0, prefixBytes, n, g});
        return std::vector<DuplicateGroup>();
    }
    {
        // Moving whole files between positions has to keep the two vectors aligned, so positions
        // are sorted first and both vectors are then rebuilt from them. Sizes 4, 9, 9 give the
        // order 1, 2, 0.
        std::vector<std::size_t> order(shared.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return shared[a].identity.size > shared[b].identity.size;
        });
        std::vector<Candidate> sortedShared;
        std::vector<std::optional<Digest>> sortedKnown;
        sortedShared.reserve(order.size());
        sortedKnown.reserve(order.size());
        for (std::size_t index : order) {
            sortedShared.push_back(std::move(shared[index]));
            sortedKnown.push_back(std::move(knownWhole[index]));
        }
        shared = std::move(sortedShared);
        knownWhole = std::move(sortedKnown);
    }
    if (stop.stop_requested()) return cancelled();

    // Stage 4: whole files.
    const Candidate* base = shared.data();
    auto hashed = runStage(
        shared, Phase::hashing, threads, n, g, throttle, stop,
        [&](const Candidate& file,
            const std::stop_token& token) -> Result<std::optional<Digest>, DuplicateError> {
            if (token.stop_requested()) return cancelled();
            const auto& known = knownWhole[static_cast<std::size_t>(&file - base)];
            // Reports 0 bytes because stage 3 has already counted this file's bytes, and the
            // closing report adds the two stages together.
            if (known) return std::optional<Digest>(Digest{known->hex, 0});
            return hashFull(file.path, file.identity, source, token);
        });
    if (!hashed) return fail(hashed.error());

    std::unordered_map<std::string, std::vector<std::size_t>> byDigest;
    std::int64_t digested = 0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        if (const auto& digest = hashed->digests[i]) {
            byDigest[digest->hex].push_back(i);
            ++digested;
        }
    }
    std::vector<DuplicateGroup> groups;
    for (auto& [hex, indices] : byDigest) {
        // An equal first block does not promise equal content, and a partner may have become
        // unreadable, so files can end up alone here.
        if (indices.size() < 2) continue;
        std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
            return groupOrderLess(*shared[a].node, shared[a].path, *shared[b].node, shared[b].path);
        });
        DuplicateGroup group;
        group.id = hex;
        group.size = shared[indices.front()].node->size();
        for (std::size_t index : indices) group.files.emplace_back(root, shared[index].node);
        // All copies but one count as waste: 3 files of 10 bytes give 20.
        group.wastedBytes = group.size * static_cast<std::int64_t>(indices.size() - 1);
        groups.push_back(std::move(group));
    }
    // No two groups have the same digest, so equal waste is always decided by `id` and the result
    // does not depend on the hash map's iteration order.
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.wastedBytes != b.wastedBytes) return a.wastedBytes > b.wastedBytes;
        return a.id < b.id;
    });
    // The counts here are the files that got a whole-file digest, not the `n` candidates of stage
    // 1.
    throttle.sendNow({Phase::done, digested, digested, prefixBytes + hashed->bytes, n, g});
    return groups;
}

std::int64_t totalWasted(const std::vector<DuplicateGroup>& groups) {
    std::int64_t total = 0;
    for (const DuplicateGroup& group : groups) total += group.wastedBytes;
    return total;
}

}  // namespace DuplicateFinder

// ---------------------------------------------------------------------------
// DuplicateSearch

std::shared_ptr<DuplicateSearch> DuplicateSearch::start(NodeRef root, DuplicateOptions options,
                                                        TrashService trash,
                                                        DuplicateProgressCallback progress) {
    std::shared_ptr<DuplicateSearch> search(new DuplicateSearch());
    // The thread captures the state and not `search`. Dropping the last reference to the search
    // can therefore run its destructor and stop the work, while the state stays usable for the
    // thread. The progress callback runs on this thread and may be called before `start` has
    // returned.
    search->thread_ = std::jthread([state = search->state_, root = std::move(root), options,
                                    trash = std::move(trash),
                                    progress = std::move(progress)](std::stop_token stop) {
        std::optional<Result<std::vector<DuplicateGroup>, DuplicateError>> outcome;
        try {
            outcome.emplace(DuplicateFinder::find(root, options, trash, progress, stop));
        } catch (...) {
            // Nothing may leave the thread; a search that could not finish
            // (out of memory, a throwing progress callback) ends as stopped.
            outcome.emplace(fail(DuplicateError{}));
        }
        {
            // Stored under the mutex that `result` waits with, so a waiter cannot miss the change
            // between testing and sleeping.
            std::lock_guard guard(state->mutex);
            state->outcome = std::move(outcome);
        }
        state->finished.notify_all();
    });
    return search;
}

DuplicateSearch::~DuplicateSearch() {
    // Asking first shortens the join below: it lasts until the search next looks at its token, not
    // until the search is complete.
    thread_.request_stop();
    if (!thread_.joinable()) return;
    // Dropped from its own progress callback: the thread cannot wait for
    // itself, so it is left to finish on its own.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

// Only asks; it does not wait. The search ends as cancelled at its next check, but once the last
// stage is past its final check the groups are still delivered.
void DuplicateSearch::cancel() {
    thread_.request_stop();
}

// Blocks until the outcome is stored, then answers a copy, so it can be called repeatedly and from
// several threads. It must not be called from the progress callback: the outcome is stored only
// after `find` returns, which the waiting callback would prevent.
Result<std::vector<DuplicateGroup>, DuplicateError> DuplicateSearch::result() {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->outcome.has_value(); });
    return *state_->outcome;
}

bool DuplicateSearch::isFinished() const {
    // The lock guards against reading while the thread stores the outcome; the call does not wait
    // for the search to end.
    std::lock_guard guard(state_->mutex);
    return state_->outcome.has_value();
}

}  // namespace tarnwick
