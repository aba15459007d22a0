// AppModel: a move reaches its nodes by what the move found of its items,
// whatever form of the path the screen wrote; a tree read during the move
// keeps what was written at a moved path since; every move and an Empty
// Trash that changed the shown tree say Rescan; and what came back from the
// Trash is in the tree again at the next Refresh.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "Support/TempDir.h"
#include "Support/TreeOracle.h"
#include "Tarnwick/Models/NodeResolver.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick::testing {
namespace {

using AppModelMoveIdentity = AppModelFixture;

bool isComplete(const AppModel& m) { return m.scanRoad().scanState().kind() == ScanState::Kind::complete; }

std::string homePath() { return std::filesystem::canonical(QFile::encodeName(testHome()).toStdString()); }

// Answers the Trash action with the real Trash of `home`, telling what the
// move found of each item as the application's file actions do.
std::function<TrashResult(const std::vector<FileURL>&)> realTrash(const std::string& home) {
    return [home](const std::vector<FileURL>& urls) {
        TrashResult result;
        std::vector<std::string> paths;
        for (const FileURL& url : urls) paths.push_back(url.path);
        const std::vector<TrashOutcome> outcomes = TrashService(home).moveToTrash(paths);
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (outcomes[i].succeeded()) {
                result.succeeded.push_back(urls[i]);
                result.movedItems.push_back(outcomes[i].moved);
            } else {
                result.failed.emplace_back(urls[i], *outcomes[i].failure);
            }
        }
        return result;
    };
}

std::shared_ptr<const ScanResult> scanned(AppModel& m, const std::string& root) {
    m.scanRoad().scan(ScanTarget::folder(root));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isComplete(m); }, 10000));
    return m.scanRoad().scanState().result();
}

// Every screen's road, and Explore's: what moved is in the removed set, the
// window's banner tells the move (replacing an older one) and a rescan is
// asked for; the paths were written through a link to the scanned folder, as
// a home reached through a link names them.
TEST_F(AppModelMoveIdentity, EveryScreensMoveThroughALinkReachesItsNodeAndSaysRescan) {
    struct Road {
        const char* what;
        std::function<void(AppModel&, std::vector<FileURL>, std::function<void()>)> move;
    };
    const std::vector<Road> roads = {
        {"Space Savers and Applications (the trash action)",
         [](AppModel& m, std::vector<FileURL> urls, std::function<void()> done) {
             m.screenTrashAction()(std::move(urls), true, [done](TrashResult) { done(); });
         }},
        {"Duplicates (the guarded trash action)",
         [](AppModel& m, std::vector<FileURL> urls, std::function<void()> done) {
             TrashGuards guards(urls.size());
             m.screenGuardedTrashAction()(std::move(urls), std::move(guards), true,
                                          [done](TrashResult) { done(); });
         }},
        {"the cleanup queue", [](AppModel& m, std::vector<FileURL> urls, std::function<void()> done) {
             m.cleanup().enqueueURLs(urls);
             m.moveQueueToTrash(std::move(done));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        TempDir dir;
        dir.writeSize("real/.cache/krita/blob", 40'000);
        dir.writeSize("real/Applications/krita.AppImage", 60'000);
        dir.symlink(dir / "real", "home");
        const std::string real = std::filesystem::canonical(dir / "real");
        const std::string link = dir / "home";
        trashAnswer = realTrash(link);
        AppModel& m = makeModel();
        const auto scan = scanned(m, real);
        ASSERT_TRUE(scan);
        m.cleanup().setBanner(std::string("holiday.mp4 moved to Trash. Rescan to refresh."));
        m.scanRoad().setNeedsRescan(false);

        bool answered = false;
        road.move(m, {FileURL{link + "/.cache/krita", true}, FileURL{link + "/Applications/krita.AppImage", false}},
                  [&] { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }));
        settle();
        NodeResolver resolver(scan->root);
        for (const char* moved : {"/.cache/krita", "/Applications/krita.AppImage"}) {
            const NodeRef node = resolver.node(real + moved);
            ASSERT_TRUE(node) << moved;
            EXPECT_TRUE(m.cleanup().removedNodes().containsExactly(*node)) << moved;
            EXPECT_EQ(m.size(*node), 0) << moved;
        }
        const SizeMode mode = m.mirrors().sizeMode();
        EXPECT_EQ(m.size(*scan->root), scan->root->countedSize(mode) -
                                           resolver.node(real + "/.cache/krita")->countedSize(mode) -
                                           resolver.node(real + "/Applications/krita.AppImage")->countedSize(mode));
        EXPECT_EQ(m.cleanup().banner(), std::optional<std::string>("2 items moved to Trash. Rescan to refresh."));
        EXPECT_TRUE(m.scanRoad().needsRescan());
        model.reset();
        settle();
    }
}

// A rescan during a move: the new scan reads a file written at the moved
// path after the move; the move's answer, landing on that tree, leaves it.
TEST_F(AppModelMoveIdentity, AFileWrittenAtAMovedPathDuringARescanStays) {
    TempDir dir;
    dir.writeSize("films/holiday.mp4", 50'000);
    dir.writeSize("films/other.mp4", 10'000);
    const std::string root = std::filesystem::canonical(dir.path());
    const std::string moved = root + "/films/holiday.mp4";
    const auto move = realTrash(root);
    trashAnswer = [&](const std::vector<FileURL>& urls) {
        TrashResult result = move(urls);
        // An application writes a new file at the emptied path at once.
        dir.writeSize("films/holiday.mp4", 70'000);
        return result;
    };
    AppModel& m = makeModel();
    ASSERT_TRUE(scanned(m, root));
    bool answered = false;
    m.screenTrashAction()({FileURL{moved, false}}, true, [&](TrashResult) { answered = true; });
    // The rescan starts before the answer lands.
    m.scanRoad().scan(ScanTarget::folder(root));
    ASSERT_TRUE(waitFor([&] { return answered && isComplete(m); }));
    settle();
    const auto scan = m.scanRoad().scanState().result();
    const NodeRef node = NodeResolver(scan->root).node(moved);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->size(), 70'000);
    EXPECT_FALSE(m.cleanup().removedNodes().contains(*node));
    EXPECT_EQ(m.size(*node), node->countedSize(m.mirrors().sizeMode()));
}

// Empty Trash with the Trash inside the scanned home: what it deleted leaves
// the tree at once, the banner is the emptying's own and the Rescan button
// shows.
TEST_F(AppModelMoveIdentity, EmptyTrashPutsWhatItDeletedInTheRemovedSetAndAsksForARescan) {
    const std::string home = homePath();
    TempDir scratch;
    std::filesystem::create_directories(home + "/Videos");
    {
        const int fd = ::open((home + "/Videos/holiday.mp4").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 80'000), 0);
        ::close(fd);
    }
    ASSERT_TRUE(TrashService(home).moveToTrash(home + "/Videos/holiday.mp4").succeeded());
    const std::string trash = platform::homeTrashFolder(home);
    emptyTrashAnswer = [trash] {
        const auto report =
            platform::emptyTrashFolder(trash, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        return report.failures.empty() ? EmptyTrashResult::emptied(report.removedItems)
                                       : EmptyTrashResult::failed(report.failures.front());
    };
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    NodeResolver resolver(scan->root);
    const NodeRef item = resolver.node(trash + "/files/holiday.mp4");
    const NodeRef info = resolver.node(trash + "/info/holiday.mp4.trashinfo");
    ASSERT_TRUE(item && info);
    const std::int64_t before = m.size(*scan->root);
    EXPECT_FALSE(m.scanRoad().needsRescan());

    bool done = false;
    m.emptyTrash([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    settle();
    EXPECT_TRUE(m.cleanup().removedNodes().containsExactly(*item));
    EXPECT_TRUE(m.cleanup().removedNodes().containsExactly(*info));
    EXPECT_FALSE(m.cleanup().removedNodes().contains(*resolver.node(trash + "/files")));
    EXPECT_EQ(m.size(*item), 0);
    EXPECT_EQ(m.size(*scan->root), before - item->countedSize(m.mirrors().sizeMode()) -
                                        info->countedSize(m.mirrors().sizeMode()));
    EXPECT_TRUE(m.scanRoad().needsRescan());
    EXPECT_EQ(m.cleanup().banner(), std::optional<std::string>("Trash emptied \u2014 1 item removed."));
}

// Refresh after a put-back: the item is in the tree again, the user caches
// count the rest of the cache folder once, and the restored cache is
// offered again.
TEST_F(AppModelMoveIdentity, RefreshAfterAPutBackTakesTheItemOutOfTheRemovedSet) {
    const std::string home = homePath();
    const auto place = [](const std::string& path, std::int64_t size) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, size), 0);
        ::close(fd);
    };
    place(home + "/.cache/mozilla/firefox/profile/cache2/entries/blob", 120 << 20);
    place(home + "/.cache/fontconfig/blob", 60 << 20);
    trashAnswer = realTrash(home);
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    auto& savers = *m.screens().get<SpaceSaversModel>();
    const auto loaded = [&] { return spaceSaversSettled(savers); };
    const auto findingOf = [&](SpaceSaverKind kind) -> const SpaceSaverFinding* {
        for (const SpaceSaverFinding& finding : savers.findings()) {
            if (finding.kind == kind) return &finding;
        }
        return nullptr;
    };
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    ASSERT_NE(findingOf(SpaceSaverKind::applicationCaches), nullptr);
    const std::int64_t userCachesBefore = findingOf(SpaceSaverKind::userCaches)
                                              ? findingOf(SpaceSaverKind::userCaches)->allocatedSize
                                              : -1;
    savers.setSelectedIDs({findingOf(SpaceSaverKind::applicationCaches)->id});
    savers.trashSelected(scan);
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1; }));
    ASSERT_TRUE(waitFor(loaded));
    settle();
    const NodeRef mozilla = NodeResolver(scan->root).node(home + "/.cache/mozilla/firefox");
    ASSERT_TRUE(mozilla);
    ASSERT_TRUE(m.cleanup().removedNodes().contains(*mozilla));

    // Put back as a restore tool does: renamed to where it was.
    const std::string trash = platform::homeTrashFolder(home);
    ASSERT_EQ(std::rename((trash + "/files/firefox").c_str(), (home + "/.cache/mozilla/firefox").c_str()), 0);
    std::filesystem::remove(trash + "/info/firefox.trashinfo");

    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    settle();
    EXPECT_FALSE(m.cleanup().removedNodes().contains(*mozilla));
    EXPECT_EQ(m.size(*mozilla), mozilla->countedSize(m.mirrors().sizeMode()));
    ASSERT_NE(findingOf(SpaceSaverKind::applicationCaches), nullptr);
    const SpaceSaverFinding* userCaches = findingOf(SpaceSaverKind::userCaches);
    ASSERT_NE(userCaches, nullptr);
    EXPECT_EQ(userCaches->allocatedSize, userCachesBefore);
}

// --- Every figure after real moves, against a fresh scan ---------------------

// A home with something for each screen: a file with two names in one folder
// and one with names in two sibling folders, a browser cache, an installer,
// a photo and its copy, and an AppImage.
void makeOracleHome(const std::string& home) {
    const auto file = [&](const std::string& relative, std::int64_t size) {
        std::filesystem::create_directories(std::filesystem::path(home + relative).parent_path());
        const int fd = ::open((home + relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative;
        ASSERT_EQ(::posix_fallocate(fd, 0, size), 0) << relative;
        ::close(fd);
    };
    file("/Videos/film.mkv", 300'000);
    ASSERT_EQ(::link((home + "/Videos/film.mkv").c_str(), (home + "/Videos/film (backup).mkv").c_str()), 0);
    file("/Videos/notes.txt", 5'000);
    file("/B/x.bin", 200'000);
    std::filesystem::create_directories(home + "/A");
    ASSERT_EQ(::link((home + "/B/x.bin").c_str(), (home + "/A/x.bin").c_str()), 0);
    // Large enough for the cards to offer them.
    file("/.cache/mozilla/firefox/cache2/blob", 120 * 1024 * 1024);
    file("/.cache/fontconfig/blob", 60 * 1024 * 1024);
    file("/Downloads/tool-a_1.0_amd64.deb", 40 * 1024 * 1024);
    file("/Downloads/tool-b_1.0_amd64.deb", 40 * 1024 * 1024);
    file("/Photos/beach.jpg", 90'000);
    std::filesystem::copy_file(home + "/Photos/beach.jpg", home + "/Photos/beach copy.jpg");
    file("/Applications/Tool-1.0.AppImage", 400'000);
    std::filesystem::create_directories(platform::homeTrashFolder(home) + "/files");
    std::filesystem::create_directories(platform::homeTrashFolder(home) + "/info");
}

// Every node of the shown tree, read through the removed set in every size
// mode, equals a fresh scan of the disk, the Trash folder left out of both;
// and so does the window's figure of the scanned folder in each mode.
void expectTreeAsOnDisk(AppModel& m, const ScanResult& scan, const std::string& home, const std::string& label) {
    const std::string trash = platform::homeTrashFolder(home);
    RemovedNodes leftOut = m.cleanup().removedNodes();
    // The Trash lies in the home unless the test environment's data folder
    // is elsewhere.
    const NodeRef trashNode = NodeResolver(scan.root).node(trash);
    ScanOptions options;
    if (trashNode) {
        leftOut.insert(trashNode);
        options.excludedPaths.insert(trash);
    }
    // Only what the fixture made is compared: the application's own files
    // at the home's top (its settings, in the test home) come and go.
    // .local holds the Trash and what the application keeps of its own.
    const std::set<std::string, std::less<>> made = {"A", "Applications", "B", "Downloads", "Photos", "Videos", ".cache"};
    std::vector<std::string> others;
    NodeList leftOutOfWindow;
    if (trashNode && !trash.starts_with(home + "/.local/")) leftOutOfWindow.push_back(trashNode);
    for (const FileNode* child : scan.root->children()) {
        if (!made.contains(child->name())) {
            leftOut.insert(NodeRef(scan.root, child));
            leftOutOfWindow.emplace_back(scan.root, child);
            others.push_back(child->path());
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
        if (!made.contains(entry.path().filename().string())) others.push_back(entry.path().string());
    }
    options.excludedPaths.insert(others.begin(), others.end());
    auto fresh = ScanEngine(home, options, true).run();
    ASSERT_TRUE(fresh.ok()) << label;
    RemovedNodes freshLeftOut;
    if (const FileNode* freshTrash = trashNode ? fresh->root->node(trash) : nullptr)
        freshLeftOut.insert(NodeRef(fresh->root, freshTrash));
    for (const std::string& path : others) {
        if (const FileNode* node = fresh->root->node(path)) freshLeftOut.insert(NodeRef(fresh->root, node));
    }
    expectSameFigures(scan.root, leftOut, fresh->root, freshLeftOut, label);
    ::testing::Test::RecordProperty("trashInside", trashNode ? "yes" : "no");
    // The window reads the same answer, less the Trash, which the tree does
    // not read again, and what was left out above.
    for (const SizeMode mode : kAllSizeModes) {
        m.mirrors().setSizeMode(mode);
        std::int64_t window = m.size(*scan.root);
        for (const NodeRef& node : leftOutOfWindow) window -= m.size(*node);
        EXPECT_EQ(window, freshLeftOut.remainingSize(*fresh->root, mode))
            << label << " in mode " << static_cast<int>(mode);
    }
}

// Each screen's road moves for real, with the paths written by the home's
// real path or through a link to it, as a home reached through /home → /var/home
// is written; Space Savers' own road, which names its places by the home
// itself, is the next test.
class AppModelMoveOracle : public AppModelFixture {
  protected:
    // The Trash is the data folder's: the test environment's, outside the
    // home, or the home's own.
    void moveOnEveryRoad(bool trashInside);
};

void AppModelMoveOracle::moveOnEveryRoad(bool trashInside) {
    struct Road {
        const char* what;
        std::vector<std::string> moved;  // relative to the home
        bool guarded;                    // the guarded action (Duplicates)
        bool fromExplore;                // Explore's own road: the node itself
    };
    const std::vector<Road> roads = {
        {"Explore, the name carrying a linked file's bytes", {"/Videos/film (backup).mkv"}, false, true},
        {"Explore, a folder holding one name of a linked file", {"/A"}, false, true},
        {"Duplicates, a copy and a name of a linked file", {"/Photos/beach copy.jpg", "/B/x.bin"}, true, false},
        {"Applications, an AppImage and its cache", {"/Applications/Tool-1.0.AppImage", "/.cache/mozilla"}, false,
         false},
    };
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const std::shared_ptr<void> restore(nullptr, [&](void*) { qputenv("XDG_DATA_HOME", dataHome); });
    for (const bool throughLink : {false, true}) {
        for (const Road& road : roads) {
            if (road.fromExplore && throughLink) continue;
            const std::string label = std::string(road.what) + (throughLink ? ", through a link" : "") +
                                      (trashInside ? ", the Trash in the home" : "");
            SCOPED_TRACE(label);
            TempDir dir;
            const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
            qputenv("XDG_DATA_HOME", trashInside ? QByteArray::fromStdString(home + "/.local/share") : dataHome);
            makeOracleHome(home);
            if (HasFatalFailure()) return;
            ASSERT_EQ(platform::homeTrashFolder(home).starts_with(home + "/"), trashInside);
            std::string written = home;
            if (throughLink) {
                written = std::filesystem::canonical(dir.path()).string() + "/var-home";
                std::filesystem::create_directory_symlink(home, written);
            }
            trashAnswer = realTrash(home);
            AppModel& m = makeModel();
            const auto scan = scanned(m, home);
            ASSERT_TRUE(scan);
            bool answered = false;
            if (road.fromExplore) {
                const NodeRef node = NodeResolver(scan->root).node(home + road.moved.front());
                ASSERT_TRUE(node);
                m.trash(node);
                answered = waitFor([&] { return m.cleanup().removedNodes().contains(*node); });
            } else {
                std::vector<FileURL> urls;
                for (const std::string& moved : road.moved)
                    urls.push_back(FileURL{written + moved, std::filesystem::is_directory(home + moved)});
                const auto done = [&](TrashResult result) {
                    EXPECT_EQ(result.succeeded.size(), road.moved.size());
                    answered = true;
                };
                if (road.guarded) {
                    TrashGuards guards(urls.size());
                    m.screenGuardedTrashAction()(std::move(urls), std::move(guards), true, done);
                } else {
                    m.screenTrashAction()(std::move(urls), true, done);
                }
                answered = waitFor([&] { return answered; });
            }
            ASSERT_TRUE(answered);
            settle();
            for (const std::string& moved : road.moved)
                ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home + moved))) << moved;
            expectTreeAsOnDisk(m, *scan, home, label);
            EXPECT_TRUE(m.scanRoad().needsRescan());
            model.reset();
            settle();
        }
    }
}

TEST_F(AppModelMoveOracle, EveryScreensMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) { moveOnEveryRoad(false); }
TEST_F(AppModelMoveOracle, EveryScreensMoveToATrashInTheHomeLeavesTheFiguresOfAFreshScan) { moveOnEveryRoad(true); }

// Space Savers' own road: the cards named by the home, a cache and an
// installer moved; then the tree reads as a fresh scan.
TEST_F(AppModelMoveIdentity, ASpaceSaversMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) {
    const std::string home = homePath();
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    trashAnswer = realTrash(home);
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    auto& savers = *m.screens().get<SpaceSaversModel>();
    const auto loaded = [&] { return spaceSaversSettled(savers); };
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    IdentifierSet ids;
    for (const SpaceSaverFinding& finding : savers.findings()) {
        if (finding.kind == SpaceSaverKind::applicationCaches || finding.kind == SpaceSaverKind::installerArchives)
            ids.insert(finding.id);
    }
    ASSERT_EQ(ids.size(), 2u);
    savers.setSelectedIDs(ids);
    savers.trashSelected(scan);
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1; }));
    ASSERT_TRUE(waitFor(loaded));
    settle();
    ASSERT_FALSE(std::filesystem::exists(home + "/Downloads/tool-a_1.0_amd64.deb"));
    expectTreeAsOnDisk(m, *scan, home, "Space Savers");
}

}  // namespace
}  // namespace tarnwick::testing
