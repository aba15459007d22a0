// AppModel: construction, the settings mirrors, the follow-up work after file
// changes and monitor readings, Full Disk Access, and stopping the work.

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "Support/TempDir.h"
#include "Tarnwick/Services/DiskAlertService.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/SettingsWriteReports.h"
#include "TarnwickCore/Platform/FileLock.h"
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/DuplicatesModel.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Models/SystemMonitorModel.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using AppModelConstruction = AppModelFixture;
using AppModelFollowUp = AppModelFixture;
using AppModelStopping = AppModelFixture;

// Reads the raw value under the prefixed key, so a test can tell what the store holds from what a
// mirror makes of it. An empty optional means that nothing is stored under the key.
std::optional<nlohmann::json> stored(SettingsStore& store, std::string_view key) {
    return store.storedValue(std::string("com.tarnwick.") + std::string(key));
}

// The parent folder is made first because QFile::open creates a file but no folders. The path is
// bytes in the file system's encoding, hence decodeName. ASSERT_* needs a function returning void,
// and a failure here returns from this helper, not from the test that called it.
void writeBytes(const std::string& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).path());
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

// A file that can't be opened gives an empty string, the same result as an empty file, so a
// comparison with non-empty bytes also fails when the file is gone.
std::string fileBytes(const std::string& path) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

TEST_F(AppModelConstruction, ReadsOddStoredValuesNormalisedAndLeavesTheFileAsItIs) {
    store()->set("com.tarnwick.treemapDepth", 0);
    store()->set("com.tarnwick.colorMode", "rainbow");
    store()->set("com.tarnwick.theme", "purple");
    store()->set("com.tarnwick.sizeMode", "huge");
    // The four odd values must be on disk before the bytes and the write count are taken as the
    // baseline. Otherwise a late write of these values would look like one made by the model's
    // construction.
    ASSERT_TRUE(store()->flush().ok());
    const std::string before = fileBytes(settingsPath());
    const int writesBefore = writes();
    AppModel& m = makeModel();
    EXPECT_EQ(m.mirrors().treemapDepth(), 2);  // the stepper's lowest depth
    EXPECT_EQ(m.mirrors().colorMode(), ColorMode::category);
    EXPECT_EQ(m.mirrors().theme(), AppTheme::system);
    EXPECT_EQ(m.mirrors().sizeMode(), SizeMode::allocated);
    // Starting reads: no setting is written, defaults included.
    ASSERT_TRUE(store()->flush().ok());
    EXPECT_EQ(writes(), writesBefore);
    EXPECT_EQ(fileBytes(settingsPath()), before);
    // The mirror reported allocated for this key, while the store still holds the text it could
    // not match: normalising happens on reading and does not replace the stored value.
    EXPECT_EQ(stored(*store(), "sizeMode"), nlohmann::json("huge"));
    EXPECT_FALSE(stored(*store(), "showLabels").has_value());
    // A user's change writes that one setting.
    m.mirrors().setShowLabels(false);
    // Exactly one more write, although four stored values were normalised on reading. The change
    // to the labels does not carry the other mirrors' values into the store, which the next check
    // confirms for the colour mode.
    EXPECT_EQ(writes(), writesBefore + 1);
    EXPECT_EQ(stored(*store(), "colorMode"), nlohmann::json("rainbow"));
}

TEST_F(AppModelConstruction, StartingOverAFileWithASyntaxErrorLeavesItInPlace) {
    const std::string broken = "{\"com.tarnwick.showLabels\": false,,}\n";
    {
        // The inner block ends the QFile's life before the model is made. Until it closes, the
        // bytes may still sit in its buffer and the store could find an empty file.
        QDir().mkpath(QFileInfo(QFile::decodeName(QByteArray::fromStdString(settingsPath()))).path());
        QFile file(QFile::decodeName(QByteArray::fromStdString(settingsPath())));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broken.data(), static_cast<qint64>(broken.size()));
    }
    makeModel();
    ASSERT_TRUE(store()->flush().ok());
    // Compared with zero and not with a baseline, because the broken text was put there through
    // QFile and the test sets nothing through the store.
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(fileBytes(settingsPath()), broken);
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(settingsPath())));
    // An unreadable file that is kept aside gets a name with ".corrupt-" in it, so an empty list
    // means that starting alone did not move the file.
    EXPECT_TRUE(info.dir().entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty());
}

// A settings file the program did not read: one byte over the read limit,
// a 10 GiB sparse file, one that does not decode.
struct UnreadFile {
    // Also becomes the last part of the test's name, so it must be unique among the values and
    // hold only characters GoogleTest accepts there: letters, digits and underscores.
    const char* what;
    // Runs inside the test body, when the fixture's settings path is known, and not when the
    // suite's values are built.
    std::function<void(const std::string& path)> write;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const UnreadFile& file, std::ostream* os) { *os << file.what; }

class UnreadSettingsFile : public AppModelFixture, public ::testing::WithParamInterface<UnreadFile> {};

// The program's own notes (the scanned folder) stay in memory and leave the
// file as it is; the user's first change keeps the file aside and says so
// once, with the kept file's path.
TEST_P(UnreadSettingsFile, AScanLeavesItAndTheUsersChangeKeepsItAsideAndSaysSo) {
    const std::string path = settingsPath();
    GetParam().write(path);
    // Taken before the model exists, as the reference for both later comparisons: the file
    // untouched after the scan, then the same file under its new name after the user's change.
    const std::optional<platform::FileStamp> before = platform::fileStamp(path);
    ASSERT_TRUE(before);
    // Files up to 2 MiB are compared byte by byte. The 10 GiB one would have to be read into
    // memory whole, so it leaves this string empty, which skips the byte check below and relies on
    // the stamp alone.
    const std::string bytes = before->size <= (2 << 20) ? fileBytes(path) : std::string();
    const QDir folder = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).dir();
    // Lists the folder anew on each call, so the same lambda serves before and after the user's
    // change.
    const auto kept = [&] { return folder.entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files); };

    TempDir tree;
    tree.writeSize("a.bin", 1000);
    AppModel& m = makeModel();
    m.scanRoad().scan(ScanTarget::folder(tree.path()));
    ASSERT_TRUE(waitFor([&] { return m.scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    ASSERT_TRUE(store()->flush().ok());
    settle();
    // The whole stamp must match here, while the check after the move leaves out the fields a
    // rename alters. Comparing optionals also fails if the file has disappeared.
    EXPECT_EQ(platform::fileStamp(path), before);
    if (!bytes.empty()) {
        EXPECT_EQ(fileBytes(path), bytes);
    }
    EXPECT_TRUE(kept().isEmpty());
    EXPECT_EQ(m.settings().lastScanPath(), tree.path());  // held in memory
    EXPECT_EQ(m.cleanup().banner(), std::nullopt);

    m.mirrors().setShowLabels(false);
    ASSERT_TRUE(waitFor([&] { return m.cleanup().banner().has_value(); }));
    ASSERT_EQ(kept().size(), 1);
    const std::string keptPath = QFile::encodeName(folder.filePath(kept().front())).toStdString();
    EXPECT_EQ(m.cleanup().banner(), SettingsWriteReports::keptAsideMessage(keptPath));
    // The user's file, moved as it was (a rename changes only its ctime).
    const std::optional<platform::FileStamp> moved = platform::fileStamp(keptPath);
    ASSERT_TRUE(moved);
    // The same device and inode show that the kept file is the user's own file renamed, not a copy
    // with equal contents.
    EXPECT_EQ(std::tie(moved->device, moved->inode, moved->size, moved->modifiedNanoseconds),
              std::tie(before->device, before->inode, before->size, before->modifiedNanoseconds));
    const nlohmann::json written = nlohmann::json::parse(fileBytes(path));
    // The fallback is the opposite of the expected value, so a missing key fails the check instead
    // of passing by default. The empty fallback for the scan path below works the same way.
    EXPECT_EQ(written.value("com.tarnwick.showLabels", true), false);
    // The path noted during the scan was held back while the old file stood in the way. The user's
    // change writes it along with the label setting, so nothing noted in memory is lost.
    EXPECT_EQ(written.value("com.tarnwick.lastScanPath", ""), tree.path());

    // Told once: later changes write the new file and say nothing more.
    m.cleanup().setBanner(std::nullopt);
    // The banner was emptied just before, so a second message could not hide behind the first.
    // Setting the value back to true is a real change and causes a write.
    m.mirrors().setShowLabels(true);
    ASSERT_TRUE(store()->flush().ok());
    settle();
    EXPECT_EQ(m.cleanup().banner(), std::nullopt);
    EXPECT_EQ(kept().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, UnreadSettingsFile,
    ::testing::Values(
        UnreadFile{"OverTheReadLimit",
                   [](const std::string& path) {
                       const std::string head = "{\"com.tarnwick.theme\": \"dark\", \"x\": \"";
                       const std::string tail = "\"}";
                       // The filler brings the total to 1,048,577 bytes, one more than 1 MiB: the
                       // head is 37 bytes and the tail 2, which leaves 1,048,538 zeros. The text
                       // is valid JSON, so its size is the one thing that keeps it from being
                       // read. Changing the head or tail keeps the total, as their sizes are
                       // subtracted.
                       writeBytes(path, head + std::string((1 << 20) + 1 - head.size() - tail.size(), '0') + tail);
                   }},
        UnreadFile{"SparseTenGiB",
                   [](const std::string& path) {
                       writeBytes(path, "{}");
                       // Growing the file this way leaves a hole, so file systems with sparse
                       // files store almost nothing for it. The shift is done in uintmax_t because
                       // 10 << 30 does not fit a 32-bit int.
                       std::filesystem::resize_file(path, std::uintmax_t{10} << 30);
                   }},
        UnreadFile{"Undecodable",
                   [](const std::string& path) { writeBytes(path, "{\"com.tarnwick.showLabels\": false,,}\n"); }}),
    [](const ::testing::TestParamInfo<UnreadFile>& info) { return std::string(info.param.what); });

TEST_F(AppModelConstruction, StartsWithTheTableValuesAndTheStoredHistoryNewestFirst) {
    ScanHistoryEntry newer, older;
    newer.rootPath = "/new";
    older.rootPath = "/old";
    // The history must be seeded before the model is made, since the model is expected to have it
    // as soon as it is constructed. The entries go in newest first.
    history->seed({newer, older});
    AppModel& m = makeModel();
    EXPECT_EQ(m.scanRoad().scanState().kind(), ScanState::Kind::idle);
    EXPECT_FALSE(m.navigation().focus());
    EXPECT_TRUE(m.navigation().navigationStack().empty());
    EXPECT_EQ(m.navigation().vizMode(), VizMode::treemap);
    EXPECT_EQ(m.navigation().tab(), WorkspaceTab::explore);
    EXPECT_TRUE(m.navigation().inspectorVisible());
    EXPECT_FALSE(m.navigation().showQuickSearch());
    EXPECT_EQ(m.navigation().barsScope(), BarsScope::children);
    EXPECT_EQ(m.environment().fullDiskAccess(), FullDiskAccessStatus::granted);
    ASSERT_EQ(m.scanRoad().recentScans().size(), 2u);
    EXPECT_EQ(m.scanRoad().recentScans()[0].rootPath, "/new");
    // find looks a screen model up without making it, whereas get makes it on first use. Using get
    // here would create the very model whose absence is being checked.
    EXPECT_EQ(m.screens().find<SpaceSaversModel>(), nullptr);
    EXPECT_EQ(m.screens().find<SnapshotsModel>(), nullptr);
    // The volumes and the Trash summary arrive after construction.
    EXPECT_TRUE(waitFor([&] { return volumeReads == 1 && trashSummaries == 1; }));
}

TEST_F(AppModelConstruction, SyncRightAfterConstructionWritesNothing) {
    AppModel& m = makeModel();
    const int before = writes();
    // Attached after construction, so signals sent while the mirrors were first filled are not
    // counted.
    QSignalSpy depth(&m.mirrors(), &SettingsMirrors::treemapDepthChanged);
    m.mirrors().syncFromDefaults();
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(depth.count(), 0);
}

TEST_F(AppModelConstruction, AnotherWritersChangeReachesTheMirrorAndIsNotWrittenBack) {
    AppModel& m = makeModel();
    QSignalSpy labels(&m.mirrors(), &SettingsMirrors::showLabelsChanged);
    // Another writer (the settings window, another process) over the same file.
    AppSettings other(std::make_shared<SettingsStore>(settingsPath()));
    other.setShowLabels(false);
    // The other writer has its own store, so its change must reach the file before
    // syncFromDefaults can pick it up from there.
    ASSERT_TRUE(other.store()->flush().ok());
    const int before = writes();
    m.mirrors().syncFromDefaults();
    EXPECT_FALSE(m.mirrors().showLabels());
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(writes(), before);  // read, not written back
    // A second sync over the same file finds the mirror already equal, so neither the write count
    // nor the signal count moves.
    m.mirrors().syncFromDefaults();
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(labels.count(), 1);
}

TEST_F(AppModelConstruction, EqualAssignmentsWriteButNotifyNothing) {
    AppModel& m = makeModel();
    QSignalSpy hidden(&m.mirrors(), &SettingsMirrors::includeHiddenChanged);
    QSignalSpy exclusions(&m.mirrors(), &SettingsMirrors::exclusionsChanged);
    const int before = writes();
    m.mirrors().setIncludeHidden(m.mirrors().includeHidden());
    m.mirrors().setExclusions(m.mirrors().exclusions());
    // One write for each of the two setters. The comparison with the current value decides whether
    // the change is signalled, not whether it is stored.
    EXPECT_EQ(writes(), before + 2);
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_EQ(exclusions.count(), 0);
    m.mirrors().setIncludeHidden(!m.mirrors().includeHidden());
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(AppModelConstruction, SettingTheSameThemeReappliesTheAppearanceWithoutNotifying) {
    AppModel& m = makeModel();
    // Construction applies it twice: from the theme mirror and once more.
    EXPECT_EQ(appearanceCalls, 2);
    QSignalSpy theme(&m.mirrors(), &SettingsMirrors::themeChanged);
    m.mirrors().setTheme(m.mirrors().theme());
    // The count goes from 2 to 3 although the theme is unchanged, while themeChanged stays at 0.
    // The change to dark below raises both by one.
    EXPECT_EQ(appearanceCalls, 3);
    EXPECT_EQ(theme.count(), 0);
    m.mirrors().setTheme(AppTheme::dark);
    EXPECT_EQ(appearanceCalls, 4);
    EXPECT_EQ(theme.count(), 1);
    EXPECT_EQ(stored(*store(), "theme"), nlohmann::json("dark"));
}

TEST_F(AppModelConstruction, SizeModeReachesTheSnapshotsModelMadeBeforeOrAfter) {
    AppModel& m = makeModel();
    m.mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(m.screens().find<SnapshotsModel>(), nullptr);
    // The model is made after the mirror was set, so it has to take its size mode from the current
    // setting. The later change to reclaimable covers the other path, where the mirror must push
    // the value into a model that already exists.
    SnapshotsModel* snapshots = m.screens().get<SnapshotsModel>();
    EXPECT_EQ(snapshots->sizeMode(), SizeMode::allocated);
    EXPECT_EQ(m.screens().get<SnapshotsModel>(), snapshots);
    m.mirrors().setSizeMode(SizeMode::reclaimable);
    EXPECT_EQ(snapshots->sizeMode(), SizeMode::reclaimable);
    EXPECT_EQ(stored(*store(), "sizeMode"), nlohmann::json("reclaimable"));
}

TEST_F(AppModelConstruction, SpaceSaversModelIsMadeOnceOverTheSameStore) {
    AppModel& m = makeModel();
    SpaceSaversModel* savers = m.screens().get<SpaceSaversModel>();
    EXPECT_EQ(m.screens().get<SpaceSaversModel>(), savers);
    // Compares the stores themselves, not their contents: a second store over the same file would
    // hold equal values yet miss changes that are not flushed.
    EXPECT_EQ(savers->settings().store(), store());
}

TEST_F(AppModelFollowUp, AFileChangeBurstGivesOneRefreshASecondAfterItsLastNotification) {
    makeModel();
    // The start-up readings must be done first, or one of them could be mistaken for the refresh
    // that the burst causes.
    ASSERT_TRUE(waitFor([&] { return volumeReads == 1 && trashSummaries == 1; }));
    for (int i = 0; i < 3; ++i) {
        if (i > 0) clock->advance(300ms);
        fileChanges.post();
        // Lets each notification be handled while the test clock still shows the time it was
        // posted. The three arrive at 0, 300 and 600 ms, and each one restarts the wait.
        QCoreApplication::processEvents();
    }
    // The clock now shows 1,599 ms, one short of a second after the last notification at 600 ms. A
    // wait counted from the first would have ended at 1,000 ms and failed here. The next step
    // reaches 1,600 ms and the refresh is due.
    clock->advance(999ms);
    settle();
    EXPECT_EQ(volumeReads, 1);
    EXPECT_EQ(trashSummaries, 1);
    clock->advance(1ms);
    EXPECT_TRUE(waitFor([&] { return volumeReads == 2 && trashSummaries == 2; }));
    // Time well past the delay shows that the burst left no second refresh waiting.
    clock->advance(5s);
    settle();
    EXPECT_EQ(volumeReads, 2);
    EXPECT_EQ(trashSummaries, 2);
}

// A finished scan measures the Trash and reads the volumes again, and the new
// reading is published; a scan that fails does neither.
TEST_F(AppModelFollowUp, AFinishedScanRefreshesTheTrashSummaryAndTheVolumes) {
    TempDir dir;
    dir.writeSize("a.bin", 100);
    struct Row {
        std::string path;
        ScanState::Kind outcome;
        bool refreshed;
    };
    // The failing row must come first: it expects the published volumes to be still empty, and the
    // finished scan fills them for good.
    const Row rows[] = {
        {dir / "nowhere", ScanState::Kind::failed, false},
        {dir.path(), ScanState::Kind::complete, true},
    };
    AppModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return volumeReads == 1 && trashSummaries == 1; }));
    settle();
    ASSERT_TRUE(m.environment().volumes().empty());
    // Changed after the start-up reading was published as empty, so a volume can appear in the
    // model only through a later reading.
    reading.volumes = {testVolume("/", 7, true)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const int reads = volumeReads, summaries = trashSummaries;
        m.scanRoad().scan(ScanTarget::folder(row.path));
        ASSERT_TRUE(waitFor([&] { return m.scanRoad().scanState().kind() == row.outcome; }));
        settle();
        EXPECT_EQ(volumeReads > reads, row.refreshed);
        EXPECT_EQ(trashSummaries > summaries, row.refreshed);
        EXPECT_EQ(m.environment().volumes().size(), row.refreshed ? 1u : 0u);
    }
}

TEST_F(AppModelFollowUp, EqualMonitorVolumesNotifyNothingButStillReachTheAlerts) {
    AppModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return volumeReads == 1; }));
    settle();
    QSignalSpy volumes(&m.environment(), &EnvironmentModel::volumesChanged);
    std::vector<QString> posted;
    m.environment().diskAlerts().setPost(
        [&](const DiskAlertNotification& alert) { posted.push_back(alert.identifier()); });
    // The first reading arrives with the alerts switched off: nothing is posted.
    SpaceUpdate update;
    update.volumes = {testVolume("/", 5'000'000'000, true), testVolume("/data", 90'000'000'000)};
    monitor->handler(update);
    // volumesChanged marks the moment the reading was taken in. The settle that follows gives a
    // wrongly posted alert time to arrive before the list is checked.
    ASSERT_TRUE(waitFor([&] { return volumes.count() == 1; }));
    EXPECT_EQ(m.environment().bootVolume()->path, "/");
    settle();
    EXPECT_TRUE(posted.empty());
    // The same reading again, now with the alerts on: no change is told, but
    // the reading reaches the alerts, which post for the low volume.
    AppSettings(store()).setLowDiskAlertsEnabled(true);
    monitor->handler(update);
    ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
    // One alert for two volumes: "/" with 5 GB available counts as low and "/data" with 90 GB does
    // not.
    EXPECT_EQ(posted[0], QStringLiteral("low-disk--"));
    EXPECT_EQ(volumes.count(), 1);
}

// A volume refresh hands its reading to the low-disk alerts, as the monitor's
// readings do.
TEST_F(AppModelFollowUp, AVolumeRefreshReachesTheLowDiskAlerts) {
    AppSettings(store()).setLowDiskAlertsEnabled(true);
    // The first reading has plenty of room, so it gives no cause for an alert before the hook is
    // installed. The refresh then drops the figure from 90 GB to 5 GB.
    reading.volumes = {testVolume("/", 90'000'000'000, true)};
    AppModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.environment().volumes().size() == 1; }));
    std::vector<QString> posted;
    m.environment().diskAlerts().setPost(
        [&](const DiskAlertNotification& alert) { posted.push_back(alert.identifier()); });
    const int reads = volumeReads;
    reading.volumes = {testVolume("/", 5'000'000'000, true)};
    m.environment().refreshVolumes();
    // Waits for the reading and for its publication, because the counter can rise before the model
    // shows the new figure.
    ASSERT_TRUE(waitFor([&] {
        return volumeReads == reads + 1 && m.environment().volumes()[0].availableCapacity == 5'000'000'000;
    }));
    ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted[0], QStringLiteral("low-disk--"));
}

TEST_F(AppModelFollowUp, AReadingWithoutARootVolumeKeepsTheBootVolume) {
    AppModel& m = makeModel({.bootVolume = testVolume("/", 7, true)});
    ASSERT_TRUE(waitFor([&] { return m.environment().bootVolume().has_value(); }));
    SpaceUpdate update;
    update.volumes = {testVolume("/data", 9)};
    monitor->handler(update);
    // The arrival of the one-entry list proves that the reading was applied. Without this wait the
    // boot volume could be checked before the update had a chance to replace it.
    ASSERT_TRUE(waitFor([&] { return m.environment().volumes().size() == 1; }));
    EXPECT_EQ(m.environment().bootVolume()->path, "/");
}

TEST_F(AppModelFollowUp, AVolumeRefreshWithoutABootVolumeTakesTheListsRootVolume) {
    // The root volume is second in the list, so taking the first entry would fail.
    reading.volumes = {testVolume("/data", 9), testVolume("/", 7, true)};
    AppModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.environment().volumes().size() == 2; }));
    ASSERT_TRUE(m.environment().bootVolume());
    EXPECT_EQ(m.environment().bootVolume()->path, "/");
}

TEST_F(AppModelFollowUp, FullDiskAccessTransitionsWarnOnceAfterARevocation) {
    const std::string revoked =
        "Full Disk Access was reset, likely by an app update. Open Settings \u25B8 Scanning to "
        "re-grant it.";
    struct Row {
        std::optional<FullDiskAccessStatus> previous;
        FullDiskAccessStatus probed;
        bool banner;
    };
    // Only the step from granted to denied warns. An empty previous status stands for a first run,
    // where denied is not a loss of access.
    const Row rows[] = {
        {std::nullopt, FullDiskAccessStatus::denied, false},
        {FullDiskAccessStatus::granted, FullDiskAccessStatus::denied, true},
        {FullDiskAccessStatus::denied, FullDiskAccessStatus::granted, false},
        {FullDiskAccessStatus::granted, FullDiskAccessStatus::granted, false},
    };
    for (const Row& row : rows) {
        // The earlier status must be stored before the model is made, since construction probes
        // the access and compares the two.
        AppSettings(store()).setLastKnownFullDiskAccessStatus(row.previous);
        probedStatus = row.probed;
        model.reset();
        AppModel& m = makeModel();
        EXPECT_EQ(m.cleanup().banner().has_value(), row.banner);
        if (row.banner) {
            EXPECT_EQ(*m.cleanup().banner(), revoked);
            // As the banner shows it: the arrow one character, nothing cut.
            EXPECT_EQ(QString::fromUtf8(m.cleanup().banner()->c_str()),
                      QStringLiteral("Full Disk Access was reset, likely by an app update. Open Settings \u25B8 "
                                     "Scanning to re-grant it."));
        }
        // Construction has stored the probed status. That is why the next check is quiet even in
        // the revoked row: it compares denied with denied.
        EXPECT_EQ(AppSettings(store()).lastKnownFullDiskAccessStatus(), row.probed);
        // The next check is quiet.
        m.cleanup().setBanner(std::nullopt);
        m.environment().refreshFullDiskAccess();
        EXPECT_FALSE(m.cleanup().banner());
    }
}

TEST_F(AppModelFollowUp, ASettingsWriteThatFailsIsToldInTheBanner) {
    // A regular file where the settings folder should be: every write fails,
    // whoever runs the test.
    const std::string blocked =
        QFile::encodeName(QDir(testHome()).filePath(QStringLiteral("blocked"))).toStdString();
    QFile file(QFile::decodeName(QByteArray::fromStdString(blocked)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path runs through a regular file as if it were a folder, so the system refuses with "Not
    // a directory". Unlike a permission error, this also stops a privileged user.
    settingsFile = blocked + "/Tarnwick/settings.json";
    AppModel& m = makeModel();
    m.mirrors().setShowLabels(false);  // the user's change is what writes

    ASSERT_TRUE(waitFor([&] { return m.cleanup().banner().has_value(); }));
    EXPECT_EQ(*m.cleanup().banner(), "Could not save the settings (Not a directory).");
    EXPECT_TRUE(store()->lastWriteError().has_value());
}

// Which screen models exist, and what stopping does to each.
TEST_F(AppModelStopping, StopFeatureWorkAndShutDownStopOnlyTheScreenModelsThatExist) {
    struct Row {
        const char* name;
        bool duplicates, savers, applications, monitor;
    };
    // Each model appears alone, so a stop that reaches the wrong screen shows up in its row. The
    // "none" row shows that absent models are passed over, and "all" that one stop does not keep
    // another from happening.
    const Row rows[] = {
        {"none", false, false, false, false},
        {"duplicates", true, false, false, false},
        {"space savers", false, true, false, false},
        {"applications", false, false, true, false},
        {"monitor", false, false, false, true},
        {"all", true, true, true, true},
    };
    enum class Call { newScan, stop, shutDown };
    for (const Row& row : rows) {
        for (Call call : {Call::newScan, Call::stop, Call::shutDown}) {
            SCOPED_TRACE(row.name + std::string(call == Call::newScan ? " new scan"
                                                : call == Call::stop ? " stop"
                                                                     : " shut-down"));
            model.reset();
            AppModel& m = makeModel();
            std::vector<std::string> events;
            if (row.duplicates) {
                auto* d = new DuplicatesModel(m.settings());
                QObject::connect(d, &DuplicatesModel::searchCancelled, [&](auto reason) {
                    events.push_back(reason == DuplicatesModel::CancelReason::newScan
                                         ? "duplicates new scan"
                                         : "duplicates stop");
                });
                m.screens().install(WorkspaceTab::duplicates, d);
            }
            if (row.savers) {
                QObject::connect(m.screens().get<SpaceSaversModel>(), &SpaceSaversModel::refreshCancelled,
                                 [&] { events.push_back("savers"); });
            }
            // Shared with the system monitor, so the test can still ask whether a stop was
            // requested after the monitor has let go of its own pointer.
            auto source = std::make_shared<std::stop_source>();
            if (row.applications) {
                auto* a = new ApplicationsModel;
                QObject::connect(a, &ApplicationsModel::isLoadingAppsChanged, [] {});
                m.screens().install(WorkspaceTab::applications, a);
            }
            if (row.monitor) {
                auto* s = new SystemMonitor;
                s->setPollTask(source);
                m.screens().install(WorkspaceTab::monitor, s);
            }
            // Copies of a std::stop_source share one stop state, so this local one shows a stop
            // requested through the copy handed to the model.
            std::stop_source scheduled;
            m.setScheduledSnapshotTask(scheduled);
            // A baseline for the load generation, which every one of the three calls must raise by
            // exactly one. It stays 0 and unused when there is no applications model.
            const std::uint64_t generation =
                row.applications ? m.screens().find<ApplicationsModel>()->loadGeneration() : 0;

            if (call == Call::newScan) m.stopFeatureWork(true);
            if (call == Call::stop) m.stopFeatureWork(false);
            if (call == Call::shutDown) m.shutDown();

            std::vector<std::string> expected;
            if (row.duplicates) {
                expected.push_back(call == Call::newScan ? "duplicates new scan" : "duplicates stop");
            }
            if (row.savers) expected.push_back("savers");
            // The screens stop in the table's order, which says nothing.
            std::sort(events.begin(), events.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(events, expected);
            if (row.applications) {
                EXPECT_EQ(m.screens().find<ApplicationsModel>()->loadGeneration(), generation + 1);
            }
            if (row.monitor) {
                // A new scan leaves the monitor polling. The other two calls request the stop and
                // also clear the monitor's poll task.
                const bool stopped = call != Call::newScan;
                EXPECT_EQ(source->stop_requested(), stopped);
                EXPECT_EQ(m.screens().find<SystemMonitor>()->pollTask() == nullptr, stopped);
            }
            // The scheduled snapshot and the space monitor outlast stopFeatureWork in both its
            // forms; shutDown is what ends them.
            EXPECT_EQ(scheduled.stop_requested(), call == Call::shutDown);
            EXPECT_EQ(monitor->stopped, call == Call::shutDown);
        }
    }
}

}  // namespace
}  // namespace tarnwick::testing
