#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "Support/EnvironmentGuard.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Support/TreeOracle.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using testing::FileOptions;
using testing::TreeBuilder;

constexpr double kNow = 700'000'000;  // seconds since 2001
constexpr double kDay = 86'400;

Date now() {
    return dateFromReferenceSeconds(kNow);
}

CleanupRule rule(std::string id) {
    CleanupRule r;
    r.id = std::move(id);
    r.name = r.id;
    return r;
}

// A small home tree: /home/a with Downloads, Downloads-old, Projects and a
// few files whose categories, sizes and times the conditions tell apart.
struct Fixture {
    Fixture() {
        TreeBuilder b("/home/a");
        b.file("Downloads/Installer.DMG", 500,
               {.category = FileCategory::diskImages,
                .modificationSeconds = kNow - 40 * kDay,
                .accessSeconds = kNow - 10 * kDay});
        b.file("Downloads/movie.mov", 300,
               {.category = FileCategory::video,
                .modificationSeconds = kNow - 30 * kDay,
                .accessSeconds = kNow - 30 * kDay - 1});
        b.file("Downloads/notes/todo.txt", 20,
               {.category = FileCategory::documents, .modificationSeconds = kNow - 31 * kDay});
        b.file("Downloads-old/setup.pkg", 400,
               {.category = FileCategory::packagesInstallers,
                .modificationSeconds = kNow - 400 * kDay});
        b.file("Projects/app/dmg", 100, {.category = FileCategory::other});
        b.file("Projects/app/.dmg", 90, {.category = FileCategory::other});
        b.file("Projects/app/main.c", 50, {.allocatedSize = 4096, .category = FileCategory::code});
        b.file(".cache/blob", 1000, {.category = FileCategory::caches});
        // Folders would classify themselves by name (".cache" as caches);
        // plain folders keep the category conditions about the files.
        for (const char* folder : {"Downloads", "Downloads/notes", "Downloads-old", "Projects",
                                   "Projects/app", ".cache"}) {
            b.folder(folder, {}, FileCategory::folder);
        }
        root = b.build();
    }

    // The paths of a match's nodes, relative to /home/a ("" for the root).
    static std::vector<std::string> paths(const RuleMatch& match) {
        std::vector<std::string> out;
        for (const NodeRef& node : match.nodes) {
            const std::string path = node->path();
            out.push_back(path == "/home/a" ? "" : path.substr(std::string("/home/a/").size()));
        }
        return out;
    }

    NodeRef root;
};

TEST(CleanupRuleEvaluatorTests, NoEnabledRulesGiveNothing) {
    Fixture f;
    EXPECT_TRUE(
        RuleEvaluator::evaluate({}, f.root, now(), "/home/a", {}, RemovedNodes::none()).empty());
    CleanupRule disabled = rule("off");
    disabled.isEnabled = false;
    EXPECT_TRUE(
        RuleEvaluator::evaluate({disabled}, f.root, now(), "/home/a", {}, RemovedNodes::none())
            .empty());
    EXPECT_TRUE(
        RuleEvaluator::evaluate({rule("x")}, nullptr, now(), "/home/a", {}, RemovedNodes::none())
            .empty());
}

TEST(CleanupRuleEvaluatorTests, ARuleWithoutConditionsMatchesNothing) {
    Fixture f;
    EXPECT_TRUE(
        RuleEvaluator::evaluate({rule("all")}, f.root, now(), "/home/a", {}, RemovedNodes::none())
            .empty());
}

TEST(CleanupRuleEvaluatorTests, NeverTheScanRootTheHomeAUserFolderOrAFolderHoldingThem) {
    TreeBuilder b("/data");
    b.file("home/a/Music/song.mp3", 5);
    b.file("home/a/notes.txt", 3);
    b.file("other.bin", 2);
    const NodeRef root = b.build();
    CleanupRule any = rule("any");
    any.minimumSize = 1;
    const struct {
        const char* name;
        std::vector<std::string> userFolders;
        std::vector<std::string> expected;
    } cases[] = {
        {"a user folder inside the home",
         {"/data/home/a/Music/"},
         {"/data/home/a/Music/song.mp3", "/data/home/a/notes.txt", "/data/other.bin"}},
        // Without a user folder only the home itself keeps the folders above
        // it from going whole.
        {"the home alone", {}, {"/data/home/a/Music", "/data/home/a/notes.txt", "/data/other.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto matches =
            RuleEvaluator::evaluate({any}, root, now(), "/data/home/a/",
                                    {.userFolders = c.userFolders}, RemovedNodes::none());
        ASSERT_EQ(matches.size(), 1u);
        std::vector<std::string> paths;
        for (const NodeRef& node : matches[0].nodes) paths.push_back(node->path());
        EXPECT_EQ(paths, c.expected);
    }
}

TEST(CleanupRuleEvaluatorTests, EachConditionSelectsItsExactNodes) {
    struct Case {
        std::string name;
        std::function<void(CleanupRule&)> set;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The location folder itself is never a match, only what it holds.
        {"home location",
         [](CleanupRule& r) { r.locationPrefix = "~"; },
         {".cache", "Downloads", "Downloads-old", "Projects"}},
        {"tilde folder with slash",
         [](CleanupRule& r) { r.locationPrefix = "~/Downloads/"; },
         {"Downloads/Installer.DMG", "Downloads/movie.mov", "Downloads/notes"}},
        {"absolute prefix of a longer name",
         [](CleanupRule& r) { r.locationPrefix = "/home/a/Down"; },
         {}},
        {"relative location", [](CleanupRule& r) { r.locationPrefix = "Downloads"; }, {}},
        {"other user's tilde", [](CleanupRule& r) { r.locationPrefix = "~a/Downloads"; }, {}},
        {"slash covers all",
         [](CleanupRule& r) { r.locationPrefix = "/"; },
         {".cache", "Downloads", "Downloads-old", "Projects"}},
        {"categories",
         [](CleanupRule& r) {
             r.categories = {FileCategory::diskImages, FileCategory::packagesInstallers};
         },
         {"Downloads/Installer.DMG", "Downloads-old/setup.pkg"}},
        {"extensions",
         [](CleanupRule& r) {
             r.extensions = {"dmg", "c"};
         },
         {"Downloads/Installer.DMG", "Projects/app/main.c"}},
        {"minimum size counts the logical size, equal matches",
         [](CleanupRule& r) {
             r.minimumSize = 500;
             r.extensions = {"dmg", "c", "mov"};
         },
         {"Downloads/Installer.DMG"}},
        {"age",
         [](CleanupRule& r) {
             r.olderThanDays = 30;
             r.categories = {FileCategory::video, FileCategory::documents,
                             FileCategory::diskImages};
         },
         {"Downloads/Installer.DMG", "Downloads/notes/todo.txt"}},
        {"last opened",
         [](CleanupRule& r) {
             r.lastOpenedBeforeDays = 30;
             r.locationPrefix = "~/Downloads";
             r.extensions = {"mov", "dmg", "txt"};
         },
         {"Downloads/movie.mov"}},
        {"location and age together",
         [](CleanupRule& r) {
             r.locationPrefix = "/home/a/Downloads-old";
             r.olderThanDays = 1;
         },
         {"Downloads-old/setup.pkg"}},
    };
    Fixture f;
    for (const Case& c : cases) {
        CleanupRule r = rule(c.name);
        c.set(r);
        const auto matches =
            RuleEvaluator::evaluate({r}, f.root, now(), "/home/a/", {}, RemovedNodes::none());
        if (c.expected.empty()) {
            EXPECT_TRUE(matches.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(matches.size(), 1u) << c.name;
        EXPECT_EQ(Fixture::paths(matches[0]), c.expected) << c.name;
        EXPECT_EQ(matches[0].rule, r) << c.name;
        EXPECT_EQ(matches[0].itemCount, static_cast<std::int64_t>(c.expected.size())) << c.name;
    }
}

TEST(CleanupRuleEvaluatorTests, AgeBoundaryAndMissingTimes) {
    TreeBuilder b("/r");
    b.file("exact", 1,
           {.modificationSeconds = kNow - 10 * kDay, .accessSeconds = kNow - 10 * kDay});
    b.file("later", 2,
           {.modificationSeconds = kNow - 10 * kDay - 1, .accessSeconds = kNow - 10 * kDay - 1});
    b.file("never", 3);  // both times missing
    const NodeRef root = b.build();

    struct Case {
        std::optional<std::int64_t> olderThan;
        std::optional<std::int64_t> lastOpened;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {10, std::nullopt, {"later"}},
        {std::nullopt, 10, {"later"}},
        {1, std::nullopt, {"later", "exact"}},
        {std::nullopt, 1, {"later", "exact"}},
    };
    for (const Case& c : cases) {
        CleanupRule r = rule("age");
        r.olderThanDays = c.olderThan;
        r.lastOpenedBeforeDays = c.lastOpened;
        r.extensions = {};
        r.minimumSize = 1;  // keep the root folder (no times) out of the way
        const auto matches =
            RuleEvaluator::evaluate({r}, root, now(), "/home", {}, RemovedNodes::none());
        ASSERT_EQ(matches.size(), 1u);
        std::vector<std::string> names;
        for (const NodeRef& node : matches[0].nodes) names.emplace_back(node->name());
        EXPECT_EQ(names, c.expected);
    }
}

// An age under one day or a size under one byte would hand over every file:
// such a rule matches nothing, even when switched on.
TEST(CleanupRuleEvaluatorTests, AValueMatchingEveryFileMatchesNothing) {
    Fixture f;
    const std::function<void(CleanupRule&)> values[] = {
        [](CleanupRule& r) { r.olderThanDays = 0; },
        [](CleanupRule& r) { r.lastOpenedBeforeDays = -1000000; },
        [](CleanupRule& r) { r.minimumSize = 0; },
        [](CleanupRule& r) {
            r.minimumSize = -1;
            r.extensions = {"dmg"};
        },
    };
    for (const auto& set : values) {
        CleanupRule r = rule("every");
        set(r);
        EXPECT_TRUE(RuleEvaluator::evaluate({r}, f.root, now(), "/home/a", {}, RemovedNodes::none())
                        .empty());
    }
}

TEST(CleanupRuleEvaluatorTests, ExtensionsNeedADotAfterTheFirstCharacter) {
    Fixture f;
    CleanupRule r = rule("dmg");
    r.extensions = {"dmg"};
    const auto matches =
        RuleEvaluator::evaluate({r}, f.root, now(), "/home/a", {}, RemovedNodes::none());
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(Fixture::paths(matches[0]), std::vector<std::string>{"Downloads/Installer.DMG"});
}

TEST(CleanupRuleEvaluatorTests, AMatchedFolderHidesItsContentFromThatRuleOnly) {
    Fixture f;
    CleanupRule folders = rule("big");
    folders.locationPrefix = "~";
    folders.minimumSize = 800;
    CleanupRule documents = rule("docs");
    documents.categories = {FileCategory::documents};
    CleanupRule disabled = rule("off");
    disabled.isEnabled = false;
    CleanupRule none = rule("none");
    none.minimumSize = 1'000'000;

    const auto matches = RuleEvaluator::evaluate({disabled, folders, none, documents}, f.root,
                                                 now(), "/home/a", {}, RemovedNodes::none());
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].id(), "big");
    EXPECT_EQ(Fixture::paths(matches[0]), (std::vector<std::string>{".cache", "Downloads"}));
    EXPECT_EQ(matches[0].totalSize, 1000 + 820);
    EXPECT_EQ(matches[1].id(), "docs");
    EXPECT_EQ(Fixture::paths(matches[1]), std::vector<std::string>{"Downloads/notes/todo.txt"});
}

TEST(CleanupRuleEvaluatorTests, NodesComeInPreOrderWithTotals) {
    Fixture f;
    CleanupRule r = rule("big");
    r.minimumSize = 50;
    r.categories = {FileCategory::other, FileCategory::code, FileCategory::caches,
                    FileCategory::video};
    const auto matches =
        RuleEvaluator::evaluate({r}, f.root, now(), "/home/a", {}, RemovedNodes::none());
    ASSERT_EQ(matches.size(), 1u);
    // Siblings in stored order (larger first); a folder's content before the
    // next sibling.
    EXPECT_EQ(Fixture::paths(matches[0]),
              (std::vector<std::string>{".cache/blob", "Downloads/movie.mov", "Projects/app/dmg",
                                        "Projects/app/.dmg", "Projects/app/main.c"}));
    EXPECT_EQ(matches[0].totalSize, 1000 + 300 + 100 + 90 + 50);
    EXPECT_EQ(matches[0].reclaimableSize, 1000 + 300 + 100 + 90 + 4096);
    EXPECT_EQ(matches[0].itemCount, 5);
}

TEST(CleanupRuleEvaluatorTests, MatchesKeepTheTreeAlive) {
    std::vector<RuleMatch> matches;
    {
        Fixture f;
        CleanupRule r = rule("cache");
        r.categories = {FileCategory::caches};
        matches = RuleEvaluator::evaluate({r}, f.root, now(), "/home/a", {}, RemovedNodes::none());
    }
    ASSERT_EQ(matches.size(), 1u);
    ASSERT_EQ(matches[0].nodes.size(), 1u);
    EXPECT_EQ(matches[0].nodes[0]->path(), "/home/a/.cache/blob");
}

// A Downloads folder of old and recent files, folders whose content the scan
// did not see and files without times: a folder passes an age condition only
// when its whole subtree does.
struct AgeFixture {
    static constexpr std::int64_t kMB = 1'000'000;
    static constexpr double kOld = kNow - 100 * kDay;
    static constexpr double kRecent = kNow - 1 * kDay;

    AgeFixture() {
        TreeBuilder b("/home/a");
        const FileOptions old{.category = FileCategory::diskImages,
                              .modificationSeconds = kOld,
                              .accessSeconds = kOld};
        const auto folder = [&b](const char* path, double modified, FileNodeFlags flags = {}) {
            FileNode* node = b.folder(path, flags, FileCategory::folder);
            node->setModificationSeconds(modified);
            node->setAccessSeconds(kRecent);  // listing a folder updates this
            return node;
        };
        folder("Downloads", kRecent);
        folder("Downloads/Old", kOld);
        b.file("Downloads/Old/a.iso", 200 * kMB, old);
        b.file("Downloads/Old/b.iso", 150 * kMB, old);
        folder("Downloads/Mixed", kOld);
        b.file("Downloads/Mixed/c.iso", 300 * kMB, old);
        b.file("Downloads/Mixed/note.txt", 1,
               {.modificationSeconds = kRecent, .accessSeconds = kRecent});
        folder("Downloads/Touched", kRecent);  // an entry was added or removed lately
        b.file("Downloads/Touched/d.iso", 120 * kMB, old);
        folder("Downloads/Unknown", kOld);
        b.file("Downloads/Unknown/e.iso", 110 * kMB, {.category = FileCategory::diskImages});
        b.file("Downloads/Unknown/f.iso", 105 * kMB, old);
        folder("Downloads/Deep", kOld);
        folder("Downloads/Deep/Inner", kOld);
        b.file("Downloads/Deep/Inner/g.iso", 130 * kMB, old);
        b.file("Downloads/Deep/Inner/h.txt", 1,
               {.modificationSeconds = kOld, .accessSeconds = kRecent});  // read yesterday
        folder("Downloads/Empty", kOld);
        folder("Downloads/Locked", kOld, FileNodeFlags::inaccessible);
        folder("Downloads/Mount", kOld, FileNodeFlags::mountPoint);
        folder("Downloads/Skipped", kOld, FileNodeFlags::excluded);
        b.collapsedFolder("Downloads/Folded", 400 * kMB, 3, 0)->setModificationSeconds(kOld);
        folder("Documents", kOld);
        b.file("Documents/k.pdf", 10, old);
        root = b.build();
    }

    NodeRef root;
};

TEST(CleanupRuleEvaluatorTests, AFolderPassesAnAgeOnlyWhenItsWholeSubtreeDoes) {
    struct Case {
        const char* name;
        std::function<void(CleanupRule&)> set;
        std::vector<std::string> userFolders;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the downloads preset",
         [](CleanupRule& r) {
             r.locationPrefix = "~/Downloads";
             r.minimumSize = CleanupRule::kOneHundredMegabytes;
             r.olderThanDays = 30;
         },
         {},
         {"Downloads/Old", "Downloads/Mixed/c.iso", "Downloads/Unknown/f.iso", "Downloads/Deep",
          "Downloads/Touched/d.iso"}},
        {"modified, any size (an empty old folder passes; unseen content never)",
         [](CleanupRule& r) {
             r.locationPrefix = "~/Downloads";
             r.olderThanDays = 30;
         },
         {},
         {"Downloads/Old", "Downloads/Mixed/c.iso", "Downloads/Unknown/f.iso", "Downloads/Deep",
          "Downloads/Touched/d.iso", "Downloads/Empty"}},
        {"last opened: files only, a folder's own access time is no use",
         [](CleanupRule& r) {
             r.locationPrefix = "~/Downloads";
             r.lastOpenedBeforeDays = 30;
         },
         {},
         {"Downloads/Old", "Downloads/Mixed/c.iso", "Downloads/Unknown/f.iso",
          "Downloads/Deep/Inner/g.iso", "Downloads/Touched"}},
        {"the home folder and a user folder are never handed over",
         [](CleanupRule& r) {
             r.locationPrefix = "~";
             r.olderThanDays = 30;
         },
         {"/home/a/Documents/"},
         {"Downloads/Old", "Downloads/Mixed/c.iso", "Downloads/Unknown/f.iso", "Downloads/Deep",
          "Downloads/Touched/d.iso", "Downloads/Empty", "Documents/k.pdf"}},
        {"a folder that is no user folder goes whole",
         [](CleanupRule& r) {
             r.locationPrefix = "~";
             r.olderThanDays = 30;
             r.categories = {FileCategory::folder};
         },
         {},
         {"Downloads/Old", "Downloads/Deep", "Downloads/Empty", "Documents"}},
    };
    AgeFixture f;
    for (const Case& c : cases) {
        CleanupRule r = rule(c.name);
        c.set(r);
        const auto matches = RuleEvaluator::evaluate(
            {r}, f.root, now(), "/home/a", {.userFolders = c.userFolders}, RemovedNodes::none());
        ASSERT_EQ(matches.size(), 1u) << c.name;
        EXPECT_EQ(Fixture::paths(matches[0]), c.expected) << c.name;
    }
}

TEST(CleanupRuleEvaluatorTests, AFolderMatchingEveryRuleIsListedWithoutItsContent) {
    Fixture f;
    CleanupRule a = rule("a");
    a.locationPrefix = "/home";
    CleanupRule b = rule("b");
    b.minimumSize = 1;
    const auto matches =
        RuleEvaluator::evaluate({a, b}, f.root, now(), "/home/a", {}, RemovedNodes::none());
    ASSERT_EQ(matches.size(), 2u);
    const std::vector<std::string> topFolders{".cache", "Downloads", "Downloads-old", "Projects"};
    EXPECT_EQ(Fixture::paths(matches[0]), topFolders);
    EXPECT_EQ(Fixture::paths(matches[1]), topFolders);
}

// The location is found in the tree once: a chain far deeper than any path
// limit is matched below it like a flat tree.
TEST(CleanupRuleEvaluatorTests, ALocationDeepInAChain) {
    constexpr int kLevels = 10'000;
    std::string chain;
    for (int level = 0; level < kLevels; ++level) chain += level == 0 ? "d" : "/d";
    TreeBuilder b("/c");
    b.file(chain + "/old.iso", 7,
           {.modificationSeconds = kNow - 100 * kDay, .accessSeconds = kNow - 100 * kDay});
    b.file(chain + "/new.iso", 5,
           {.modificationSeconds = kNow - kDay, .accessSeconds = kNow - kDay});
    const NodeRef root = b.build();
    CleanupRule deep = rule("deep");
    deep.locationPrefix = "/c/" + chain.substr(0, chain.size() - 2);  // the level above the files
    deep.olderThanDays = 30;
    CleanupRule missing = rule("missing");
    missing.locationPrefix = "/c/" + chain + "/x";
    const auto matches =
        RuleEvaluator::evaluate({deep, missing}, root, now(), "/home/a", {}, RemovedNodes::none());
    ASSERT_EQ(matches.size(), 1u);
    ASSERT_EQ(matches[0].nodes.size(), 1u);
    EXPECT_EQ(matches[0].nodes[0]->name(), "old.iso");
    EXPECT_EQ(matches[0].nodes[0]->depth(), static_cast<std::size_t>(kLevels + 1));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(CleanupRuleEvaluatorJobs, AStoppedWalkEndsEarlyAndReportsItsProgress) {
    testing::TreeBuilder b("/t");
    constexpr int kFiles = 3 * static_cast<int>(RuleEvaluator::kVisitedReportInterval);
    for (int i = 0; i < kFiles; ++i) {
        b.file("d" + std::to_string(i % 7) + "/f" + std::to_string(i), 1,
               {.category = FileCategory::code});
    }
    const NodeRef root = b.build();
    CleanupRule code = rule("code");
    code.categories = {FileCategory::code};

    std::vector<std::int64_t> reports;
    const auto whole = RuleEvaluator::evaluate({code}, root, now(), "/t", {}, RemovedNodes::none(),
                                               {}, [&](std::int64_t n) { reports.push_back(n); });
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].itemCount, kFiles);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    std::stop_source stop;
    stop.request_stop();
    const auto cut = RuleEvaluator::evaluate({code}, root, now(), "/t", {}, RemovedNodes::none(),
                                             stop.get_token());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_LT(cut[0].itemCount, RuleEvaluator::kVisitedReportInterval);
}

// The matches hold the tree: a caller may drop its root and keep reading
// what the evaluation found (the Space Savers screen keeps the matches past
// the scan it evaluated).
TEST(CleanupRuleEvaluatorTests, TheMatchesKeepTheTreeAlive) {
    Fixture f;
    CleanupRule downloads = rule("downloads");
    downloads.locationPrefix = "~/Downloads";
    std::weak_ptr<const FileNode> tree = f.root;
    const auto matches =
        RuleEvaluator::evaluate({downloads}, f.root, now(), "/home/a", {}, RemovedNodes::none());
    ASSERT_EQ(matches.size(), 1u);
    ASSERT_FALSE(matches[0].nodes.empty());
    const std::string path = matches[0].nodes.front()->path();
    f.root.reset();
    EXPECT_FALSE(tree.expired());
    EXPECT_EQ(matches[0].nodes.front()->path(), path);
}

// Sets a file's modification and access times to `seconds` since 2001.
void setTimes(const std::string& path, double seconds) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds + kReferenceDateOffset);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A home on disk with a video linked under two names, a video of one name
// and Flatpak's files, which Flatpak stamps with the time 0; one rule for
// everything old and big. Neither name of the linked video is a match
// (moving one frees nothing), nor is anything of an installation, wherever
// $XDG_DATA_HOME puts it.
TEST(CleanupRuleEvaluatorTests, OnDiskAFileWithOtherNamesAndFlatpakNeverMatch) {
    struct Case {
        const char* what;
        std::optional<std::string> dataHome;  // relative to the home; absent: unset
        std::string scanned;                  // relative to the home; "" for the home
        std::vector<std::string> expected;    // relative to the home
    };
    const std::vector<Case> cases = {
        {"the default data folder: a flatpak folder elsewhere is plain data",
         std::nullopt,
         "",
         {"Videos/b-film.mkv", "data/flatpak/app/org.example.App/x86_64/stable/1a2b/files/bin/app"}},
        {"a data folder elsewhere: the default's flatpak folder is plain data",
         "data",
         "",
         {".local/share/flatpak/repo/objects/ab/cdef.file", "Videos/b-film.mkv"}},
        {"a scan of the installation itself", std::nullopt, ".local/share/flatpak", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir home;
        home.writeSize("Videos/a-film.mkv", 3'000'000);
        // Two names of one film: moving either frees nothing, so neither matches.
        home.hardlink("Videos/a-film.mkv", "Videos/z-copy.mkv");
        home.writeSize("Videos/b-film.mkv", 3'000'000);
        home.writeSize(".local/share/flatpak/repo/objects/ab/cdef.file", 2'000'000);
        home.writeSize("data/flatpak/app/org.example.App/x86_64/stable/1a2b/files/bin/app", 2'000'000);
        setTimes(home / "Videos/a-film.mkv", kNow - 400 * kDay);
        setTimes(home / "Videos/b-film.mkv", kNow - 400 * kDay);
        setTimes(home / ".local/share/flatpak/repo/objects/ab/cdef.file", -kReferenceDateOffset);
        setTimes(home / "data/flatpak/app/org.example.App/x86_64/stable/1a2b/files/bin/app", -kReferenceDateOffset);
        const testing::EnvironmentGuard data(
            "XDG_DATA_HOME", c.dataHome ? std::optional<std::string>(home / *c.dataHome) : std::nullopt);

        const std::string root = c.scanned.empty() ? home.path() : home / c.scanned;
        auto scanned = DiskScanner().scan(root, ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        CleanupRule old = rule("old");
        old.olderThanDays = 30;
        old.minimumSize = 1'000'000;
        // The folders the Space Savers screen leaves out, as it reads them.
        const std::vector<std::string> leftOut = SpaceSaverProbe(home.path(), 0).leftOutFolders();
        const auto matches =
            RuleEvaluator::evaluate({old}, scanned.value().root, now(), home.path(),
                                    {.skippedFolders = leftOut}, RemovedNodes::none());
        std::vector<std::string> paths;
        for (const RuleMatch& match : matches) {
            for (const NodeRef& node : match.nodes) paths.push_back(node->path().substr(home.path().size() + 1));
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.expected);
    }
}

// What each match offers, relative to `base`: its paths, its item count, the
// bytes left of it and what moving it all frees.
std::vector<std::string> offersOf(const std::vector<RuleMatch>& matches, const std::string& base) {
    std::vector<std::string> out;
    for (const RuleMatch& match : matches) {
        std::string text = match.id() + ":";
        for (const NodeRef& node : match.nodes) text += " " + node->path().substr(base.size() + 1);
        out.push_back(text + " (" + std::to_string(match.itemCount) + " items, " +
                      std::to_string(match.totalSize) + " bytes, " +
                      std::to_string(match.reclaimableSize) + " freed)");
    }
    return out;
}

// After items were moved out of a scanned home (and, in some rows, the Trash
// emptied), the kept tree read through its removed set offers what a fresh
// scan offers, by the same figures: a film whose other name was emptied is
// its only name now and matches, freeing its bytes; one whose other name
// stays in the Trash does not; a folder with items moved out of it reads
// what is left, and one left below the minimum size is no longer offered.
TEST(CleanupRuleEvaluatorOnDisk, AfterMovesAndEmptyTrashTheRulesOfferWhatAFreshScanOffers) {
    constexpr std::int64_t kMB = 1'000'000;
    struct Case {
        const char* what;
        std::vector<std::string> moved;  // relative to the home
        bool emptied;
    };
    const std::vector<Case> cases = {
        {"nothing moved", {}, false},
        {"the film's other name moved and emptied", {"Backup/film.mkv"}, true},
        {"the film's other name moved, the Trash kept", {"Backup/film.mkv"}, false},
        {"an item moved out of a matched folder", {"Projects/a.bin"}, false},
        {"a matched folder left below the minimum", {"Projects/a.bin", "Projects/b.bin"}, true},
    };
    CleanupRule films = rule("films");
    films.extensions = {"mkv"};
    films.minimumSize = 5 * kMB;
    CleanupRule large = rule("large");
    large.minimumSize = 5 * kMB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir home;
        home.allocated("Videos/film.mkv", 9 * kMB);
        home.hardlink("Videos/film.mkv", "Backup/film.mkv");
        for (const char* item : {"Projects/a.bin", "Projects/b.bin", "Projects/c.bin"})
            home.allocated(item, 3 * kMB);
        auto scanned = DiskScanner().scan(home.path(), ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        const NodeRef root = scanned.value().root;

        testing::TempDir trash;
        RemovedNodes removed;
        testing::moveAway(home.path(), c.moved, scanned.value().treeLookup(), trash.path(),
                          removed);
        if (c.emptied) testing::emptyAway(trash.path(), root, removed);
        const auto fromTree = RuleEvaluator::evaluate({films, large}, root, now(), home.path(), {},
                                                      *removed.snapshot());
        auto fresh = DiskScanner().scan(home.path(), ScanOptions::defaults());
        ASSERT_TRUE(fresh.ok());
        const auto fromFreshScan = RuleEvaluator::evaluate(
            {films, large}, fresh.value().root, now(), home.path(), {}, RemovedNodes::none());
        EXPECT_EQ(offersOf(fromTree, home.path()), offersOf(fromFreshScan, home.path()));
    }
}

// ---------------------------------------------------------------------------
// On real files: the scanned tree's paths are resolved

// Dates everything under `folder` (itself included, links as links) 60 days
// before the test's now.
void ageEverything(const std::string& folder) {
    const auto seconds = static_cast<time_t>(kNow - 60 * kDay + kReferenceDateOffset);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    std::vector<std::string> paths{folder};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        paths.push_back(entry.path().string());
    }
    for (const std::string& path : paths) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
}

NodeRef scanned(const std::string& path) {
    ScanOptions options = ScanOptions::defaults();
    options.applySystemExclusions = false;
    auto result = DiskScanner().scan(path, options);
    EXPECT_TRUE(result.ok()) << path;
    return result.ok() ? result.value().root : NodeRef();
}

// Dates every entry below `home` (not the home itself) 400 days before
// the test's now.
void ageByFourHundredDays(const testing::TempDir& home) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        setTimes(entry.path().string(), kNow - 400 * kDay);
    }
}

// A home aged by 400 days and scanned, with the Space Savers probe over
// it; XDG_CONFIG_HOME and XDG_DATA_HOME are unset while it lives, so that
// the home's own user folders and data folder count.
struct OldHomeScan {
    explicit OldHomeScan(const testing::TempDir& home) : probe(home.path(), 0) {
        ageByFourHundredDays(home);
        auto scanned = DiskScanner().scan(home.path(), ScanOptions::defaults());
        EXPECT_TRUE(scanned.ok());
        if (scanned.ok()) scan.emplace(std::move(scanned).value());
    }

    testing::EnvironmentGuard config{"XDG_CONFIG_HOME", std::nullopt};
    testing::EnvironmentGuard data{"XDG_DATA_HOME", std::nullopt};
    std::optional<ScanResult> scan;  // absent when the scan failed
    SpaceSaverProbe probe;
};

// What each card or rule offers, by its name, as paths relative to a home.
struct OffersBy {
    explicit OffersBy(std::string home) : home(std::move(home)) {}
    void add(const std::string& by, const std::vector<std::string>& paths) {
        std::vector<std::string> relative;
        for (const std::string& path : paths) relative.push_back(path.substr(home.size() + 1));
        list.emplace_back(by, std::move(relative));
    }

    std::string home;
    std::vector<std::pair<std::string, std::vector<std::string>>> list;
};

// "Older than 30 days, at least 1 MB", as a user makes it.
CleanupRule oldAndLarge(std::string id) {
    CleanupRule r = rule(std::move(id));
    r.olderThanDays = 30;
    r.minimumSize = 1'000'000;
    return r;
}

// The installers preset, turned on.
CleanupRule installersPresetOn() {
    const auto preset = std::find_if(CleanupRule::presets().begin(), CleanupRule::presets().end(),
                                     [](const CleanupRule& r) { return r.id == CleanupRule::kInstallersPresetID; });
    EXPECT_NE(preset, CleanupRule::presets().end());
    CleanupRule on = preset != CleanupRule::presets().end() ? *preset : CleanupRule{};
    on.isEnabled = true;
    return on;
}

std::vector<std::string> pathsOf(const std::vector<RuleMatch>& matches) {
    std::vector<std::string> out;
    for (const RuleMatch& match : matches) {
        for (const NodeRef& node : match.nodes) out.push_back(node->path());
    }
    return out;
}

// A home reached through a link (homes on another disk often are): `link`
// leads to `real`, whose download folder user-dirs.dirs names Téléchargements.
// Everything is old and each file holds 2 MB, so that a whole user folder
// would match if it were not recognised.
struct LinkedHome {
    LinkedHome() {
        base.write("real/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n");
        base.writeSize("real/Documents/report.pdf", 2'000'000);
        base.writeSize("real/T\u00e9l\u00e9chargements/old.iso", 2'000'000);
        base.writeSize("real/notes.bin", 2'000'000);
        base.symlink(base / "real", "link");
        ageEverything(base.path());
        user = UserDirectories::load(link(), link() + "/.config/user-dirs.dirs");
    }
    std::string link() const { return base / "link"; }
    std::string real(const std::string& rest) const { return base / ("real/" + rest); }

    testing::TempDir base;
    UserDirectories user;
};

TEST(CleanupRuleEvaluatorOnDisk, AHomeReachedThroughALinkKeepsItsFoldersAndLocations) {
    LinkedHome home;
    ASSERT_EQ(home.user.downloads, home.link() + "/T\u00e9l\u00e9chargements");
    CleanupRule preset = CleanupRule::presets(home.link(), home.user.insideHome(home.user.downloads))[0];
    preset.minimumSize = 1'000'000;
    CleanupRule inDownloads = oldAndLarge("in downloads");
    inDownloads.locationPrefix = "~/T\u00e9l\u00e9chargements";
    const std::vector<std::string> eachFile = {home.real("Documents/report.pdf"),
                                               home.real("T\u00e9l\u00e9chargements/old.iso"),
                                               home.real("notes.bin")};
    struct Case {
        const char* name;
        std::string scanned;
        CleanupRule rule;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the home scanned through its link: its user folders are kept",
         home.link(), oldAndLarge("anywhere"), eachFile},
        {"the folder above scanned: the home itself is kept", home.base.path(),
         oldAndLarge("anywhere"), eachFile},
        {"a location under the linked home", home.link(), inDownloads,
         {home.real("T\u00e9l\u00e9chargements/old.iso")}},
        {"the Downloads preset in the user's download folder", home.link(), preset,
         {home.real("T\u00e9l\u00e9chargements/old.iso")}},
    };
    for (const Case& c : cases) {
        const NodeRef root = scanned(c.scanned);
        ASSERT_TRUE(root) << c.name;
        const auto matches = RuleEvaluator::evaluate({c.rule}, root, now(), home.link(),
                                                     {.userFolders = home.user.standardFolders()},
                                                     RemovedNodes::none());
        std::vector<std::string> found = pathsOf(matches);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

// A Trash holding an old large file: moving it again can only fail.
TEST(CleanupRuleEvaluatorOnDisk, TheTrashFoldersAreLeftOut) {
    testing::TempDir base;
    base.writeSize("home/.local/share/Trash/files/old.iso", 2'000'000);
    base.write("home/.local/share/Trash/info/old.iso.trashinfo",
               "[Trash Info]\nPath=/old.iso\nDeletionDate=2023-01-01T00:00:00\n");
    base.writeSize("home/.local/share/app/old.db", 2'000'000);
    base.writeSize("home/old.bin", 2'000'000);
    base.writeSize("volume/.Trash-1000/files/gone.iso", 2'000'000);
    base.writeSize("volume/kept.iso", 2'000'000);
    ageEverything(base.path());
    const std::string home = base / "home";
    const TrashService trash(home, home + "/.local/share/Trash",
                             [&base] { return std::vector<std::string>{base / "volume/.Trash-1000"}; },
                             TrashService::TrashItemOperation{});
    const std::vector<std::string> skipped = DuplicateFinder::trashFoldersToSkip(trash);

    struct Case {
        const char* name;
        std::string scanned;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the home: the Trash's content is not offered, nor a folder holding the Trash", home,
         {home + "/.local/share/app", home + "/old.bin"}},
        {"a volume: its Trash folder is left out, the volume is not", base / "volume",
         {base / "volume/kept.iso"}},
        {"a scan of the Trash itself offers nothing", home + "/.local/share/Trash/files", {}},
    };
    for (const Case& c : cases) {
        const NodeRef root = scanned(c.scanned);
        ASSERT_TRUE(root) << c.name;
        const auto matches =
            RuleEvaluator::evaluate({oldAndLarge("old")}, root, now(), home,
                                    {.skippedFolders = skipped}, RemovedNodes::none());
        std::vector<std::string> found = pathsOf(matches);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

// A home reached through a link, on every road a scan takes to it: the scan's
// paths are resolved, while $HOME, $XDG_DATA_HOME and the rule's "~" may be
// written through the link. The Trash and Flatpak's installation are left
// out and the home keeps its protection whichever form each takes.
TEST(CleanupRuleEvaluatorOnDisk, AHomeReachedThroughALinkIsOneHomeOnEveryRoad) {
    testing::TempDir base;
    base.writeSize("real/Videos/old.mkv", 2'000'000);
    base.writeSize("real/.local/share/Trash/files/vm-backup.qcow2", 2'000'000);
    base.write("real/.local/share/Trash/info/vm-backup.qcow2.trashinfo",
               "[Trash Info]\nPath=/vm-backup.qcow2\nDeletionDate=2023-01-01T00:00:00\n");
    base.writeSize("real/.local/share/flatpak/app/org.videolan.VLC/x86_64/stable/1a2b/files/bin/payload", 2'000'000);
    base.writeSize("real/.local/share/app/data.db", 10);
    ageEverything(base.path());
    base.symlink(base / "real", "home");
    base.symlink(base / "real/.local/share", "real/data");

    struct Case {
        const char* road;
        std::string home;                     // $HOME and the evaluator's home
        std::string root;                     // what the road scans
        std::optional<std::string> dataHome;  // $XDG_DATA_HOME
    };
    const std::vector<Case> cases = {
        {"Scan Home with $HOME a link", base / "home", base / "home", std::nullopt},
        {"a folder opened by its real path, $HOME a link", base / "home", base / "real", std::nullopt},
        {"a folder opened through the link, $HOME the real path", base / "real", base / "home", std::nullopt},
        {"the data folder through a link", base / "home", base / "home", base / "home/data"},
        {"the real path everywhere", base / "real", base / "real", std::nullopt},
    };
    CleanupRule anywhere = oldAndLarge("old");
    anywhere.locationPrefix = "~";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const testing::EnvironmentGuard home("HOME", c.home);
        const testing::EnvironmentGuard data("XDG_DATA_HOME", c.dataHome);
        const NodeRef root = scanned(c.root);
        ASSERT_TRUE(root);
        SpaceSaverProbe probe(c.home, 0);
        // Only the home's own Trash: the machine's volumes are not the test's.
        probe.trashFolders = [&c] {
            const TrashService trash(c.home, platform::homeTrashFolder(c.home),
                                     [] { return std::vector<std::string>(); }, TrashService::TrashItemOperation{});
            return DuplicateFinder::trashFoldersToSkip(trash);
        };
        const auto matches = RuleEvaluator::evaluate(
            {oldAndLarge("old"), anywhere}, root, now(), c.home,
            {.userFolders = UserDirectories::forHome(c.home).standardFolders(),
             .skippedFolders = probe.leftOutFolders()},
            RemovedNodes::none());
        ASSERT_EQ(matches.size(), 2u);
        for (const RuleMatch& match : matches) {
            EXPECT_EQ(pathsOf({match}), std::vector<std::string>{base / "real/Videos/old.mkv"}) << match.rule.id;
        }
    }
}

// ---------------------------------------------------------------------------
// Installed applications, the Trash met by its identity, the probe's
// protections

// A home with AppImages installed in ~/Applications (one in a folder of its
// own) and ~/.local/bin, one in Downloads, an old .deb and an old film, all
// older than the installers preset's 180 days. Only a rule whose place is
// the installed-applications folder offers what lies there; no rule yields a
// folder that holds an installed AppImage.
TEST(CleanupRuleEvaluatorTests, InstalledAppImagesGoOnlyToARuleThatNamesTheirFolder) {
    testing::TempDir home;
    const std::vector<std::string> files = {
        "Applications/Blender-4.1.0-x86_64.AppImage",
        "Applications/Krita/krita-5.2.2-x86_64.appimage",
        ".local/bin/nvim.appimage",
        "Downloads/Obsidian-1.5.3.AppImage",
        "Downloads/tool_1.0_amd64.deb",
        "Videos/old.mkv",
    };
    for (const std::string& file : files) home.writeSize(file, 2'000'000);
    ageByFourHundredDays(home);
    auto scanned = DiskScanner().scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    const RuleProtections protections{
        .userFolders = {home / "Downloads"},
        .installedApplicationFolders = LinuxAppFolders::installedAppImageFolders(home.path())};

    const CleanupRule presetOn = installersPresetOn();
    CleanupRule named = rule("named");
    named.locationPrefix = "~/Applications";
    named.extensions = {"appimage"};
    CleanupRule inside = rule("inside");
    inside.locationPrefix = "~/Applications/Krita";
    inside.olderThanDays = 30;
    CleanupRule everythingOld = rule("everything-old");
    everythingOld.locationPrefix = "~";
    everythingOld.olderThanDays = 30;
    struct Case {
        CleanupRule rule;
        std::vector<std::string> expected;  // relative to the home
    };
    const std::vector<Case> cases = {
        {presetOn, {"Downloads/Obsidian-1.5.3.AppImage", "Downloads/tool_1.0_amd64.deb"}},
        {named,
         {"Applications/Blender-4.1.0-x86_64.AppImage",
          "Applications/Krita/krita-5.2.2-x86_64.appimage"}},
        {inside, {"Applications/Krita/krita-5.2.2-x86_64.appimage"}},
        // Neither ~/Applications nor ~/.local goes whole, and nothing
        // installed goes alone; the Downloads folder is kept, its files not.
        {everythingOld,
         {"Downloads/Obsidian-1.5.3.AppImage", "Downloads/tool_1.0_amd64.deb", "Videos"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.id);
        std::vector<std::string> found;
        for (const std::string& path :
             pathsOf(RuleEvaluator::evaluate({c.rule}, scanned.value().root, now(), home.path(),
                                             protections, RemovedNodes::none()))) {
            found.push_back(path.substr(home.path().size() + 1));
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

// Every executable regular file in or below ~/Applications or ~/.local/bin is
// an installed program, whatever its name (an AppImage renamed to its
// command): neither large-file card offers it, and no rule does unless the
// rule's place is that folder. The same file elsewhere, and a plain file
// there, are offered as any other.
TEST(CleanupRuleEvaluatorTests, InstalledProgramsAreOfferedOnlyWhereTheirFolderIsNamed) {
    testing::TempDir home;
    struct File {
        std::string path;  // relative to the home, 3 MB, 400 days old
        bool executable;
        bool byCards;      // Files Over 2 MB and Large & Untouched
        bool byAnyRule;    // a rule for every old file over 2 MB in the home
        bool byBinRule;    // the same rule with ~/.local/bin as its place
    };
    const std::vector<File> files = {
        {".local/bin/logseq", true, false, false, true},         // a renamed AppImage
        {".local/bin/tools/helper", true, false, false, true},   // in a subfolder
        {".local/bin/notes.txt", false, true, true, true},       // not a program
        {"Downloads/logseq", true, true, true, false},           // the same file elsewhere
        {"Applications/Krita.AppImage", false, false, false, false},  // an AppImage by its name
        {"Applications/blender", true, false, false, false},
    };
    for (const File& file : files) {
        home.writeSize(file.path, 3'000'000);
        ASSERT_EQ(::chmod((home / file.path).c_str(), file.executable ? 0755 : 0644), 0);
    }
    OldHomeScan old(home);
    ASSERT_TRUE(old.scan);
    const ScanResult& scan = *old.scan;
    const SpaceSaverProbe& probe = old.probe;

    // What each card and rule offers, as paths relative to the home.
    const auto relative = [&](const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& path : paths) out.push_back(path.substr(home.path().size() + 1));
        return out;
    };
    const auto findings = probe.largeFileFindings(scan, 2'000'000, 2'000'000, 180, 200, now());
    std::vector<std::vector<std::string>> cards;
    for (const SpaceSaverKind kind : {SpaceSaverKind::largeFiles, SpaceSaverKind::oldLargeFiles}) {
        std::vector<std::string> offered;
        for (const SpaceSaverFinding& finding : findings) {
            if (finding.kind == kind) offered = relative(finding.paths);
        }
        cards.push_back(offered);
    }
    CleanupRule anyRule = oldAndLarge("anywhere");
    anyRule.locationPrefix = "~";
    CleanupRule binRule = oldAndLarge("bin");
    binRule.locationPrefix = "~/.local/bin";
    const auto offeredBy = [&](const CleanupRule& r) {
        return relative(pathsOf(RuleEvaluator::evaluate(
            {r}, scan.root, now(), home.path(), probe.ruleProtections(), RemovedNodes::none())));
    };
    const std::vector<std::string> byAny = offeredBy(anyRule);
    const std::vector<std::string> byBin = offeredBy(binRule);
    // Offered: listed itself, or inside a folder that is.
    const auto offers = [](const std::vector<std::string>& offered, const std::string& path) {
        return std::any_of(offered.begin(), offered.end(), [&](const std::string& item) {
            return item == path || path.starts_with(item + "/");
        });
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(offers(cards[0], file.path), file.byCards);
        EXPECT_EQ(offers(cards[1], file.path), file.byCards);
        EXPECT_EQ(offers(byAny, file.path), file.byAnyRule);
        EXPECT_EQ(offers(byBin, file.path), file.byBinRule);
    }
}

// A program installed as a symbolic link in ~/.local/bin or ~/Applications
// (an AppImage launcher, a hand install) is the link's target, wherever it
// lies: no card (the large-file cards, the download folder's) and no rule
// (the installers preset, any old file) offers it. The links are read as
// the system reads them: an absolute target, a chain of links, relative
// targets, a link in a subfolder. A dangling link installs nothing.
TEST(CleanupRuleEvaluatorTests, AProgramInstalledAsALinkIsOfferedByNoCardAndNoRule) {
    testing::TempDir home;
    struct File {
        std::string path;  // relative to the home, 12 MB, 400 days old, not executable
        bool offered;
    };
    const std::vector<File> files = {
        {"opt/x.appimage", false},         // .local/bin/x names it by its absolute path
        {"opt/tools/y.AppImage", false},   // .local/bin/y -> ../../opt/y-link -> tools/y.AppImage
        {"Downloads/z.appimage", false},   // .local/bin/z -> ../../Downloads/z.appimage
        {"opt/w.appimage", false},         // Applications/Tools/w -> ../../opt/w.appimage
        {"opt/free.appimage", true},       // only a dangling link names its folder
        {"Downloads/other.appimage", true},
    };
    for (const File& file : files) {
        home.writeSize(file.path, 12'000'000);
        ASSERT_EQ(::chmod((home / file.path).c_str(), 0644), 0);
    }
    home.mkdir(".local/bin");
    home.mkdir("Applications/Tools");
    home.symlink(home / "opt/x.appimage", ".local/bin/x");
    home.symlink("tools/y.AppImage", "opt/y-link");
    home.symlink("../../opt/y-link", ".local/bin/y");
    home.symlink("../../Downloads/z.appimage", ".local/bin/z");
    home.symlink("../../opt/w.appimage", "Applications/Tools/w");
    home.symlink("../../opt/gone.appimage", ".local/bin/gone");
    OldHomeScan old(home);
    ASSERT_TRUE(old.scan);
    const ScanResult& scan = *old.scan;
    SpaceSaverProbe& probe = old.probe;
    probe.clock = [] { return now(); };

    OffersBy offers(home.path());
    for (const SpaceSaverFinding& finding :
         probe.largeFileFindings(scan, 2'000'000, 2'000'000, 180, 200, now())) {
        offers.add(finding.title, finding.paths);
    }
    for (const SpaceSaverFinding& finding : probe.downloadsFindings(
             DiskScanner(), SpaceSaverProbe::scanOptions(), scan.treeLookup())) {
        offers.add(finding.title, finding.paths);
    }
    const CleanupRule presetOn = installersPresetOn();
    CleanupRule anyRule = oldAndLarge("anywhere");
    anyRule.locationPrefix = "~";
    for (const CleanupRule& r : {presetOn, anyRule}) {
        offers.add(r.name.empty() ? r.id : r.name,
                   pathsOf(RuleEvaluator::evaluate({r}, scan.root, now(), home.path(),
                                                   probe.ruleProtections(), RemovedNodes::none())));
    }
    ASSERT_EQ(offers.list.size(), 5u);  // two large-file cards, the installers card, two rules
    for (const auto& [by, offered] : offers.list) {
        SCOPED_TRACE(by);
        for (const File& file : files) {
            const bool listed = std::any_of(offered.begin(), offered.end(), [&](const std::string& item) {
                return item == file.path || file.path.starts_with(item + "/");
            });
            const bool inDownloads = file.path.starts_with("Downloads/");
            // The installers card looks in the download folder only.
            const bool canList = by.find("Installer") == std::string::npos || inDownloads;
            EXPECT_EQ(listed, file.offered && canList) << file.path;
        }
    }
}

// A link in ~/.local/bin or ~/Applications that leads to a folder installs
// the programs in or below that folder, wherever it lies, as those below
// ~/Applications are: Files Over 50 MB, Large & Untouched and a rule for
// every old file offer none of them; a rule whose place is the link offers
// them. The tree tells what lies below the folder: no disk is walked. The
// same program in a folder no link names is offered as any other.
TEST(CleanupRuleEvaluatorTests, AProgramFolderInstalledThroughALinkIsOfferedByNoCardAndNoRule) {
    testing::TempDir home;
    constexpr std::int64_t kSize = 66 * 1024 * 1024;
    struct File {
        std::string path;  // relative to the home, executable, 66 MiB, 400 days old
        bool offered;      // by the two cards and the rule for every old file
        bool bySuiteRule;  // by the rule whose place is ~/Applications/suite
    };
    const std::vector<File> files = {
        {"opt/toolsdir/bigtool", false, false},      // .local/bin/tools -> ~/opt/toolsdir
        {"opt/suite/bin/suite", false, true},        // Applications/suite -> ~/opt/suite
        {"opt/suite/jbr/bin/java", false, true},     // deeper below the linked folder
        {"opt/plain/oldtool", true, false},          // no link names its folder
    };
    for (const File& file : files) {
        home.allocated(file.path, kSize);
        ASSERT_EQ(::chmod((home / file.path).c_str(), 0755), 0);
    }
    home.mkdir(".local/bin");
    home.mkdir("Applications");
    home.symlink(home / "opt/toolsdir", ".local/bin/tools");
    home.symlink(home / "opt/suite", "Applications/suite");
    OldHomeScan old(home);
    ASSERT_TRUE(old.scan);
    const ScanResult& scan = *old.scan;
    const SpaceSaverProbe& probe = old.probe;

    OffersBy offers(home.path());
    for (const SpaceSaverFinding& finding :
         probe.largeFileFindings(scan, 50'000'000, 50'000'000, 180, 200, now())) {
        offers.add(finding.title, finding.paths);
    }
    CleanupRule anyRule = oldAndLarge("anywhere");
    anyRule.locationPrefix = "~";
    CleanupRule suiteRule = oldAndLarge("suite");
    suiteRule.locationPrefix = "~/Applications/suite";
    for (const CleanupRule& r : {anyRule, suiteRule}) {
        offers.add(r.id,
                   pathsOf(RuleEvaluator::evaluate({r}, scan.root, now(), home.path(),
                                                   probe.ruleProtections(), RemovedNodes::none())));
    }
    ASSERT_EQ(offers.list.size(), 4u);  // Files Over 50 MB, Large & Untouched, two rules
    for (const auto& [by, offered] : offers.list) {
        SCOPED_TRACE(by);
        for (const File& file : files) {
            const bool listed = std::any_of(offered.begin(), offered.end(), [&](const std::string& item) {
                return item == file.path || file.path.starts_with(item + "/");
            });
            EXPECT_EQ(listed, by == "suite" ? file.bySuiteRule : file.offered) << file.path;
        }
    }
    // A scan of a folder inside the linked one: everything in it is inside.
    auto inside = DiskScanner().scan(home / "opt/suite/jbr", ScanOptions::defaults());
    ASSERT_TRUE(inside.ok());
    EXPECT_TRUE(probe.largeFileFindings(inside.value(), 50'000'000, 50'000'000, 180, 200, now()).empty());
    EXPECT_TRUE(RuleEvaluator::evaluate({anyRule}, inside.value().root, now(), home.path(),
                                        probe.ruleProtections(), RemovedNodes::none())
                    .empty());
}

// A volume's Trash folder is left out wherever a scan meets it, by what it
// is rather than by its path (a bind mount shows it at a path no link
// resolves to); a folder that only shares its name is scanned as any other.
TEST(CleanupRuleEvaluatorTests, TheTrashIsLeftOutByItsIdentityWhereverTheTreeMeetsIt) {
    testing::TempDir disk;
    disk.writeSize("volume/.Trash-1000/files/vm.qcow2", 2'000'000);
    disk.writeSize("volume/.Trash/1000/files/old.iso", 2'000'000);
    disk.writeSize("volume/projects/.Trash-1000/files/notes.bin", 2'000'000);
    disk.writeSize("volume/film.mkv", 2'000'000);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.path())) {
        setTimes(entry.path().string(), kNow - 400 * kDay);
    }
    const RuleProtections protections{
        .skippedIdentities =
            folderIdentities({disk / "volume/.Trash-1000", disk / "volume/.Trash/1000"})};
    ASSERT_EQ(protections.skippedIdentities.size(), 2u);
    CleanupRule large = rule("large");
    large.minimumSize = 1'000'000;
    struct Case {
        std::string scanned;
        std::vector<std::string> expected;  // relative to the disk
    };
    const std::vector<Case> cases = {
        {"volume", {"volume/film.mkv", "volume/projects"}},
        {"volume/.Trash-1000/files", {}},
        {"volume/.Trash", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanned);
        auto scanned = DiskScanner().scan(disk / c.scanned, ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        std::vector<std::string> found;
        for (const std::string& path :
             pathsOf(RuleEvaluator::evaluate({large}, scanned.value().root, now(), "/nonexistent",
                                             protections, RemovedNodes::none()))) {
            found.push_back(path.substr(disk.path().size() + 1));
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

// The Space Savers screen evaluates with the probe's protections: the user
// folders of user-dirs.dirs are kept, and the home Trash, Flatpak's
// installation and the installed AppImages are left out.
TEST(CleanupRuleEvaluatorTests, TheProbesProtectionsKeepTheUserFoldersAndLeaveOutTheTrash) {
    testing::TempDir home;
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    home.writeSize("Fetched/a.bin", 2'000'000);
    home.writeSize(".local/share/Trash/files/b.bin", 2'000'000);
    home.writeSize(".local/share/flatpak/repo/c.bin", 2'000'000);
    home.writeSize("Applications/D-1.0.AppImage", 2'000'000);
    home.writeSize("Music/e.bin", 2'000'000);
    const testing::EnvironmentGuard config("XDG_CONFIG_HOME", std::nullopt);
    const testing::EnvironmentGuard data("XDG_DATA_HOME", std::nullopt);
    const SpaceSaverProbe probe(home.path(), 0);
    const RuleProtections protections = probe.ruleProtections();
    EXPECT_NE(
        std::find(protections.userFolders.begin(), protections.userFolders.end(), home / "Fetched"),
        protections.userFolders.end());

    auto scanned = DiskScanner().scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    CleanupRule large = rule("large");
    large.minimumSize = 1'000'000;
    std::vector<std::string> found;
    for (const std::string& path :
         pathsOf(RuleEvaluator::evaluate({large}, scanned.value().root, now(), home.path(),
                                         protections, RemovedNodes::none()))) {
        found.push_back(path.substr(home.path().size() + 1));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Fetched/a.bin", "Music/e.bin"}));
}

}  // namespace
}  // namespace tarnwick
