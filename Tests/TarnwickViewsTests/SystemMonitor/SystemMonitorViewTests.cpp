/*
 * Checks the system monitor screen, from its text helpers up to the whole view. The first tests
 * call plain functions or feed a bare Sparkline, with no clock or worker. The later ones use a
 * fixture whose monitor gets a fake clock, a private thread pool and a callback that returns the
 * fixture's own reading. Time moves when a test advances the clock, samples run on the pool, and
 * results reach the view once posted events are flushed. Showing the view starts this polling and
 * hiding it stops it, so a test must show the view before running readings.
 */
#include "Tarnwick/Views/SystemMonitor/SystemMonitorView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>
#include <QThreadPool>

#include <cmath>
#include <limits>
#include <memory>

#include "AppSupport/FakeClock.h"
#include "Tarnwick/Models/SystemMonitorModel.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/SystemMonitor/MonitorTexts.h"
#include "Tarnwick/Views/SystemMonitor/Sparkline.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// The rows sit on both sides of each change of format. Seconds are cut off, not rounded, so 3599
// is still 59m. From one day on the minutes are dropped: 273600 is 3 × 86400 + 4 × 3600, hence "3d
// 4h". A negative uptime reads as zero.
TEST(MonitorTextsTest, UptimeMinutesAndRates) {
    const struct {
        double seconds;
        const char* expected;
    } uptimes[] = {{0, "0m"}, {59, "0m"}, {3599, "59m"}, {3600, "1h 0m"}, {18420, "5h 7m"}, {86399, "23h 59m"},
                   {86400, "1d 0h"}, {90000, "1d 1h"}, {273600, "3d 4h"}, {-5, "0m"}};
    for (const auto& c : uptimes) EXPECT_EQ(monitor::uptimeString(c.seconds), c.expected) << c.seconds;

    // Zero and negative minutes both count as an estimate that is not ready yet, so they give a
    // word instead of "0m".
    const struct {
        int minutes;
        const char* expected;
    } minutes[] = {{-1, "Calculating…"}, {0, "Calculating…"}, {1, "1m"}, {59, "59m"}, {60, "1h 0m"}, {125, "2h 5m"}};
    for (const auto& c : minutes) EXPECT_EQ(monitor::minutesString(c.minutes), c.expected) << c.minutes;

    // Units are decimal and start at KB: anything under 1000, even 999.9, reads as 0 KB/s.
    // Negative and NaN rates must land there too, so that a bad difference between counters never
    // reaches the screen.
    const struct {
        double rate;
        const char* expected;
    } rates[] = {{0, "0 KB/s"},           {999, "0 KB/s"},       {999.9, "0 KB/s"},
                 {-5000, "0 KB/s"},       {std::nan(""), "0 KB/s"}, {1000, "1 KB/s"},
                 {1'234'567, "1.2 MB/s"}, {2'500'000'000, "2.5 GB/s"}};
    for (const auto& c : rates) EXPECT_EQ(monitor::rateString(c.rate), c.expected) << c.rate;
}

TEST(MonitorTextsTest, StatusLineAndThermalTable) {
    // Loads are rounded to two decimals and padded: 1.306 becomes 1.31 and 1.2 becomes 1.20.
    EXPECT_EQ(monitor::statusLine(18420, {1.524, 1.306, 1.2}, ThermalState::nominal),
              "Uptime 5h 7m · Load 1.52, 1.31, 1.20 · Thermal: Nominal");
    const struct {
        ThermalState state;
        const char* expected;
    } states[] = {{ThermalState::fair, "Thermal: Fair"},
                  {ThermalState::serious, "Thermal: Serious"},
                  {ThermalState::critical, "Thermal: Critical"},
                  {ThermalState::unknown, "Thermal: Unknown"}};
    for (const auto& c : states) EXPECT_EQ(monitor::thermalString(c.state), c.expected);
    EXPECT_EQ(monitor::percentString(12.5), "12.5%");
    EXPECT_EQ(monitor::percentString(0), "0.0%");
}

TEST(MonitorTextsTest, UsedMemoryIsTheReadingsUsedNeverAboveTheTotal) {
    MemorySnapshot memory;
    memory.totalBytes = 8'000'000'000;
    memory.usedBytes = 2'900'000'000;
    memory.freeBytes = 1'000'000'000;  // the page cache is not used memory
    EXPECT_EQ(monitor::usedMemoryBytes(memory), 2'900'000'000u);
    // With a total of zero the cap wins over the 2.9 GB still set as used.
    memory.totalBytes = 0;
    EXPECT_EQ(monitor::usedMemoryBytes(memory), 0u);
    // The largest unsigned value is about 18.4 × 10^18, but the text stops at the largest signed
    // 64-bit value, about 9.22 × 10^18.
    EXPECT_EQ(monitor::byteString(std::numeric_limits<std::uint64_t>::max()), "9.22 EB");
}

TEST(MonitorTextsTest, PowerLines) {
    using Lines = std::vector<std::string>;
    // The base reading is on battery at 87%. Each case changes its own copy, so no case depends on
    // the one before it.
    PowerSnapshot battery;
    battery.hasBattery = true;
    battery.percent = 87;
    battery.source = "Battery";
    const struct {
        const char* name;
        std::function<void(PowerSnapshot&)> change;
        Lines expected;
    } cases[] = {
        {"no battery", [](PowerSnapshot& p) { p = PowerSnapshot{}; }, {"AC Powered", "No battery detected"}},
        {"on battery", [](PowerSnapshot&) {}, {"87%", "On Battery"}},
        {"full on the adapter", [](PowerSnapshot& p) { p.source = "AC Power"; p.percent = 100; },
         {"100%", "On AC Power"}},
        {"both times: only empty",
         [](PowerSnapshot& p) {
             // Both estimates are set while the battery is not charging, and only the time to
             // empty may show: 125 minutes is 2h 5m. A health above 100 is printed as it is, not
             // clamped.
             p.timeToEmptyMinutes = 125;
             p.timeToFullMinutes = 30;
             p.cycleCount = 321;
             p.healthPercent = 104;
         },
         {"87%", "On Battery", "Cycles: 321", "Health: 104%", "Time to empty: 2h 5m"}},
        {"charging", [](PowerSnapshot& p) { p.isCharging = true; p.timeToFullMinutes = 0; },
         {"87%", "Charging", "Time to full: Calculating…"}},
    };
    for (const auto& c : cases) {
        PowerSnapshot power = battery;
        c.change(power);
        EXPECT_EQ(monitor::powerLines(power), c.expected) << c.name;
    }
}

// A curve needs two points, so no points and a single point both give an empty path.
TEST(SparklineTest, CurvePassesThroughItsPointsWithoutDividingByZero) {
    EXPECT_TRUE(catmullRomPath({}).isEmpty());
    EXPECT_TRUE(catmullRomPath({{1, 1}}).isEmpty());
    const std::vector<QPointF> points = {{0, 10}, {10, 10}, {10, 10}, {20, 0}, {30, 5}};
    const QPainterPath path = catmullRomPath(points);
    // A move and one cubic (three elements) per segment; the segment between
    // the two equal points has no length and is left out.
    ASSERT_EQ(path.elementCount(), 1 + 3 * 3);
    const QPointF ends[] = {points[0], points[1], points[3], points[4]};
    // Each cubic adds two control points and then its end point, so the points on the curve are
    // elements 0, 3, 6 and 9. The second of the equal points is missing from the list because its
    // segment adds nothing.
    for (int i = 0; i < 4; ++i) {
        const QPainterPath::Element end = path.elementAt(3 * i);
        EXPECT_EQ(QPointF(end.x, end.y), ends[i]) << i;
    }
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_TRUE(std::isfinite(path.elementAt(i).x) && std::isfinite(path.elementAt(i).y)) << i;
    }
}

// The second argument acts as a floor for the top of the scale: 99.5 with a floor of 100 gives
// 100, and all zeros with a floor of 1 give 1, so the range cannot shrink to nothing. A larger
// value raises the top, and it is taken across the series, even from one with a single value: 7000
// beats 5000. Drawing needs at least two values.
TEST(SparklineTest, RangeAndEmptyHistories) {
    Sparkline line;
    EXPECT_EQ(line.height(), 48);
    line.setSeries({{{}, Qt::blue, true}}, 100);
    EXPECT_FALSE(line.drawsAnything());
    line.setSeries({{{42}, Qt::blue, true}}, 100);
    EXPECT_FALSE(line.drawsAnything());
    line.setSeries({{{42, 99.5}, Qt::blue, true}}, 100);
    EXPECT_TRUE(line.drawsAnything());
    EXPECT_EQ(line.top(), 100);
    line.setSeries({{{0, 0, 0}, Qt::blue, false}, {{0, 0}, Qt::red, false}}, 1);
    EXPECT_EQ(line.top(), 1);
    line.setSeries({{{0, 5000}, Qt::blue, false}, {{7000}, Qt::red, false}}, 1);
    EXPECT_EQ(line.top(), 7000);
}

// Widths are tested one pixel either side of a change: 535 gives one column and 536 two, 811 gives
// two and 812 three. These steps lie 276 apart, as does 1088 for four. A width of zero still gives
// one column, so there is always somewhere to put the cards.
TEST(SystemMonitorViewLayoutTest, ColumnsAdaptToTheWidth) {
    const struct {
        int width;
        int columns;
    } cases[] = {{0, 1}, {259, 1}, {535, 1}, {536, 2}, {811, 2}, {812, 3}, {1088, 4}, {1880, 6}};
    for (const auto& c : cases) EXPECT_EQ(SystemMonitorView::columnsForWidth(c.width), c.columns) << c.width;
}

// A monitor over scripted readings on a fake clock and a worker of the test.
class SystemMonitorViewTest : public ::testing::Test {
  protected:
    SystemMonitorViewTest() {
        // One thread means samples run one after another, so the counter and the reading are not
        // touched by two samples at once.
        worker.setMaxThreadCount(1);
        // The monitor can be made before the reading is filled in, because the callback looks at
        // the reading when a sample runs, not now.
        monitor = makeMonitor();
        reading.cpu = {20.5, 10.25, 69.25, 30.75};
        reading.cpuBrand = "Example CPU @ 3.00GHz";
        reading.coreCount = 8;
        reading.memory = {16'000'000'000, 6'000'000'000, 2'000'000'000, 500'000'000, 4'000'000'000,
                          3'500'000'000, MemoryPressure::warning, 8'500'000'000};
        reading.network = {1'234'567, 12'000};
        reading.uptime = 273600;
        // Thermal state and power keep their defaults, which the dashboard shows as "Nominal" and
        // "AC Powered".
        reading.loadAverages = {1.52, 1.31, 1.2};
        // CPU falls down the list (90, 45, 30 and so on) while memory rises in steps of 37 MB, so
        // the two columns would sort in opposite directions. The ampersand in the first name shows
        // whether text is altered on its way to the table.
        for (int i = 0; i < 15; ++i) {
            reading.topProcesses.push_back({1000 + i, i == 0 ? "R&D build" : "process " + std::to_string(i),
                                            90.0 / (i + 1), std::uint64_t(1'000'000) * (i + 1) * 37});
        }
    }
    // The view goes first because it holds a plain pointer to the monitor. The wait then lets a
    // running sample finish while the reading and counter it uses still exist.
    ~SystemMonitorViewTest() override {
        view.reset();
        worker.waitForDone();
    }
    std::unique_ptr<SystemMonitor> makeMonitor() {
        SystemMonitor::Services services;
        services.clock = clock;
        services.sample = [this] {
            ++readings;
            return reading;
        };
        services.worker = &worker;
        return std::make_unique<SystemMonitor>(std::move(services));
    }
    // The order matters: waiting first ensures that a finished sample has posted its result, and
    // flushing then hands it over on the test's thread. Flushed the other way round, a late result
    // would stay in the queue.
    void deliver() {
        worker.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // From the first display to `count` applied readings.
    void runReadings(int count) {
        // Applies the priming reading, after which the first shown one is due 300 ms later and the
        // rest at one-second steps. From a fresh showing, a count of 3 therefore takes four
        // samples.
        deliver();
        clock->advance(300ms);
        deliver();
        for (int i = 1; i < count; ++i) {
            clock->advance(1s);
            deliver();
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QThreadPool worker;
    SystemSnapshot reading;
    int readings = 0;  // touched on the worker; read after deliver()
    std::unique_ptr<SystemMonitor> monitor;
    std::unique_ptr<SystemMonitorView> view;
};

TEST_F(SystemMonitorViewTest, WaitingScreenThenDashboard) {
    view = std::make_unique<SystemMonitorView>(monitor.get());
    view->resize(1366, 768);
    EXPECT_FALSE(monitor->isPolling());  // polling starts with the first display
    view->show();
    EXPECT_TRUE(monitor->isPolling());
    EXPECT_FALSE(view->isShowingDashboard());
    deliver();
    EXPECT_FALSE(view->isShowingDashboard());  // the priming reading shows nothing
    runReadings(1);
    ASSERT_TRUE(view->isShowingDashboard());
    EXPECT_EQ(view->statusText(), QStringLiteral("Uptime 3d 4h · Load 1.52, 1.31, 1.20 · Thermal: Nominal"));
    EXPECT_EQ(view->usedMemoryText(), QStringLiteral("8.5 GB used"));  // app, wired and compressed
    EXPECT_EQ(view->powerTexts(), (QStringList{"AC Powered", "No battery detected"}));
    EXPECT_EQ(view->columnCount(), 4);
    QAbstractItemModel* rows = view->processTable()->model();
    ASSERT_EQ(rows->rowCount(), 15);
    EXPECT_EQ(rows->headerData(0, Qt::Horizontal).toString(), "Process");
    EXPECT_EQ(rows->headerData(1, Qt::Horizontal).toString(), "CPU");
    EXPECT_EQ(rows->headerData(2, Qt::Horizontal).toString(), "Memory");
    EXPECT_EQ(rows->index(0, 0).data().toString(), "R&D build");  // as written
    EXPECT_EQ(rows->index(0, 1).data().toString(), "90.0%");
    EXPECT_EQ(rows->index(0, 2).data().toString(), "37 MB");
    EXPECT_EQ(view->processTable()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(view->processTable()->isSortingEnabled());
    EXPECT_GE(view->processTable()->height(), 340);
    EXPECT_EQ(view->processTable()->horizontalHeader()->sectionSize(1), 70);
    EXPECT_EQ(view->processTable()->horizontalHeader()->sectionSize(2), 90);
    EXPECT_FALSE(view->cpuSparkline()->drawsAnything());  // one value so far
    // Polling is already under way here, so there is no new priming reading; the extra 1.3 seconds
    // bring the second value that a line needs.
    runReadings(2);
    EXPECT_TRUE(view->cpuSparkline()->drawsAnything());
}

TEST_F(SystemMonitorViewTest, BatteryEmptyListAndFreeAboveTotal) {
    // The missing estimate is the time to empty; 95 minutes to full reads as 1h 35m. "Charging"
    // takes the place of the adapter line although the source is "AC Power".
    reading.power = {true, true, 42, "AC Power", std::nullopt, 95, 12, 97};
    reading.topProcesses.clear();
    reading.memory = {0, 0, 0, 0, 0, 5'000, MemoryPressure::unknown};
    view = std::make_unique<SystemMonitorView>(monitor.get());
    view->show();
    runReadings(1);
    EXPECT_EQ(view->powerTexts(), (QStringList{"42%", "Charging", "Cycles: 12", "Health: 97%", "Time to full: 1h 35m"}));
    EXPECT_EQ(view->processTable()->model()->rowCount(), 0);
    EXPECT_EQ(view->processTable()->model()->columnCount(), 3);
    EXPECT_EQ(view->usedMemoryText(), QStringLiteral("0 bytes used"));
}

TEST_F(SystemMonitorViewTest, HidingStopsPollingAndShowingAgainMakesOneLoop) {
    view = std::make_unique<SystemMonitorView>(monitor.get());
    view->show();
    runReadings(3);
    const int before = readings;
    view->hide();
    EXPECT_FALSE(monitor->isPolling());
    // Ten seconds would be enough for several readings if a timer had outlived the hide.
    clock->advance(10s);
    deliver();
    EXPECT_EQ(readings, before);
    // The dashboard comes back at once with the last readings.
    view->show();
    EXPECT_TRUE(view->isShowingDashboard());
    view->hide();
    view->show();
    runReadings(2);
    // The priming reading of the first showing (dropped by the hide), the
    // second showing's priming reading and two shown: one loop, not two.
    EXPECT_EQ(readings, before + 4);
    // Three readings from before the hide plus two after it: hiding keeps the history, and priming
    // readings are not added to it.
    EXPECT_EQ(monitor->cpuHistory().size(), 5u);
    EXPECT_EQ(clock->activeTimers(), 1u);
}

TEST_F(SystemMonitorViewTest, AViewWithoutAMonitorMakesItsOwnWhenShown) {
    // The cast selects the constructor that takes a monitor pointer. The fixture's monitor, clock
    // and worker are not passed in, so the test looks only at polling and waits for no reading.
    SystemMonitorView own(static_cast<SystemMonitor*>(nullptr));
    EXPECT_EQ(own.monitor(), nullptr);
    EXPECT_FALSE(own.isShowingDashboard());
    own.show();
    ASSERT_NE(own.monitor(), nullptr);
    EXPECT_TRUE(own.monitor()->isPolling());
    own.hide();
    EXPECT_FALSE(own.monitor()->isPolling());
}

// Saves the dashboard at two sizes, light and dark, when TARNWICK_LOOKS_DIR
// names a folder.
TEST_F(SystemMonitorViewTest, Looks) {
    const QString folder = qEnvironmentVariable("TARNWICK_LOOKS_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "TARNWICK_LOOKS_DIR not set";
    reading.power = {true, false, 87, "Battery", 125, std::nullopt, 321, 94};
    reading.cpuBrand = "Example Processor Family 9 Model 7950X3D 16-Core Processor with a long name";
    // The palette belongs to the whole application, so it is put back at the end; otherwise later
    // tests in the same process would run with the dark one.
    const QPalette saved = QApplication::palette();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        applyAppearancePalette(appearance);
        const QString tone = appearance == Appearance::light ? "light" : "dark";
        // The old view must go before its monitor is replaced. A new monitor has no sample yet,
        // which brings the waiting screen back for each tone.
        view.reset();
        monitor = makeMonitor();
        view = std::make_unique<SystemMonitorView>(monitor.get());
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(700, 900)}) {
            view->resize(size);
            view->show();
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("%1/%2-%3x%4").arg(folder, tone).arg(size.width()).arg(size.height());
            // Only the first size of a tone gets this picture, since the monitor has its readings
            // by the time the next size is shown.
            if (!monitor->hasReceivedFirstSample()) view->grab().save(name + "-waiting.png");
            runReadings(12);
            for (int i = 0; i < 12; ++i) {
                // Waves give the sparklines a visible shape, with CPU staying between 5 and 35
                // percent. The reading is changed after a delivery has emptied the pool and before
                // the clock starts the next sample.
                reading.cpu.totalPercent = 20 + 15 * std::sin(i);
                reading.network.bytesInPerSecond = 800'000 + 500'000 * std::cos(i);
                reading.network.bytesOutPerSecond = 100'000 + 90'000 * std::sin(i * 0.7);
                clock->advance(1s);
                deliver();
            }
            QCoreApplication::processEvents();
            view->grab().save(name + ".png");
            view->hide();
        }
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace tarnwick
