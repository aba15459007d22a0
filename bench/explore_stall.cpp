// Stall probe of the Explore screen: shows the screen (offscreen, in a
// temporary HOME) over a hand-built tree of about a million nodes with N
// queued files (100,000 unless --queue says, queued by URL as 5a queues),
// and records the gaps of the GUI thread's event loop (GapProbe) while it
//
//   1. inspects the root (its statistics are counted in the background);
//   2. selects another node, ten times;
//   3. opens the review list;
//   4. scrolls the review list from top to bottom;
//   5a. queues N more files by URL, made on a thread of their own, as the
//       Space Savers "add to cleanup" button does, with the review list open;
//   5b. moves the queue to the Trash with an action that reports every item
//       moved, and prunes the queue, the review list and the views;
//   6. queues N files more that exist on disk (made in the temporary home,
//      where the tree lies) and, with the review list open, clicks the
//      cleanup bar's "Move to Trash": the real Trash road (the
//      confirmation, answered at once, the freedesktop moves into the
//      temporary home's Trash), the pruning and the refresh a second later
//      that the files-changed signal asks for.
//
// For each phase it prints the wall time, the largest and the 99th-percentile
// gap, the gaps over 16 ms (a dropped frame) and over 50 ms (a stall), and the
// processor time the GUI thread used in the largest gap and at most in one.
//
// --gestures runs, after step 6, three gestures of the window that the
// real window on an X server showed as stalls:
//
//   7. the look after a move from Explore (one folder of the tree, the move
//      reported), in the visualization the screen opened with; with
//      --apart N, after N more removed nodes, each a file in a folder of its
//      own (recorded as a reported move before the step), so that the
//      removed set is large and its figures have a row per folder;
//   8. opening the Table right after a scan of 100,000 files of two names
//      each, beside a folder of 100,000 items;
//   9. the Table's double-click into that folder of 100,000 items.
//
// --presenter dialog answers step 6's question through the application's own
// dialog (DialogPresenter): it shows, its details are opened, and Return
// answers it; the default (accept) answers at once without a window. The
// model reads the real Trash summary and volume list, so the refresh after
// a move measures the Trash it moved into.
//
// It runs offscreen unless --on-screen says to use the display the
// environment names (an X server: DISPLAY). With TARNWICK_GUI_CPUS and
// TARNWICK_POOL_CPUS the GUI thread and the workers run on processors apart
// (GapProbe.h, pinThreads). With --presenter dialog, a run whose details did
// not open or whose Copy did not give every path fails.
//
//   explore_stall [--folders N] [--files N] [--queue N] [--presenter accept|dialog] [--on-screen]
//                 [--gestures] [--apart N] [--markdown]
#include <QApplication>
#include <QGuiApplication>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AcceptingPresenter.h"
#include "BenchSession.h"
#include "KeyAnsweringPresenter.h"
#include "GapProbe.h"
#include "GuiSampler.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/ExploreView.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using tarnwick::bench::Gap;
using tarnwick::bench::GapProbe;
using tarnwick::bench::PhaseFigures;

namespace {


// Runs the event loop until `done` holds, or at most `limitMs`. It sleeps
// until the next event (a 5 ms timer wakes it to check), as the
// application's own loop does: a loop that polls without waiting keeps the
// GUI thread busy, and its spinning would count as the thread's processor
// time in every gap.
void spinUntil(const std::function<bool()>& done, int limitMs) {
    QTimer wake;
    wake.start(5);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside `exec` a widget's deleteLater is never carried out; the
        // application's loop deletes retired widgets once their handler
        // returns, and so does this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop for `ms` milliseconds.
void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

// Times `work` (then `settleMs` of event loop) under the probe.
void phase(std::vector<PhaseFigures>& phases, GapProbe& probe, const std::string& name,
           const std::function<void()>& work, int settleMs, const std::string& note = {}) {
    QElapsedTimer timer;
    probe.begin();
    timer.start();
    work();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    spinFor(settleMs);
    phases.push_back({name, ms, probe.end(), note});
}

// Step 6's switch to the real Trash road; the gestures report moves again.
bool* realMovesSwitch = nullptr;

// The Table's widget, when the screen shows it.
FileTableView* tableOf(ExploreView& view) {
    return view.findChild<FileTableView*>();
}

// Steps 7 to 9 (--gestures); false when one could not be made.
bool runGestures(std::vector<PhaseFigures>& phases, GapProbe& probe, AppModel& model, ExploreView& view) {
    constexpr int kItems = 100'000;
    *realMovesSwitch = false;
    NavigationModel& navigation = model.navigation();
    const NodeRef root = model.scanRoad().scanRoot();
    if (!root || root->children().size() < 8) return false;

    // --apart: the files in folders of their own join the removed set first.
    if (const FileNode* apart = root->node(root->path() + "/apart")) {
        NodeList files;
        for (const FileNode* folder : apart->children()) files.emplace_back(root, folder->children().front());
        bool recorded = false;
        model.cleanup().recordMoved({}, std::move(files), [&recorded] { recorded = true; });
        spinUntil([&] { return recorded; }, 600'000);
        spinFor(1000);
        if (!recorded) return false;
    }

    // 7. A folder of the tree moved from Explore, as its context menu does.
    navigation.setFocus(root);
    spinFor(300);
    const NodeRef moved(root, root->children()[7]);
    phase(
        phases, probe, "7. the look after a move from Explore",
        [&] {
            model.trash(moved);
            spinUntil([&] { return model.cleanup().removedNodes().contains(*moved) && !model.cleanup().isPruning(); },
                      60'000);
        },
        500,
        std::string(moved->name()) + ", " + std::to_string(model.cleanup().removedNodes().count()) +
            " removed nodes before");

    // 8. A new scan of 100,000 files of two names each, and a folder of
    // 100,000 items, shown; the Table opened at once.
    const std::string top = root->path() + "-names";
    testing::TreeBuilder builder(top);
    for (int i = 0; i < kItems; ++i) {
        const std::string folder = "two/d" + std::to_string(i / 1000) + "/";
        const std::string first = folder + "a" + std::to_string(i);
        const std::string second = folder + "b" + std::to_string(i);
        builder.file(first, 4096 + i);
        builder.file(second, 4096 + i);
        builder.linkGroup(4096 + i, {first, second});
        builder.file("big/f" + std::to_string(i), 1 + i % 5000);
    }
    auto scan = std::make_shared<const ScanResult>(builder.buildResult());
    phase(
        phases, probe, "8. open the Table right after a scan of 100,000 two-name files",
        [&] {
            model.scanRoad().adopt(scan);
            navigation.setVizMode(VizMode::table);
            spinUntil([&] { return tableOf(view) != nullptr && tableOf(view)->model()->rowCount() > 0; }, 60'000);
        },
        1000);
    FileTableView* table = tableOf(view);
    if (table == nullptr) return false;

    // 9. A double-click on the folder of 100,000 items.
    const NodeRef newRoot = model.scanRoad().scanRoot();
    int bigRow = -1;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->index(row, 0).data().toString() == QStringLiteral("big")) bigRow = row;
    }
    if (bigRow < 0) return false;
    phase(
        phases, probe, "9. the Table's double-click into a folder of 100,000 items",
        [&] {
            emit table->doubleClicked(table->model()->index(bigRow, 0));
            spinUntil([&] { return navigation.focus() && navigation.focus()->name() == "big"; }, 60'000);
        },
        1000, std::to_string(newRoot ? newRoot->children().size() : 0) + " folders at the root");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool pinned = bench::pinThreads();
    bool onScreen = false;
    int folders = 1000;
    int files = 1000;
    int queueCount = 100'000;
    bool markdown = false;
    bool dialogs = false;
    bool gestures = false;
    int apart = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--markdown") {
            markdown = true;
            continue;
        }
        if (flag == "--on-screen") {
            onScreen = true;
            continue;
        }
        if (flag == "--gestures") {
            gestures = true;
            continue;
        }
        if (i + 1 >= argc) break;
        if (flag == "--folders") folders = std::atoi(argv[++i]);
        if (flag == "--files") files = std::atoi(argv[++i]);
        if (flag == "--queue") queueCount = std::atoi(argv[++i]);
        if (flag == "--apart") apart = std::atoi(argv[++i]);
        if (flag == "--presenter") dialogs = std::string(argv[++i]) == "dialog";
    }
    std::string home = (fs::temp_directory_path() / "tarnwick-explore-stall-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) return 1;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const std::string value = std::string(name) == "HOME" ? home : home + "/" + name;
        fs::create_directories(value);
        setenv(name, value.c_str(), 1);
    }
    if (!onScreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    keepSharedPoolThreads();  // as the application does

    AppModel::Services services = bench::quietServices(std::make_shared<SettingsStore>(SettingsStore::defaultFilePath()));
    // The refresh after a move reads the real Trash (the temporary home's)
    // and the real volumes, as the application's does.
    services.volumeProvider = {};
    services.trashSummaryProvider = {};
    // The file actions of the real Trash road, with a presenter that accepts
    // (or the application's dialogs, answered by a key) and the
    // files-changed signal the model listens to, as the application wires
    // them.
    FileChanges fileChanges;
    std::shared_ptr<Presenter> presenter;
    std::function<bool()> asked;
    std::function<std::chrono::steady_clock::time_point()> askedAt;
    std::function<std::string(const std::vector<Gap>&)> steps;
    std::function<std::string()> failure = [] { return std::string(); };
    if (dialogs) {
        auto keys = std::make_shared<bench::KeyAnsweringPresenter>();
        asked = [keys] { return keys->lastConfirmation.has_value(); };
        askedAt = [keys] { return keys->askedAt; };
        steps = [keys](const std::vector<Gap>& gaps) { return keys->stepFigures(gaps); };
        failure = [keys] { return keys->failure(); };
        presenter = keys;
    } else {
        auto accepting = std::make_shared<bench::AcceptingPresenter>();
        asked = [accepting] { return accepting->lastConfirmation.has_value(); };
        askedAt = [accepting] { return accepting->askedAt; };
        presenter = accepting;
    }
    FileActions::Services actionServices;
    actionServices.presenter = presenter;
    actionServices.fileChanges = &fileChanges;
    auto fileActions = std::make_shared<FileActions>(std::move(actionServices));
    services.presenter = presenter;
    services.fileChanges = &fileChanges;
    // Until step 6 every item is reported moved, later, as the Trash road
    // answers; then the real road moves them.
    bool realMoves = false;
    realMovesSwitch = &realMoves;
    services.trashAction = [&realMoves, fileActions](std::vector<FileURL> urls, bool confirm, TrashCompletion done) {
        if (realMoves) {
            fileActions->moveToTrash(std::move(urls), confirm, std::move(done));
            return;
        }
        postToGuiThread([urls = std::move(urls), done = std::move(done)]() mutable {
            TrashResult result;
            result.succeeded = std::move(urls);
            done(std::move(result));
        });
    };
    auto model = std::make_unique<AppModel>(std::move(services));

    std::printf("building %d folders of %d files...\n", folders, files);
    // The tree lies in the temporary home, where the files of step 6 are made
    // on disk (only those: the others never leave the tree).
    const std::string top = home + "/bench";
    testing::TreeBuilder builder(top);
    std::vector<FileURL> queued;
    std::vector<FileURL> more;
    std::vector<FileURL> real;
    const auto count = static_cast<std::size_t>(queueCount);
    const auto tenths = static_cast<std::size_t>(folders) * static_cast<std::size_t>(files / 10);
    const int realPerTen =
        static_cast<int>(std::clamp<std::size_t>(tenths == 0 ? 1 : (count + tenths - 1) / tenths, 1, 8));
    for (int folder = 0; folder < folders; ++folder) {
        bool madeFolder = false;
        for (int file = 0; file < files; ++file) {
            // Appended, not "d" + …, which GCC 12 at -O3 takes for an
            // overlapping copy (a known false -Wrestrict).
            const std::string path =
                std::string("d").append(std::to_string(folder)).append("/f").append(std::to_string(file)).append(".txt");
            builder.file(path, 1 + (folder * 7919 + file * 104729) % 1'000'000);
            // Step 6's files on disk: the one file in ten that no other
            // batch names, and more of each ten for a larger --queue.
            if (real.size() < count && file % 10 >= 2 && file % 10 < 2 + realPerTen) {
                if (!madeFolder) fs::create_directories(top + "/d" + std::to_string(folder));
                madeFolder = true;
                std::ofstream(top + "/" + path) << file;
                real.push_back(FileURL{top + "/" + path, false});
            }
        }
    }
    for (int i = 0; i < apart; ++i)
        builder.file(std::string("apart/a").append(std::to_string(i)).append("/f.bin"), 4096);
    // The queued batch and 5a's are made on a thread of their own, as the
    // Space Savers and Duplicates buttons make their URLs on a worker: which
    // thread allocates the strings decides whose heap the queue's workers
    // give them back to.
    const auto batch = [&](std::vector<FileURL>& urls, int first) {
        std::thread([&] {
            for (int folder = 0; folder < folders && urls.size() < count; ++folder) {
                for (int file = first; file < files && urls.size() < count; file += 10) {
                    std::string path = top + "/d";
                    path += std::to_string(folder);
                    path += "/f";
                    path += std::to_string(file);
                    path += ".txt";
                    urls.push_back(FileURL{std::move(path), false});
                }
            }
        }).join();
    };
    batch(queued, 0);
    batch(more, 1);
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    const std::size_t queuedCount = queued.size();
    const std::size_t moreCount = more.size();
    model->cleanup().enqueueURLs(std::move(queued));
    spinUntil([&] { return !model->cleanup().isTakingIn(); }, 600'000);

    AppContext context;
    context.model = model.get();
    context.fileActions = fileActions;
    context.fileChanges = &fileChanges;
    context.clock = model->clock();
    // One icon cache for every view, as the application has.
    IconCache icons;
    context.icons = &icons;
    AppModel* shown = model.get();
    ExploreView view(context, {shown->scanRoad(), shown->navigation(), shown->cleanup(), shown->mirrors(),
                               shown->environment(), [shown](const NodeRef& node) { shown->trash(node); },
                               shown->linkIndexBuilds()});
    view.resize(1440, 900);
    view.show();
    spinFor(200);

    GapProbe probe;
    std::vector<PhaseFigures> phases;
    NodeRef root = model->scanRoad().scanRoot();
    phase(
        phases, probe, "1. inspect the root (1M nodes)", [&] { model->navigation().setSelection(root); }, 300);
    phase(
        phases, probe, "2. select ten other nodes",
        [&] {
            for (int i = 0; i < 10; ++i) {
                model->navigation().setSelection(NodeRef(root, root->children()[static_cast<std::size_t>(i)]));
                spinFor(20);
            }
        },
        100);
    CleanupBar* bar = view.resultLayout()->cleanupBar();
    phase(
        phases, probe, "3. open the review list (" + std::to_string(queuedCount) + " rows)", [&] { bar->reviewButton()->click(); }, 200);
    QListView* list = bar->popover()->findChild<QListView*>();
    phase(
        phases, probe, "4. scroll the review list",
        [&] {
            QScrollBar* scroll = list->verticalScrollBar();
            for (int step = 0; step <= 50; ++step) {
                scroll->setValue(scroll->maximum() * step / 50);
                spinFor(10);
            }
        },
        100);
    phase(
        phases, probe, "5a. enqueueURLs of " + std::to_string(moreCount) + " more files",
        [&] {
            model->cleanup().enqueueURLs(std::move(more));
            spinUntil([&] { return !model->cleanup().isTakingIn(); }, 600'000);
        },
        300, std::to_string(model->cleanup().queue().size()) + " queued before");
    const std::size_t queuedNow = model->cleanup().queue().size();
    bool moved = false;
    phase(
        phases, probe, "5b. moveQueueToTrash (reported) + pruning",
        [&] {
            QTimer::singleShot(0, model.get(), [&] { model->moveQueueToTrash([&moved] { moved = true; }); });
            spinUntil([&] { return moved; }, 600'000);
        },
        300, std::to_string(queuedNow) + " queued");
    if (!moved || !model->cleanup().queue().empty()) {
        std::fprintf(stderr, "explore_stall: the queue was not moved and pruned\n");
        return 1;
    }

    // 6. The real Trash road from the cleanup bar, with the review list open
    // (the bar is made anew when the queue fills again).
    const std::size_t realCount = real.size();
    realMoves = true;
    model->cleanup().enqueueURLs(std::move(real));
    spinUntil([&] { return !model->cleanup().isTakingIn(); }, 600'000);
    bar = view.resultLayout()->cleanupBar();
    if (bar == nullptr) {
        std::fprintf(stderr, "explore_stall: no cleanup bar after queueing the files on disk\n");
        fs::remove_all(home);
        return 1;
    }
    bar->reviewButton()->click();
    spinFor(300);
    const std::size_t realQueued = model->cleanup().queue().size();
    std::chrono::steady_clock::time_point clicked;
    bench::benchSampler();
    phase(
        phases, probe, "6. Move to Trash (real moves) + pruning",
        [&] {
            // The bar goes once the queue is empty; the model is watched.
            clicked = std::chrono::steady_clock::now();
            bar->trashButton()->click();
            spinUntil([&] { return model->cleanup().queue().empty() && !model->cleanup().isPruning(); }, 600'000);
        },
        1500, std::to_string(realQueued) + (dialogs ? " queued, asked in the dialog, answered by Return" : " queued"));
    bench::reportLargestGaps(phases.back().gaps, phases.back().name);
    if (steps) phases.back().note += ", " + steps(phases.back().gaps);
    if (asked()) {
        phases.back().note += ", asked after " +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(askedAt() - clicked).count()) +
                              " ms, " + bench::beforeQuestion(phases.back().gaps, askedAt());
    }
    const std::string trashFiles = home + "/XDG_DATA_HOME/Trash/files";
    const auto trashed = fs::is_directory(trashFiles)
                             ? static_cast<std::size_t>(std::distance(fs::directory_iterator(trashFiles),
                                                                      fs::directory_iterator()))
                             : 0;
    if (!model->cleanup().queue().empty() || trashed != realCount || !asked()) {
        std::fprintf(stderr, "explore_stall: %zu of %zu files reached the Trash%s\n", trashed, realCount,
                     asked() ? "" : ", and nobody was asked");
        fs::remove_all(home);
        return 1;
    }
    if (const std::string failed = failure(); !failed.empty()) {
        std::fprintf(stderr, "explore_stall: the dialog's run failed: %s\n", failed.c_str());
        fs::remove_all(home);
        return 1;
    }
    if (gestures && !runGestures(phases, probe, *model, view)) {
        fs::remove_all(home);
        return 1;
    }
    std::printf("%s%d folders of %d files, load average %s; platform %s%s\n", markdown ? "\n" : "", folders, files,
                bench::loadAverage().c_str(), QGuiApplication::platformName().toUtf8().constData(),
                pinned ? "; GUI thread and workers on processors apart" : "");
    if (markdown) std::printf("\n");
    bench::printTable(phases, markdown);

    root.reset();
    view.close();
    model->shutDown();
    fs::remove_all(home);
    return 0;
}
