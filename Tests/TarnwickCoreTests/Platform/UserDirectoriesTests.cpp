#include "TarnwickCore/Platform/UserDirectories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "Support/EnvironmentGuard.h"
#include "Support/TempDir.h"

namespace tarnwick {
namespace {

TEST(UserDirectoriesTests, ReadsTheUserDirsFileWithFallbacks) {
    testing::TempDir dir;
    dir.write("user-dirs.dirs",
              "# This file is written by xdg-user-dirs-update\n"
              "  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
              "XDG_DOWNLOAD_DIR=\"/srv/T\\\"l\\\\dl/\"\n"
              "XDG_DOCUMENTS_DIR=relative/ignored\n"
              "XDG_PICTURES_DIR=\"$HOMEpictures\"\n"
              "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
              "not a line\n"
              "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n");
    const UserDirectories dirs = UserDirectories::load("/home/ann/", dir / "user-dirs.dirs");
    EXPECT_EQ(dirs.home, "/home/ann");
    EXPECT_EQ(dirs.desktop, "/home/ann/Desk top");     // the later line wins
    EXPECT_EQ(dirs.downloads, "/srv/T\"l\\dl");        // escapes read, trailing "/" dropped
    EXPECT_EQ(dirs.documents, "/home/ann/Documents");  // unusable values fall back
    EXPECT_EQ(dirs.pictures, "/home/ann/Pictures");
    EXPECT_EQ(dirs.music, "/home/ann/Musik");
    EXPECT_EQ(dirs.standardFolders(),
              (std::vector<std::string>{"/home/ann/Desk top", "/srv/T\"l\\dl", "/home/ann/Documents",
                                        "/home/ann/Pictures", "/home/ann/Musik", "/home/ann/Filme",
                                        "/home/ann/Templates", "/home/ann/Public"}));
}

// Files that are no user-directories file: a FIFO (an open that waits for a
// writer would hold the caller for good), a link to /dev/zero (a read that
// never ends) and a file over the cap whose first line names a folder. Each
// reads as absent, through the file path the folder set gives, at once.
TEST(UserDirectoriesTests, AFileThatIsNoSettingsFileReadsAsAbsentWithoutWaiting) {
    struct Case {
        const char* what;
        void (*build)(const testing::TempDir&);
    };
    const Case cases[] = {
        {"a FIFO", [](const testing::TempDir& d) { d.fifo("config/user-dirs.dirs"); }},
        {"a link to /dev/zero", [](const testing::TempDir& d) { d.symlink("/dev/zero", "config/user-dirs.dirs"); }},
        {"a file over the cap",
         [](const testing::TempDir& d) {
             d.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Big\"\n# " +
                                                  std::string(UserDirectories::kMaximumFileBytes, 'x') + "\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        dir.mkdir("config");
        c.build(dir);
        const testing::EnvironmentGuard config("XDG_CONFIG_HOME", dir / "config");
        auto reading = std::async(std::launch::async, [] { return UserDirectories::forHome("/home/ann"); });
        // Only a watchdog for a read that waits: a reader stuck on the FIFO
        // is let go by a writer that comes and goes, and the case fails.
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waited";
            const int writer = ::open((dir / "config/user-dirs.dirs").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const UserDirectories dirs = reading.get();
        EXPECT_EQ(dirs.downloads, "/home/ann/Downloads");
        EXPECT_EQ(dirs.documents, "/home/ann/Documents");
    }
}

TEST(UserDirectoriesTests, MissingFileAndUnknownHome) {
    const UserDirectories fallback = UserDirectories::load("/home/bo", "/nonexistent/user-dirs");
    EXPECT_EQ(fallback.desktop, "/home/bo/Desktop");
    EXPECT_EQ(fallback.downloads, "/home/bo/Downloads");
    EXPECT_EQ(fallback.music, "/home/bo/Music");

    testing::TempDir dir;
    dir.write("dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/dl\"\n");
    const UserDirectories homeless = UserDirectories::load("", dir / "dirs");
    EXPECT_EQ(homeless.home, std::nullopt);
    EXPECT_EQ(homeless.desktop, std::nullopt);  // needs the home folder
    EXPECT_EQ(homeless.downloads, "/dl");
    EXPECT_EQ(homeless.pictures, std::nullopt);
}

TEST(UserDirectoriesTests, FilePathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    EXPECT_EQ(UserDirectories::userDirsFilePath("/home/ann"), "/cfg/user-dirs.dirs");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(UserDirectories::userDirsFilePath("/home/ann"), "/home/ann/.config/user-dirs.dirs");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDirectories::userDirsFilePath("/home/ann"), "/home/ann/.config/user-dirs.dirs");
    EXPECT_EQ(UserDirectories::userDirsFilePath(""), "");
    if (saved) setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
}

// The Downloads cards and preset look only in a folder of its own inside the
// home; a home reached through a link keeps its folders.
TEST(UserDirectoriesTests, AFolderCountsOnlyInsideTheHome) {
    testing::TempDir base;
    base.mkdir("real/T\u00e9l\u00e9chargements");
    base.mkdir("elsewhere");
    base.symlink(base / "real", "link");
    base.symlink(base / "elsewhere", "real/Away");
    base.symlink(base / "real", "real/Loop");
    struct Case {
        const char* name;
        std::string home;
        std::string folder;
        bool counts;
    };
    const Case cases[] = {
        {"inside", base / "real", base / "real/T\u00e9l\u00e9chargements", true},
        {"not made yet", base / "real", base / "real/Downloads", true},
        {"inside the linked home, as written", base / "link", base / "link/T\u00e9l\u00e9chargements", true},
        {"inside the linked home, resolved", base / "link", base / "real/T\u00e9l\u00e9chargements", true},
        {"not made yet in the linked home", base / "link", base / "link/Downloads", true},
        {"a link inside the home, leading out", base / "real", base / "real/Away", true},
        {"the home itself", base / "real", base / "real", false},
        {"the linked home itself", base / "link", base / "real", false},
        {"a link to the home", base / "real", base / "real/Loop", false},
        {"the home through \"..\"", base / "real", base / "real/T\u00e9l\u00e9chargements/..", false},
        {"a folder holding the home", base / "real", base.path(), false},
        {"the root", base / "real", "/", false},
        {"outside", base / "real", base / "elsewhere", false},
        {"beside, sharing the prefix", base / "real", base / "realm", false},
    };
    for (const Case& c : cases) {
        UserDirectories dirs;
        dirs.home = c.home;
        EXPECT_EQ(dirs.insideHome(c.folder), c.counts ? std::optional<std::string>(c.folder) : std::nullopt)
            << c.name;
    }
    UserDirectories homeless;
    EXPECT_EQ(homeless.insideHome(base / "real/x"), std::nullopt);
    UserDirectories dirs;
    dirs.home = base / "real";
    EXPECT_EQ(dirs.insideHome(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
