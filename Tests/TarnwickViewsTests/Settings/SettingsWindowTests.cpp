// The Settings window: its tabs, the binding of every control to
// its key (defaults, what an empty file shows, what one change stores), that
// showing writes nothing, the size conversions, following changes made
// elsewhere, and putting back a change whose write failed.
#include "Tarnwick/Views/Settings/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <atomic>
#include <cstdint>
#include <functional>

#include "AppSupport/AppTestEnvironment.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/Settings/AlertsSettingsTab.h"
#include "Tarnwick/Views/Settings/CleanupSettingsTab.h"
#include "Tarnwick/Views/Settings/GeneralSettingsTab.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickViewsTests/Settings/SettingsFixture.h"

namespace tarnwick::testing {
namespace {

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// A file that cannot be opened gives the same empty result as an empty one, so a caller comparing
// contents must first assert that it has some.
QByteArray fileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// What a control shows, as one text.
QString shown(QWidget* control) {
    if (auto* box = qobject_cast<QCheckBox*>(control)) return onOff(box->isChecked());
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (auto* stepper = qobject_cast<StepperRow*>(control)) return stepper->label()->text();
    if (auto* segments = qobject_cast<SegmentedControl*>(control)) {
        return segments->segment(segments->currentIndex())->text();
    }
    // A null control or one of another type gives an empty text, since qobject_cast passes null
    // through; the caller's comparison then fails without a crash.
    return {};
}

// The user choosing the row at `index` of a picker.
void choose(QComboBox* combo, int index) {
    // Setting the index from code does not emit activated, which Qt keeps for the user's own
    // choice, so it is emitted by hand. It is sent even when the row was already current, as in a
    // real picker.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Finds controls through their object names, which are the settings keys themselves, so a table of
// keys is enough to reach the matching widgets. A window must be open first.
class SettingsWindowTest : public SettingsFixture {
  protected:
    QWidget* control(std::string_view key) {
        // The key is passed with its length because a string_view need not end in a null
        // character.
        auto* found = window->findChild<QWidget*>(QString::fromUtf8(key.data(), qsizetype(key.size())));
        // The expectation is not fatal, so a missing control records a failure and still returns
        // null; callers that go on to use the result assert it first.
        EXPECT_NE(found, nullptr) << key;
        return found;
    }
    template <typename T>
    T* control(std::string_view key) {
        // Also null when the control exists but has another type.
        return qobject_cast<T*>(control(key));
    }
};

TEST_F(SettingsWindowTest, ShowsSevenTabsGeneralFirstAtAFixedSize) {
    SettingsWindow& w = openWindow();
    const QStringList titles = {"General", "Scanning", "Cleanup", "Alerts", "Quick Search", "Updates", "About"};
    ASSERT_EQ(w.tabs()->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(w.tabs()->tabText(i), titles[i]);
        EXPECT_FALSE(w.tabs()->tabIcon(i).isNull()) << i;
    }
    EXPECT_EQ(w.tabs()->currentIndex(), 0);
    EXPECT_EQ(w.size(), QSize(540, 680));
    // Linux has no package folders: the Scanning tab offers no switch for them.
    EXPECT_EQ(w.findChild<QWidget*>(QString::fromUtf8(settingskeys::descendIntoPackages.data(),
                                                      qsizetype(settingskeys::descendIntoPackages.size()))),
              nullptr);
    for (int i = 0; i < titles.size(); ++i) {
        w.tabs()->setCurrentIndex(i);
        // Visiting the tabs in turn shows that no page's contents can stretch or shrink the
        // window.
        EXPECT_EQ(w.size(), QSize(540, 680)) << i;
    }
    EXPECT_TRUE(w.isWindow());
    EXPECT_FALSE(w.isModal());
}

TEST_F(SettingsWindowTest, EscapeAndControlWCloseTheWindow) {
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                          {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(key);
        // The previous key has closed its window, so the second key needs a new one.
        SettingsWindow& w = openWindow();
        w.activateWindow();
        // Activation comes from the window system some time after the request, and shortcuts only
        // act in the active window. A key sent too early would be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(w.isVisible());
        // From a control inside the window, as a user would press it.
        QTest::keyClick(w.tabs()->currentWidget(), Qt::Key(key), modifiers);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(SettingsWindowTest, EveryTabTitleShowsInFullWithoutScrolling) {
    // At the fixed width the seven tabs must all be in view (no scroll
    // arrows, About reachable by a click) and each title uncut.
    SettingsWindow& w = openWindow();
    w.show();
    QTabBar* bar = w.tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        const QRect cell = bar->tabRect(i);
        // A scrolled bar pushes its first tabs to a negative left edge, and one that overflows has
        // tabs ending beyond the window's width.
        EXPECT_GE(cell.left(), 0) << i;
        EXPECT_LE(cell.right(), w.width()) << i;
        // The cell must be at least as wide as its title in the bar's own font, or Qt would
        // shorten the text with an ellipsis.
        EXPECT_GE(cell.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << i;
    }
    w.close();
}

TEST_F(SettingsWindowTest, EachControlShowsItsDefaultForAnEmptyFileAndStoresOneChange) {
    // One setting: the key that also names its control, the text shown while the key is absent,
    // one user action, and the exact JSON value that action must store.
    struct Row {
        std::string_view key;
        QString emptyShows;
        std::function<void(SettingsWindow&, QWidget*)> change;
        nlohmann::json stored;
    };
    auto click = [](SettingsWindow&, QWidget* c) { qobject_cast<QCheckBox*>(c)->click(); };
    auto plus = [](SettingsWindow&, QWidget* c) { qobject_cast<StepperRow*>(c)->incrementButton()->click(); };
    // Index 1 differs from the default for the pickers that use this. The size mode row chooses
    // index 0 instead, because its default already stands at index 1.
    auto second = [](SettingsWindow&, QWidget* c) { choose(qobject_cast<QComboBox*>(c), 1); };
    // The steppers show how far one press goes: duplicate size from 1 to 2 MB, large files from 50
    // to 60 MB, the alert from 10 to 11 GB, depth from 4 to 5. Sizes are stored in bytes, with 1
    // MB as 1'000'000.
    const Row rows[] = {
        {settingskeys::theme, "Match System",
         [](SettingsWindow&, QWidget* c) { qobject_cast<SegmentedControl*>(c)->segment(2)->click(); }, "dark"},
        {settingskeys::sizeMode, "Size on Disk",
         [](SettingsWindow&, QWidget* c) { choose(qobject_cast<QComboBox*>(c), 0); }, "apparent"},
        {settingskeys::treemapDepth, "Treemap depth: 4", plus, 5},
        {settingskeys::showLabels, "on", click, false},
        {settingskeys::colorMode, "Category", second, "depth"},
        {settingskeys::showHiddenFiles, "on", click, false},
        {settingskeys::crossFilesystemBoundaries, "off", click, true},
        {settingskeys::confirmBeforeTrash, "on", click, false},
        {settingskeys::duplicateMinimumSizeBytes, "Duplicate minimum size: 1 MB", plus, 2'000'000},
        {settingskeys::largeFileThresholdBytes, "Large-file threshold: 50 MB", plus, 60'000'000},
        {settingskeys::lowDiskAlertsEnabled, "off", click, true},
        {settingskeys::lowDiskAlertThresholdBytes, "Alert below 10 GB free", plus, 11'000'000'000},
        {settingskeys::snapshotCadence, "Off", second, "daily"},
        {settingskeys::showMenuBarItem, "on", click, false},
        {settingskeys::globalShortcutEnabled, "off", click, true},
    };
    // Numbers the folders row0, row1 and so on, so that no row sees a key that an earlier one
    // stored.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // A fresh, empty settings file for each row.
        buildModel(FullDiskAccessStatus::granted,
                   QDir(testHome()).filePath(QStringLiteral("row%1/settings.json").arg(n++)).toStdString());
        SettingsWindow& w = openWindow();
        QWidget* c = control(row.key);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(shown(c), row.emptyShows);
        row.change(w, c);
        // The value must be in the store as soon as the click returns. It is compared again after
        // the write check, since that is when a change judged to have failed would be taken back.
        EXPECT_EQ(store->storedValue(row.key), std::optional<nlohmann::json>(row.stored));
        waitForWriteCheck();
        EXPECT_EQ(store->storedValue(row.key), std::optional<nlohmann::json>(row.stored));
    }
}

TEST_F(SettingsWindowTest, TheScheduleFolderShowsHomeForAnEmptyFileAndStoresTheChosenFolder) {
    SettingsWindow& w = openWindow();
    EXPECT_EQ(w.alerts()->rootText(), QStringLiteral("Home folder"));
    // The answer is queued and reaches the tab only through deliver(), so the text and the key are
    // read after that call.
    presenter->script({std::optional<std::string>("/data/snaps")});
    w.alerts()->chooseFolderButton()->click();
    FakePresenter::deliver();
    EXPECT_EQ(store->storedValue(settingskeys::snapshotScheduleRoot), nlohmann::json("/data/snaps"));
    EXPECT_EQ(w.alerts()->rootText(), QStringLiteral("/data/snaps"));
}

TEST_F(SettingsWindowTest, ShowingEveryTabWritesNothingAndUnknownCasesShowTheFirstAndStay) {
    // The four texts name no known case, and the three numbers lie outside their steppers' ranges:
    // 12 is above a depth of 8, 3 MB below 10 MB, 600 GB above 500 GB. A tab that stored what it
    // displays would overwrite them.
    store->set(settingskeys::theme, "purple");
    store->set(settingskeys::sizeMode, "huge");
    store->set(settingskeys::colorMode, "rainbow");
    store->set(settingskeys::snapshotCadence, "hourly");
    store->set(settingskeys::treemapDepth, 12);
    store->set(settingskeys::largeFileThresholdBytes, 3'000'000);
    store->set(settingskeys::lowDiskAlertThresholdBytes, 600'000'000'000);
    // The model takes these over and writes them back once; then all is quiet.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(store->flush().ok());
        settle();
    }
    const QByteArray before = fileBytes(store->filePath());
    // fileBytes() returns nothing on failure, so two failed reads would compare as equal. This
    // rules that out.
    ASSERT_FALSE(before.isEmpty());
    const std::uint64_t writes = store->writeCount();
    // The counter is atomic in case the store calls back from another thread, and shared so that
    // the callback holds it alive for as long as the store keeps the subscription.
    auto notifications = std::make_shared<std::atomic<int>>(0);
    const std::uint64_t token = store->subscribe([notifications](std::string_view) { ++*notifications; });

    SettingsWindow& w = openWindow();
    for (int i = 0; i < w.tabs()->count(); ++i) {
        w.tabs()->setCurrentIndex(i);
        settle();
    }
    w.close();
    settle();
    // Flushed after closing and settling, so a write that a tab left pending has reached the file
    // before it is compared.
    ASSERT_TRUE(store->flush().ok());
    store->unsubscribe(token);

    // Three separate proofs: the file's bytes are the same, no write took place that happened to
    // produce the same bytes, and no key was set even in memory.
    EXPECT_EQ(fileBytes(store->filePath()), before);
    EXPECT_EQ(store->writeCount(), writes);
    EXPECT_EQ(*notifications, 0);
    // close() only hid the window, which the fixture still owns, so its controls can still be
    // read.
    EXPECT_EQ(shown(control(settingskeys::theme)), "Match System");
    EXPECT_EQ(shown(control(settingskeys::sizeMode)), "Size on Disk");
    EXPECT_EQ(shown(control(settingskeys::colorMode)), "Category");
    EXPECT_EQ(shown(control(settingskeys::snapshotCadence)), "Off");
    EXPECT_EQ(store->stringValue(settingskeys::theme), "purple");
    EXPECT_EQ(store->stringValue(settingskeys::snapshotCadence), "hourly");
    // Showing a threshold that has to be clamped must not count as the user changing it.
    EXPECT_EQ(lowDiskActions, 0);
}

TEST_F(SettingsWindowTest, SizesConvertInWholeDecimalUnits) {
    // One stored number, the text it must show, and the bytes one step must store. A direction of
    // 0 goes with an empty last field, which is not read.
    struct Case {
        std::string_view key;
        std::int64_t storedBytes;
        QString shows;
        int direction;  // 0: no step
        std::optional<std::int64_t> storesAfterStep;
    };
    // Display rounds down to whole units and clamps to the range, and a step starts from the
    // number shown, not from the stored bytes. So 2'500'000'000 shows as 2 GB and one step down
    // stores 1'000'000'000, while 600'000'000'000 shows as 500 GB and steps down to
    // 499'000'000'000.
    const Case cases[] = {
        {settingskeys::duplicateMinimumSizeBytes, 1'500'000, "Duplicate minimum size: 1 MB", +1, 2'000'000},
        {settingskeys::largeFileThresholdBytes, 50'000'000, "Large-file threshold: 50 MB", +1, 60'000'000},
        {settingskeys::largeFileThresholdBytes, 50'000'000, "Large-file threshold: 50 MB", -1, 40'000'000},
        {settingskeys::largeFileThresholdBytes, 10'500'000, "Large-file threshold: 10 MB", 0, std::nullopt},
        {settingskeys::lowDiskAlertThresholdBytes, 1'999'999'999, "Alert below 1 GB free", 0, std::nullopt},
        {settingskeys::lowDiskAlertThresholdBytes, 0, "Alert below 1 GB free", 0, std::nullopt},
        {settingskeys::lowDiskAlertThresholdBytes, -7, "Alert below 1 GB free", 0, std::nullopt},
        {settingskeys::lowDiskAlertThresholdBytes, 600'000'000'000, "Alert below 500 GB free", -1, 499'000'000'000},
        {settingskeys::lowDiskAlertThresholdBytes, 10'000'000'000, "Alert below 10 GB free", +1, 11'000'000'000},
        {settingskeys::lowDiskAlertThresholdBytes, 2'500'000'000, "Alert below 2 GB free", -1, 1'000'000'000},
        // Out of the stepper's range: shown clamped into it, stored as it was
        // until a step.
        {settingskeys::duplicateMinimumSizeBytes, 5'000'000'000, "Duplicate minimum size: 1000 MB", 0, std::nullopt},
        {settingskeys::largeFileThresholdBytes, 5'000'000, "Large-file threshold: 10 MB", +1, 20'000'000},
        {settingskeys::treemapDepth, 12, "Treemap depth: 8", -1, 7},
        {settingskeys::treemapDepth, INT64_MAX, "Treemap depth: 8", 0, std::nullopt},
        {settingskeys::treemapDepth, INT64_MIN, "Treemap depth: 2", 0, std::nullopt},
        {settingskeys::treemapDepth, 1, "Treemap depth: 2", +1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " " << c.storedBytes << " " << c.direction);
        // The old window goes before the key is set, so the value is read by a new window and not
        // followed by an open one.
        window.reset();
        store->set(c.key, c.storedBytes);
        openWindow();
        // Reset after opening, so that only the step below is counted.
        lowDiskActions = 0;
        auto* stepper = control<StepperRow>(c.key);
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(stepper->label()->text(), c.shows);
        // What is shown may be clamped, yet the stored number must be untouched until a button is
        // pressed.
        EXPECT_EQ(store->integerValue(c.key), c.storedBytes);
        if (c.direction == 0) continue;
        (c.direction < 0 ? stepper->decrementButton() : stepper->incrementButton())->click();
        EXPECT_EQ(store->storedValue(c.key), std::optional<nlohmann::json>(*c.storesAfterStep));
        settle();
        if (c.key == settingskeys::lowDiskAlertThresholdBytes) {
            // Moving the alert threshold must trigger the low-disk action exactly once, including
            // what the queued change signal sets off.
            EXPECT_EQ(lowDiskActions, 1);
        }
    }
}

TEST_F(SettingsWindowTest, OutOfRangeBoundsDisableTheWayOut) {
    store->set(settingskeys::treemapDepth, 12);
    store->set(settingskeys::lowDiskAlertThresholdBytes, 600'000'000'000);
    SettingsWindow& w = openWindow();
    // Depth 12 is shown as 8, the top of the range, so only the way back down is open. The alert's
    // 600 GB likewise sits at its top of 500 GB.
    EXPECT_FALSE(w.general()->depthStepper()->incrementButton()->isEnabled());
    EXPECT_TRUE(w.general()->depthStepper()->decrementButton()->isEnabled());
    EXPECT_FALSE(w.alerts()->thresholdStepper()->incrementButton()->isEnabled());
}

TEST(SettingsValuesTest, ThresholdAndUnitConversions) {
    const std::pair<std::int64_t, std::int64_t> reads[] = {
        {-1, 1}, {0, 1}, {1'999'999'999, 1}, {2'000'000'000, 2}, {10'000'000'000, 10},
        {500'999'999'999, 500}, {600'000'000'000, 500}, {INT64_MAX, 500},
    };
    // Reading rounds down and then clamps to 1 to 500 GB: 1'999'999'999 gives 1, 500'999'999'999
    // gives 500, and zero or a negative count gives 1.
    for (auto [bytes, gb] : reads) EXPECT_EQ(lowDiskThresholdGB(bytes), gb) << bytes;
    const std::pair<std::int64_t, std::int64_t> writes[] = {{0, 1'000'000'000}, {1, 1'000'000'000},
                                                            {499, 499'000'000'000}, {501, 500'000'000'000}};
    // Writing clamps before it multiplies, so 0 stores one gigabyte and 501 stores 500.
    for (auto [gb, bytes] : writes) EXPECT_EQ(lowDiskThresholdBytes(gb), bytes) << gb;
    EXPECT_EQ(wholeUnits(1'500'000, kBytesPerMB), 1);
    EXPECT_EQ(wholeUnits(999'999, kBytesPerMB), 0);
    // Division truncates toward zero, so -1.5 MB becomes -1 and not -2. Unlike the threshold
    // functions, this one does not clamp.
    EXPECT_EQ(wholeUnits(-1'500'000, kBytesPerMB), -1);
    // Multiplying a tenth of INT64_MAX by a million would overflow, so the result stops at
    // INT64_MAX.
    EXPECT_EQ(unitsToBytes(INT64_MAX / 10, kBytesPerMB), INT64_MAX);
}

TEST(SettingsValuesTest, VersionTextsComeFromTheProjectVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.1.0", "0.1.0 (1)"}, {"1.2.3.45", "1.2.3 (45)"}, {"2.3", "2.3.0 (1)"},
        {"", "0.0.0 (1)"},     {"7", "7.0.0 (1)"},         {"1.2.3.4.5", "1.2.3 (4)"},
    };
    // Missing parts among the first three count as 0 and a missing fourth as build 1, so "2.3"
    // becomes 2.3.0 (1) and an empty text 0.0.0 (1). A fifth part is dropped.
    for (auto [project, text] : cases) EXPECT_EQ(versionText(QString::fromUtf8(project)), QString::fromUtf8(text)) << project;
    EXPECT_EQ(currentVersionLine(QStringLiteral("0.1.0")), QStringLiteral("Current version: 0.1.0 (1)"));
    EXPECT_EQ(aboutVersionLine(QStringLiteral("0.1.0")), QStringLiteral("Version 0.1.0 (1)"));
}

TEST_F(SettingsWindowTest, OpenTabsFollowWritesMadeElsewhereWithoutWriting) {
    // Only the tab listens here (the model would write its mirrors back).
    QObject::disconnect(defaults.get(), nullptr, &model->mirrors(), nullptr);
    SettingsWindow& w = openWindow();
    AppSettings elsewhere(store);
    // Written through another AppSettings on the same store, as a different part of the program
    // would do it. The window learns of it only from the store's change signal.
    elsewhere.setTreemapDepth(6);
    elsewhere.setSizeMode(SizeMode::reclaimable);
    store->set(settingskeys::globalShortcutEnabled, true);
    // Flushed before counting, so the test's own writes are not mistaken for the window's.
    ASSERT_TRUE(store->flush().ok());
    const std::uint64_t writes = store->writeCount();
    auto notifications = std::make_shared<std::atomic<int>>(0);
    // Subscribed after the three writes but before settle() delivers the change signal, so a count
    // above 0 would mean that a tab stored a value while it was refreshing.
    const std::uint64_t token = store->subscribe([notifications](std::string_view) { ++*notifications; });
    settle();
    store->unsubscribe(token);
    EXPECT_EQ(*notifications, 0);
    EXPECT_EQ(shown(w.general()->depthStepper()), "Treemap depth: 6");
    EXPECT_EQ(shown(control(settingskeys::sizeMode)), "Reclaimable");
    EXPECT_EQ(shown(control(settingskeys::globalShortcutEnabled)), "on");
    ASSERT_TRUE(store->flush().ok());
    EXPECT_EQ(store->writeCount(), writes);
}

TEST_F(SettingsWindowTest, ChangesMadeHereReachTheApplicationModel) {
    SettingsWindow& w = openWindow();
    // Row 1 is the allocated size, shown as "Size on Disk". The other changes are one step from
    // depth 4 to 5, labels switched off, and row 2 of the colour modes, which is size.
    choose(w.general()->sizeModePicker(), 1);
    w.general()->depthStepper()->incrementButton()->click();
    w.general()->labelsSwitch()->click();
    choose(w.general()->colorModePicker(), 2);
    // The mirrors follow through a signal from the store that may be queued, so they are read only
    // after the queue has been drained.
    settle();
    EXPECT_EQ(model->mirrors().sizeMode(), SizeMode::allocated);
    EXPECT_EQ(model->mirrors().treemapDepth(), 5);
    EXPECT_FALSE(model->mirrors().showLabels());
    EXPECT_EQ(model->mirrors().colorMode(), ColorMode::size);
    // And the other way round: the model's size mode shows here at once.
    model->mirrors().setSizeMode(SizeMode::reclaimable);
    settle();
    EXPECT_EQ(shown(control(settingskeys::sizeMode)), "Reclaimable");
}

TEST_F(SettingsWindowTest, AFailedWritePutsTheControlBackAndTellsOnce) {
    // The settings file lies below a regular file: no write can succeed.
    const QString blocker = QDir(testHome()).filePath(QStringLiteral("blocker"));
    {
        // The braces close the file, which is left in place of a folder. Using it as the parent of
        // settings.json makes the path impossible to create.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    buildModel(FullDiskAccessStatus::granted, (blocker + QStringLiteral("/settings.json")).toStdString());
    SettingsWindow& w = openWindow();
    QCheckBox* labels = w.general()->labelsSwitch();
    ASSERT_TRUE(labels->isChecked());
    labels->click();
    // The control follows the click at once, because the failure is only known later. Without this
    // check, a click that did nothing would look like a change that was put back.
    EXPECT_FALSE(labels->isChecked());
    // A second change on another tab, made while the first may still be waiting for its answer, so
    // more than one change has to be put back.
    w.cleanup()->largeFileStepper()->incrementButton()->click();
    waitForWriteCheck();
    settle();

    EXPECT_TRUE(labels->isChecked());
    // The store is put back along with the control; otherwise the rest of the program would go on
    // using a value that was not saved.
    EXPECT_TRUE(store->boolValue(settingskeys::showLabels));
    EXPECT_EQ(shown(w.cleanup()->largeFileStepper()), "Large-file threshold: 50 MB");
    EXPECT_EQ(store->integerValue(settingskeys::largeFileThresholdBytes), 50'000'000);
    // Two settings failed, but the user is told once.
    ASSERT_EQ(presenter->requests().size(), 1u);
    EXPECT_EQ(presenter->requests()[0].kind, FakePresenter::Request::Kind::alert);
    // Only the opening of the title is compared, up to the bracket, which leaves the details after
    // it free to vary.
    EXPECT_TRUE(presenter->requests()[0].title.startsWith(QStringLiteral("Could not save the settings (")))
        << presenter->requests()[0].title.toStdString();
}

}  // namespace
}  // namespace tarnwick::testing
