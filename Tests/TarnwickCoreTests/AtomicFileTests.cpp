/*
 * Checks the file helpers against real files in a temporary folder that each test makes for
 * itself. Replacing a file and creating folders return 0 or an errno value, while reading and
 * moving aside return a result holding either a value or such a code. Each test drives one helper
 * through both success and failure.
 */
#include "TarnwickCore/Platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Support/TempDir.h"

namespace tarnwick::platform {
namespace {

// A file that cannot be opened reads as an empty string, so a match with non-empty text also shows
// that the file exists.
std::string contentOf(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

TEST(AtomicFileTest, ReplacesWholeFilesAndLeavesNoTemporaryFile) {
    testing::TempDir temp;
    const std::string path = temp / "f.json";
    ASSERT_EQ(replaceFileAtomically(path, "one", 0600), 0);
    ASSERT_EQ(replaceFileAtomically(path, "two", 0600), 0);
    EXPECT_EQ(contentOf(path), "two");
    // f.json has to be the only entry; a temporary file left behind would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()),
              1);
    // A target in a missing folder fails without creating anything.
    EXPECT_EQ(replaceFileAtomically(temp / "missing/f.json", "x", 0600), ENOENT);
}

TEST(AtomicFileTest, ReadRefusesWhatIsNotARegularFileWithoutBlocking) {
    testing::TempDir temp;
    temp.fifo("pipe");
    temp.mkdir("folder");
    // The pipe has no writer, and a plain blocking open for reading would wait for one.
    auto pipe = readWholeFile(temp / "pipe");
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error(), EINVAL);
    auto folder = readWholeFile(temp / "folder");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), EISDIR);
    EXPECT_EQ(readWholeFile(temp / "none").error(), ENOENT);
    temp.write("big", std::string(100, 'x'));
    // The limit is inclusive: 100 bytes fail under 99 and pass under 100.
    EXPECT_EQ(readWholeFile(temp / "big", 99).error(), EFBIG);
    EXPECT_EQ(readWholeFile(temp / "big", 100).value().size(), 100u);
}

TEST(AtomicFileTest, MoveAsideNeverOverwritesAnEarlierCopy) {
    testing::TempDir temp;
    const std::string path = temp / "h.json";
    temp.write("h.json", "first");
    auto first = moveAside(path);
    ASSERT_TRUE(first.ok());
    temp.write("h.json", "second");
    auto second = moveAside(path);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(contentOf(*first), "first");
    EXPECT_EQ(contentOf(*second), "second");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(moveAside(path).error(), ENOENT);
}

TEST(AtomicFileTest, CreatesFoldersWithTheModeAndRefusesFiles) {
    testing::TempDir temp;
    ASSERT_EQ(createFolders(temp / "a/b/c", 0700), 0);
    // The mask keeps only the nine permission bits, so a set-group-ID bit inherited from the
    // parent folder cannot upset the comparison.
    EXPECT_EQ(std::filesystem::status(temp / "a/b/c").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(createFolders(temp / "a/b/c", 0700), 0);
    temp.write("file", "x");
    EXPECT_EQ(createFolders(temp / "file", 0700), ENOTDIR);
    EXPECT_EQ(createFolders(temp / "file/sub", 0700), ENOTDIR);
}

}  // namespace
}  // namespace tarnwick::platform
