#include "TarnwickCore/Support/PlainText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(PlainTextTests, ComparesScalarValuesAfterComposition) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"a", "b", -1},
        {"B", "a", -1},  // no case folding
        {"a", "a", 0},
        {"ab", "a", 1},
        {"\xc3\xa9", "e\xcc\x81", 0},             // composed and decomposed é are equal
        {"e\xcc\x81", "f", 1},                    // é sorts after f
        {"z", "\xc3\xa9", -1},                    // and after z
        {"\xf0\x9f\x98\x80", "\xef\xbf\xbc", 1},  // U+1F600 after U+FFFC (not UTF-16 order)
        {"bad\xff", "bad\xef\xbf\xbd", 0},        // invalid bytes compare as U+FFFD
        {"/r/a/f", "/r/b/f", -1},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(comparePlainText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(comparePlainText(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(PlainTextTests, NfcKeyComposesAndReplacesInvalidBytes) {
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain", "plain"},
        {"e\xcc\x81", "\xc3\xa9"},         // e + combining acute composes to é
        {"\xc3\xa9", "\xc3\xa9"},          // already composed
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},  // an invalid byte becomes U+FFFD
        {"\xe2\x84\xab", "\xc3\x85"},     // ANGSTROM SIGN is canonically Å
    };
    for (const Case& c : cases) EXPECT_EQ(nfcKey(c.text), c.expected) << c.text;
}

TEST(PlainTextTests, AsciiStopsAtTheFirstHighByte) {
    EXPECT_TRUE(isAscii(""));
    EXPECT_TRUE(isAscii(std::string("a\0\x7f", 3)));
    EXPECT_FALSE(isAscii("abc\x80"));
    EXPECT_FALSE(isAscii("\xc3\xa9"));
}

}  // namespace
}  // namespace tarnwick
