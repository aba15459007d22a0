/*
 * Turns a typed search line into a structured query and supplies the lookups that the query's
 * values need. `SearchQuery::parse` splits the line at Unicode white space and tests each token as
 * a size bound, then as a recency word, then as a kind and a place; what none of these claims is
 * joined into the name text. Kinds, scopes and periods convert to raw names, back again, and to
 * titles, while `url` resolves a scope to a folder and `startDate` resolves a period to a moment
 * through an ICU calendar. No mutable state is shared between calls, but the one-argument `url`
 * and `startDate` read the user's folders and the clock, and calendar results follow ICU's default
 * locale and time zone.
 */
#include "TarnwickCore/Search/SearchQuery.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include "TarnwickCore/Platform/UserDirectories.h"

namespace tarnwick {

namespace {

// ---------------------------------------------------------------------------
// Text helpers

// Decodes one UTF-8 sequence at `i`, answering the code point and its length.
// A byte that does not start a valid sequence answers U+FFFD with length 1, so
// malformed names still move forward one byte at a time.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i) {
    // `i` must be below `s.size()`; nothing here checks it, and the callers' loops guarantee it.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest code point that needs this many bytes. It lets the final check
        // refuse overlong forms: C0 AF would decode to 0x2F, which is below 0x80 and so is
        // malformed.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    // A sequence cut off by the end of the text must be refused before the loop below reads its
    // continuation bytes.
    if (i + len > s.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six bits. For C2 A0 the lead byte leaves 2, and (2 << 6) |
        // 0x20 gives 0xA0, the no-break space.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, len};
}

// The Unicode White_Space property: blanks, tabs, line and paragraph breaks
// and the other spaces.
bool isWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range ends at U+200A, so the zero width space U+200B does not separate words.
            // Neither does U+FFFD, so malformed bytes stay inside the word they occur in.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Full Unicode lowercase, locale-independent. Only used to compare tokens
// with the parser's ASCII keyword tables.
std::string lowercased(std::string_view token) {
    // ASCII tokens are lowered byte by byte and need no ICU string; one byte of 0x80 or above
    // sends the whole token through ICU.
    bool ascii = true;
    for (char ch : token) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    std::string out;
    if (ascii) {
        out.assign(token);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(token.data(), static_cast<int32_t>(token.size())));
    // The root locale keeps "I" lowering to "i" whatever the user's language is; under Turkish
    // rules it would become a dotless letter and miss the keyword tables. Non-ASCII input can
    // still reach an ASCII keyword: the Kelvin sign lowers to "k", so it can form part of "kb".
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

// ---------------------------------------------------------------------------
// Parser tables

struct SizeUnit {
    std::string_view suffix;
    double multiplier;
};

// Units are decimal: "1.5kb" is 1500 bytes, not 1536. Suffixes must be lowercase, because
// `readSize` compares them byte for byte with lowered text. Every suffix ends in "b", so a token
// such as "5mb" fits two entries; under plain "b" the remaining "5m" is no number.
constexpr std::array<SizeUnit, 5> kSizeUnits = {{
    {"tb", 1e12},
    {"gb", 1e9},
    {"mb", 1e6},
    {"kb", 1e3},
    {"b", 1},
}};

struct SinceKeyword {
    std::string_view word;
    SearchSince since;
};

constexpr std::array<SinceKeyword, 5> kSinceKeywords = {{
    {"today", SearchSince::today},
    {"yesterday", SearchSince::yesterday},
    {"week", SearchSince::week},
    {"month", SearchSince::month},
    {"year", SearchSince::year},
}};

struct KindKeyword {
    std::string_view word;
    SearchKind kind;
};

// Words must be lowercase and free of white space, since they are compared with single lowered
// tokens. "diskimage" is therefore recognised, while "disk image" arrives as two tokens that match
// nothing. A word may select something wider than it says: "pdf" selects the whole document kind.
constexpr std::array<KindKeyword, 26> kKindKeywords = {{
    {"folder", SearchKind::folder},
    {"folders", SearchKind::folder},
    {"video", SearchKind::video},
    {"videos", SearchKind::video},
    {"audio", SearchKind::audio},
    {"music", SearchKind::audio},
    {"image", SearchKind::image},
    {"images", SearchKind::image},
    {"photo", SearchKind::image},
    {"photos", SearchKind::image},
    {"pdf", SearchKind::document},
    {"document", SearchKind::document},
    {"documents", SearchKind::document},
    {"zip", SearchKind::archive},
    {"zips", SearchKind::archive},
    {"archive", SearchKind::archive},
    {"archives", SearchKind::archive},
    {"app", SearchKind::application},
    {"apps", SearchKind::application},
    {"application", SearchKind::application},
    {"applications", SearchKind::application},
    {"developer", SearchKind::developer},
    {"code", SearchKind::developer},
    {"dmg", SearchKind::diskImage},
    {"diskimage", SearchKind::diskImage},
    {"diskimages", SearchKind::diskImage},
}};

struct ScopeKeyword {
    std::string_view word;
    SearchScope scope;
};

// "document" and "documents" also stand in the kind table, and `parse` consults both tables for
// them. `SearchScope::everywhere` has no word here, so typing "everywhere" gives name text.
constexpr std::array<ScopeKeyword, 8> kScopeKeywords = {{
    {"home", SearchScope::home},
    {"desktop", SearchScope::desktop},
    {"downloads", SearchScope::downloads},
    {"download", SearchScope::downloads},
    {"documents", SearchScope::documents},
    {"document", SearchScope::documents},
    {"pictures", SearchScope::pictures},
    {"picture", SearchScope::pictures},
}};

// Answers a pointer into the table itself, so the result lives as long as the table and does not
// depend on `word`. The match is exact, which is why callers lower the token first.
template <typename Table>
auto findKeyword(const Table& table, std::string_view word) -> decltype(&table[0]) {
    for (const auto& entry : table)
        if (entry.word == word) return &entry;
    return nullptr;
}

// Reads `text` completely as a decimal floating-point number with an optional
// sign, fraction and exponent. Absent for anything else, and for a value that
// overflows or underflows the double range.
std::optional<double> readNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars accepts "-" but not "+"; a lone leading "+" is allowed here.
    if (text.front() == '+') {
        // After the plus sign a second sign is refused; otherwise "+-5" would go on to be read as
        // -5.
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // `ptr` must reach the end, or "5x" would pass as 5. The parse also accepts "inf" and "nan",
    // so callers have to deal with values that are not finite.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// The byte count of a size token's rest (already lowercased, comparison
// characters removed), or absent when it is no size.
std::optional<std::int64_t> readSize(std::string_view rest) {
    for (const SizeUnit& unit : kSizeUnits) {
        // A bare suffix is skipped because no digits would be left. For "mb" the "b" entry is
        // still tried, but "m" is no number, so the answer is absent. A number without a unit,
        // such as "10", matches no entry either.
        if (rest.size() <= unit.suffix.size() || !rest.ends_with(unit.suffix)) continue;
        const std::optional<double> number =
            readNumber(rest.substr(0, rest.size() - unit.suffix.size()));
        // The negated comparison turns away NaN as well as zero and negative numbers; `*number <=
        // 0` would let NaN through.
        if (!number || !(*number > 0)) continue;
        const double bytes = unit.multiplier * *number;
        // A count beyond the signed 64-bit range, or no finite count at all,
        // cannot be a bound: the token is read as a word instead. 2^63 is
        // exactly representable, and every double below it converts safely.
        if (!std::isfinite(*number) || !std::isfinite(bytes) || !(bytes < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<std::int64_t>(bytes);  // truncates toward zero
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Calendar helpers

std::unique_ptr<icu::Calendar> calendarAt(Date now) {
    // The instance uses ICU's default locale and time zone, which decide where a day begins and
    // which weekday starts a week. Null means failure, and the caller must test for it.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !cal) return nullptr;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    cal->setTime(static_cast<UDate>(ms), status);
    if (U_FAILURE(status)) return nullptr;
    return cal;
}

// The returned date means something only when `ok` comes back true. Reading the time also makes
// the calendar resolve fields that were set but not yet computed, so a bad field set earlier shows
// up here.
Date dateOf(const icu::Calendar& cal, bool& ok) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal.getTime(status);
    ok = U_SUCCESS(status);
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::duration<double, std::milli>(ms)));
}

// Moves `cal` to the start of the day it shows. Answers false on failure.
bool toStartOfDay(icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    // The extended year counts on without a break, whereas the plain year needs an era beside it
    // and restarts with each era in some calendars. Since `clear` below drops the era, the plain
    // year could land in the wrong one.
    const int32_t y = cal.get(UCAL_EXTENDED_YEAR, status);
    const int32_t m = cal.get(UCAL_MONTH, status);
    const int32_t d = cal.get(UCAL_DAY_OF_MONTH, status);
    if (U_FAILURE(status)) return false;
    // Year, month and day must be read before this call, which wipes every field. With only those
    // three set again, hour, minute, second and millisecond fall back to zero, giving local
    // midnight.
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, y);
    cal.set(UCAL_MONTH, m);
    cal.set(UCAL_DAY_OF_MONTH, d);
    // Read back once so that the fields are resolved before further steps.
    cal.getTime(status);
    return U_SUCCESS(status);
}

}  // namespace

// ---------------------------------------------------------------------------
// SearchKind

std::string_view rawValue(SearchKind kind) {
    // The empty view after the switch is reached only by a value that matches no case.
    // `searchKindFromRawValue` searches these same strings, so each must be unique for the round
    // trip to hold.
    switch (kind) {
        case SearchKind::folder:
            return "folder";
        case SearchKind::video:
            return "video";
        case SearchKind::audio:
            return "audio";
        case SearchKind::image:
            return "image";
        case SearchKind::document:
            return "document";
        case SearchKind::archive:
            return "archive";
        case SearchKind::application:
            return "application";
        case SearchKind::developer:
            return "developer";
        case SearchKind::diskImage:
            return "diskImage";
    }
    return {};
}

// The comparison is case-sensitive and separate from the parser's keywords: "diskImage" is
// accepted here and "diskimage" is not, though the parser takes the latter as a word.
std::optional<SearchKind> searchKindFromRawValue(std::string_view raw) {
    for (SearchKind kind : kAllSearchKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view title(SearchKind kind) {
    switch (kind) {
        case SearchKind::folder:
            return "Folder";
        case SearchKind::video:
            return "Video";
        case SearchKind::audio:
            return "Audio";
        case SearchKind::image:
            return "Image";
        case SearchKind::document:
            return "Document";
        case SearchKind::archive:
            return "Archive";
        case SearchKind::application:
            return "Application";
        case SearchKind::developer:
            return "Developer";
        case SearchKind::diskImage:
            return "Disk Image";
    }
    return {};
}

std::string_view symbolName(SearchKind kind) {
    switch (kind) {
        case SearchKind::folder:
            return "folder";
        case SearchKind::video:
            return "film";
        case SearchKind::audio:
            return "waveform";
        case SearchKind::image:
            return "photo";
        case SearchKind::document:
            return "doc.text";
        case SearchKind::archive:
            return "shippingbox";
        case SearchKind::application:
            return "app.badge";
        case SearchKind::developer:
            return "hammer";
        case SearchKind::diskImage:
            return "opticaldiscdrive";
    }
    return {};
}

// Only the folder kind looks at `isDirectory`; the others go by category alone, so a directory
// categorised as an application matches the application kind. The developer kind covers two
// categories.
bool matches(SearchKind kind, bool isDirectory, FileCategory category) {
    switch (kind) {
        case SearchKind::folder:
            return isDirectory;
        case SearchKind::video:
            return category == FileCategory::video;
        case SearchKind::audio:
            return category == FileCategory::audio;
        case SearchKind::image:
            return category == FileCategory::images;
        case SearchKind::document:
            return category == FileCategory::documents;
        case SearchKind::archive:
            return category == FileCategory::archives;
        case SearchKind::application:
            return category == FileCategory::applications;
        case SearchKind::developer:
            return category == FileCategory::developer || category == FileCategory::code;
        case SearchKind::diskImage:
            return category == FileCategory::diskImages;
    }
    return false;
}

// ---------------------------------------------------------------------------
// SearchScope

std::string_view rawValue(SearchScope scope) {
    switch (scope) {
        case SearchScope::home:
            return "home";
        case SearchScope::desktop:
            return "desktop";
        case SearchScope::downloads:
            return "downloads";
        case SearchScope::documents:
            return "documents";
        case SearchScope::pictures:
            return "pictures";
        case SearchScope::everywhere:
            return "everywhere";
    }
    return {};
}

std::optional<SearchScope> searchScopeFromRawValue(std::string_view raw) {
    for (SearchScope scope : kAllSearchScopes)
        if (rawValue(scope) == raw) return scope;
    return std::nullopt;
}

std::string_view title(SearchScope scope) {
    switch (scope) {
        case SearchScope::home:
            return "Home";
        case SearchScope::desktop:
            return "Desktop";
        case SearchScope::downloads:
            return "Downloads";
        case SearchScope::documents:
            return "Documents";
        case SearchScope::pictures:
            return "Pictures";
        case SearchScope::everywhere:
            return "Everywhere";
    }
    return {};
}

std::optional<std::string> url(SearchScope scope, const UserDirectories& directories) {
    // Pointing at the chosen field instead of copying it lets a single test below treat an unset
    // folder and an empty path alike, and only the final answer is copied.
    const std::optional<std::string>* folder = nullptr;
    switch (scope) {
        case SearchScope::home:
            folder = &directories.home;
            break;
        case SearchScope::desktop:
            folder = &directories.desktop;
            break;
        case SearchScope::downloads:
            folder = &directories.downloads;
            break;
        case SearchScope::documents:
            folder = &directories.documents;
            break;
        case SearchScope::pictures:
            folder = &directories.pictures;
            break;
        case SearchScope::everywhere:
            return std::nullopt;
    }
    if (folder == nullptr || !*folder || (*folder)->empty()) return std::nullopt;
    return **folder;
}

std::optional<std::string> url(SearchScope scope) {
    // Returns early so that the user's folders are not looked up for a scope that has none.
    if (scope == SearchScope::everywhere) return std::nullopt;
    return url(scope, UserDirectories::current());
}

// ---------------------------------------------------------------------------
// SearchSince

std::string_view rawValue(SearchSince since) {
    switch (since) {
        case SearchSince::today:
            return "today";
        case SearchSince::yesterday:
            return "yesterday";
        case SearchSince::week:
            return "week";
        case SearchSince::month:
            return "month";
        case SearchSince::year:
            return "year";
    }
    return {};
}

std::optional<SearchSince> searchSinceFromRawValue(std::string_view raw) {
    for (SearchSince since : kAllSearchSinces)
        if (rawValue(since) == raw) return since;
    return std::nullopt;
}

std::string_view title(SearchSince since) {
    switch (since) {
        case SearchSince::today:
            return "Today";
        case SearchSince::yesterday:
            return "Since yesterday";
        case SearchSince::week:
            return "This week";
        case SearchSince::month:
            return "This month";
        case SearchSince::year:
            return "This year";
    }
    return {};
}

Date startDate(SearchSince since, Date now) {
    std::unique_ptr<icu::Calendar> cal = calendarAt(now);
    if (!cal || !toStartOfDay(*cal)) {
        // Without a calendar the best honest answer is the moment itself
        // truncated to whole days in UTC; ICU's root data is always present,
        // so this is not expected to happen.
        const auto days = std::chrono::floor<std::chrono::days>(now);
        // Every period gets this same start. Flooring also takes moments before 1970 back to the
        // beginning of their day, where a plain cast would round them forward.
        return Date(std::chrono::duration_cast<Date::duration>(days.time_since_epoch()));
    }
    bool ok = false;
    // Kept as the fallback: a calendar step that fails below answers the start of today. The
    // calendar itself now stands at local midnight, and the later steps change only its date.
    const Date startOfToday = dateOf(*cal, ok);
    UErrorCode status = U_ZERO_ERROR;
    switch (since) {
        case SearchSince::today:
            return startOfToday;
        case SearchSince::yesterday:
            // Steps back a calendar day, not 24 hours, so the result is still local midnight when
            // a clock change makes the day 23 or 25 hours long.
            cal->add(UCAL_DATE, -1, status);
            break;
        case SearchSince::week: {
            const int32_t dayOfWeek = cal->get(UCAL_DAY_OF_WEEK, status);
            const int32_t first = cal->getFirstDayOfWeek(status);
            if (U_FAILURE(status)) return startOfToday;
            // Days since the week began, from 0 to 6. ICU numbers Sunday 1 to Saturday 7. With
            // weeks starting on Monday (2), Wednesday gives 4 - 2 = 2; Sunday gives 1 - 2 = -1,
            // which % leaves negative, so adding 7 and reducing again makes it 6.
            const int32_t back = ((dayOfWeek - first) % 7 + 7) % 7;
            if (back > 0) cal->add(UCAL_DATE, -back, status);
            break;
        }
        case SearchSince::month:
            cal->set(UCAL_DAY_OF_MONTH, 1);
            break;
        case SearchSince::year:
            // ICU lets the most recently set field win, so day 1 of the year overrides the month
            // and day set by `toStartOfDay`.
            cal->set(UCAL_DAY_OF_YEAR, 1);
            break;
    }
    if (U_FAILURE(status)) return startOfToday;
    const Date result = dateOf(*cal, ok);
    return ok ? result : startOfToday;
}

Date startDate(SearchSince since) {
    return startDate(since, std::chrono::system_clock::now());
}

// ---------------------------------------------------------------------------
// SearchQuery

std::vector<std::string_view> splitAtWhiteSpace(std::string_view text) {
    // The pieces are views into `text`, so the caller must keep that storage alive while using
    // them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto [cp, len] = decodeAt(text, i);
        if (isWhiteSpace(cp)) {
            // Nothing is added when a space directly follows another or opens the text. In "a",
            // two spaces, "b", the first space yields "a" and moves `start` to 2; the second finds
            // `i` equal to `start` and only moves it to 3.
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + len;
        }
        i += len;
    }
    if (text.size() > start) pieces.push_back(text.substr(start));
    return pieces;
}

// Sizes, period and scope are overwritten, so the last such token wins, while kinds accumulate.
// For example ">10MB report pdf today" gives a minimum size of 10000000, the text "report", the
// document kind and the period today. No input is an error, since unrecognised tokens become name
// text.
SearchQuery SearchQuery::parse(std::string_view line) {
    SearchQuery query;
    std::vector<std::string_view> words;
    for (std::string_view token : splitAtWhiteSpace(line)) {
        // 1. Size comparison.
        bool lower = false;
        std::size_t prefix = 0;
        // The two-character signs must be tested first: taking only ">" from ">=5mb" would leave
        // "=5mb", which is no size. Both forms set the same bound, so strictness is not recorded.
        if (token.starts_with(">=")) {
            lower = true, prefix = 2;
        } else if (token.starts_with(">")) {
            lower = true, prefix = 1;
        } else if (token.starts_with("<=")) {
            prefix = 2;
        } else if (token.starts_with("<")) {
            prefix = 1;
        }
        // A lone sign has nothing to measure and stays a word. A token whose rest is no size, such
        // as ">abc", also carries on below with its sign still attached.
        if (prefix > 0 && token.size() > prefix) {
            const std::string rest = lowercased(token.substr(prefix));
            if (const std::optional<std::int64_t> bytes = readSize(rest)) {
                (lower ? query.minSize : query.maxSize) = *bytes;
                continue;
            }
        }

        const std::string word = lowercased(token);
        // 2. Recency: consumed, no other table consulted.
        if (const SinceKeyword* since = findKeyword(kSinceKeywords, word)) {
            query.since = since->since;
            continue;
        }
        // 3.-5. Kind and place; "document(s)" is both and sets both.
        bool consumed = false;
        if (const KindKeyword* kind = findKeyword(kKindKeywords, word)) {
            query.kinds.insert(kind->kind);
            consumed = true;
        }
        if (const ScopeKeyword* scope = findKeyword(kScopeKeywords, word)) {
            query.scope = scope->scope;
            consumed = true;
        }
        // 6. Anything else is name text, exactly as typed.
        if (!consumed) words.push_back(token);
    }
    // Words are joined by single spaces whatever separated them in the line, and words on either
    // side of a consumed token become neighbours: "my pdf file" leaves "my file".
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) query.text += ' ';
        query.text += words[i];
    }
    return query;
}

std::string SearchQuery::trimmedText() const {
    std::string_view t = text;
    std::size_t begin = 0;
    while (begin < t.size()) {
        const auto [cp, len] = decodeAt(t, begin);
        if (!isWhiteSpace(cp)) break;
        begin += len;
    }
    // Scan forward to find the end of the last non-space character, so that
    // multi-byte spaces at the end are recognised without decoding backwards.
    std::size_t end = begin;
    // `end` moves only past characters that are not spaces, so inner spaces survive and trailing
    // ones are dropped. For " a b " `begin` is 1 and `end` goes to 2, then 4, giving "a b". Text
    // of spaces alone leaves both at its size, and the result is empty.
    std::size_t i = begin;
    while (i < t.size()) {
        const auto [cp, len] = decodeAt(t, i);
        i += len;
        if (!isWhiteSpace(cp)) end = i;
    }
    return std::string(t.substr(begin, end - begin));
}

bool SearchQuery::hasFilters() const {
    // The sizes are tested for presence, not value. "<0.5b" truncates to a maximum of 0 bytes and
    // still counts as a filter.
    return !kinds.empty() || minSize || maxSize || since || scope != SearchScope::everywhere;
}

bool SearchQuery::isEmpty() const {
    return !hasFilters() && trimmedText().empty();
}

}  // namespace tarnwick

std::size_t std::hash<tarnwick::SearchQuery>::operator()(
    const tarnwick::SearchQuery& query) const noexcept {
    // Hashes the text as stored, untrimmed, so queries that differ only in outer spaces are hashed
    // from different input.
    std::size_t h = std::hash<std::string>{}(query.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    unsigned kindBits = 0;
    // One bit per kind makes the result independent of the set's iteration order. Each
    // enumerator's value must stay below the bit width of `unsigned`, because a larger shift is
    // undefined.
    for (tarnwick::SearchKind kind : query.kinds) kindBits |= 1u << static_cast<unsigned>(kind);
    mix(kindBits);
    mix(static_cast<std::size_t>(query.scope));
    // A present bound maps to an odd number and an absent one to 0, so a bound of 0 bytes (1)
    // stays distinct from none. Converting to unsigned before doubling makes large values wrap
    // instead of overflowing a signed type.
    mix(query.minSize ? static_cast<std::size_t>(*query.minSize) * 2 + 1 : 0);
    mix(query.maxSize ? static_cast<std::size_t>(*query.maxSize) * 2 + 1 : 0);
    mix(query.since ? static_cast<std::size_t>(*query.since) + 1 : 0);
    return h;
}
