/*
 * Checks the CSV export of a scanned tree in two parts: the text of single fields and lines, and
 * the file that ends up on disk. The trees are built in memory, so the tests fix their sizes,
 * categories and times, while the output goes to a temporary folder and is read back byte for
 * byte. The writer answers 0 or an errno value. Where a leftover beside the target would matter,
 * the folder's listing is compared as well.
 */
#include "Tarnwick/Models/CsvExport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Platform/FileIO.h"

namespace tarnwick {
namespace {

using testing::TempDir;
using testing::TreeBuilder;

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because readdir promises no order. A folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CsvExport, EscapesFields) {
    // Two steps show here: a leading =, -, +, @, tab or carriage return gets an apostrophe, so
    // that a spreadsheet reads no formula, and a field with a comma, quote or line break is then
    // wrapped in quotes. So =a,b first becomes '=a,b and is then quoted whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.txt", "plain.txt"},
        {"", ""},
        {"a,b.txt", "\"a,b.txt\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=SUM(A1).txt", "'=SUM(A1).txt"},
        {"-rf", "'-rf"},
        {"+1", "'+1"},
        {"@x", "'@x"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=a,b", "\"'=a,b\""},
        {" lead", " lead"},
    };
    for (const auto& [field, escaped] : cases) EXPECT_EQ(escapeCSVField(field), escaped) << field;
}

TEST(CsvExport, GoldenFileOfAFolder) {
    TreeBuilder builder("/data/Folder");
    // 2024-05-01T12:30:00Z is 1714566600 since 1970.
    const double may = 1714566600.9 - kReferenceDateOffset;
    // The time ends in .9 and the row below still says 12:30:00, so the fraction is cut, not
    // rounded.
    builder.file("big.bin", 5000, {.allocatedSize = 8192, .category = FileCategory::other,
                                    .modificationSeconds = may});
    builder.file("small/a,b.txt", 10, {.allocatedSize = 4096, .category = FileCategory::documents});
    builder.file("small/-rf", 20, {.allocatedSize = 4096, .category = FileCategory::other});
    NodeRef root = builder.build();
    TempDir dir;
    ASSERT_EQ(writeCSV(*root, dir / "out.csv"), 0);
    const std::string other(displayName(FileCategory::other));
    const std::string documents(displayName(FileCategory::documents));
    // Folder rows sum what lies below them: small has 10 + 20 = 30 bytes, the root 5030. For -rf
    // only the name gets the apostrophe, as its path starts with a slash.
    EXPECT_EQ(contents(dir / "out.csv"),
              "path,name,bytes,allocated,files,kind,modified\n"
              // The builder names its root by the whole path.
              "/data/Folder,/data/Folder,5030,16384,3,Folder,\n"
              "/data/Folder/small,small,30,8192,2,Folder,\n"
              "\"/data/Folder/small/a,b.txt\",\"a,b.txt\",10,4096,1," + documents + ",\n"
              "/data/Folder/small/-rf,'-rf,20,4096,1," + other + ",\n"
              "/data/Folder/big.bin,big.bin,5000,8192,1," + other + ",2024-05-01T12:30:00Z\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"out.csv"}));
}

// The column is UTC wherever the program runs: in a zone east of UTC and in
// one west of it (POSIX zone texts, which need no time-zone database).
TEST(CsvExport, TheModifiedColumnIsUtcInZonesEastAndWest) {
    TreeBuilder builder("/data/Folder");
    // 2024-05-01T12:30:00Z, as above.
    builder.file("big.bin", 5000, {.allocatedSize = 8192, .category = FileCategory::other,
                                    .modificationSeconds = 1714566600.9 - kReferenceDateOffset});
    NodeRef root = builder.build();
    const char* saved = std::getenv("TZ");
    // Copied, because a later setenv may invalidate the pointer that getenv gave.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    // POSIX signs run backwards: JST-9 is nine hours east, where local time would read 21:30, and
    // PST8 would read 04:30.
    for (const char* zone : {"JST-9", "PST8", "UTC0"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        TempDir dir;
        ASSERT_EQ(writeCSV(*root, dir / "out.csv"), 0);
        EXPECT_NE(contents(dir / "out.csv").find(",2024-05-01T12:30:00Z\n"), std::string::npos)
            << contents(dir / "out.csv");
    }
    // TZ belongs to the whole process, so later tests would otherwise run in the last zone.
    if (previous) {
        ::setenv("TZ", previous->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(CsvExport, NonUtf8NamesAreReplaced) {
    TreeBuilder builder("/d");
    builder.file(std::string("caf\xe9.txt"), 1, {.category = FileCategory::other});
    NodeRef root = builder.build();
    NodeRef file = testing::nodeAt(root, std::string("caf\xe9.txt"));
    // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, three bytes. The 26 bytes compared
    // end with the size, 1.
    EXPECT_EQ(csvLine(*file).substr(0, 26), "/d/caf\xef\xbf\xbd.txt,caf\xef\xbf\xbd.txt,1");
}

TEST(CsvExport, AFailedWriteKeepsTheChosenFile) {
    TreeBuilder builder("/big");
    // Enough long rows that the writer needs more than one write; with a single one the failure
    // below would not occur.
    for (int i = 0; i < 3000; ++i) builder.file("f" + std::to_string(i) + std::string(40, 'x'), i);
    NodeRef root = builder.build();
    TempDir dir;
    dir.write("chosen.csv", "old bytes");
    int calls = 0;
    // The first write really reaches the disk, so the failure comes with the output half written.
    auto failSecond = [&](int fd, std::string_view bytes) {
        if (++calls == 2) return ENOSPC;
        return platform::writeAll(fd, bytes);
    };
    EXPECT_EQ(writeCSV(*root, dir / "chosen.csv", failSecond), ENOSPC);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(contents(dir / "chosen.csv"), "old bytes");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"chosen.csv"}));

    // A folder that does not exist fails before anything is written.
    EXPECT_EQ(writeCSV(*root, dir / "none/x.csv"), ENOENT);
    // A success replaces the old bytes.
    EXPECT_EQ(writeCSV(*root, dir / "chosen.csv"), 0);
    EXPECT_EQ(contents(dir / "chosen.csv").substr(0, 46), std::string(kCsvHeader).substr(0, 46));
}

TEST(CsvExport, ASingleFileWritesOneLine) {
    TreeBuilder builder("/one.txt");
    NodeRef root = builder.build();
    TempDir dir;
    ASSERT_EQ(writeCSV(*root, dir / "x.csv"), 0);
    const std::string text = contents(dir / "x.csv");
    // One line end for the header and one for the file's row.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
}  // namespace tarnwick
