/*
 * Checks how a SearchQuery becomes a metadata predicate and which items that predicate accepts.
 * SpotlightPredicate::format yields a Compiled value, a format text with placeholders plus a flat
 * argument list, and the first tests compare both parts exactly. MetadataPredicate::make turns
 * such a pair into something that can be evaluated, or refuses it. The evaluation tests go from a
 * typed line through SearchQuery::parse and SpotlightPredicate::predicate to evaluate, using items
 * made in memory. Format and arguments belong together: placeholders take arguments in order, so a
 * change to one needs the same change to the other.
 */
#include "TarnwickCore/Search/SpotlightPredicate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using K = SearchKind;
using Compiled = SpotlightPredicate::Compiled;

// Leaves the other fields at their defaults, so the compiled format holds the kind clause and
// nothing else.
SearchQuery withKinds(std::set<SearchKind> kinds) {
    SearchQuery query;
    query.kinds = std::move(kinds);
    return query;
}

// Turns literals into strings, so that comparisons look at the characters and not at pointers.
std::vector<std::string> texts(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

// Clauses appear in a fixed order: words, kinds, size, date. Each comparison takes two arguments,
// a key and a value, so two words, eight type tests, one size and one date make 24 arguments.
TEST(SpotlightPredicateTests, CompilesTheWorkedExample) {
    SearchQuery query;
    query.text = "tax 2023";
    query.kinds = {K::image, K::document};
    query.minSize = 1'000'000;
    query.since = SearchSince::month;
    // The same moment goes into format and into the expected start date, so a month that ends
    // between two clock readings cannot make them differ.
    const Date now = std::chrono::system_clock::now();
    const auto compiled = SpotlightPredicate::format(query, now);
    ASSERT_TRUE(compiled);
    // In the kind group "&&" binds tighter than "||", so the three "!=" tests limit the document
    // types only. The image test stands outside them and can accept an item by itself.
    EXPECT_EQ(compiled->format,
              "%K LIKE[cd] %@ && %K LIKE[cd] %@ && ((%K == %@ || %K == %@ || %K == %@ || %K == %@) "
              "&& %K != %@ && %K != %@ && %K != %@ || %K == %@) && %K > %lld && %K >= %@");
    const std::vector<PredicateArgument> expected{
        std::string("kMDItemFSName"),
        std::string("*tax*"),
        std::string("kMDItemFSName"),
        std::string("*2023*"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.composite-content"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.plain-text"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.rtf"),
        std::string("kMDItemContentTypeTree"),
        std::string("com.adobe.pdf"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.source-code"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.script"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.log"),
        std::string("kMDItemContentTypeTree"),
        std::string("public.image"),
        std::string("kMDItemFSSize"),
        std::int64_t{1'000'000},
        std::string("kMDItemFSContentChangeDate"),
        startDate(SearchSince::month, now),
    };
    EXPECT_EQ(compiled->arguments, expected);
}

// Several kinds are joined with "||" inside one pair of parentheses, in alphabetical order of
// their names and not in the order listed: application, archive, diskImage, folder. A document
// alone shows two opening parentheses, one for the kind group and one for its list of accepted
// types.
TEST(SpotlightPredicateTests, KindClausesPerKind) {
    struct Case {
        std::set<SearchKind> kinds;
        const char* format;
        // Holds the type values only, in argument order; the metadata keys between them are left
        // out.
        std::vector<std::string> utis;
    };
    const Case cases[] = {
        {{K::video}, "(%K == %@)", texts({"public.movie"})},
        {{K::developer}, "(%K == %@ || %K == %@)", texts({"public.source-code", "public.script"})},
        {{K::document},
         "((%K == %@ || %K == %@ || %K == %@ || %K == %@) && %K != %@ && %K != %@ && %K != %@)",
         texts({"public.composite-content", "public.plain-text", "public.rtf", "com.adobe.pdf",
                "public.source-code", "public.script", "public.log"})},
        {{K::video, K::audio}, "(%K == %@ || %K == %@)", texts({"public.audio", "public.movie"})},
        {{K::folder, K::diskImage, K::application, K::archive},
         "(%K == %@ || %K == %@ || %K == %@ || %K == %@)",
         texts({"com.apple.application-bundle", "public.archive", "public.disk-image",
                "public.folder"})},
    };
    for (const Case& c : cases) {
        const auto compiled = SpotlightPredicate::format(withKinds(c.kinds));
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->format, c.format);
        // Keys sit at even positions and values at odd ones. The document case has seven types,
        // hence 14 arguments, with the values at 1, 3 and so on up to 13.
        ASSERT_EQ(compiled->arguments.size(), 2 * c.utis.size());
        for (std::size_t i = 0; i < c.utis.size(); ++i)
            EXPECT_EQ(std::get<std::string>(compiled->arguments[2 * i + 1]), c.utis[i]);
    }
    // Only "folder" tests the item's own type.
    const auto folder = SpotlightPredicate::format(withKinds({K::folder}));
    EXPECT_EQ(std::get<std::string>(folder->arguments[0]), "kMDItemContentType");
}

TEST(SpotlightPredicateTests, SizesScopeAndEmptyQueries) {
    SearchQuery sizes;
    // Zero is a real bound and must still give a clause; treating it like an absent size would
    // drop "%K > %lld".
    sizes.minSize = 0;
    sizes.maxSize = 5000;
    auto compiled = SpotlightPredicate::format(sizes);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->format, "%K > %lld && %K < %lld");
    EXPECT_EQ(compiled->argumentDescriptions(),
              texts({"kMDItemFSSize", "0", "kMDItemFSSize", "5000"}));

    // A scope does not show up in the predicate itself. The query is not empty, though, so it
    // compiles to a name pattern that fits any name, and the folder has to be applied elsewhere.
    SearchQuery scoped;
    scoped.scope = SearchScope::pictures;
    compiled = SpotlightPredicate::format(scoped);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->format, "%K LIKE[cd] %@");
    EXPECT_EQ(compiled->argumentDescriptions(), texts({"kMDItemFSName", "*"}));

    // An empty query gives no predicate at all, unlike the query with only a scope above, so
    // callers must check the result before using it.
    EXPECT_FALSE(SpotlightPredicate::format(SearchQuery{}));
    EXPECT_FALSE(SpotlightPredicate::predicate(SearchQuery{}));
    EXPECT_TRUE(Compiled{}.argumentDescriptions().empty());
}

TEST(SpotlightPredicateTests, WordsStayArgumentsWhateverTheyHold) {
    // Predicate syntax, quotes and regular-expression characters in a word
    // never reach the format text.
    SearchQuery query = SearchQuery::parse("a*b \"x\"||TRUEPREDICATE ).*[ %K");
    const auto compiled = SpotlightPredicate::format(query);
    ASSERT_TRUE(compiled);
    // Four words give four identical clauses, so the format depends on the number of words and not
    // on their content. The last word, "%K", would take an argument of its own if it were pasted
    // into the format.
    EXPECT_EQ(compiled->format,
              "%K LIKE[cd] %@ && %K LIKE[cd] %@ && %K LIKE[cd] %@ && %K LIKE[cd] %@");
    EXPECT_EQ(compiled->argumentDescriptions(),
              texts({"kMDItemFSName", "*a*b*", "kMDItemFSName", "*\"x\"||TRUEPREDICATE*",
                     "kMDItemFSName", "*).*[*", "kMDItemFSName", "*%K*"}));
}

TEST(SpotlightPredicateTests, DatesAreDescribedInUtc) {
    // Filled in by hand, without a format, since only the descriptions of the three argument types
    // are of interest: date, integer and text. Second 0 of the reference time is the start of 2001
    // in UTC, whatever the local time zone.
    Compiled compiled;
    compiled.arguments = {dateFromReferenceSeconds(0), std::int64_t{-7}, std::string("t")};
    EXPECT_EQ(compiled.argumentDescriptions(), texts({"2001-01-01 00:00:00 +0000", "-7", "t"}));
}

// ---------------------------------------------------------------------------
// Evaluation

MetadataItem item(std::string_view name, bool isDirectory, FileCategory category,
                  std::int64_t size = 100, std::optional<Date> changed = std::nullopt) {
    // Takes the item's own type and its type tree from the same directory flag and category, so
    // the kind clauses meet a matching pair and the tests need not spell out type names.
    const ContentTypes types = contentTypes(isDirectory, category);
    return {name, types.contentType, types.tree, size, changed};
}

// Each word becomes its own pattern with "*" on both sides, and all of them must fit: "tax 2023"
// asks for *tax* and *2023*, so "tax-2022.xlsx" fails on the second. A "?" stands for exactly one
// character, which is why "a?c" does not fit "ac".
TEST(MetadataPredicateTests, NamePatternsIgnoreCaseAndDiacriticsAndTreatOnlyWildcardsSpecially) {
    struct Case {
        const char* line;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"report", "Annual REPORT.pdf", true},
        {"report", "Annual.pdf", false},
        {"tax 2023", "tax-2023.xlsx", true},
        {"tax 2023", "tax-2022.xlsx", false},
        {"a*b", "xa---by", true},  // "*" inside a word stays a wildcard
        {"a*b", "xba", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"cafe", "Caf\u00C9 menu", true},  // diacritics ignored
        {"caf\u00E9", "CAFE", true},
        {".*", "abc", false},  // no regular expression: "." is a plain dot
        {".*", "a.txt", true},
        {"[ab]", "a", false},
        {"[ab]", "x[ab]y", true},
        {"(", "f(1)", true},
        {"\\", "back\\slash", true},
    };
    for (const Case& c : cases) {
        const auto predicate = SpotlightPredicate::predicate(SearchQuery::parse(c.line));
        ASSERT_TRUE(predicate) << c.line;
        EXPECT_EQ(predicate->evaluate(item(c.name, false, FileCategory::other)), c.matches)
            << c.line << " ~ " << c.name;
    }
}

TEST(MetadataPredicateTests, KindsSizesAndDatesFilterItems) {
    using C = FileCategory;
    // This word sets the documents scope as well as the kind, but the items carry no folder, so
    // only the kind decides here.
    const auto documents = SpotlightPredicate::predicate(SearchQuery::parse("documents"));
    ASSERT_TRUE(documents);
    EXPECT_TRUE(documents->evaluate(item("a.pdf", false, C::documents)));
    EXPECT_FALSE(documents->evaluate(item("a.cpp", false, C::code)));  // source code excluded
    EXPECT_FALSE(documents->evaluate(item("a.png", false, C::images)));

    // Two kinds widen the search: an item passes if it fits either of them.
    const auto folders = SpotlightPredicate::predicate(SearchQuery::parse("folder photos"));
    EXPECT_TRUE(folders->evaluate(item("x", true, C::folder)));
    EXPECT_TRUE(folders->evaluate(item("x.jpg", false, C::images)));
    EXPECT_FALSE(folders->evaluate(item("x.mp3", false, C::audio)));

    const auto sized = SpotlightPredicate::predicate(SearchQuery::parse(">1kb <1mb"));
    EXPECT_FALSE(sized->evaluate(item("a", false, C::other, 1000)));  // strict bounds
    EXPECT_TRUE(sized->evaluate(item("a", false, C::other, 1001)));
    EXPECT_FALSE(sized->evaluate(item("a", false, C::other, 1'000'000)));

    const auto recent = SpotlightPredicate::predicate(SearchQuery::parse("today"));
    // Read after the predicate was made, so this moment cannot lie before the start of day stored
    // in it.
    const Date now = std::chrono::system_clock::now();
    EXPECT_TRUE(recent->evaluate(item("a", false, C::other, 1, now)));
    // A local day lasts at most about 25 hours even when clocks change, so 49 hours back is before
    // today's start at any time of day.
    EXPECT_FALSE(recent->evaluate(item("a", false, C::other, 1, now - std::chrono::hours(49))));
    // An item without a change date fails a date filter instead of passing it.
    EXPECT_FALSE(recent->evaluate(item("a", false, C::other, 1, std::nullopt)));

    const auto anything = SpotlightPredicate::predicate(SearchQuery::parse("desktop"));
    // The pattern for a query with only a scope is "*", which fits even an empty name.
    EXPECT_TRUE(anything->evaluate(item("", false, C::other)));
}

TEST(MetadataPredicateTests, MalformedFormatsAreRefused) {
    // These arguments suit a single name clause, so the cases that use them are refused because of
    // their format.
    const std::vector<PredicateArgument> two{std::string("kMDItemFSName"), std::string("*")};
    // Covers a dangling "&&", an open parenthesis, too few and too many arguments, a number used
    // as key, an operator that is not supported and an empty format. A surplus argument is refused
    // as well, not ignored.
    const Compiled malformed[] = {
        {"%K LIKE[cd] %@ &&", two},
        {"(%K LIKE[cd] %@", two},
        {"%K LIKE[cd] %@", {std::string("kMDItemFSName")}},  // argument missing
        {"%K LIKE[cd] %@", {std::string("kMDItemFSName"), std::string("*"), std::string("x")}},
        {"%K LIKE[cd] %@", {std::int64_t{1}, std::string("*")}},  // key not a text
        {"%K MATCHES %@", two},
        {"", {}},
    };
    for (const Compiled& c : malformed) EXPECT_FALSE(MetadataPredicate::make(c)) << c.format;
    // The counter-check: the same arguments with a well-formed format are accepted, and compiled()
    // gives that format back.
    const auto fine = MetadataPredicate::make({"%K LIKE[cd] %@", two});
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->compiled().format, "%K LIKE[cd] %@");
}

// The last argument turns on the loose comparison: "ABC" fits "abc" with it and not without it.
// "*" may stand for nothing, while "?" needs one character.
TEST(LikeMatchTests, WildcardsWithoutBacktrackingBlowUp) {
    EXPECT_TRUE(likeMatches("", "*", true));
    EXPECT_TRUE(likeMatches("", "", true));
    EXPECT_FALSE(likeMatches("", "?", true));
    EXPECT_TRUE(likeMatches("ABC", "abc", true));
    EXPECT_FALSE(likeMatches("ABC", "abc", false));
    // A pathological pattern finishes at once.
    const std::string text(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 200; ++i) pattern += "*a";
    pattern += "*b";
    // The text holds no "b", so the match must fail. A matcher that tried each way to place 200
    // stars over 5000 letters would practically never finish.
    EXPECT_FALSE(likeMatches(text, pattern, true));
}

}  // namespace
}  // namespace tarnwick
