/*
 * Runs tables of path strings through the PathUtil functions and compares the exact text or truth
 * value that comes back. Much of it is about slashes: trailing ones are often ignored, doubled
 * ones inside a path are left alone, and a path made only of slashes stands for the root.
 * Extensions are also checked on raw bytes, since a name need not be valid UTF-8.
 */
#include "TarnwickCore/Support/PathUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

struct Case {
    std::string input;
    std::string other;  // second argument, when the function takes two
    std::string expected;
};

// A slash is added unless the base is empty or already ends in one. An empty component still gets
// it, so "/a" and "" give "/a/".
TEST(PathUtilTests, JoinPutsExactlyTheSeparatorTheBaseLacks) {
    const std::vector<Case> cases = {
        {"", "a", "a"},
        {"", "/a", "/a"},
        {"/", "a", "/a"},
        {"/usr", "bin", "/usr/bin"},
        {"/usr/", "bin", "/usr/bin"},
        {"/usr", "/bin", "/usr//bin"},  // the component is not inspected
        {"/", "/bin", "//bin"},
        {"rel", "x", "rel/x"},
        {"/a", "", "/a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::join(c.input, c.other), c.expected)
            << "join(\"" << c.input << "\", \"" << c.other << "\")";
    }
}

TEST(PathUtilTests, LastComponentIgnoresTrailingSlashes) {
    const std::vector<Case> cases = {
        {"/", "", "/"},
        {"//", "", "/"},
        {"////", "", "/"},
        {"/a/b/", "", "b"},
        {"/a/b///", "", "b"},
        {"/a/b", "", "b"},
        {"a", "", "a"},
        {"a/", "", "a"},
        {"", "", ""},
        {"/a//b", "", "b"},
        {"/tmp/caf\xC3\xA9", "", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::lastComponent(c.input), c.expected) << "\"" << c.input << "\"";
    }
}

// Only the last dot counts, and it must lie in the final 25 bytes without being the name's first
// byte. dot24 is 26 bytes long and its dot opens that window, so 24 letters come back; in dot25
// the dot falls one byte outside.
TEST(PathUtilTests, FileExtensionFollowsTheDotAndLengthRules) {
    const std::string dot24 = "a." + std::string(24, 'X');
    const std::string dot25 = "a." + std::string(25, 'x');
    // The literal with \xFF is split because a hex escape takes in every hex digit that follows,
    // and b is one.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"a", "", ""},
        {"a.", "", ""},
        {".c", "", ""},  // fewer than three bytes
        {"a.c", "", "c"},
        {"Report.PDF", "", "pdf"},
        {"archive.tar.gz", "", "gz"},
        {"notes.", "", ""},    // ends in a dot
        {".profile", "", ""},  // the only dot is the first byte
        {".bash.RC", "", "rc"},
        {"Makefile", "", ""},
        {dot24, "", std::string(24, 'x')},
        {dot25, "", ""},                       // the dot lies outside the last 25 bytes
        {"." + std::string(24, 'x'), "", ""},  // 25 bytes, dot first
        {"x.Y" + std::string(30, 'z') + ".TxT", "", "txt"},
        {"photo.\xC3\x89XIF", "", "\xC3\x89xif"},  // É is not lower-cased
        {"bad.a\xFF"
         "b",
         "",
         "a\xEF\xBF\xBD"
         "b"},  // invalid UTF-8 replaced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::fileExtension(c.input), c.expected) << "\"" << c.input << "\"";
        const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
        EXPECT_EQ(PathUtil::lowercasedExtension(bytes), c.expected)
            << "bytes of \"" << c.input << "\"";
    }
}

TEST(PathUtilTests, ExtensionBytesAreTheRawTextAfterTheDot) {
    const std::string name = "Movie.MKV";
    // The view points into name, so name must outlive it. The dot is at index 5, so the extension
    // starts at 6, with its case kept.
    const std::string_view ext = PathUtil::extensionBytes(name);
    EXPECT_EQ(ext, "MKV");
    EXPECT_EQ(ext.data(), name.data() + 6);  // a view into the name, nothing copied
    EXPECT_TRUE(PathUtil::extensionBytes("notes.").empty());
    EXPECT_TRUE(PathUtil::extensionBytes(".hidden").empty());
}

// The tilde counts when it is the whole path or a slash follows it. A home that ends in a slash
// does not lead to a doubled one, and ~bob is not looked up as a user.
TEST(PathUtilTests, ExpandReplacesOnlyALeadingTilde) {
    const std::string home = "/home/ann";
    const std::vector<Case> cases = {
        {"~", home, "/home/ann"},
        {"~/", home, "/home/ann/"},
        {"~/x", home, "/home/ann/x"},
        {"~/x/y", "/home/ann/", "/home/ann/x/y"},
        {"~x", home, "~x"},
        {"~bob/x", home, "~bob/x"},
        {"/a/~/b", home, "/a/~/b"},
        {"x~", home, "x~"},
        {"", home, ""},
        {"/abs", home, "/abs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::expand(c.input, c.other), c.expected) << "\"" << c.input << "\"";
    }
}

// Doubled slashes inside the path, dot parts and letter case all stay, so "/A//b" and "/A/b" are
// different keys.
TEST(PathUtilTests, NormalizedPathKeyRemovesOnlyTrailingSlashes) {
    const std::vector<Case> cases = {
        {"/", "", "/"},          {"", "", ""},
        {"a", "", "a"},          {"///", "", "/"},
        {"/a///", "", "/a"},     {"/a/b", "", "/a/b"},
        {"/A//b/", "", "/A//b"}, {"/a/./../b/", "", "/a/./../b"},
        {"rel/", "", "rel"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::normalizedPathKey(c.input), c.expected) << "\"" << c.input << "\"";
    }
}

// With trailing slashes ignored on both sides, the path must equal the prefix or continue with a
// slash: "/ab" starts with "/a" but continues with b. Under the root, absolute paths count, while
// relative and empty ones do not.
TEST(PathUtilTests, IsAtOrUnderComparesWholeComponents) {
    struct UnderCase {
        const char* path;
        const char* prefix;
        bool expected;
    };
    const std::vector<UnderCase> cases = {
        {"/a/b", "/a", true},   {"/a/b", "/a/", true},    {"/a/b/", "/a", true},
        {"/a", "/a", true},     {"/a/", "/a", true},      {"/ab", "/a", false},
        {"/a", "/a/b", false},  {"/A/b", "/a", false},  // case-sensitive
        {"/", "/", true},       {"/x/y", "/", true},      {"/x", "//", true},
        {"x/y", "/", false},  // a relative path is not under "/"
        {"", "/", false},       {"rel/sub", "rel", true}, {"/a//b", "/a", true},
        {"/a/b", "/a//", true},
    };
    for (const UnderCase& c : cases) {
        EXPECT_EQ(PathUtil::isAtOrUnder(c.path, c.prefix), c.expected)
            << "isAtOrUnder(\"" << c.path << "\", \"" << c.prefix << "\")";
    }
}

// Trailing slashes go first, then the last component and a single slash before it, which is why
// "a//b" gives "a/". For "/a" that slash stays as the root, and a bare name has an empty parent.
TEST(PathUtilTests, ParentPathIsTheFolderPart) {
    const std::vector<Case> cases = {
        {"/a/b", "", "/a"},
        {"/a/b/", "", "/a"},
        {"/a", "", "/"},
        {"/", "", "/"},
        {"///", "", "/"},
        {"a/b", "", "a"},
        {"a", "", ""},
        {"", "", ""},
        {"a//b", "", "a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::parentPath(c.input), c.expected) << "parentPath(\"" << c.input << "\")";
    }
}

}  // namespace
}  // namespace tarnwick
