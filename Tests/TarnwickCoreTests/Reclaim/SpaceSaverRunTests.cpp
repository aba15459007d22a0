#include "TarnwickCore/Reclaim/SpaceSaverRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "Support/ChildProcess.h"
#include "Support/EnvironmentGuard.h"
#include "Support/JobWait.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Support/TreeOracle.h"
#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using testing::ChildRun;
using testing::FileOptions;
using testing::runWithBindMount;
using testing::TempDir;
using testing::TreeBuilder;

constexpr double kNowSeconds = 800'000'000;  // seconds since 2001, the fake clock's time
constexpr std::int64_t kMB = 1'000'000;
constexpr double kDay = 86'400;

// Sets the modification time of `path` to `age` seconds before the fake clock.
void setAge(const std::string& path, double age) {
    const double unixSeconds = kNowSeconds - age + kReferenceDateOffset;
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixSeconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

FileOptions aged(double age, FileNodeFlags flags = {}) {
    return {.flags = flags, .modificationSeconds = kNowSeconds - age};
}

std::vector<std::string> titles(const std::vector<SpaceSaverFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& finding : findings) out.push_back(finding.title);
    return out;
}

const SpaceSaverFinding* findingOf(const std::vector<SpaceSaverFinding>& findings,
                                   SpaceSaverKind kind) {
    for (const auto& finding : findings) {
        if (finding.kind == kind) return &finding;
    }
    return nullptr;
}

// A temporary home, and a probe over it with a fixed clock, a Trash that the
// test describes and no snapshots unless the test gives some.
class ProbeRunTest : public ::testing::Test {
  protected:
    SpaceSaverProbe makeProbe(std::int64_t minimumSize = 0) const {
        SpaceSaverProbe probe(home.path(), minimumSize);
        probe.cacheHome = home / ".cache";
        probe.configHome = home / ".config";
        probe.dataHome = home / ".local/share";
        probe.clock = [] { return dateFromReferenceSeconds(kNowSeconds); };
        probe.trashSummary = [this](const DiskScanner&) { return trash; };
        probe.snapshotLister = [this] { return snapshots; };
        return probe;
    }
    std::vector<SpaceSaverFinding> downloads(const SpaceSaverProbe::TreeLookup& lookup = {},
                                             std::int64_t minimumSize = 0) const {
        return makeProbe(minimumSize)
            .downloadsFindings(scanner, SpaceSaverProbe::scanOptions(), lookup);
    }

    TempDir home;
    DiskScanner scanner;
    TrashSummary trash;
    std::vector<LocalSnapshot> snapshots;
};

// ---------------------------------------------------------------------------
// Downloads

TEST_F(ProbeRunTest, DownloadsOnDiskSortsClutterAndInstallers) {
    struct Case {
        std::string name;
        std::int64_t size;
        double age;
        SpaceSaverKind expected;  // largeFiles stands for "in neither finding"
    };
    const Case cases[] = {
        {"movie.mov", 150 * kMB, kDay, SpaceSaverKind::downloadsClutter},
        {"old-talk.mp4", 20 * kMB, 91 * kDay, SpaceSaverKind::downloadsClutter},
        {"edge.mp4", 20 * kMB, 7'776'000, SpaceSaverKind::largeFiles},
        {"ancient-small.pdf", 5 * kMB, 1000 * kDay, SpaceSaverKind::largeFiles},
        {"sub/nested.iso", 300 * kMB, kDay, SpaceSaverKind::installerArchives},
        {"tiny.deb", 5 * kMB, 1000 * kDay, SpaceSaverKind::largeFiles},
        {"Tool.AppImage", 10 * kMB, kDay, SpaceSaverKind::installerArchives},
        {"mac-only.dmg", 20 * kMB, kDay, SpaceSaverKind::largeFiles},
        // Sizes on disk decide: this one takes 2,441 blocks of 4 KiB, just
        // under 10 MB (a logical 9,999,999 would take 10,002,432).
        {"just-under-ten.zip", 9'998'336, kDay, SpaceSaverKind::largeFiles},
    };
    for (const Case& c : cases) {
        home.allocated("Downloads/" + c.name, c.size);
        setAge(home / ("Downloads/" + c.name), c.age);
    }
    const auto findings = downloads();
    ASSERT_EQ(findings.size(), 2u);
    const SpaceSaverFinding& clutter = findings[0];
    const SpaceSaverFinding& installers = findings[1];

    EXPECT_EQ(clutter.id, "downloadsClutter");
    EXPECT_EQ(clutter.title, "Big or Forgotten Downloads");
    EXPECT_EQ(clutter.subtitle, "2 files over 100 MB or untouched for 90 days");
    EXPECT_EQ(clutter.paths, (std::vector<std::string>{home / "Downloads/movie.mov",
                                                       home / "Downloads/old-talk.mp4"}));
    EXPECT_EQ(clutter.size, 170 * kMB);
    EXPECT_EQ(clutter.itemCount, 2);
    EXPECT_EQ(clutter.action, SpaceSaverAction::trash());

    EXPECT_EQ(installers.id, "installerArchives");
    EXPECT_EQ(installers.title, "Installer Archives");
    EXPECT_EQ(installers.subtitle, "2 disk images, packages and archives in Downloads");
    EXPECT_EQ(installers.explanation,
              "Disk images and installer packages are only needed until the app is installed.");
    EXPECT_EQ(installers.paths, (std::vector<std::string>{home / "Downloads/sub/nested.iso",
                                                          home / "Downloads/Tool.AppImage"}));
    EXPECT_EQ(installers.size, 310 * kMB);
    EXPECT_EQ(installers.category, FileCategory::diskImages);
}

TEST_F(ProbeRunTest, DuplicateInstallersReplaceTheSingleOnes) {
    home.allocated("Downloads/Tool 1.2.deb", 30 * kMB);
    home.allocated("Downloads/tool-3.deb", 20 * kMB);
    home.allocated("Downloads/Other.zip", 40 * kMB);
    const auto findings = downloads();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Duplicate Installers");
    EXPECT_EQ(findings[0].explanation,
              "Several downloads share a name once version numbers are stripped, which usually "
              "means you kept older installers of the same app.");
    EXPECT_EQ(findings[0].paths, (std::vector<std::string>{home / "Downloads/Tool 1.2.deb",
                                                           home / "Downloads/tool-3.deb"}));
    EXPECT_EQ(findings[0].itemCount, 2);
    EXPECT_EQ(findings[0].size, 50 * kMB);
}

TEST_F(ProbeRunTest, InstallersWithoutLettersInTheirNamesAreNoDuplicates) {
    home.allocated("Downloads/2023.zip", 20 * kMB);
    home.allocated("Downloads/2024.zip", 30 * kMB);
    home.allocated("Downloads/1.0-2.rpm", 15 * kMB);
    const auto findings = downloads();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Installer Archives");
    EXPECT_EQ(findings[0].itemCount, 3);

    // A real pair still forms a group, and the nameless files stay out of it.
    home.allocated("Downloads/App 2.rpm", 12 * kMB);
    home.allocated("Downloads/app_3.rpm", 11 * kMB);
    const auto withPair = downloads();
    ASSERT_EQ(withPair.size(), 1u);
    EXPECT_EQ(withPair[0].title, "Duplicate Installers");
    EXPECT_EQ(withPair[0].paths, (std::vector<std::string>{home / "Downloads/App 2.rpm",
                                                           home / "Downloads/app_3.rpm"}));
}

TEST_F(ProbeRunTest, InstallersAreLinuxPackagesImagesAndArchives) {
    struct Case {
        std::string name;
        bool installer;
    };
    const Case cases[] = {
        {"a.deb", true},      {"b.RPM", true},  {"c.AppImage", true}, {"d.flatpak", true},
        {"e.snap", true},     {"f.run", true},  {"g.zip", true},      {"h.iso", true},
        {"i.dmg", false},     {"j.pkg", false}, {"k.mpkg", false},    {"l.xip", false},
        {"m.deb.part", false},
    };
    for (const Case& c : cases) {
        TempDir other;
        other.allocated("Downloads/" + c.name, 20 * kMB);
        SpaceSaverProbe probe(other.path(), 0);
        const auto findings = probe.downloadsFindings(scanner, SpaceSaverProbe::scanOptions(), {});
        const bool found = std::any_of(findings.begin(), findings.end(), [](const auto& finding) {
            return finding.kind == SpaceSaverKind::installerArchives;
        });
        EXPECT_EQ(found, c.installer) << c.name;
    }
}

TEST_F(ProbeRunTest, DownloadsThatAreMissingALinkOrEmptyGiveNothing) {
    EXPECT_TRUE(downloads().empty());

    home.mkdir("real");
    home.allocated("real/big.bin", 200 * kMB);
    home.symlink(home / "real", "Downloads");
    EXPECT_TRUE(downloads().empty());

    TempDir other;
    other.mkdir("Downloads");
    SpaceSaverProbe probe(other.path(), 0);
    EXPECT_TRUE(probe.downloadsFindings(scanner, SpaceSaverProbe::scanOptions(), {}).empty());
}

TEST_F(ProbeRunTest, DownloadsFromTheTreeWithTimesFlagsAndMinimum) {
    home.mkdir("Downloads");  // the folder must exist; its content comes from the tree
    TreeBuilder builder(home.path());
    builder.file("Downloads/no-time-99.bin", 99'999'999);
    builder.file("Downloads/no-time-100.bin", 100'000'000);
    builder.file("Downloads/cloud.mov", 200 * kMB, {.flags = FileNodeFlags::dataless});
    builder.file("Downloads/link.mov", 200 * kMB, {.flags = FileNodeFlags::symlink});
    builder.file("Downloads/stale.mp4", 20 * kMB, aged(91 * kDay));
    const ScanResult scan = builder.buildResult();

    const auto findings = downloads(scan.treeLookup());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].paths, (std::vector<std::string>{home / "Downloads/cloud.mov",
                                                           home / "Downloads/no-time-100.bin",
                                                           home / "Downloads/stale.mp4"}));
    EXPECT_EQ(findings[0].size, 320 * kMB);

    EXPECT_EQ(downloads(scan.treeLookup(), 320 * kMB).size(), 1u);
    EXPECT_TRUE(downloads(scan.treeLookup(), 320 * kMB + 1).empty());
}

TEST_F(ProbeRunTest, ACollapsedDownloadsNodeIsScannedAnew) {
    home.allocated("Downloads/big.bin", 150 * kMB);
    TreeBuilder builder(home.path());
    builder.collapsedFolder("Downloads", 1, 1, 0);
    const ScanResult scan = builder.buildResult();
    const auto findings = downloads(scan.treeLookup());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].paths, std::vector<std::string>{home / "Downloads/big.bin"});
}

TEST_F(ProbeRunTest, ManyClutterFilesListTwoHundredPathsButCountAll) {
    home.mkdir("Downloads");
    TreeBuilder builder(home.path());
    for (int i = 0; i < 250; ++i) {
        builder.file("Downloads/f" + std::to_string(i), 100 * kMB + i);
    }
    const ScanResult scan = builder.buildResult();
    const auto findings = downloads(scan.treeLookup());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].subtitle, "250 files over 100 MB or untouched for 90 days");
    EXPECT_EQ(findings[0].itemCount, 250);
    EXPECT_EQ(findings[0].size, 250 * 100 * kMB + 249 * 250 / 2);
    ASSERT_EQ(findings[0].paths.size(), 200u);
    EXPECT_EQ(findings[0].paths.front(), home / "Downloads/f249");
    EXPECT_EQ(findings[0].paths.back(), home / "Downloads/f50");
}

// The Downloads cards look in the download folder user-dirs.dirs names, as
// long as it is a folder of its own inside the home.
TEST(ProbeDownloadFolderTests, TheCardsLookInTheUserDownloadFolder) {
    const std::string localised = "T\u00e9l\u00e9chargements";
    struct Case {
        const char* name;
        std::string userDirs;     // user-dirs.dirs; empty: none
        std::string folder;       // where the installers lie, below the home ("" the home itself)
        bool found;
    };
    const Case cases[] = {
        {"a localised folder", "XDG_DOWNLOAD_DIR=\"$HOME/" + localised + "\"\n", localised, true},
        {"none named: ~/Downloads", "", "Downloads", true},
        {"another folder named: ~/Downloads is not looked in",
         "XDG_DOWNLOAD_DIR=\"$HOME/" + localised + "\"\n", "Downloads", false},
        {"the home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "", false},
        {"a folder holding the home", "XDG_DOWNLOAD_DIR=\"/\"\n", "", false},
        {"a folder outside the home", "XDG_DOWNLOAD_DIR=\"/var/tmp\"\n", "Downloads", false},
    };
    DiskScanner scanner;
    for (const Case& c : cases) {
        TempDir home;
        if (!c.userDirs.empty()) home.write(".config/user-dirs.dirs", c.userDirs);
        const std::string prefix = c.folder.empty() ? std::string() : c.folder + "/";
        home.writeSize(prefix + "tool_1.0_amd64.deb", 12 * kMB);
        home.writeSize(prefix + "Viewer-2.1-x86_64.AppImage", 11 * kMB);
        const testing::EnvironmentGuard config("XDG_CONFIG_HOME", home / ".config");
        const SpaceSaverProbe probe(home.path(), 0);
        const auto findings = probe.downloadsFindings(scanner, SpaceSaverProbe::scanOptions(), {});
        if (!c.found) {
            EXPECT_TRUE(findings.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(findings.size(), 1u) << c.name;
        EXPECT_EQ(findings[0].title, "Installer Archives") << c.name;
        EXPECT_EQ(findings[0].paths, (std::vector<std::string>{home / (prefix + "tool_1.0_amd64.deb"),
                                                               home / (prefix + "Viewer-2.1-x86_64.AppImage")}))
            << c.name;
    }
}

// A home reached through a link: the cards still come from the scanned tree
// (a file added after the scan is not in them), under the tree's paths.
TEST(ProbeDownloadFolderTests, AHomeReachedThroughALinkTakesItsCardsFromTheTree) {
    TempDir base;
    base.write("real/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n");
    base.writeSize("real/T\u00e9l\u00e9chargements/tool_1.0_amd64.deb", 12 * kMB);
    base.symlink(base / "real", "home");
    const testing::EnvironmentGuard config("XDG_CONFIG_HOME", base / "home/.config");
    DiskScanner scanner;
    auto scan = scanner.scan(base / "home", SpaceSaverProbe::scanOptions());
    ASSERT_TRUE(scan.ok());
    base.writeSize("real/T\u00e9l\u00e9chargements/later_2.0_amd64.deb", 13 * kMB);

    const SpaceSaverProbe probe(base / "home", 0);
    EXPECT_EQ(probe.downloads, base / "home/T\u00e9l\u00e9chargements");
    const auto findings =
        probe.downloadsFindings(scanner, SpaceSaverProbe::scanOptions(), scan.value().treeLookup());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].paths,
              std::vector<std::string>{base / "real/T\u00e9l\u00e9chargements/tool_1.0_amd64.deb"});
}

// One card as a line: what it is, says and covers.
std::string described(const SpaceSaverFinding& finding) {
    std::string text = finding.id + " | " + finding.title + " | " + finding.subtitle + " | " +
                       std::to_string(finding.size) + " / " + std::to_string(finding.allocatedSize) + " / " +
                       std::to_string(finding.reclaimableSize);
    for (const std::string& path : finding.paths) text += "\n    " + path;
    return text;
}

// A home reached through a link, on each road a scan takes to it: $HOME, the
// scanned root, $XDG_DATA_HOME and the download folder of user-dirs.dirs
// written through the link or by the real path. Every road gives the cards,
// paths and headline of the real path everywhere: nothing of the Trash or of
// Flatpak's installation (stamped with the time 0) stands in a card but the
// Trash card, and a wheel both in the pip cache and over the large-file
// threshold counts once.
TEST(ProbeLinkedHomeTests, EveryRoadToAHomeThroughALinkGivesTheCardsAndHeadlineOfItsRealPath) {
    const std::string downloads = "T\u00e9l\u00e9chargements";
    TempDir base;
    base.allocated("real/.cache/pip/wheels/big.whl", 3 * kMB);
    base.allocated("real/.local/share/flatpak/app/org.videolan.VLC/x86_64/stable/1a2b/files/bin/payload", 4 * kMB);
    base.allocated("real/.local/share/Trash/files/vm-backup.qcow2", 5 * kMB);
    base.write("real/.local/share/Trash/info/vm-backup.qcow2.trashinfo",
               "[Trash Info]\nPath=/vm-backup.qcow2\nDeletionDate=2023-01-01T00:00:00\n");
    base.allocated("real/Videos/film.mkv", 6 * kMB);
    base.allocated("real/" + downloads + "/tool_1.0_amd64.deb", 12 * kMB);
    setAge(base / "real/.cache/pip/wheels/big.whl", 400 * kDay);
    setAge(base / "real/.local/share/flatpak/app/org.videolan.VLC/x86_64/stable/1a2b/files/bin/payload",
           kNowSeconds + kReferenceDateOffset);
    setAge(base / "real/.local/share/Trash/files/vm-backup.qcow2", 400 * kDay);
    setAge(base / "real/Videos/film.mkv", 400 * kDay);
    base.symlink(base / "real", "home");
    base.symlink(base / "real/.local/share", "real/data");

    struct Road {
        const char* what;
        std::string home;                     // $HOME
        std::string root;                     // what the road scans
        std::optional<std::string> dataHome;  // $XDG_DATA_HOME
        std::string downloadFolder;           // user-dirs.dirs's value
    };
    const std::string byName = "$HOME/" + downloads;
    const std::vector<Road> roads = {
        {"the real path everywhere", base / "real", base / "real", std::nullopt, byName},
        {"Scan Home with $HOME a link", base / "home", base / "home", std::nullopt, byName},
        {"a folder opened by its real path, $HOME a link", base / "home", base / "real", std::nullopt, byName},
        {"a folder opened through the link, $HOME the real path", base / "real", base / "home", std::nullopt, byName},
        {"the data folder through a link", base / "home", base / "home", base / "home/data", byName},
        {"the download folder named through the link", base / "real", base / "real", std::nullopt,
         base / ("home/" + downloads)},
    };
    std::vector<std::string> reference;
    std::int64_t referenceHeadline = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        base.write("real/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + road.downloadFolder + "\"\n");
        const testing::EnvironmentGuard home("HOME", road.home);
        const testing::EnvironmentGuard data("XDG_DATA_HOME", road.dataHome);
        const testing::EnvironmentGuard config("XDG_CONFIG_HOME", std::nullopt);
        const testing::EnvironmentGuard cache("XDG_CACHE_HOME", std::nullopt);
        DiskScanner scanner;
        auto scan = scanner.scan(road.root, SpaceSaverProbe::scanOptions());
        ASSERT_TRUE(scan.ok());

        SpaceSaverProbe probe(road.home, 0);
        probe.clock = [] { return dateFromReferenceSeconds(kNowSeconds); };
        probe.snapshotLister = {};
        // The home's own Trash only: the machine's volumes are not the test's.
        const TrashService trash(road.home, platform::homeTrashFolder(road.home),
                                 [] { return std::vector<std::string>(); }, TrashService::TrashItemOperation{});
        probe.trashSummary = [trash](const DiskScanner& measuring) { return trash.summary(measuring); };
        probe.trashFolders = [trash] { return DuplicateFinder::trashFoldersToSkip(trash); };
        const auto findings = probe.run(&scan.value(), false, scanner, {}, 2 * kMB, 2 * kMB);

        std::vector<std::string> cards;
        std::vector<const SpaceSaverFinding*> all;
        for (const SpaceSaverFinding& finding : findings) {
            cards.push_back(described(finding));
            all.push_back(&finding);
            if (finding.kind == SpaceSaverKind::trash) continue;
            for (const std::string& path : finding.paths) {
                EXPECT_EQ(path.find("/Trash"), std::string::npos) << finding.id << ": " << path;
                EXPECT_EQ(path.find("/flatpak"), std::string::npos) << finding.id << ": " << path;
            }
        }
        const std::int64_t headline = reclaimableUnion(all);
        const SpaceSaverFinding* installers = findingOf(findings, SpaceSaverKind::installerArchives);
        ASSERT_NE(installers, nullptr);
        EXPECT_EQ(installers->subtitle, "1 disk image, package or archive in " + downloads);
        if (reference.empty()) {
            reference = cards;
            referenceHeadline = headline;
            // Each byte once: the whole cache folder (the pip card and the
            // wheel inside it), the Trash, the installer and the film.
            const SpaceSaverFinding* caches = findingOf(findings, SpaceSaverKind::userCaches);
            const SpaceSaverFinding* inTrash = findingOf(findings, SpaceSaverKind::trash);
            ASSERT_TRUE(caches && inTrash && caches->pathSizes.size() == 1);
            const std::optional<PathMetadata> film = PathMetadata::lstat(base / "real/Videos/film.mkv");
            ASSERT_TRUE(film);
            EXPECT_EQ(headline, caches->pathSizes[0].reclaimableSize + inTrash->reclaimableSize +
                                    installers->reclaimableSize + film->allocatedSize);
            ::testing::Test::RecordProperty("headline", std::to_string(headline));
            std::string text;
            for (const std::string& card : cards) text += card + "\n";
            ::testing::Test::RecordProperty("cards", text);
            continue;
        }
        EXPECT_EQ(cards, reference);
        EXPECT_EQ(headline, referenceHeadline);
    }
}

TEST(InstallerStemTests, VersionsAndSeparatorsAreStripped) {
    struct Case {
        std::string_view name;
        std::string_view stem;
    };
    const Case cases[] = {
        {"Tool 1.2.3.dmg", "tool"},
        {"tool-4.5.dmg", "tool"},
        {"My_App  v2 (arm64).pkg", "my-app-v-(arm)"},
        {"Some.App.Beta.zip", "some-app-beta"},
        {"noextension", "noextension"},
        {"2023.zip", ""},
        {"1.0-2.dmg", ""},
        {"--x--.iso", "x"},
        {"Caf\xc3\x89 \xd9\xa3.dmg",
         "caf\xc3\xa9"},  // upper-case accent lowered, Arabic digit dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpaceSaverProbe::installerStem(c.name), c.stem) << c.name;
    }
}

TEST_F(ProbeRunTest, OneForgottenDownloadReadsInTheSingular) {
    home.allocated("Downloads/movie.mov", 150 * kMB);
    setAge(home / "Downloads/movie.mov", kDay);
    const auto findings = downloads();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].subtitle, "1 file over 100 MB or untouched for 90 days");
}

// ---------------------------------------------------------------------------
// Large files and node_modules

TEST_F(ProbeRunTest, VeryLargeFilesSkipCloudPlaceholdersAndStopAtTheLimit) {
    TreeBuilder builder(home.path());
    for (int i = 0; i < 300; ++i) {
        const FileNodeFlags flags = i % 10 == 9 ? FileNodeFlags::dataless : FileNodeFlags{};
        builder.file("big/f" + std::to_string(i), 50 * kMB + i, {.flags = flags});
    }
    builder.file("big/small", 50 * kMB - 1);
    const ScanResult scan = builder.buildResult();
    const auto findings = makeProbe().largeFileFindings(scan, 50 * kMB, 50 * kMB, 180, 200,
                                                        dateFromReferenceSeconds(kNowSeconds));
    ASSERT_EQ(findings.size(), 1u);  // no file has a modification time
    const SpaceSaverFinding& large = findings[0];
    EXPECT_EQ(large.title, "Files Over 50 MB");
    EXPECT_EQ(large.subtitle, "200 very large files");
    ASSERT_EQ(large.paths.size(), 200u);
    EXPECT_EQ(large.paths.front(), home / "big/f298");  // f299 is a placeholder
    for (const std::string& path : large.paths) {
        const int index = std::stoi(path.substr(path.rfind("/f") + 2));
        EXPECT_NE(index % 10, 9) << path;
    }
    EXPECT_EQ(large.itemCount, 200);
    EXPECT_EQ(large.action, SpaceSaverAction::openLocation());
}

TEST_F(ProbeRunTest, UntouchedFilesNeedMoreThanTheDays) {
    TreeBuilder builder(home.path());
    builder.file("a/old.mov", 60 * kMB, aged(181 * kDay));
    builder.file("a/exact.mov", 70 * kMB, aged(180 * kDay));
    builder.file("a/cloud.mov", 80 * kMB, aged(400 * kDay, FileNodeFlags::dataless));
    builder.file("a/link", 80 * kMB, aged(400 * kDay, FileNodeFlags::symlink));
    builder.file("a/small.mov", 50 * kMB - 1, aged(400 * kDay));
    builder.file("a/older.mov", 55 * kMB, aged(900 * kDay));
    const ScanResult scan = builder.buildResult();
    const auto findings = makeProbe().largeFileFindings(scan, 1000 * kMB, 50 * kMB, 180, 1,
                                                        dateFromReferenceSeconds(kNowSeconds));
    ASSERT_EQ(findings.size(), 1u);
    const SpaceSaverFinding& old = findings[0];
    EXPECT_EQ(old.id, "oldLargeFiles");
    EXPECT_EQ(old.title, "Large & Untouched");
    EXPECT_EQ(old.subtitle, "2 files over 50 MB, unmodified for 180 days");
    EXPECT_EQ(old.paths, std::vector<std::string>{home / "a/old.mov"});  // limit 1
    EXPECT_EQ(old.itemCount, 2);
    EXPECT_EQ(old.size, 115 * kMB);
}

// Whether `path` is `folder` or lies inside it.
bool liesIn(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

// The places no card but the Trash card and no cleanup rule offers anything
// from, each where it leads: the system's Flatpak installation (a fixture
// stands for /var/lib/flatpak) and the user's, and the home Trash as the XDG
// rule names it, each a folder or a link to a folder elsewhere in the
// scanned tree. A file there, as old and as large as the one offered beside
// it, stands in no large-file, untouched or node_modules card and in no
// rule's match.
TEST(ProbeLeftOutPlacesTests, NoCardOrRuleOffersAnythingWhereALeftOutFolderLeads) {
    struct Row {
        const char* what;
        std::string named;                   // as the setup names it, below the base
        std::optional<std::string> leadsTo;  // where it leads when it is a link
    };
    const std::vector<Row> rows = {
        {"the system installation", "system/flatpak", std::nullopt},
        {"the system installation, a link to another disk", "system/flatpak", "disk/flatpak"},
        {"the user's installation", "home/.local/share/flatpak", std::nullopt},
        {"the user's installation, a link to another disk", "home/.local/share/flatpak", "disk/flatpak"},
        {"the home Trash, a link to another disk", "home/.local/share/Trash", "disk/Trash"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir base;
        base.mkdir("home/.local/share");
        base.mkdir("system");
        base.mkdir("disk");
        const std::string place = base / row.leadsTo.value_or(row.named);
        // Flatpak stamps its files with the time 0.
        const std::string held = row.leadsTo.value_or(row.named) + "/payload/lib/node_modules/pkg/blob.bin";
        base.allocated(held, 3 * kMB);
        setAge(base / held, kNowSeconds + kReferenceDateOffset);
        if (row.leadsTo) base.symlink(place, row.named);
        base.allocated("disk/old.bin", 3 * kMB);
        setAge(base / "disk/old.bin", 400 * kDay);
        base.allocated("home/code/node_modules/pkg/index.js", 10);
        DiskScanner scanner;
        auto scanned = scanner.scan(base.path(), SpaceSaverProbe::scanOptions());
        ASSERT_TRUE(scanned.ok());
        const ScanResult& scan = scanned.value();

        const std::string home = base / "home";
        SpaceSaverProbe probe(home, 0);
        probe.cacheHome = home + "/.cache";
        probe.configHome = home + "/.config";
        probe.dataHome = home + "/.local/share";
        probe.systemFlatpakInstallation = base / "system/flatpak";
        probe.clock = [] { return dateFromReferenceSeconds(kNowSeconds); };
        probe.snapshotLister = {};
        probe.trashSummary = [](const DiskScanner&) { return TrashSummary{}; };
        // The home Trash as the XDG rule names it, a link when it is one; no
        // identity finds it (a link is no folder of its own).
        probe.trashFolders = [&home] { return std::vector<std::string>{home + "/.local/share/Trash"}; };
        probe.trashIdentities = [] { return std::vector<FolderIdentity>(); };

        std::vector<std::string> offered;
        const auto findings = probe.run(&scan, false, scanner, {}, 2 * kMB, 2 * kMB);
        for (const SpaceSaverFinding& finding : findings) {
            for (const std::string& path : finding.paths) offered.push_back(path);
        }
        CleanupRule old;
        old.id = "old";
        old.name = "Old and large";
        old.olderThanDays = 30;
        old.minimumSize = 1 * kMB;
        const auto matches = RuleEvaluator::evaluate({old}, scan.root, dateFromReferenceSeconds(kNowSeconds),
                                                     home, probe.ruleProtections(), RemovedNodes::none());
        std::vector<std::string> matched;
        for (const RuleMatch& match : matches) {
            for (const NodeRef& node : match.nodes) matched.push_back(node->path());
        }
        for (const std::string& path : offered) EXPECT_FALSE(liesIn(path, place)) << "a card offers " << path;
        for (const std::string& path : matched) EXPECT_FALSE(liesIn(path, place)) << "the rule offers " << path;
        // What lies beside it is offered.
        const SpaceSaverFinding* large = findingOf(findings, SpaceSaverKind::largeFiles);
        const SpaceSaverFinding* modules = findingOf(findings, SpaceSaverKind::nodeModules);
        ASSERT_TRUE(large && modules);
        EXPECT_EQ(large->paths, std::vector<std::string>{base / "disk/old.bin"});
        EXPECT_EQ(modules->paths, std::vector<std::string>{home + "/code/node_modules"});
        EXPECT_EQ(matched, std::vector<std::string>{base / "disk/old.bin"});
    }
}

// A home on disk: a film linked under two names, an old film of one name, a
// sparse disk image that holds little, a Flatpak repository object and
// deployed application (Flatpak stamps its files with the time 0) with a
// node_modules of its own, a recent report and a project's node_modules. The
// cards list files by their size on disk, nothing of Flatpak's, and no file
// with another name (moving one name frees nothing).
TEST_F(ProbeRunTest, LargeFileCardsListFilesByTheirSizeOnDiskAndNothingOfFlatpak) {
    const std::string deployment = ".local/share/flatpak/app/org.example.Code/x86_64/stable/1a2b/files";
    home.allocated("Videos/a-film.mkv", 3 * kMB);
    home.hardlink("Videos/a-film.mkv", "Videos/z-copy.mkv");
    home.allocated("Videos/b-film.mkv", 2'800'000);
    home.allocated("Images/disk.img", 64 * kMB, 256 * 1024);
    home.allocated(".local/share/flatpak/repo/objects/ab/cdef.file", 4 * kMB);
    home.allocated(deployment + "/lib/node_modules/electron/dist.bin", 5 * kMB);
    home.allocated("Documents/report.pdf", 2'500'000);
    home.allocated("code/site/node_modules/left-pad/index.js", 10);
    setAge(home / "Videos/a-film.mkv", 400 * kDay);
    setAge(home / "Videos/b-film.mkv", 400 * kDay);
    setAge(home / "Images/disk.img", 400 * kDay);
    setAge(home / ".local/share/flatpak/repo/objects/ab/cdef.file", kNowSeconds + kReferenceDateOffset);
    setAge(home / (deployment + "/lib/node_modules/electron/dist.bin"), kNowSeconds + kReferenceDateOffset);
    setAge(home / "Documents/report.pdf", kDay);
    auto scanned = scanner.scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    const ScanResult& scan = scanned.value();
    const SpaceSaverProbe probe = makeProbe();

    const auto findings =
        probe.largeFileFindings(scan, 2 * kMB, 2 * kMB, 180, 200, dateFromReferenceSeconds(kNowSeconds));
    const SpaceSaverFinding* large = findingOf(findings, SpaceSaverKind::largeFiles);
    const SpaceSaverFinding* old = findingOf(findings, SpaceSaverKind::oldLargeFiles);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(large->paths, (std::vector<std::string>{home / "Videos/b-film.mkv", home / "Documents/report.pdf"}));
    EXPECT_EQ(old->paths, std::vector<std::string>{home / "Videos/b-film.mkv"});
    const std::optional<PathMetadata> film = PathMetadata::lstat(home / "Videos/b-film.mkv");
    const std::optional<PathMetadata> report = PathMetadata::lstat(home / "Documents/report.pdf");
    ASSERT_TRUE(film && report);
    EXPECT_EQ(large->allocatedSize, film->allocatedSize + report->allocatedSize);
    // Taken together the two cards count the film once.
    EXPECT_EQ(reclaimableUnion({large, old}), film->allocatedSize + report->allocatedSize);

    const std::optional<SpaceSaverFinding> modules = probe.nodeModulesFindings(scan);
    ASSERT_TRUE(modules);
    EXPECT_EQ(modules->paths, std::vector<std::string>{home / "code/site/node_modules"});
}

// Installed AppImages (in ~/Applications, in a folder below it, and in
// ~/.local/bin) are applications: neither large-file card offers them. One in
// the download folder is also an installer and stays; so does any other
// large file in ~/Applications.
TEST_F(ProbeRunTest, LargeFileCardsLeaveInstalledAppImagesOut) {
    const std::vector<std::string> installed = {"Applications/Blender-4.1.0-x86_64.AppImage",
                                                "Applications/Krita/krita-5.2.2-x86_64.appimage",
                                                ".local/bin/nvim.appimage"};
    const std::vector<std::string> offered = {
        "Applications/scene-cache.bin", "Downloads/Obsidian-1.5.3.AppImage", "Videos/old.mkv"};
    for (const std::string& file : installed) home.allocated(file, 3 * kMB);
    for (const std::string& file : offered) home.allocated(file, 3 * kMB);
    for (const std::string& file : installed) setAge(home / file, 400 * kDay);
    for (const std::string& file : offered) setAge(home / file, 400 * kDay);
    auto scanned = scanner.scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());

    const auto findings = makeProbe().largeFileFindings(scanned.value(), 2 * kMB, 2 * kMB, 180, 200,
                                                        dateFromReferenceSeconds(kNowSeconds));
    std::vector<std::string> expected;
    for (const std::string& file : offered) expected.push_back(home / file);
    for (const SpaceSaverKind kind : {SpaceSaverKind::largeFiles, SpaceSaverKind::oldLargeFiles}) {
        const SpaceSaverFinding* finding = findingOf(findings, kind);
        ASSERT_NE(finding, nullptr);
        std::vector<std::string> paths = finding->paths;
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, expected) << finding->title;
        EXPECT_EQ(finding->itemCount, 3);
    }
}

// A volume's Trash is left out wherever the scan meets it, by what it is
// (device and inode) rather than by its path: through a bind mount it lies at
// a path no link resolves to, and on the root volume the Trash's own figures
// do not list it. A folder that merely shares its name is offered as any.
TEST_F(ProbeRunTest, LargeFileCardsLeaveOutATrashMetByItsIdentity) {
    home.allocated("volume/.Trash-1000/files/vm.qcow2", 3 * kMB);
    home.allocated("volume/.Trash/1000/files/disk.iso", 3 * kMB);
    home.allocated("volume/projects/.Trash-1000/files/render.exr", 3 * kMB);
    home.allocated("volume/film.mkv", 3 * kMB);
    auto scanned = scanner.scan(home / "volume", ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    SpaceSaverProbe probe = makeProbe();
    // No path names these Trash folders: only their identity does.
    probe.trashFolders = [] { return std::vector<std::string>(); };
    probe.trashIdentities = [this] {
        return folderIdentities({home / "volume/.Trash-1000", home / "volume/.Trash/1000"});
    };

    const auto findings = probe.largeFileFindings(scanned.value(), 2 * kMB, 2 * kMB, 180, 200,
                                                  dateFromReferenceSeconds(kNowSeconds));
    const SpaceSaverFinding* large = findingOf(findings, SpaceSaverKind::largeFiles);
    ASSERT_NE(large, nullptr);
    std::vector<std::string> paths = large->paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{home / "volume/film.mkv",
                                        home / "volume/projects/.Trash-1000/files/render.exr"}));
}

// The same through a real bind mount of the volume, scanned where it is
// bound: the Trash lies at a path that neither its own nor a resolved one is.
// The cards are made in a child with a mount namespace of its own.
TEST_F(ProbeRunTest, LargeFileCardsLeaveOutAVolumesTrashScannedThroughABindMount) {
    home.allocated("volume/.Trash-1000/files/vm.qcow2", 3 * kMB);
    home.allocated("volume/film.mkv", 3 * kMB);
    home.mkdir("bound");
    const std::string reportFile = home / "report.txt";
    const ChildRun run = runWithBindMount(home / "volume", home / "bound", [&]() -> std::string {
        ScanOptions options = ScanOptions::defaults();
        options.workerCount = 1;
        auto scanned = DiskScanner().scan(home / "bound", options);
        if (!scanned.ok()) return "the scan failed";
        SpaceSaverProbe probe = makeProbe();
        // As the volumes list names it: by the volume's own mount point.
        probe.trashFolders = [this] {
            return std::vector<std::string>{home / "volume/.Trash-1000"};
        };
        probe.trashIdentities = [this] { return folderIdentities({home / "volume/.Trash-1000"}); };
        const auto findings = probe.largeFileFindings(scanned.value(), 2 * kMB, 2 * kMB, 180, 200,
                                                      dateFromReferenceSeconds(kNowSeconds));
        std::ofstream out(reportFile);
        for (const SpaceSaverFinding& finding : findings) {
            if (finding.kind != SpaceSaverKind::largeFiles) continue;
            for (const std::string& path : finding.paths) out << path << "\n";
        }
        out.close();
        return out ? "" : "could not write the report";
    });
    if (!run.setUp) GTEST_SKIP() << "no right to make a bind mount";
    ASSERT_EQ(run.failure, "");
    std::ifstream in(reportFile);
    std::stringstream listed;
    listed << in.rdbuf();
    EXPECT_EQ(listed.str(), home / "bound/film.mkv" + "\n");
}

TEST_F(ProbeRunTest, DownloadsChooseBySizeOnDiskAndOfferNoFileWithOtherNames) {
    home.allocated("Downloads/tool-1.deb", 12 * kMB);
    home.hardlink("Downloads/tool-1.deb", "Downloads/tool-copy.deb");
    home.allocated("Downloads/app-2.rpm", 12 * kMB);
    home.allocated("Downloads/image.iso", 300 * kMB, 1 * kMB);   // an installer holding 1 MB
    home.allocated("Downloads/old-sparse.mp4", 150 * kMB, 64 * 1024);
    home.allocated("Downloads/talk.mp4", 11 * kMB);
    setAge(home / "Downloads/old-sparse.mp4", 200 * kDay);
    setAge(home / "Downloads/talk.mp4", 100 * kDay);
    const auto findings = downloads();
    const SpaceSaverFinding* clutter = findingOf(findings, SpaceSaverKind::downloadsClutter);
    const SpaceSaverFinding* installers = findingOf(findings, SpaceSaverKind::installerArchives);
    ASSERT_NE(clutter, nullptr);
    ASSERT_NE(installers, nullptr);
    EXPECT_EQ(clutter->paths, std::vector<std::string>{home / "Downloads/talk.mp4"});
    EXPECT_EQ(installers->title, "Installer Archives");
    EXPECT_EQ(installers->paths, std::vector<std::string>{home / "Downloads/app-2.rpm"});
    EXPECT_EQ(installers->itemCount, 1);
}

// The headline of a home whose download folder holds a second name of a large
// video: neither name is offered, and the headline is no more than moving
// every listed item frees, which the disk tells after the move.
TEST_F(ProbeRunTest, TheHeadlineClaimsNoMoreThanMovingTheListedItemsFrees) {
    home.allocated("Videos/talk.mkv", 6 * kMB);
    home.hardlink("Videos/talk.mkv", "Downloads/talk.mkv");
    home.allocated("Downloads/setup-1.deb", 3 * kMB);
    home.allocated("Downloads/setup-2.deb", 2 * kMB);
    home.allocated("Videos/holiday.mkv", 4 * kMB);
    for (const char* path : {"Videos/talk.mkv", "Downloads/setup-1.deb", "Downloads/setup-2.deb",
                             "Videos/holiday.mkv"})
        setAge(home / path, 400 * kDay);
    auto scanned = scanner.scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    const ScanResult& scan = scanned.value();
    const auto findings = makeProbe().run(&scan, false, scanner, {}, 1 * kMB, 1 * kMB);
    std::vector<const SpaceSaverFinding*> all;
    std::set<std::string> listed;  // the cards overlap
    for (const SpaceSaverFinding& finding : findings) {
        all.push_back(&finding);
        for (const std::string& path : finding.paths) {
            EXPECT_NE(path, home / "Videos/talk.mkv") << finding.title;
            EXPECT_NE(path, home / "Downloads/talk.mkv") << finding.title;
            listed.insert(path);
        }
    }
    const std::int64_t headline = reclaimableUnion(all, scan.root->tree(), RemovedNodes::none());
    std::int64_t expected = 0;
    for (const char* path : {"Downloads/setup-1.deb", "Downloads/setup-2.deb", "Videos/holiday.mkv"})
        expected += PathMetadata::lstat(home / path)->allocatedSize;
    EXPECT_EQ(headline, expected);

    const std::int64_t video = PathMetadata::lstat(home / "Videos/talk.mkv")->allocatedSize;
    // Move every listed item into a bin, as the Trash would: emptying it
    // frees the files none of whose names stayed behind.
    TempDir bin;
    std::int64_t freed = 0;
    int moved = 0;
    for (const std::string& path : listed) {
        const std::string to = bin / std::to_string(++moved);
        ASSERT_EQ(::rename(path.c_str(), to.c_str()), 0) << path;
        struct stat sb {};
        ASSERT_EQ(::lstat(to.c_str(), &sb), 0);
        if (sb.st_nlink == 1) freed += static_cast<std::int64_t>(sb.st_blocks) * 512;
    }
    EXPECT_EQ(moved, 3);
    EXPECT_LE(headline, freed);
    // The figures, for a report (--gtest_output=json).
    RecordProperty("headline", std::to_string(headline));
    RecordProperty("freedByMovingTheListed", std::to_string(freed));
    RecordProperty("videoOnDisk", std::to_string(video));
    EXPECT_EQ(scanner.measure(home / "Downloads/talk.mkv", ScanOptions::defaults()).reclaimableSize, 0);
}

// Two findings that hold the two names of one file between them free it
// together; either alone frees nothing of it.
TEST_F(ProbeRunTest, ItemsHoldingAllNamesBetweenThemFreeTheFileTogether) {
    home.allocated("p1/node_modules/pkg/blob.bin", 2 * kMB);
    home.hardlink("p1/node_modules/pkg/blob.bin", "p2/node_modules/pkg/blob.bin");
    auto scanned = scanner.scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    const ScanResult& scan = scanned.value();
    const std::optional<SpaceSaverFinding> modules = makeProbe().nodeModulesFindings(scan);
    ASSERT_TRUE(modules);
    const std::int64_t blob = PathMetadata::lstat(home / "p1/node_modules/pkg/blob.bin")->allocatedSize;
    const FileNode& root = *scan.root;
    const std::int64_t folders = root.node(home / "p1/node_modules")->reclaimableSize() +
                                 root.node(home / "p2/node_modules")->reclaimableSize();
    EXPECT_EQ(modules->reclaimableSize, folders + blob);
    EXPECT_EQ(reclaimableUnion({&*modules}, root.tree(), RemovedNodes::none()), folders + blob);
    // Without the scan's groups nothing is claimed that one item alone does not free.
    EXPECT_EQ(reclaimableUnion({&*modules}), folders);
}

TEST_F(ProbeRunTest, NodeModulesAreCountedAtTheirTopOnly) {
    TreeBuilder builder(home.path());
    builder.file("p1/node_modules/x/index.js", 300);
    builder.file("p1/node_modules/y/node_modules/z.js", 200);
    builder.file("p2/node_modules/a.js", 900);
    builder.file("p3/src/main.js", 5000);
    const ScanResult scan = builder.buildResult();
    const auto finding = makeProbe().nodeModulesFindings(scan);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->paths,
              (std::vector<std::string>{home / "p2/node_modules", home / "p1/node_modules"}));
    EXPECT_EQ(finding->subtitle, "2 top-level folders across your projects");
    EXPECT_EQ(finding->size, 1400);
    EXPECT_EQ(finding->itemCount, 2);
    EXPECT_TRUE(makeProbe(1400).nodeModulesFindings(scan).has_value());
    EXPECT_FALSE(makeProbe(1401).nodeModulesFindings(scan).has_value());

    TreeBuilder none(home.path());
    none.file("src/a.js", 10);
    EXPECT_FALSE(makeProbe().nodeModulesFindings(none.buildResult()).has_value());
}

// ---------------------------------------------------------------------------
// Trash and snapshots

TEST_F(ProbeRunTest, TrashFindingNeedsItemsAndTheMinimum) {
    const DiskScanner& s = scanner;
    EXPECT_FALSE(makeProbe(0).trashFinding(s).has_value());  // empty Trash

    trash = TrashSummary({home / "t"}, 3, 40 * kMB, 41 * kMB, std::nullopt);
    EXPECT_FALSE(makeProbe(50 * kMB).trashFinding(s).has_value());
    const auto finding = makeProbe(41 * kMB).trashFinding(s);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->subtitle, "3 items waiting to be deleted");
    EXPECT_EQ(finding->paths, std::vector<std::string>{home / "t"});
    EXPECT_EQ(finding->reclaimableSize, 41 * kMB);
    EXPECT_EQ(finding->action, SpaceSaverAction::emptyTrash());

    trash = TrashSummary({home / "t"}, 1, 10, 10, 10);
    EXPECT_EQ(makeProbe(0).trashFinding(s)->subtitle, "1 item waiting to be deleted");
}

// The Trash card is decided by what emptying frees: a sparse image of 2 GiB
// holding 1 MiB frees 1 MiB, not its logical 2 GiB; and a film of 3 MB that
// keeps a second name in ~/Videos frees nothing at all.
TEST_F(ProbeRunTest, TheTrashCardIsDecidedByWhatEmptyingFrees) {
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    home.allocated(".local/share/Trash/files/Tool-x86_64.AppImage", 2 * kGiB, 1 << 20);
    home.write(".local/share/Trash/info/Tool-x86_64.AppImage.trashinfo",
               "[Trash Info]\nPath=/tmp/Tool-x86_64.AppImage\nDeletionDate=2024-01-01T00:00:00\n");
    home.allocated("Videos/film.mkv", 3 * kMB);
    home.hardlink("Videos/film.mkv", ".local/share/Trash/files/film.mkv");
    home.write(".local/share/Trash/info/film.mkv.trashinfo",
               "[Trash Info]\nPath=/tmp/film.mkv\nDeletionDate=2024-01-01T00:00:00\n");
    const TrashService service(
        home.path(), home / ".local/share/Trash", [] { return std::vector<std::string>(); },
        TrashService::TrashItemOperation{});
    const TrashSummary summary = service.summary(scanner);
    ASSERT_EQ(summary.itemCount, 2);
    EXPECT_EQ(summary.size, 2 * kGiB + 3 * kMB);
    EXPECT_GE(summary.allocatedSize, 3 * kMB);
    EXPECT_LT(summary.reclaimableSize, 2 << 20);

    const auto probeOver = [&](std::int64_t minimum) {
        SpaceSaverProbe probe = makeProbe(minimum);
        probe.trashSummary = [service](const DiskScanner& measuring) {
            return service.summary(measuring);
        };
        return probe.trashFinding(scanner);
    };
    EXPECT_FALSE(probeOver(100 * kMB).has_value());
    EXPECT_FALSE(probeOver(summary.reclaimableSize + 1).has_value());
    const auto finding = probeOver(summary.reclaimableSize);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->reclaimableSize, summary.reclaimableSize);
    EXPECT_EQ(finding->allocatedSize, summary.allocatedSize);
}

TEST_F(ProbeRunTest, SnapshotFindingHasNoSizeAndTheDeleteCommand) {
    EXPECT_FALSE(makeProbe().snapshotFinding().has_value());
    snapshots = {{"com.apple.TimeMachine.2024-01-01-000000.local", "2024-01-01-000000", {}}};
    const auto finding = makeProbe().snapshotFinding();
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->subtitle, "1 snapshot on this volume");
    EXPECT_EQ(finding->itemCount, 1);
    EXPECT_FALSE(finding->sizeIsKnown);
    EXPECT_TRUE(finding->paths.empty());
    for (SizeMode mode : kAllSizeModes) EXPECT_EQ(finding->sizeFor(mode), 0);
    EXPECT_EQ(finding->action, SpaceSaverAction::runCommand("tmutil deletelocalsnapshots /"));
    EXPECT_EQ(finding->safety, CleanupSafety::caution);

    snapshots.push_back(snapshots.front());
    EXPECT_EQ(makeProbe().snapshotFinding()->subtitle, "2 snapshots on this volume");
}

// ---------------------------------------------------------------------------
// Order and the whole run

TEST(SpaceSaverSortTests, KnownSizesFirstThenLargerThenTitle) {
    const auto make = [](std::string title, std::int64_t size, bool known, std::string id) {
        return SpaceSaverFinding(std::move(id), SpaceSaverKind::largeFiles, std::move(title), "",
                                 "", {}, size, 0, 0, 0, CleanupSafety::safe,
                                 SpaceSaverAction::trash(), FileCategory::other, known);
    };
    const auto sorted = SpaceSaverProbe::sorted({
        make("Unknown", 0, false, "1"),
        make("B", 10, true, "2"),
        make("A", 10, true, "3"),
        make("Z", 99, true, "4"),
        make("A", 10, true, "5"),
        make("Zero", 0, true, "6"),
    });
    std::vector<std::string> ids;
    for (const auto& finding : sorted) ids.push_back(finding.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"4", "3", "5", "2", "6", "1"}));
}

TEST_F(ProbeRunTest, RunWithoutScanGathersDiskProbesAndReportsPartials) {
    home.writeSize(".npm/_cacache/a", 3000);
    home.writeSize(".cargo/registry/b", 5000);
    home.writeSize(".cache/mozilla/firefox/c", 100);
    home.allocated("Downloads/movie.mov", 150 * kMB);
    trash = TrashSummary({home / "t"}, 2, 2000, 2000, std::nullopt);
    snapshots = {{"com.apple.TimeMachine.x", "x", {}}};

    std::vector<std::vector<std::string>> partials;
    const auto findings = makeProbe().run(
        nullptr, true, scanner, {}, std::nullopt, std::nullopt,
        [&](const std::vector<SpaceSaverFinding>& list) { partials.push_back(titles(list)); });

    // Firefox's cache lies in ~/.cache: "User Caches" keeps only the rest (none).
    EXPECT_EQ(titles(findings),
              (std::vector<std::string>{"Big or Forgotten Downloads", "Cargo Registry", "npm Cache",
                                        "Trash", "Application Caches", "User Caches",
                                        "Time Machine Local Snapshots"}));
    EXPECT_EQ(findingOf(findings, SpaceSaverKind::userCaches)->size, 0);
    // One partial per directory-rule finding, application caches, user caches
    // and Trash, then one after Downloads; none for the scan probes and snapshots.
    ASSERT_EQ(partials.size(), 6u);
    EXPECT_EQ(partials[0], std::vector<std::string>{"npm Cache"});
    EXPECT_EQ(partials[1], (std::vector<std::string>{"Cargo Registry", "npm Cache"}));
    EXPECT_EQ(partials[2].back(), "Application Caches");
    EXPECT_EQ(partials[3].back(), "User Caches");
    EXPECT_EQ(partials[4].size(), 5u);  // after the Trash
    EXPECT_EQ(partials[5].front(), "Big or Forgotten Downloads");
    for (const auto& finding : findings) {
        EXPECT_NE(finding.kind, SpaceSaverKind::largeFiles);
        EXPECT_NE(finding.kind, SpaceSaverKind::nodeModules);
    }
}

TEST_F(ProbeRunTest, RunWithScanAddsTreeProbesWithItsOwnLookup) {
    home.mkdir("Downloads");
    home.mkdir("proj/node_modules");
    home.writeSize(".npm/_cacache/a", 1);  // the tree says otherwise
    TreeBuilder builder(home.path());
    builder.file(".npm/_cacache/a", 7000);
    builder.file("proj/node_modules/lib.js", 4000);
    builder.file("Downloads/setup.deb", 20 * kMB);
    builder.file("Videos/huge.mkv", 2000 * kMB, aged(365 * kDay));
    const ScanResult scan = builder.buildResult();

    std::atomic<int> partialCalls = 0;
    const auto findings =
        makeProbe(1000).run(&scan, false, scanner, {}, std::nullopt, std::nullopt,
                            [&](const std::vector<SpaceSaverFinding>&) { ++partialCalls; });
    EXPECT_EQ(titles(findings), (std::vector<std::string>{"Files Over 1 GB", "Large & Untouched",
                                                          "Installer Archives", "npm Cache",
                                                          "node_modules Folders"}));
    EXPECT_EQ(findingOf(findings, SpaceSaverKind::npmCache)->size, 7000);
    // One of each: the singular.
    const std::pair<SpaceSaverKind, const char*> ones[] = {
        {SpaceSaverKind::largeFiles, "1 very large file"},
        {SpaceSaverKind::oldLargeFiles, "1 file over 500 MB, unmodified for 180 days"},
        {SpaceSaverKind::installerArchives, "1 disk image, package or archive in Downloads"},
        {SpaceSaverKind::nodeModules, "1 top-level folder across your projects"},
    };
    for (const auto& [kind, subtitle] : ones) EXPECT_EQ(findingOf(findings, kind)->subtitle, subtitle);
    EXPECT_EQ(partialCalls.load(), 2);  // npm, then after Downloads
    std::vector<SpaceSaverGroup> groups;
    for (const auto& finding : findings) groups.push_back(group(finding.kind));
    EXPECT_EQ(groups, (std::vector<SpaceSaverGroup>{
                          SpaceSaverGroup::files, SpaceSaverGroup::files, SpaceSaverGroup::files,
                          SpaceSaverGroup::developer, SpaceSaverGroup::developer}));
}

TEST_F(ProbeRunTest, AStoppedRunStillAnswersWhatItHas) {
    home.writeSize(".npm/_cacache/a", 3000);
    home.allocated("Downloads/movie.mov", 150 * kMB);
    std::stop_source stop;
    stop.request_stop();
    const auto findings = makeProbe().run(nullptr, false, scanner, {}, std::nullopt, std::nullopt,
                                          {}, stop.get_token());
    EXPECT_TRUE(findings.empty());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST_F(ProbeRunTest, TheRunAsAJobAnswersTheRunsFindingsAndItsNewestPartialList) {
    home.allocated("Downloads/movie.mov", 150 * kMB);
    setAge(home / "Downloads/movie.mov", kDay);
    home.writeSize(".npm/_cacache/blob", 5000);
    const SpaceSaverProbe probe = makeProbe();
    const auto expected = probe.run(nullptr, false, scanner);
    ASSERT_FALSE(expected.empty());

    testing::CompletionLog log;
    std::shared_ptr<SpaceSaverJob> job;
    job = probe.start(nullptr, false, scanner, {}, {}, log.recorder(&job));
    log.handleStored.count_down();
    EXPECT_EQ(log.waitForCall(), JobOutcome::succeeded());
    ASSERT_TRUE(job->tryResult());
    EXPECT_EQ(*job->tryResult(), expected);
    // The last partial list comes after the Downloads probe: everything here.
    EXPECT_EQ(job->latestProgress(), expected);
    // The job's copy of the probe reads this fixture's Trash and clock.
    EXPECT_TRUE(testing::waitForJobsToEnd());
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls, 1);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A scan of `folder`, after which each of `moved` (relative to `place`)
// went into a bin, as the Trash moves it: the kept tree, and the removed set
// that knows the moves. `before` is absent when the scan failed.
struct MovedAfterScan {
    MovedAfterScan(const DiskScanner& scanner, const std::string& folder, const TempDir& place,
                   const std::vector<std::string>& moved) {
        auto scanned = scanner.scan(folder, ScanOptions::defaults());
        EXPECT_TRUE(scanned.ok()) << folder;
        if (!scanned.ok()) return;
        before.emplace(std::move(scanned).value());
        testing::moveAway(place.path(), moved, before->treeLookup(), bin.path(), removed);
    }

    std::optional<ScanResult> before;
    TempDir bin;
    RemovedNodes removed;
};

// Items moved away since the scan: the probe over the kept tree, told what
// moved, gives the cards a new scan of the same home gives. Without the
// removed set the tree's cards still offer the moved items and the caches
// card keeps their bytes.
TEST_F(ProbeRunTest, ACardReadFromTheTreeLeavesOutWhatMovedAsARescanWould) {
    struct Case {
        const char* what;
        std::vector<std::string> moved;  // relative to the home
    };
    const std::vector<Case> cases = {
        {"an application cache inside the user caches", {".cache/mozilla/firefox"}},
        {"one installer of two", {"Downloads/tool-a_1.0_amd64.deb"}},
        {"every installer", {"Downloads/tool-a_1.0_amd64.deb", "Downloads/tool-b_1.0_amd64.deb"}},
        {"a node_modules folder", {"project/node_modules"}},
        {"a large file", {"Videos/film.mkv"}},
        {"a folder holding a large file", {"Videos"}},
        {"the whole user caches", {".cache"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        TempDir place;
        const auto probeOver = [&place] {
            SpaceSaverProbe probe(place.path(), 0);
            probe.cacheHome = place / ".cache";
            probe.configHome = place / ".config";
            probe.dataHome = place / ".local/share";
            probe.clock = [] { return dateFromReferenceSeconds(kNowSeconds); };
            probe.trashSummary = [](const DiskScanner&) { return TrashSummary{}; };
            return probe;
        };
        place.allocated(".cache/mozilla/firefox/cache2/entry", 12 * kMB);
        place.allocated(".cache/thumbnails/large/a.png", 3 * kMB);
        place.allocated("Downloads/tool-a_1.0_amd64.deb", 11 * kMB);
        place.allocated("Downloads/tool-b_1.0_amd64.deb", 11 * kMB);
        place.allocated("project/node_modules/left-pad/index.js", 2 * kMB);
        place.allocated("Videos/film.mkv", 9 * kMB);
        MovedAfterScan after(scanner, place.path(), place, each.moved);
        ASSERT_TRUE(after.before);
        ASSERT_FALSE(HasFatalFailure());
        const ScanResult& before = *after.before;
        RemovedNodes& removed = after.removed;
        ASSERT_EQ(removed.count(), each.moved.size());  // each moved item is a node of the tree

        SpaceSaverProbe told = probeOver();
        told.removed = removed.snapshot();
        const auto fromTree = told.run(&before, false, scanner, {}, 8 * kMB, 8 * kMB);
        auto rescanned = scanner.scan(place.path(), ScanOptions::defaults());
        ASSERT_TRUE(rescanned.ok());
        const auto afterRescan =
            probeOver().run(&rescanned.value(), false, scanner, {}, 8 * kMB, 8 * kMB);
        std::vector<std::string> expected;
        for (const SpaceSaverFinding& finding : afterRescan) expected.push_back(described(finding));
        std::vector<std::string> actual;
        for (const SpaceSaverFinding& finding : fromTree) actual.push_back(described(finding));
        EXPECT_EQ(actual, expected);
        for (const SpaceSaverFinding& finding : fromTree) {
            for (const std::string& path : finding.paths) {
                EXPECT_TRUE(PathMetadata::lstat(path).has_value())
                    << finding.id << " offers " << path;
            }
        }
    }
}

// A large old file with several names, some of them moved to a Trash
// outside the tree (the Trash emptied after, or kept), one of them outside
// the scanned folder in some rows: the large-file cards read from the kept
// tree, told what moved and what the emptying counted again, are those of a
// new scan. A name whose other names are all deleted is its file's only name
// now: both cards list it, and it frees its bytes.
TEST_F(ProbeRunTest, TheLargeFileCardsListANameWhoseOtherNamesWereEmptiedAsARescanWould) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // relative to the place; the first made, the others linked
        std::vector<std::string> moved;
        bool empty;
        bool listed;  // a new scan lists home/Videos/film.mkv
    };
    const std::vector<std::string> inside = {"home/Videos/film.mkv", "home/Backup/film.mkv", "home/Old/film.mkv"};
    const std::vector<std::string> outside = {"home/Videos/film.mkv", "elsewhere/film.mkv"};
    const std::vector<Case> cases = {
        {"the other names moved and emptied", inside, {"home/Backup/film.mkv", "home/Old/film.mkv"}, true, true},
        {"the other names moved, the Trash kept", inside, {"home/Backup/film.mkv", "home/Old/film.mkv"}, false,
         false},
        {"one other name moved and emptied", inside, {"home/Backup/film.mkv"}, true, false},
        {"the other name outside the scanned folder moved and emptied", outside, {"elsewhere/film.mkv"}, true, true},
        {"the other name outside the scanned folder moved, the Trash kept", outside, {"elsewhere/film.mkv"}, false,
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        TempDir place;
        const std::string homePath = place / "home";
        const auto probeOver = [&homePath] {
            SpaceSaverProbe probe(homePath, 0);
            probe.clock = [] { return dateFromReferenceSeconds(kNowSeconds); };
            probe.trashSummary = [](const DiskScanner&) { return TrashSummary{}; };
            return probe;
        };
        place.allocated(each.names.front(), 9 * kMB);
        for (std::size_t i = 1; i < each.names.size(); ++i) place.hardlink(each.names.front(), each.names[i]);
        setAge(place / each.names.front(), 400 * kDay);
        place.allocated("home/Documents/report.pdf", 10 * kMB);
        MovedAfterScan after(scanner, homePath, place, each.moved);
        ASSERT_TRUE(after.before);
        ASSERT_FALSE(HasFatalFailure());
        const ScanResult& before = *after.before;
        RemovedNodes& removed = after.removed;
        if (each.empty) testing::emptyAway(after.bin.path(), before.root, removed);

        SpaceSaverProbe told = probeOver();
        told.removed = removed.snapshot();
        const Date now = dateFromReferenceSeconds(kNowSeconds);
        const auto fromTree = told.largeFileFindings(before, 8 * kMB, 8 * kMB, 180, 200, now);
        auto rescanned = scanner.scan(homePath, ScanOptions::defaults());
        ASSERT_TRUE(rescanned.ok());
        const auto afterRescan = probeOver().largeFileFindings(rescanned.value(), 8 * kMB, 8 * kMB, 180, 200, now);
        std::vector<std::string> expected;
        std::vector<const SpaceSaverFinding*> expectedCards;
        for (const SpaceSaverFinding& finding : afterRescan) {
            expected.push_back(described(finding));
            expectedCards.push_back(&finding);
        }
        std::vector<std::string> actual;
        std::vector<const SpaceSaverFinding*> actualCards;
        for (const SpaceSaverFinding& finding : fromTree) {
            actual.push_back(described(finding));
            actualCards.push_back(&finding);
        }
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(reclaimableUnion(actualCards), reclaimableUnion(expectedCards));
        const SpaceSaverFinding* old = findingOf(afterRescan, SpaceSaverKind::oldLargeFiles);
        EXPECT_EQ(old != nullptr && old->paths == std::vector<std::string>{place / "home/Videos/film.mkv"},
                  each.listed);
    }
}

// A place moved since the scan that exists again holds new content: it is
// measured on disk, not read as the moved node.
TEST_F(ProbeRunTest, APlaceMovedAndMadeAgainIsMeasuredOnDisk) {
    home.allocated(".cache/mozilla/firefox/cache2/entry", 12 * kMB);
    auto scanned = scanner.scan(home.path(), ScanOptions::defaults());
    ASSERT_TRUE(scanned.ok());
    const ScanResult& scan = scanned.value();
    NodeRef firefox = scan.treeLookup()(home / ".cache/mozilla/firefox");
    ASSERT_TRUE(firefox);
    TempDir bin;
    ASSERT_EQ(::rename((home / ".cache/mozilla/firefox").c_str(), (bin / "firefox").c_str()), 0);
    home.allocated(".cache/mozilla/firefox/cache2/new", 1 * kMB);

    SpaceSaverProbe probe = makeProbe();
    probe.removed = RemovedNodes{firefox}.snapshot();
    const auto findings = probe.run(&scan, false, scanner);
    const SpaceSaverFinding* caches = findingOf(findings, SpaceSaverKind::applicationCaches);
    ASSERT_NE(caches, nullptr);
    EXPECT_EQ(
        caches->size,
        scanner.measure(home / ".cache/mozilla/firefox", ScanOptions::defaults()).logicalSize);
    EXPECT_LT(caches->size, 12 * kMB);
}

}  // namespace
}  // namespace tarnwick
