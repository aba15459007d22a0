#include "TarnwickCore/Reclaim/SpaceSaverProbes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"

namespace tarnwick {
namespace {

using testing::TempDir;
using testing::TreeBuilder;

const SpaceSaverDirectoryRule& ruleFor(SpaceSaverKind kind) {
    for (const auto& rule : SpaceSaverTables::directoryRules()) {
        if (rule.kind == kind) return rule;
    }
    ADD_FAILURE() << "no rule for " << rawValue(kind);
    return SpaceSaverTables::directoryRules().front();
}

// A temporary home folder and a probe over it.
class ProbeTablesTest : public ::testing::Test {
  protected:
    std::optional<SpaceSaverFinding> evaluate(SpaceSaverKind kind, std::int64_t minimumSize = 0,
                                              const SpaceSaverProbe::TreeLookup& lookup = {}) {
        const SpaceSaverProbe probe(home.path(), minimumSize);
        return probe.evaluate(ruleFor(kind), scanner, SpaceSaverProbe::scanOptions(), lookup);
    }
    std::optional<SpaceSaverFinding> applicationCaches(std::int64_t minimumSize = 0) {
        const SpaceSaverProbe probe(home.path(), minimumSize);
        return probe.applicationCachesFinding(scanner, SpaceSaverProbe::scanOptions(), {});
    }

    TempDir home;
    DiskScanner scanner;
};

TEST(SpaceSaverTablesTests, DirectoryRulesFollowTheKindOrderWithRelativePaths) {
    const auto& rules = SpaceSaverTables::directoryRules();
    ASSERT_EQ(rules.size(), 22u);
    std::vector<SpaceSaverKind> expected;
    for (SpaceSaverKind kind : allSpaceSaverKinds()) {
        if (static_cast<int>(kind) <= static_cast<int>(SpaceSaverKind::userLogs) &&
            kind != SpaceSaverKind::nodeModules) {
            expected.push_back(kind);
        }
    }
    std::vector<SpaceSaverKind> actual;
    for (const auto& rule : rules) {
        actual.push_back(rule.kind);
        EXPECT_FALSE(rule.relativePaths.empty()) << rule.title;
        for (const std::string& path : rule.relativePaths) {
            EXPECT_FALSE(path.starts_with('/')) << path;
        }
        EXPECT_FALSE(rule.subtitle.empty());
        EXPECT_FALSE(rule.explanation.empty());
    }
    EXPECT_EQ(actual, expected);

    struct Case {
        SpaceSaverKind kind;
        std::string_view title;
        CleanupSafety safety;
        SpaceSaverAction action;
        FileCategory category;
    };
    const Case cases[] = {
        {SpaceSaverKind::xcodeArchives, "Xcode Archives", CleanupSafety::reviewNeeded,
         SpaceSaverAction::openLocation(), FileCategory::developer},
        {SpaceSaverKind::simulatorDevices, "Simulator Devices", CleanupSafety::caution,
         SpaceSaverAction::runCommand("xcrun simctl delete unavailable"), FileCategory::developer},
        {SpaceSaverKind::pnpmStore, "pnpm Store", CleanupSafety::reviewNeeded,
         SpaceSaverAction::runCommand("pnpm store prune"), FileCategory::developer},
        {SpaceSaverKind::dockerData, "Docker Disk Image", CleanupSafety::caution,
         SpaceSaverAction::runCommand("docker system prune -a --volumes"),
         FileCategory::virtualMachines},
        {SpaceSaverKind::deviceBackups, "iPhone & iPad Backups", CleanupSafety::caution,
         SpaceSaverAction::openLocation(), FileCategory::backups},
        {SpaceSaverKind::mailDownloads, "Mail Downloads", CleanupSafety::safe,
         SpaceSaverAction::trash(), FileCategory::mail},
        {SpaceSaverKind::userLogs, "User Logs", CleanupSafety::safe, SpaceSaverAction::trash(),
         FileCategory::logs},
    };
    for (const Case& c : cases) {
        const auto& rule = ruleFor(c.kind);
        EXPECT_EQ(rule.title, c.title);
        EXPECT_EQ(rule.safety, c.safety) << c.title;
        EXPECT_EQ(rule.action, c.action) << c.title;
        EXPECT_EQ(rule.category, c.category) << c.title;
    }
    // The dashes of the explanations are em dashes, as the user sees them.
    EXPECT_NE(ruleFor(SpaceSaverKind::xcodeArchives).explanation.find("Store \u2014 you"),
              std::string::npos);
    EXPECT_NE(ruleFor(SpaceSaverKind::dockerData).explanation.find("hand \u2014 prune"),
              std::string::npos);
}

TEST(SpaceSaverTablesTests, ApplicationCacheRulesInTableOrder) {
    const auto& rules = SpaceSaverTables::applicationCacheRules();
    std::vector<std::string> names;
    for (const auto& rule : rules) names.push_back(rule.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Spotify", "Google Chrome", "Slack",
                                               "Microsoft Teams", "Discord", "Visual Studio Code",
                                               "Firefox", "Zoom", "Arc", "Adobe"}));
    EXPECT_EQ(rules[2].paths.size(), 3u);
    EXPECT_EQ(rules[6].paths, std::vector<std::string>{"Library/Caches/Firefox"});
}

TEST_F(ProbeTablesTest, AbsentLocationsGiveNoFinding) {
    EXPECT_FALSE(evaluate(SpaceSaverKind::npmCache).has_value());
    EXPECT_FALSE(applicationCaches().has_value());
}

TEST_F(ProbeTablesTest, DotFolderCacheIsMeasuredWithItsFileCount) {
    home.writeSize(".npm/_cacache/a", 3000);
    home.writeSize(".npm/_cacache/sub/b", 2000);
    home.writeSize(".npm/other", 99999);  // outside the rule's place
    const auto finding = evaluate(SpaceSaverKind::npmCache);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->id, "npmCache");
    EXPECT_EQ(finding->kind, SpaceSaverKind::npmCache);
    EXPECT_EQ(finding->title, "npm Cache");
    EXPECT_EQ(finding->subtitle, "Package tarballs npm keeps forever");
    EXPECT_EQ(finding->paths, std::vector<std::string>{home / ".npm/_cacache"});
    EXPECT_EQ(finding->size, 5000);
    EXPECT_EQ(finding->itemCount, 2);
    EXPECT_GE(finding->allocatedSize, 0);
    EXPECT_EQ(finding->action, SpaceSaverAction::trash());
    EXPECT_TRUE(finding->sizeIsKnown);
}

TEST_F(ProbeTablesTest, NestedPnpmStoreIsCountedOnceInsideItsParent) {
    home.writeSize("Library/pnpm/store/v3/x", 4000);
    home.writeSize("Library/pnpm/state.json", 100);
    home.writeSize(".pnpm-store/y", 700);
    const auto finding = evaluate(SpaceSaverKind::pnpmStore);
    ASSERT_TRUE(finding.has_value());
    // Shortest path first: ".pnpm-store" has fewer characters than "Library/pnpm".
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / ".pnpm-store", home / "Library/pnpm"}));
    EXPECT_EQ(finding->size, 4800);
    EXPECT_EQ(finding->itemCount, 3);
    EXPECT_EQ(finding->action, SpaceSaverAction::runCommand("pnpm store prune"));
}

TEST_F(ProbeTablesTest, PnpmStoreAtTheDotFolderAloneIsMeasuredOnItsOwn) {
    home.writeSize(".pnpm-store/v3/y", 700);
    const auto finding = evaluate(SpaceSaverKind::pnpmStore);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->paths, std::vector<std::string>{home / ".pnpm-store"});
    EXPECT_EQ(finding->size, 700);
    EXPECT_EQ(finding->itemCount, 1);
}

TEST_F(ProbeTablesTest, XcodeCachesAreListedShortestPathFirst) {
    home.writeSize("Library/Caches/com.apple.dt.Xcode/a", 10);
    home.writeSize("Library/Developer/Xcode/UserData/IB Support/b", 10);
    home.writeSize("Library/Developer/Xcode/Products/c", 10);
    const auto finding = evaluate(SpaceSaverKind::xcodeCaches);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / "Library/Developer/Xcode/Products",
                                        home / "Library/Caches/com.apple.dt.Xcode",
                                        home / "Library/Developer/Xcode/UserData/IB Support"}));
    EXPECT_EQ(finding->itemCount, 3);
}

TEST_F(ProbeTablesTest, EmptyFolderCountsOneItemOnlyWithoutAMinimum) {
    home.mkdir(".cargo/registry");
    const auto withoutMinimum = evaluate(SpaceSaverKind::cargoRegistry, 0);
    ASSERT_TRUE(withoutMinimum.has_value());
    EXPECT_EQ(withoutMinimum->size, 0);
    EXPECT_EQ(withoutMinimum->itemCount, 1);
    EXPECT_FALSE(evaluate(SpaceSaverKind::cargoRegistry, 1).has_value());
}

TEST_F(ProbeTablesTest, MinimumSizeEdge) {
    home.writeSize(".gradle/caches/a", 600);
    home.writeSize(".gradle/wrapper/dists/b", 400);
    struct Case {
        std::int64_t minimum;
        bool found;
    };
    for (const Case c : {Case{999, true}, Case{1000, true}, Case{1001, false}}) {
        const auto finding = evaluate(SpaceSaverKind::gradleCache, c.minimum);
        EXPECT_EQ(finding.has_value(), c.found) << c.minimum;
    }
}

TEST_F(ProbeTablesTest, DockerDiskImageAtEitherPlaceIsOneFile) {
    home.writeSize("Library/Containers/com.docker.docker/Data/vms/0/Docker.raw", 2048);
    const auto finding = evaluate(SpaceSaverKind::dockerData);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->itemCount, 1);
    EXPECT_EQ(finding->size, 2048);
    EXPECT_EQ(finding->category, FileCategory::virtualMachines);
}

TEST_F(ProbeTablesTest, TreeLookupAnswersInsteadOfTheDisk) {
    home.writeSize(".cache/pip/wheel", 10);
    home.writeSize("Library/Caches/pip/x", 20);

    // The scan saw other numbers than the disk holds now; its tree is believed.
    TreeBuilder builder(home.path());
    builder.file(".cache/pip/a", 5000, {.allocatedSize = 8192});
    builder.file(".cache/pip/b", 1000, {.allocatedSize = 4096});
    const ScanResult scan = builder.buildResult();
    const auto finding = evaluate(SpaceSaverKind::pipCache, 0, scan.treeLookup());
    ASSERT_TRUE(finding.has_value());
    // "Library/Caches/pip" is not in the tree and is measured on disk.
    EXPECT_EQ(finding->size, 6000 + 20);
    EXPECT_EQ(finding->itemCount, 2 + 1);
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / ".cache/pip", home / "Library/Caches/pip"}));

    // A location that no longer exists is skipped even when the tree has it.
    TreeBuilder stale(home.path());
    stale.file(".npm/_cacache/a", 5000);
    const ScanResult staleScan = stale.buildResult();
    EXPECT_FALSE(evaluate(SpaceSaverKind::npmCache, 0, staleScan.treeLookup()).has_value());
}

TEST_F(ProbeTablesTest, ALocationThatIsALinkIsNotAnsweredWithItsTarget) {
    // The cache lives elsewhere in the scanned tree; the rule's place is a
    // link to it. Moving the link frees nothing, so the target's bytes must
    // not be reported for it.
    home.writeSize("elsewhere/blob", 9000);
    home.mkdir(".npm");
    home.symlink(home / "elsewhere", ".npm/_cacache");
    TreeBuilder builder(home.path());
    builder.file("elsewhere/blob", 9000);
    const ScanResult scan = builder.buildResult();
    ASSERT_NE(scan.treeLookup()(home / ".npm/_cacache"), nullptr);  // the lookup follows it

    // With the tree and without it (the disk measurement resolves links too),
    // the link counts its own size: the length of the target text.
    for (const auto& lookup : {scan.treeLookup(), SpaceSaverProbe::TreeLookup{}}) {
        const auto finding = evaluate(SpaceSaverKind::npmCache, 0, lookup);
        ASSERT_TRUE(finding.has_value());
        EXPECT_EQ(finding->paths, std::vector<std::string>{home / ".npm/_cacache"});
        EXPECT_EQ(finding->itemCount, 1);
        EXPECT_EQ(finding->size, static_cast<std::int64_t>((home / "elsewhere").size()));
    }
}

TEST_F(ProbeTablesTest, ApplicationCachesNameOnlyApplicationsWithData) {
    home.writeSize("Library/Application Support/Slack/Cache/a", 300);
    home.writeSize("Library/Caches/com.spotify.client/b", 200);
    home.mkdir("Library/Caches/Firefox");  // empty: not listed, not named
    home.writeSize("Library/Caches/com.tinyspeck.slackmacgap/c", 50);
    const auto finding = applicationCaches();
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->id, "applicationCaches");
    EXPECT_EQ(finding->title, "Application Caches");
    EXPECT_EQ(finding->subtitle, "Spotify, Slack");
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / "Library/Caches/com.spotify.client",
                                        home / "Library/Application Support/Slack/Cache",
                                        home / "Library/Caches/com.tinyspeck.slackmacgap"}));
    EXPECT_EQ(finding->size, 550);
    EXPECT_EQ(finding->itemCount, 3);
    EXPECT_EQ(finding->safety, CleanupSafety::reviewNeeded);
    EXPECT_EQ(finding->action, SpaceSaverAction::trash());
    EXPECT_EQ(finding->category, FileCategory::caches);

    EXPECT_TRUE(applicationCaches(550).has_value());
    EXPECT_FALSE(applicationCaches(551).has_value());
}

TEST_F(ProbeTablesTest, OnlyEmptyApplicationCachesGiveNoFindingEvenWithoutAMinimum) {
    home.mkdir("Library/Caches/Firefox");
    EXPECT_FALSE(applicationCaches(0).has_value());
}

TEST_F(ProbeTablesTest, CachesUnderLibraryCachesAlsoCountInUserCaches) {
    home.writeSize("Library/Caches/Homebrew/bottle", 700);
    home.writeSize("Library/Caches/other/x", 300);
    const auto homebrew = evaluate(SpaceSaverKind::homebrewCache);
    const auto user = evaluate(SpaceSaverKind::userCaches);
    ASSERT_TRUE(homebrew && user);
    EXPECT_EQ(homebrew->size, 700);
    EXPECT_EQ(user->size, 1000);
}

}  // namespace
}  // namespace tarnwick
