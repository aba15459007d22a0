/*
 * Checks the tables of known cache places and the probe that turns them into findings. The table
 * tests compare rows, their order and the way a row's path is resolved against the home and XDG
 * folders. The fixture tests write files of known sizes into a temporary home, then ask a probe
 * for one rule's finding, the application caches or the user caches. Sizes come from the disk
 * unless a tree lookup is passed, which is then asked first. The user caches come last, because
 * they are what remains of the cache folder after the other findings are subtracted.
 */
#include "TarnwickCore/Reclaim/SpaceSaverProbes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Support/EnvironmentGuard.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"

namespace tarnwick {
namespace {

using testing::EnvironmentGuard;
using testing::TempDir;
using testing::TreeBuilder;

// Finds a rule by a linear search and returns the table's own row, so the tests exercise the real
// paths, titles and actions.
const SpaceSaverDirectoryRule& ruleFor(SpaceSaverKind kind) {
    for (const auto& rule : SpaceSaverTables::directoryRules()) {
        if (rule.kind == kind) return rule;
    }
    // ADD_FAILURE marks the test as failed without returning, which a function with a result
    // needs; the first row then gives the caller a valid reference to go on with.
    ADD_FAILURE() << "no rule for " << rawValue(kind);
    return SpaceSaverTables::directoryRules().front();
}

// A temporary home folder and a probe over it.
class ProbeTablesTest : public ::testing::Test {
  protected:
    // A probe whose XDG folders are the defaults under the temporary home,
    // whatever the environment of the test says.
    SpaceSaverProbe probe(std::int64_t minimumSize = 0) const {
        // The constructor takes the home and the minimum; the three folders are set afterwards, so
        // that they replace whatever it chose from the environment.
        SpaceSaverProbe made(home.path(), minimumSize);
        made.cacheHome = home / ".cache";
        made.configHome = home / ".config";
        made.dataHome = home / ".local/share";
        return made;
    }
    // Builds a new probe on each call, so a test can change the disk or the minimum between two
    // calls. An empty lookup means that the places are measured on disk. The result is empty when
    // no place exists or the total is below the minimum.
    std::optional<SpaceSaverFinding> evaluate(SpaceSaverKind kind, std::int64_t minimumSize = 0,
                                              const SpaceSaverProbe::TreeLookup& lookup = {}) {
        return probe(minimumSize).evaluate(ruleFor(kind), scanner, SpaceSaverProbe::scanOptions(),
                                           lookup);
    }
    // Passes an empty lookup, so the application folders are measured on disk in the tests that
    // use it.
    std::optional<SpaceSaverFinding> applicationCaches(std::int64_t minimumSize = 0) {
        return probe(minimumSize).applicationCachesFinding(scanner, SpaceSaverProbe::scanOptions(),
                                                           {});
    }

    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // the next.
    TempDir home;
    DiskScanner scanner;
};

TEST(SpaceSaverTablesTests, DirectoryRulesAreLinuxPlacesInKindOrder) {
    const auto& rules = SpaceSaverTables::directoryRules();
    using K = SpaceSaverKind;
    // Collected in table order and compared as a vector below, so a moved, missing or added row
    // fails the test.
    std::vector<SpaceSaverKind> actual;
    for (const auto& rule : rules) {
        actual.push_back(rule.kind);
        EXPECT_FALSE(rule.relativePaths.empty()) << rule.title;
        for (const std::string& path : rule.relativePaths) {
            // The paths are resolved against the home or an XDG folder, so a leading slash would
            // be wrong here.
            EXPECT_FALSE(path.starts_with('/')) << path;
            EXPECT_FALSE(path.starts_with("Library")) << path;
        }
        EXPECT_FALSE(rule.subtitle.empty());
        EXPECT_FALSE(rule.explanation.empty());
        // These three texts are shown to the user, so words that belong to another platform must
        // not appear in them.
        for (const std::string* text : {&rule.title, &rule.subtitle, &rule.explanation}) {
            for (std::string_view word : {"Library", "Finder", "Xcode", "macOS"}) {
                EXPECT_EQ(text->find(word), std::string::npos) << *text;
            }
        }
    }
    // The kinds with no place on Linux have no row.
    EXPECT_EQ(actual, (std::vector<SpaceSaverKind>{
                          K::homebrewCache, K::npmCache, K::yarnCache, K::pnpmStore, K::pipCache,
                          K::gradleCache, K::cargoRegistry, K::goModuleCache, K::dockerData,
                          K::androidSystemImages, K::androidVirtualDevices, K::userCaches}));

    struct Case {
        SpaceSaverKind kind;
        std::string_view title;
        std::vector<std::string> paths;
        CleanupSafety safety;
        SpaceSaverAction action;
        FileCategory category;
    };
    // Seven of the twelve rows are compared in detail. The order of the paths within a row counts
    // too, since the vectors are compared whole.
    const Case cases[] = {
        {K::homebrewCache, "Homebrew Cache", {".cache/Homebrew"}, CleanupSafety::safe,
         SpaceSaverAction::runCommand("brew cleanup --prune=all"), FileCategory::developer},
        {K::yarnCache, "Yarn Cache", {".cache/yarn", ".yarn/berry/cache"}, CleanupSafety::safe,
         SpaceSaverAction::trash(), FileCategory::developer},
        {K::pnpmStore, "pnpm Store", {".local/share/pnpm/store", ".pnpm-store"},
         CleanupSafety::reviewNeeded, SpaceSaverAction::runCommand("pnpm store prune"),
         FileCategory::developer},
        {K::goModuleCache, "Go Module Cache", {"go/pkg/mod", ".cache/go-build"},
         CleanupSafety::safe, SpaceSaverAction::runCommand("go clean -modcache"),
         FileCategory::developer},
        {K::dockerData, "Docker Disk Image", {".docker/desktop/vms/0/data/Docker.raw"},
         CleanupSafety::caution, SpaceSaverAction::runCommand("docker system prune -a --volumes"),
         FileCategory::virtualMachines},
        {K::androidSystemImages, "Android System Images", {"Android/Sdk/system-images"},
         CleanupSafety::reviewNeeded, SpaceSaverAction::openLocation(),
         FileCategory::virtualMachines},
        {K::userCaches, "User Caches", {".cache"}, CleanupSafety::reviewNeeded,
         SpaceSaverAction::openLocation(), FileCategory::caches},
    };
    for (const Case& c : cases) {
        const auto& rule = ruleFor(c.kind);
        EXPECT_EQ(rule.title, c.title);
        EXPECT_EQ(rule.relativePaths, c.paths) << c.title;
        EXPECT_EQ(rule.safety, c.safety) << c.title;
        EXPECT_EQ(rule.action, c.action) << c.title;
        EXPECT_EQ(rule.category, c.category) << c.title;
    }
    // The dashes of the explanations are em dashes, as the user sees them.
    EXPECT_NE(ruleFor(K::dockerData).explanation.find("hand \u2014 prune"), std::string::npos);
}

TEST(SpaceSaverTablesTests, ApplicationCacheRulesAreTheLinuxFolders) {
    const auto& rules = SpaceSaverTables::applicationCacheRules();
    std::vector<std::string> names;
    for (const auto& rule : rules) names.push_back(rule.name);
    // Teams (retired on Linux), Zoom, Arc and Adobe have no row.
    EXPECT_EQ(names, (std::vector<std::string>{"Spotify", "Google Chrome", "Slack", "Discord",
                                               "Visual Studio Code", "Firefox"}));
    // The indexes rely on the order of names checked just above: 1 is Google Chrome, 4 Visual
    // Studio Code and 5 Firefox. Chrome has one place under .cache and one under .config, and the
    // space in "Service Worker" is part of the folder's name.
    EXPECT_EQ(rules[1].paths,
              (std::vector<std::string>{
                  ".cache/google-chrome",
                  ".config/google-chrome/Default/Service Worker/CacheStorage"}));
    EXPECT_EQ(rules[4].paths.size(), 3u);
    EXPECT_EQ(rules[5].paths, std::vector<std::string>{".cache/mozilla/firefox"});
}

using testing::EnvironmentGuard;

TEST(SpaceSaverTablesTests, TablePathsFollowTheXdgFolders) {
    TempDir root;
    const std::string home = root / "home";
    // The variables are set before the probe is built, so that its folders can come from them. All
    // three point outside the home, which makes a path wrongly resolved under the home easy to
    // tell apart.
    const EnvironmentGuard cache("XDG_CACHE_HOME", root / "elsewhere/cache");
    const EnvironmentGuard config("XDG_CONFIG_HOME", root / "elsewhere/config");
    const EnvironmentGuard data("XDG_DATA_HOME", root / "elsewhere/data");
    const SpaceSaverProbe probe(home, 0);
    struct Case {
        std::string text;
        std::string path;
    };
    // A leading .cache, .config or .local/share is replaced by its XDG folder and the rest is
    // kept: .cache/pip becomes elsewhere/cache/pip. .local/state shares just the first component
    // with .local/share, so it stays under the home.
    const Case cases[] = {
        {".cache", root / "elsewhere/cache"},
        {".cache/pip", root / "elsewhere/cache/pip"},
        {".cache/mozilla/firefox", root / "elsewhere/cache/mozilla/firefox"},
        {".config/Slack/Cache", root / "elsewhere/config/Slack/Cache"},
        {".local/share/pnpm/store", root / "elsewhere/data/pnpm/store"},
        {".cachet/x", home + "/.cachet/x"},  // only the whole component names the folder
        {".local/state", home + "/.local/state"},
        {".npm/_cacache", home + "/.npm/_cacache"},
        {"go/pkg/mod", home + "/go/pkg/mod"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe.resolvedPath(c.text), c.path) << c.text;

    // A relative value is not a base folder: the default under the home is used.
    const EnvironmentGuard relative("XDG_CACHE_HOME", "relative/cache");
    // Asks a new probe, built after the variable changed; the one above was made with the absolute
    // value.
    EXPECT_EQ(SpaceSaverProbe(home, 0).resolvedPath(".cache/pip"), home + "/.cache/pip");
}

TEST(SpaceSaverTablesTests, UserCachesQuoteTheCacheFolderAsTheUserHasIt) {
    TempDir root;
    DiskScanner scanner;
    // Both folders get a file, so that each case has something to report and the subtitle can be
    // compared.
    root.writeSize("home/.cache/a", 100);
    root.writeSize("cache/b", 100);
    struct Case {
        std::string cacheHome;
        std::string subtitle;
    };
    // A cache folder inside the home is shortened with a tilde. One outside it has no such short
    // form and is quoted in full.
    const Case cases[] = {
        {root / "home/.cache", "Everything in ~/.cache"},
        {root / "cache", "Everything in " + (root / "cache")},
    };
    for (const Case& c : cases) {
        SpaceSaverProbe probe(root / "home", 0);
        probe.cacheHome = c.cacheHome;
        // The last argument is the list of other findings to subtract; empty here, so the whole
        // folder counts.
        const auto finding =
            probe.userCachesFinding(scanner, SpaceSaverProbe::scanOptions(), {}, {});
        ASSERT_TRUE(finding.has_value()) << c.cacheHome;
        EXPECT_EQ(finding->subtitle, c.subtitle);
        EXPECT_EQ(finding->paths, std::vector<std::string>{c.cacheHome});
    }
}

// The minimum is 0 in both calls, so it is the missing folder and not a small size that leaves the
// result empty.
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
    // 3000 + 2000 from the two files, one of them in a subfolder. The 99999 bytes beside _cacache
    // would stand out at once if the parent folder were measured.
    EXPECT_EQ(finding->size, 5000);
    EXPECT_EQ(finding->itemCount, 2);
    // How many blocks a file takes depends on the file system, so no exact number can be expected.
    EXPECT_GE(finding->allocatedSize, 0);
    EXPECT_EQ(finding->action, SpaceSaverAction::trash());
    EXPECT_TRUE(finding->sizeIsKnown);
}

TEST_F(ProbeTablesTest, PnpmStoreIsReadInTheDataFolderAndTheDotFolder) {
    home.writeSize(".local/share/pnpm/store/v3/x", 4000);
    home.writeSize(".local/share/pnpm/state.json", 100);  // beside the store, not in it
    home.writeSize(".pnpm-store/y", 700);
    const auto finding = evaluate(SpaceSaverKind::pnpmStore);
    ASSERT_TRUE(finding.has_value());
    // Shortest path first: ".pnpm-store" has fewer characters.
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / ".pnpm-store", home / ".local/share/pnpm/store"}));
    // 700 + 4000; the 100 bytes of state.json lie beside the store and are left out.
    EXPECT_EQ(finding->size, 4700);
    EXPECT_EQ(finding->itemCount, 2);
    // Asserted before the entries are read by index. The sizes must follow the sorted order of the
    // paths, so the 700 of .pnpm-store comes first although the table names that place second.
    ASSERT_EQ(finding->pathSizes.size(), 2u);
    EXPECT_EQ(finding->pathSizes[0].size, 700);
    EXPECT_EQ(finding->pathSizes[1].size, 4000);
    EXPECT_EQ(finding->action, SpaceSaverAction::runCommand("pnpm store prune"));
}

TEST_F(ProbeTablesTest, YarnCachesAreListedShortestPathFirst) {
    home.writeSize(".yarn/berry/cache/a", 10);
    home.writeSize(".cache/yarn/b", 10);
    const auto finding = evaluate(SpaceSaverKind::yarnCache);
    ASSERT_TRUE(finding.has_value());
    // .cache/yarn has 11 characters and .yarn/berry/cache 17. The files were written in the
    // opposite order, so the order of creation cannot produce this result.
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / ".cache/yarn", home / ".yarn/berry/cache"}));
    EXPECT_EQ(finding->itemCount, 2);
}

TEST_F(ProbeTablesTest, EmptyFolderCountsOneItemOnlyWithoutAMinimum) {
    home.mkdir(".cargo/registry");
    const auto withoutMinimum = evaluate(SpaceSaverKind::cargoRegistry, 0);
    ASSERT_TRUE(withoutMinimum.has_value());
    EXPECT_EQ(withoutMinimum->size, 0);
    EXPECT_EQ(withoutMinimum->itemCount, 1);
    // The folder's size of 0 is below a minimum of 1, and the one item it counts for does not save
    // it.
    EXPECT_FALSE(evaluate(SpaceSaverKind::cargoRegistry, 1).has_value());
}

TEST_F(ProbeTablesTest, MinimumSizeEdge) {
    home.writeSize(".gradle/caches/a", 600);
    home.writeSize(".gradle/wrapper/dists/b", 400);
    struct Case {
        std::int64_t minimum;
        bool found;
    };
    // The two places hold 600 + 400 = 1000 bytes, and the minimum is compared with that sum, not
    // with each place. It is inclusive: 1000 still gives a finding, 1001 does not.
    for (const Case c : {Case{999, true}, Case{1000, true}, Case{1001, false}}) {
        const auto finding = evaluate(SpaceSaverKind::gradleCache, c.minimum);
        EXPECT_EQ(finding.has_value(), c.found) << c.minimum;
    }
}

TEST_F(ProbeTablesTest, DockerDiskImageIsOneFile) {
    // The rule's place is a file and not a folder, so the probe has to measure a single file as
    // one item.
    home.writeSize(".docker/desktop/vms/0/data/Docker.raw", 2048);
    const auto finding = evaluate(SpaceSaverKind::dockerData);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->itemCount, 1);
    EXPECT_EQ(finding->size, 2048);
    EXPECT_EQ(finding->category, FileCategory::virtualMachines);
}

TEST_F(ProbeTablesTest, TreeLookupAnswersInsteadOfTheDisk) {
    home.writeSize("go/pkg/mod/wheel", 10);
    home.writeSize(".cache/go-build/x", 20);

    // The scan saw other numbers than the disk holds now; its tree is believed.
    TreeBuilder builder(home.path());
    // The allocated sizes differ from the logical ones on purpose: their sum is 12288, so the 6000
    // expected below can only come from the logical sizes.
    builder.file("go/pkg/mod/a", 5000, {.allocatedSize = 8192});
    builder.file("go/pkg/mod/b", 1000, {.allocatedSize = 4096});
    const ScanResult scan = builder.buildResult();
    const auto finding = evaluate(SpaceSaverKind::goModuleCache, 0, scan.treeLookup());
    ASSERT_TRUE(finding.has_value());
    // ".cache/go-build" is not in the tree and is measured on disk.
    EXPECT_EQ(finding->size, 6000 + 20);
    EXPECT_EQ(finding->itemCount, 2 + 1);
    // The place answered by the tree and the one measured on disk end up in one finding, again
    // with the shorter path first.
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / "go/pkg/mod", home / ".cache/go-build"}));

    // A location that no longer exists is skipped even when the tree has it.
    TreeBuilder stale(home.path());
    // Nothing is written at .npm on disk, so the 5000 bytes exist in the tree alone.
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
    // Without this the test could pass for the wrong reason: a lookup that found nothing at the
    // link would leave no target size to be reported by mistake.
    ASSERT_NE(scan.treeLookup()(home / ".npm/_cacache"), nullptr);  // the lookup follows it

    // With the tree and without it (the disk measurement resolves links too),
    // the link counts its own size: the length of the target text.
    for (const auto& lookup : {scan.treeLookup(), SpaceSaverProbe::TreeLookup{}}) {
        const auto finding = evaluate(SpaceSaverKind::npmCache, 0, lookup);
        ASSERT_TRUE(finding.has_value());
        EXPECT_EQ(finding->paths, std::vector<std::string>{home / ".npm/_cacache"});
        EXPECT_EQ(finding->itemCount, 1);
        // With a home of /tmp/t the target text would be /tmp/t/elsewhere, which is 16 bytes,
        // against the 9000 of the blob behind it.
        EXPECT_EQ(finding->size, static_cast<std::int64_t>((home / "elsewhere").size()));
    }
}

TEST_F(ProbeTablesTest, ApplicationCachesNameOnlyApplicationsWithData) {
    home.writeSize(".config/Slack/Cache/a", 300);
    home.writeSize(".cache/spotify/b", 200);
    home.mkdir(".cache/mozilla/firefox");  // empty: not listed, not named
    home.writeSize(".config/Slack/Service Worker/CacheStorage/c", 50);
    const auto finding = applicationCaches();
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->id, "applicationCaches");
    EXPECT_EQ(finding->title, "Application Caches");
    // The names follow the table and not the order of writing, so Spotify precedes Slack. Slack
    // has data in two places but is named once.
    EXPECT_EQ(finding->subtitle, "Spotify, Slack");
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / ".cache/spotify", home / ".config/Slack/Cache",
                                        home / ".config/Slack/Service Worker/CacheStorage"}));
    // 300 + 200 + 50, one file in each of three places. The empty Firefox folder adds neither
    // bytes nor an item.
    EXPECT_EQ(finding->size, 550);
    EXPECT_EQ(finding->itemCount, 3);
    EXPECT_EQ(finding->pathSizes.size(), 3u);
    EXPECT_EQ(finding->safety, CleanupSafety::reviewNeeded);
    EXPECT_EQ(finding->action, SpaceSaverAction::trash());
    EXPECT_EQ(finding->category, FileCategory::caches);

    // The minimum is inclusive here too, and applies to the sum over the applications: 550 passes
    // and 551 does not.
    EXPECT_TRUE(applicationCaches(550).has_value());
    EXPECT_FALSE(applicationCaches(551).has_value());
}

TEST_F(ProbeTablesTest, OnlyEmptyApplicationCachesGiveNoFindingEvenWithoutAMinimum) {
    home.mkdir(".cache/mozilla/firefox");
    // Unlike a directory rule, where an empty folder counts as one item, an empty application
    // cache is left out altogether.
    EXPECT_FALSE(applicationCaches(0).has_value());
}

TEST_F(ProbeTablesTest, UserCachesAreTheFolderLessWhatOtherCardsMeasuredInIt) {
    // The cache folder holds 7000 + 5000 + 3000 + 900 + 100 = 16000 bytes. The first three files
    // belong to other cards, the last two to none.
    home.writeSize(".cache/Homebrew/bottle", 7000);
    home.writeSize(".cache/pip/wheels/w", 5000);
    home.writeSize(".cache/google-chrome/Default/Cache/c", 3000);
    home.writeSize(".cache/thumbnails/large/t", 900);
    home.writeSize(".cache/fontconfig/f", 100);
    home.writeSize(".npm/_cacache/outside", 4000);  // not in the cache folder
    const SpaceSaverProbe made = probe();
    const ScanOptions options = SpaceSaverProbe::scanOptions();
    std::vector<SpaceSaverFinding> others;
    for (SpaceSaverKind kind : {SpaceSaverKind::homebrewCache, SpaceSaverKind::pipCache,
                                SpaceSaverKind::npmCache}) {
        // Each of the three places was filled above, so the optional holds a finding.
        others.push_back(*made.evaluate(ruleFor(kind), scanner, options, {}));
    }
    others.push_back(*made.applicationCachesFinding(scanner, options, {}));

    // Runs after the others because it needs their measured sizes: 16000 - 7000 - 5000 - 3000 =
    // 1000. The 4000 bytes of npm are in the list as well but lie outside the folder, so they must
    // not be subtracted.
    const auto user = made.userCachesFinding(scanner, options, {}, others);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->kind, SpaceSaverKind::userCaches);
    EXPECT_EQ(user->paths, std::vector<std::string>{home / ".cache"});
    EXPECT_EQ(user->size, 1000);  // thumbnails and fontconfig
    EXPECT_EQ(user->itemCount, 2);
    EXPECT_EQ(user->action, SpaceSaverAction::openLocation());
    // The folder's own sizes stay whole, for counting it with the others.
    ASSERT_EQ(user->pathSizes.size(), 1u);
    EXPECT_EQ(user->pathSizes[0].size, 16000);

    // The minimum applies to what is left.
    SpaceSaverProbe strict = made;
    // One byte more than the 1000 left over. The folder as a whole, at 16000, would pass this
    // minimum easily.
    strict.minimumSize = 1001;
    EXPECT_FALSE(strict.userCachesFinding(scanner, options, {}, others).has_value());

    // The whole run lists the same, each byte in one card.
    SpaceSaverProbe runProbe = made;
    // With these two left empty the run lists no Trash and no snapshots, so the expected cards
    // depend on the temporary home alone.
    runProbe.trashSummary = {};
    runProbe.snapshotLister = {};
    std::map<SpaceSaverKind, std::int64_t> sizes;
    // A null scan means there is no tree to ask, so the sizes come from the disk. Storing them by
    // kind makes the comparison independent of the order in which the run lists its findings.
    for (const SpaceSaverFinding& finding : runProbe.run(nullptr, false, scanner)) {
        sizes[finding.kind] = finding.size;
    }
    // The whole map is compared, so an unexpected extra card fails too. The sizes add up to 20000:
    // the 16000 of the cache folder and the 4000 of npm outside it.
    EXPECT_EQ(sizes, (std::map<SpaceSaverKind, std::int64_t>{
                         {SpaceSaverKind::homebrewCache, 7000},
                         {SpaceSaverKind::npmCache, 4000},
                         {SpaceSaverKind::pipCache, 5000},
                         {SpaceSaverKind::applicationCaches, 3000},
                         {SpaceSaverKind::userCaches, 1000}}));
}

}  // namespace
}  // namespace tarnwick
