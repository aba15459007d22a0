/*
 * Checks the rule that a database and its -wal, -shm and -journal side files belong together.
 * Given a set of requested paths, the code under test looks at which members of each family exist
 * and returns the requested ones whose family would be split. The existence test is a callback:
 * the real one for temporary files, or a counting one.
 */
#include "TarnwickCore/Reclaim/DatabaseFamilies.h"

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TarnwickCore/Platform/CanonicalPath.h"

namespace tarnwick {
namespace {

using testing::TempDir;
namespace Sidecars = SQLiteSidecarFiles;

TEST(DatabaseFamilies, IncompleteFamiliesNameTheRequestedMembers) {
    // A requested path is warned about when some other member of its family exists and was not
    // requested. "shm left behind" asks for two of three, so both are named. In the split row the
    // family of a.db is complete and stays silent, while b.db-journal leaves b.db behind.
    const struct {
        const char* label;
        std::vector<std::string> onDisk;
        std::vector<std::string> requested;
        std::vector<std::string> warned;
    } cases[] = {
        {"database alone of a pair", {"x.db", "x.db-wal"}, {"x.db"}, {"x.db"}},
        {"shm left behind",
         {"x.db", "x.db-wal", "x.db-shm"},
         {"x.db", "x.db-wal"},
         {"x.db", "x.db-wal"}},
        {"whole family", {"x.db", "x.db-wal", "x.db-shm"}, {"x.db", "x.db-wal", "x.db-shm"}, {}},
        {"lonely side file", {"x.db-wal"}, {"x.db-wal"}, {}},
        {"two side files, no database", {"x.db-wal", "x.db-shm"}, {"x.db-wal"}, {"x.db-wal"}},
        {"any extension forms a family",
         {"notes.txt", "notes.txt-journal"},
         {"notes.txt"},
         {"notes.txt"}},
        {"no side files", {"x.db"}, {"x.db"}, {}},
        {"two families, one split",
         {"a.db", "a.db-wal", "b.db", "b.db-journal"},
         {"a.db", "a.db-wal", "b.db-journal"},
         {"b.db-journal"}},
        {"dot segments are standardized", {"x.db", "x.db-wal"}, {"x.db", "sub/../x.db-wal"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tmp;
        tmp.mkdir("sub");
        for (const std::string& name : c.onDisk) tmp.write(name, "");
        std::set<std::string> requested;
        for (const std::string& name : c.requested) {
            // "sub/../x.db-wal" must become "x.db-wal" here, or it would not match the other
            // member of its family.
            requested.insert(standardizedPath(tmp / name));
        }
        std::set<std::string> expected;
        for (const std::string& name : c.warned) expected.insert(tmp / name);

        EXPECT_EQ(Sidecars::incompleteFamilyPaths(requested, Sidecars::existsOnDisk), expected);
    }
}

// The three paths are one family, which costs four tests: the database and its three side files.
// Testing per path would cost twelve. The -shm is requested but absent, which does not make the
// family incomplete.
TEST(DatabaseFamilies, EachFamilyIsExaminedOnce) {
    int tests = 0;
    auto exists = [&tests](const std::string& path) {
        ++tests;
        return path == "/d/x.db" || path == "/d/x.db-wal";
    };
    const auto warned =
        Sidecars::incompleteFamilyPaths({"/d/x.db", "/d/x.db-wal", "/d/x.db-shm"}, exists);
    EXPECT_TRUE(warned.empty());
    EXPECT_EQ(tests, 4);
}

TEST(DatabaseFamilies, NamesOfDatabasesAndSideFiles) {
    // The database extension is matched without regard to case, but the side-file suffix exactly,
    // so "a.db-WAL" below is no side file. A ".db" in a folder's name does not count.
    EXPECT_TRUE(Sidecars::isDatabaseFile("/d/Store.SQLITE"));
    EXPECT_TRUE(Sidecars::isDatabaseFile("/d/a.sqlite3"));
    EXPECT_TRUE(Sidecars::isDatabaseFile("/d/a.db"));
    EXPECT_FALSE(Sidecars::isDatabaseFile("/d/a.db-wal"));
    EXPECT_FALSE(Sidecars::isDatabaseFile("/d/a.dbx"));
    EXPECT_FALSE(Sidecars::isDatabaseFile("/d.db/readme"));
    for (const char* sidecar : {"a.db-wal", "a.db-shm", "x-journal", "-wal"}) {
        EXPECT_TRUE(Sidecars::isSidecarFile(sidecar)) << sidecar;
    }
    for (const char* other : {"a.db", "a.db-WAL", "a.db-wal.bak", "journal"}) {
        EXPECT_FALSE(Sidecars::isSidecarFile(other)) << other;
    }
    EXPECT_EQ(Sidecars::databasePath("/d/x.db-journal"), "/d/x.db");
    EXPECT_EQ(Sidecars::databasePath("/d/x.db"), std::nullopt);
    EXPECT_EQ(Sidecars::sidecarPaths("/d/x.db"),
              (std::array<std::string, 3>{"/d/x.db-wal", "/d/x.db-shm", "/d/x.db-journal"}));
    // Pins the length of the text, so a change to its wording must be made here as well.
    EXPECT_EQ(Sidecars::reviewReason.size(), 78u);
}

// Written journal first, but returned in the order -wal, -shm, -journal, with the absent -shm left
// out.
TEST(DatabaseFamilies, ExistingSidecarsKeepSuffixOrder) {
    TempDir tmp;
    tmp.write("x.db-journal", "");
    tmp.write("x.db-wal", "");
    EXPECT_EQ(Sidecars::existingSidecars(tmp / "x.db", Sidecars::existsOnDisk),
              (std::vector<std::string>{tmp / "x.db-wal", tmp / "x.db-journal"}));
}

TEST(DatabaseFamilies, ExistenceFollowsLinks) {
    TempDir tmp;
    tmp.write("x.db", "");
    tmp.write("target-shm", "");
    tmp.symlink(tmp / "gone", "x.db-wal");         // dangling: absent
    tmp.symlink(tmp / "target-shm", "x.db-shm");   // resolves: present
    EXPECT_FALSE(Sidecars::existsOnDisk(tmp / "x.db-wal"));
    EXPECT_EQ(Sidecars::existingSidecars(tmp / "x.db", Sidecars::existsOnDisk),
              (std::vector<std::string>{tmp / "x.db-shm"}));
    // The requested link dangles and so counts as absent. A path that does not exist is not warned
    // about, although x.db and its -shm are there.
    EXPECT_TRUE(Sidecars::incompleteFamilyPaths({tmp / "x.db-wal"}, Sidecars::existsOnDisk).empty());
}

}  // namespace
}  // namespace tarnwick
