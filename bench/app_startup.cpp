// Start-up benchmark of the desktop program: runs tarnwick-app's start-up and
// prints the milliseconds from the process's start (its start time in
// /proc/self/stat) to the main window's first paint, then quits. Run it with
// bench/app_startup.sh, which repeats it under Xvfb with temporary folders
// and a private bus and reports the median of the warm runs.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Tarnwick/App/AppStartup.h"
#include "Tarnwick/Views/Shell/MainWindow.h"

namespace {

// Seconds since boot at which this process started.
double processStartSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name (which may hold blanks) start past ')'.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double secondsSinceBoot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class FirstPaint final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Measured once the paint itself has been handled.
            QTimer::singleShot(0, [] {
                std::printf("%.1f\n", (secondsSinceBoot() - processStartSeconds()) * 1000.0);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    FirstPaint firstPaint;
    tarnwick::StartupHooks hooks;
    hooks.windowCreated = [&firstPaint](tarnwick::MainWindow& window) { window.installEventFilter(&firstPaint); };
    return tarnwick::runTarnwickApp(argc, argv, hooks);
}
