// AppModel: the one road of a move from any screen. What moved joins the
// shown tree's removed set (also when it was answered while a scan ran), and
// every figure built from the tree leaves it out without a rescan.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <filesystem>
#include <set>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/NodeResolver.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Reclaim/TrashService.h"

namespace tarnwick::testing {
namespace {

using AppModelMove = AppModelFixture;
constexpr std::int64_t kMiB = 1024 * 1024;

bool isComplete(const AppModel& m) {
    return m.scanRoad().scanState().kind() == ScanState::Kind::complete;
}

std::string homePath() {
    return std::filesystem::canonical(QFile::encodeName(testHome()).toStdString());
}

// A file of `size` bytes, all allocated, with its parents.
void place(const std::string& path, std::int64_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(size)), 0) << path;
    ::close(fd);
}

// Answers the fixture's Trash action with the real Trash of `home`.
std::function<TrashResult(const std::vector<FileURL>&)> realTrash(const std::string& home) {
    return [home](const std::vector<FileURL>& urls) {
        TrashResult result;
        const TrashService service(home);
        for (const FileURL& url : urls) {
            const TrashOutcome outcome = service.moveToTrash(url.path);
            if (outcome.succeeded()) {
                result.succeeded.push_back(url);
            } else {
                result.failed.emplace_back(url, *outcome.failure);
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

const SpaceSaverFinding* findingOf(const FindingList& findings, SpaceSaverKind kind) {
    for (const SpaceSaverFinding& finding : findings) {
        if (finding.kind == kind) return &finding;
    }
    return nullptr;
}

// A small home: a browser cache and another cache, two old installers and
// a project's node_modules.
struct SmallHome {
    std::string home = homePath();
    SmallHome() {
        place(home + "/.cache/mozilla/firefox/profile/cache2/entries/blob", 120 * kMiB);
        place(home + "/.cache/fontconfig/blob", 60 * kMiB);
        place(home + "/Downloads/tool-a_1.0_amd64.deb", 40 * kMiB);
        place(home + "/Downloads/tool-b_1.0_amd64.deb", 40 * kMiB);
        place(home + "/code/app/node_modules/left-pad/blob", 60 * kMiB);
    }
};

// A move from Space Savers: the cards, the headline and Explore read the
// tree without what moved, at once and without a rescan.
TEST_F(AppModelMove, AMoveFromSpaceSaversLeavesEveryFigureOfTheTreeWithoutARescan) {
    SmallHome fixture;
    const std::string& home = fixture.home;
    trashAnswer = realTrash(home);
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    auto& savers = *m.screens().get<SpaceSaversModel>();
    const auto loaded = [&] { return spaceSaversSettled(savers); };
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    const SpaceSaverFinding* caches =
        findingOf(savers.findings(), SpaceSaverKind::applicationCaches);
    const SpaceSaverFinding* installers =
        findingOf(savers.findings(), SpaceSaverKind::installerArchives);
    ASSERT_NE(caches, nullptr);
    ASSERT_NE(installers, nullptr);
    const std::int64_t headlineBefore = savers.reclaimableTotal();
    savers.setSelectedIDs({caches->id, installers->id});
    const std::int64_t movedBytes = savers.selectionTotals().reclaimableSize;

    savers.trashSelected(scan);
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1; }));
    ASSERT_TRUE(waitFor(loaded));
    settle();

    const DiskScanner scanner;
    const auto onDisk = [&](const std::string& path) {
        return scanner.measure(path, ScanOptions::defaults()).allocatedSize;
    };
    // What moved is offered by no card, and every card's path is still there.
    EXPECT_EQ(findingOf(savers.findings(), SpaceSaverKind::applicationCaches), nullptr);
    EXPECT_EQ(findingOf(savers.findings(), SpaceSaverKind::installerArchives), nullptr);
    for (const FindingList* list : {&savers.findings(), &savers.autopilotFindings()}) {
        for (const SpaceSaverFinding& finding : *list) {
            if (finding.kind == SpaceSaverKind::trash) continue;
            for (const std::string& path : finding.paths) {
                EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)))
                    << finding.id << " offers " << path;
            }
        }
    }
    // The user caches read the cache folder as it is now.
    const SpaceSaverFinding* userCaches = findingOf(savers.findings(), SpaceSaverKind::userCaches);
    ASSERT_NE(userCaches, nullptr);
    EXPECT_EQ(userCaches->allocatedSize, onDisk(home + "/.cache"));
    const SpaceSaverFinding* modules = findingOf(savers.findings(), SpaceSaverKind::nodeModules);
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->allocatedSize, onDisk(home + "/code/app/node_modules"));
    if (const SpaceSaverFinding* large = findingOf(savers.findings(), SpaceSaverKind::largeFiles)) {
        for (const std::string& path : large->paths)
            EXPECT_EQ(path.find("/mozilla/"), std::string::npos) << path;
    }
    // The moved bytes now count in the Trash card alone (the fixture's Trash
    // is the home's): the other cards lost them. The headline is what is
    // left to offer, measured on disk: the rest of the caches, the
    // project's node_modules and the Trash's items.
    const std::int64_t headlineAfter = savers.reclaimableTotal();
    const SpaceSaverFinding* trash = findingOf(savers.findings(), SpaceSaverKind::trash);
    ASSERT_NE(trash, nullptr);
    const auto freedOnDisk = [&](const std::string& path) {
        return scanner.measure(path, ScanOptions::defaults()).reclaimableSize;
    };
    // The Trash frees its items, never the files/ folder's own blocks.
    const std::string trashItems = platform::homeTrashFolder(home) + "/files";
    struct stat filesFolder {};
    ASSERT_EQ(::lstat(trashItems.c_str(), &filesFolder), 0);
    const std::int64_t trashFreed =
        freedOnDisk(trashItems) - static_cast<std::int64_t>(filesFolder.st_blocks) * 512;
    EXPECT_EQ(trash->reclaimableSize, trashFreed);
    EXPECT_EQ(headlineAfter, freedOnDisk(home + "/.cache") + freedOnDisk(home + "/code/app/node_modules") +
                                 trashFreed);
    EXPECT_LE(headlineAfter - trash->reclaimableSize, headlineBefore - movedBytes);
    RecordProperty("headlineBefore", std::to_string(headlineBefore));
    RecordProperty("headlineAfter", std::to_string(headlineAfter));
    RecordProperty("homeOnDisk", std::to_string(onDisk(home)));

    // Explore: the moved items count as removed and weigh nothing; a rescan
    // is asked for.
    NodeResolver resolver(scan->root);
    for (const char* moved : {"/.cache/mozilla/firefox", "/Downloads/tool-a_1.0_amd64.deb"}) {
        const NodeRef node = resolver.node(home + moved);
        RecordProperty(std::string("onDisk") + moved, std::to_string(onDisk(home + moved)));
        ASSERT_TRUE(node) << moved;
        EXPECT_TRUE(m.cleanup().removedNodes().contains(*node)) << moved;
        EXPECT_EQ(m.size(*node), 0) << moved;
    }
    EXPECT_TRUE(m.scanRoad().needsRescan());

    // Refresh reads the same: nothing moved comes back.
    savers.refresh(scan);
    ASSERT_TRUE(waitFor(loaded));
    EXPECT_EQ(findingOf(savers.findings(), SpaceSaverKind::installerArchives), nullptr);
    EXPECT_EQ(savers.reclaimableTotal(), headlineAfter);
}

// The trash actions the Space Savers, Duplicates and Applications screens are
// given: the screen's progress (its counts, its Cancel) reaches the request;
// what moved is in the removed set and out of the queue before the screen
// hears the answer, and a rescan is asked for.
TEST_F(AppModelMove, AScreensMoveJoinsTheRemovedSetBeforeTheScreenHearsIt) {
    struct Road {
        const char* what;
        std::function<void(AppModel&, std::vector<FileURL>, TrashCompletion)> move;
    };
    const std::vector<Road> roads = {
        {"the trash action (Space Savers, Applications)",
         [](AppModel& m, std::vector<FileURL> urls, TrashCompletion done) {
             m.screenTrashAction()(std::move(urls), true, std::move(done));
         }},
        {"the guarded trash action (Duplicates)",
         [](AppModel& m, std::vector<FileURL> urls, TrashCompletion done) {
             TrashGuards guards(urls.size());
             m.screenGuardedTrashAction()(std::move(urls), std::move(guards), true,
                                          std::move(done));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        TempDir dir;
        dir.writeSize("copies/one.bin", 4000);
        dir.writeSize("copies/two.bin", 4000);
        trashAnswer = [](const std::vector<FileURL>& urls) {
            return TrashResult{.succeeded = urls};
        };
        AppModel& m = makeModel();
        const auto scan = scanned(m, dir.path());
        ASSERT_TRUE(scan);
        const std::string moved = dir / "copies/two.bin";
        m.cleanup().enqueueURLs({FileURL{moved, false}});
        ASSERT_TRUE(waitFor([&] { return m.cleanup().queue().size() == 1; }));
        const NodeRef node = NodeResolver(scan->root).node(moved);
        ASSERT_TRUE(node);

        bool answered = false;
        const auto progress = std::make_shared<TrashProgress>();
        road.move(m, {FileURL{moved, false}}, TrashCompletion([&](TrashResult result) {
            EXPECT_EQ(result.succeeded.size(), 1u);
            EXPECT_TRUE(m.cleanup().removedNodes().contains(*node));
            EXPECT_TRUE(m.cleanup().queue().empty());
            answered = true;
        }, progress));
        ASSERT_FALSE(trashProgresses.empty());
        EXPECT_EQ(trashProgresses.back(), progress);
        ASSERT_TRUE(waitFor([&] { return answered; }));
        EXPECT_TRUE(m.scanRoad().needsRescan());
        EXPECT_EQ(m.size(*node), 0);
        model.reset();
        settle();
    }
}

// A move that the worker names by the home (its item outside the home, in a
// folder of the home's name), the model gone before the worker answers: the
// request goes with the model, unsent, and whoever asked hears nothing from
// a model that is gone.
TEST_F(AppModelMove, AMoveCheckedOnAWorkerIsDroppedWhenTheModelGoesFirst) {
    struct Road {
        const char* what;
        std::function<void(AppModel&, const NodeRef&, TrashCompletion)> move;
    };
    const std::vector<Road> roads = {
        {"the trash action (Space Savers, Applications)",
         [](AppModel& m, const NodeRef& node, TrashCompletion done) {
             m.screenTrashAction()({FileURL{node->path(), false}}, true, std::move(done));
         }},
        {"the guarded trash action (Duplicates)",
         [](AppModel& m, const NodeRef& node, TrashCompletion done) {
             m.screenGuardedTrashAction()({FileURL{node->path(), false}}, TrashGuards(1), true, std::move(done));
         }},
        {"Explore", [](AppModel& m, const NodeRef& node, TrashCompletion) { m.trash(node); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        trashRequests.clear();
        trashAnswer = [](const std::vector<FileURL>& urls) { return TrashResult{.succeeded = urls}; };
        AppModel& m = makeModel();
        TreeBuilder builder("/elsewhere/" + PathUtil::lastComponent(homePath()));
        builder.file("film.mkv", 4000);
        m.scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
        const NodeRef node = nodeAt(m.scanRoad().scanRoot(), "film.mkv");
        ASSERT_TRUE(node);
        const auto answered = std::make_shared<bool>(false);
        road.move(m, node, TrashCompletion([answered](const TrashResult&) { *answered = true; }));
        ASSERT_TRUE(trashRequests.empty()) << "checked on a worker";
        model.reset();
        settle();
        EXPECT_TRUE(trashRequests.empty());
        EXPECT_FALSE(*answered);
    }
}

// A screen's large move (more items than the GUI thread copies in a call):
// the pruning gets every item that moved, by what the move found of it, and
// the screen still hears the whole answer, its failures and what the move
// found included.
TEST_F(AppModelMove, AScreensLargeMoveIsPrunedWholeAndTheScreenHearsTheWholeAnswer) {
    constexpr int kItems = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 44;
    TempDir dir;
    std::vector<FileURL> urls;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "rule/match-" + std::to_string(i) + ".log";
        dir.writeSize(name, 100);
        urls.push_back(FileURL{dir / name, false});
    }
    const std::string kept = urls.back().path;
    // Every item moves but the last, and the move tells what it found of each.
    TrashResult given;
    trashAnswer = [&given, kept](const std::vector<FileURL>& asked) {
        TrashResult result;
        for (const FileURL& url : asked) {
            if (url.path == kept) {
                result.failed.emplace_back(url, "Permission denied");
                continue;
            }
            const std::string folder(PathUtil::parentPath(url.path));
            result.succeeded.push_back(url);
            result.movedItems.push_back(platform::MovedItem{url.path, *platform::lstatIdentity(url.path), false,
                                                            *platform::lstatIdentity(folder)});
        }
        given = result;
        return result;
    };
    AppModel& m = makeModel();
    const auto scan = scanned(m, dir.path());
    ASSERT_TRUE(scan);
    m.cleanup().enqueueURLs(urls);
    ASSERT_TRUE(waitFor([&] { return m.cleanup().queue().size() == urls.size(); }));

    std::optional<TrashResult> heard;
    m.screenTrashAction()(urls, true, [&](TrashResult result) { heard = std::move(result); });
    ASSERT_TRUE(waitFor([&] { return heard.has_value(); }));
    EXPECT_EQ(*heard, given);
    EXPECT_EQ(heard->succeeded.size(), urls.size() - 1);
    EXPECT_EQ(heard->movedItems.size(), urls.size() - 1);
    NodeResolver resolver(scan->root);
    for (const FileURL& url : urls) {
        const NodeRef node = resolver.node(url.path);
        ASSERT_TRUE(node) << url.path;
        EXPECT_EQ(m.cleanup().removedNodes().contains(*node), url.path != kept) << url.path;
    }
    ASSERT_EQ(m.cleanup().queue().size(), 1u);
    EXPECT_EQ(m.cleanup().queue().front()->path(), kept);
    EXPECT_TRUE(m.scanRoad().needsRescan());
    model.reset();
    settle();
}

// The Applications screen hears every move on the one road: an AppImage
// moved from another screen leaves its list at once, though the list was
// loaded before (the screen does not load again when it appears).
TEST_F(AppModelMove, AnAppImageMovedFromAnotherScreenLeavesTheApplicationsList) {
    const std::string home = homePath();
    place(home + "/Applications/Tool-1.0.AppImage", kMiB);
    place(home + "/Applications/Other-2.0.AppImage", kMiB);
    trashAnswer = [](const std::vector<FileURL>& urls) { return TrashResult{.succeeded = urls}; };
    AppModel& m = makeModel();
    const auto scan = scanned(m, home);
    ASSERT_TRUE(scan);
    auto& applications = *m.screens().get<ApplicationsModel>();
    applications.load(scan);
    const auto names = [&] {
        std::set<std::string> shown;
        for (const InstalledApp& app : applications.apps()) shown.insert(app.name);
        return shown;
    };
    ASSERT_TRUE(waitFor([&] { return !applications.isLoadingApps() && names().count("Tool") == 1; }));
    ASSERT_EQ(names().count("Other"), 1u);

    bool answered = false;
    m.screenTrashAction()({FileURL{home + "/Applications/Tool-1.0.AppImage", false}}, true,
                          [&](TrashResult) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(names().count("Tool"), 0u);
    EXPECT_EQ(names().count("Other"), 1u);
    EXPECT_FALSE(applications.shouldLoadOnAppearance());
    model.reset();
    settle();
}

// A move answered while a scan reads the disk: the tree the scan shows takes
// the moved item into its removed set, and asks for a rescan.
TEST_F(AppModelMove, AMoveAnsweredDuringAScanIsAppliedToTheTreeItShows) {
    GatedScanner gated;
    trashAnswer = [](const std::vector<FileURL>& urls) { return TrashResult{.succeeded = urls}; };
    AppModel& m = makeModel({.scanner = gated.scanner()});
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return gated.gate->waiting() >= 1; }));

    bool answered = false;
    m.screenTrashAction()({FileURL{"/fake/sub", true}}, true,
                          [&](TrashResult) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    gated.gate->open();
    ASSERT_TRUE(waitFor([&] { return isComplete(m); }));
    settle();

    const auto scan = m.scanRoad().scanState().result();
    const NodeRef sub = NodeResolver(scan->root).node("/fake/sub");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(m.cleanup().removedNodes().contains(*sub));
    EXPECT_EQ(m.size(*sub), 0);
    EXPECT_TRUE(m.scanRoad().needsRescan());

    // A move answered before the next scan began is not on the disk that
    // scan reads: nothing of it is applied there.
    m.scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return isComplete(m); }));
    settle();
    EXPECT_TRUE(m.cleanup().removedNodes().isEmpty());
    EXPECT_FALSE(m.scanRoad().needsRescan());
}

}  // namespace
}  // namespace tarnwick::testing
