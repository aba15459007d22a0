// Stall probe of the Explore screen: shows the screen (offscreen, in a
// temporary HOME) over a hand-built tree of about a million nodes with
// 100,000 queued files, and records the gaps of the GUI thread's event loop
// (GapProbe) while it
//
//   1. inspects the root (its statistics are counted in the background);
//   2. selects another node, ten times;
//   3. opens the review list;
//   4. scrolls the review list from top to bottom.
//
// For each phase it prints the wall time, the largest gap and the number of
// gaps over 16 ms (a dropped frame) and over 50 ms (a stall).
//
//   explore_stall [--folders N] [--files N]
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSession.h"
#include "GapProbe.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/ExploreView.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using tarnwick::bench::Gap;
using tarnwick::bench::GapProbe;

namespace {


// Runs the event loop until `done` holds, or at most `limitMs`.
void spinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop for `ms` milliseconds.
void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

void report(const char* phase, double wallMs, const std::vector<Gap>& gaps) {
    double largest = 0;
    int over16 = 0;
    int over50 = 0;
    for (const Gap& gap : gaps) {
        largest = std::max(largest, gap.wallMs);
        over16 += gap.wallMs > 16 ? 1 : 0;
        over50 += gap.wallMs > 50 ? 1 : 0;
    }
    std::printf("%-34s %9.1f ms  largest gap %6.1f ms  >16 ms: %3d  >50 ms: %3d\n", phase, wallMs,
                largest, over16, over50);
}

// Times `work` (then `settleMs` of event loop) under the probe.
void phase(GapProbe& probe, const char* name, const std::function<void()>& work, int settleMs) {
    QElapsedTimer timer;
    probe.begin();
    timer.start();
    work();
    spinFor(settleMs);
    report(name, static_cast<double>(timer.nsecsElapsed()) / 1e6, probe.end());
}

}  // namespace

int main(int argc, char** argv) {
    int folders = 1000;
    int files = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--folders") folders = std::atoi(argv[i + 1]);
        if (flag == "--files") files = std::atoi(argv[i + 1]);
    }
    std::string home = (fs::temp_directory_path() / "tarnwick-explore-stall-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) return 1;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const std::string value = std::string(name) == "HOME" ? home : home + "/" + name;
        fs::create_directories(value);
        setenv(name, value.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    AppModel::Services services =
        bench::quietServices(std::make_shared<SettingsStore>(SettingsStore::defaultFilePath()));
    services.trashAction = [](std::vector<FileURL>, bool, std::function<void(TrashResult)> done) {
        done(TrashResult{.cancelled = true});
    };
    auto model = std::make_unique<AppModel>(std::move(services));

    std::printf("building %d folders of %d files...\n", folders, files);
    testing::TreeBuilder builder("/bench");
    std::vector<FileURL> queued;
    for (int folder = 0; folder < folders; ++folder) {
        for (int file = 0; file < files; ++file) {
            const std::string path =
                "d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt";
            builder.file(path, 1 + (folder * 7919 + file * 104729) % 1'000'000);
            if (queued.size() < 100'000 && file % 10 == 0)
                queued.push_back(FileURL{"/bench/" + path, false});
        }
    }
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    model->cleanup().enqueueURLs(queued);

    FileActions::Services actionServices;
    AppContext context;
    context.model = model.get();
    context.fileActions = std::make_shared<FileActions>(std::move(actionServices));
    context.clock = model->clock();
    AppModel* shown = model.get();
    ExploreView view(context, {shown->scanRoad(), shown->navigation(), shown->cleanup(), shown->mirrors(),
                               shown->environment(), [shown](const NodeRef& node) { shown->trash(node); }});
    view.resize(1440, 900);
    view.show();
    spinFor(200);

    GapProbe probe;
    NodeRef root = model->scanRoad().scanRoot();
    phase(
        probe, "1. inspect the root (1M nodes)", [&] { model->navigation().setSelection(root); }, 300);
    phase(
        probe, "2. select ten other nodes",
        [&] {
            for (int i = 0; i < 10; ++i) {
                model->navigation().setSelection(NodeRef(root, root->children()[static_cast<std::size_t>(i)]));
                spinFor(20);
            }
        },
        100);
    CleanupBar* bar = view.resultLayout()->cleanupBar();
    phase(
        probe, "3. open the review list (100k rows)", [&] { bar->reviewButton()->click(); }, 200);
    QListView* list = bar->popover()->findChild<QListView*>();
    phase(
        probe, "4. scroll the review list",
        [&] {
            QScrollBar* scroll = list->verticalScrollBar();
            for (int step = 0; step <= 50; ++step) {
                scroll->setValue(scroll->maximum() * step / 50);
                spinFor(10);
            }
        },
        100);
    root.reset();
    view.close();
    model->shutDown();
    fs::remove_all(home);
    return 0;
}
