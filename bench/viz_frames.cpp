// Visualization frames through the widgets, as the Explore screen shows them:
// a VisualizationHost of 1440 x 900 on the offscreen platform, with the
// application's style, light palette and icon theme, over a model
// that adopted a generated tree (about a million nodes, or one folder of
// 100,000 files), in the size mode asked for. For each view it times
//
//   frame   the view made anew for the folder (a mode change) until its
//           content is painted;
//   resize  one resize step of the host (1440 <-> 1432 wide) until painted;
//
// and for the table a header click (sort) and a page down, for the folders
// view its first column's first paint (the same as its frame).
//
// Each sample gives three figures: "GUI", the longest stretch the GUI thread
// spent in one call (the trigger, or one pass of the event loop) before the
// result was painted, which is what a user feels as a stalled frame; "GUI
// CPU", the most processor time the GUI thread used in one such call (on a
// loaded machine a stretch also holds the time the thread waited for a
// processor; this is the thread's own work); and "wall", the time from the
// trigger until the result was painted, which differs from "GUI" only where
// work runs off the GUI thread. Medians and the 90th percentile over the
// samples are printed as a Markdown table, with the load average.
//
//   viz_frames [--mode allocated|apparent] [--samples N] [--only SUBSTRING] [--note TEXT]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSession.h"
#include "BenchTrees.h"
#include "GapProbe.h"
#include "Tarnwick/App/IconTheme.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Views/Components/ApplicationStyle.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Visualizations/BarsView.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "Tarnwick/Views/Visualizations/VisualizationHost.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace {

using namespace tarnwick;

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr int kNarrower = 1432;

using Session = bench::BenchSession;

struct Sample {
    double guiMs = 0;
    double wallMs = 0;
    double guiCpuMs = 0;
};

double cpuMsSince(std::int64_t start) { return static_cast<double>(bench::threadCpuNanoseconds() - start) / 1e6; }

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Runs `trigger`, then the event loop until `done` holds and once more (the
// paint of what became ready), recording the longest single call.
Sample measure(const std::function<void()>& trigger, const std::function<bool()>& done) {
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer stretch;
    stretch.start();
    std::int64_t cpu = bench::threadCpuNanoseconds();
    trigger();
    double longest = msSince(stretch);
    double longestCpu = cpuMsSince(cpu);
    const auto pass = [&] {
        stretch.restart();
        cpu = bench::threadCpuNanoseconds();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, msSince(stretch));
        longestCpu = std::max(longestCpu, cpuMsSince(cpu));
    };
    for (int guard = 0; !done(); ++guard) {
        pass();
        if (!done()) QThread::usleep(200);  // work on a pool thread: let it run
        if (guard > 100'000) {
            std::fprintf(stderr, "gave up waiting\n");
            break;
        }
    }
    pass();
    pass();
    return {longest, msSince(wall), longestCpu};
}

// Lets the event loop run for `ms` (answers that trail a frame, such as icons).
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(500);
    }
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

struct Options {
    SizeMode mode = SizeMode::allocated;
    int samples = 30;
    std::string only;
    std::string note;
};

void report(const std::string& tree, const std::string& what, const std::vector<Sample>& samples) {
    std::vector<double> gui;
    std::vector<double> wall;
    std::vector<double> guiCpu;
    for (const Sample& s : samples) {
        gui.push_back(s.guiMs);
        wall.push_back(s.wallMs);
        guiCpu.push_back(s.guiCpuMs);
    }
    std::printf("| %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %s |\n", tree.c_str(), what.c_str(),
                percentile(gui, 0.5), percentile(gui, 0.9), percentile(guiCpu, 0.5), percentile(guiCpu, 0.9),
                percentile(wall, 0.5), percentile(wall, 0.9), bench::loadAverage().c_str());
    std::fflush(stdout);
}

const char* modeName(VizMode mode) {
    switch (mode) {
        case VizMode::treemap: return "treemap";
        case VizMode::sunburst: return "sunburst";
        case VizMode::icicle: return "icicle";
        case VizMode::bars: return "bars";
        case VizMode::table: return "table";
        case VizMode::folders: return "folders";
    }
    return "?";
}

VisualizationCanvas* canvasOf(QWidget* content) {
    if (auto* icicle = qobject_cast<IcicleView*>(content)) return icicle->canvas();
    return qobject_cast<VisualizationCanvas*>(content);
}

// Whether the host's view has drawn its content for the current state.
bool contentReady(VisualizationHost& host) {
    QWidget* content = host.contentView();
    if (content == nullptr) return false;
    if (VisualizationCanvas* canvas = canvasOf(content)) {
        return !canvas->rebuildPending() && canvas->revision() > 0 && canvas->currentKey().size() > 0;
    }
    if (auto* bars = qobject_cast<BarsView*>(content)) return bars->rowsKey() == bars->key();
    if (auto* table = qobject_cast<FileTableView*>(content)) return table->tableModel()->rowCount() > 0;
    if (auto* folders = qobject_cast<FoldersView*>(content)) {
        return !folders->columns().empty() && folders->columnAt(0)->rebuilds() > 0;
    }
    return true;
}

// The canvas's picture is painted for its current key.
bool canvasPainted(VisualizationCanvas* canvas, int rendersBefore) {
    return !canvas->rebuildPending() && canvas->pictureRenders() > rendersBefore;
}

void runTree(const std::string& treeName, const NodeRef& root, const Options& options) {
    Session session(root);
    AppModel& model = *session.model;
    model.mirrors().setSizeMode(options.mode);
    VisualizationHost host(session.context, session.parts());
    host.resize(kWidth, kHeight);
    host.show();
    settle(50);
    const auto wanted = [&](const std::string& what) {
        return options.only.empty() || (treeName + " " + what).find(options.only) != std::string::npos;
    };

    for (VizMode mode : {VizMode::treemap, VizMode::sunburst, VizMode::icicle, VizMode::bars, VizMode::table,
                         VizMode::folders}) {
        const std::string name = modeName(mode);
        const VizMode away = mode == VizMode::bars ? VizMode::treemap : VizMode::bars;
        if (wanted(name + " frame")) {
            std::vector<Sample> samples;
            for (int i = 0; i < options.samples; ++i) {
                model.navigation().setVizMode(away);
                while (!contentReady(host)) settle(2);
                settle(5);
                samples.push_back(measure([&] { model.navigation().setVizMode(mode); },
                                          [&] {
                                              if (!contentReady(host)) return false;
                                              VisualizationCanvas* canvas = canvasOf(host.contentView());
                                              return canvas == nullptr || canvasPainted(canvas, 0);
                                          }));
            }
            report(treeName, name + " frame", samples);
        }
        if (wanted(name + " resize")) {
            model.navigation().setVizMode(mode);
            while (!contentReady(host)) settle(2);
            settle(20);
            std::vector<Sample> samples;
            for (int i = 0; i < options.samples; ++i) {
                const int width = i % 2 == 0 ? kNarrower : kWidth;
                VisualizationCanvas* canvas = canvasOf(host.contentView());
                const int renders = canvas != nullptr ? canvas->pictureRenders() : 0;
                samples.push_back(measure([&] { host.resize(width, kHeight); },
                                          [&] {
                                              if (canvas == nullptr) return true;
                                              return canvasPainted(canvas, renders) &&
                                                     canvas->width() <= width;
                                          }));
                settle(5);
            }
            report(treeName, name + " resize step", samples);
            host.resize(kWidth, kHeight);
            settle(20);
        }
    }

    // The table: a header click on Size (largest first <-> smallest first),
    // and a page down.
    if (wanted("table sort") || wanted("table page")) {
        model.navigation().setVizMode(VizMode::table);
        while (!contentReady(host)) settle(2);
        settle(20);
        auto* table = qobject_cast<FileTableView*>(host.contentView());
        if (wanted("table sort")) {
            std::vector<Sample> samples;
            for (int i = 0; i < options.samples; ++i) {
                const FileNode* first = table->tableModel()->rows().front().node.get();
                samples.push_back(measure(
                    [&] { emit table->horizontalHeader()->sectionClicked(FileTableModel::size); },
                    [&] {
                        const auto& rows = table->tableModel()->rows();
                        return rows.size() <= 1 || rows.front().node.get() != first;
                    }));
                settle(5);
            }
            report(treeName, "table sort (Size header)", samples);
        }
        if (wanted("table page")) {
            // Largest first, from the top.
            table->scrollToTop();
            settle(20);
            std::vector<Sample> samples;
            for (int i = 0; i < options.samples; ++i) {
                QScrollBar* bar = table->verticalScrollBar();
                if (bar->value() >= bar->maximum()) bar->setValue(0);
                samples.push_back(measure([&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); },
                                          [] { return true; }));
                settle(30);  // the icons' answers
            }
            report(treeName, "table page down", samples);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--mode") {
            options.mode = next() == "apparent" ? SizeMode::apparent : SizeMode::allocated;
        } else if (arg == "--samples") {
            options.samples = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--only") {
            options.only = next();
        } else if (arg == "--note") {
            options.note = next();
        }
    }
    // The application's style, light palette and icon theme, as it starts.
    QApplication::setStyle(new ApplicationStyle);
    QApplication app(argc, argv);
    QApplication::setPalette(lightPalette());
    setUpIconTheme();
    std::printf("viz_frames: %s mode, %d samples%s%s\n\n",
                options.mode == SizeMode::allocated ? "on-disk (allocated)" : "logical (apparent)",
                options.samples, options.note.empty() ? "" : ", ", options.note.c_str());
    std::printf(
        "| tree | what | GUI median (ms) | GUI p90 (ms) | GUI CPU median (ms) | GUI CPU p90 (ms) | wall median (ms) | "
        "wall p90 (ms) | load (1, 5, 15 min) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    runTree("1M-node root", bench::generateTree(1'000'000).root, options);
    runTree("100k-file folder", bench::wideFolder(100'000).root, options);
    return 0;
}
