// Stall probe of the Monitor tab: shows the system monitor's dashboard
// (offscreen, 1366 × 768) over a monitor that polls this machine's /proc and
// /sys on the real clock, and records the GUI thread's gaps (GapProbe.h)
// through two phases:
//
//   1. from the first display to the dashboard (priming, 0.3 s, a reading);
//   2. polling for N seconds (default 30), a reading applied and painted
//      each second.
//
// A gap over 50 ms means the GUI thread stalled. Prints the table of
// app_stall (--markdown for the table).
//
//   monitor_stall [--markdown] [seconds]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GapProbe.h"
#include "StallBench.h"
#include "Tarnwick/Models/SystemMonitorModel.h"
#include "Tarnwick/Views/SystemMonitor/SystemMonitorView.h"

using namespace tarnwick;
using namespace tarnwick::bench;

int main(int argc, char** argv) {
    bool markdown = false;
    int seconds = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--markdown") == 0) {
            markdown = true;
        } else {
            seconds = std::max(1, std::atoi(argv[i]));
        }
    }
    useOffscreenPlatform();
    QApplication application(argc, argv);

    SystemMonitor monitor;
    int applied = 0;
    QObject::connect(&monitor, &SystemMonitor::sampleApplied, [&applied] { ++applied; });
    SystemMonitorView view(&monitor);
    view.resize(1366, 768);

    GapProbe probe;
    std::vector<PhaseFigures> phases;
    settle(200);

    probe.begin();
    QElapsedTimer timer;
    timer.start();
    view.show();
    if (!waitUntil([&] { return view.isShowingDashboard(); }, 60'000)) return 1;
    view.repaint();
    phases.push_back({"first display to the dashboard", elapsedMs(timer), probe.end(), ""});

    probe.begin();
    timer.restart();
    const int before = applied;
    settle(seconds * 1000);
    phases.push_back({"polling " + std::to_string(seconds) + " s", elapsedMs(timer), probe.end(),
                      std::to_string(applied - before) + " readings applied"});
    view.hide();
    printTable(phases, markdown);
    return 0;
}
