// The model's Trash, Empty Trash, CSV export and summary, over scripted
// actions and a tree built by hand.
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/CleanupBanners.h"

#include <gtest/gtest.h>

#include <functional>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <sstream>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeClock.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/ModelInputs.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

using testing::FakePresenter;
using testing::TempDir;
using testing::TreeBuilder;
using testing::nodeAt;

// Starts each model with an empty history and reports an append as saved while keeping nothing, so
// no test depends on scans recorded by another.
class NoHistory final : public ScanHistoryRecording {
  public:
    std::vector<ScanHistoryEntry> load() override { return {}; }
    bool append(const ScanHistoryEntry&) override { return true; }
};

// Watches nothing: the factory in SetUp drops the argument it is handed, so no change of free
// space is reported and volume reads come only from the model's own refreshes.
class IdleMonitor final : public FreeSpaceMonitor {
  public:
    void stop() override {}
};

// Holds an AppModel whose Trash and Empty Trash actions only park their callback, so each test
// decides when the answer comes and what it says. The two providers count their calls, which shows
// what the model refreshed.
class ModelTrash : public ::testing::Test {
  protected:
    void SetUp() override {
        AppModel::Services services;
        services.settingsStore = std::make_shared<SettingsStore>(dir / "settings.json");
        services.historyStore = std::make_shared<NoHistory>();
        services.volumeProvider = [reads = volumeReads] {
            ++*reads;
            return VolumeReading{};
        };
        services.trashSummaryProvider = [summaries = trashSummaries] {
            ++*summaries;
            return TrashSummary::empty();
        };
        services.spaceMonitorFactory = [](auto) { return std::make_unique<IdleMonitor>(); };
        services.fullDiskAccessProbe = [] { return FullDiskAccessStatus::granted; };
        services.clock = std::make_shared<testing::FakeClock>();
        services.presenter = presenter;
        // Records the request and parks the callback instead of touching the disk. The model gets
        // no answer until answerTrash runs it.
        services.trashAction = [this](std::vector<FileURL> urls, bool confirm,
                                      std::function<void(TrashResult)> done) {
            requests.push_back(urls);
            confirms.push_back(confirm);
            pendingTrash = std::move(done);
        };
        services.emptyTrashAction = [this](std::function<void(EmptyTrashResult)> done) {
            pendingEmpty = std::move(done);
        };
        model = std::make_unique<AppModel>(std::move(services));
        // The constructor starts a first volume read and a first Trash measurement in the
        // background. Both must have finished before the test body runs, or they would be counted
        // among the refreshes that a test measures by difference.
        EXPECT_TRUE(QTest::qWaitFor([&] { return *volumeReads >= 1 && *trashSummaries >= 1; }, 5000));
        EXPECT_TRUE(testing::drainBackgroundWork());
    }

    std::shared_ptr<const ScanResult> showTree() {
        TreeBuilder builder("/r");
        builder.file("a/x.txt", 10);
        builder.file("a/sub/y.txt", 20);
        builder.file("b.txt", 5);
        auto result = std::make_shared<const ScanResult>(builder.buildResult());
        model->scanRoad().adopt(result);
        return result;
    }

    // Answers the waiting Trash request.
    void answerTrash(TrashResult result) {
        ASSERT_TRUE(pendingTrash);
        // A moved-from function is left in an unspecified state, so the slot is cleared by hand,
        // and before the call: a request made from inside the callback could then park its own
        // without losing it.
        auto done = std::move(pendingTrash);
        pendingTrash = nullptr;
        done(std::move(result));
    }

    // Members are destroyed in reverse order, so the model declared last goes first, while the
    // folder with its settings file and the vectors its actions write to still exist.
    TempDir dir;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<std::atomic<int>> volumeReads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> trashSummaries = std::make_shared<std::atomic<int>>(0);
    std::vector<std::vector<FileURL>> requests;
    std::vector<bool> confirms;
    std::function<void(TrashResult)> pendingTrash;
    std::function<void(EmptyTrashResult)> pendingEmpty;
    std::unique_ptr<AppModel> model;
};

TEST_F(ModelTrash, TrashingTheFocusPrunesAndReports) {
    auto result = showTree();
    NodeRef a = nodeAt(result->root, "a");
    NodeRef y = nodeAt(result->root, "a/sub/y.txt");
    model->cleanup().enqueue(y);
    // Focus, selection and queue all lie inside the folder about to go. Once /r/a has moved, a/sub
    // cannot stay the focus, and since a is gone too the focus climbs to the root.
    model->navigation().setFocus(nodeAt(result->root, "a/sub"));
    model->navigation().setSelection(y);

    model->trash(a);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<FileURL>{{"/r/a", true}}));
    EXPECT_TRUE(confirms[0]);
    // In order: what moved, what failed with its reason, whether the user declined, and an
    // optional left empty here.
    answerTrash(TrashResult{{{"/r/a", true}}, {}, false, std::nullopt});

    EXPECT_TRUE(model->cleanup().removedNodes().contains(*a));
    // Only y.txt was queued, not the folder itself, so an empty queue shows that entries below a
    // moved folder go with it.
    EXPECT_TRUE(model->cleanup().queue().empty());
    EXPECT_EQ(model->navigation().selection(), nullptr);
    EXPECT_EQ(model->navigation().focus(), result->root);
    EXPECT_EQ(model->navigation().navigationStack(), (NodeList{result->root}));
    EXPECT_TRUE(model->scanRoad().needsRescan());
    EXPECT_EQ(model->cleanup().banner(), "a moved to Trash. Rescan to refresh.");
}

// "Rescan to refresh." is answered by the next completed scan of the root it
// spoke of; a scan of another root, and every other banner, leave the banner
// to its dismiss button.
TEST_F(ModelTrash, ACompletedScanOfTheSameRootClearsOnlyTheRescanBanner) {
    const auto showOther = [&] {
        TreeBuilder builder("/elsewhere");
        builder.file("z", 1);
        model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    };
    const struct {
        const char* name;
        std::function<void()> setBanner;
        std::function<void()> scan;
        bool cleared;
    } cases[] = {
        {"moved, same root",
         [&] {
             model->trash(nodeAt(model->scanRoad().scanRoot(), "b.txt"));
             answerTrash(TrashResult{{{"/r/b.txt", false}}, {}, false, std::nullopt});
         },
         [&] { showTree(); }, true},
        {"moved and failed, same root",
         [&] {
             // Set as plain text with no Trash request behind it, so the model has only the
             // wording to tell it from a banner such as Summary copied.
             model->cleanup().setBanner(std::string("3 items moved to Trash, 1 failed \u2014 first: a.log: No. Rescan to refresh."));
         },
         [&] { showTree(); }, true},
        {"moved, another root", [&] {
             model->trash(nodeAt(model->scanRoad().scanRoot(), "b.txt"));
             answerTrash(TrashResult{{{"/r/b.txt", false}}, {}, false, std::nullopt});
         },
         showOther, false},
        {"another banner, same root", [&] { model->cleanup().setBanner(std::string("Summary copied.")); },
         [&] { showTree(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showTree();
        c.setBanner();
        const OptionalText banner = model->cleanup().banner();
        ASSERT_TRUE(banner.has_value());
        c.scan();
        if (c.cleared) {
            EXPECT_FALSE(model->cleanup().banner().has_value());
        } else {
            EXPECT_EQ(model->cleanup().banner(), banner);
        }
    }
    // After a scan of another root, the banner still goes with the next scan of its own.
    showTree();
    model->trash(nodeAt(model->scanRoad().scanRoot(), "b.txt"));
    answerTrash(TrashResult{{{"/r/b.txt", false}}, {}, false, std::nullopt});
    showOther();
    ASSERT_TRUE(model->cleanup().banner().has_value());
    showTree();
    EXPECT_FALSE(model->cleanup().banner().has_value());
}

// Neither answer removes anything from the tree. A declined request also leaves the old banner
// alone, while a failed one replaces it with the item's name and the reason given.
TEST_F(ModelTrash, DeclinedAndFailedRequests) {
    auto result = showTree();
    NodeRef b = nodeAt(result->root, "b.txt");
    model->cleanup().setBanner(std::string("before"));
    model->trash(b);
    answerTrash(TrashResult{{}, {}, true, std::nullopt});
    EXPECT_EQ(model->cleanup().banner(), "before");
    EXPECT_FALSE(model->scanRoad().needsRescan());

    model->trash(b);
    answerTrash(TrashResult{{}, {{{"/r/b.txt", false}, "Endpoint rule"}}, false, std::nullopt});
    EXPECT_EQ(model->cleanup().banner(), "Could not trash b.txt: Endpoint rule");
    EXPECT_EQ(model->cleanup().removedNodesChangeCount(), 0u);
    EXPECT_FALSE(model->cleanup().removedNodes().contains(*b));
}

TEST_F(ModelTrash, ARescanDuringTheRequestKeepsTheOldTreeOutOfTheRemovedSet) {
    auto first = showTree();
    NodeRef oldB = nodeAt(first->root, "b.txt");
    model->trash(oldB);
    auto second = showTree();  // a newer scan is adopted while the user decides
    // Watches the old root without owning it. The test lets go of first, oldB and the parked
    // callback, so a root that stays alive would mean that the model still holds the old tree.
    std::weak_ptr<const FileNode> watch = first->root;
    first.reset();
    answerTrash(TrashResult{{{"/r/b.txt", false}}, {}, false, std::nullopt});

    NodeRef newB = nodeAt(second->root, "b.txt");
    EXPECT_TRUE(model->cleanup().removedNodes().contains(*newB));  // found by its path in the shown tree
    EXPECT_FALSE(model->cleanup().removedNodes().containsExactly(*oldB));
    EXPECT_EQ(model->cleanup().banner(), "b.txt moved to Trash. Rescan to refresh.");
    oldB.reset();
    pendingTrash = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, 5000));
}

// "Move to Trash" on one item while the queue is large enough to be pruned
// off the GUI thread, then a new scan before the pruning lands: the old
// tree's node stays out of the new scan's removed set.
TEST_F(ModelTrash, APruningThatOutlivesItsScanLeavesTheOldTreeOutOfTheNewRemovedSet) {
    // One entry more than the queue handles inline, the smallest size that sends its work to the
    // background.
    const int count = static_cast<int>(CleanupQueue::kInlineWorkLimit) + 1;
    TreeBuilder builder("/r");
    for (int index = 0; index < count; ++index) builder.file("many/f-" + std::to_string(index), 10);
    builder.file("b.txt", 5);
    auto first = std::make_shared<const ScanResult>(builder.buildResult());
    model->scanRoad().adopt(first);
    std::vector<FileURL> urls;
    for (int index = 0; index < count; ++index) urls.push_back(FileURL{"/r/many/f-" + std::to_string(index), false});
    model->cleanup().enqueueURLs(std::move(urls));
    // The URLs are taken in asynchronously. Trashing before that ends could find a queue still
    // below the limit, and the pruning would then run inline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->cleanup().isTakingIn(); }, 5000));

    NodeRef b = nodeAt(first->root, "b.txt");
    model->trash(b);
    answerTrash(TrashResult{{{"/r/b.txt", false}}, {}, false, std::nullopt});
    // Guards the premise: were the pruning over already, the scan below could not overtake it.
    ASSERT_TRUE(model->cleanup().isPruning());
    // A real scan of the temporary folder, whose tree has no b.txt, so nothing from the old
    // request may appear in its removed set.
    model->scanRoad().scan(ScanTarget::folder(dir.path()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !model->cleanup().isPruning() &&
                   model->scanRoad().scanState().kind() == ScanState::Kind::complete;
        },
        5000));
    EXPECT_TRUE(model->cleanup().removedNodes().isEmpty());
    EXPECT_FALSE(model->cleanup().removedNodes().containsExactly(*b));
}

TEST_F(ModelTrash, EmptyTrashBanners) {
    struct Case {
        EmptyTrashResult result;
        std::optional<std::string> banner;
    };
    // An unknown count and a count of 0 share the plain sentence, 1 takes the singular and larger
    // counts the plural. A cancelled run yields no banner at all, not an empty one.
    const std::vector<Case> cases = {
        {EmptyTrashResult::emptied(std::nullopt), "Trash emptied."},
        {EmptyTrashResult::emptied(0), "Trash emptied."},
        {EmptyTrashResult::emptied(1), "Trash emptied \u2014 1 item removed."},
        {EmptyTrashResult::emptied(3), "Trash emptied \u2014 3 items removed."},
        {EmptyTrashResult::failed("Permission denied"), "Couldn't empty the Trash: Permission denied"},
        {EmptyTrashResult::timedOut(),
         "Emptying the Trash is taking a while \u2014 some items are still in the Trash."},
        {EmptyTrashResult::cancelled(), std::nullopt},
    };
    for (const Case& item : cases) EXPECT_EQ(CleanupBanners::emptyTrashBanner(item.result), item.banner);
}

TEST_F(ModelTrash, EmptyTrashRefreshesWhatTheOutcomeNeeds) {
    struct Case {
        EmptyTrashResult result;
        bool summary;
        bool volumes;
    };
    // A time-out or a failure may have removed part of the Trash, so its summary is measured
    // again. Only a finished emptying also reads the volumes again, and a cancelled one touches
    // neither.
    for (const Case& item : {Case{EmptyTrashResult::cancelled(), false, false},
                             Case{EmptyTrashResult::timedOut(), true, false},
                             Case{EmptyTrashResult::failed("x"), true, false},
                             Case{EmptyTrashResult::emptied(2), true, true}}) {
        model->cleanup().setBanner(std::string("before"));
        const int summariesBefore = *trashSummaries, volumesBefore = *volumeReads;
        int finished = 0;
        model->emptyTrash([&] { ++finished; });
        ASSERT_TRUE(pendingEmpty);
        EXPECT_EQ(finished, 0);
        pendingEmpty(item.result);
        pendingEmpty = nullptr;
        // The end is reported with the answer itself and not after the refreshes; the second check
        // after the drain would catch a repeated report.
        EXPECT_EQ(finished, 1);
        ASSERT_TRUE(testing::drainBackgroundWork());
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(*trashSummaries > summariesBefore, item.summary);
        EXPECT_EQ(*volumeReads > volumesBefore, item.volumes);
        if (item.result.kind == EmptyTrashResult::Kind::cancelled) { EXPECT_EQ(model->cleanup().banner(), "before"); }
    }
}

TEST_F(ModelTrash, EmptyTrashReportsItsEndAlsoWhenTheModelIsGone) {
    bool finished = false;
    model->emptyTrash([&] { finished = true; });
    ASSERT_TRUE(pendingEmpty);
    // Taken out of the fixture so that it outlives the model. The callback must cope with the
    // model being gone and still report the end to the caller.
    auto answer = std::move(pendingEmpty);
    model.reset();
    answer(EmptyTrashResult::emptied(1));
    EXPECT_TRUE(finished);
}

TEST_F(ModelTrash, ExportWritesTheFocusedSubtree) {
    model->exportCSV();
    EXPECT_EQ(model->cleanup().banner(), "Run a scan first.");

    auto result = showTree();
    model->navigation().setFocus(nodeAt(result->root, "a"));
    presenter->script({std::optional<std::string>(dir / "out.csv")});
    model->exportCSV();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->cleanup().banner() == "Exported to out.csv."; }, 5000));
    const auto& request = presenter->requests().back();
    EXPECT_EQ(request.savePanel.title, "Export CSV");
    EXPECT_EQ(request.savePanel.suggestedName, "a.csv");
    EXPECT_EQ(request.savePanel.nameFilters, (QStringList{"CSV files (*.csv)"}));
    std::ifstream in(dir / "out.csv");
    std::stringstream text;
    text << in.rdbuf();
    // The compared text stops inside the first data row, before the columns that depend on sizes
    // and times. That row is the focused folder a, so the export starts at the focus and not at
    // /r.
    const std::string head = "path,name,bytes,allocated,files,kind,modified\n/r/a,";
    EXPECT_EQ(text.str().substr(0, head.size()), head);

    presenter->script({std::optional<std::string>(dir / "missing/out.csv")});
    model->exportCSV();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->cleanup().banner() == "Export failed: No such file or directory"; }, 5000));
}

TEST_F(ModelTrash, SummaryLines) {
    EXPECT_EQ(model->summaryText(), std::nullopt);
    TreeBuilder builder("/data/proj");
    // The index modulo 34 spreads the files over d0 to d33, hence 34 folders without the root;
    // 1200 files of 1000 bytes give the 1,200,000 bytes expected below.
    for (int i = 0; i < 1200; ++i) builder.file("d" + std::to_string(i % 34) + "/f" + std::to_string(i), 1000);
    ScanResult built = builder.buildResult();
    // Fixed by hand, as a measured time would vary: 0.5 seconds is shown as 500 ms.
    built.duration = 0.5;
    model->scanRoad().adopt(std::make_shared<const ScanResult>(std::move(built)));
    EXPECT_EQ(model->summaryText(),
              "Tarnwick \u2014 proj\nPath: /data/proj\nSize: " + ByteFormatter::string(1200000, "0 bytes") + "\n"
              "Items: 1200 files \u00b7 34 folders\nScan duration: 500 ms");
    model->copySummary();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *model->summaryText());
    EXPECT_EQ(model->cleanup().banner(), "Summary copied.");
}

// A refresh that answers late never overwrites the answer of a newer one: the
// second volume read and Trash measurement are held until the third has
// landed, and the third's values stay.
TEST(ModelRefreshes, ANewerVolumeReadingOrTrashMeasurementOvertakesAnOlderOne) {
    // A gate for one provider. calls numbers the calls as they start, and passOrWait lets all of
    // them through except the second.
    struct Held {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> calls{0};
        // Call 2 waits until the test opens the gate.
        void passOrWait(int call) {
            if (call != 2) return;
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return open; });
        }
        void release() {
            // open changes under the mutex, so a waiter cannot test it, miss the notification and
            // then sleep for good.
            std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
    };
    auto volumes = std::make_shared<Held>();
    auto trash = std::make_shared<Held>();
    TempDir dir;
    AppModel::Services services;
    services.settingsStore = std::make_shared<SettingsStore>(dir / "settings.json");
    services.historyStore = std::make_shared<NoHistory>();
    // The answer carries the number of its call: the third read reports /v3, so the path shows
    // which read the model kept.
    services.volumeProvider = [volumes] {
        const int call = ++volumes->calls;
        volumes->passOrWait(call);
        return VolumeReading{{testing::volumeAt("/v" + std::to_string(call), 100, 50)}, std::nullopt};
    };
    services.trashSummaryProvider = [trash] {
        const int call = ++trash->calls;
        trash->passOrWait(call);
        return TrashSummary({}, call, 0, 0, std::nullopt);
    };
    services.spaceMonitorFactory = [](auto) { return std::make_unique<IdleMonitor>(); };
    services.fullDiskAccessProbe = [] { return FullDiskAccessStatus::granted; };
    services.clock = std::make_shared<testing::FakeClock>();
    auto model = std::make_unique<AppModel>(std::move(services));
    // The constructor's own reads are call 1 of each provider and must be over, so that the next
    // refresh is call 2, the one that is held.
    ASSERT_TRUE(testing::drainBackgroundWork());

    // The second reading of each is held inside its provider before the
    // third starts, so that the numbers follow the order of the starts.
    model->environment().refreshVolumes();
    model->environment().refreshTrashSummary();
    ASSERT_TRUE(QTest::qWaitFor([&] { return volumes->calls == 2 && trash->calls == 2; }, 5000));
    model->environment().refreshVolumes();
    model->environment().refreshTrashSummary();
    // The third answers must land while the second are still blocked, so a newer refresh may not
    // queue behind an older one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->environment().trashSummary().itemCount == 3 && !model->environment().volumes().empty() &&
                     model->environment().volumes().front().path == "/v3"; },
        5000));
    volumes->release();
    trash->release();
    ASSERT_TRUE(testing::drainBackgroundWork());
    // If the released second answers were applied now, these would read /v2 and 2.
    EXPECT_EQ(model->environment().volumes().front().path, "/v3");
    EXPECT_EQ(model->environment().trashSummary().itemCount, 3);
}

}  // namespace
}  // namespace tarnwick
