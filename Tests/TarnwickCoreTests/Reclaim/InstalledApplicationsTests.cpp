/*
 * Checks how application bundles are found below a list of folders, named, measured, ordered and
 * marked as protected. Most tests write small bundles into a temporary folder with makeApp, run
 * one search and compare the returned list. A callback passed to the search collects the interim
 * lists that come before the returned one. The two tests at the end stop a search through its
 * token and run one as a job, whose result must equal that of a direct scan.
 */
#include "TarnwickCore/Reclaim/InstalledApplications.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "Support/JobWait.h"
#include "Support/RunAsNobody.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// Name and identifier go into the XML unescaped, so a caller must not pass text holding "&" or
// "<".
std::string infoPlist(const std::string& name, const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>" +
           name +
           "</string>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier +
           "</string>"
           "<key>CFBundleShortVersionString</key><string>1.0</string>"
           "</dict></plist>\n";
}

// The measured size of such a bundle is more than payload, because Info.plist counts as well.
// Bundles made without an identifier share one, so a test that depends on identity has to pass its
// own.
void makeApp(const TempDir& dir, const std::string& bundle, const std::string& name,
             std::int64_t payload = 100, const std::string& identifier = "org.example.app") {
    dir.write(bundle + "/Contents/Info.plist", infoPlist(name, identifier));
    dir.writeSize(bundle + "/Contents/bin/program", payload);
}

std::vector<std::string> namesOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    return names;
}

// The lists are compared as vectors, so the order of the folders is part of what is checked.
TEST(InstalledApps, DefaultSearchPaths) {
    EXPECT_EQ(InstalledApps::defaultSearchPaths("/home/ann"),
              (std::vector<std::string>{"/Applications", "/Applications/Utilities",
                                        "/home/ann/Applications", "/System/Applications",
                                        "/System/Applications/Utilities",
                                        "/System/Library/CoreServices/Applications"}));
    EXPECT_EQ(InstalledApps(std::nullopt, "/h").searchPaths(),
              InstalledApps::defaultSearchPaths("/h"));
    // A given list replaces the default folders and is not added to them.
    EXPECT_EQ(InstalledApps(std::vector<std::string>{"/x"}, "/h").searchPaths(),
              std::vector<std::string>{"/x"});
}

// Upper.APP, the plain file, the link and the bundle one folder further down must all be missing
// from the result. "Apps/" names the same folder as "Apps" and must not list its bundles twice.
TEST(InstalledApps, FindsRealBundlesOnceInNameOrder) {
    TempDir dir;
    makeApp(dir, "Apps/Zeta.app", "Zeta");
    makeApp(dir, "Apps/alpha.app", "alpha");
    makeApp(dir, "Apps/Upper.APP", "Upper");
    dir.write("Apps/File.app", "not a bundle");
    dir.symlink(dir / "Apps/Zeta.app", "Apps/Link.app");
    makeApp(dir, "Apps/Nested/Inner.app", "Inner");
    dir.mkdir("Apps/Bare.app");  // no Info.plist: listed with its folder name
    makeApp(dir, "More/Beta.app", "Beta");

    // A missing folder and a file given as a folder are skipped quietly.
    const InstalledApps search(
        {{dir / "Apps", dir / "missing", dir / "Apps/File.app", dir / "More", dir / "Apps/"}},
        dir / "home");
    // With sizes switched off by the first argument there is nothing to wait for, so no interim
    // list is reported.
    int calls = 0;
    const auto apps = search.scan(false, true, DiskScanner(), {},
                                  [&](const std::vector<InstalledApp>&) { ++calls; });
    EXPECT_EQ(calls, 0);
    // Bare stands between alpha and Beta: the order ignores case and runs across the search
    // folders, not folder by folder.
    EXPECT_EQ(namesOf(apps), (std::vector<std::string>{"alpha", "Bare", "Beta", "Zeta"}));
    for (const auto& app : apps) {
        EXPECT_EQ(app.size, 0);
        EXPECT_EQ(app.lastOpened, std::nullopt);
        EXPECT_FALSE(app.isSystemApp);
        EXPECT_TRUE(app.isUninstallable());
    }
    const auto zeta =
        std::find_if(apps.begin(), apps.end(), [](auto& a) { return a.name == "Zeta"; });
    EXPECT_EQ(zeta->searchPath, dir / "Apps");
    EXPECT_EQ(zeta->path, dir / "Apps/Zeta.app");
    EXPECT_EQ(zeta->bundleIdentifier, "org.example.app");
    EXPECT_EQ(zeta->version, "1.0");
    const auto bare =
        std::find_if(apps.begin(), apps.end(), [](auto& a) { return a.name == "Bare"; });
    EXPECT_EQ(bare->bundleIdentifier, std::nullopt);
}

// The temporary folder is opened to others first, because the user nobody has to pass through it
// to reach Open.
TEST(InstalledApps, UnreadableFolderIsSkipped) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    makeApp(dir, "Locked/Hidden.app", "Hidden");
    makeApp(dir, "Open/Seen.app", "Seen");
    ASSERT_EQ(::chmod((dir / "Locked").c_str(), 0), 0);
    const InstalledApps search({{dir / "Locked", dir / "Open"}}, dir / "home");
    // Gives its verdict as text, empty for success, instead of asserting. The same lambda can then
    // fill NobodyRun's failure whether it runs here or under the other user.
    const auto seen = [&]() -> std::string {
        std::string names;
        for (const std::string& name : namesOf(search.scan(false, false, DiskScanner())))
            names += (names.empty() ? "" : ", ") + name;
        return names == "Seen" ? "" : "found: " + names;
    };
    // Root reads every folder: the search runs as nobody then.
    const testing::NobodyRun run =
        ::geteuid() == 0 ? testing::runAsNobody(seen) : testing::NobodyRun{true, seen()};
    ::chmod((dir / "Locked").c_str(), 0755);
    // The mode of Locked is restored before this line, because GTEST_SKIP returns from the test
    // and would leave the folder closed.
    if (!run.dropped) GTEST_SKIP() << "could not drop privileges to nobody";
    EXPECT_EQ(run.failure, "");
}

TEST(InstalledApps, InterimListsWhileMeasuring) {
    TempDir dir;
    for (int i = 0; i < 25; ++i) {
        makeApp(dir, "Apps/App" + std::to_string(i) + ".app", "App " + std::to_string(i),
                1000 * (i + 1));
    }
    const InstalledApps search({{dir / "Apps"}}, dir / "home");
    std::vector<std::vector<InstalledApp>> interim;
    const auto apps =
        search.scan(true, false, DiskScanner(), {},
                    [&](const std::vector<InstalledApp>& list) { interim.push_back(list); });
    // One list comes before any measurement, one after 10 and one after 20. The last five bundles
    // bring no further list; the complete one is the return value.
    ASSERT_EQ(interim.size(), 3u);
    // A size above 0 can stand for "measured" because every bundle here has a payload of at least
    // 1000 bytes.
    const auto measuredCount = [](const std::vector<InstalledApp>& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& a) { return a.size > 0; });
    };
    EXPECT_EQ(measuredCount(interim[0]), 0);
    EXPECT_EQ(measuredCount(interim[1]), 10);
    EXPECT_EQ(measuredCount(interim[2]), 20);
    EXPECT_EQ(interim[0].size(), 25u);

    ASSERT_EQ(apps.size(), 25u);
    const DiskScanner scanner;
    ScanOptions options = ScanOptions::defaults();
    // The search has to match a measurement taken without the system exclusions, so they are
    // switched off for the comparison too.
    options.applySystemExclusions = false;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto expected = scanner.measure(apps[i].path, options);
        EXPECT_EQ(apps[i].size, expected.logicalSize) << apps[i].name;
        EXPECT_EQ(apps[i].allocatedSize, expected.allocatedSize) << apps[i].name;
        // Ordered by size on disk.
        if (i > 0) {
            // Neighbours may be equal: with blocks of 4096 bytes, payloads of 23000 and 24000
            // bytes both take 6 blocks.
            EXPECT_GE(apps[i - 1].allocatedSize, apps[i].allocatedSize);
        }
    }
    // Its 25000 bytes need a seventh block of 4096 bytes where the next smaller payload, 24000,
    // fits in six, so no tie can put another bundle first.
    EXPECT_EQ(apps.front().name, "App 24");
}

TEST(InstalledApps, NoApplicationsWithSizes) {
    TempDir dir;
    dir.mkdir("Empty");
    int calls = 0;
    const auto apps =
        InstalledApps({{dir / "Empty"}}, dir / "home")
            .scan(true, false, DiskScanner(), {}, [&](const std::vector<InstalledApp>& list) {
                ++calls;
                EXPECT_TRUE(list.empty());
            });
    EXPECT_TRUE(apps.empty());
    // The list that precedes the measurements is reported even when it is empty, so a caller hears
    // of an empty result too.
    EXPECT_EQ(calls, 1);
}

TEST(InstalledApps, EqualSizesUseLocalizedNameOrder) {
    TempDir dir;
    for (const char* name : {"App 10", "app 2", "Banana", "apple"}) {
        makeApp(dir, std::string("Apps/") + name + ".app", name, 500);
    }
    // Without sizes every size is 0, so the names alone decide.
    const auto apps =
        InstalledApps({{dir / "Apps"}}, dir / "home").scan(false, false, DiskScanner());
    // Digits compare as a number, which puts 2 before 10, and case is ignored. "App 10" precedes
    // "apple" because the space sorts before the "l".
    EXPECT_EQ(namesOf(apps), (std::vector<std::string>{"app 2", "App 10", "apple", "Banana"}));
}

TEST(InstalledApps, TakesSizesFromTheScannedTree) {
    TempDir dir;
    makeApp(dir, "Apps/Scanned.app", "Scanned", 100);
    makeApp(dir, "Apps/Walked.app", "Walked", 100);

    testing::TreeBuilder builder(dir / "Apps");
    // The tree claims 777777 bytes for a bundle that holds little more than 100 on disk, so the
    // size reveals which source was used.
    builder.file("Scanned.app/Contents/big", 777777);
    const NodeRef root = builder.build();
    // Atomic, so that the lookup may be called from several threads at once.
    std::atomic<int> lookups = 0;
    const auto lookup = [&](const std::string& path) -> NodeRef {
        ++lookups;
        // A null answer means the tree does not know the bundle, and its size then comes from the
        // disk.
        if (path != dir / "Apps/Scanned.app") return nullptr;
        return testing::nodeAt(root, "Scanned.app");
    };
    const auto apps =
        InstalledApps({{dir / "Apps"}}, dir / "home").scan(true, false, DiskScanner(), lookup);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Scanned");
    EXPECT_EQ(apps[0].size, 777777);
    EXPECT_GE(apps[1].size, 100);
    EXPECT_LT(apps[1].size, 777777);
    // One lookup for each bundle, including the one the tree does not hold.
    EXPECT_EQ(lookups.load(), 2);
}

TEST(InstalledApps, ProtectedApplicationsAreListedAndMarked) {
    TempDir dir;
    makeApp(dir, "Apps/Tarnwick.app", "Tarnwick", 10, "com.tarnwick.app");
    makeApp(dir, "Apps/Falcon.app", "Falcon", 10, "com.crowdstrike.falcon.App");
    makeApp(dir, "Apps/Plain.app", "Plain", 10, "org.example.plain");
    const auto apps =
        InstalledApps({{dir / "Apps"}}, dir / "home").scan(false, false, DiskScanner());
    // Without sizes the names decide, so the indexes below stand for Falcon, Plain and Tarnwick.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_TRUE(apps[0].isProtected());
    EXPECT_EQ(apps[0].protectedReason(),
              std::string(ProtectedApplications::endpointSecurityReason));
    EXPECT_FALSE(apps[1].isProtected());
    EXPECT_EQ(apps[1].protectedReason(), std::nullopt);
    EXPECT_EQ(apps[2].name, "Tarnwick");
    EXPECT_EQ(apps[2].protectedReason(), std::string(ProtectedApplications::selfReason));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(InstalledAppsJobs, AStopSkipsTheMeasurementsNotYetStarted) {
    TempDir dir;
    for (int i = 0; i < 25; ++i) {
        makeApp(dir, "Apps/App" + std::to_string(i) + ".app", "App " + std::to_string(i),
                1000 * (i + 1));
    }
    const InstalledApps search({{dir / "Apps"}}, dir / "home");
    std::stop_source stop;
    // Stopped at the first interim list, before any measurement has begun.
    const auto apps = search.scan(
        true, false, DiskScanner(), {},
        [&](const std::vector<InstalledApp>&) { stop.request_stop(); }, stop.get_token());
    // A stop shortens the work, not the list: all 25 bundles are returned, and a size of 0 then
    // means not measured.
    ASSERT_EQ(apps.size(), 25u);
    for (const InstalledApp& app : apps) EXPECT_EQ(app.size, 0) << app.name;
}

TEST(InstalledAppsJobs, TheJobAnswersTheListAndItsNewestInterimList) {
    TempDir dir;
    for (int i = 0; i < 25; ++i) {
        makeApp(dir, "Apps/App" + std::to_string(i) + ".app", "App " + std::to_string(i),
                1000 * (i + 1));
    }
    const InstalledApps search({{dir / "Apps"}}, dir / "home");
    testing::CompletionLog log;
    std::shared_ptr<InstalledAppsJob> job;
    // The recorder receives the address of job before start has filled it. Counting handleStored
    // down after the assignment tells the callback's side that the handle can be read.
    job = search.start(true, false, DiskScanner(), {}, log.recorder(&job));
    log.handleStored.count_down();
    EXPECT_EQ(log.waitForCall(), JobOutcome::succeeded());
    ASSERT_TRUE(job->tryResult());
    EXPECT_EQ(*job->tryResult(), search.scan(true, false, DiskScanner()));
    // The newest interim list is the third: 20 of 25 measured.
    const auto latest = job->latestProgress();
    ASSERT_TRUE(latest);
    EXPECT_EQ(
        std::count_if(latest->begin(), latest->end(), [](const auto& a) { return a.size > 0; }),
        20);
    // Waiting for the jobs to end before reading the count lets a second completion call, if there
    // were one, show up in it.
    EXPECT_TRUE(testing::waitForJobsToEnd());
    // The completion may be recorded on another thread, so the count is read under the log's
    // mutex.
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls, 1);
}

}  // namespace
}  // namespace tarnwick
