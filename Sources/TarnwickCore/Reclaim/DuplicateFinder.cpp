#include "TarnwickCore/Reclaim/DuplicateFinder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TarnwickCore/Reclaim/DatabaseFamilies.h"
#include "TarnwickCore/Scan/FileId.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/PlainText.h"
#include "TarnwickCore/Support/StopSources.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Platform/SystemInfo.h"
#include "TarnwickCore/Support/Utf8.h"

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
    return "collecting";
}

std::optional<DuplicateProgress::Phase> duplicatePhaseFromRawValue(std::string_view raw) {
    for (DuplicateProgress::Phase phase : kAllDuplicatePhases) {
        if (rawValue(phase) == raw) return phase;
    }
    return std::nullopt;
}

std::string DuplicateError::message() const {
    if (kind == Kind::failed) return "The duplicate search failed: " + reason;
    return "The duplicate search was cancelled.";
}

// ---------------------------------------------------------------------------
// Content seam

namespace {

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

class SystemContentSource final : public FileContentSource {
  public:
    Result<std::unique_ptr<FileContentStream>, int> open(const std::string& path) const override {
        auto reader = platform::RegularFileReader::open(path);
        if (!reader) return fail(reader.error());
        return std::unique_ptr<FileContentStream>(
            std::make_unique<SystemContentStream>(std::move(reader).value()));
    }
};

}  // namespace

const FileContentSource& FileContentSource::system() {
    // Never destroyed: job threads may still read it while the program exits.
    static const SystemContentSource& source = *new SystemContentSource();
    return source;
}

// ---------------------------------------------------------------------------
// Progress throttle

DuplicateProgressThrottle::DuplicateProgressThrottle(DuplicateProgressCallback sink, Clock clock)
    : sink_(std::move(sink)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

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
    deliver(progress);
}

void DuplicateProgressThrottle::sendNow(const DuplicateProgress& progress) {
    {
        std::lock_guard guard(lock_);
        lastSentAt_ = clock_();
        lastSent_ = progress;
    }
    deliver(progress);
}

void DuplicateProgressThrottle::deliver(const DuplicateProgress& progress) {
    if (sink_) sink_(progress);
}

// ---------------------------------------------------------------------------
// Stages

namespace DuplicateFinder {

namespace {

using Phase = DuplicateProgress::Phase;

constexpr std::size_t kCancelCheckNodes = 16384;

Failure<DuplicateError> cancelled() {
    return fail(DuplicateError{});
}

// SHA-256 through OpenSSL's EVP interface. One instance per digest.
class Sha256 {
  public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, algorithm(), nullptr) == 1;
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // A digest that continues from this one's state; null when OpenSSL failed.
    std::unique_ptr<Sha256> clone() const {
        auto copy = std::make_unique<Sha256>();
        copy->ok_ = ok_ && copy->ok_ && EVP_MD_CTX_copy_ex(copy->context_, context_) == 1;
        return copy;
    }

    void update(std::span<const std::byte> bytes) {
        if (ok_ && !bytes.empty())
            ok_ = EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
    }

    // The digest; absent when OpenSSL failed.
    std::optional<Sha256Digest> finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_, digest, &length) != 1 ||
            length != std::tuple_size_v<Sha256Digest>) {
            return std::nullopt;
        }
        Sha256Digest bytes;
        std::memcpy(bytes.data(), digest, bytes.size());
        return bytes;
    }

  private:
    // Fetched once: an implicit fetch on every initialization costs a lookup.
    static const EVP_MD* algorithm() {
        static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }

    EVP_MD_CTX* context_;
    bool ok_ = false;
};

// Does the open stream hold the file the first-block stage examined?
bool isExpectedFile(const platform::FileIdentity& actual, const platform::FileIdentity& expected) {
    return actual.isRegular && actual.device == expected.device && actual.inode == expected.inode &&
           actual.size == expected.size;
}

std::vector<std::byte>& threadBuffer(std::size_t size) {
    thread_local std::vector<std::byte> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

// Adds to `candidates` one of `heldBack` (further names, each a candidate
// but for being one) for each file that no name of `carriers` (the
// candidates carrying the bytes of a file with other names) stands for: the
// name that carries its bytes lies where the search does not look (the
// Trash, a package or hidden folder left out), so the file is searched under
// its first further name in group order, as it would be had that name been
// the one scanned first. A name whose file the tree knows no group of stays
// out.
void standInForSkippedNames(const std::vector<const FileNode*>& heldBack,
                            const std::vector<const FileNode*>& carriers,
                            std::vector<const FileNode*>& candidates) {
    const FileTree* tree = heldBack.front()->tree();
    if (tree == nullptr || tree->linkGroups().empty()) return;
    std::unordered_set<const FileTree::LinkGroup*> searched;
    for (const FileNode* node : carriers) {
        if (const FileTree::LinkGroup* group = tree->linkGroupOf(*node)) searched.insert(group);
    }
    struct StandIn {
        const FileNode* node = nullptr;
        std::string path;
    };
    std::unordered_map<const FileTree::LinkGroup*, StandIn> standIns;
    std::vector<const FileTree::LinkGroup*> groups(heldBack.size(), nullptr);
    for (std::size_t i = 0; i < heldBack.size(); ++i) {
        const FileNode* node = heldBack[i];
        const FileTree::LinkGroup* group = tree->linkGroupOf(*node);
        if (group == nullptr || searched.contains(group)) continue;
        groups[i] = group;
        std::string path = node->path();
        auto [it, inserted] = standIns.try_emplace(group, StandIn{node, path});
        if (!inserted && groupOrderLess(*node, path, *it->second.node, it->second.path))
            it->second = StandIn{node, std::move(path)};
    }
    // In the walk's order, so that the search does not depend on the map's.
    for (std::size_t i = 0; i < heldBack.size(); ++i) {
        if (groups[i] != nullptr && standIns.at(groups[i]).node == heldBack[i])
            candidates.push_back(heldBack[i]);
    }
}

}  // namespace

std::vector<std::string> trashFoldersToSkip(const TrashService& trash) {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& path) {
        if (path.empty() || path == "/") return;
        if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    };
    std::vector<std::string> trashes{trash.userTrashURL()};
    for (std::string& folder : trash.volumeTrashURLs()) trashes.push_back(std::move(folder));
    for (const std::string& folder : trashes) {
        // Resolved first, as a scanned tree names it, then as a move names
        // it (the trash folder of a home reached through a link is the same
        // folder). A volume's trash folder is skipped, never the volume itself.
        const KnownFolder known = KnownFolder::of(folder);
        add(known.resolved);
        add(known.asMoved);
    }
    return folders;
}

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

    const RemovedNodes& removed = RemovedNodes::orNone(options.removed);
    const bool anyRemoved = !removed.isEmpty();
    std::vector<const FileNode*> candidates;
    // Further names held back while further names are no candidates, and
    // the candidates that carry the bytes of a file with other names: a file
    // none of whose carrying names is a candidate (they lie in a skipped
    // place) is searched under one of its further names instead.
    std::vector<const FileNode*> heldBack;
    std::vector<const FileNode*> carriers;
    std::vector<const FileNode*> stack;
    if (!anyRemoved || !removed.contains(root)) stack.push_back(&root);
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
        if (anyRemoved && removed.containsExactly(*node)) continue;
        if (node != &root) {
            if (flags.contains(FileNodeFlags::inaccessible)) continue;
            if (node->isDirectory() && skippedNames.contains(node->name()) &&
                skipped.contains(node->path())) {
                continue;
            }
            if (options.excludePackages && flags.contains(FileNodeFlags::package)) continue;
            if (options.excludeHidden && flags.contains(FileNodeFlags::hidden)) continue;
        }
        // A further name of a file stands for it once the name that carried
        // its bytes moved: the removed set has handed them on to it, as a
        // fresh scan of what is left would.
        const bool furtherName = flags.contains(FileNodeFlags::hardlinkDuplicate) &&
                                 !(anyRemoved && !node->isDirectory() &&
                                   removed.remainingSize(*node, SizeMode::apparent) > 0);
        const bool eligible = !node->isDirectory() && !flags.contains(FileNodeFlags::symlink) &&
                              !flags.contains(FileNodeFlags::special) &&
                              !SQLiteSidecarFiles::isSidecarFile(node->name()) &&
                              node->size() >= options.minimumSize;
        if (eligible && options.excludeHardlinkDuplicates && furtherName) {
            heldBack.push_back(node);
        } else if (eligible) {
            candidates.push_back(node);
            if (options.excludeHardlinkDuplicates && node->hasOtherNames()) carriers.push_back(node);
        }
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    if (!heldBack.empty()) {
        if (stop.stop_requested()) return cancelled();
        standInForSkippedNames(heldBack, carriers, candidates);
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

bool groupOrderLess(const FileNode& a, const std::string& pathA, const FileNode& b,
                    const std::string& pathB) {
    if (a.isHidden() != b.isHidden()) return !a.isHidden();
    const int order = comparePlainText(pathA, pathB);
    if (order != 0) return order < 0;
    return pathA < pathB;
}

std::string hexOf(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
    }
    return hex;
}

namespace {

// The first-block digest of an open stream that holds `size` bytes.
std::optional<Digest> prefixOf(FileContentStream& stream, std::int64_t size) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, kPrefixBytes));
    std::vector<std::byte>& buffer = threadBuffer(kPrefixBytes);
    auto read = stream.read(std::span<std::byte>(buffer.data(), wanted));
    // A read error, or fewer bytes than the scanned size promises, gives no
    // digest: the file is not what was scanned.
    if (!read || *read != wanted) return std::nullopt;
    Sha256 sha;
    sha.update(std::span<const std::byte>(buffer.data(), wanted));
    auto digest = sha.finish();
    if (!digest) return std::nullopt;
    return Digest{*digest, static_cast<std::int64_t>(wanted), stream.identity()};
}

}  // namespace

std::optional<Digest> examinePrefix(Candidate& file, const FileContentSource& source) {
    file.identity = {};
    const std::int64_t size = file.node->size();
    // An empty file has no first block to compare, and is not opened.
    if (size <= 0) return std::nullopt;
    file.path = file.node->path();
    auto stream = source.open(file.path);
    if (!stream) return std::nullopt;
    // Replaced by something else, or changed since the scan.
    const platform::FileIdentity identity = (*stream)->identity();
    if (!identity.isRegular || identity.size != size) return std::nullopt;
    file.identity = identity;
    return prefixOf(**stream, size);
}

void keepOneNamePerFile(std::vector<Candidate>& files,
                        std::vector<std::optional<Digest>>& prefixes) {
    std::unordered_map<FileId, std::size_t> chosen;
    chosen.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].identity.isRegular) continue;
        const FileId key{files[i].identity.device, files[i].identity.inode};
        auto [it, inserted] = chosen.try_emplace(key, i);
        if (inserted) continue;
        const Candidate& held = files[it->second];
        if (groupOrderLess(*files[i].node, files[i].path, *held.node, held.path)) it->second = i;
    }
    std::vector<bool> keep(files.size(), false);
    for (const auto& [key, index] : chosen) keep[index] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) {
            files[kept] = std::move(files[i]);
            prefixes[kept] = std::move(prefixes[i]);
        }
        ++kept;
    }
    files.resize(kept);
    prefixes.resize(kept);
}

std::optional<Digest> hashPrefix(const std::string& path, const platform::FileIdentity& expected,
                                 const FileContentSource& source) {
    // An empty file has no first block to compare.
    if (expected.size <= 0) return std::nullopt;
    auto stream = source.open(path);
    if (!stream) return std::nullopt;
    if (!isExpectedFile((*stream)->identity(), expected)) return std::nullopt;
    return prefixOf(**stream, expected.size);
}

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
        auto read = (*stream)->read(std::span<std::byte>(buffer.data(), kChunkBytes));
        // A read error part-way gives no digest: a digest of part of a file
        // could match another file's whole content.
        if (!read) return std::optional<Digest>();
        if (*read == 0) break;
        sha.update(std::span<const std::byte>(buffer.data(), *read));
        total += static_cast<std::int64_t>(*read);
        if (total > expected.size) return std::optional<Digest>();  // it grew
        if (*read < kChunkBytes) break;
    }
    if (total != expected.size || total == 0) return std::optional<Digest>();
    auto digest = sha.finish();
    if (!digest) return std::optional<Digest>();
    return std::optional<Digest>(Digest{*digest, total, (*stream)->identity()});
}

Result<std::vector<std::optional<Digest>>, DuplicateError> hashTogether(
    std::span<const Candidate> files, const FileContentSource& source, std::stop_token stop,
    std::int64_t* bytesRead) {
    struct Member {
        std::unique_ptr<FileContentStream> stream;
        std::int64_t total = 0;
        std::size_t lastRead = 0;
        bool failed = false;
    };
    // Members whose content has been equal so far, with the digest of that
    // content (kept for the first member only: the others hold the same
    // bytes).
    struct ContentClass {
        std::vector<std::size_t> members;
        std::unique_ptr<Sha256> sha;
    };

    std::vector<std::optional<Digest>> digests(files.size());
    std::int64_t totalRead = 0;
    auto finish = [&]() -> Result<std::vector<std::optional<Digest>>, DuplicateError> {
        if (bytesRead != nullptr) *bytesRead = totalRead;
        return std::move(digests);
    };
    if (stop.stop_requested()) return cancelled();

    std::vector<Member> members(files.size());
    ContentClass all;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto stream = source.open(files[i].path);
        if (!stream || !isExpectedFile((*stream)->identity(), files[i].identity)) continue;
        members[i].stream = std::move(stream).value();
        all.members.push_back(i);
    }
    if (all.members.size() < 2) return finish();
    all.sha = std::make_unique<Sha256>();

    std::vector<std::byte>& buffer = threadBuffer(kTogetherChunkBytes * files.size());
    auto chunk = [&](std::size_t member) {
        return std::span<std::byte>(buffer.data() + member * kTogetherChunkBytes,
                                    kTogetherChunkBytes);
    };

    std::vector<ContentClass> classes;
    classes.push_back(std::move(all));
    while (!classes.empty()) {
        if (stop.stop_requested()) return cancelled();
        std::vector<ContentClass> next;
        for (ContentClass& contentClass : classes) {
            // Read the next chunk of every member. A read error drops the
            // member: a digest of part of a file could match another file.
            for (std::size_t m : contentClass.members) {
                auto read = members[m].stream->read(chunk(m));
                if (!read) {
                    members[m].failed = true;
                    continue;
                }
                members[m].lastRead = *read;
                members[m].total += static_cast<std::int64_t>(*read);
                totalRead += static_cast<std::int64_t>(*read);
            }
            // Split the class into parts of equal chunks.
            std::vector<std::vector<std::size_t>> parts;
            for (std::size_t m : contentClass.members) {
                if (members[m].failed) continue;
                auto part = std::find_if(parts.begin(), parts.end(), [&](const auto& candidate) {
                    const Member& other = members[candidate.front()];
                    return other.lastRead == members[m].lastRead &&
                           std::memcmp(chunk(candidate.front()).data(), chunk(m).data(),
                                       members[m].lastRead) == 0;
                });
                if (part == parts.end()) {
                    parts.push_back({m});
                } else {
                    part->push_back(m);
                }
            }
            std::erase_if(parts, [](const auto& part) { return part.size() < 2; });
            for (std::size_t p = 0; p < parts.size(); ++p) {
                // The last part takes the class's digest; the others continue
                // from a copy of it.
                std::unique_ptr<Sha256> sha =
                    p + 1 == parts.size() ? std::move(contentClass.sha) : contentClass.sha->clone();
                const std::size_t first = parts[p].front();
                sha->update(
                    std::span<const std::byte>(chunk(first).data(), members[first].lastRead));
                if (members[first].lastRead == kTogetherChunkBytes) {
                    next.push_back({std::move(parts[p]), std::move(sha)});
                    continue;
                }
                // The end of these files. Files whose bytes read differ from
                // their scanned size are not what was scanned.
                std::erase_if(parts[p], [&](std::size_t m) {
                    return members[m].total != files[m].identity.size;
                });
                if (parts[p].size() < 2) continue;
                auto digest = sha->finish();
                if (!digest) continue;
                for (std::size_t m : parts[p]) {
                    digests[m] = Digest{*digest, members[m].total, members[m].stream->identity()};
                }
            }
        }
        classes = std::move(next);
    }
    return finish();
}

namespace {

// Runs `taskCount` tasks of one stage on up to `width` threads, largest
// first as the caller ordered them. Each task answers how many files it
// handled and adds the bytes it read to the counter it is given. The calling
// thread samples the counters for progress while the threads work. Answers
// the bytes read, or the cancellation.
template <typename Task>
Result<std::int64_t, DuplicateError> runStage(std::size_t taskCount, Phase phase, int width,
                                              std::int64_t totalFiles, std::int64_t alreadyDone,
                                              std::int64_t candidateCount,
                                              std::int64_t sizeGroupCount,
                                              DuplicateProgressThrottle& throttle,
                                              std::stop_token stop, Task&& task) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> processed{alreadyDone};
    std::atomic<std::int64_t> bytes{0};
    std::stop_source workersStop = newStopSource();
    std::stop_callback forward(stop, [&] { workersStop.request_stop(); });

    std::mutex mutex;
    std::condition_variable finished;
    const std::size_t threadCount =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(width, 1)), taskCount);
    std::size_t running = threadCount;

    auto work = [&] {
        const std::stop_token token = workersStop.get_token();
        while (!token.stop_requested()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= taskCount) break;
            try {
                Result<std::int64_t, DuplicateError> handled = task(index, token, bytes);
                if (!handled) break;  // cancelled
                processed.fetch_add(handled.value());
            } catch (...) {
                // Files that could not be digested (out of memory) drop out.
            }
        }
        {
            std::lock_guard guard(mutex);
            --running;
        }
        finished.notify_all();
    };

    throttle.send({phase, alreadyDone, totalFiles, 0, candidateCount, sizeGroupCount});
    {
        std::vector<std::jthread> threads;
        threads.reserve(threadCount);
        for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back(work);
        for (;;) {
            bool done = false;
            {
                std::unique_lock lock(mutex);
                done = finished.wait_for(lock, DuplicateProgressThrottle::kInterval,
                                         [&] { return running == 0; });
            }
            if (done) break;
            throttle.send({phase, processed.load(), totalFiles, bytes.load(), candidateCount,
                           sizeGroupCount});
        }
    }  // the threads are joined here
    if (stop.stop_requested()) return cancelled();
    return bytes.load();
}

// What the digest stages of one search share.
struct StageContext {
    int threads;
    std::int64_t candidateCount;  // of stage 1, for every report
    std::int64_t sizeGroupCount;
    DuplicateProgressThrottle& throttle;
    std::stop_token stop;
    const FileContentSource& source;
};

// Stage 2: every file examined through its opened descriptor and its
// first-block digest into `prefixes` (same indices). Answers the bytes read,
// or the cancellation.
Result<std::int64_t, DuplicateError> hashPrefixes(std::vector<Candidate>& files,
                                                  std::vector<std::optional<Digest>>& prefixes,
                                                  const StageContext& context) {
    const FileContentSource& source = context.source;
    return runStage(files.size(), Phase::prehashing, context.threads,
                    static_cast<std::int64_t>(files.size()), 0, context.candidateCount,
                    context.sizeGroupCount, context.throttle, context.stop,
                    [&](std::size_t index, const std::stop_token& token,
                        std::atomic<std::int64_t>& bytes) -> Result<std::int64_t, DuplicateError> {
                        if (token.stop_requested()) return cancelled();
                        prefixes[index] = examinePrefix(files[index], source);
                        if (prefixes[index]) bytes.fetch_add(prefixes[index]->bytesRead);
                        return std::int64_t{1};
                    });
}

// The input of stage 3: the files that share size and first block, grouped
// by both, with the whole-file digests known already and the work left.
struct WholeFileWork {
    // A range of `shared` read side by side, or a single file.
    struct Unit {
        std::size_t first;
        std::size_t count;
        bool together;
    };
    std::vector<Candidate> shared;
    std::vector<std::optional<Digest>> digests;  // by index into `shared`
    std::vector<Unit> units;                     // largest work first
    std::int64_t alreadyWhole = 0;               // digests known before stage 3
};

// Moves the files that share size and first block out of `files` into the
// work of stage 3. A file no longer than the first block was read whole
// already: its first-block digest is its whole digest. Sets of up to
// `kTogetherLimit` files are read side by side, larger ones file by file.
WholeFileWork planWholeFiles(std::vector<Candidate>& files,
                             std::vector<std::optional<Digest>>& prefixes) {
    // One sort by size and first-block digest (the digests compared as
    // bytes, in the order of their hex text) brings each set together.
    std::vector<std::size_t> order;
    order.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (prefixes[i]) order.push_back(i);
    }
    const auto keyLess = [&](std::size_t a, std::size_t b) {
        if (files[a].identity.size != files[b].identity.size)
            return files[a].identity.size < files[b].identity.size;
        return prefixes[a]->sha256 < prefixes[b]->sha256;
    };
    std::stable_sort(order.begin(), order.end(), keyLess);
    WholeFileWork work;
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        while (end < order.size() && !keyLess(order[begin], order[end])) ++end;
        const std::size_t count = end - begin;
        const std::span<const std::size_t> indices(order.data() + begin, count);
        begin = end;
        if (count < 2) continue;
        const std::size_t first = work.shared.size();
        const bool readWhole =
            files[indices.front()].identity.size <= static_cast<std::int64_t>(kPrefixBytes);
        for (std::size_t index : indices) {
            work.digests.push_back(readWhole ? std::move(prefixes[index]) : std::nullopt);
            work.shared.push_back(std::move(files[index]));
        }
        if (readWhole) continue;
        if (count <= kTogetherLimit) {
            work.units.push_back({first, count, true});
        } else {
            for (std::size_t i = 0; i < count; ++i) work.units.push_back({first + i, 1, false});
        }
    }
    work.alreadyWhole = static_cast<std::int64_t>(
        std::count_if(work.digests.begin(), work.digests.end(),
                      [](const auto& digest) { return digest.has_value(); }));
    // Largest work first, so that no thread is left with a big unit at the
    // end while the others wait.
    std::stable_sort(work.units.begin(), work.units.end(),
                     [&](const WholeFileWork::Unit& a, const WholeFileWork::Unit& b) {
                         return work.shared[a.first].identity.size *
                                    static_cast<std::int64_t>(a.count) >
                                work.shared[b.first].identity.size *
                                    static_cast<std::int64_t>(b.count);
                     });
    return work;
}

// Stage 3: the whole-file digests of the work's units into `work.digests`.
// Answers the bytes read, or the cancellation.
Result<std::int64_t, DuplicateError> hashWholeFiles(WholeFileWork& work,
                                                    const StageContext& context) {
    const FileContentSource& source = context.source;
    return runStage(
        work.units.size(), Phase::hashing, context.threads,
        static_cast<std::int64_t>(work.shared.size()), work.alreadyWhole, context.candidateCount,
        context.sizeGroupCount, context.throttle, context.stop,
        [&](std::size_t index, const std::stop_token& token,
            std::atomic<std::int64_t>& bytes) -> Result<std::int64_t, DuplicateError> {
            if (token.stop_requested()) return cancelled();
            const WholeFileWork::Unit& unit = work.units[index];
            const std::span<const Candidate> members(work.shared.data() + unit.first, unit.count);
            if (unit.together) {
                std::int64_t read = 0;
                auto digests = hashTogether(members, source, token, &read);
                if (!digests) return fail(digests.error());
                bytes.fetch_add(read);
                for (std::size_t i = 0; i < unit.count; ++i) {
                    work.digests[unit.first + i] = std::move((*digests)[i]);
                }
            } else {
                auto digest = hashFull(members[0].path, members[0].identity, source, token);
                if (!digest) return fail(digest.error());
                if (digest.value()) bytes.fetch_add(digest.value()->bytesRead);
                work.digests[unit.first] = std::move(digest.value());
            }
            return static_cast<std::int64_t>(unit.count);
        });
}

// A digest's first bytes are as good a hash as any.
struct DigestHash {
    std::size_t operator()(const Sha256Digest& digest) const noexcept {
        std::size_t value = 0;
        std::memcpy(&value, digest.data(), sizeof value);
        return value;
    }
};

// The groups of files with equal whole-file digests, each in group order,
// ordered by wasted bytes (largest first, ties by id). Sets `digested` to the
// files that have a whole-file digest.
std::vector<DuplicateGroup> groupsByDigest(const NodeRef& root, const WholeFileWork& work,
                                           std::int64_t& digested) {
    const std::vector<Candidate>& shared = work.shared;
    std::unordered_map<Sha256Digest, std::vector<std::size_t>, DigestHash> byDigest;
    digested = 0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        if (const auto& digest = work.digests[i]) {
            byDigest[digest->sha256].push_back(i);
            ++digested;
        }
    }
    std::vector<DuplicateGroup> groups;
    for (auto& [sha256, indices] : byDigest) {
        if (indices.size() < 2) continue;
        std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
            return groupOrderLess(*shared[a].node, shared[a].path, *shared[b].node, shared[b].path);
        });
        DuplicateGroup group;
        group.id = hexOf(sha256);
        group.size = shared[indices.front()].node->size();
        for (std::size_t index : indices) {
            group.files.emplace_back(root, shared[index].node);
            group.identities.push_back(work.digests[index]->file);
        }
        group.wastedBytes = group.size * static_cast<std::int64_t>(indices.size() - 1);
        groups.push_back(std::move(group));
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.wastedBytes != b.wastedBytes) return a.wastedBytes > b.wastedBytes;
        return a.id < b.id;
    });
    return groups;
}

}  // namespace

Result<std::vector<DuplicateGroup>, DuplicateError> find(const NodeRef& root,
                                                         const DuplicateOptions& options,
                                                         const TrashService& trash,
                                                         const DuplicateProgressCallback& progress,
                                                         std::stop_token stop) {
    return find(root, options, trash, progress, std::move(stop), FileContentSource::system(), 0);
}

Result<std::vector<DuplicateGroup>, DuplicateError> find(
    const NodeRef& root, const DuplicateOptions& options, const TrashService& trash,
    const DuplicateProgressCallback& progress, std::stop_token stop,
    const FileContentSource& source, int width) {
    if (stop.stop_requested()) return cancelled();
    DuplicateProgressThrottle throttle(progress);
    if (!root) {
        throttle.sendNow({Phase::done, 0, 0, 0, 0, 0});
        return std::vector<DuplicateGroup>();
    }

    // Stage 1: sizes.
    // The Trash folders by path, and wherever else the tree meets them (a
    // volume's trash reached through a bind mount) by their identity.
    std::vector<std::string> skipped = trashFoldersToSkip(trash);
    for (const FileNode* folder : identifiedFolderNodes(*root, trash.trashFolderIdentities())) {
        skipped.push_back(folder->path());
    }
    auto collected = collectCandidates(*root, options, skipped, stop, &throttle);
    if (!collected) return fail(collected.error());
    const auto n = static_cast<std::int64_t>(collected->candidates.size());
    const std::int64_t g = collected->sizeGroups;
    throttle.sendNow({Phase::collecting, n, n, 0, n, g});
    if (stop.stop_requested()) return cancelled();
    if (n == 0) {
        throttle.sendNow({Phase::done, 0, 0, 0, 0, 0});
        return std::vector<DuplicateGroup>();
    }

    // Largest first, so that no thread is left with a big file at the end
    // while the others wait.
    std::vector<Candidate> files;
    files.reserve(collected->candidates.size());
    for (const FileNode* node : collected->candidates) files.push_back({node, {}, {}});
    collected->candidates = {};
    std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
        return a.node->size() > b.node->size();
    });
    const StageContext context{width > 0 ? width : platform::activeProcessorCount(), n, g,
                               throttle, stop, source};

    // Stage 2: each file still as scanned, and its first block; then one
    // name per file.
    std::vector<std::optional<Digest>> prefixes(files.size());
    auto prefixed = hashPrefixes(files, prefixes, context);
    if (!prefixed) return fail(prefixed.error());
    const std::int64_t prefixBytes = prefixed.value();
    keepOneNamePerFile(files, prefixes);
    if (stop.stop_requested()) return cancelled();

    WholeFileWork work = planWholeFiles(files, prefixes);
    if (work.shared.empty()) {
        throttle.sendNow({Phase::done, 0, 0, prefixBytes, n, g});
        return std::vector<DuplicateGroup>();
    }
    if (stop.stop_requested()) return cancelled();

    // Stage 3: whole files.
    auto hashed = hashWholeFiles(work, context);
    if (!hashed) return fail(hashed.error());

    std::int64_t digested = 0;
    std::vector<DuplicateGroup> groups = groupsByDigest(root, work, digested);
    throttle.sendNow({Phase::done, digested, digested, prefixBytes + hashed.value(), n, g});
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

struct DuplicateSearch::State final : JobState<std::vector<DuplicateGroup>, DuplicateProgress> {
    std::optional<DuplicateError> error;  // set when the search ended without groups

    void willFinish(JobOutcome& outcome) noexcept override {
        std::lock_guard lock(mutex_);
        if (outcome.isFailed()) error = DuplicateError::failed(outcome.message);
        if (outcome.isCancelled()) error = DuplicateError{};
    }

    std::optional<DuplicateError> lastError() const {
        std::lock_guard lock(mutex_);
        return error;
    }
};

DuplicateSearch::DuplicateSearch(std::shared_ptr<State> state)
    : Job(state), search_(std::move(state)) {}

std::shared_ptr<DuplicateSearch> DuplicateSearch::start(NodeRef root, DuplicateOptions options,
                                                        TrashService trash,
                                                        DuplicateProgressCallback progress,
                                                        JobCompletion completion) {
    auto state = std::make_shared<State>();
    std::shared_ptr<DuplicateSearch> search(new DuplicateSearch(state));
    std::function<JobOutcome(State&)> work = [root = std::move(root), options,
                                              trash = std::move(trash),
                                              progress = std::move(progress)](State& state) {
        const DuplicateProgressCallback report = [&](const DuplicateProgress& value) {
            state.publishProgress(value);
            if (progress) progress(value);
        };
        auto found = DuplicateFinder::find(root, options, trash, report, state.stopToken());
        if (!found.ok()) {
            return found.error().kind == DuplicateError::Kind::failed
                       ? JobOutcome::failed(found.error().reason)
                       : JobOutcome::cancelled();
        }
        state.setValue(std::make_shared<const std::vector<DuplicateGroup>>(std::move(*found)));
        return JobOutcome::succeeded();
    };
    launch(std::move(state), std::move(work), std::move(completion));
    return search;
}

Result<std::shared_ptr<const std::vector<DuplicateGroup>>, DuplicateError>
DuplicateSearch::result() {
    (void)wait();
    if (auto groups = search_->value()) return groups;
    return fail(search_->lastError().value_or(DuplicateError{}));
}

}  // namespace tarnwick
