#include "TarnwickCore/Support/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Utf8Tests, ValidTextIsKeptByteForByte) {
    const std::vector<std::string> valid = {
        "",
        "plain ascii",
        std::string("nul\0inside", 10),
        "caf\xC3\xA9",       // é
        "\xE2\x82\xAC",      // €
        "\xF0\x9D\x84\x9E",  // U+1D11E
        "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
        "\xEE\x80\x80",      // U+E000, just above them
        "\xF4\x8F\xBF\xBF",  // U+10FFFF
        "\xC2\x80",          // U+0080, smallest two-byte value
    };
    for (const std::string& s : valid) {
        EXPECT_TRUE(isValidUtf8(s)) << ::testing::PrintToString(s);
        EXPECT_EQ(utf8Lossy(s), s) << ::testing::PrintToString(s);
    }
}

TEST(Utf8Tests, EachMaximalInvalidSubpartBecomesOneReplacement) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string R = kFFFD;
    const std::vector<Case> cases = {
        {"\xFF", R},
        {"a\x80"
         "b",
         "a" + R + "b"},  // lone continuation byte
        {"\xC3", R},      // truncated at the end
        {"\xE2\x82", R},  // truncated prefix: one replacement
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xF0\x9F\x98"
         "A",
         R + "A"},
        {"\xC0\xAF", R + R},                  // overlong: C0 never starts a sequence
        {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF5\x80", R + R},
        {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + R + "\xC3\xA9"},
        {"\xE2\x28\xA1", R + "(" + R},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(isValidUtf8(c.input)) << ::testing::PrintToString(c.input);
        const std::string out = utf8Lossy(c.input);
        EXPECT_EQ(out, c.expected) << ::testing::PrintToString(c.input);
        EXPECT_TRUE(isValidUtf8(out));
    }
}

TEST(Utf8Tests, OneLineShowsEveryLineBreakingOrHiddenCharacterAsAMark) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string R = kFFFD;
    const std::vector<Case> cases = {
        {"plain name.bin", "plain name.bin"},
        {"<b>bold name.bin", "<b>bold name.bin"},        // markup is text here
        {"two\nlines", "two\u240Alines"},                 // LF: its control picture
        {"cr\rtab\t", "cr\u240Dtab\u2409"},
        {std::string("nul\0x", 5), "nul\u2400x"},
        {"del\x7F", "del\u2421"},
        {"esc\x1B[31m", "esc\u241B[31m"},               // no terminal escapes either
        {"next\xC2\x85line", "next\u2424line"},         // NEL
        {"c1\xC2\x9B", "c1" + R},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\u2424ps\u2424"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // other text kept
        {"bad\xFF\n", "bad" + R + "\u240A"},
        // The bidirectional controls: "\u202Enoitacilppa-dlo" would read
        // "old-application".
        {"\u202Enoitacilppa-dlo", R + "noitacilppa-dlo"},
        {"a\u061Cb\u200Ec\u200Fd", "a" + R + "b" + R + "c" + R + "d"},
        {"\u202A\u202B\u202C\u202D", R + R + R + R},
        {"\u2066x\u2067y\u2068z\u2069", R + "x" + R + "y" + R + "z" + R},
        // Their neighbours: the Arabic semicolon and the narrow no-break
        // space are text; the joiners, the invisible operators and U+2065
        // show nothing, and are marked.
        {"\u061B\u200C\u200D\u202F\u2064\u2065", "\u061B" + R + R + "\u202F" + R + R},
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},  // right-to-left letters stay
    };
    for (const Case& c : cases) {
        const std::string out = utf8OneLine(c.input);
        EXPECT_EQ(out, c.expected) << ::testing::PrintToString(c.input);
        EXPECT_TRUE(isValidUtf8(out));
        EXPECT_EQ(out.find_first_of(std::string("\n\r\0", 3)), std::string::npos);
    }
}

TEST(Utf8DisplayText, EscapesC0C1AndDelete) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain name.txt", "plain name.txt"},
        {"tab\there", "tab\\there"},
        {"line\nfeed\r", "line\\nfeed\\r"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b]8;;http://x\x1b\\", "\\x1B]8;;http://x\\x1B\\"},
        {"del\x7f", "del\\x7F"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009B31m"},
        {"nel\xc2\x85", "nel\\u0085"},
        {"caf\xc3\xa9 \xc2\xa0ok", "caf\xc3\xa9 \xc2\xa0ok"},  // é and a no-break space stay
        {"bad\xff", "bad\xEF\xBF\xBD"},
        {"\xc2", "\xEF\xBF\xBD"},  // a truncated sequence is replaced, not read as C1
        {"\u202Enoitacilppa-dlo", "\\u202Enoitacilppa-dlo"},
        {"\u061C\u200E\u200F\u202A\u2066\u2069", "\\u061C\\u200E\\u200F\\u202A\\u2066\\u2069"},
        {"\u200D\u2065\u202F", "\\u200D\\u2065\u202F"},
    };
    for (const auto& [raw, shown] : cases) EXPECT_EQ(displayText(raw), shown) << shown;
}

// One rule decides for both printers which characters break or hide a
// line: each code point below is marked by `utf8OneLine` exactly when
// `displayText` escapes it, the line and paragraph separators included (a
// name holding U+2028 must not break `tarnwick scan`'s line).
TEST(Utf8Printers, MarkAndEscapeTheSameCodePoints) {
    const std::string R = kFFFD;
    struct Case {
        std::string input;    // between "a" and "b"
        std::string oneLine;  // what stands for it in `utf8OneLine`
        std::string display;  // ... and in `displayText`
    };
    const std::vector<Case> cases = {
        {"x", "x", "x"},
        {"\\", "\\", "\\"},
        {"\n", "\u240A", "\\n"},
        {"\t", "\u2409", "\\t"},
        {"\x01", "\u2401", "\\x01"},
        {"\x1F", "\u241F", "\\x1F"},
        {"\x7F", "\u2421", "\\x7F"},
        {"\u0080", R, "\\u0080"},
        {"\u0085", "\u2424", "\\u0085"},
        {"\u009F", R, "\\u009F"},
        {"\u00A0", "\u00A0", "\u00A0"},
        {"\u00AD", R, "\\u00AD"},
        {"\u2027", "\u2027", "\u2027"},
        {"\u2028", "\u2424", "\\u2028"},
        {"\u2029", "\u2424", "\\u2029"},
        {"\u202A", R, "\\u202A"},
        {"\u200B", R, "\\u200B"},
        {"\uFEFF", R, "\\uFEFF"},
        {"\uFFFD", R, "\uFFFD"},
        {"\U000E0041", R, "\\U000E0041"},
        {"\U0001F600", "\U0001F600", "\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(utf8OneLine("a" + c.input + "b"), "a" + c.oneLine + "b");
        EXPECT_EQ(displayText("a" + c.input + "b"), "a" + c.display + "b");
    }
}

// A name that differs from another only by characters that show nothing,
// or by marks stacked past any script's need, reads as a different name in a
// dialog and on the command line; emoji still read as written.
TEST(Utf8HiddenCharacters, AreMarkedInOneLineAndEscapedInDisplayText) {
    const std::string R = kFFFD;
    const std::string acute = "\u0301";
    const auto marks = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += acute;
        return out;
    };
    const auto fffd = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += R;
        return out;
    };
    const auto escapes = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "\\u0301";
        return out;
    };
    struct Case {
        const char* name;
        std::string input;
        std::string oneLine;
        std::string display;
    };
    const std::vector<Case> cases = {
        {"zero-width space after a real name", "keyrings\u200B", "keyrings" + R, "keyrings\\u200B"},
        {"word joiner and invisible operators", "a\u2060\u2061\u2062\u2063\u2064b",
         "a" + fffd(5) + "b", "a\\u2060\\u2061\\u2062\\u2063\\u2064b"},
        {"byte order mark and soft hyphen", "\uFEFFcache\u00ADs", R + "cache" + R + "s",
         "\\uFEFFcache\\u00ADs"},
        {"combining grapheme joiner", "a\u034Fb", "a" + R + "b", "a\\u034Fb"},
        {"Hangul fillers", "\u115F\u1160\u3164\uFFA0", fffd(4), "\\u115F\\u1160\\u3164\\uFFA0"},
        {"Mongolian selectors", "\u180B\u180C\u180D\u180E\u180F", fffd(5),
         "\\u180B\\u180C\\u180D\\u180E\\u180F"},
        {"tags", "git\U000E0041\U000E007F", "git" + R + R, "git\\U000E0041\\U000E007F"},
        {"variation selectors on letters", "a\uFE00b\uFE0Fc\U000E0100", "a" + R + "b" + R + "c" + R,
         "a\\uFE00b\\uFE0Fc\\U000E0100"},
        {"joiners between letters", "a\u200Db\u200Cc", "a" + R + "b" + R + "c",
         "a\\u200Db\\u200Cc"},
        // Emoji keep their selector and their joiners.
        {"heart with its selector", "\u2764\uFE0F notes", "\u2764\uFE0F notes",
         "\u2764\uFE0F notes"},
        {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308",
         "\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"skin tone", "\U0001F469\U0001F3FD\u200D\U0001F4BB",
         "\U0001F469\U0001F3FD\u200D\U0001F4BB", "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
        // ... but only there.
        {"a second selector", "\u2764\uFE0F\uFE0F", "\u2764\uFE0F" + R, "\u2764\uFE0F\\uFE0F"},
        {"a joiner to a letter", "\U0001F468\u200Dx", "\U0001F468" + R + "x", "\U0001F468\\u200Dx"},
        {"a joiner at the end", "\U0001F468\u200D", "\U0001F468" + R, "\U0001F468\\u200D"},
        {"a joiner from a letter", "x\u200D\U0001F468", "x" + R + "\U0001F468",
         "x\\u200D\U0001F468"},
        // Combining marks: four on a base are shown, the rest marked.
        {"Vietnamese", "Vi\u1EC7t e\u0323\u0302", "Vi\u1EC7t e\u0323\u0302",
         "Vi\u1EC7t e\u0323\u0302"},
        {"four marks", "e" + marks(4), "e" + marks(4), "e" + marks(4)},
        {"six marks", "e" + marks(6) + "x", "e" + marks(4) + R + R + "x",
         "e" + marks(4) + escapes(2) + "x"},
        {"a column of eighty", "z" + marks(80), "z" + marks(4) + fffd(76),
         "z" + marks(4) + escapes(76)},
        {"each base its own four", "a" + marks(4) + "b" + marks(4), "a" + marks(4) + "b" + marks(4),
         "a" + marks(4) + "b" + marks(4)},
        {"enclosing marks count", "1\u20DD\u20DD\u20DD\u20DD\u20DD",
         "1\u20DD\u20DD\u20DD\u20DD" + R, "1\u20DD\u20DD\u20DD\u20DD\\u20DD"},
        {"marks with no base", marks(5), marks(4) + R, marks(4) + "\\u0301"},
        {"other scripts are text", "\uD55C\uAE00 \u0915\u094D\u0937 \u05E9\u05C1\u05B8",
         "\uD55C\uAE00 \u0915\u094D\u0937 \u05E9\u05C1\u05B8",
         "\uD55C\uAE00 \u0915\u094D\u0937 \u05E9\u05C1\u05B8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8OneLine(c.input), c.oneLine);
        EXPECT_EQ(displayText(c.input), c.display);
    }

    // Beside the real name, the look-alike reads apart, and the name itself
    // is untouched.
    EXPECT_EQ(utf8NameInLine("keyrings"), "\u2068keyrings\u2069");
    EXPECT_EQ(utf8NameInLine("keyrings\u200B"), "\u2068keyrings" + R + "\u2069");
}

// A name among other text is one line, isolated, and shortened in the middle:
// names of 255 bytes that differ only at their end still read apart.
TEST(Utf8NameInLine, IsolatesAndShortensInTheMiddle) {
    const std::string FSI = "\u2068", PDI = "\u2069", R = kFFFD;
    struct Case {
        const char* name;
        std::string input;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"short", "notes.txt", kNameInLineCharacters, FSI + "notes.txt" + PDI},
        {"empty", "", kNameInLineCharacters, FSI + PDI},
        {"controls first made marks", "\u202Eabc\n", 10, FSI + R + "abc\u240A" + PDI},
        {"exactly the limit", "abcdefghij", 10, FSI + "abcdefghij" + PDI},
        {"one over: head, ellipsis, tail", "abcdefghijk", 10, FSI + "abcde\u2026hijk" + PDI},
        // Characters, not bytes: "é" is two bytes and is never cut apart.
        {"whole characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x", 5,
         FSI + "\u00e9\u00e9\u2026\u00e9x" + PDI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = utf8NameInLine(c.input, c.limit);
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(isValidUtf8(out));
    }

    std::vector<std::string> shown;
    for (char last = '1'; last <= '5'; ++last) {
        const std::string name = std::string(250, 'n') + "-000" + last;
        ASSERT_EQ(name.size(), 255u);
        shown.push_back(utf8NameInLine(name));
        EXPECT_EQ(shown.back(), FSI + std::string(24, 'n') + "\u2026" + std::string(18, 'n') + "-000" + last + PDI);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) EXPECT_NE(shown[i], shown[j]);
    }
}

}  // namespace
}  // namespace tarnwick
