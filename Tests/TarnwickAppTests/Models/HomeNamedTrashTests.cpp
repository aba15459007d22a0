// HomeNamedTrash: which requests may hold items of a home that the tree names
// otherwise (checked in memory before a request goes at once); such items,
// and the copies their guards name, go by the home's path; and the answer
// tells each item by the URL it was asked for by. A link into the scanned
// folder stands in for the bind mount (the oracle of every road through a
// real bind mount is AppModelMoveOracleThroughABindMount).
#include "Tarnwick/Models/HomeNamedTrash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using testing::TempDir;

TEST(HomeNamedTrash, OnlyAPathOutsideTheHomeThatNamesOneOfItsFoldersOrTheirMountsMayNeedTheHomesName) {
    platform::BaseFolders folders;
    folders.home = "/home/ann";
    folders.cacheHome = "/var/cache/ann-cache";
    folders.configHome = "/home/ann/.config";
    folders.dataHome = "/home/ann/.local/share";
    const struct {
        const char* path;
        bool may;
    } cases[] = {
        {"/srv/home/ann/Videos/film.mkv", true},  // the home's name
        {"/srv/ann", true},                        // the home itself, scanned by another path
        {"/mnt/ann-cache/thumb.png", true},        // a base folder's name
        {"/srv/data/share/x", true},
        {"/home/ann/Videos/film.mkv", false},      // already the home's path
        {"/home/ann", false},
        {"/srv/annex/film.mkv", false},            // a name that only begins like it
        {"/r/a", false},
        {"/srv/volume/Videos/film.mkv", true},     // the folder mounted on the home
        {"/srv/volume", true},
        {"/mnt/other/volume-2/x", false},          // a mount elsewhere
    };
    // The home is a bind mount of /srv/volume; /mnt/other one of /data/volume-2.
    TempDir dir;
    dir.write("mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "40 22 8:1 /srv/volume /home/ann rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "41 22 8:1 /data/volume-2 /mnt/other rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    const HomeFolderNames names = HomeFolderNames::read(folders, dir / "mountinfo");
    for (const auto& each : cases) {
        EXPECT_EQ(mayLieInAHomeNamedOtherwise({FileURL{each.path, false}}, names), each.may) << each.path;
    }
    // One such item among others is enough; no home, nothing.
    EXPECT_TRUE(mayLieInAHomeNamedOtherwise({FileURL{"/r/a", false}, FileURL{"/srv/ann/b", false}}, names));
    EXPECT_FALSE(mayLieInAHomeNamedOtherwise({FileURL{"/srv/ann/b", false}},
                                             HomeFolderNames::read(platform::BaseFolders{}, dir / "mountinfo")));
}

// The home on the disk, written through a link or by its own path, and a
// written mount table: the names are read with the folders resolved, and
// a mount's root is read as a path inside its file system.
TEST(HomeNamedTrash, AHomeWrittenThroughALinkOrMountedElsewhereMayNeedTheHomesName) {
    TempDir dir;
    const std::string t = std::filesystem::canonical(dir.path()).string();
    dir.mkdir("disk/home/ann");
    dir.symlink(t + "/disk/home/ann", "me");
    const struct {
        const char* what;
        std::string home;       // HOME as written
        std::string mountinfo;  // below the root file system's line
        std::vector<std::pair<std::string, bool>> paths;
    } cases[] = {
        {"HOME through a link to a bind mount point of another name",
         t + "/me",
         "40 22 8:1 /srv/volume " + t + "/disk/home/ann rw - ext4 /dev/sda1 rw\n",
         {{"/x/srv/volume/film.mkv", true}, {"/x/srv/volume", true}, {"/x/srv/other/film.mkv", false},
          {t + "/me/film.mkv", false}, {t + "/disk/home/ann/film.mkv", false}}},
        {"the home bind-mounted elsewhere, HOME its own path on its own file system",
         t + "/disk/home/ann",
         // The home's file system is mounted at <t>/disk: the home is /home/ann
         // inside it. /b shows it whole; /c shows a folder of that path on
         // another file system, /e one of the root file system's path text.
         "30 22 8:2 / " + t + "/disk rw - ext4 /dev/sdb1 rw\n"
         "50 22 8:2 /home/ann /b rw - ext4 /dev/sdb1 rw\n"
         "51 22 8:1 /home/ann /c rw - ext4 /dev/sda1 rw\n"
         "52 22 8:2 " + t + "/disk/home/ann /e rw - ext4 /dev/sdb1 rw\n",
         {{"/b/film.mkv", true}, {"/b", true}, {"/c/film.mkv", false}, {"/e/film.mkv", false},
          {t + "/disk/home/ann/film.mkv", false}}},
        {"the home bind-mounted elsewhere, on the root file system",
         t + "/disk/home/ann",
         "50 22 8:1 " + t + "/disk/home/ann /mnt/b rw - ext4 /dev/sda1 rw\n",
         {{"/mnt/b/film.mkv", true}, {"/mnt/other/film.mkv", false}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        dir.write("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + each.mountinfo);
        platform::BaseFolders folders;
        folders.home = each.home;
        const HomeFolderNames names = HomeFolderNames::read(folders, dir / "mountinfo");
        for (const auto& [path, may] : each.paths) {
            EXPECT_EQ(mayLieInAHomeNamedOtherwise({FileURL{path, false}}, names), may) << path;
        }
    }
}

// real/ is scanned; the home is written link/ann (link -> real).
class HomeNamedRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.writeSize("real/ann/Photos/beach.jpg", 900);
        dir.writeSize("real/ann/Photos/beach copy.jpg", 900);
        dir.writeSize("real/other/beach.jpg", 900);
        real = std::filesystem::canonical(dir / "real").string();
        link = std::filesystem::canonical(dir.path()).string() + "/link";
        dir.symlink(real, "link");
        ScanOptions options = ScanOptions::defaults();
        options.workerCount = 1;
        auto scanned = DiskScanner().scan(real, options);
        ASSERT_TRUE(scanned.ok());
        const NodeRef root = scanned.value().root;
        folders = FoldersNamedOtherwise::find(root, {link + "/ann"}, [root](const std::string& path) -> NodeRef {
            const FileNode* node = root->node(path);
            return node != nullptr ? NodeRef(root, node) : nullptr;
        });
        ASSERT_FALSE(folders.isEmpty());
    }
    TempDir dir;
    std::string real;
    std::string link;
    FoldersNamedOtherwise folders;
};

TEST_F(HomeNamedRequestTest, ItemsAndTheCopiesTheirGuardsNameGoByTheHomesPath) {
    const std::vector<FileURL> asked = {FileURL{real + "/ann/Photos/beach copy.jpg", false},
                                        FileURL{real + "/other/beach.jpg", false},
                                        FileURL{real + "/ann/Photos", true, 2}};
    auto copies = std::make_shared<const std::vector<platform::TrashCopy>>(std::vector<platform::TrashCopy>{
        {real + "/ann/Photos/beach.jpg", {}}, {real + "/ann/Photos/beach copy.jpg", {}}, {real + "/other/beach.jpg", {}}});
    TrashGuards guards = {platform::TrashGuard{{}, copies}, platform::TrashGuard{{}, copies}, std::nullopt};
    const HomeNamedRequest request = namedByHome(asked, guards, folders);

    ASSERT_EQ(request.urls.size(), 3u);
    EXPECT_EQ(request.urls[0], (FileURL{link + "/ann/Photos/beach copy.jpg", false}));
    EXPECT_EQ(request.urls[1], asked[1]);
    EXPECT_EQ(request.urls[2], (FileURL{link + "/ann/Photos", true, 2}));
    ASSERT_EQ(request.guards.size(), 3u);
    ASSERT_TRUE(request.guards[0] && request.guards[1]);
    // One renamed list, shared as before; the caller's list is left as it was.
    EXPECT_EQ(request.guards[0]->copies, request.guards[1]->copies);
    std::vector<std::string> paths;
    for (const platform::TrashCopy& copy : *request.guards[0]->copies) paths.push_back(copy.path);
    EXPECT_EQ(paths, (std::vector<std::string>{link + "/ann/Photos/beach.jpg", link + "/ann/Photos/beach copy.jpg",
                                               real + "/other/beach.jpg"}));
    EXPECT_EQ(copies->front().path, real + "/ann/Photos/beach.jpg");
    EXPECT_FALSE(request.guards[2]);

    // The answer names every item as it was asked for, the progress kept.
    auto progress = std::make_shared<TrashProgress>();
    std::optional<TrashResult> told;
    const TrashCompletion done =
        answeredAsRequested(TrashCompletion([&](TrashResult result) { told = std::move(result); }, progress),
                            request.requested);
    EXPECT_EQ(done.progress(), progress);
    done(TrashResult{{request.urls[0], request.urls[1]}, {{request.urls[2], "No."}}, false, std::nullopt});
    ASSERT_TRUE(told);
    EXPECT_EQ(told->succeeded, (std::vector<FileURL>{asked[0], asked[1]}));
    ASSERT_EQ(told->failed.size(), 1u);
    EXPECT_EQ(told->failed[0].first, asked[2]);
    EXPECT_EQ(told->failed[0].second, "No.");
}

TEST_F(HomeNamedRequestTest, ARequestWithNothingInsideGoesAsItIs) {
    const std::vector<FileURL> asked = {FileURL{real + "/other/beach.jpg", false}};
    const HomeNamedRequest request = namedByHome(asked, {}, folders);
    EXPECT_EQ(request.urls, asked);
    EXPECT_EQ(request.requested, nullptr);
    EXPECT_EQ(namedByHome(asked, {}, FoldersNamedOtherwise()).urls, asked);
}

}  // namespace
}  // namespace tarnwick
