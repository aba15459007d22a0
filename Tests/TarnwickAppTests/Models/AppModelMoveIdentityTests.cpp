// AppModel: a move reaches its nodes by what the move found of its items,
// whatever form of the path the screen wrote; a tree read during the move
// keeps what was written at a moved path since; every move and an Empty
// Trash that changed the shown tree say Rescan; what came back from the
// Trash is in the tree again at the next Refresh; and after real moves from
// every screen, on a home by its real path, through a link and scanned
// through a bind mount, every figure of the tree is a fresh scan's.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "Support/ChildProcess.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/TempDir.h"
#include "Support/TreeOracle.h"
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/DuplicatesModel.h"
#include "Tarnwick/Models/NodeResolver.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Store/CleanupRule.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick::testing {
namespace {

// Where a fixture home lies: as the screens write it, as the scanned tree
// names it (the same folder through a link or a bind mount, or the very same
// path), and the folder that was scanned (the home or a folder above it).
struct OracleHome {
    std::string written;
    std::string named;
    std::string scanned;
    // The Trash, as the tree names it.
    std::string trash;
    // A home scanned as itself by one path.
    static OracleHome at(const std::string& home);
};

// One screen's road of a move, for the oracle of every figure.
struct Road {
    const char* what;
    std::vector<std::string> moved;  // relative to the home
    bool guarded;                    // the guarded action (Duplicates)
    bool fromExplore;                // the tree's own nodes, as Explore names them
    bool queued;                     // Explore's nodes through the cleanup queue
};

class AppModelMoveIdentity : public AppModelFixture {
  protected:
    // Moves `road`'s items for real on a new model over the fixture home at
    // `where`, scanned at `where.scanned`, and compares every figure with a
    // fresh scan; the model is gone afterwards.
    void moveOnRoad(const Road& road, const OracleHome& where, const std::string& label);
    // Selects what moves on the loaded Space Savers screen.
    using SpaceSaversChoice =
        std::function<void(SpaceSaversModel& savers, const std::shared_ptr<const ScanResult>& scan)>;
    // Space Savers' road: what `choose` selects moves, the `moved` items
    // (relative to the home) are gone, and the tree reads as a fresh scan.
    void moveFromSpaceSavers(const OracleHome& where, const std::string& label, const SpaceSaversChoice& choose,
                             const std::vector<std::string>& moved);
    // The cards' own road: the cards named by the home (HOME and the XDG
    // folders are the written home's); before the move the headline counts
    // each file once, then a cache and the installers move.
    void moveCardsFromSpaceSavers(const OracleHome& where, const std::string& label);
    // A cleanup rule's road: a rule matching the notes by their extension
    // offers the tree's node by the tree's path, and it moves.
    void moveFromARule(const OracleHome& where, const std::string& label);
};

// What the rule of `moveFromARule` matches, relative to the home.
const std::vector<std::string> kMatchedByTheRule = {"/Videos/notes.txt"};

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

// Refresh after a put-back also reads the sidebar's and the tray's Trash
// again, as the Trash card measures it: the two agree, down to an empty
// Trash, though no operation of the application's changed the Trash.
TEST_F(AppModelMoveIdentity, RefreshAfterAPutBackReadsTheTrashSummaryAsTheTrashCardDoes) {
    const std::string home = homePath();
    for (const char* name : {"a.iso", "b.iso"}) {
        std::filesystem::create_directories(home + "/Downloads");
        const int fd = ::open((home + "/Downloads/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, 3 << 20), 0);
        ::close(fd);
    }
    trashAnswer = realTrash(home);
    trashSummary = [home] { return homeTrashOnly(home).summary(DiskScanner()); };
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    auto& savers = *m.screens().get<SpaceSaversModel>();
    bool answered = false;
    m.screenTrashAction()({FileURL{home + "/Downloads/a.iso", false}, FileURL{home + "/Downloads/b.iso", false}},
                          true, [&](TrashResult) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    settle();

    const std::string trash = platform::homeTrashFolder(home);
    const struct {
        const char* restored;
        std::int64_t itemsLeft;
    } steps[] = {{"a.iso", 1}, {"b.iso", 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.restored);
        // Put back as a restore tool does: renamed to where it was.
        ASSERT_EQ(std::rename((trash + "/files/" + step.restored).c_str(),
                              (home + "/Downloads/" + step.restored).c_str()),
                  0);
        std::filesystem::remove(trash + "/info/" + std::string(step.restored) + ".trashinfo");
        savers.refresh(scan);
        ASSERT_TRUE(waitFor([&] { return spaceSaversSettled(savers); }));
        settle();
        const TrashSummary& summary = m.environment().trashSummary();
        EXPECT_EQ(summary.itemCount, step.itemsLeft);
        // What the refresh measured for the card (shown or not, by its
        // threshold) is what the sidebar reads.
        const TrashSummary measured = homeTrashOnly(home).summary(DiskScanner());
        EXPECT_EQ(summary.itemCount, measured.itemCount);
        EXPECT_EQ(summary.reclaimableSize, measured.reclaimableSize);
        if (const std::optional<SpaceSaverFinding> card = savers.trashFinding()) {
            EXPECT_EQ(summary.reclaimableSize, card->reclaimableSize);
        }
    }
}

// --- Every figure after real moves, against a fresh scan ---------------------

OracleHome OracleHome::at(const std::string& home) { return {home, home, home, platform::homeTrashFolder(home)}; }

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
void expectTreeAsOnDisk(AppModel& m, const ScanResult& scan, const OracleHome& where, const std::string& label) {
    const std::string& home = where.named;
    const std::string& trash = where.trash;
    ASSERT_TRUE(home == where.scanned || home.starts_with(where.scanned + "/")) << label;
    RemovedNodes leftOut = m.cleanup().removedNodes();
    // The Trash lies in the scanned folder unless the test environment's
    // data folder is elsewhere.
    NodeResolver resolver(scan.root);
    const NodeRef trashNode = resolver.node(trash);
    ScanOptions options;
    if (trashNode) {
        leftOut.insert(trashNode);
        options.excludedPaths.insert(trash);
    }
    // Only what the fixture made is compared: the application's own files
    // at the home's top (its settings, in the test home) come and go.
    // .local holds the Trash and what the application keeps of its own.
    // Above a home scanned from a folder higher up, only the folders that
    // lead to it are compared.
    const std::set<std::string, std::less<>> made = {"A", "Applications", "B", "Downloads", "Photos", "Videos", ".cache"};
    std::set<std::string> others;
    // The tree's own entries among them: one may be gone from the disk (a
    // settings file's temporary name, caught by the scan mid-write).
    std::map<std::string, NodeRef> otherNodes;
    const auto leaveOutBeside = [&](const std::string& folder, const auto& kept) {
        if (const NodeRef node = resolver.node(folder)) {
            for (const FileNode* child : node->children()) {
                if (kept(child->name())) continue;
                others.insert(child->path());
                otherNodes.emplace(child->path(), NodeRef(node, child));
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!kept(entry.path().filename().string())) others.insert(entry.path().string());
        }
    };
    leaveOutBeside(home, [&](std::string_view name) { return made.contains(name); });
    for (std::filesystem::path folder = home; folder.string() != where.scanned; folder = folder.parent_path()) {
        const std::string name = folder.filename().string();
        leaveOutBeside(folder.parent_path().string(), [&](std::string_view other) { return other == name; });
    }
    const auto underOther = [&](const std::string& path) {
        for (const std::string& other : others) {
            if (path.starts_with(other + "/")) return true;
        }
        return false;
    };
    NodeList leftOutOfWindow;
    if (trashNode && !underOther(trash)) leftOutOfWindow.push_back(trashNode);
    for (const std::string& path : others) {
        NodeRef node = resolver.node(path);
        if (const auto own = otherNodes.find(path); !node && own != otherNodes.end()) node = own->second;
        if (node) {
            leftOut.insert(node);
            if (!underOther(path)) leftOutOfWindow.push_back(node);
        }
    }
    options.excludedPaths.insert(others.begin(), others.end());
    auto fresh = ScanEngine(where.scanned, options, true).run();
    ASSERT_TRUE(fresh.ok()) << label;
    RemovedNodes freshLeftOut;
    if (const FileNode* freshTrash = trashNode ? fresh->root->node(trash) : nullptr)
        freshLeftOut.insert(NodeRef(fresh->root, freshTrash));
    for (const std::string& path : others) {
        if (const FileNode* node = fresh->root->node(path)) freshLeftOut.insert(NodeRef(fresh->root, node));
    }
    // An entry of the application's own that appeared at the home's top
    // after the listing above (a settings write's temporary name, written
    // while this scan ran) is none of the fixture's either.
    if (const FileNode* freshHome = fresh->root->node(home)) {
        for (const FileNode* child : freshHome->children()) {
            if (!made.contains(child->name()) && !others.contains(child->path()))
                freshLeftOut.insert(NodeRef(fresh->root, child));
        }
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

// Each screen's road, and Explore's: the name of a linked file that carries
// its bytes, a folder holding one name of another, a copy and a name of a
// linked file from Duplicates, an AppImage and its cache from Applications.
const std::vector<Road>& everyRoad() {
    static const std::vector<Road> roads = {
        {"Explore, the name carrying a linked file's bytes", {"/Videos/film (backup).mkv"}, false, true, false},
        {"Explore, a folder holding one name of a linked file", {"/A"}, false, true, false},
        {"the cleanup queue, a name of a linked file and a folder of Explore", {"/Videos/film.mkv", "/Photos"}, false,
         true, true},
        {"Duplicates, a copy and a name of a linked file", {"/Photos/beach copy.jpg", "/B/x.bin"}, true, false,
         false},
        {"Applications, an AppImage and its cache", {"/Applications/Tool-1.0.AppImage", "/.cache/mozilla"}, false,
         false, false},
    };
    return roads;
}

void AppModelMoveIdentity::moveOnRoad(const Road& road, const OracleHome& where, const std::string& label) {
    SCOPED_TRACE(label);
    trashAnswer = realTrash(where.written);
    AppModel& m = makeModel();
    const auto scan = scanned(m, where.scanned);
    ASSERT_TRUE(scan);
    bool answered = false;
    if (road.queued) {
        for (const std::string& moved : road.moved) {
            const NodeRef node = NodeResolver(scan->root).node(where.named + moved);
            ASSERT_TRUE(node) << moved;
            m.cleanup().enqueue(node);
        }
        m.moveQueueToTrash([&] { answered = true; });
        answered = waitFor([&] { return answered; });
    } else if (road.fromExplore) {
        const NodeRef node = NodeResolver(scan->root).node(where.named + road.moved.front());
        ASSERT_TRUE(node);
        m.trash(node);
        answered = waitFor([&] { return m.cleanup().removedNodes().contains(*node); });
    } else {
        // Duplicates offers the tree's nodes by the tree's paths; Applications
        // finds its items on the disk by the home's.
        const std::string& base = road.guarded ? where.named : where.written;
        std::vector<FileURL> urls;
        for (const std::string& moved : road.moved)
            urls.push_back(FileURL{base + moved, std::filesystem::is_directory(where.named + moved)});
        const auto done = [&](TrashResult result) {
            EXPECT_EQ(result.succeeded.size(), road.moved.size());
            for (const auto& [url, why] : result.failed) ADD_FAILURE() << url.path << ": " << why;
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
        ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(where.named + moved))) << moved;
    expectTreeAsOnDisk(m, *scan, where, label);
    EXPECT_TRUE(m.scanRoad().needsRescan());
    model.reset();
    settle();
}

// Each screen's road moves for real, with the paths written by the home's
// real path or through a link to it, as a home reached through /home → /var/home
// is written; Space Savers' own road, which names its places by the home
// itself, is the next test.
struct Emptying;
class AppModelMoveOracle : public AppModelMoveIdentity {
  protected:
    // The Trash is the data folder's: the test environment's, outside the
    // home, or the home's own.
    void moveOnEveryRoad(bool trashInside);
    // Empties the Trash for real on `road` (see the Empty Trash rows).
    void emptyOnRoad(const Emptying& road);
};

void AppModelMoveOracle::moveOnEveryRoad(bool trashInside) {
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const std::shared_ptr<void> restore(nullptr, [&](void*) { qputenv("XDG_DATA_HOME", dataHome); });
    for (const bool throughLink : {false, true}) {
        for (const Road& road : everyRoad()) {
            if (road.fromExplore && throughLink) continue;
            const std::string label = std::string(road.what) + (throughLink ? ", through a link" : "") +
                                      (trashInside ? ", the Trash in the home" : "");
            TempDir dir;
            const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
            qputenv("XDG_DATA_HOME", trashInside ? QByteArray::fromStdString(home + "/.local/share") : dataHome);
            makeOracleHome(home);
            if (HasFatalFailure()) return;
            ASSERT_EQ(platform::homeTrashFolder(home).starts_with(home + "/"), trashInside);
            OracleHome where = OracleHome::at(home);
            if (throughLink) {
                where.written = std::filesystem::canonical(dir.path()).string() + "/var-home";
                std::filesystem::create_directory_symlink(home, where.written);
            }
            moveOnRoad(road, where, label);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(AppModelMoveOracle, EveryScreensMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) { moveOnEveryRoad(false); }
TEST_F(AppModelMoveOracle, EveryScreensMoveToATrashInTheHomeLeavesTheFiguresOfAFreshScan) { moveOnEveryRoad(true); }

// The bytes that moving everything the cards offer would free, measured on
// the disk: each offered item once by its identity, whatever path names it,
// and an item inside another offered one as part of that one. The Trash's
// card stands for its items by its own figure. (A file whose names lie in two
// different offered items is not counted: the fixture offers none.)
std::int64_t offeredOnDisk(const SpaceSaversModel& savers) {
    struct Offered {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    std::vector<Offered> offered;
    std::int64_t trash = 0;
    for (const FindingList* list : {&savers.autopilotFindings(), &savers.findings()}) {
        for (const SpaceSaverFinding& finding : *list) {
            if (!finding.sizeIsKnown) continue;
            if (finding.kind == SpaceSaverKind::trash) {
                trash += finding.reclaimableSize;
                continue;
            }
            for (const auto* paths : {&finding.paths, &finding.unlistedPaths}) {
                for (const std::string& path : *paths) {
                    struct stat info {};
                    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << finding.id << " offers " << path;
                    offered.push_back({path, info.st_dev, info.st_ino});
                }
            }
        }
    }
    const auto isOffered = [&](const struct stat& info, std::size_t before) {
        for (std::size_t i = 0; i < before; ++i) {
            if (offered[i].device == info.st_dev && offered[i].inode == info.st_ino) return true;
        }
        return false;
    };
    std::int64_t total = trash;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        struct stat own {};
        if (::lstat(offered[i].path.c_str(), &own) != 0 || isOffered(own, i)) continue;
        bool inside = false;
        for (std::filesystem::path folder = std::filesystem::path(offered[i].path).parent_path();
             !inside && folder != folder.root_path(); folder = folder.parent_path()) {
            struct stat info {};
            inside = ::lstat(folder.c_str(), &info) == 0 && isOffered(info, offered.size());
        }
        if (!inside) total += DiskScanner().measure(offered[i].path, ScanOptions::defaults()).reclaimableSize;
    }
    return total;
}

void AppModelMoveIdentity::moveFromSpaceSavers(const OracleHome& where, const std::string& label,
                                               const SpaceSaversChoice& choose,
                                               const std::vector<std::string>& moved) {
    SCOPED_TRACE(label);
    trashAnswer = realTrash(where.written);
    AppModel& m = makeModel();
    const auto scan = scanned(m, where.scanned);
    ASSERT_TRUE(scan);
    auto& savers = *m.screens().get<SpaceSaversModel>();
    const auto loaded = [&] { return spaceSaversSettled(savers); };
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    choose(savers, scan);
    if (HasFatalFailure()) return;
    savers.trashSelected(scan);
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1; }));
    ASSERT_TRUE(waitFor(loaded));
    settle();
    for (const std::string& item : moved)
        ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(where.named + item))) << item;
    expectTreeAsOnDisk(m, *scan, where, label);
    EXPECT_TRUE(m.scanRoad().needsRescan());
    model.reset();
    settle();
}

void AppModelMoveIdentity::moveCardsFromSpaceSavers(const OracleHome& where, const std::string& label) {
    const auto choose = [](SpaceSaversModel& savers, const std::shared_ptr<const ScanResult>&) {
        // Each file counts once in the headline, whatever form of its path a
        // card named it by.
        EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
        RecordProperty("headline", std::to_string(savers.reclaimableTotal()));
        IdentifierSet ids;
        for (const SpaceSaverFinding& finding : savers.findings()) {
            if (finding.kind == SpaceSaverKind::applicationCaches ||
                finding.kind == SpaceSaverKind::installerArchives)
                ids.insert(finding.id);
        }
        ASSERT_EQ(ids.size(), 2u);
        savers.setSelectedIDs(ids);
    };
    moveFromSpaceSavers(where, label, choose, {"/Downloads/tool-a_1.0_amd64.deb", "/.cache/mozilla/firefox"});
}

void AppModelMoveIdentity::moveFromARule(const OracleHome& where, const std::string& label) {
    const auto choose = [this, &where](SpaceSaversModel& savers, const std::shared_ptr<const ScanResult>& scan) {
        savers.saveRule(CleanupRule::make("notes", "Notes", true, std::nullopt, {}, {"txt"}, std::nullopt,
                                          std::nullopt, std::nullopt),
                        scan);
        ASSERT_TRUE(waitFor([&] { return spaceSaversSettled(savers); }));
        const std::string id = "autopilot.notes";
        const auto& offered = savers.autopilotFindings();
        const auto finding = std::find_if(offered.begin(), offered.end(),
                                          [&](const SpaceSaverFinding& each) { return each.id == id; });
        ASSERT_NE(finding, offered.end());
        EXPECT_EQ(finding->itemCount, static_cast<std::int64_t>(kMatchedByTheRule.size()));
        // Named by the home's path (as written, or resolved where it is
        // written through a link), as the cards name theirs.
        const std::shared_ptr<const std::vector<std::string>> paths = savers.autopilotPaths(id);
        ASSERT_NE(paths, nullptr);
        const std::string resolved = std::filesystem::canonical(where.written).string();
        for (const std::string& path : *paths)
            EXPECT_TRUE(path.starts_with(where.written + "/") || path.starts_with(resolved + "/")) << path;
        savers.setSelectedIDs({id});
    };
    moveFromSpaceSavers(where, label, choose, kMatchedByTheRule);
}

// A cleanup rule's road on a home scanned as itself.
TEST_F(AppModelMoveIdentity, ACleanupRulesMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) {
    TempDir dir;
    const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    moveFromARule(OracleHome::at(home), "a cleanup rule");
}

// Space Savers' own road on the test home (its XDG folders inside it).
TEST_F(AppModelMoveIdentity, ASpaceSaversMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) {
    const std::string home = homePath();
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    moveCardsFromSpaceSavers(OracleHome::at(home), "Space Savers");
}

// After a move on a screen's own road, driven through its model as the
// screen drives it, once the screen heard the answer: the `moved` items
// (relative to the home) are gone from the disk, the tree reads as a fresh
// scan, the window's banner tells the move and a rescan is asked for.
void expectMovedFromAScreen(AppModel& m, const ScanResult& scan, const OracleHome& where,
                            const std::vector<std::string>& moved, const std::string& label) {
    for (const std::string& item : moved)
        ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(where.named + item))) << item;
    expectTreeAsOnDisk(m, scan, where, label);
    const std::string count = moved.size() == 1 ? "1 item" : std::to_string(moved.size()) + " items";
    EXPECT_EQ(m.cleanup().banner(), std::optional<std::string>(count + " moved to Trash. Rescan to refresh."));
    EXPECT_TRUE(m.scanRoad().needsRescan());
}

// The Duplicates screen's road: a copy ticked in its group moves, and the
// group, which has one file left, goes.
TEST_F(AppModelMoveIdentity, ADuplicatesMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) {
    TempDir dir;
    const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    const OracleHome where = OracleHome::at(home);
    trashAnswer = realTrash(where.written);
    AppModel& m = makeModel();
    const auto scan = scanned(m, where.scanned);
    ASSERT_TRUE(scan);
    auto& duplicates = *m.screens().get<DuplicatesModel>();
    duplicates.setMinimumSize(1);
    duplicates.start(scan->root);
    ASSERT_TRUE(waitFor([&] { return duplicates.state() == DuplicatesModel::LoadState::done(); }));
    const NodeRef copy = NodeResolver(scan->root).node(home + "/Photos/beach copy.jpg");
    ASSERT_TRUE(copy);
    duplicates.toggleSelection(*copy);
    ASSERT_EQ(duplicates.selectedFiles().size(), 1u);
    duplicates.trashSelected();
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1 && !duplicates.isTrashing(); }));
    settle();
    EXPECT_EQ(duplicates.errorMessage(), std::nullopt);
    for (const DuplicateGroup& group : duplicates.groups()) {
        for (const NodeRef& file : group.files) EXPECT_NE(file.get(), copy.get()) << "the moved copy is still offered";
    }
    expectMovedFromAScreen(m, *scan, where, {"/Photos/beach copy.jpg"}, "Duplicates");
    model.reset();
    settle();
}

// The Applications screen's road: an AppImage moves with what its plan
// checks, and leaves the list.
TEST_F(AppModelMoveIdentity, AnApplicationsMoveLeavesTheFiguresOfAFreshScanInEverySizeMode) {
    const std::string home = homePath();
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    const OracleHome where = OracleHome::at(home);
    trashAnswer = realTrash(where.written);
    AppModel& m = makeModel();
    const auto scan = scanned(m, where.scanned);
    ASSERT_TRUE(scan);
    auto& applications = *m.screens().get<ApplicationsModel>();
    applications.load(scan);
    const auto tool = [&]() -> const InstalledApp* {
        for (const InstalledApp& app : applications.apps()) {
            if (app.name == "Tool") return &app;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return !applications.isLoadingApps() && tool() != nullptr; }));
    applications.select(*tool());
    ASSERT_TRUE(waitFor([&] { return !applications.isLoadingPlan() && applications.plan().has_value(); }));
    std::vector<std::string> moved;
    for (const LeftoverItem& item : applications.plan()->items) {
        if (applications.checkedItemIDs().count(item.id()) != 0) moved.push_back(item.path.substr(home.size()));
    }
    ASSERT_NE(std::find(moved.begin(), moved.end(), "/Applications/Tool-1.0.AppImage"), moved.end());
    applications.uninstallSelected();
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1 && !applications.isUninstallBusy(); }));
    settle();
    EXPECT_EQ(tool(), nullptr);
    expectMovedFromAScreen(m, *scan, where, moved, "Applications");
    model.reset();
    settle();
}

// --- Empty Trash, from every button and during a rescan ---------------------
//
// After real moves and a real emptying, every figure of the tree is a fresh
// scan's in every size mode, the Trash folders left out of both: what the
// tree held of the Trash leaves it, and a file whose other name emptying
// deleted frees its bytes where its names left lie.

// Lists folders as the real reader does; once armed, a listing of a folder
// named "files" (the Trash's, in the oracle home) is read whole and then
// waits at the gate, so that a rescan holds the Trash's items as they were.
class TrashFilesGate final : public ForwardingDirectorySource {
  public:
    struct Shared {
        std::atomic<bool> armed{false};
        Gate gate;
    };
    explicit TrashFilesGate(std::shared_ptr<Shared> shared)
        : ForwardingDirectorySource(DirectoryReader::factory()()), shared_(std::move(shared)) {}
    Result<int, DirectoryReadError> openFolder(const std::string& path) override {
        auto opened = ForwardingDirectorySource::openFolder(path);
        if (opened.ok() && path.ends_with("/files")) held_.insert(opened.value());
        return opened;
    }
    Result<int, DirectoryReadError> openFolderAt(int parentFd, const std::string& name) override {
        auto opened = ForwardingDirectorySource::openFolderAt(parentFd, name);
        if (opened.ok() && name == "files") held_.insert(opened.value());
        return opened;
    }
    void closeFolder(int fd) override {
        held_.erase(fd);
        ForwardingDirectorySource::closeFolder(fd);
    }
    bool readEntries(int fd, std::uint64_t deviceID, std::vector<RawDirectoryEntry>& entries) override {
        const bool read = ForwardingDirectorySource::readEntries(fd, deviceID, entries);
        if (shared_->armed && held_.contains(fd)) shared_->gate.wait();
        return read;
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::set<int> held_;
};

// One emptying: what lies in the Trash before the scan (moved there by the
// Trash itself), what Explore moves after it, and the button that empties.
struct Emptying {
    const char* what;
    bool trashInside;                       // the Trash in the home, else the test environment's
    std::vector<std::string> trashedFirst;  // relative to the home
    std::vector<std::string> movedAfter;    // relative to the home
    bool fromSpaceSavers;                   // the Trash card's button, else the sidebar's
    bool duringRescan;                      // answered while a rescan is held at the Trash's files/
};

// The bytes on the disk of what a Trash folder's files/ holds: what
// emptying it frees (the fixture's items are plain files with one name).
std::int64_t trashedOnDisk(const std::string& trash) {
    std::int64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(trash + "/files")) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && info.st_nlink == 1)
            bytes += static_cast<std::int64_t>(info.st_blocks) * 512;
    }
    return bytes;
}

// Moves each of `items` (relative to `home`) from Explore, one by one, each
// once the removed set holds the one before.
void trashFromExplore(AppModel& m, const ScanResult& scan, const std::string& home,
                      const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        const NodeRef node = NodeResolver(scan.root).node(home + item);
        ASSERT_TRUE(node) << item;
        m.trash(node);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.cleanup().removedNodes().contains(*node); }, 10000)) << item;
    }
}

void AppModelMoveOracle::emptyOnRoad(const Emptying& road) {
    SCOPED_TRACE(road.what);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const std::shared_ptr<void> restore(nullptr, [&](void*) { qputenv("XDG_DATA_HOME", dataHome); });
    TempDir dir;
    const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
    if (road.trashInside) qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/.local/share"));
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    const OracleHome where = OracleHome::at(home);
    const std::string trash = where.trash;
    ASSERT_EQ(trash.starts_with(home + "/"), road.trashInside);
    // The environment's Trash starts empty.
    for (const char* part : {"/files", "/info"}) {
        std::filesystem::remove_all(trash + part);
        std::filesystem::create_directories(trash + part);
    }
    for (const std::string& item : road.trashedFirst)
        ASSERT_TRUE(TrashService(home).moveToTrash(home + item).succeeded()) << item;
    trashAnswer = realTrash(home);
    emptyTrashAnswer = [trash] {
        const auto report =
            platform::emptyTrashFolder(trash, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        return report.failures.empty() ? EmptyTrashResult::emptied(report.removedItems)
                                       : EmptyTrashResult::failed(report.failures.front());
    };
    auto gate = std::make_shared<TrashFilesGate::Shared>();
    // A scan held at the gate is never left waiting.
    const std::shared_ptr<void> release(nullptr, [gate](void*) { gate->gate.open(); });
    ModelOptions options;
    options.scanner = DiskScanner([gate] { return std::make_unique<TrashFilesGate>(gate); });
    AppModel& m = makeModel(std::move(options));
    std::shared_ptr<const ScanResult> scan = scanned(m, home);
    ASSERT_TRUE(scan);
    trashFromExplore(m, *scan, home, road.movedAfter);
    if (HasFatalFailure()) return;
    settle();
    auto& savers = *m.screens().get<SpaceSaversModel>();
    const auto loaded = [&] { return spaceSaversSettled(savers); };
    if (road.fromSpaceSavers) {
        savers.refresh(scan);
        ASSERT_TRUE(waitFor(loaded));
        // The Trash card reads what emptying frees.
        const auto card = std::find_if(savers.findings().begin(), savers.findings().end(),
                                       [](const SpaceSaverFinding& f) { return f.kind == SpaceSaverKind::trash; });
        ASSERT_NE(card, savers.findings().end());
        EXPECT_EQ(card->reclaimableSize, trashedOnDisk(trash));
        savers.emptyTrash();
        ASSERT_TRUE(waitFor([&] { return std::filesystem::is_empty(trash + "/files") && loaded(); }));
    } else if (road.duringRescan) {
        gate->armed = true;
        m.scanRoad().rescan();
        ASSERT_TRUE(waitFor([&] { return gate->gate.waiting() > 0; }));
        bool done = false;
        m.emptyTrash([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        gate->gate.open();
        ASSERT_TRUE(waitFor([&] { return isComplete(m); }));
        scan = m.scanRoad().scanState().result();
    } else {
        bool done = false;
        m.emptyTrash([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    settle();
    if (road.fromSpaceSavers) {
        ASSERT_TRUE(waitFor(loaded));
    }
    ASSERT_TRUE(std::filesystem::is_empty(trash + "/files"));
    // What the tree held of the Trash went with it, and says Rescan beside
    // the emptying's own banner.
    NodeResolver resolver(scan->root);
    for (const std::string& item : road.trashedFirst) {
        // A Trash in the home was read with what it held.
        const NodeRef node = resolver.node(trash + "/files/" + std::filesystem::path(item).filename().string());
        ASSERT_EQ(static_cast<bool>(node), road.trashInside) << item;
        if (!node) continue;
        EXPECT_TRUE(m.cleanup().removedNodes().containsExactly(*node)) << item;
        EXPECT_EQ(m.size(*node), 0) << item;
    }
    EXPECT_TRUE(m.scanRoad().needsRescan());
    const std::optional<std::string> banner = m.cleanup().banner();
    EXPECT_TRUE(banner && banner->starts_with("Trash emptied")) << banner.value_or("no banner");
    expectTreeAsOnDisk(m, *scan, where, road.what);
    if (road.fromSpaceSavers) {
        // The headline is the union of what the cards offer now.
        EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
        EXPECT_TRUE(std::none_of(savers.findings().begin(), savers.findings().end(),
                                 [](const SpaceSaverFinding& f) { return f.kind == SpaceSaverKind::trash; }));
    }
    model.reset();
    settle();
}

// Both buttons empty on one road: a name of a linked file and an installer
// moved from Explore, and a photo in the Trash before the scan.
TEST_F(AppModelMoveOracle, EmptyTrashFromEitherButtonLeavesTheFiguresOfAFreshScan) {
    const std::vector<Emptying> roads = {
        {"the sidebar's Empty Trash", true, {"/Photos/beach copy.jpg"},
         {"/Videos/film (backup).mkv", "/Downloads/tool-a_1.0_amd64.deb", "/Downloads/tool-b_1.0_amd64.deb"}, false,
         false},
        {"Space Savers' Empty Trash", true, {"/Photos/beach copy.jpg"},
         {"/Videos/film (backup).mkv", "/Downloads/tool-a_1.0_amd64.deb", "/Downloads/tool-b_1.0_amd64.deb"}, true,
         false},
    };
    for (const Emptying& road : roads) {
        emptyOnRoad(road);
        if (HasFatalFailure()) return;
    }
}

// Answered while a rescan holds the Trash's items as it read them: the new
// tree leaves them out and says Rescan; the other name of a linked file that
// was in the Trash frees the file.
TEST_F(AppModelMoveOracle, EmptyTrashDuringARescanReachesTheNewTree) {
    emptyOnRoad({"Empty Trash during a rescan", true, {"/B/x.bin", "/Photos/beach copy.jpg"}, {}, false, true});
}

// A file with two names, one of them emptied from the Trash: the name left
// is the file's only one, and frees it in the reclaimable mode, whether the
// emptied name was moved there after the scan (to a Trash in the home or
// outside it) or lay in the Trash when the scan read it.
TEST_F(AppModelMoveOracle, ALinkedNameEmptiedFromTheTrashLeavesTheOtherFreeingTheFile) {
    const std::vector<Emptying> roads = {
        {"a name moved, the Trash outside the home", false, {}, {"/Videos/film (backup).mkv"}, false, false},
        {"a name moved, the Trash in the home", true, {}, {"/A/x.bin"}, false, false},
        {"a name in the Trash at scan time", true, {"/B/x.bin"}, {}, false, false},
    };
    for (const Emptying& road : roads) {
        emptyOnRoad(road);
        if (HasFatalFailure()) return;
    }
}

// --- What came back from the Trash, against a fresh scan -----------------------

// The text of a .trashinfo Path= value, its %XX escapes decoded.
std::string percentDecoded(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            plain.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// Puts every item of the Trash back where it was, as a restore tool does;
// with `only`, just the item that was there.
void restoreEveryItem(const std::string& trash, const std::string& only = {}) {
    std::vector<std::filesystem::path> infos;
    for (const auto& entry : std::filesystem::directory_iterator(trash + "/info")) infos.push_back(entry.path());
    for (const std::filesystem::path& info : infos) {
        std::ifstream lines(info);
        std::string line;
        std::string path;
        while (std::getline(lines, line)) {
            if (line.starts_with("Path=")) path = percentDecoded(line.substr(5));
        }
        if (!only.empty() && path != only) continue;
        const std::string trashed = trash + "/files/" + info.stem().string();
        ASSERT_EQ(std::rename(trashed.c_str(), path.c_str()), 0) << path;
        std::filesystem::remove(info);
    }
}

// What a card offers, for a comparison with what it offered before.
struct Offer {
    std::string id;
    std::int64_t size;
    std::int64_t reclaimableSize;
    std::int64_t itemCount;
    std::vector<std::string> paths;
    bool operator==(const Offer&) const = default;
};
std::vector<Offer> offersOf(const SpaceSaversModel& savers) {
    std::vector<Offer> offers;
    for (const FindingList* list : {&savers.autopilotFindings(), &savers.findings()}) {
        for (const SpaceSaverFinding& finding : *list)
            offers.push_back({finding.id, finding.size, finding.reclaimableSize, finding.itemCount, finding.paths});
    }
    std::sort(offers.begin(), offers.end(), [](const Offer& a, const Offer& b) { return a.id < b.id; });
    return offers;
}

// The removed set's shared copy, which the pictures, the Table's large
// folders, quick search and Space Savers read, is the set itself: it reads
// what the set reads for every node, and so does a copy of each, as the
// workers that change the set start from one.
void expectSharedCopyIsTheSet(AppModel& m) {
    const RemovedNodes::Snapshot shared = m.cleanup().removedNodesSnapshot();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->changeCount(), m.cleanup().removedNodesChangeCount());
    const NodeRef root = m.scanRoad().scanRoot();
    ASSERT_TRUE(root);
    const RemovedNodes& set = m.cleanup().removedNodes();
    expectSameReadings(root, *shared, set, "the shared copy");
    expectSameReadings(root, RemovedNodes(*shared), RemovedNodes(set), "a copy of the shared copy");
}

// Moves Application Caches and Installer Archives from Space Savers, puts
// every moved item back, and presses Refresh twice: every figure is a fresh
// scan's again, every card offers what it offered before the move, and the
// headline is the union of what they offer.
TEST_F(AppModelMoveOracle, ATakeBackAfterARestoreLeavesTheFiguresOfAFreshScan) {
    const std::string home = homePath();
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    const OracleHome where = OracleHome::at(home);
    trashAnswer = realTrash(home);
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    auto& savers = *m.screens().get<SpaceSaversModel>();
    const auto loaded = [&] { return spaceSaversSettled(savers); };
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    settle();
    const std::vector<Offer> before = offersOf(savers);
    const std::int64_t headline = savers.reclaimableTotal();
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
    ASSERT_FALSE(std::filesystem::exists(home + "/.cache/mozilla/firefox"));

    restoreEveryItem(where.trash);
    if (HasFatalFailure()) return;
    for (int press = 0; press < 2; ++press) {
        savers.refresh(scan);
        ASSERT_TRUE(waitFor(loaded));
        settle();
    }
    expectSharedCopyIsTheSet(m);
    expectTreeAsOnDisk(m, *scan, where, "a take-back");
    EXPECT_EQ(offersOf(savers), before);
    EXPECT_EQ(savers.reclaimableTotal(), headline);
    EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
}

// The Trash as Tarnwick empties it, for the rows that empty it for real.
std::function<EmptyTrashResult()> emptyingFor(const std::string& trash) {
    return [trash] {
        const auto report =
            platform::emptyTrashFolder(trash, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        return report.failures.empty() ? EmptyTrashResult::emptied(report.removedItems)
                                       : EmptyTrashResult::failed(report.failures.front());
    };
}

// A 60 MiB film, unchanged for 400 days, with another name: moved from
// Explore, or lying outside the scanned folder and moved by another program.
// The sidebar's Empty Trash deletes the other name, and Refresh lists the
// film in Files Over 50 MB and in Large & Untouched, freeing its bytes, as a
// fresh scan's cards do; the headline is what the cards offer on disk.
TEST_F(AppModelMoveOracle, ANameWhoseOtherNameWasEmptiedStandsInTheLargeFileCardsAfterRefresh) {
    struct Row {
        const char* what;
        const char* other;  // relative to the home
        bool fromExplore;   // else moved by another program
    };
    const std::vector<Row> rows = {
        {"the other name moved from Explore", "/Films/Backup/big.mkv", true},
        {"the other name outside the scanned folder", "/Elsewhere/big.mkv", false},
    };
    const std::string home = homePath();
    const std::string trash = platform::homeTrashFolder(home);
    const std::string film = home + "/Films/Videos/big.mkv";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::create_directories(home + "/Films/Videos");
        std::filesystem::create_directories(std::filesystem::path(home + row.other).parent_path());
        const int fd = ::open(film.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, 60 * 1024 * 1024), 0);
        ::close(fd);
        ASSERT_EQ(::link(film.c_str(), (home + row.other).c_str()), 0);
        const timespec old[2] = {{::time(nullptr) - 400 * 86'400, 0}, {::time(nullptr) - 400 * 86'400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, film.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        trashAnswer = realTrash(home);
        emptyTrashAnswer = emptyingFor(trash);
        AppModel& m = makeModel();
        const auto scan = scanned(m, home + "/Films");
        ASSERT_TRUE(scan);
        if (row.fromExplore) {
            const NodeRef node = NodeResolver(scan->root).node(home + row.other);
            ASSERT_TRUE(node);
            m.trash(node);
            ASSERT_TRUE(waitFor([&] { return m.cleanup().removedNodes().contains(*node); }));
        } else {
            ASSERT_TRUE(TrashService(home).moveToTrash(home + row.other).succeeded());
        }
        settle();
        bool emptied = false;
        m.emptyTrash([&] { emptied = true; });
        ASSERT_TRUE(waitFor([&] { return emptied; }));
        settle();
        ASSERT_TRUE(std::filesystem::is_empty(trash + "/files"));

        auto& savers = *m.screens().get<SpaceSaversModel>();
        savers.refresh(scan);
        ASSERT_TRUE(waitFor([&] { return spaceSaversSettled(savers); }));
        settle();
        struct stat info {};
        ASSERT_EQ(::lstat(film.c_str(), &info), 0);
        ASSERT_EQ(info.st_nlink, 1u);
        for (const SpaceSaverKind kind : {SpaceSaverKind::largeFiles, SpaceSaverKind::oldLargeFiles}) {
            const auto card = std::find_if(savers.findings().begin(), savers.findings().end(),
                                           [&](const SpaceSaverFinding& f) { return f.kind == kind; });
            EXPECT_NE(card, savers.findings().end()) << rawValue(kind);
            if (card == savers.findings().end()) continue;
            EXPECT_EQ(card->paths, std::vector<std::string>{film}) << rawValue(kind);
            EXPECT_EQ(card->reclaimableSize, static_cast<std::int64_t>(info.st_blocks) * 512) << rawValue(kind);
        }
        EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
        model.reset();
        settle();
        std::filesystem::remove_all(home + "/Films");
        std::filesystem::remove_all(home + "/Elsewhere");
    }
}

// An offer as a failure shows it.
void PrintTo(const Offer& offer, std::ostream* out) {
    *out << offer.id << ": " << offer.itemCount << " items, " << offer.size << " bytes, " << offer.reclaimableSize
         << " freed:";
    for (const std::string& path : offer.paths) *out << " " << path;
}

// What a rule's findings offer: id, sizes, count and paths.
std::vector<Offer> ruleOffersOf(const SpaceSaversModel& savers) {
    std::vector<Offer> offers;
    for (const SpaceSaverFinding& finding : savers.autopilotFindings())
        offers.push_back({finding.id, finding.size, finding.reclaimableSize, finding.itemCount, finding.paths});
    return offers;
}

// A rule for any item over 50 MB, after Explore moved items (and, for a
// film with two names, the Trash was emptied), then Refresh: the rule
// offers what it offers on a fresh scan, by the same sizes; the film's name
// left is its only name and frees its bytes, a folder reads what is left
// in it, and one left too small is no longer offered. The headline is what
// the cards and the rule offer on disk.
TEST_F(AppModelMoveOracle, ARulesFindingsAfterMovesAndEmptyTrashAreAFreshScans) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::int64_t>> files;  // relative to the home
        std::vector<std::pair<std::string, std::string>> links;   // a further name of a file
        std::vector<std::string> moved;                           // from Explore
        bool emptied;
        std::vector<std::string> offered;
    };
    constexpr std::int64_t kMiB = 1024 * 1024;
    const std::vector<Row> rows = {
        {"a film whose other name was moved and emptied",
         {{"/Films/big.mkv", 60 * kMiB}},
         {{"/Films/big.mkv", "/Films/Backup/big.mkv"}},
         {"/Films/Backup/big.mkv"},
         true,
         {"/Films/big.mkv"}},
        {"an item moved out of a matched folder",
         {{"/Films/Projects/a.bin", 30 * kMiB}, {"/Films/Projects/b.bin", 30 * kMiB}, {"/Films/Projects/c.bin", 30 * kMiB}},
         {},
         {"/Films/Projects/a.bin"},
         false,
         {"/Films/Projects"}},
        {"a matched folder left too small",
         {{"/Films/Projects/a.bin", 30 * kMiB}, {"/Films/Projects/b.bin", 30 * kMiB}, {"/Films/Projects/c.bin", 30 * kMiB}},
         {},
         {"/Films/Projects/a.bin", "/Films/Projects/b.bin"},
         false,
         {}},
    };
    const std::string home = homePath();
    const std::string trash = platform::homeTrashFolder(home);
    const CleanupRule big =
        CleanupRule::make("big", "Big", true, std::nullopt, {}, {}, 50'000'000, std::nullopt, std::nullopt);
    // Scans the films on a new model with the rule saved, and answers what
    // the rule offers.
    const auto offeredAfter = [&](const std::function<void(AppModel&, const std::shared_ptr<const ScanResult>&)>& act) {
        AppModel& m = makeModel();
        const auto scan = scanned(m, home + "/Films");
        EXPECT_TRUE(scan);
        if (!scan) return std::vector<Offer>();
        auto& savers = *m.screens().get<SpaceSaversModel>();
        savers.saveRule(big, scan);
        EXPECT_TRUE(waitFor([&] { return savers.autopilotReady(); }));
        act(m, scan);
        savers.refresh(scan);
        EXPECT_TRUE(waitFor([&] { return spaceSaversSettled(savers); }));
        settle();
        EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
        std::vector<Offer> offers = ruleOffersOf(savers);
        model.reset();
        settle();
        return offers;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& [path, size] : row.files) {
            std::filesystem::create_directories(std::filesystem::path(home + path).parent_path());
            const int fd = ::open((home + path).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::posix_fallocate(fd, 0, size), 0);
            ::close(fd);
        }
        for (const auto& [from, to] : row.links) {
            std::filesystem::create_directories(std::filesystem::path(home + to).parent_path());
            ASSERT_EQ(::link((home + from).c_str(), (home + to).c_str()), 0);
        }
        trashAnswer = realTrash(home);
        emptyTrashAnswer = emptyingFor(trash);
        const std::vector<Offer> afterMoves = offeredAfter([&](AppModel& m, const std::shared_ptr<const ScanResult>& scan) {
            trashFromExplore(m, *scan, home, row.moved);
            if (HasFatalFailure()) return;
            settle();
            if (row.emptied) {
                bool emptied = false;
                m.emptyTrash([&] { emptied = true; });
                ASSERT_TRUE(waitFor([&] { return emptied; }));
                settle();
                ASSERT_TRUE(std::filesystem::is_empty(trash + "/files"));
            }
        });
        if (HasFatalFailure()) return;
        const std::vector<Offer> fresh = offeredAfter([](AppModel&, const std::shared_ptr<const ScanResult>&) {});
        EXPECT_EQ(afterMoves, fresh);
        std::vector<std::string> offered;
        for (const std::string& item : row.offered) offered.push_back(home + item);
        EXPECT_EQ(fresh.empty() ? std::vector<std::string>() : fresh.front().paths, offered);
        std::filesystem::remove_all(home + "/Films");
    }
}

// An inode number given again to a new file at a moved path, which Refresh
// must not take for the moved item come back. (The file system gives the
// number to the new file; here another name of the moved file keeps it
// across the deletion.) Two items, each kept out by one guard alone:
// - the first moved from Explore, the Trash emptied by Tarnwick, and a new
//   file of the same size and time at its path: only Empty Trash's dropping
//   of its move record keeps it out;
// - the second moved after that, deleted from the Trash by another program,
//   and a new 4 KiB file at its path: its record stays, and only the size
//   and time of the take-back's match keep it out.
// The new files are what the tree cannot know: they go before the
// comparison with a fresh scan.
TEST_F(AppModelMoveOracle, AnInodeReusedAfterEmptyTrashBringsNothingBack) {
    const std::string home = homePath();
    makeOracleHome(home);
    if (HasFatalFailure()) return;
    const OracleHome where = OracleHome::at(home);
    const std::string first = home + "/Downloads/tool-a_1.0_amd64.deb";
    const std::string second = home + "/Downloads/tool-b_1.0_amd64.deb";
    trashAnswer = realTrash(home);
    emptyTrashAnswer = emptyingFor(where.trash);
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    const auto moveFromExplore = [&](const std::string& path) {
        const NodeRef node = NodeResolver(scan->root).node(path);
        EXPECT_TRUE(node) << path;
        if (!node) return node;
        m.trash(node);
        EXPECT_TRUE(waitFor([&] { return m.cleanup().removedNodes().contains(*node); })) << path;
        settle();
        return node;
    };
    const std::string trashed = where.trash + "/files/";
    const NodeRef firstNode = moveFromExplore(first);
    ASSERT_TRUE(firstNode);
    const std::string firstKept = home + "/kept-a.deb";
    ASSERT_EQ(::link((trashed + "tool-a_1.0_amd64.deb").c_str(), firstKept.c_str()), 0);
    bool emptied = false;
    m.emptyTrash([&] { emptied = true; });
    ASSERT_TRUE(waitFor([&] { return emptied; }));
    settle();
    ASSERT_EQ(std::rename(firstKept.c_str(), first.c_str()), 0);

    const NodeRef secondNode = moveFromExplore(second);
    ASSERT_TRUE(secondNode);
    const std::string secondKept = home + "/kept-b.deb";
    ASSERT_EQ(::link((trashed + "tool-b_1.0_amd64.deb").c_str(), secondKept.c_str()), 0);
    std::filesystem::remove(trashed + "tool-b_1.0_amd64.deb");
    std::filesystem::remove(where.trash + "/info/tool-b_1.0_amd64.deb.trashinfo");
    ASSERT_EQ(::truncate(secondKept.c_str(), 4096), 0);
    ASSERT_EQ(std::rename(secondKept.c_str(), second.c_str()), 0);

    auto& savers = *m.screens().get<SpaceSaversModel>();
    savers.refresh(scan);
    ASSERT_TRUE(waitFor([&] { return spaceSaversSettled(savers); }));
    settle();
    EXPECT_TRUE(m.cleanup().removedNodes().contains(*firstNode)) << "the record of an emptied item stayed";
    EXPECT_TRUE(m.cleanup().removedNodes().contains(*secondNode)) << "a new file of another size came back";
    expectSharedCopyIsTheSet(m);
    EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    expectTreeAsOnDisk(m, *scan, where, "an inode reused after Empty Trash");
}

// A file with names in two sibling folders, the name carrying its bytes
// moved from Explore and the Trash emptied, so that the name left frees the
// file; then another item moved and put back as a restore tool does, and
// Space Savers' Refresh: every figure is a fresh scan's in the three size
// modes, the file freed by its name left included. Whether the set was
// changed in the call or on the worker (a move of more items than are
// pruned in the call, after the emptying), the take-back starts from all
// the set knows.
TEST_F(AppModelMoveOracle, ATakeBackAfterEmptyTrashKeepsWhatTheEmptyingCounted) {
    struct Case {
        const char* what;
        int movedOnTheWorker;  // items moved from a screen after the emptying
    };
    const std::vector<Case> cases = {
        {"Empty Trash, then a restore and Refresh", 0},
        {"Empty Trash, a move pruned on the worker, then a restore and Refresh",
         static_cast<int>(CleanupQueue::kInlineWorkLimit) + 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string home = std::filesystem::canonical(dir.path()).string() + "/home";
        makeOracleHome(home);
        if (HasFatalFailure()) return;
        std::vector<FileURL> many;
        for (int i = 0; i < c.movedOnTheWorker; ++i) {
            const std::string path = home + "/Downloads/many/f" + std::to_string(i) + ".txt";
            std::filesystem::create_directories(home + "/Downloads/many");
            std::ofstream(path) << i;
            many.push_back(FileURL{path, false});
        }
        const OracleHome where = OracleHome::at(home);
        for (const char* part : {"/files", "/info"}) {
            std::filesystem::remove_all(where.trash + part);
            std::filesystem::create_directories(where.trash + part);
        }
        trashAnswer = realTrash(home);
        emptyTrashAnswer = emptyingFor(where.trash);
        AppModel& m = makeModel();
        const auto scan = scanned(m, home);
        ASSERT_TRUE(scan);
        const auto moveFromExplore = [&](const std::string& path) {
            const NodeRef node = NodeResolver(scan->root).node(path);
            ASSERT_TRUE(node) << path;
            m.trash(node);
            ASSERT_TRUE(waitFor([&] { return m.cleanup().removedNodes().contains(*node); })) << path;
            settle();
        };
        moveFromExplore(home + "/A/x.bin");
        if (HasFatalFailure()) return;
        bool emptied = false;
        m.emptyTrash([&] { emptied = true; });
        ASSERT_TRUE(waitFor([&] { return emptied; }));
        settle();
        // The name left, B/x.bin, now frees the file. The scan counted the
        // file's bytes at its owner A/x.bin (the smaller path), so B/x.bin's
        // own scan-time size is 0 and says nothing of what it frees: what it
        // reads now is checked against a fresh scan, in every mode.
        expectTreeAsOnDisk(m, *scan, where, std::string(c.what) + ", right after Empty Trash");
        if (HasFatalFailure()) return;
        if (!many.empty()) {
            bool answered = false;
            m.screenTrashAction()(std::move(many), true, [&](TrashResult) { answered = true; });
            ASSERT_TRUE(waitFor([&] { return answered && !m.cleanup().isPruning(); }));
            settle();
        }
        const std::string restored = home + "/Photos/beach.jpg";
        moveFromExplore(restored);
        if (HasFatalFailure()) return;
        restoreEveryItem(where.trash, restored);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(std::filesystem::exists(restored));
        auto& savers = *m.screens().get<SpaceSaversModel>();
        savers.refresh(scan);
        ASSERT_TRUE(waitFor([&] { return spaceSaversSettled(savers); }));
        settle();
        EXPECT_FALSE(m.cleanup().removedNodes().contains(*NodeResolver(scan->root).node(restored)));
        expectSharedCopyIsTheSet(m);
        expectTreeAsOnDisk(m, *scan, where, c.what);
        model.reset();
        settle();
    }
}

// Application Caches moved from Space Savers, and the browser makes a new
// cache folder at the moved place (a new folder, which no take-back brings
// back): Refresh measures it on the disk, and the headline counts it inside
// User Caches' folder, where the disk has it.
TEST_F(AppModelMoveOracle, ANewFolderAtAMovedCachesPlaceCountsInTheHeadline) {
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
    for (const SpaceSaverFinding& finding : savers.findings()) {
        if (finding.kind == SpaceSaverKind::applicationCaches) savers.setSelectedIDs({finding.id});
    }
    ASSERT_EQ(savers.selectedIDs().size(), 1u);
    savers.trashSelected(scan);
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1; }));
    ASSERT_TRUE(waitFor(loaded));
    settle();
    ASSERT_FALSE(std::filesystem::exists(home + "/.cache/mozilla/firefox"));
    std::filesystem::create_directories(home + "/.cache/mozilla/firefox/cache2");
    {
        const int fd = ::open((home + "/.cache/mozilla/firefox/cache2/entry").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, 100 * 1024 * 1024), 0);
        ::close(fd);
    }
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    settle();
    const NodeRef moved = NodeResolver(scan->root).node(home + "/.cache/mozilla/firefox");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(m.cleanup().removedNodes().contains(*moved));
    bool offered = false;
    for (const SpaceSaverFinding& finding : savers.findings())
        offered = offered || finding.kind == SpaceSaverKind::applicationCaches;
    EXPECT_TRUE(offered);
    EXPECT_EQ(savers.reclaimableTotal(), offeredOnDisk(savers));
}

// --- A home scanned through a bind mount --------------------------------------
//
// The user scans /srv, and /home is a bind mount of /srv/home: the screens
// write the home's paths (/home/ann/…), the tree names the same files
// /srv/home/ann/…. The application cannot run in a forked child (its threads
// do not survive a fork), so the outer tests run this program again in a
// process with a mount namespace of its own, where <folder>/home is a bind
// mount of <folder>/srv/home, and the inner tests (BindMountedHomeOracle.*)
// run there, told the folder by kBindMountedFolder. Without it they skip.

constexpr const char* kBindMountedFolder = "TARNWICK_TEST_BIND_MOUNTED_FOLDER";
// Which shape of the home the inner run sees, by its `MountedHome` name;
// unset: `MountedHome::homesFolder`.
constexpr const char* kBindMountedShape = "TARNWICK_TEST_BIND_MOUNTED_SHAPE";

// How the home and the scanned tree meet through the bind mount.
enum class MountedHome {
    // <folder>/home is a bind mount of <folder>/srv/home; HOME <folder>/home/ann.
    homesFolder,
    // The home itself is the mount point, of another name than the folder it
    // shows: <folder>/home/ann is a bind mount of <folder>/srv/volume, so
    // that no folder on the tree's paths bears a name of the home's.
    volume,
    // As `volume`, with HOME written through a link to the mount point
    // (<folder>/me -> <folder>/home/ann): the mount table names the mount
    // point only as the link resolves.
    linkedVolume,
    // The home is bind-mounted at another place (<folder>/home/ann on
    // <folder>/srv/b), HOME is its own path, and the scan reads the mount:
    // the mount's root is the home's path inside its file system.
    elsewhere,
};
constexpr std::array<std::pair<MountedHome, const char*>, 4> kMountedHomeNames = {{
    {MountedHome::homesFolder, "homesFolder"},
    {MountedHome::volume, "volume"},
    {MountedHome::linkedVolume, "linkedVolume"},
    {MountedHome::elsewhere, "elsewhere"},
}};

// The folder mounted and where, relative to the folder of the run.
std::pair<std::string, std::string> mountOf(MountedHome shape) {
    switch (shape) {
        case MountedHome::homesFolder:
            return {"/srv/home", "/home"};
        case MountedHome::volume:
        case MountedHome::linkedVolume:
            return {"/srv/volume", "/home/ann"};
        case MountedHome::elsewhere:
            return {"/home/ann", "/srv/b"};
    }
    return {};
}

// Runs the inner test `name` in a new process of this program in which the
// bind mount of `shape` is made.
void runInBindMountedHome(const std::string& name, MountedHome shape = MountedHome::homesFolder) {
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    const auto [source, target] = mountOf(shape);
    std::filesystem::create_directories(folder + source);
    std::filesystem::create_directories(folder + target);
    const std::string test = "BindMountedHomeOracle." + name;
    // The inner run is one test, never a shard of this run's: with the
    // shard variables inherited it would run none.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {
        {kBindMountedFolder, folder},         {"GTEST_OUTPUT", std::nullopt},
        {"XML_OUTPUT_FILE", std::nullopt},    {"GTEST_SHARD_INDEX", std::nullopt},
        {"GTEST_TOTAL_SHARDS", std::nullopt}, {"GTEST_SHARD_STATUS_FILE", std::nullopt}};
    for (const auto& [each, text] : kMountedHomeNames) {
        if (each == shape) environment.emplace_back(kBindMountedShape, text);
    }
    const ProgramRun run = runProgramWithBindMount(
        folder + source, folder + target,
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test}, environment);
    if (!run.setUp) GTEST_SKIP() << "no bind mount here: " << run.failure;
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_NE(run.output.find("[       OK ] " + test), std::string::npos) << run.output;
}

TEST(AppModelMoveOracleThroughABindMount, EveryScreensMoveToATrashOutsideTheHome) {
    runInBindMountedHome("EveryScreensMoveToATrashOutsideTheHome");
}

// Each move into the Trash in the home, in each shape of mount: the home
// inside a mounted homes folder; the home the mount point, its folder on the
// tree's side named otherwise (the road by the home's name is taken all the
// same; a Trash beside the home would lie on another mount than the home's);
// HOME written through a link to that mount point; the home, HOME its own
// path, scanned where it is bind-mounted under another name.
class AppModelMoveOracleThroughABindMounts
    : public ::testing::TestWithParam<std::tuple<const char*, MountedHome>> {};

TEST_P(AppModelMoveOracleThroughABindMounts, TheInnerTestPassesInItsMount) {
    runInBindMountedHome(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

constexpr const char* kMovesInTheHome[] = {"EveryScreensMoveToATrashInTheHome", "ASpaceSaversMove",
                                           "ACleanupRulesMove"};
constexpr MountedHome kMountShapes[] = {MountedHome::homesFolder, MountedHome::volume, MountedHome::linkedVolume,
                                        MountedHome::elsewhere};

INSTANTIATE_TEST_SUITE_P(
    BindMount, AppModelMoveOracleThroughABindMounts,
    ::testing::Combine(::testing::ValuesIn(kMovesInTheHome), ::testing::ValuesIn(kMountShapes)),
    [](const ::testing::TestParamInfo<std::tuple<const char*, MountedHome>>& info) {
        std::string name = std::get<0>(info.param);
        for (const auto& [shape, text] : kMountedHomeNames) {
            if (shape == std::get<1>(info.param)) name += std::string("_") + text;
        }
        return name;
    });

// Inside the bind mount: the home is written as the screens write it (HOME
// and the XDG folders name it so: <folder>/home/ann, or <folder>/me through a
// link), and named otherwise by the tree (<folder>/srv/home/ann scanned at
// <folder>/srv, or the mount's own name). A rename never crosses mounts, so
// every road, Explore's and the queue's included, moves an item of the home
// by the home's path, which reaches a Trash on the home's mount: the home's
// own, or one beside the home at <folder>/home/data. Each moved item is then
// in that Trash, its .trashinfo naming it by the home's path as a move
// names it (its folder resolved).
class BindMountedHomeOracle : public AppModelMoveIdentity {
  protected:
    void SetUp() override {
        const char* folder = std::getenv(kBindMountedFolder);
        if (folder == nullptr) GTEST_SKIP() << "run by AppModelMoveOracleThroughABindMount";
        folder_ = folder;
        if (const char* shape = std::getenv(kBindMountedShape)) {
            for (const auto& [each, text] : kMountedHomeNames) {
                if (std::string_view(shape) == text) shape_ = each;
            }
        }
        if (shape_ == MountedHome::linkedVolume && !std::filesystem::exists(folder_ + "/me"))
            std::filesystem::create_directory_symlink(folder_ + "/home/ann", folder_ + "/me");
    }
    // The home as the screens write it.
    std::string writtenHome() const {
        return folder_ + (shape_ == MountedHome::linkedVolume ? "/me" : "/home/ann");
    }
    // The folder on the home's side of the mount, and its name in the tree.
    std::string homeSide() const {
        return folder_ + (shape_ == MountedHome::homesFolder  ? "/home"
                          : shape_ == MountedHome::elsewhere ? "/home/ann"
                                                             : mountOf(shape_).second);
    }
    std::string treeSide() const {
        return folder_ + (shape_ == MountedHome::elsewhere ? mountOf(shape_).second : mountOf(shape_).first);
    }
    // The home's folder as the tree names it.
    std::string namedHome() const { return named(folder_ + "/home/ann"); }
    // `path` as the tree names it.
    std::string named(const std::string& path) const {
        std::string resolved = path;
        if (const std::string link = writtenHome(); resolved == link || resolved.starts_with(link + "/"))
            resolved = folder_ + "/home/ann" + resolved.substr(link.size());
        const std::string bound = homeSide();
        if (resolved == bound) return treeSide();
        return resolved.starts_with(bound + "/") ? treeSide() + resolved.substr(bound.size()) : resolved;
    }
    // A fresh fixture home, its Trash in the home's data folder or beside
    // the home, HOME and the XDG folders naming it as the screens write it;
    // where it lies.
    OracleHome freshHome(bool trashInside) {
        for (const auto& entry : std::filesystem::directory_iterator(treeSide()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::remove_all(folder_ + "/srv/data");
        const std::string scanned = folder_ + (shape_ == MountedHome::elsewhere ? mountOf(shape_).second : "/srv");
        OracleHome where{writtenHome(), namedHome(), scanned, {}};
        std::filesystem::create_directories(where.named);
        qputenv("HOME", QByteArray::fromStdString(where.written));
        qputenv("XDG_DATA_HOME",
                QByteArray::fromStdString(trashInside ? where.written + "/.local/share" : folder_ + "/home/data"));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(where.written + "/.cache"));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(where.written + "/.config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(where.written + "/.local/state"));
        where.trash = named(platform::homeTrashFolder(where.written));
        makeOracleHome(where.written);
        return where;
    }
    void moveOnEveryRoad(bool trashInside) {
        for (const Road& road : everyRoad()) {
            const OracleHome where = freshHome(trashInside);
            if (HasFatalFailure()) return;
            const std::string label = std::string(road.what) + ", through a bind mount" +
                                      (trashInside ? ", the Trash in the home" : ", the Trash beside the home");
            moveOnRoad(road, where, label);
            if (HasFatalFailure()) return;
            expectInTheHomesTrash(road.moved, where, label);
        }
    }
    // Each of the `moved` items is in the home's Trash, as written, under its
    // own name, and its .trashinfo names it by the home's path, its folder
    // resolved as a move names it.
    void expectInTheHomesTrash(const std::vector<std::string>& moved, const OracleHome& where,
                               const std::string& label) {
        const std::string trash = platform::homeTrashFolder(where.written);
        const std::string home = std::filesystem::canonical(where.written).string();
        for (const std::string& item : moved) {
            const std::string name = std::filesystem::path(item).filename().string();
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(trash + "/files/" + name)))
                << label << ": " << item;
            std::ifstream info(trash + "/info/" + name + ".trashinfo");
            std::string line;
            std::string path;
            while (std::getline(info, line)) {
                if (line.starts_with("Path=")) path = line.substr(5);
            }
            EXPECT_EQ(path, platform::percentEncodePath(home + item)) << label << ": " << item;
        }
    }
    std::string folder_;
    MountedHome shape_ = MountedHome::homesFolder;
};

TEST_F(BindMountedHomeOracle, EveryScreensMoveToATrashOutsideTheHome) { moveOnEveryRoad(false); }
TEST_F(BindMountedHomeOracle, EveryScreensMoveToATrashInTheHome) { moveOnEveryRoad(true); }
TEST_F(BindMountedHomeOracle, ASpaceSaversMove) {
    const OracleHome where = freshHome(true);
    if (HasFatalFailure()) return;
    moveCardsFromSpaceSavers(where, "Space Savers, through a bind mount");
}
TEST_F(BindMountedHomeOracle, ACleanupRulesMove) {
    const OracleHome where = freshHome(true);
    if (HasFatalFailure()) return;
    moveFromARule(where, "a cleanup rule, through a bind mount");
    if (HasFatalFailure()) return;
    expectInTheHomesTrash(kMatchedByTheRule, where, "a cleanup rule, through a bind mount");
}

}  // namespace
}  // namespace tarnwick::testing
