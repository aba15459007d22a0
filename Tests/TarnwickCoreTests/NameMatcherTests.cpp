#include "TarnwickCore/NameMatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(NameMatcherTests, CaseInsensitiveSubstringTable) {
    struct Case {
        const char* needle;
        std::string name;
        bool matches;
    };
    const Case cases[] = {
        {"Doc", "my DOCUMENT.pdf", true},
        {"Doc", "Documents", true},
        {"Doc",
         "D\xC3\xB3"
         "c",
         false},                   // an ASCII needle never matches "ó"
        {"doc", "xxdo", false},    // needle runs past the end
        {"report", "rep", false},  // shorter name: false at once
        {"a.b", "A.B", true},
        {"[", "x[y", true},  // only A-Z fold; other bytes compare as they are
        {"@", "`", false},   // 0x40 and 0x60 are not a case pair
        {"Z", "z", true},
        {"z", "Z", true},
        {"aab", "aaab", true},                // restart after a partial match
        {"x", std::string("a\0x", 3), true},  // names are raw bytes
        {"x",
         "\xFF\xFE"
         "X",
         true},                                     // invalid UTF-8 around an ASCII match
        {"caf\xC3\xA9", "CAF\xC3\x89 menu", true},  // non-ASCII: Unicode case folding
        {"caf\xC3\xA9", "cafe", false},             // diacritics are not ignored
        {"\xC3\x9F", "STRASSE", true},              // full folding: "ß" is "ss"
        {"\xC3\x9F",
         "stra\xC3\x9F"
         "e",
         true},
        {"\xC3\x9F",
         "Stra\xE1\xBA\x9E"
         "e",
         true},  // capital sharp s folds to ss as well
        {"\xC3\xA9", "\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameMatcher(c.needle).matches(c.name), c.matches) << c.needle << " in " << c.name;
    }
}

TEST(NameMatcherTests, EmptyTextMatchesEverything) {
    const NameMatcher matcher("");
    EXPECT_TRUE(matcher.isEmpty());
    EXPECT_TRUE(matcher.matches(""));
    EXPECT_TRUE(matcher.matches("anything"));
    ASSERT_TRUE(matcher.asciiNeedle());
    EXPECT_TRUE(matcher.asciiNeedle()->empty());
}

TEST(NameMatcherTests, KeepsTheTextAndItsLowercasedAsciiBytes) {
    const NameMatcher ascii("AbC");
    EXPECT_EQ(ascii.needle(), "AbC");
    ASSERT_TRUE(ascii.asciiNeedle());
    EXPECT_EQ(*ascii.asciiNeedle(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(ascii.isEmpty());

    const NameMatcher other("Caf\xC3\xA9");
    EXPECT_FALSE(other.asciiNeedle());
    EXPECT_EQ(other.needle(), "Caf\xC3\xA9");
}

}  // namespace
}  // namespace tarnwick
