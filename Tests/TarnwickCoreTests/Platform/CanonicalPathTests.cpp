/*
 * Checks three path functions against tables of input and expected text. The first two tests pass
 * bare strings and set up no files, so their rows pin pure text rules. The last builds a temporary
 * tree with a working and a broken link, because its results depend on what exists on disk.
 */
#include "TarnwickCore/Platform/CanonicalPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// A ".." at the root is dropped ("/../a" gives "/a"), but a leading one in a relative path stays,
// since nothing before it can cancel it. A relative path that cancels out becomes ".", while empty
// input becomes "/".
TEST(LexicallyNormalPathTest, Table) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"", "/"},       {"/", "/"},        {"///", "/"},         {"/a/", "/a"},
        {"/a///", "/a"}, {"/a//b", "/a/b"}, {"/a/./b/.", "/a/b"}, {"/a/b/../c", "/a/c"},
        {"/..", "/"},    {"/../a", "/a"},   {"/a/b/../..", "/"},  {"a/b/", "a/b"},
        {"a/..", "."},   {"../a", "../a"},  {"./", "."},          {"/A/B", "/A/B"},  // case is kept
    };
    for (const Case& c : cases) EXPECT_EQ(lexicallyNormalPath(c.path), c.expected) << c.path;
}

TEST(StandardizedPathTest, TheLexicalFormExceptThatEmptyStaysEmpty) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"", ""},          {"/", "/"},           {"//a///b", "/a/b"}, {"/a/./b/../c", "/a/c"},
        {"/../a", "/a"},   {"/a/b/", "/a/b"},    {"a/..", "."},       {"../a/", "../a"},
    };
    for (const Case& c : cases) EXPECT_EQ(standardizedPath(c.path), c.expected) << c.path;
}

TEST(CanonicalPathTest, ResolvesLinksAndFallsBackToTextForMissingPaths) {
    TempDir dir;
    dir.mkdir("real/sub");
    dir.symlink(dir / "real", "link");
    // The target is never created, so the link exists but cannot be resolved, and the expected
    // result is the link's own path.
    dir.symlink("missing-target", "dangling");

    struct Case {
        std::string path;
        std::string expected;
    };
    // Expected values are built on dir.path(), so the rows for existing places hold only if that
    // path itself contains no links.
    const std::vector<Case> cases = {
        {dir.path() + "/real/", dir.path() + "/real"},
        {dir.path() + "/link", dir.path() + "/real"},
        {dir.path() + "/link/sub/", dir.path() + "/real/sub"},
        {dir.path() + "/real/sub/../sub", dir.path() + "/real/sub"},
        // Missing places are normalized by text alone, links not followed.
        {dir.path() + "/link/nothing/", dir.path() + "/link/nothing"},
        {dir.path() + "/dangling", dir.path() + "/dangling"},
        {"/", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(canonicalPath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace tarnwick
