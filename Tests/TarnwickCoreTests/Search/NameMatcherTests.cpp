#include "TarnwickCore/Search/NameMatcher.h"

#include <gtest/gtest.h>

#include <random>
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
        {"\xC3\xA9", "plain ascii", false},  // settled without Unicode work
        {"\xE2\x84\xAA"
         "b",
         "5KB.txt", true},  // the Kelvin sign folds to "k"
        {"\xE2\x84\xAA"
         "b",
         "5kb", true},
        {"\xE2\x84\xAA"
         "b",
         "5\xE2\x84\xAA"
         "B",
         true},
        {"\xE2\x84\xAA"
         "b",
         "5xb", false},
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

// The word-at-a-time search must agree with the plain definition (fold "A"
// to "Z" in the name, look for the lowercased needle) on names of every
// length around its eight-byte blocks, with letters of both cases, the
// bytes next to them in ASCII ("@", "[", "`", "{") and non-ASCII bytes.
TEST(NameMatcherTests, AgreesWithThePlainDefinition) {
    const std::string alphabet = "aAbB@[`{z\xC3\xA9.";
    std::mt19937 rng(1234);
    auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
        return text;
    };
    auto reference = [](const std::string& needle, const std::string& name) {
        std::string folded = name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        std::string lowered = needle;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return folded.find(lowered) != std::string::npos;
    };
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string needle = randomText(1 + rng() % 4);
        std::string name = randomText(rng() % 40);
        // Plant the needle in half of the names, with its case changed.
        if (round % 2 == 0 && name.size() >= needle.size()) {
            std::string planted = needle;
            for (char& c : planted)
                if (c >= 'a' && c <= 'z' && rng() % 2) c = static_cast<char>(c - 32);
            name.replace(rng() % (name.size() - needle.size() + 1), needle.size(), planted);
        }
        bool ascii = true;
        for (char c : needle) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (!ascii) continue;
        ASSERT_EQ(NameMatcher(needle).matches(name), reference(needle, name))
            << "needle " << needle << " name " << name;
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

}  // namespace
}  // namespace tarnwick
