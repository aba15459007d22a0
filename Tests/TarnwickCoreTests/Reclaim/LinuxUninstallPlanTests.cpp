/*
 * Checks what removing a Linux application would offer for deletion, and which processes count as
 * running it, against homes and a process tree built in a temporary directory. The uninstall tests
 * write files first, describe the application by hand as an InstalledApp, then ask a
 * LinuxUninstaller built on that home's folders for leftovers or a whole plan. Results are
 * compared as paths relative to the temporary directory, so expectations do not depend on where it
 * lies. Much of the coverage is negative: data that merely shares a name with an application must
 * stay out. The last test needs no uninstaller and matches fixture processes to applications.
 */
#include "TarnwickCore/Reclaim/LinuxUninstallPlan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Support/TempDir.h"
#include "TarnwickCore/Reclaim/ApplicationProcesses.h"
#include "TarnwickCore/Platform/ProcessTable.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// The lookup answers nothing for every variable, so XDG settings of the machine running the tests
// cannot leak in and the folders fall back to their defaults below home, such as .config and
// .cache.
LinuxAppFolders homeFolders(const TempDir& dir) {
    return LinuxAppFolders::forHome(dir / "home", [](const char*) { return std::optional<std::string>(); });
}

// Nothing is created at the path, so the sizes set here are the only ones a test can get for this
// application. The name without its space, ExampleNotes, differs from the id, which lets a test
// tell a match by name from a match by id.
InstalledApp flatpakApp(const TempDir& dir) {
    InstalledApp app;
    app.path = dir / "home/.local/share/flatpak/app/org.example.Notes";
    app.name = "Example Notes";
    app.bundleIdentifier = "org.example.Notes";
    app.kind = ApplicationKind::flatpak;
    app.size = 7000;
    app.allocatedSize = 8192;
    app.flatpakRef = "app/org.example.Notes/x86_64/stable";
    return app;
}

// No identifier is set, so leftovers can be found through the name alone. The file is not created
// either: a test that has it measured must write it first.
InstalledApp appImage(const TempDir& dir, const std::string& file, const std::string& name) {
    InstalledApp app;
    app.path = dir / ("home/Applications/" + file);
    app.name = name;
    app.kind = ApplicationKind::appImage;
    return app;
}

// Keying by path sorts the results, which makes them comparable whatever order the folders were
// searched in. If a path came twice, the later item would replace the earlier one.
std::map<std::string, LeftoverItem> byRelativePath(const TempDir& dir, const std::vector<LeftoverItem>& items) {
    std::map<std::string, LeftoverItem> found;
    // The extra 1 drops the slash after the directory: with /tmp/a, six characters long,
    // /tmp/a/home/x is cut at 7 and becomes home/x. This holds only for paths below the directory,
    // since the prefix is not compared.
    for (const LeftoverItem& item : items) found[item.path.substr(dir.path().size() + 1)] = item;
    return found;
}

TEST(LinuxLeftovers, FindsEachKindByIdOrNameInItsFolder) {
    TempDir dir;
    // By id, any case.
    dir.writeSize("home/.config/org.example.notes/settings.ini", 10);
    dir.writeSize("home/.local/share/org.example.Notes/db", 20);
    dir.writeSize("home/.cache/ORG.EXAMPLE.NOTES/thumbs", 30);
    dir.writeSize("home/.local/state/org.example.Notes/log", 40);
    dir.writeSize("home/.var/app/org.example.Notes/data/x", 50);
    dir.write("home/.local/share/applications/org.example.Notes.desktop", "[Desktop Entry]\n");
    dir.write("home/.config/autostart/org.example.Notes.desktop", "[Desktop Entry]\n");
    // By the name without its spaces.
    dir.writeSize("home/.config/ExampleNotes/more", 60);
    dir.write("home/.local/share/applications/examplenotes.desktop", "[Desktop Entry]\n");
    // Not leftovers: a file where folders are looked for, a near name, a
    // container by name, one level too deep, a folder where desktop entries are.
    dir.write("home/.config/org.example.Notes.conf", "x");
    dir.write("home/.config/org.example.Notesx/a", "x");
    // The same name is accepted under .config above; under .var/app only the id counts.
    dir.writeSize("home/.var/app/ExampleNotes/x", 5);
    dir.writeSize("home/.config/other/org.example.Notes/x", 5);
    dir.mkdir("home/.config/autostart/ExampleNotes.desktop");

    const LinuxUninstaller uninstaller(homeFolders(dir));
    const auto found = byRelativePath(dir, uninstaller.leftovers(flatpakApp(dir)));
    const std::map<std::string, LeftoverKind> expected = {
        {"home/.config/org.example.notes", LeftoverKind::preferences},
        {"home/.config/ExampleNotes", LeftoverKind::preferences},
        {"home/.local/share/org.example.Notes", LeftoverKind::applicationSupport},
        {"home/.cache/ORG.EXAMPLE.NOTES", LeftoverKind::caches},
        {"home/.local/state/org.example.Notes", LeftoverKind::savedState},
        {"home/.var/app/org.example.Notes", LeftoverKind::container},
        {"home/.local/share/applications/org.example.Notes.desktop", LeftoverKind::applicationScripts},
        {"home/.local/share/applications/examplenotes.desktop", LeftoverKind::applicationScripts},
        {"home/.config/autostart/org.example.Notes.desktop", LeftoverKind::launchAgent},
    };
    // Found by the name, not the id: the name may belong to the
    // distribution's own program of that name, so these start unchecked.
    const std::set<std::string> byName = {"home/.config/ExampleNotes",
                                          "home/.local/share/applications/examplenotes.desktop"};
    // Equal counts together with the lookup of each expected path below rule out extra finds.
    // Stopping here on a mismatch also keeps the loop from reporting the same cause again.
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [path, kind] : expected) {
        // Must stop the test on a missing path, because at() below would throw.
        ASSERT_TRUE(found.count(path)) << path;
        EXPECT_EQ(found.at(path).kind, kind) << path;
        EXPECT_EQ(found.at(path).startsUnchecked, byName.contains(path)) << path;
    }
}

// A match by id starts checked and a match by name alone starts unchecked, even within one
// application: VLC gets both kinds here.
TEST(LinuxLeftovers, AFlatpakNamedLikeANativeProgramLeavesThatProgramsDataUnchecked) {
    TempDir dir;
    dir.writeSize("home/.config/vlc/vlcrc", 10);
    dir.writeSize("home/.local/share/Steam/steamapps/x", 20);
    // The inner config/vlc is part of the container and is not expected as an item of its own;
    // only the folder named by the id is.
    dir.writeSize("home/.var/app/org.videolan.VLC/config/vlc/vlcrc", 30);
    dir.writeSize("home/.cache/org.videolan.VLC/x", 40);
    InstalledApp vlc = flatpakApp(dir);
    vlc.name = "VLC";
    vlc.bundleIdentifier = "org.videolan.VLC";
    // No folder named by this id is written, so the single find rests on the name and has to start
    // unchecked.
    InstalledApp steam = flatpakApp(dir);
    steam.name = "Steam";
    steam.bundleIdentifier = "com.valvesoftware.Steam";
    const LinuxUninstaller uninstaller(homeFolders(dir));
    struct Case {
        // Points at the locals above, which outlive the list of cases.
        const InstalledApp* app;
        std::map<std::string, bool> uncheckedByPath;
    };
    const std::vector<Case> cases = {
        {&vlc,
         {{"home/.config/vlc", true},
          {"home/.var/app/org.videolan.VLC", false},
          {"home/.cache/org.videolan.VLC", false}}},
        {&steam, {{"home/.local/share/Steam", true}}},
    };
    for (const Case& c : cases) {
        // Comparing whole maps catches a missing path, an extra path and a wrong flag in one step.
        std::map<std::string, bool> unchecked;
        for (const auto& [path, item] : byRelativePath(dir, uninstaller.leftovers(*c.app))) {
            unchecked[path] = item.startsUnchecked;
        }
        EXPECT_EQ(unchecked, c.uncheckedByPath) << c.app->name;
    }
}

TEST(LinuxLeftovers, AnAppImagesLeftoversStartUncheckedAndHaveNoContainer) {
    TempDir dir;
    dir.writeSize("home/Applications/nvim.appimage", 100);
    dir.writeSize("home/.config/nvim/init.lua", 10);
    dir.writeSize("home/.local/share/nvim/site/x", 10);
    // Matches the name exactly, yet must not be found: the count of two below leaves room for the
    // .config and .local/share folders only.
    dir.writeSize("home/.var/app/nvim/x", 10);
    const auto found =
        byRelativePath(dir, LinuxUninstaller(homeFolders(dir)).leftovers(appImage(dir, "nvim.appimage", "nvim")));
    ASSERT_EQ(found.size(), 2u);
    for (const auto& [path, item] : found) EXPECT_TRUE(item.startsUnchecked) << path;
}

TEST(LinuxLeftovers, KeepOnlyWhatLiesInsideTheFolderItWasFoundIn) {
    struct Case {
        const char* what;
        std::string appName;
        std::function<void(const TempDir&)> build;
        std::vector<std::string> expected;  // relative paths
    };
    const std::vector<Case> cases = {
        {"a link leading into Documents",
         "Notes",
         [](const TempDir& d) {
             // The link itself sits in .config under the right name, but its target lies outside
             // that folder, so it is dropped.
             d.writeSize("home/Documents/notes/keep", 10);
             d.mkdir("home/.config");
             d.symlink(d / "home/Documents/notes", "home/.config/Notes");
         },
         {}},
        {"a link leading to another folder inside the same base",
         "Notes",
         [](const TempDir& d) {
             // The target stays inside .config, so the link is kept. It is reported under its own
             // path, not the target's, and notes-real is not found by itself because its name
             // differs.
             d.writeSize("home/.config/notes-real/x", 10);
             d.symlink(d / "home/.config/notes-real", "home/.config/Notes");
         },
         {"home/.config/Notes"}},
        {"a dangling link", "Notes",
         [](const TempDir& d) {
             d.mkdir("home/.config");
             d.symlink(d / "nowhere", "home/.config/Notes");
         },
         {}},
        {"a base folder kept in a dotfiles folder",
         "Notes",
         [](const TempDir& d) {
             // Here the base is the link. The folder really lies in dotfiles/config, so
             // containment has to be judged against the resolved base; comparing with the written
             // home/.config would lose it.
             d.writeSize("dotfiles/config/Notes/x", 10);
             d.mkdir("home");
             d.symlink(d / "dotfiles/config", "home/.config");
         },
         {"home/.config/Notes"}},
        {"a name the desktop shares among programs, in a place of its own",
         "applications",
         [](const TempDir& d) {
             d.write("home/.local/share/applications/x.desktop", "");
             // Desktop entries live under .local/share, yet the name is refused under .config as
             // well.
             d.writeSize("home/.config/applications/x", 1);
         },
         {}},
        {"a name that is the Flatpak installation or the Trash",
         "flatpak",
         [](const TempDir& d) {
             d.mkdir("home/.local/share/flatpak/app");
             d.mkdir("home/.local/share/Trash/files");
         },
         {}},
        {"Trash", "Trash", [](const TempDir& d) { d.mkdir("home/.local/share/Trash/files"); }, {}},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case keeps files of one from turning up as leftovers in the
        // next.
        TempDir dir;
        c.build(dir);
        const auto found = byRelativePath(
            dir, LinuxUninstaller(homeFolders(dir)).leftovers(appImage(dir, c.appName + ".AppImage", c.appName)));
        std::vector<std::string> paths;
        // The paths arrive in the map's sorted order, so a case expecting several must list them
        // sorted.
        for (const auto& [path, item] : found) paths.push_back(path);
        EXPECT_EQ(paths, c.expected) << c.what;
    }
}

TEST(LinuxLeftovers, ANameNeverReachesSharedOrUserData) {
    // Each case builds a home, sets XDG variables ("$HOME" in a value stands
    // for the home) and looks for the leftovers of an AppImage by its name.
    struct Case {
        const char* what;
        std::string appName;
        // A variable not listed here is reported as unset.
        std::map<std::string, std::string> environment;
        std::function<void(const TempDir&)> build;
        std::vector<std::string> expected;  // relative paths
    };
    const std::vector<Case> cases = {
        {"the desktop's stored passwords", "keyrings", {},
         [](const TempDir& d) { d.writeSize("home/.local/share/keyrings/login.keyring", 10); }, {}},
        {"the desktop's settings", "dconf", {}, [](const TempDir& d) { d.writeSize("home/.config/dconf/user", 10); },
         {}},
        {"the user's services, any case", "SystemD", {},
         [](const TempDir& d) { d.writeSize("home/.config/systemd/user/x.service", 10); }, {}},
        {"fonts in the data folder", "fonts", {}, [](const TempDir& d) { d.writeSize("home/.local/share/fonts/a.ttf", 10); },
         {}},
        {"a data folder set to the home does not make Documents a leftover",
         "Documents",
         {{"XDG_DATA_HOME", "$HOME"}},
         [](const TempDir& d) { d.writeSize("home/Documents/thesis.odt", 10); },
         {}},
        {"a configuration folder set to the home with a slash", "Notes",
         {{"XDG_CONFIG_HOME", "$HOME/"}},
         [](const TempDir& d) { d.writeSize("home/Notes/todo.txt", 10); }, {}},
        {"a configuration folder set to the root", "etc", {{"XDG_CONFIG_HOME", "/"}},
         [](const TempDir& d) { d.mkdir("home"); }, {}},
        {"a place outside the home", "Notes", {{"XDG_CONFIG_HOME", "$HOME/../elsewhere"}},
         [](const TempDir& d) {
             // The home must exist for $HOME/../elsewhere to be reachable, since the system walks
             // through it before going up. The path begins with the home as text but leads to its
             // sibling, so a plain prefix check would accept it.
             d.mkdir("home");
             d.writeSize("elsewhere/Notes/x", 10);
         },
         {}},
        {"a user folder the user keeps in the data folder", "Music",
         {},
         [](const TempDir& d) {
             // The $HOME in this file is written literally; the substitution further down touches
             // only the environment values. The match with the music folder depends on the code
             // under test expanding it.
             d.write("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/.local/share/Music\"\n");
             d.writeSize("home/.local/share/Music/song.ogg", 10);
         },
         {}},
        {"a folder holding a user folder", "Papers",
         {},
         [](const TempDir& d) {
             // The user folder is Papers/Docs, one level below the candidate. Papers itself is not
             // declared anywhere, but removing it would take Docs along.
             d.write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/.local/share/Papers/Docs\"\n");
             d.writeSize("home/.local/share/Papers/Docs/a.txt", 10);
         },
         {}},
        {"a link in a place leading into a user folder", "Notes",
         {},
         [](const TempDir& d) {
             d.writeSize("home/Documents/Notes/x", 10);
             d.mkdir("home/.local/share");
             // The link's name matches, while what it leads to is the whole Documents folder.
             d.symlink(d / "home/Documents", "home/.local/share/Notes");
         },
         {}},
        {"the KDE wallet", "kwalletd", {},
         [](const TempDir& d) { d.writeSize("home/.local/share/kwalletd/kdewallet.kwl", 10); }, {}},
        {"shared themes", "Themes", {}, [](const TempDir& d) { d.writeSize("home/.local/share/themes/T/index.theme", 10); },
         {}},
        {"the shared file types", "mime", {}, [](const TempDir& d) { d.writeSize("home/.local/share/mime/globs2", 10); },
         {}},
        {"shared sounds", "sounds", {}, [](const TempDir& d) { d.writeSize("home/.local/share/sounds/a.oga", 10); }, {}},
        {"the portals' settings", "xdg-desktop-portal", {},
         [](const TempDir& d) { d.writeSize("home/.config/xdg-desktop-portal/portals.conf", 10); }, {}},
        {"container storage", "containers", {},
         [](const TempDir& d) { d.writeSize("home/.local/share/containers/storage/x", 10); }, {}},
        {"the version-control settings", "git", {}, [](const TempDir& d) { d.writeSize("home/.config/git/config", 10); },
         {}},
        {"a folder holding Documents through a link", "Papers",
         {},
         [](const TempDir& d) {
             d.writeSize("home/.local/share/Papers/Docs/thesis.odt", 10);
             // Documents is the link this time and its real place is inside Papers, so the overlap
             // shows only once the user folder is resolved. No user-dirs.dirs is written.
             d.symlink(d / "home/.local/share/Papers/Docs", "home/Documents");
         },
         {}},
        {"a home reached through a link, its user folder named by the real path", "Papers",
         {},
         [](const TempDir& d) {
             // The file names the folder below real, whereas the search starts from home. The two
             // spellings share no prefix, so both must be resolved before they are compared.
             d.write("real/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (d / "real/.local/share/Papers/Docs") + "\"\n");
             d.writeSize("real/.local/share/Papers/Docs/thesis.odt", 10);
             d.symlink(d / "real", "home");
         },
         {}},
        {"an application's own folder is still found", "Notes", {{"XDG_CACHE_HOME", "relative/cache"}},
         [](const TempDir& d) {
             d.writeSize("home/.config/Notes/x", 10);
             // The cache variable holds a relative path, which is ignored in favour of the
             // default, so this folder is expected.
             d.writeSize("home/.cache/Notes/x", 10);
         },
         {"home/.cache/Notes", "home/.config/Notes"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.build(dir);
        const std::string home = dir / "home";
        const LinuxAppFolders folders =
            LinuxAppFolders::forHome(home, [&](const char* name) -> std::optional<std::string> {
                const auto it = c.environment.find(name);
                if (it == c.environment.end()) return std::nullopt;
                std::string value = it->second;
                // Only a leading $HOME is replaced, five characters long: "$HOME/../elsewhere"
                // becomes the home followed by "/../elsewhere", and "$HOME/" keeps its final
                // slash. Values such as "/" pass through unchanged.
                if (value.starts_with("$HOME")) value = home + value.substr(5);
                return value;
            });
        std::vector<std::string> paths;
        // The map holds copies of the items, so the loop may outlive the temporary uninstaller
        // that found them.
        for (const auto& [path, item] :
             byRelativePath(dir, LinuxUninstaller(folders).leftovers(appImage(dir, c.appName + ".AppImage", c.appName)))) {
            paths.push_back(path);
        }
        EXPECT_EQ(paths, c.expected) << c.what;
    }
}

TEST(LinuxUninstallPlan, PutsTheApplicationFirstAndMeasuresFolders) {
    TempDir dir;
    dir.writeSize("home/Applications/Obsidian-1.5.3.AppImage", 100);
    dir.writeSize("home/.config/obsidian/big", 5000);
    dir.writeSize("home/.cache/Obsidian/a", 300);
    const AppUninstallPlan plan = LinuxUninstaller(homeFolders(dir))
                                      .plan(appImage(dir, "Obsidian-1.5.3.AppImage", "Obsidian"), true, DiskScanner());
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].kind, LeftoverKind::bundle);
    // The helper sets no size, so 100 has to come from measuring the file on disk.
    EXPECT_EQ(plan.items[0].size, 100);
    EXPECT_FALSE(plan.items[0].isDirectory);
    EXPECT_FALSE(plan.items[0].startsUnchecked);
    // The folder is lower case and has no version, so it is matched by the name Obsidian, not by
    // the file name. The configuration folder comes before the cache.
    EXPECT_EQ(plan.items[1].path, dir / "home/.config/obsidian");
    EXPECT_EQ(plan.items[1].size, 5000);
    EXPECT_TRUE(plan.items[1].isDirectory);
    EXPECT_EQ(plan.items[2].size, 300);
    EXPECT_EQ(plan.app.name, "Obsidian");

    // A Flatpak's own item is its app folder with the measured deployment's sizes.
    const AppUninstallPlan flatpak = LinuxUninstaller(homeFolders(dir)).plan(flatpakApp(dir), true, DiskScanner());
    // This home holds only Obsidian's folders, none of which match the Flatpak, so its own item
    // stands alone.
    ASSERT_EQ(flatpak.items.size(), 1u);
    EXPECT_EQ(flatpak.items[0].path, flatpakApp(dir).path);
    // The app folder does not exist in this directory; 7000 is carried over from the InstalledApp.
    EXPECT_EQ(flatpak.items[0].size, 7000);
    EXPECT_EQ(flatpak.app.bundleIdentifier, "org.example.Notes");
}

// ---------------------------------------------------------------------------
// The running rule

TEST(ApplicationProcesses, TellEachKindsProcessesFromAFixtureProcessTable) {
    TempDir dir;
    dir.writeSize("home/Applications/Obsidian-1.5.3.AppImage", 10);
    const std::string image = dir / "home/Applications/Obsidian-1.5.3.AppImage";
    const std::string proc = dir / "proc";
    // Takes a std::string because the entries contain NUL bytes, which are written as part of the
    // content.
    const auto environ = [&](int pid, const std::string& entries) {
        dir.write("proc/" + std::to_string(pid) + "/environ", entries);
    };
    using namespace std::string_literals;
    // Entries are separated by NUL as in a real environ file. The s suffix is needed: an ordinary
    // literal turned into a string would end at its first NUL and lose the variables after it.
    environ(10, "HOME=/h\0APPIMAGE="s + image + "\0APPDIR=/tmp/.mount_x\0"s);    // the AppImage's child
    // A search for the text APPIMAGE= would hit the second entry, and one for names starting with
    // APPIMAGE the first. Only a whole name at the start of an entry may match.
    environ(11, "APPIMAGE_X=1\0NOT_APPIMAGE="s + image + "\0"s);                // look-alike variables
    // The right variable with another image's path, so the value has to be compared too.
    environ(12, "APPIMAGE=/other/Tool.AppImage\0"s);
    dir.mkdir("proc/13");
    // This process has no environ file, which leaves the exe link as the only evidence.
    dir.symlink(image, "proc/13/exe");                                           // the image started directly
    dir.write("proc/20/root/.flatpak-info", "[Application]\nname=org.example.Notes\nruntime=x\n");
    // Begins with the id of Notes, so the comparison must cover the whole name.
    dir.write("proc/21/root/.flatpak-info", "[Application]\nname=org.example.NotesPlus\n");
    // The id is right but stands under Instance, and only the name in the Application section
    // counts.
    dir.write("proc/22/root/.flatpak-info", "[Instance]\nname=org.example.Notes\n");

    // A numbered directory is enough to be listed: 13 and 20 to 22 have no environ file.
    EXPECT_EQ(platform::processIDs(proc), (std::vector<pid_t>{10, 11, 12, 13, 20, 21, 22}));
    // The value ends at the next NUL and does not include it.
    EXPECT_EQ(platform::processEnvironmentValue(10, "APPDIR", proc), "/tmp/.mount_x");
    EXPECT_EQ(platform::processEnvironmentValue(11, "APPIMAGE", proc), std::nullopt);

    // Only the process folder is given, pointing the reader at the fixture instead of the system's
    // own /proc; the other fields stay empty.
    const ProcessReader reader{proc, {}, {}, {}};
    InstalledApp obsidian = appImage(dir, "Obsidian-1.5.3.AppImage", "Obsidian");
    InstalledApp notes = flatpakApp(dir);
    std::vector<pid_t> runsImage, runsNotes;
    // Every process is tried against both applications, so one credited to the wrong kind would
    // show up in the other list.
    for (pid_t pid : platform::processIDs(proc)) {
        if (processRunsApplication(pid, obsidian, reader)) runsImage.push_back(pid);
        if (processRunsApplication(pid, notes, reader)) runsNotes.push_back(pid);
    }
    // Process 10 matches through its variable and 13 through its exe link, so either is
    // sufficient.
    EXPECT_EQ(runsImage, (std::vector<pid_t>{10, 13}));
    EXPECT_EQ(runsNotes, (std::vector<pid_t>{20}));
}

}  // namespace
}  // namespace tarnwick
