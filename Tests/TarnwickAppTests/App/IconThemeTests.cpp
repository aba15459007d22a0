/*
 * Tests how the icon search folders are derived and how they are applied to Qt. The derivation is
 * checked on its own with a made-up environment, while `setUpIconTheme` is checked through the
 * settings of `QIcon`, which the whole process shares. The first test reads what start-up left
 * there, so the last one has to put back what it changes.
 */
#include "Tarnwick/App/IconTheme.h"

#include <gtest/gtest.h>

#include <QIcon>

#include <optional>
#include <string>
#include <string_view>

#include "Support/EnvironmentGuard.h"

namespace tarnwick {
namespace {

// The test main already ran the start-up function, as the program does.
TEST(IconThemeTest, SearchesTheDataFoldersAndChoosesAdwaitaWhenThePlatformNamesNone) {
    const QStringList paths = QIcon::themeSearchPaths();
    EXPECT_TRUE(paths.contains(QStringLiteral("/usr/share/icons"))) << paths.join(u' ').toStdString();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    // This needs an installed theme that has a "folder" icon, not just the right theme name.
    EXPECT_FALSE(QIcon::fromTheme(QStringLiteral("folder")).isNull());
}

// The folders come from the user's base folders: the data home first (its
// variable honoured, not a fixed ~/.local/share), then the data folders.
TEST(IconThemeTest, LooksInTheDataHomeAndThenInTheDataFolders) {
    struct Case {
        const char* what;
        std::optional<std::string> dataHome, dataDirs;
        std::string home;
        QStringList folders;
    };
    // In the third case the relative data home gives way to the default below the home folder, and
    // "share" and "./b" drop out, leaving `/opt/a`. In the fourth, "share::" has no usable entry,
    // so both default data folders return. The lists are compared in order.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, "/home/ann",
         {"/home/ann/.local/share/icons", "/usr/local/share/icons", "/usr/share/icons"}},
        {"both set, one entry twice", "/data/ann", "/opt/a:/opt/b/:/opt/a", "/home/ann",
         {"/data/ann/icons", "/opt/a/icons", "/opt/b/icons"}},
        {"relative entries left out", "relative/share", "share:/opt/a:./b", "/home/ann",
         {"/home/ann/.local/share/icons", "/opt/a/icons"}},
        {"no usable entry", std::nullopt, "share::", "/home/ann",
         {"/home/ann/.local/share/icons", "/usr/local/share/icons", "/usr/share/icons"}},
        {"no home folder", std::nullopt, "/opt/a", "", {"/opt/a/icons"}},
    };
    for (const Case& c : cases) {
        // The variables come from the case, so the machine's own environment cannot change the
        // result.
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_DATA_HOME") return c.dataHome;
            if (std::string_view(name) == "XDG_DATA_DIRS") return c.dataDirs;
            return std::nullopt;
        };
        EXPECT_EQ(iconThemeFolders(platform::BaseFolders::forHome(c.home, environment)), c.folders)
            << c.what;
    }
}

TEST(IconThemeTest, AddsEachFolderOnceAndKeepsAThemeThePlatformNamed) {
    const QString before = QIcon::themeName();
    const QStringList pathsBefore = QIcon::themeSearchPaths();
    const testing::EnvironmentGuard dataDirs("XDG_DATA_DIRS", "/opt/a:/opt/b:/opt/a");
    const testing::EnvironmentGuard dataHome("XDG_DATA_HOME", "/opt/ann-data");
    QIcon::setThemeName(QStringLiteral("SomeTheme"));

    setUpIconTheme();
    // The second call must add nothing, just as the repeated `/opt/a` must not.
    setUpIconTheme();

    const QStringList paths = QIcon::themeSearchPaths();
    EXPECT_EQ(paths.count(QStringLiteral("/opt/a/icons")), 1);
    EXPECT_EQ(paths.count(QStringLiteral("/opt/b/icons")), 1);
    EXPECT_EQ(paths.count(QStringLiteral("/opt/ann-data/icons")), 1);
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("SomeTheme"));

    // "hicolor" is the common fallback theme and is treated as no choice, so Adwaita replaces it,
    // whereas "SomeTheme" stayed.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    setUpIconTheme();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    // The `EXPECT` checks above do not end the test when they fail, so the old settings are
    // restored even then.
    QIcon::setThemeName(before);
    QIcon::setThemeSearchPaths(pathsBefore);
}

}  // namespace
}  // namespace tarnwick
