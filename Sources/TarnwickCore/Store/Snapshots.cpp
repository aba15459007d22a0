#include "TarnwickCore/Store/Snapshots.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Store/SupportPaths.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------------------
// Arithmetic on values read from files, which may hold any 64-bit numbers.

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                     : static_cast<std::uint64_t>(value);
}

// ---------------------------------------------------------------------------
// Decoding helpers. Each answers whether the member was usable: `absent`
// covers a missing member and null, `wrongType` makes the file undecodable.

enum class Member { present, absent, wrongType };

Member readInteger(const json& object, const char* key, std::int64_t& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return Member::absent;
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        out = it->get<std::int64_t>();
        return Member::present;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Member::wrongType;
        out = static_cast<std::int64_t>(value);
        return Member::present;
    }
    return Member::wrongType;
}

Member readString(const json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return Member::absent;
    if (!it->is_string()) return Member::wrongType;
    out = it->get<std::string>();
    return Member::present;
}

Member readBool(const json& object, const char* key, bool& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return Member::absent;
    if (!it->is_boolean()) return Member::wrongType;
    out = it->get<bool>();
    return Member::present;
}

// A required member: present and of the right type.
bool required(Member member) {
    return member == Member::present;
}
// An optional member: absent is fine, a wrong type is not.
bool optionalOk(Member member) {
    return member != Member::wrongType;
}

// Refuses documents nested deeper than a snapshot can be (object, entries
// array, entry object, plus room for unknown members), before any value is
// built: a file of millions of "[" must not turn into millions of nodes.
class NestingCheck final : public json::json_sax_t {
  public:
    static constexpr std::size_t kMaximumDepth = 32;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool enter() { return ++depth_ <= kMaximumDepth; }
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

std::optional<ScanSnapshot::Entry> decodeEntry(const json& object) {
    if (!object.is_object()) return std::nullopt;
    ScanSnapshot::Entry entry;
    std::int64_t reclaimable = 0;
    if (!required(readString(object, "path", entry.path)) ||
        !required(readInteger(object, "size", entry.size)) ||
        !required(readInteger(object, "allocatedSize", entry.allocatedSize)) ||
        !required(readInteger(object, "fileCount", entry.fileCount)) ||
        !required(readBool(object, "isDirectory", entry.isDirectory)))
        return std::nullopt;
    const Member reclaimableMember = readInteger(object, "reclaimableSize", reclaimable);
    if (!optionalOk(reclaimableMember)) return std::nullopt;
    entry.reclaimableSize =
        reclaimableMember == Member::present ? reclaimable : entry.allocatedSize;
    return entry;
}

bool hasJsonExtension(std::string_view name) {
    // "x.json" and longer; ".json" alone is a hidden name without extension.
    static constexpr std::string_view kSuffix = ".json";
    return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

std::string fileName(const Uuid& id) {
    return id.text() + ".json";
}

SnapshotStoreError storeError(std::string message, int errorNumber) {
    return SnapshotStoreError{std::move(message), errorNumber};
}

// ---------------------------------------------------------------------------
// Prefix tree of change paths for the nesting test: one node per distinct
// sequence of "/"-separated components, so that every ancestor of a path is
// found by walking its components once.

// The key of the entry above a snapshot key: the text before its last "/"
// ("" for a key without one, which lies directly below the root). Keys are
// compared as text, so "a/" lies below "a" and "/x" below the root.
std::string_view parentKey(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

class PathTrie {
  public:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    PathTrie() : changeAt_(1, kNone) {}

    void insert(std::string_view path, std::size_t change) {
        std::size_t node = 0;
        forEachComponent(path, [&](std::string_view component) {
            const Key key{node, component};
            auto it = children_.find(key);
            if (it == children_.end()) {
                it = children_.emplace(key, changeAt_.size()).first;
                changeAt_.push_back(kNone);
            }
            node = it->second;
            return true;
        });
        changeAt_[node] = change;
    }

    // Calls `visit` with the change index of every proper ancestor of `path`
    // that holds a change (outermost first) until `visit` answers true.
    // Answers whether it did.
    template <typename Visit>
    bool anyAncestor(std::string_view path, Visit&& visit) const {
        std::size_t node = 0;
        if (path.find('/') == std::string_view::npos) return false;  // no component above
        bool found = false;
        forEachComponent(parentKey(path), [&](std::string_view component) {
            const auto it = children_.find(Key{node, component});
            if (it == children_.end()) return false;
            node = it->second;
            if (changeAt_[node] != kNone && visit(changeAt_[node])) {
                found = true;
                return false;
            }
            return true;
        });
        return found;
    }

  private:
    struct Key {
        std::size_t parent;
        std::string_view component;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::string_view>{}(key.component) ^
                   (key.parent * 0x9E3779B97F4A7C15ull);
        }
    };

    // Splits at every "/", keeping empty components, so that "a/" + "/" + "b"
    // lies below "a/" exactly as the text rule says.
    template <typename Body>
    static void forEachComponent(std::string_view path, Body&& body) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = path.find('/', start);
            const std::string_view component = path.substr(
                start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (!body(component) || slash == std::string_view::npos) return;
            start = slash + 1;
        }
    }

    std::unordered_map<Key, std::size_t, KeyHash> children_;
    std::vector<std::size_t> changeAt_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Dates

std::string iso8601String(Date date) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd{day};
    const hh_mm_ss time{seconds - day};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, nothing more and nothing less.
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kPattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return std::nullopt;
    }
    const auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    using namespace std::chrono;
    const year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                             day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t total =
        static_cast<std::int64_t>(sys_days{ymd}.time_since_epoch().count()) * 86400 + hour * 3600 +
        minute * 60 + second;
    // `Date` counts nanoseconds in 64 bits: keep well inside its range.
    const std::int64_t limit =
        duration_cast<std::chrono::seconds>(Date::duration::max()).count() - 1;
    if (total > limit || total < -limit) return std::nullopt;
    return Date(duration_cast<Date::duration>(std::chrono::seconds{total}));
}

// ---------------------------------------------------------------------------
// ScanSnapshot

ScanSnapshot::Entry::Entry(std::string path, std::int64_t size, std::int64_t allocatedSize,
                           std::int64_t fileCount, bool isDirectory,
                           std::optional<std::int64_t> reclaimableSize)
    : path(std::move(path)),
      size(size),
      allocatedSize(allocatedSize),
      reclaimableSize(reclaimableSize.value_or(allocatedSize)),
      fileCount(fileCount),
      isDirectory(isDirectory) {}

std::int64_t ScanSnapshot::Entry::sizeFor(SizeMode mode) const {
    return selectBySizeMode(mode, size, allocatedSize, reclaimableSize);
}

ScanSnapshot::ScanSnapshot(Uuid id, Date createdAt, std::string rootPath, std::int64_t totalSize,
                           std::int64_t totalAllocatedSize, std::int64_t totalFiles,
                           std::vector<Entry> entries, std::int64_t minimumSize,
                           std::optional<std::int64_t> totalReclaimableSize)
    : id(id),
      createdAt(createdAt),
      rootPath(std::move(rootPath)),
      totalSize(totalSize),
      totalAllocatedSize(totalAllocatedSize),
      totalReclaimableSize(totalReclaimableSize.value_or(totalAllocatedSize)),
      totalFiles(totalFiles),
      entries(std::move(entries)),
      minimumSize(minimumSize) {}

std::int64_t ScanSnapshot::total(SizeMode mode) const {
    return selectBySizeMode(mode, totalSize, totalAllocatedSize, totalReclaimableSize);
}

ScanSnapshot ScanSnapshot::capture(const ScanResult& result, int maxDepth,
                                   std::int64_t minimumSize) {
    std::vector<Entry> entries;
    if (const FileNode* root = result.root.get()) {
        struct Pending {
            const FileNode* node;
            int depth;
            std::string path;
        };
        // Depth-first with an explicit stack; children are pushed in reverse
        // so that they come off in the tree's order.
        std::vector<Pending> stack;
        stack.push_back({root, 0, std::string()});
        while (!stack.empty()) {
            Pending current = std::move(stack.back());
            stack.pop_back();
            const FileNode& node = *current.node;
            if (node.parent() == nullptr || node.size() >= minimumSize) {
                entries.emplace_back(current.path, node.size(), node.allocatedSize(),
                                     node.fileCount(), node.isDirectory(), node.reclaimableSize());
            }
            if (current.depth >= maxDepth) continue;
            const auto children = node.children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                stack.push_back({*it, current.depth + 1,
                                 PathUtil::join(current.path, utf8Lossy((*it)->name()))});
            }
        }
    }
    const ScanStats& stats = result.stats;
    return ScanSnapshot(Uuid::random(), std::chrono::system_clock::now(),
                        utf8Lossy(result.rootPath()), stats.totalSize, stats.totalAllocatedSize,
                        stats.fileCount, std::move(entries), minimumSize,
                        stats.totalReclaimableSize);
}

std::string ScanSnapshot::encode() const {
    json entryArray = json::array();
    for (const Entry& entry : entries) {
        entryArray.push_back(json{{"allocatedSize", entry.allocatedSize},
                                  {"fileCount", entry.fileCount},
                                  {"isDirectory", entry.isDirectory},
                                  {"path", entry.path},
                                  {"reclaimableSize", entry.reclaimableSize},
                                  {"size", entry.size}});
    }
    const json object{{"createdAt", iso8601String(createdAt)},
                      {"entries", std::move(entryArray)},
                      {"id", id.text()},
                      {"minimumSize", minimumSize},
                      {"rootPath", rootPath},
                      {"totalAllocatedSize", totalAllocatedSize},
                      {"totalFiles", totalFiles},
                      {"totalReclaimableSize", totalReclaimableSize},
                      {"totalSize", totalSize}};
    // `replace` writes U+FFFD for invalid UTF-8 instead of throwing.
    return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<ScanSnapshot> ScanSnapshot::decode(std::string_view bytes) {
    NestingCheck check;
    if (!json::sax_parse(bytes, &check)) return std::nullopt;
    const json object = json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;

    ScanSnapshot snapshot;
    std::string idText;
    std::string createdText;
    if (!required(readString(object, "id", idText)) ||
        !required(readString(object, "createdAt", createdText)) ||
        !required(readString(object, "rootPath", snapshot.rootPath)) ||
        !required(readInteger(object, "totalSize", snapshot.totalSize)) ||
        !required(readInteger(object, "totalAllocatedSize", snapshot.totalAllocatedSize)) ||
        !required(readInteger(object, "totalFiles", snapshot.totalFiles)))
        return std::nullopt;
    const Member minimum = readInteger(object, "minimumSize", snapshot.minimumSize);
    const Member reclaimable =
        readInteger(object, "totalReclaimableSize", snapshot.totalReclaimableSize);
    if (!optionalOk(minimum) || !optionalOk(reclaimable)) return std::nullopt;
    if (minimum == Member::absent) snapshot.minimumSize = 0;
    if (reclaimable == Member::absent) snapshot.totalReclaimableSize = snapshot.totalAllocatedSize;

    const auto id = Uuid::parse(idText);
    const auto createdAt = parseIso8601(createdText);
    if (!id || !createdAt) return std::nullopt;
    snapshot.id = *id;
    snapshot.createdAt = *createdAt;

    const auto entries = object.find("entries");
    if (entries == object.end() || !entries->is_array()) return std::nullopt;
    snapshot.entries.reserve(entries->size());
    for (const json& item : *entries) {
        auto entry = decodeEntry(item);
        if (!entry) return std::nullopt;
        snapshot.entries.push_back(std::move(*entry));
    }
    return snapshot;
}

// ---------------------------------------------------------------------------
// SnapshotStore

Result<std::shared_ptr<SnapshotStore>, SnapshotStoreError> SnapshotStore::open(
    std::optional<std::string> directory) {
    std::string folder = directory ? std::move(*directory) : defaultDirectory();
    if (folder.empty()) {
        return fail(storeError(
            "The snapshot folder could not be located: no home folder is known (set HOME).", 0));
    }
    if (folder.front() != '/') {
        const auto current = platform::currentDirectory();
        if (!current) {
            return fail(storeError("The snapshot folder " + folder +
                                       " could not be located: the current folder is unknown.",
                                   0));
        }
        folder = PathUtil::join(*current, folder);
    }
    // Snapshots describe the user's files: keep the folders we create private.
    if (const int error = platform::makeDirectories(folder, 0700); error != 0) {
        return fail(storeError("The snapshot folder " + folder +
                                   " could not be created: " + platform::errorText(error) + ".",
                               error));
    }
    return std::shared_ptr<SnapshotStore>(new SnapshotStore(std::move(folder)));
}

std::string SnapshotStore::defaultDirectory() {
    return snapshotsFolder();
}

Result<Done, SnapshotStoreError> SnapshotStore::save(const ScanSnapshot& snapshot) {
    const std::string bytes = snapshot.encode();
    std::lock_guard guard(lock_);
    if (const int error =
            platform::writeFileAtomically(directory_, fileName(snapshot.id), bytes, 0600);
        error != 0) {
        return fail(storeError("The snapshot could not be saved in " + directory_ + ": " +
                                   platform::errorText(error) + ".",
                               error));
    }
    return Done{};
}

Result<std::vector<ScanSnapshot>, SnapshotStoreError> SnapshotStore::list() {
    std::lock_guard guard(lock_);
    auto files = platform::readRegularFiles(directory_, hasJsonExtension, kMaximumFileSize);
    if (!files) {
        return fail(storeError("The snapshot folder " + directory_ + " could not be read: " +
                                   platform::errorText(files.error()) + ".",
                               files.error()));
    }
    std::vector<ScanSnapshot> snapshots;
    snapshots.reserve(files->size());
    for (const platform::NamedFile& file : *files) {
        if (auto snapshot = ScanSnapshot::decode(file.contents))
            snapshots.push_back(std::move(*snapshot));
    }
    // The folder's listing order is arbitrary; the id settles equal dates so
    // that every listing of the same files reads the same.
    std::sort(snapshots.begin(), snapshots.end(), [](const ScanSnapshot& a, const ScanSnapshot& b) {
        if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
        return a.id < b.id;
    });
    return snapshots;
}

Result<Done, SnapshotStoreError> SnapshotStore::deleteSnapshot(const Uuid& id) {
    std::lock_guard guard(lock_);
    const int error = platform::removeFile(directory_, fileName(id));
    if (error != 0 && error != ENOENT) {
        return fail(storeError("The snapshot " + id.text() +
                                   " could not be deleted: " + platform::errorText(error) + ".",
                               error));
    }
    return Done{};
}

// ---------------------------------------------------------------------------
// SnapshotDelta

std::string_view rawValue(SnapshotDelta::Change::Kind kind) {
    switch (kind) {
        case SnapshotDelta::Change::Kind::grew:
            return "grew";
        case SnapshotDelta::Change::Kind::shrank:
            return "shrank";
        case SnapshotDelta::Change::Kind::added:
            return "added";
        case SnapshotDelta::Change::Kind::removed:
            return "removed";
        case SnapshotDelta::Change::Kind::belowThreshold:
            return "belowThreshold";
    }
    return "grew";
}

namespace {

// The change of every path on either side whose size moved by at least
// `threshold`, unordered and not yet marked as nested. A path missing on one
// side is added or removed, or below the threshold of that side's capture.
std::vector<SnapshotDelta::Change> pairedChanges(const ScanSnapshot& before,
                                                 const ScanSnapshot& after, std::int64_t threshold,
                                                 SizeMode sizeMode) {
    using Kind = SnapshotDelta::Change::Kind;
    using Index = std::unordered_map<std::string_view, const ScanSnapshot::Entry*>;
    const auto index = [](const ScanSnapshot& snapshot) {
        Index result;
        result.reserve(snapshot.entries.size());
        // A path given twice: the later entry wins.
        for (const auto& entry : snapshot.entries) result[entry.path] = &entry;
        return result;
    };
    const Index beforeIndex = index(before);
    const Index afterIndex = index(after);

    // Whether a path missing on one side was merely too small for that side's
    // capture: its parent is on both sides with the same file count, and the
    // side lacking it recorded only items above a minimum.
    const auto belowCapture = [&](std::string_view path, const ScanSnapshot& lackingSide) {
        if (lackingSide.minimumSize < 1) return false;
        const std::string_view parent = parentKey(path);
        const auto parentBefore = beforeIndex.find(parent);
        const auto parentAfter = afterIndex.find(parent);
        return parentBefore != beforeIndex.end() && parentAfter != afterIndex.end() &&
               parentBefore->second->fileCount == parentAfter->second->fileCount;
    };

    std::vector<SnapshotDelta::Change> changes;
    const auto visit = [&](std::string_view path, const ScanSnapshot::Entry* old,
                           const ScanSnapshot::Entry* now) {
        const std::int64_t beforeValue = old ? old->sizeFor(sizeMode) : 0;
        const std::int64_t afterValue = now ? now->sizeFor(sizeMode) : 0;
        const std::int64_t delta = saturatingSubtract(afterValue, beforeValue);
        if (threshold > 0 && magnitude(delta) < static_cast<std::uint64_t>(threshold)) return;
        Kind kind;
        if (old && now) {
            kind = delta >= 1 ? Kind::grew : Kind::shrank;
        } else if (now) {
            kind = belowCapture(path, before) ? Kind::belowThreshold : Kind::added;
        } else {
            kind = belowCapture(path, after) ? Kind::belowThreshold : Kind::removed;
        }
        changes.push_back(SnapshotDelta::Change{std::string(path), kind, beforeValue, afterValue, delta, false});
    };
    for (const auto& [path, entry] : beforeIndex) {
        const auto other = afterIndex.find(path);
        visit(path, entry, other == afterIndex.end() ? nullptr : other->second);
    }
    for (const auto& [path, entry] : afterIndex) {
        if (!beforeIndex.contains(path)) visit(path, nullptr, entry);
    }
    return changes;
}

// Marks every change that lies under a larger change of an enclosing path.
void markNested(std::vector<SnapshotDelta::Change>& changes) {
    using Change = SnapshotDelta::Change;
    // A change lies under a larger change of an enclosing path in the
    // same direction. The root change ("") encloses every other path; other
    // ancestors are found by walking the path's components through a prefix
    // tree of the changed paths, so the test is linear, not pairwise.
    PathTrie trie;
    std::size_t rootChange = PathTrie::kNone;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].path.empty()) {
            rootChange = i;
        } else {
            trie.insert(changes[i].path, i);
        }
    }
    const auto encloses = [&](const Change& outer, const Change& inner) {
        const bool sameDirection = (inner.delta > 0) == (outer.delta > 0);
        return sameDirection && 0.8 * static_cast<double>(magnitude(inner.delta)) <=
                                    static_cast<double>(magnitude(outer.delta));
    };
    std::vector<bool> nested(changes.size(), false);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        if (change.path.empty()) continue;
        if (rootChange != PathTrie::kNone && encloses(changes[rootChange], change)) {
            nested[i] = true;
            continue;
        }
        nested[i] = trie.anyAncestor(change.path, [&](std::size_t outer) {
            return outer != i && encloses(changes[outer], change);
        });
    }
    for (std::size_t i = 0; i < changes.size(); ++i) changes[i].isNested = nested[i];
}

}  // namespace

SnapshotDelta SnapshotDelta::compare(const ScanSnapshot& before, const ScanSnapshot& after,
                                     std::int64_t threshold, SizeMode sizeMode) {
    std::vector<Change> changes = pairedChanges(before, after, threshold, sizeMode);
    markNested(changes);
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        const std::uint64_t ma = magnitude(a.delta);
        const std::uint64_t mb = magnitude(b.delta);
        if (ma != mb) return ma > mb;
        return a.path < b.path;
    });

    SnapshotDelta result;
    result.before = before;
    result.after = after;
    result.changes = std::move(changes);
    result.totalChange = saturatingSubtract(after.total(sizeMode), before.total(sizeMode));
    result.rootsMatch = before.rootPath == after.rootPath;
    return result;
}

}  // namespace tarnwick
