#include "TarnwickCore/Platform/UserHome.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/EnvironmentGuard.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Reclaim/LinuxApplications.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Store/SupportPaths.h"

namespace tarnwick {
namespace {

using testing::EnvironmentGuard;

TEST(XdgBaseFolders, OnlyAnAbsoluteFolderOtherThanTheRootOrTheHomeCounts) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> usable;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"relative/config", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"/.", std::nullopt},
        {"/home/ann", std::nullopt},
        {"/home/ann/", std::nullopt},
        {"/home//ann/.", std::nullopt},
        {"/home/ann/x/..", std::nullopt},
        {"/home/ann/.config", "/home/ann/.config"},
        {"/home/ann/.config/", "/home/ann/.config"},
        {"/home/ann/./cfg//", "/home/ann/cfg"},
        {"/home", std::nullopt},
        {"/home/", std::nullopt},
        {"/home/ann/x/../..", std::nullopt},
        {"/home/anna", "/home/anna"},
        {"/data/share", "/data/share"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::usableXdgBaseValue(c.value, "/home/ann/"), c.usable) << c.value.value_or("(unset)");
        EXPECT_EQ(platform::xdgBaseFolderFrom(c.value, "/home/ann", ".config"), c.usable.value_or("/home/ann/.config"))
            << c.value.value_or("(unset)");
    }
}

// A home that is a link names one folder by two paths: a variable set to the
// home's real path, or to a folder holding it, is the home (or more) all the
// same, and every base folder falls back to its default below the home.
TEST(XdgBaseFolders, AHomeReachedThroughALinkIsRefusedByItsRealPath) {
    const testing::TempDir dir;
    dir.mkdir("disk/users/ann/.cache");
    dir.mkdir("disk/users/ann/Documents");
    dir.symlink(dir / "disk/users/ann", "home");
    const std::string home = dir / "home";
    const std::string real = dir / "disk/users/ann";
    struct Case {
        std::string value;
        std::optional<std::string> usable;
    };
    const std::vector<Case> cases = {
        {real, std::nullopt},
        {real + "/", std::nullopt},
        {dir / "disk/users", std::nullopt},
        {dir / "disk", std::nullopt},
        {home, std::nullopt},
        {real + "/.cache", real + "/.cache"},
        {home + "/.cache", home + "/.cache"},
        {real + "/Documents", real + "/Documents"},
        {dir / "disk/users/ann2", dir / "disk/users/ann2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::usableXdgBaseValue(c.value, home), c.usable) << c.value;
        // The home as its real path, the value as the link: the same answer.
        EXPECT_EQ(platform::usableXdgBaseValue(c.value, real).has_value(), c.usable.has_value())
            << c.value;
    }

    const auto environment = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_CACHE_HOME") return real;
        if (std::string_view(name) == "XDG_DATA_HOME") return dir / "disk/users";
        return std::nullopt;
    };
    const platform::BaseFolders folders = platform::BaseFolders::forHome(home, environment);
    EXPECT_EQ(folders.cacheHome, home + "/.cache");
    EXPECT_EQ(folders.dataHome, home + "/.local/share");
    // The user caches card measures the cache folder, never the whole home.
    EXPECT_EQ(SpaceSaverProbe(folders, 0).cacheHome, home + "/.cache");
}

// $XDG_DATA_DIRS: each entry by the one rule (relative ones, "/" and the
// home left out), each once, in order; the default when nothing is usable.
TEST(XdgBaseFolders, TheDataFoldersKeepTheirOrderAndOnlyUsableEntries) {
    const std::vector<std::string> kDefault = {"/usr/local/share", "/usr/share"};
    const struct {
        std::optional<std::string> value;
        std::vector<std::string> dataDirs;
    } cases[] = {
        {std::nullopt, kDefault},
        {"", kDefault},
        {"share:./x::", kDefault},
        {"/:/home/ann/", kDefault},
        {"/opt/b:/opt/a/", {"/opt/b", "/opt/a"}},
        {"/opt/a:relative:/opt//b/.:/opt/a:/home/ann", {"/opt/a", "/opt/b"}},
    };
    for (const auto& c : cases) {
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == "XDG_DATA_DIRS" ? c.value : std::nullopt;
        };
        EXPECT_EQ(platform::BaseFolders::forHome("/home/ann", environment).dataDirs, c.dataDirs)
            << c.value.value_or("(unset)");
    }
}

// Every place that reads an XDG base variable reads it by the one rule: set
// to "/" or to the home, each gives the default below the home.
TEST(XdgBaseFolders, EveryReaderTakesTheRootOrTheHomeAsUnset) {
    const std::string home = "/home/ann";
    const EnvironmentGuard homeGuard("HOME", home);
    for (const std::string& value : {std::string("/"), home, home + "/"}) {
        SCOPED_TRACE(value);
        const EnvironmentGuard config("XDG_CONFIG_HOME", value);
        const EnvironmentGuard data("XDG_DATA_HOME", value);
        const EnvironmentGuard cache("XDG_CACHE_HOME", value);
        const EnvironmentGuard state("XDG_STATE_HOME", value);

        EXPECT_EQ(SettingsStore::defaultFilePath(), "/home/ann/.config/Tarnwick/settings.json");
        EXPECT_EQ(supportFolder(), "/home/ann/.local/share/Tarnwick");
        EXPECT_EQ(platform::homeTrashFolder(home), "/home/ann/.local/share/Trash");
        EXPECT_EQ(UserDirectories::userDirsFilePath(home), "/home/ann/.config/user-dirs.dirs");

        const SpaceSaverProbe probe(home, 0);
        EXPECT_EQ(probe.cacheHome, "/home/ann/.cache");
        EXPECT_EQ(probe.configHome, "/home/ann/.config");
        EXPECT_EQ(probe.dataHome, "/home/ann/.local/share");

        const LinuxAppFolders folders = LinuxAppFolders::forHome(home);
        EXPECT_EQ(folders.configHome, "/home/ann/.config");
        EXPECT_EQ(folders.dataHome, "/home/ann/.local/share");
        EXPECT_EQ(folders.cacheHome, "/home/ann/.cache");
        EXPECT_EQ(folders.stateHome, "/home/ann/.local/state");
    }
}

}  // namespace
}  // namespace tarnwick
