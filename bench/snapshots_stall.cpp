// Stall probe of the Snapshots screen: builds a synthetic scan of 1,000,000
// nodes (1,000 folders of 999 files), stores 20 snapshots of it in a
// temporary snapshot folder (their folders five times as large, so that a
// comparison with the scan finds a thousand changes), shows the screen
// (offscreen, in temporary HOME and XDG folders, 1366 × 768) over the
// application model with that scan, and records the GUI thread's gaps
// (GapProbe.h) through four phases:
//
//   1. making the screen, its first paint, and opening the folder and
//      listing the stored snapshots (three rows);
//   2. "Capture Current Scan", until the new snapshot is listed;
//   3. "Compare with current scan" on the newest stored snapshot, until the
//      comparison is shown;
//   4. the threshold set to 1 GB and back to 10 MB, each comparison shown.
//
// A gap over 50 ms means the GUI thread stalled. Prints the table of
// app_stall (--markdown for the table).
//
//   snapshots_stall [--markdown]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "GapProbe.h"
#include "StallBench.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Views/Snapshots/SnapshotsView.h"
#include "TarnwickCore/Platform/RandomBytes.h"

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

constexpr int kFolders = 1'000;
constexpr int kFilesPerFolder = 999;
constexpr int kStoredSnapshots = 20;

}  // namespace

int main(int argc, char** argv) {
    const bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
    BenchHome home;
    QApplication application(argc, argv);

    std::fprintf(stderr, "snapshots_stall: building %d nodes ...\n", kFolders * (kFilesPerFolder + 1) + 1);
    testing::TreeBuilder builder("/bench/tree");
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string prefix = "folder" + std::to_string(folder) + "/";
        for (int file = 0; file < kFilesPerFolder; ++file) builder.file(prefix + "f" + std::to_string(file), 4096 + file);
    }
    auto scan = std::make_shared<const ScanResult>(builder.buildResult());

    const std::string folder = home.path().toStdString() + "/Snapshots";
    {
        auto store = SnapshotStore::open(folder).value();
        ScanSnapshot stored = SnapshotsModel::captureOf(*scan);
        for (ScanSnapshot::Entry& entry : stored.entries) {
            entry.size *= 5;
            entry.allocatedSize *= 5;
            entry.reclaimableSize *= 5;
        }
        for (int i = 0; i < kStoredSnapshots; ++i) {
            stored.id = platform::randomUuid();
            stored.createdAt -= std::chrono::hours(24);
            if (!store->save(stored)) return 1;
        }
        std::fprintf(stderr, "snapshots_stall: %d stored snapshots of %zu entries\n", kStoredSnapshots,
                     stored.entries.size());
    }

    auto app = testing::makeQuietModel();
    app->scanRoad().adopt(scan);
    AppContext context;
    context.model = app.get();
    context.clock = app->clock();

    // The process's first window loads fonts and the style: a window of
    // another screen's parts takes that cost before the probe starts.
    {
        QWidget warm;
        auto* label = new QPushButton(QStringLiteral("Warm up"), &warm);
        label->show();
        warm.resize(400, 300);
        warm.show();
        warm.repaint();
        settle(50);
    }

    GapProbe probe;
    std::vector<PhaseFigures> phases;
    settle(200);

    // 1. Made (the store's worker opens the folder and lists it meanwhile),
    //    first painted, and the list shown once it arrives.
    probe.begin();
    QElapsedTimer timer;
    timer.start();
    SnapshotsModel::Services services;
    services.directory = folder;
    auto* model = new SnapshotsModel(std::move(services));
    app->screens().install(SnapshotsModel::kTab, model);
    SnapshotsView view(context, *model, app->scanRoad());
    view.resize(1366 - 260, 768 - 90);
    phases.push_back({"make the screen and its model", elapsedMs(timer), probe.end(), ""});
    probe.begin();
    timer.restart();
    view.show();
    view.repaint();
    phases.push_back({"first paint", elapsedMs(timer), probe.end(), ""});
    probe.begin();
    timer.restart();
    if (!waitUntil([model] { return !model->isLoading(); })) return 1;
    view.repaint();
    phases.push_back({"open and list " + std::to_string(kStoredSnapshots) + " snapshots", elapsedMs(timer),
                      probe.end(), std::to_string(model->snapshots().size()) + " listed"});

    // 2. Capture Current Scan.
    auto* capture = view.findChild<QAbstractButton*>(QStringLiteral("captureButton"));
    probe.begin();
    timer.restart();
    capture->click();
    if (!waitUntil([model] { return model->snapshots().size() == kStoredSnapshots + 1; })) return 1;
    view.repaint();
    phases.push_back({"capture the 1,000,000-node scan and save", elapsedMs(timer), probe.end(), ""});

    // 3. Compare with current scan.
    const SnapshotSummary before = model->snapshots()[1];
    probe.begin();
    timer.restart();
    model->compareWithCurrentScan(before, scan);
    if (!waitUntil([model] { return model->afterIsCurrentScan() && model->delta().has_value(); })) return 1;
    view.repaint();
    phases.push_back({"compare with the current scan", elapsedMs(timer), probe.end(),
                      std::to_string(model->delta()->changes.size()) + " changes"});

    // 4. Threshold 1 GB and back.
    probe.begin();
    timer.restart();
    for (SnapshotThresholdOption option : {SnapshotThresholdOption::oneGB, SnapshotThresholdOption::tenMB}) {
        const std::uint64_t shown = model->delta()->changes.size();
        model->setThresholdOption(option);
        if (!waitUntil([model, shown] { return model->delta()->changes.size() != shown; })) return 1;
        view.repaint();
    }
    phases.push_back({"threshold 1 GB and back to 10 MB", elapsedMs(timer), probe.end(), ""});

    printTable(phases, markdown);
    return 0;
}
