// The harness every application test relies on: a private bus and private user
// folders for each test.
#include "AppSupport/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

namespace tarnwick {
namespace {

TEST(TestHarnessTest, EachTestHasItsOwnSessionBusAndUserFolders) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));

    // Owning the application's bus name succeeds only on a bus nobody else uses.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    EXPECT_TRUE(bus.registerService(QStringLiteral("com.tarnwick.app")));
    EXPECT_TRUE(bus.unregisterService(QStringLiteral("com.tarnwick.app")));

    const QString home = testing::testHome();
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(QDir::homePath(), home);
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
              home + QStringLiteral("/.config"));
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
              home + QStringLiteral("/.local/share"));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_EQ(runtime, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    EXPECT_FALSE(runtime.startsWith(QStringLiteral("/run/user")));
}

}  // namespace
}  // namespace tarnwick
