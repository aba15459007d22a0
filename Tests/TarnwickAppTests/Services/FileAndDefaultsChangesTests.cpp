#include "Tarnwick/Services/DefaultsChanges.h"
#include "Tarnwick/Services/FileChanges.h"

#include "AppSupport/AppTestEnvironment.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Store/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace tarnwick {
namespace {

TEST(FileChangesTest, PostsFromAnyThreadArriveQueuedOnTheGuiThread) {
    FileChanges changes;
    QSignalSpy spy(&changes, &FileChanges::tarnwickDidChangeFiles);
    QThread* receivedOn = nullptr;
    auto connection = QObject::connect(&changes, &FileChanges::tarnwickDidChangeFiles,
                                       [&] { receivedOn = QThread::currentThread(); });
    changes.post();
    std::thread([&] { changes.post(); }).join();
    EXPECT_EQ(spy.count(), 0);  // never within the call

    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 5000));
    EXPECT_EQ(receivedOn, QCoreApplication::instance()->thread());
    QObject::disconnect(connection);
}

TEST(DefaultsChangesTest, WritesFromOtherThreadsAreFoldedIntoOneQueuedSignal) {
    testing::TempDir dir;
    auto store = std::make_shared<SettingsStore>(dir / "Tarnwick/settings.json");
    DefaultsChanges changes(store);
    QSignalSpy spy(&changes, &DefaultsChanges::defaultsChanged);

    std::thread([&] {
        for (int i = 0; i < 3; ++i) store->set("tw.count", i);
    }).join();
    EXPECT_EQ(spy.count(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST(DefaultsChangesTest, AnotherProgramReplacingTheFileIsNoticed) {
    testing::TempDir dir;
    auto store = std::make_shared<SettingsStore>(dir / "Tarnwick/settings.json");
    DefaultsChanges changes(store);  // the folder does not exist yet
    QSignalSpy spy(&changes, &DefaultsChanges::defaultsChanged);

    // Another program: its own store over the same file, with no subscription here.
    SettingsStore other(store->filePath());
    other.set("com.tarnwick.theme", "dark");
    ASSERT_TRUE(other.flush().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 5000));

    spy.clear();
    QTest::qWait(50);
    spy.clear();
    other.set("com.tarnwick.theme", "light");
    ASSERT_TRUE(other.flush().ok());  // replaced by a rename again
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 5000));
}

TEST(DefaultsChangesTest, NoSignalAfterTheWatcherIsGone) {
    testing::TempDir dir;
    auto store = std::make_shared<SettingsStore>(dir / "settings.json");
    int received = 0;
    {
        DefaultsChanges changes(store);
        QObject::connect(&changes, &DefaultsChanges::defaultsChanged, [&] { ++received; });
        store->set("tw.a", 1);
    }
    store->set("tw.a", 2);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace tarnwick
