#include "TarnwickCore/Store/Snapshots.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Store/internal/JsonValues.h"
#include "TarnwickCore/Store/SupportPaths.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Platform/RandomBytes.h"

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

// A required member: present and of the right type.
bool required(Member member) {
    return member == Member::present;
}
// An optional member: absent is fine, a wrong type is not.
bool optionalOk(Member member) {
    return member != Member::wrongType;
}

bool hasJsonExtension(std::string_view name) {
    // "x.json" and longer; ".json" alone is a hidden name without extension.
    static constexpr std::string_view kSuffix = ".json";
    return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

std::string fileName(const Uuid& id) {
    return id.text() + ".json";
}

// A file size for people, as every other size text reads ("2.1 GB").
std::string byteCount(std::uint64_t bytes) {
    return ByteFormatter::string(static_cast<std::int64_t>(
        std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max())));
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
    return dateFromUnixSeconds(static_cast<double>(total));
}

// ---------------------------------------------------------------------------
// Summaries

namespace {

// Every member of a snapshot object but its entries, under the documented
// rules; false when the file is undecodable for one of them.
bool decodeSummaryMembers(const json& object, SnapshotSummary& summary) {
    std::string idText;
    std::string createdText;
    if (!required(readString(object, "id", idText)) ||
        !required(readString(object, "createdAt", createdText)) ||
        !required(readString(object, "rootPath", summary.rootPath)) ||
        !required(readInteger(object, "totalSize", summary.totalSize)) ||
        !required(readInteger(object, "totalAllocatedSize", summary.totalAllocatedSize)) ||
        !required(readInteger(object, "totalFiles", summary.totalFiles)))
        return false;
    const Member minimum = readInteger(object, "minimumSize", summary.minimumSize);
    const Member reclaimable =
        readInteger(object, "totalReclaimableSize", summary.totalReclaimableSize);
    if (!optionalOk(minimum) || !optionalOk(reclaimable)) return false;
    if (minimum == Member::absent) summary.minimumSize = 0;
    if (reclaimable == Member::absent) summary.totalReclaimableSize = summary.totalAllocatedSize;

    const auto id = Uuid::parse(idText);
    const auto createdAt = parseIso8601(createdText);
    if (!id || !createdAt) return false;
    summary.id = *id;
    summary.createdAt = *createdAt;
    return true;
}

// The members of a snapshot object that a summary reads; any other member is
// only skipped over.
bool isSummaryMember(std::string_view key) {
    static constexpr std::string_view kMembers[] = {
        "createdAt", "id", "minimumSize", "rootPath", "totalAllocatedSize",
        "totalFiles", "totalReclaimableSize", "totalSize"};
    return std::find(std::begin(kMembers), std::end(kMembers), key) != std::end(kMembers);
}

// The most bytes a key or a read member may take; written members are a few
// hundred bytes at most (a root path of PATH_MAX, escaped), so only a hostile
// file comes near it, and that file is then undecodable.
constexpr std::size_t kMaximumSummaryMemberBytes = 1u << 20;

// Reads the top-level object of a snapshot file member by member, from bytes
// in memory or from a file through a buffer of fixed size. The members a
// summary shows are small and are parsed in full; the entries array, nearly
// all of the file, and members no summary reads are only skipped over: their
// strings and brackets are followed (so the nesting limit holds and the
// entries are counted) but no value is built, which makes a listing of many
// large files cheap in time and in memory.
class SummaryScanner {
  public:
    // Fills `data` with up to `size` bytes; answers the count, 0 at the end,
    // or -1 when reading failed.
    using Fill = std::function<std::ptrdiff_t(char* data, std::size_t size)>;

    // The whole document in memory.
    explicit SummaryScanner(std::string_view bytes)
        : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    // The document read through `fill` into `buffer` (its size fixed).
    SummaryScanner(Fill fill, std::vector<char>& buffer)
        : fill_(std::move(fill)), buffer_(&buffer), at_(buffer.data()), end_(buffer.data()) {}

    // Whether `fill` failed (as opposed to bytes that are no snapshot).
    bool readFailed() const { return readFailed_; }

    // The object of the members a summary reads, and the entry count;
    // absent when the framing is broken.
    std::optional<json> scan(std::int64_t& entryCount, bool& sawEntries) {
        json members = json::object();
        skipBlanks();
        if (!take('{')) return std::nullopt;
        skipBlanks();
        if (take('}')) return finish(std::move(members));
        std::string keyText;
        std::string valueText;
        for (;;) {
            skipBlanks();
            startCapture();
            if (!skipString() || !endCapture(keyText)) return std::nullopt;
            const auto key = parseStoredJson(keyText);
            if (!key || !key->is_string()) return std::nullopt;
            const std::string& name = key->get_ref<const std::string&>();
            skipBlanks();
            if (!take(':')) return std::nullopt;
            skipBlanks();
            if (name == "entries") {
                // A member given twice counts as its last occurrence, as in
                // the full reading: one that is no array stands for no
                // entries, which refuses the file unless an array follows.
                const bool isArray = peek() == '[';
                std::int64_t count = 0;
                if (!skipValue(isArray ? &count : nullptr)) return std::nullopt;
                entryCount = isArray ? count : 0;
                sawEntries = isArray;
            } else if (isSummaryMember(name)) {
                startCapture();
                if (!skipValue(nullptr) || !endCapture(valueText)) return std::nullopt;
                // Depth 1 is the snapshot object itself.
                auto value = parseStoredJson(valueText, kMaximumStoredJsonDepth - 1);
                if (!value) return std::nullopt;
                members[name] = std::move(*value);
            } else if (!skipValue(nullptr)) {
                return std::nullopt;
            }
            skipBlanks();
            if (take(',')) continue;
            if (take('}')) return finish(std::move(members));
            return std::nullopt;
        }
    }

  private:
    std::optional<json> finish(json members) {
        skipBlanks();
        if (peek() != -1) return std::nullopt;
        return members;
    }

    // Makes bytes available at `at_`; false at the end (or on a failure).
    // Bytes captured so far move into the capture first.
    bool more() {
        if (at_ < end_) return true;
        if (!fill_ || readFailed_) return false;
        if (capturing_) appendCaptured();
        const std::ptrdiff_t got = fill_(buffer_->data(), buffer_->size());
        if (got < 0) readFailed_ = true;
        if (got <= 0) return false;
        at_ = buffer_->data();
        end_ = at_ + got;
        captureFrom_ = at_;
        return true;
    }

    int peek() { return more() ? static_cast<unsigned char>(*at_) : -1; }

    bool take(char c) {
        if (peek() == static_cast<unsigned char>(c)) {
            ++at_;
            return true;
        }
        return false;
    }

    void skipBlanks() {
        for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek()) ++at_;
    }

    void startCapture() {
        capture_.clear();
        captureTooLong_ = false;
        capturing_ = true;
        captureFrom_ = at_;
    }
    void appendCaptured() {
        const auto length = static_cast<std::size_t>(at_ - captureFrom_);
        if (capture_.size() + length > kMaximumSummaryMemberBytes) {
            captureTooLong_ = true;
        } else {
            capture_.append(captureFrom_, length);
        }
        captureFrom_ = at_;
    }
    // The bytes passed since `startCapture`; false when there were too many.
    bool endCapture(std::string& out) {
        appendCaptured();
        capturing_ = false;
        if (captureTooLong_) return false;
        out.swap(capture_);
        return true;
    }

    // Past one string starting at `at_` (its quote), escapes followed.
    bool skipString() {
        if (!take('"')) return false;
        for (;;) {
            // Plain text is most of a string: step over it in one tight loop.
            while (at_ < end_ && kPlainInString[static_cast<unsigned char>(*at_)]) ++at_;
            if (at_ == end_) {
                if (!more()) return false;
                continue;  // the string goes on in the next buffer
            }
            const auto c = static_cast<unsigned char>(*at_++);
            if (c == '"') return true;
            if (c != '\\' || !more()) return false;  // a control character, or a cut escape
            ++at_;
        }
    }

    // Bytes that may stand in a string as they are: not the quote, not the
    // backslash, not a control character.
    static constexpr auto kPlainInString = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c < 256; ++c) table[c] = c != '"' && c != '\\';
        return table;
    }();

    // Past one value starting at `at_`, counting the elements of the
    // outermost array in `count` when given. Brackets must match and nest at
    // most as deep as a stored document may (the snapshot object counts).
    bool skipValue(std::int64_t* count) {
        char open[kMaximumStoredJsonDepth];
        std::size_t depth = 0;
        bool elementSeen = false;
        do {
            // Blanks, digits and the other bytes between the structural ones;
            // below the outermost level only quotes, brackets and commas count.
            if (depth > 0) {
                const auto& wanted = depth == 1 ? kStructural : kNesting;
                for (;;) {
                    while (at_ < end_ && !wanted[static_cast<unsigned char>(*at_)]) ++at_;
                    if (at_ < end_ || !more()) break;
                }
            }
            if (!more()) return false;
            const char c = *at_;
            switch (c) {
                case '"':
                    if (!skipString()) return false;
                    if (depth == 1) elementSeen = true;
                    continue;
                case '[':
                case '{':
                    if (depth + 1 >= kMaximumStoredJsonDepth) return false;
                    open[depth++] = c;
                    if (depth == 2) elementSeen = true;
                    break;
                case ']':
                case '}':
                    if (depth == 0 || open[depth - 1] != (c == ']' ? '[' : '{')) return false;
                    --depth;
                    break;
                case ',':
                    if (depth == 0) return false;
                    if (depth == 1 && count) {
                        if (!elementSeen) return false;
                        ++*count;
                        elementSeen = false;
                    }
                    break;
                default:
                    if (depth == 0) {
                        // A bare number or literal: up to the next delimiter.
                        for (int next = peek(); next != -1 &&
                                                std::string_view(",}] \n\r\t").find(
                                                    static_cast<char>(next)) == std::string_view::npos;
                             next = peek())
                            ++at_;
                        return true;
                    }
                    if (depth == 1) elementSeen = true;
                    break;
            }
            ++at_;
        } while (depth > 0);
        if (count && elementSeen) ++*count;
        return true;
    }

    // The bytes the skipping must look at inside an array or object: quotes,
    // brackets, commas, and the first byte of a number or literal (which
    // counts an element).
    static constexpr auto kStructural = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 256; ++c) {
            table[c] = !(c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ':');
        }
        return table;
    }();

    static constexpr auto kNesting = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view("\"[]{},")) table[static_cast<unsigned char>(c)] = true;
        return table;
    }();

    Fill fill_;
    std::vector<char>* buffer_ = nullptr;
    const char* at_;
    const char* end_;
    bool readFailed_ = false;
    bool capturing_ = false;
    bool captureTooLong_ = false;
    const char* captureFrom_ = nullptr;
    std::string capture_;
};

// The summary a scanner reads; absent when the bytes are no snapshot.
std::optional<SnapshotSummary> scanSummary(SummaryScanner& scanner) {
    std::int64_t entryCount = 0;
    bool sawEntries = false;
    const std::optional<json> members = scanner.scan(entryCount, sawEntries);
    if (!members || !sawEntries) return std::nullopt;
    SnapshotSummary summary;
    if (!decodeSummaryMembers(*members, summary)) return std::nullopt;
    summary.entryCount = entryCount;
    return summary;
}

}  // namespace

std::optional<SnapshotSummary> SnapshotSummary::decode(std::string_view bytes) {
    SummaryScanner scanner(bytes);
    return scanSummary(scanner);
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

std::int64_t SnapshotSummary::total(SizeMode mode) const {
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
                                     node.fileCount(), node.isDirectory(), node.freedSize());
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
    return ScanSnapshot(platform::randomUuid(), std::chrono::system_clock::now(),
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

namespace {

// Reads a snapshot file in one pass of the JSON reader, straight into the
// entry records, without building a document of the whole file (which cost
// more than everything else a comparison does). The answers are those of a
// document read under the documented rules: a member given twice counts as
// its last occurrence, a nested value where a scalar belongs is of the wrong
// type, and whatever lies below an unknown member is passed over. The
// nesting limit of every stored document holds.
class SnapshotReader final : public json::json_sax_t {
  public:
    // The snapshot, or absent when the file does not decode in full.
    std::optional<ScanSnapshot> finish() {
        if (!topIsObject_ || entries_ != EntriesState::array || !entriesUsable_)
            return std::nullopt;
        SnapshotSummary summary;
        if (!decodeSummaryMembers(members_, summary)) return std::nullopt;
        ScanSnapshot snapshot;
        snapshot.id = summary.id;
        snapshot.createdAt = summary.createdAt;
        snapshot.rootPath = std::move(summary.rootPath);
        snapshot.totalSize = summary.totalSize;
        snapshot.totalAllocatedSize = summary.totalAllocatedSize;
        snapshot.totalReclaimableSize = summary.totalReclaimableSize;
        snapshot.totalFiles = summary.totalFiles;
        snapshot.minimumSize = summary.minimumSize;
        snapshot.entries = std::move(records_);
        return snapshot;
    }

    bool null() override {
        if (depth_ == 1) {
            topMember(json(nullptr));
        } else {
            entryScalar(Type::null);
        }
        return true;
    }
    bool boolean(bool value) override {
        if (depth_ == 1) {
            topMember(json(value));
        } else if (entryScalar(Type::boolean)) {
            fields_[field_].flag = value;
        }
        return true;
    }
    bool number_integer(number_integer_t value) override {
        if (depth_ == 1) {
            topMember(json(value));
        } else if (entryScalar(Type::integer)) {
            fields_[field_].integer = value;
        }
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1) {
            topMember(json(value));
        } else if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            entryScalar(Type::other);
        } else if (entryScalar(Type::integer)) {
            fields_[field_].integer = static_cast<std::int64_t>(value);
        }
        return true;
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (depth_ == 1) {
            topMember(json(value));
        } else {
            entryScalar(Type::other);
        }
        return true;
    }
    bool string(string_t& value) override {
        if (depth_ == 1) {
            topMember(json(std::move(value)));
        } else if (entryScalar(Type::string)) {
            path_ = std::move(value);
        }
        return true;
    }
    bool binary(binary_t&) override { return false; }  // JSON text has none

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            topKey_ = std::move(name);
        } else if (depth_ == 3 && inEntry_) {
            field_ = fieldOf(name);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class EntriesState { absent, array, notArray };
    enum class Type { null, boolean, integer, string, other };
    // The members of an entry object, in the order of `kFieldNames`.
    enum FieldIndex : std::size_t {
        kPath,
        kSize,
        kAllocated,
        kFileCount,
        kIsDirectory,
        kReclaimable,
        kFieldCount,
        kOtherField = kFieldCount
    };
    static constexpr std::array<std::string_view, kFieldCount> kFieldNames{
        "path", "size", "allocatedSize", "fileCount", "isDirectory", "reclaimableSize"};

    struct Field {
        Member state = Member::absent;
        std::int64_t integer = 0;
        bool flag = false;
    };

    static std::size_t fieldOf(std::string_view name) {
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            if (kFieldNames[i] == name) return i;
        }
        return kOtherField;
    }

    // The JSON type an entry member must have.
    static Type typeOf(std::size_t field) {
        switch (field) {
            case kPath:
                return Type::string;
            case kIsDirectory:
                return Type::boolean;
            default:
                return Type::integer;
        }
    }

    // A scalar member of the snapshot object; the last occurrence counts.
    void topMember(json value) {
        if (!topIsObject_) return;  // an element of a top-level array
        if (topKey_ == "entries") {
            entries_ = EntriesState::notArray;
        } else {
            members_[topKey_] = std::move(value);
        }
    }

    // A scalar of `type` below the snapshot object: as an element of the
    // entries array it spoils them; as a known member of an entry it sets
    // that member's state. Answers whether the member takes the value.
    bool entryScalar(Type type) {
        if (depth_ == 2 && inEntries_) {
            entriesUsable_ = false;
            return false;
        }
        if (depth_ != 3 || !inEntry_ || field_ == kOtherField) return false;
        Field& member = fields_[field_];
        if (type == Type::null) {
            member.state = Member::absent;
            return false;
        }
        member.state = type == typeOf(field_) ? Member::present : Member::wrongType;
        return member.state == Member::present;
    }

    bool open(bool isObject) {
        if (++depth_ > kMaximumStoredJsonDepth) return false;
        switch (depth_) {
            case 1:
                topIsObject_ = isObject;
                break;
            case 2:
                // A member of the snapshot object that is itself an object or
                // an array: the entries, or a value of the wrong type.
                if (!topIsObject_) break;
                if (topKey_ == "entries") {
                    entries_ = isObject ? EntriesState::notArray : EntriesState::array;
                    inEntries_ = !isObject;
                    entriesUsable_ = true;
                    records_.clear();
                } else {
                    members_[topKey_] = json::array();
                }
                break;
            case 3:
                if (!inEntries_) break;
                if (!isObject) {
                    entriesUsable_ = false;
                    break;
                }
                inEntry_ = true;
                fields_ = {};
                field_ = kOtherField;
                break;
            case 4:
                // A nested value as a member of an entry: never of the right type.
                if (inEntry_ && field_ != kOtherField) fields_[field_].state = Member::wrongType;
                break;
            default:
                break;
        }
        return true;
    }

    bool close() {
        if (depth_ == 3 && inEntry_) {
            inEntry_ = false;
            if (entriesUsable_) addEntry();
        } else if (depth_ == 2) {
            inEntries_ = false;
        }
        --depth_;
        return true;
    }

    // The record of the entry object just read, under the same rules as a
    // member of the snapshot object: required members present and of their
    // type, the reclaimable size defaulting to the allocated size.
    void addEntry() {
        for (std::size_t i = 0; i < kReclaimable; ++i) {
            if (fields_[i].state != Member::present) {
                entriesUsable_ = false;
                return;
            }
        }
        const Field& reclaimable = fields_[kReclaimable];
        if (reclaimable.state == Member::wrongType) {
            entriesUsable_ = false;
            return;
        }
        ScanSnapshot::Entry& entry = records_.emplace_back();
        entry.path = std::move(path_);
        entry.size = fields_[kSize].integer;
        entry.allocatedSize = fields_[kAllocated].integer;
        entry.fileCount = fields_[kFileCount].integer;
        entry.isDirectory = fields_[kIsDirectory].flag;
        entry.reclaimableSize =
            reclaimable.state == Member::present ? reclaimable.integer : entry.allocatedSize;
    }

    std::size_t depth_ = 0;
    bool topIsObject_ = false;
    std::string topKey_;
    json members_ = json::object();  // every scalar member of the snapshot object but the entries

    EntriesState entries_ = EntriesState::absent;
    bool inEntries_ = false;       // inside the array of the last "entries" member
    bool entriesUsable_ = false;   // every element so far decoded
    std::vector<ScanSnapshot::Entry> records_;

    bool inEntry_ = false;  // inside an entry object
    std::size_t field_ = kOtherField;
    std::array<Field, kFieldCount> fields_{};
    std::string path_;
};

}  // namespace

std::optional<ScanSnapshot> ScanSnapshot::decode(std::string_view bytes) {
    SnapshotReader reader;
    if (!json::sax_parse(bytes, &reader)) return std::nullopt;
    return reader.finish();
}

// ---------------------------------------------------------------------------
// SnapshotStore

Result<std::shared_ptr<SnapshotStore>, SnapshotStoreError> SnapshotStore::open(
    std::optional<std::string> directory, std::size_t maximumFileSize) {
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
    return std::shared_ptr<SnapshotStore>(new SnapshotStore(std::move(folder), maximumFileSize));
}

std::string SnapshotStore::defaultDirectory() {
    return snapshotsFolder();
}

Result<Done, SnapshotStoreError> SnapshotStore::save(const ScanSnapshot& snapshot) {
    const std::string bytes = snapshot.encode();
    if (bytes.size() > maximumFileSize_) {
        return fail(storeError("The snapshot is too large to save: " + byteCount(bytes.size()) +
                                   " is over the limit of " + byteCount(maximumFileSize_) +
                                   " for a snapshot file.",
                               EFBIG));
    }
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

namespace {

SnapshotStoreError folderUnreadable(const std::string& directory, int error) {
    return storeError("The snapshot folder " + directory + " could not be read: " +
                          platform::errorText(error) + ".",
                      error);
}

// How much a listing reads of a file at a time.
constexpr std::size_t kListingBufferSize = 64 * 1024;

// The summary of one open snapshot file, read through `buffer`; the reason
// it is skipped otherwise.
std::variant<SnapshotSummary, std::string> summaryOfFile(const platform::OpenRegularFile& file,
                                                         std::size_t maximumFileSize,
                                                         std::vector<char>& buffer) {
    const auto tooLarge = [&](std::uint64_t size) {
        return "it is larger than the limit of " + byteCount(maximumFileSize) +
               " for a snapshot file (" + byteCount(size) + ")";
    };
    if (file.size > maximumFileSize) return tooLarge(file.size);
    // The file may grow while it is read: the limit holds for what is read.
    std::uint64_t read = 0;
    SummaryScanner scanner(
        [&](char* data, std::size_t size) -> std::ptrdiff_t {
            const std::ptrdiff_t got = platform::readSome(file.fd, data, size);
            if (got > 0) read += static_cast<std::uint64_t>(got);
            return read > maximumFileSize ? -1 : got;
        },
        buffer);
    std::optional<SnapshotSummary> summary = scanSummary(scanner);
    if (read > maximumFileSize) return tooLarge(read);
    if (scanner.readFailed()) return std::string("it could not be read");
    if (!summary) return std::string("it is not a snapshot file");
    summary->writtenAt = file.modifiedAt;
    summary->fileName = file.name;
    return std::move(*summary);
}

// Whether `a` rather than `b` stands for their common id: the file named by
// the id, else the one modified last, else the first name.
bool preferredFile(const SnapshotSummary& a, const SnapshotSummary& b) {
    const std::string canonical = fileName(a.id);
    if ((a.fileName == canonical) != (b.fileName == canonical)) return a.fileName == canonical;
    if (a.writtenAt != b.writtenAt) return a.writtenAt > b.writtenAt;
    return a.fileName < b.fileName;
}

}  // namespace

Result<SnapshotListing, SnapshotStoreError> SnapshotStore::readListing() const {
    SnapshotListing listing;
    std::vector<char> buffer(kListingBufferSize);
    std::unordered_map<Uuid, std::size_t> byId;
    auto listed = platform::forEachOpenRegularFile(
        directory_, hasJsonExtension,
        [&](const platform::OpenRegularFile& file) {
            auto read = summaryOfFile(file, maximumFileSize_, buffer);
            if (auto* reason = std::get_if<std::string>(&read)) {
                listing.skipped.push_back({file.name, std::move(*reason), std::nullopt});
                return;
            }
            SnapshotSummary summary = std::get<SnapshotSummary>(std::move(read));
            const auto [found, isNew] = byId.try_emplace(summary.id, listing.snapshots.size());
            if (isNew) {
                listing.snapshots.push_back(std::move(summary));
                return;
            }
            SnapshotSummary& kept = listing.snapshots[found->second];
            if (preferredFile(summary, kept)) std::swap(summary, kept);
            listing.skipped.push_back({summary.fileName,
                                       "it is a duplicate of " + utf8Lossy(kept.fileName) +
                                           " (snapshot " + kept.id.text() + ")",
                                       kept.id});
        },
        [&](std::string_view name) {
            listing.skipped.push_back(
                {std::string(name), "it is not a regular file or could not be opened", std::nullopt});
        });
    if (!listed) return fail(folderUnreadable(directory_, listed.error()));
    // The folder's own order is arbitrary; sorting makes every listing of the
    // same files read the same.
    std::sort(listing.snapshots.begin(), listing.snapshots.end(), listedBefore<SnapshotSummary>);
    std::sort(listing.skipped.begin(), listing.skipped.end(),
              [](const SkippedSnapshotFile& a, const SkippedSnapshotFile& b) {
                  return a.fileName < b.fileName;
              });
    return listing;
}

Result<SnapshotListing, SnapshotStoreError> SnapshotStore::listing() {
    std::lock_guard guard(lock_);
    return readListing();
}

Result<std::vector<SnapshotSummary>, SnapshotStoreError> SnapshotStore::summaries() {
    auto listed = listing();
    if (!listed) return fail(listed.error());
    return std::move(listed->snapshots);
}

Result<std::vector<ScanSnapshot>, SnapshotStoreError> SnapshotStore::list() {
    auto listed = listing();
    if (!listed) return fail(listed.error());
    std::vector<ScanSnapshot> snapshots;
    for (const SnapshotSummary& summary : listed->snapshots) {
        if (auto loaded = load(summary)) snapshots.push_back(std::move(*loaded));
    }
    return snapshots;
}

Result<ScanSnapshot, SnapshotStoreError> SnapshotStore::load(const SnapshotSummary& summary) {
    std::lock_guard guard(lock_);
    std::optional<ScanSnapshot> loaded;
    auto listed = platform::forEachRegularFile(
        directory_, [&](std::string_view name) { return name == summary.fileName; },
        maximumFileSize_, [&](platform::NamedFile&& file) {
            loaded = ScanSnapshot::decode(file.contents);
            if (loaded) loaded->writtenAt = file.modifiedAt;
        });
    if (!listed) return fail(folderUnreadable(directory_, listed.error()));
    if (!loaded || loaded->id != summary.id) {
        return fail(storeError("The snapshot " + summary.id.text() + " could not be read.", 0));
    }
    return std::move(*loaded);
}

Result<Done, SnapshotStoreError> SnapshotStore::deleteSnapshot(const Uuid& id) {
    std::lock_guard guard(lock_);
    // The file named by the id goes even when it no longer reads as the
    // snapshot; so do the files of other names that hold it.
    std::vector<std::string> names{fileName(id)};
    if (auto listed = readListing()) {
        for (const SnapshotSummary& summary : listed->snapshots) {
            if (summary.id == id && summary.fileName != names.front()) names.push_back(summary.fileName);
        }
        for (const SkippedSnapshotFile& skipped : listed->skipped) {
            if (skipped.duplicateOf == id && skipped.fileName != names.front()) {
                names.push_back(skipped.fileName);
            }
        }
    }
    int firstError = 0;
    for (const std::string& name : names) {
        const int error = platform::removeFile(directory_, name);
        if (error != 0 && error != ENOENT && firstError == 0) firstError = error;
    }
    if (firstError != 0) {
        return fail(storeError("The snapshot " + id.text() +
                                   " could not be deleted: " + platform::errorText(firstError) + ".",
                               firstError));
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
