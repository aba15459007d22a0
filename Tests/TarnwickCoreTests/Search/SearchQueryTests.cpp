/*
 * Checks how a typed search line turns into a SearchQuery, and how the parts of that query behave
 * on their own. SearchQuery::parse takes known words and size tokens out of the line as kind,
 * scope, size and date filters and leaves the remaining words as text. The parse tests compare
 * whole queries built by the helper q. The later tests cover the lookups that give filters a
 * meaning: kinds against file categories, date words against local midnights, and scopes against
 * user directories. The date test passes in a fixed moment, so it does not depend on the day it
 * runs.
 */
#include "TarnwickCore/Search/SearchQuery.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <unordered_set>

#include "Support/TempDir.h"
#include "TarnwickCore/Platform/UserDirectories.h"

namespace tarnwick {
namespace {

using K = SearchKind;
using S = SearchScope;

// One input line and the complete query it must give. Equality covers the filters too, so a case
// also fails when a token sets something extra, as "pictures" would if it added the image kind to
// its scope.
struct ParseCase {
    const char* line;
    SearchQuery expected;
};

// Builds an expected query; an argument left out stands for a filter that is not set. The braces
// pass the values by position, so the parameters must follow SearchQuery's own order. minSize and
// maxSize share a type, and swapping them would still compile.
SearchQuery q(std::string text, std::set<SearchKind> kinds = {}, SearchScope scope = S::everywhere,
              std::optional<std::int64_t> minSize = {}, std::optional<std::int64_t> maxSize = {},
              std::optional<SearchSince> since = {}) {
    return {std::move(text), std::move(kinds), scope, minSize, maxSize, since};
}

// Kinds add up along the line, while scope, date and each size bound hold one value and the last
// token wins: "home desktop" gives desktop, and "<5kb <1mb" gives 1,000,000 rather than the
// tighter 5,000. Units are powers of ten and fractions of a byte are cut off, so ">1.5b" gives 1.
// ">0.0001kb" is 0.1 bytes and gives 0, which is still a bound that is set.
TEST(SearchQueryParseTests, RecognisesEveryTokenKind) {
    const ParseCase cases[] = {
        {"", q("")},
        {" \t\n ", q("")},
        {"invoice pdf >2mb month",
         q("invoice", {K::document}, S::everywhere, 2'000'000, {}, SearchSince::month)},
        {"Documents", q("", {K::document}, S::documents)},
        {"document", q("", {K::document}, S::documents)},
        {"MUSIC Downloads", q("", {K::audio}, S::downloads)},
        {"photos >=2.5GB <10gb", q("", {K::image}, S::everywhere, 2'500'000'000, 10'000'000'000)},
        {">1.5b", q("", {}, S::everywhere, 1)},
        {">0.0001kb", q("", {}, S::everywhere, 0)},
        {"<5kb <1mb", q("", {}, S::everywhere, {}, 1'000'000)},
        {"<=3tb", q("", {}, S::everywhere, {}, 3'000'000'000'000)},
        {">+4KB", q("", {}, S::everywhere, 4000)},
        {">1e3b", q("", {}, S::everywhere, 1000)},
        {"today yesterday", q("", {}, S::everywhere, {}, {}, SearchSince::yesterday)},
        {"WEEK year", q("", {}, S::everywhere, {}, {}, SearchSince::year)},
        {"home desktop", q("", {}, S::desktop)},
        {"pictures picture download", q("", {}, S::downloads)},
        {"folders videos zips apps code dmg diskimages",
         q("", {K::folder, K::video, K::archive, K::application, K::developer, K::diskImage})},
        {"  report   2024  ", q("report 2024")},
        {"Tax\u00A0Report\u20032023", q("Tax Report 2023")},  // Unicode spaces split too
        {"MyFile.PDF", q("MyFile.PDF")},                      // words keep their case
        {"everywhere", q("everywhere")},                      // no keyword for it
    };
    for (const ParseCase& c : cases) EXPECT_EQ(SearchQuery::parse(c.line), c.expected) << c.line;
}

// A size token needs a comparison, a finite number above 0 and a known unit, and the result must
// fit in 64 bits: ">99999999999tb" is about 10^23 bytes, while the limit is about 9.2 * 10^18.
// Doubles just below 2^63 lie 1024 apart, so 2^63 - 1024 = 9223372036854774784 is the last value
// that can pass.
TEST(SearchQueryParseTests, MalformedSizeTokensStayWords) {
    const char* words[] = {
        ">10",                    // no unit
        ">0mb",                   // not greater than 0
        ">-5gb",                  // negative
        ">mb",                    // no number
        ">",                      // lone comparison
        ">=",                     //
        "<",                      //
        ">5 mb",                  // (two tokens: ">5" and "mb")
        ">5mbb",                  // unknown unit
        ">1.2.3kb",               // not a number
        ">0x10kb",                // hexadecimal is not read
        ">infkb",                 // not finite
        ">nanmb",                 //
        ">1e400b",                // beyond the double range
        ">99999999999tb",         // beyond the 64-bit range
        ">9223372036854775808b",  // 2^63: one past the largest byte count
        "=>5mb",                  // not a comparison prefix
        ">>5mb",                  //
    };
    for (const char* word : words) {
        // A refused token must set neither bound and must also stay in the text, so that it does
        // not vanish from the search.
        const SearchQuery query = SearchQuery::parse(word);
        EXPECT_FALSE(query.minSize) << word;
        EXPECT_FALSE(query.maxSize) << word;
        EXPECT_FALSE(query.text.empty()) << word;
    }
    // ">5" lacks a unit and "mb" lacks a comparison, so both stay words and keep one space between
    // them.
    EXPECT_EQ(SearchQuery::parse(">5 mb").text, ">5 mb");
    EXPECT_EQ(SearchQuery::parse(">infkb").text, ">infkb");
    // The largest byte count that a double below 2^63 gives is accepted.
    EXPECT_EQ(SearchQuery::parse(">9223372036854774784b").minSize, 9223372036854774784LL);
    // 9.2 has no exact binary form, so this also checks that scaling and cutting to an integer do
    // not lose a byte.
    EXPECT_EQ(SearchQuery::parse(">9.2tb").minSize, 9'200'000'000'000LL);
}

// A query is empty when it has neither text nor filters, so "desktop" is not empty although it
// leaves no text.
TEST(SearchQueryTests, DerivedValuesAndEquality) {
    EXPECT_TRUE(SearchQuery::parse("   ").isEmpty());
    EXPECT_FALSE(SearchQuery::parse("x").isEmpty());
    EXPECT_FALSE(SearchQuery::parse("desktop").isEmpty());
    EXPECT_TRUE(SearchQuery::parse("desktop").hasFilters());
    EXPECT_FALSE(SearchQuery::parse("x").hasFilters());
    EXPECT_TRUE(SearchQuery::parse(">1kb").hasFilters());
    EXPECT_TRUE(SearchQuery::parse("today").hasFilters());

    // Built with q because parse would drop the trailing whitespace. Equality compares the stored
    // text as it is, so two queries with the same trimmedText can still differ.
    const SearchQuery padded = q("report \n");
    const SearchQuery plain = q("report");
    EXPECT_EQ(padded.trimmedText(), "report");
    EXPECT_NE(padded, plain);
    EXPECT_EQ(q("\u3000 a b\u2029").trimmedText(), "a b");
    EXPECT_TRUE(q(" \u00A0 ").isEmpty());

    // Equal queries must have equal hashes for this lookup to succeed. Parsing evens out the extra
    // spaces and the case of the tokens, so both lines give the same query.
    std::unordered_set<SearchQuery> cache{SearchQuery::parse("invoice pdf >2mb month")};
    EXPECT_EQ(cache.count(SearchQuery::parse("invoice   pdf >2MB MONTH")), 1u);
    EXPECT_EQ(cache.count(SearchQuery::parse("invoice pdf >3mb month")), 0u);
}

TEST(SearchKindTests, TextsAndRawValues) {
    EXPECT_EQ(kAllSearchKinds.front(), K::folder);
    EXPECT_EQ(rawValue(K::diskImage), "diskImage");
    EXPECT_EQ(title(K::diskImage), "Disk Image");
    EXPECT_EQ(symbolName(K::application), "app.badge");
    EXPECT_EQ(searchKindFromRawValue("video"), K::video);
    EXPECT_EQ(searchKindFromRawValue("Video"), std::nullopt);
    // The round trip catches a kind whose raw value is missing from the reverse lookup or shared
    // with another kind.
    for (SearchKind kind : kAllSearchKinds) EXPECT_EQ(searchKindFromRawValue(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(S::everywhere), "everywhere");
    EXPECT_EQ(title(S::downloads), "Downloads");
    EXPECT_EQ(searchScopeFromRawValue("pictures"), S::pictures);
    EXPECT_EQ(title(SearchSince::yesterday), "Since yesterday");
    EXPECT_EQ(searchSinceFromRawValue("week"), SearchSince::week);
}

// The folder kind goes by the directory flag alone: a directory of category video matches, a plain
// file of category folder does not. The other kinds go by category, so the video kind accepts that
// same directory. Source code belongs to developer and not to document.
TEST(SearchKindTests, MatchesByCategoryAndDirectory) {
    using C = FileCategory;
    struct Case {
        SearchKind kind;
        bool isDirectory;
        FileCategory category;
        bool matches;
    };
    const Case cases[] = {
        {K::folder, true, C::video, true},          {K::folder, false, C::folder, false},
        {K::video, true, C::video, true},           {K::video, false, C::audio, false},
        {K::developer, false, C::code, true},       {K::developer, false, C::developer, true},
        {K::image, false, C::images, true},         {K::document, false, C::documents, true},
        {K::archive, false, C::archives, true},     {K::application, true, C::applications, true},
        {K::diskImage, false, C::diskImages, true}, {K::audio, false, C::audio, true},
        {K::document, false, C::code, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.kind, c.isDirectory, c.category), c.matches) << rawValue(c.kind);
}

// Local calendar fields of a date, for checks independent of the code under
// test.
std::tm localFields(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    // localtime_r writes into the caller's buffer, so results held side by side do not overwrite
    // each other as they could with localtime.
    localtime_r(&t, &tm);
    return tm;
}

TEST(SearchSinceTests, StartDatesFallOnLocalCalendarBoundaries) {
    // Mid-month, mid-day, so every boundary lies before the moment.
    std::tm noon{};
    noon.tm_year = 2024 - 1900;
    noon.tm_mon = 6;  // July
    noon.tm_mday = 17;
    noon.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving time applies; a fixed 0 would
    // shift noon by an hour in zones that observe it in July.
    noon.tm_isdst = -1;
    const Date now = std::chrono::system_clock::from_time_t(std::mktime(&noon));

    const std::tm today = localFields(startDate(SearchSince::today, now));
    EXPECT_EQ(today.tm_mday, 17);
    EXPECT_EQ(today.tm_hour, 0);
    EXPECT_EQ(today.tm_min, 0);

    const std::tm yesterday = localFields(startDate(SearchSince::yesterday, now));
    EXPECT_EQ(yesterday.tm_mday, 16);
    EXPECT_EQ(yesterday.tm_hour, 0);

    const Date week = startDate(SearchSince::week, now);
    const std::tm weekFields = localFields(week);
    EXPECT_EQ(weekFields.tm_hour, 0);
    EXPECT_LE(week, now);
    // Together with the check above, this keeps the week's start within the last seven days,
    // whichever weekday the locale begins with.
    EXPECT_GT(week, now - std::chrono::hours(24 * 7));
    // 2024-07-17 is a Wednesday: the week starts on the Sunday (14th) or the
    // Monday (15th), depending on the locale's first weekday.
    EXPECT_TRUE(weekFields.tm_mday == 14 || weekFields.tm_mday == 15) << weekFields.tm_mday;

    const std::tm month = localFields(startDate(SearchSince::month, now));
    EXPECT_EQ(month.tm_mon, 6);
    EXPECT_EQ(month.tm_mday, 1);
    EXPECT_EQ(month.tm_hour, 0);

    const std::tm year = localFields(startDate(SearchSince::year, now));
    EXPECT_EQ(year.tm_year, 2024 - 1900);
    EXPECT_EQ(year.tm_mon, 0);
    EXPECT_EQ(year.tm_mday, 1);
    EXPECT_EQ(year.tm_hour, 0);

    // Yesterday is a calendar step, also across a month boundary.
    noon.tm_mon = 2;  // March 1st
    noon.tm_mday = 1;
    const Date march = std::chrono::system_clock::from_time_t(std::mktime(&noon));
    const std::tm feb = localFields(startDate(SearchSince::yesterday, march));
    EXPECT_EQ(feb.tm_mon, 1);
    EXPECT_EQ(feb.tm_mday, 29);  // 2024 is a leap year
}

// Desktop and downloads come from the file, with $HOME replaced by the home passed to load and an
// absolute path kept as it is. Documents and pictures have no entry, so they fall back to the
// English folder names under home.
TEST(SearchScopeTests, FoldersComeFromTheUserDirectories) {
    testing::TempDir dir;
    dir.write("user-dirs.dirs",
              "# written by a tool\n"
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_DOWNLOAD_DIR=\"/data/dl\"\n");
    const UserDirectories dirs = UserDirectories::load("/home/ann", dir / "user-dirs.dirs");
    EXPECT_EQ(url(S::home, dirs), "/home/ann");
    EXPECT_EQ(url(S::desktop, dirs), "/home/ann/Schreibtisch");
    EXPECT_EQ(url(S::downloads, dirs), "/data/dl");
    EXPECT_EQ(url(S::documents, dirs), "/home/ann/Documents");
    EXPECT_EQ(url(S::pictures, dirs), "/home/ann/Pictures");
    // Everywhere has no single folder, so callers must handle a missing value, with or without
    // explicit directories.
    EXPECT_EQ(url(S::everywhere, dirs), std::nullopt);
    EXPECT_EQ(url(S::everywhere), std::nullopt);
    EXPECT_EQ(url(S::desktop, UserDirectories::load("", "")), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
