#include "Tarnwick/App/IconTheme.h"

#include <gtest/gtest.h>

#include <QIcon>

namespace tarnwick {
namespace {

// The test main already ran the start-up function, as the program does.
TEST(IconThemeTest, SearchesTheDataFoldersAndChoosesAdwaitaWhenThePlatformNamesNone) {
    const QStringList paths = QIcon::themeSearchPaths();
    EXPECT_TRUE(paths.contains(QStringLiteral("/usr/share/icons"))) << paths.join(u' ').toStdString();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    EXPECT_FALSE(QIcon::fromTheme(QStringLiteral("folder")).isNull());
}

TEST(IconThemeTest, AddsEachFolderOnceAndKeepsAThemeThePlatformNamed) {
    const QString before = QIcon::themeName();
    const QStringList pathsBefore = QIcon::themeSearchPaths();
    const QByteArray dataDirsBefore = qgetenv("XDG_DATA_DIRS");
    QIcon::setThemeName(QStringLiteral("SomeTheme"));
    qputenv("XDG_DATA_DIRS", "/opt/a:/opt/b:/opt/a");

    setUpIconTheme();
    setUpIconTheme();

    const QStringList paths = QIcon::themeSearchPaths();
    EXPECT_EQ(paths.count(QStringLiteral("/opt/a/icons")), 1);
    EXPECT_EQ(paths.count(QStringLiteral("/opt/b/icons")), 1);
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("SomeTheme"));

    QIcon::setThemeName(QStringLiteral("hicolor"));
    setUpIconTheme();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    QIcon::setThemeName(before);
    QIcon::setThemeSearchPaths(pathsBefore);
    if (dataDirsBefore.isNull()) {
        qunsetenv("XDG_DATA_DIRS");
    } else {
        qputenv("XDG_DATA_DIRS", dataDirsBefore);
    }
}

}  // namespace
}  // namespace tarnwick
