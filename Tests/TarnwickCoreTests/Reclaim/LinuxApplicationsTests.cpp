/*
 * Checks how AppImage files and Flatpak deployments are found, named, sized and uninstalled.
 * FlatpakFixture writes a deployment to disk and foldersFor points the search at a temporary home,
 * so the results do not depend on the software of the machine. The tests hand these folders to
 * LinuxApplications, LinuxUninstaller or the Flatpak functions and compare what comes back. Rules
 * for names, folders and ids are tested apart from discovery, and the uninstall command is
 * answered by a lambda, so no program is started.
 */
#include "TarnwickCore/Reclaim/LinuxApplications.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Support/TempDir.h"
#include "TarnwickCore/Reclaim/FlatpakInstallation.h"
#include "TarnwickCore/Reclaim/LinuxUninstallPlan.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// A fixture Flatpak deployment in the installation's layout.
struct FlatpakFixture {
    // The id, architecture and branch become folder names and also the parts of the ref, here
    // app/org.example.Notes/x86_64/stable.
    std::string id = "org.example.Notes";
    std::string arch = "x86_64";
    std::string branch = "stable";
    // Names the deployment's own folder, which the "active" link points to.
    std::string commit = "0123abcd";
    std::string metadataName;  // empty: the id
    std::string desktopName = "Example Notes";
    std::string icon = "org.example.Notes";
    // The newest release stands in the middle. Taking the first entry would give 1.2.0, and so
    // would comparing the versions as text, where "1.10.0" sorts below "1.2.0"; the expected
    // answer is 1.10.0.
    std::string metainfo =
        "<component><releases>"
        "<release version=\"1.2.0\" date=\"2023-05-01\"/>"
        "<release version=\"1.10.0\" date=\"2024-02-11\"/>"
        "<release version=\"0.9\" date=\"2022-01-01\"/>"
        "</releases></component>";
    std::int64_t payload = 5000;

    // Writes the deployment below installation, a path relative to dir. A test changes the fields
    // before calling this, because nothing written is updated afterwards.
    void write(const TempDir& dir, const std::string& installation) const {
        const std::string app = installation + "/app/" + id;
        const std::string deployment = app + "/" + arch + "/" + branch + "/" + commit;
        dir.mkdir(deployment);
        // Both links are relative to the folder they lie in. Followed in turn, current leads to
        // x86_64/stable and active from there to 0123abcd, which is the deployment.
        dir.symlink(arch + "/" + branch, app + "/current");
        dir.symlink(commit, app + "/" + arch + "/" + branch + "/active");
        dir.write(deployment + "/metadata",
                  "[Application]\nname=" + (metadataName.empty() ? id : metadataName) + "\nruntime=x\n");
        // The translated name comes first, so a reader that took any key beginning with "Name"
        // would answer "Notizen".
        dir.write(deployment + "/export/share/applications/" + id + ".desktop",
                  "[Desktop Entry]\nName[de]=Notizen\nName=" + desktopName + "\nIcon=" + icon + "\n");
        // Two sizes of the same icon, so that a test can tell which one is chosen.
        dir.write(deployment + "/export/share/icons/hicolor/64x64/apps/" + icon + ".png", "png");
        dir.write(deployment + "/export/share/icons/hicolor/128x128/apps/" + icon + ".png", "png");
        // An empty text leaves the file out altogether, which is how a test makes room for another
        // source of the version.
        if (!metainfo.empty()) dir.write(deployment + "/files/share/metainfo/" + id + ".metainfo.xml", metainfo);
        dir.writeSize(deployment + "/files/bin/notes", payload);
    }
};

// Builds the folders for the temporary home. The lookup answers no environment variable, so XDG
// settings or a PATH of the machine running the tests cannot leak in.
LinuxAppFolders foldersFor(const TempDir& dir, bool withFlatpak = true) {
    LinuxAppFolders folders = LinuxAppFolders::forHome(dir / "home", [](const char*) {
        return std::optional<std::string>();
    });
    folders.systemFlatpak = dir / "system/flatpak";
    // Just a path to hand on: the tests using it list applications by reading files and do not run
    // it.
    if (withFlatpak) folders.flatpakProgram = "/usr/bin/flatpak";
    return folders;
}

// ---------------------------------------------------------------------------
// Names

TEST(AppImageNames, FollowTheNameRule) {
    struct Case {
        std::string file, name;
        std::optional<std::string> version;
    };
    // For "FreeCAD_0.21.2-Linux-x86_64.AppImage" the extension, the architecture and the platform
    // drop off the end, and the rest splits at the underscore into "FreeCAD" and "0.21.2". Hyphens
    // inside a name become spaces, as in "MuseScore Studio".
    const std::vector<Case> cases = {
        {"Obsidian-1.5.3.AppImage", "Obsidian", "1.5.3"},
        {"balenaEtcher-1.18.11-x64.AppImage", "balenaEtcher", "1.18.11"},
        {"FreeCAD_0.21.2-Linux-x86_64.AppImage", "FreeCAD", "0.21.2"},
        {"MuseScore-Studio-4.4.2.242570931-x86_64.AppImage", "MuseScore Studio", "4.4.2.242570931"},
        {"appimagetool-x86_64.AppImage", "appimagetool", std::nullopt},
        {"nvim.appimage", "nvim", std::nullopt},
        // "v" and a digit starts a version; what follows it stays, with its separator.
        {"Tool-v2.0-beta-aarch64.APPIMAGE", "Tool", "v2.0-beta"},
        // "vim" starts with "v" but no digit follows: part of the name.
        {"vim-9.1.AppImage", "vim", "9.1"},
        // Nothing before the version: the whole stem is the name.
        {"0.5-x86_64.AppImage", "0.5-x86_64", "0.5"},
    };
    for (const Case& c : cases) {
        const AppImageName parsed = appImageName(c.file);
        EXPECT_EQ(parsed.name, c.name) << c.file;
        EXPECT_EQ(parsed.version, c.version) << c.file;
    }
    EXPECT_TRUE(isAppImageFileName("a.AppImage"));
    EXPECT_TRUE(isAppImageFileName("a.appimage"));
    // A name that is nothing but the extension has no stem left to name an application by.
    EXPECT_FALSE(isAppImageFileName(".AppImage"));
    EXPECT_FALSE(isAppImageFileName("a.AppImage.zs-sync"));
}

// ---------------------------------------------------------------------------
// Folders

TEST(LinuxAppFolders, FollowTheVariablesAndTheUserDirectories) {
    TempDir dir;
    // Lies in cfg because XDG_CONFIG_HOME points there below. $HOME stands for the home passed to
    // forHome, so the folder becomes /home/ann/Herunterladen.
    dir.write("cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
    dir.mkdir("bin");
    dir.write("bin/flatpak", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "bin/flatpak").c_str(), 0755), 0);
    // The trailing slash of "/data/" has to go, or paths built on it would hold a double slash.
    // PATH lists a relative entry, a missing folder and an empty entry ahead of the one that holds
    // the program; all three must be passed over.
    const std::map<std::string, std::string> environment = {
        {"XDG_CONFIG_HOME", dir / "cfg"},
        {"XDG_CACHE_HOME", "relative/cache"},  // not absolute: the default
        {"XDG_DATA_HOME", "/data/"},
        {"PATH", "relative:" + (dir / "missing") + "::" + (dir / "bin")},
    };
    const LinuxAppFolders folders = LinuxAppFolders::forHome("/home/ann", [&](const char* name) {
        auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(folders.configHome, dir / "cfg");
    EXPECT_EQ(folders.dataHome, "/data");
    EXPECT_EQ(folders.cacheHome, "/home/ann/.cache");
    EXPECT_EQ(folders.stateHome, "/home/ann/.local/state");
    EXPECT_EQ(folders.userFlatpak(), "/data/flatpak");
    // Stays below the home although XDG_DATA_HOME moves the user's installation to /data.
    EXPECT_EQ(folders.flatpakAppData(), "/home/ann/.var/app");
    // The user directories file names the download folder alone, so Desktop keeps its default
    // while Downloads is replaced.
    EXPECT_EQ(folders.appImageFolders(),
              (std::vector<std::string>{"/home/ann/Applications", "/home/ann/.local/bin", "/home/ann/Desktop",
                                        "/home/ann/Herunterladen"}));
    EXPECT_EQ(folders.flatpakProgram, dir / "bin/flatpak");
    EXPECT_EQ(findProgram("flatpak", "/nonexistent:relative"), std::nullopt);
    // The joined path would lead back to the existing bin/flatpak, so the refusal comes from the
    // slash in the name and not from a missing file.
    EXPECT_EQ(findProgram("../bin/flatpak", dir / "bin"), std::nullopt);
}

// ---------------------------------------------------------------------------
// AppImage discovery

TEST(LinuxApplications, FindsAppImageFilesOneLevelDeepInTheirFolders) {
    TempDir dir;
    dir.writeSize("home/Applications/Obsidian-1.5.3.AppImage", 3000);
    dir.writeSize("home/Downloads/balenaEtcher-1.18.11-x64.AppImage", 2000);
    dir.writeSize("home/.local/bin/nvim.appimage", 1000);
    dir.writeSize("home/Desktop/notes.txt", 10);                        // not an AppImage
    dir.mkdir("home/Desktop/Folder.AppImage");                          // a folder
    dir.symlink(dir / "home/Applications/Obsidian-1.5.3.AppImage",      // a link
                "home/Desktop/Link.AppImage");
    dir.writeSize("home/Applications/Nested/Deep-1.0.AppImage", 10);    // too deep
    dir.writeSize("home/Documents/Elsewhere-1.0.AppImage", 10);         // not searched

    const LinuxApplications linux(foldersFor(dir));
    const std::vector<InstalledApp> apps = linux.appImages();
    // The order is that of the searched folders, Applications, .local/bin, Desktop and Downloads,
    // and not that of the sizes: 3000, 1000 and 2000 bytes.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].path, dir / "home/Applications/Obsidian-1.5.3.AppImage");
    EXPECT_EQ(apps[0].name, "Obsidian");
    EXPECT_EQ(apps[0].version, "1.5.3");
    EXPECT_EQ(apps[0].size, 3000);
    EXPECT_GT(apps[0].allocatedSize, 0);
    EXPECT_EQ(apps[0].kind, ApplicationKind::appImage);
    EXPECT_EQ(apps[0].searchPath, dir / "home/Applications");
    EXPECT_FALSE(apps[0].isSystemApp);
    // An AppImage gets its name and version from the file name, which carries no identifier.
    EXPECT_EQ(apps[0].bundleIdentifier, std::nullopt);
    EXPECT_EQ(apps[1].name, "nvim");
    EXPECT_EQ(apps[2].name, "balenaEtcher");
}

// Writes `bytes` of data at the start of `path`, as a download fills a file
// it first made the full length.
void writeStart(const std::string& path, std::size_t bytes) {
    // Opening for reading as well as writing keeps the file's length; opened for writing alone, it
    // would be cut to nothing first.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file << std::string(bytes, 'x');
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(file.good()) << path;
}

// A 2 GiB AppImage holding 1 MiB on disk is what uninstalling it frees: the
// list orders it by that, below a smaller file that fills its length, and its
// plan counts that, each leftover by what it holds too (a sparse cache of
// 100 MB holding a block after a folder holding 3 MB).
TEST(LinuxApplications, ASparseAppImageIsSizedAndOrderedByWhatItHoldsOnDisk) {
    // A 64-bit type is needed: 2048 MiB is 2147483648 bytes, one more than a signed 32-bit integer
    // holds.
    constexpr std::int64_t kMiB = 1 << 20;
    TempDir dir;
    dir.sparse("home/Applications/Big-2.0.AppImage", 2048 * kMiB);
    writeStart(dir / "home/Applications/Big-2.0.AppImage", kMiB);
    dir.allocated("home/Applications/Dense-1.0.AppImage", 8 * kMiB);
    dir.allocated("home/.config/Big/data", 3 * kMiB);
    // The third argument limits what is really stored: 100 MiB long, but 4096 bytes of data.
    dir.allocated("home/.cache/big/index", 100 * kMiB, 4096);
    const LinuxAppFolders folders = foldersFor(dir, false);
    // Answers -1 for a missing path, which no measured size can equal, so a vanished file fails
    // the comparison.
    const auto onDisk = [](const std::string& path) {
        const std::optional<PathMetadata> metadata = PathMetadata::lstat(path);
        return metadata ? metadata->allocatedSize : -1;
    };

    const std::vector<InstalledApp> apps = LinuxApplications(folders).discover(DiskScanner());
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Dense");
    EXPECT_EQ(apps[1].name, "Big");
    EXPECT_EQ(apps[1].size, 2048 * kMiB);
    EXPECT_EQ(apps[1].allocatedSize, onDisk(apps[1].path));
    // A range rather than an exact figure, because the file system may add blocks of its own to
    // the 1 MiB written.
    EXPECT_GE(apps[1].allocatedSize, kMiB);
    EXPECT_LT(apps[1].allocatedSize, 2 * kMiB);

    const AppUninstallPlan plan = LinuxUninstaller(folders).plan(apps[1], true, DiskScanner());
    std::vector<std::string> order;
    for (const LeftoverItem& item : plan.items) order.push_back(item.path);
    // The application comes first, then its leftovers by space on disk. By length the cache with
    // 100 MiB would precede the 3 MiB of settings. The folder "big" also shows that case does not
    // matter when leftovers are matched to "Big".
    ASSERT_EQ(order, (std::vector<std::string>{apps[1].path, dir / "home/.config/Big", dir / "home/.cache/big"}));
    EXPECT_EQ(plan.items[0].allocatedSize, apps[1].allocatedSize);
    // Measured here instead of written as 4096, since the folder itself may take up space too.
    const DirectoryMeasurement cache = DiskScanner().measure(dir / "home/.cache/big", ScanOptions::defaults());
    EXPECT_EQ(plan.items[2].allocatedSize, cache.allocatedSize);
    // About 1 MiB and 3 MiB and one small block make a little over 4 MiB. Adding up the lengths
    // would give more than 2 GiB.
    EXPECT_LT(plan.totalAllocatedSize(), 5 * kMiB);
}

// user-dirs.dirs allows XDG_DOWNLOAD_DIR="$HOME/": the AppImage folders take
// the home itself, one level as every folder (the Downloads cards take none).
TEST(LinuxApplications, ADownloadFolderThatIsTheHomeIsSearchedWithoutDescending) {
    TempDir dir;
    dir.write("home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    dir.writeSize("home/Tool-2.0.AppImage", 100);
    dir.writeSize("home/Projects/Deep-1.0.AppImage", 100);
    const LinuxAppFolders folders = LinuxAppFolders::forHome(dir / "home", [](const char*) {
        return std::optional<std::string>();
    });
    // The trailing slash is dropped, so the folder compares equal to the home.
    EXPECT_EQ(folders.downloads, dir / "home");
    const std::vector<InstalledApp> apps = LinuxApplications(folders).appImages();
    // Deep-1.0.AppImage lies one folder further down, where a search that descended through the
    // home would find it.
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].path, dir / "home/Tool-2.0.AppImage");
}

// ---------------------------------------------------------------------------
// Flatpak installations

TEST(FlatpakInstallation, ReadsTheDeploymentOfTheLayout) {
    TempDir dir;
    FlatpakFixture fixture;
    fixture.write(dir, "inst");
    const std::optional<FlatpakApp> app = Flatpak::readApp(dir / "inst", fixture.id);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->name, "Example Notes");
    // Chosen by release date: 2024-02-11 is the latest of the three.
    EXPECT_EQ(app->version, "1.10.0");
    EXPECT_EQ(app->ref(), "app/org.example.Notes/x86_64/stable");
    EXPECT_EQ(app->appFolder, dir / "inst/app/org.example.Notes");
    EXPECT_EQ(app->deployment, dir / "inst/app/org.example.Notes/x86_64/stable/0123abcd");
    // The larger of the two icons written is taken.
    EXPECT_EQ(app->iconPath, app->deployment + "/export/share/icons/hicolor/128x128/apps/org.example.Notes.png");
}

// Each case breaks or alters one thing in an otherwise complete deployment: change edits the
// fixture before it is written, after edits the files on disk. A deployment that fails a check is
// left out of the list instead of being shown in part.
TEST(FlatpakInstallation, FallsBackAndRefusesBrokenOrForgedDeployments) {
    struct Case {
        const char* what;
        std::function<void(FlatpakFixture&)> change;
        std::function<void(const TempDir&, const FlatpakFixture&)> after;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"appdata instead of metainfo, no desktop entry name",
         [](FlatpakFixture& f) {
             f.metainfo.clear();
             // The desktop entry is still written, with an empty Name, so the id has to serve as
             // the name.
             f.desktopName.clear();
         },
         [](const TempDir& d, const FlatpakFixture& f) {
             // The release carries a timestamp and no date, and the appdata file is read because
             // no metainfo file exists.
             d.write("inst/app/" + f.id + "/x86_64/stable/0123abcd/files/share/appdata/" + f.id + ".appdata.xml",
                     "<releases><release version=\"3.0\" timestamp=\"1700000000\"/></releases>");
         },
         true},
        {"metadata names another id", [](FlatpakFixture& f) { f.metadataName = "org.other.App"; }, {}, false},
        {"metadata missing", {},
         [](const TempDir& d, const FlatpakFixture& f) {
             ASSERT_EQ(::unlink((d / ("inst/app/" + f.id + "/x86_64/stable/0123abcd/metadata")).c_str()), 0);
         },
         false},
        {"an option as the folder name", [](FlatpakFixture& f) { f.id = "--system.x"; f.metadataName = f.id; }, {},
         false},
        {"a branch that climbs out", [](FlatpakFixture& f) { f.branch = ".."; }, {}, false},
        {"current is no link", {},
         [](const TempDir& d, const FlatpakFixture& f) {
             // The link gives way to a real folder of the same name, so the path exists but names
             // no deployment.
             ASSERT_EQ(::unlink((d / ("inst/app/" + f.id + "/current")).c_str()), 0);
             d.mkdir("inst/app/" + f.id + "/current");
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps the files of one from being found by the next.
        TempDir dir;
        FlatpakFixture fixture;
        // Some cases leave a function empty, and calling an empty std::function throws.
        if (c.change) c.change(fixture);
        fixture.write(dir, "inst");
        if (c.after) c.after(dir, fixture);
        const std::vector<FlatpakApp> apps = Flatpak::readInstallation(dir / "inst");
        EXPECT_EQ(apps.size(), c.listed ? 1u : 0u) << c.what;
        // The size check above does not end the test, so the list is tested again before its first
        // element is read.
        if (c.listed && !apps.empty()) {
            EXPECT_EQ(apps[0].name, apps[0].id) << c.what;
            EXPECT_EQ(apps[0].version, "3.0") << c.what;
        }
    }
}

TEST(FlatpakInstallation, IdsRefsAndReleasesFollowTheRules) {
    EXPECT_TRUE(Flatpak::isValidId("org.example.App"));
    EXPECT_TRUE(Flatpak::isValidId("com.vendor.app-name_2"));
    // An id needs at least two parts between dots, none of them empty or beginning with a digit.
    // Spaces and slashes are refused, as is a leading hyphen, which a command line would read as
    // an option.
    for (const char* bad : {"", "single", "-org.example", "org..example", "org.3d.App", "org.ex ample",
                            "org/example.App", "org.example."}) {
        EXPECT_FALSE(Flatpak::isValidId(bad)) << bad;
    }
    EXPECT_TRUE(Flatpak::isValidAppRef("app/org.example.App/x86_64/stable"));
    // A ref has exactly four parts and begins with "app". Each list below breaks this by a
    // missing, extra or different part, or by a part that looks like an option.
    for (const char* bad : {"org.example.App", "app/org.example.App/x86_64", "runtime/org.a.B/x86_64/stable",
                            "app/org.example.App/x86_64/stable/extra", "app/org.example.App/--user/stable",
                            "app/-x.y/x86_64/stable"}) {
        EXPECT_FALSE(Flatpak::isValidAppRef(bad)) << bad;
    }
    // Without dates the higher version wins, and attributes in single quotes are read as well.
    EXPECT_EQ(Flatpak::newestReleaseVersion("<releases><release version='2'/><release version='1'/></releases>"),
              "2");
    // Dates and timestamps are compared with each other: 1700000000 seconds falls in November
    // 2023, before 2025-01-01. The attributes may stand in either order.
    EXPECT_EQ(Flatpak::newestReleaseVersion(
                  "<release version=\"1.0\" date=\"2020-01-01\"/><release date=\"2025-01-01\" version=\"1.5\">"
                  "<description/></release><release version=\"1.4\" timestamp=\"1700000000\"/>"),
              "1.5");
    EXPECT_EQ(Flatpak::newestReleaseVersion("<releases></releases>"), std::nullopt);
    // The same key in an earlier section must not be taken, and the spaces around key and value
    // are cut off.
    EXPECT_EQ(Flatpak::iniValue("[Other]\nname=x\n[Application]\n name = org.a.B \n", "Application", "name"),
              "org.a.B");
}

// Both installations are found in a scanned tree, the system's (a fixture
// stands for /var/lib/flatpak) as well as the user's below the data folder;
// a tree scanned inside either is wholly inside it.
TEST(FlatpakInstallation, BothInstallationsAreFoundInAScannedTree) {
    TempDir dir;
    FlatpakFixture fixture;
    fixture.write(dir, "home/.local/share/flatpak");
    fixture.write(dir, "system/flatpak");
    dir.writeSize("home/notes.txt", 10);
    const std::string dataHome = dir / "home/.local/share";
    const std::string system = dir / "system/flatpak";
    // The last two roots are an installation and a folder within one. There the answer is the
    // scanned root itself, since the whole tree belongs to the installation.
    const struct {
        std::string root;
        std::vector<std::string> found;
    } cases[] = {
        {dir.path(), {dataHome + "/flatpak", system}},
        {dir / "home", {dataHome + "/flatpak"}},
        {system + "/app", {system + "/app"}},
        {dataHome + "/flatpak", {dataHome + "/flatpak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        auto scanned = DiskScanner().scan(c.root, ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        std::vector<std::string> found;
        // The nodes point into the tree held by scanned, so their paths are copied out while it is
        // alive.
        for (const FileNode* node : Flatpak::installationNodes(*scanned.value().root, dataHome, system)) {
            found.push_back(node->path());
        }
        // Compared as vectors: the user's installation comes before the system's.
        EXPECT_EQ(found, c.found);
    }
    // Without a fixture in its place, the system's installation is the usual folder, and it comes
    // last.
    EXPECT_EQ(Flatpak::installationFolders(dataHome).back(), "/var/lib/flatpak");
}

// Two installations with one application each; the installation it came from decides whether an
// application counts as a system one.
TEST(LinuxApplications, ListsFlatpaksOnlyWithTheProgramAndSystemOnesAsSystemApps) {
    TempDir dir;
    FlatpakFixture user;
    user.write(dir, "home/.local/share/flatpak");
    FlatpakFixture system;
    system.id = "org.example.Viewer";
    system.desktopName = "Viewer";
    system.write(dir, "system/flatpak");

    const std::vector<InstalledApp> apps = LinuxApplications(foldersFor(dir)).flatpaks(DiskScanner());
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Example Notes");
    EXPECT_EQ(apps[0].bundleIdentifier, "org.example.Notes");
    EXPECT_EQ(apps[0].kind, ApplicationKind::flatpak);
    EXPECT_EQ(apps[0].flatpakRef, "app/org.example.Notes/x86_64/stable");
    EXPECT_EQ(apps[0].path, dir / "home/.local/share/flatpak/app/org.example.Notes");
    EXPECT_FALSE(apps[0].isSystemApp);
    // The measured folder also holds metadata, icons and the desktop entry, so the payload of 5000
    // bytes is a lower bound.
    EXPECT_GE(apps[0].size, 5000);
    EXPECT_GT(apps[0].allocatedSize, 0);
    EXPECT_EQ(apps[1].name, "Viewer");
    EXPECT_TRUE(apps[1].isSystemApp);

    // The deployments are still on disk, but without the program nothing could uninstall them, and
    // the list stays empty.
    EXPECT_TRUE(LinuxApplications(foldersFor(dir, false)).flatpaks(DiskScanner()).empty());
}

TEST(LinuxApplications, AddsBothKindsToEveryListOfBundles) {
    TempDir dir;
    dir.writeSize("home/Applications/Big-2.0.AppImage", 500000);
    FlatpakFixture fixture;
    fixture.write(dir, "home/.local/share/flatpak");
    // An empty Info.plist gives no name, so the bundle is listed by its folder name, "Small".
    dir.write("apps/Small.app/Contents/Info.plist", "");
    const InstalledApps bundles(std::vector<std::string>{dir / "apps"}, dir / "home");
    std::vector<std::vector<std::string>> interim;
    const auto apps = scanAllApplications(bundles, LinuxApplications(foldersFor(dir)), false, DiskScanner(), {},
                                          [&](const std::vector<InstalledApp>& list) {
                                              std::vector<std::string> names;
                                              for (const auto& app : list) names.push_back(app.name);
                                              interim.push_back(names);
                                          });
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].name, "Big");
    // Must end the test on failure, because front() on an empty vector is undefined.
    ASSERT_FALSE(interim.empty());
    // The first interim list has the bundle unmeasured but the others already.
    EXPECT_EQ(interim.front(), (std::vector<std::string>{"Big", "Example Notes", "Small"}));
}

// ---------------------------------------------------------------------------
// Removal through the program

TEST(FlatpakUninstall, RunsTheExactRefAndReportsTheProgramsAnswer) {
    struct Case {
        const char* what;
        std::optional<CommandResult> answer;
        Flatpak::UninstallOutcome expected;
    };
    // Exit 0 counts as success and its output is dropped. Otherwise the message is the trimmed
    // standard error or, if that is empty, the status. A time-out is told by its exit code and
    // gets a sentence of its own in place of the runner's text, and no answer at all means the
    // program did not start.
    const std::vector<Case> cases = {
        {"exit 0", CommandResult{0, "Uninstalling…\n", ""}, {true, ""}},
        {"non-zero with standard error",
         CommandResult{1, "", "\nerror: app/org.example.Notes/x86_64/stable not installed\n"},
         {false, "error: app/org.example.Notes/x86_64/stable not installed"}},
        {"non-zero and silent", CommandResult{3, "", ""}, {false, "flatpak ended with status 3."}},
        {"time-out", CommandResult{Shell::timedOutExitCode, "", "timed out after 120.0s"},
         {false, "flatpak did not finish within 120 seconds."}},
        {"not started", std::nullopt, {false, "flatpak could not be started."}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> calls;
        double timeout = 0;
        // The lambda takes the place of the process runner: it records path, arguments and time
        // limit and returns the answer of the case.
        const auto outcome = Flatpak::uninstall(
            "/usr/bin/flatpak", "app/org.example.Notes/x86_64/stable",
            [&](const std::string& path, const std::vector<std::string>& arguments, double limit) {
                std::vector<std::string> call{path};
                call.insert(call.end(), arguments.begin(), arguments.end());
                calls.push_back(call);
                timeout = limit;
                return c.answer;
            });
        EXPECT_EQ(outcome, c.expected) << c.what;
        // Ends the test if the count is wrong, so calls[0] below is known to exist.
        ASSERT_EQ(calls.size(), 1u) << c.what;
        // The complete command is compared. "--user" keeps it to the user's installation,
        // "--noninteractive" keeps it from waiting for an answer nobody could give, and the full
        // ref names one architecture and branch.
        EXPECT_EQ(calls[0], (std::vector<std::string>{"/usr/bin/flatpak", "uninstall", "--user", "--noninteractive",
                                                       "app/org.example.Notes/x86_64/stable"}))
            << c.what;
        EXPECT_EQ(timeout, Flatpak::kUninstallTimeout) << c.what;
    }

    // An id that is not one (an option, a bare id) never reaches the program.
    for (const char* ref : {"--help", "org.example.Notes", "app/--all/x86_64/stable"}) {
        // Set by the runner, so the test can tell a ref refused beforehand from a program that ran
        // and failed. "app/--all/x86_64/stable" has the right four parts, and it is the id that
        // must be refused.
        bool ran = false;
        const auto outcome = Flatpak::uninstall("/usr/bin/flatpak", ref, [&](auto&&...) {
            ran = true;
            return std::optional<CommandResult>(CommandResult{});
        });
        EXPECT_FALSE(outcome.succeeded) << ref;
        EXPECT_FALSE(ran) << ref;
    }
}

}  // namespace
}  // namespace tarnwick
