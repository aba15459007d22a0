// Memory of the Snapshots screen over a folder of large snapshots: stores 30
// snapshots of 400,000 entries each (about 70 MB per file, as a capture of a
// large home folder writes), then, offscreen in temporary HOME and XDG
// folders, measures the process's resident memory and its peak (VmRSS and
// VmHWM, the peak reset through /proc/self/clear_refs) over the application
// at rest:
//
//   - the screen: the Snapshots model and view made and shown until the list
//     has been read;
//   - for comparison, the old reading of the list: every snapshot decoded in
//     full and held (`SnapshotStore::list()`), as the screen's model did.
//
// Goal: the screen holds at most 30 MB and peaks at most 100 MB over the
// application at rest.
//
//   snapshots_memory [--snapshots N] [--entries N]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "StallBench.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Views/Snapshots/SnapshotsView.h"
#include "TarnwickCore/Store/Snapshots.h"
#include "TarnwickCore/Platform/RandomBytes.h"

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double mb(long kB) { return static_cast<double>(kB) * 1024.0 / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    int snapshots = 30;
    int entries = 400'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--snapshots") == 0) snapshots = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
    }
    BenchHome home;
    QApplication application(argc, argv);
    const std::string folder = home.path().toStdString() + "/Snapshots";

    std::fprintf(stderr, "snapshots_memory: writing %d snapshots of %d entries ...\n", snapshots, entries);
    {
        auto store = SnapshotStore::open(folder).value();
        ScanSnapshot snapshot;
        snapshot.rootPath = "/home/bench";
        snapshot.minimumSize = 1'000'000;
        snapshot.entries.emplace_back("", 900'000'000'000, 900'000'000'000, 3'000'000, true);
        for (int i = 1; i < entries; ++i) {
            const std::string path = "Projects/folder" + std::to_string(i / 1000) + "/sub" +
                                     std::to_string(i % 1000) + "/item.bin";
            snapshot.entries.emplace_back(path, 1'000'000 + i, 1'003'520 + i, 1, false);
        }
        std::size_t bytes = 0;
        for (int s = 0; s < snapshots; ++s) {
            snapshot.id = platform::randomUuid();
            snapshot.createdAt = std::chrono::system_clock::now() - std::chrono::hours(24 * s);
            if (s == 0) bytes = snapshot.encode().size();
            if (!store->save(snapshot)) return 1;
        }
        std::fprintf(stderr, "snapshots_memory: %.1f MB per file\n", static_cast<double>(bytes) / 1e6);
    }
    ::malloc_trim(0);

    auto app = testing::makeQuietModel();
    AppContext context;
    context.model = app.get();
    context.clock = app->clock();
    settle(200);
    const long rest = statusKB("VmRSS");

    // The screen.
    resetPeak();
    SnapshotsModel::Services services;
    services.directory = folder;
    auto* model = new SnapshotsModel(std::move(services));
    app->screens().install(SnapshotsModel::kTab, model);
    {
        SnapshotsView view(context, *model, app->scanRoad());
        view.resize(1366 - 260, 768 - 90);
        view.show();
        if (!waitUntil([model] { return !model->isLoading(); })) return 1;
        view.repaint();
        ::malloc_trim(0);
        const long held = statusKB("VmRSS");
        const long peak = statusKB("VmHWM");
        std::printf("| the screen lists %zu snapshots | %.1f MB | %.1f MB |\n", model->snapshots().size(),
                    mb(held - rest), mb(peak - rest));
    }

    // The old reading: every snapshot decoded and held.
    ::malloc_trim(0);
    const long restAgain = statusKB("VmRSS");
    resetPeak();
    {
        auto store = SnapshotStore::open(folder).value();
        auto listed = store->list();
        if (!listed) return 1;
        const long held = statusKB("VmRSS");
        const long peak = statusKB("VmHWM");
        std::printf("| every snapshot decoded and held (the old list) : %zu | %.1f MB | %.1f MB |\n",
                    listed->size(), mb(held - restAgain), mb(peak - restAgain));
    }
    std::printf("(application at rest: %.1f MB)\n", mb(rest));
    return 0;
}
