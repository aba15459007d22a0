#include "Tarnwick/Services/DefaultsChanges.h"
#include "Tarnwick/Services/FileChanges.h"

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/BackgroundDrain.h"
#include "Support/LinkedFiles.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Store/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <mutex>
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

    // The first write's folder events all came in one read of the watch;
    // what they queued runs now, so the next notice is the second write's.
    testing::runQueuedCalls();
    spy.clear();
    other.set("com.tarnwick.theme", "light");
    ASSERT_TRUE(other.flush().ok());  // replaced by a rename again
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 5000));
}

// A settings file that is a symbolic link is watched where it leads: another
// program replacing the file there (a dotfiles checkout) is noticed, though
// the link's own folder does not change.
TEST(DefaultsChangesTest, AFileThatIsALinkIsWatchedWhereItLeads) {
    testing::TempDir dir;
    const testing::LinkedFile file =
        testing::makeLinkedFile(dir, "config/Tarnwick", "settings.json", testing::LinkShape::chain, "{}\n", 0600);
    auto store = std::make_shared<SettingsStore>(file.link);
    DefaultsChanges changes(store);
    QSignalSpy spy(&changes, &DefaultsChanges::defaultsChanged);

    const std::string replacement = file.target + ".new";
    dir.write(replacement.substr(dir.path().size() + 1), "{\"com.tarnwick.theme\": \"dark\"}\n");
    ASSERT_EQ(std::rename(replacement.c_str(), file.target.c_str()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 5000));
    EXPECT_EQ(store->stringValue("com.tarnwick.theme"), "dark");
}

// The watcher's subscription ends with it, and a notification that was
// already under way on a writer thread when it went reaches nothing.
TEST(DefaultsChangesTest, NothingReachesTheWatcherOnceItIsGone) {
    testing::TempDir dir;
    auto store = std::make_shared<SettingsStore>(dir / "settings.json");
    // A subscriber ahead of the watcher's that holds the writer inside the
    // notification until the watcher is gone.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    const auto holder = store->subscribe([&](std::string_view) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    QObject receiver;
    int received = 0;
    std::thread writer;
    {
        DefaultsChanges changes(store);
        EXPECT_EQ(store->subscriberCount(), 2u);
        QObject::connect(&changes, &DefaultsChanges::defaultsChanged, &receiver, [&] { ++received; });
        writer = std::thread([&] { store->set("tw.a", 1); });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    EXPECT_EQ(store->subscriberCount(), 1u);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    writer.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received, 0);
    store->unsubscribe(holder);
}

}  // namespace
}  // namespace tarnwick
