// FileClassifier: the fixed rule tables that give a file or folder its
// FileCategory from its name, its lower-cased extension and, where known, its full
// path; the fallback through the MIME database for extensions no table knows; and
// `UTTypeCache`, the shared locked cache of those fallback answers.
//
// Every operation here may be called from any thread at once. The tables are
// built once, on first use, under the language's thread-safe static
// initialisation, and are read without locking afterwards. "Extension" always
// means the text PathUtil::fileExtension gives for the name: ASCII-lowercased,
// without the dot, empty when the name has none. Every comparison against a table
// is exact and case-sensitive.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "TarnwickCore/Scan/FileCategory.h"

namespace tarnwick {

class MimeDatabase;

// The shared cache of the MIME-database fallback: one answer per distinct
// extension, including "no category" (stored as `other`). It has no size limit and
// no eviction. Any thread may call `category`; the lookup itself runs outside the
// lock, so two threads that miss on the same extension together may both look it
// up and both store the same answer.
class UTTypeCache {
  public:
    // The uncached lookup behind the cache.
    using Lookup = std::function<std::optional<FileCategory>(std::string_view extension)>;

    // A cache over FileClassifier::uncachedUTTypeCategory on the system's MIME
    // database.
    UTTypeCache();
    // A cache over `lookup`, which must be callable from any thread.
    explicit UTTypeCache(Lookup lookup);

    UTTypeCache(const UTTypeCache&) = delete;
    UTTypeCache& operator=(const UTTypeCache&) = delete;

    // The cached answer of the lookup for a non-empty extension, looked up on the
    // first request: absent when the lookup found no category. An empty extension
    // is answered absent without a lookup and not stored. A hit allocates nothing.
    [[nodiscard]] std::optional<FileCategory> category(std::string_view extension);

    // The number of extensions stored.
    [[nodiscard]] std::size_t size() const;

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    mutable std::shared_mutex lock_;  // guards storage_
    std::unordered_map<std::string, FileCategory, StringHash, std::equal_to<>> storage_;
    Lookup lookup_;
};

namespace FileClassifier {

// A set or map of table texts; the views point at static strings.
using StringSet = std::unordered_set<std::string_view>;
using StringCategoryMap = std::unordered_map<std::string_view, FileCategory>;

// One extension table: its name, its category and its entries.
struct ExtensionTable {
    std::string_view name;
    FileCategory category;
    std::span<const std::string_view> extensions;
};

// One table of path fragments with its category.
struct PathFragmentTable {
    std::string_view name;
    FileCategory category;
    std::span<const std::string_view> fragments;
};

// The 14 extension tables in the order in which `extensionCategories` merges them
// (a later table overwrites an earlier one's entry).
std::span<const ExtensionTable> extensionTables();

// The merged extension table: extension to category, 320 entries ("raw" is in the
// virtual-machine and the image tables and maps to `images`).
const StringCategoryMap& extensionCategories();

// Whole file names without extension that are `code` ("Makefile", "Dockerfile", ...).
const StringCategoryMap& bareNameCategories();

// Directory names whose whole subtree belongs to one category ("node_modules" is
// `developer`, "Caches" is `caches`, ...).
const StringCategoryMap& componentCategories();

// The extensions of folders shown as single items (packages): "app", "bundle",
// "xcodeproj", ...
const StringSet& packageExtensions();

// The path prefixes that make an otherwise unclassified file `system`, in order.
std::span<const std::string_view> systemPathPrefixes();

// The category of an item: for a directory `classifyDirectory` (`folder` when it
// finds nothing); for anything else with a path the path fragments, then the
// extension, then the system prefixes, then the type fallback (`other` when that
// finds nothing); without a path the extension, then the type fallback, else
// `other`. `path` is the item's full path when known.
[[nodiscard]] FileCategory classify(std::string_view name, std::optional<std::string_view> path,
                                    bool isDirectory);

// `classify` of a path alone (what a file URL carries): the name is its last
// component and trailing slashes are dropped from the path ("/" stays "/").
[[nodiscard]] FileCategory classifyPath(std::string_view path, bool isDirectory);

// The category of the merged extension table for a non-empty extension, or of the
// bare-name table for the whole name when the extension is empty. A name with an
// extension is never looked up as a bare name. Absent when neither knows it.
// Allocates nothing.
[[nodiscard]] std::optional<FileCategory> classifyExtension(std::string_view extension,
                                                            std::string_view name);

// The scanner's rule for a directory: the directory extension rules ("app" is
// `applications`, "framework" is `system`, ...), then `componentCategories` of the
// whole name; absent when neither applies. Allocates nothing.
[[nodiscard]] std::optional<FileCategory> classifyDirectoryByNameOrExtension(
    std::string_view name, std::string_view extension);

// `componentCategories` of a directory name, or absent. Allocates nothing.
[[nodiscard]] std::optional<FileCategory> componentCategory(std::string_view name);

// Whether the name has a non-empty extension (lower-cased) in `packageExtensions`:
// "Foo.APP" is a package, "app" is not.
[[nodiscard]] bool isPackage(std::string_view name);

// The directory extension rules, then the directory name rules (which differ from
// `componentCategories`: "vendor" is here, ".git" is not), then `classifyByPath`
// when a path is given; absent otherwise.
[[nodiscard]] std::optional<FileCategory> classifyDirectory(std::string_view name,
                                                            std::string_view extension,
                                                            std::optional<std::string_view> path);

// The category of the first path fragment table, in table order, one of whose
// fragments occurs anywhere in the path (case-sensitive); absent when none does.
[[nodiscard]] std::optional<FileCategory> classifyByPath(std::string_view path);

// The type fallback with the last rule: the extension's MIME type tested against
// video, audio, image, font, disk image, archive, source code or script,
// application, database, then spreadsheet, presentation, text or PDF (all
// `documents`), then any other document-like content (`documents` too). Absent for
// an empty extension, an extension without a type, or a type no rule matches. Not
// cached; the first form reads the system database (once per process).
[[nodiscard]] std::optional<FileCategory> classifyByUTType(std::string_view extension);
[[nodiscard]] std::optional<FileCategory> classifyByUTType(std::string_view extension,
                                                           const MimeDatabase& database);

// The type fallback without the last rule (no generic "content" answer), for a
// non-empty extension; absent when there is no type or no rule matches. Not
// cached; the first form reads the system database (once per process).
[[nodiscard]] std::optional<FileCategory> uncachedUTTypeCategory(std::string_view extension);
[[nodiscard]] std::optional<FileCategory> uncachedUTTypeCategory(std::string_view extension,
                                                                 const MimeDatabase& database);

// The process's shared cache over `uncachedUTTypeCategory` and the system database,
// created empty on first use and kept for the life of the process.
UTTypeCache& utTypeCache();

}  // namespace FileClassifier

}  // namespace tarnwick
