// The quick-search query language.
//
// Provides the values of one typed quick-search line: `SearchKind` (what sort
// of item is wanted), `SearchScope` (where to look), `SearchSince` (how
// recently modified) and `SearchQuery` with its parser `SearchQuery::parse`.
// The parser recognises size comparisons (">2mb", "<=10gb"), recency words
// ("today", "week", ...), kind words ("pdf", "photos", ...) and place words
// ("desktop", "downloads", ...) anywhere in the line; every other word stays
// as name text. All types are plain values; every function may be called
// from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/EnumCases.h"
#include "TarnwickCore/Scan/FileCategory.h"

namespace tarnwick {

class UserDirectories;

// ---------------------------------------------------------------------------
// SearchKind

// What sort of item a query wants. The raw value is the case name.
enum class SearchKind : std::uint8_t {
    folder,
    video,
    audio,
    image,
    document,
    archive,
    application,
    developer,
    diskImage,
};

// Every kind in declaration order.
inline constexpr auto kAllSearchKinds = allCases<SearchKind>();

// The raw value (and id): the case name, e.g. "diskImage".
std::string_view rawValue(SearchKind kind);

// The kind whose raw value is exactly `raw`; absent for any other text.
std::optional<SearchKind> searchKindFromRawValue(std::string_view raw);

// The label people see: "Folder", "Video", ..., "Disk Image".
std::string_view title(SearchKind kind);

// The symbol name the application maps to an icon: "folder", "film", ...
std::string_view symbolName(SearchKind kind);

// Whether a node with these properties is of `kind`. `folder` matches every
// directory whatever its category and no file; every other kind looks at the
// category alone (a package directory of category video matches `video`);
// `developer` matches the categories developer and code.
bool matches(SearchKind kind, bool isDirectory, FileCategory category);

// ---------------------------------------------------------------------------
// SearchScope

// Where a query searches. `everywhere` means no place restriction.
enum class SearchScope : std::uint8_t {
    home,
    desktop,
    downloads,
    documents,
    pictures,
    everywhere,
};

// Every scope in declaration order (the order of the panel's chips).
inline constexpr auto kAllSearchScopes = allCases<SearchScope>();

// The raw value (and id): the case name, e.g. "downloads".
std::string_view rawValue(SearchScope scope);

// The scope whose raw value is exactly `raw`; absent for any other text.
std::optional<SearchScope> searchScopeFromRawValue(std::string_view raw);

// The label people see: "Home", "Desktop", ..., "Everywhere".
std::string_view title(SearchScope scope);

// The folder a scope searches in, taken from `directories`: the home folder
// for `home`, the user's Desktop, Downloads, Documents or Pictures folder for
// the next four (absent when none is known), and absent for `everywhere`.
std::optional<std::string> url(SearchScope scope, const UserDirectories& directories);

// The same with the current user's folders (`UserDirectories::current()`,
// which reads the environment and the user-dirs file on every call).
std::optional<std::string> url(SearchScope scope);

// ---------------------------------------------------------------------------
// SearchSince

// How recently an item must have been modified.
enum class SearchSince : std::uint8_t {
    today,
    yesterday,
    week,
    month,
    year,
};

// Every filter in declaration order.
inline constexpr auto kAllSearchSinces = allCases<SearchSince>();

// The raw value (and id): the case name, e.g. "month".
std::string_view rawValue(SearchSince since);

// The filter whose raw value is exactly `raw`; absent for any other text.
std::optional<SearchSince> searchSinceFromRawValue(std::string_view raw);

// The label people see: "Today", "Since yesterday", "This week",
// "This month", "This year".
std::string_view title(SearchSince since);

// The earliest modification date that passes the filter at the moment `now`,
// in the local time zone and the user's calendar (first weekday from the
// locale): `today` the start of the day containing `now`; `yesterday` that
// start moved back one calendar day (not 24 hours, so a daylight-saving
// change is honoured); `week`, `month`, `year` the start of the calendar
// week, month or year containing `now`. When the calendar cannot compute a
// step the start of today is answered.
Date startDate(SearchSince since, Date now);

// The same at the current moment.
Date startDate(SearchSince since);

// ---------------------------------------------------------------------------
// SearchQuery

// One parsed quick-search line. Equality compares all six fields: `text`
// exactly as stored (not trimmed), `kinds` as sets, absent equal only to
// absent.
struct SearchQuery {
    // The free words, separated by single blanks; empty when there are none.
    std::string text;
    // Wanted kinds; an item qualifies when it matches any. Empty: any kind.
    std::set<SearchKind> kinds;
    // Where to search.
    SearchScope scope = SearchScope::everywhere;
    // Lower and upper size bounds in bytes.
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    // Recency filter on the modification date.
    std::optional<SearchSince> since;

    // Parses one typed line (UTF-8; invalid bytes are kept as typed in the
    // text). Never fails: anything not recognised becomes text. Tokens are
    // split at every Unicode white-space character. A size token whose byte
    // count does not fit a signed 64-bit integer, or whose number is not
    // finite, is not a size token and stays a word.
    static SearchQuery parse(std::string_view line);

    // `text` without white space and line breaks at both ends.
    std::string trimmedText() const;

    // True when any kind, a size bound or a since filter is set, or the scope
    // is not `everywhere`.
    bool hasFilters() const;

    // True when the trimmed text is empty and there are no filters.
    bool isEmpty() const;

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// Splits `text` at every Unicode white-space character, dropping empty pieces.
// The pieces are views into `text`. Shared by the parser and the predicate
// compiler so that both see the same words.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);

}  // namespace tarnwick

// Hash over all six fields, for caches keyed by query.
template <>
struct std::hash<tarnwick::SearchQuery> {
    std::size_t operator()(const tarnwick::SearchQuery& query) const noexcept;
};
