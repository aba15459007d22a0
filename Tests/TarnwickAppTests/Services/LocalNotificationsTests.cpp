// The desktop notifier against a fake org.freedesktop.Notifications on the
// test's private bus: replacement by id, the application's name and desktop
// entry, posts that wait for an earlier answer, and the absent service.

#include "Tarnwick/Services/LocalNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

#include "Tarnwick/Services/DiskAlertService.h"

namespace tarnwick::testing {

// A notification server that records each Notify and answers with ids 1, 2, …
class FakeNotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Notify fills this by position, so the fields must stay in the order of its arguments. The
    // list of actions is the one argument that is not kept.
    struct Notification {
        QString appName;
        quint32 replacesId;
        QString icon, title, body;
        QVariantMap hints;
        qint32 timeout;
    };
    // Calls in order of arrival; the tests index into it, so received[2] is the third Notify that
    // reached the server.
    std::vector<Notification> received;
    // Starts at 1 because a replaced id of 0 means "replaces nothing" in the notification
    // protocol.
    quint32 nextId = 1;

  public slots:
    // Qt finds the slot for an incoming call by its name and argument types, so renaming it or
    // changing a type would make the notifier's calls fail instead of being recorded.
    quint32 Notify(const QString& appName, quint32 replacesId, const QString& icon, const QString& title,
                   const QString& body, const QStringList&, const QVariantMap& hints, qint32 timeout) {
        received.push_back({appName, replacesId, icon, title, body, hints, timeout});
        // A replacement keeps its id and uses up no new one: two new posts get 1 and 2, a post
        // replacing 1 gets 1 again, and the next new one gets 3.
        return replacesId != 0 ? replacesId : nextId++;
    }
    // Qt sends the return value as the first output and the reference parameters as the ones after
    // it. Nothing is recorded here, so roundTrip can call it without changing what the tests
    // count.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

namespace {

class LocalNotificationsTest : public ::testing::Test {
  protected:
    // Dropping the connection gives the service name back to the bus, so the test without a server
    // finds none left by an earlier test. This body runs before the server member is destroyed, so
    // the bus no longer reaches a dead object.
    ~LocalNotificationsTest() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    }
    // Runs the fake server on a connection of its own.
    void startServer() {
        // The notifier uses the session connection; with a second one for the server, each call
        // crosses the bus as it would between two programs.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server"));
        // The object is registered before the name is claimed, so a client that sees the name also
        // finds the object behind it.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // Turns the event loop, which the server's slot needs in order to run. It returns true as soon
    // as enough calls are in, so it does not show that no further one follows; it gives up after
    // 10 seconds.
    bool waitForNotifications(std::size_t count) {
        return QTest::qWaitFor([&] { return server.received.size() >= count; }, 10000);
    }
    // A sentinel: a call sent now on the notifier's connection reaches the
    // server after every call sent before it, and its answer comes back after
    // theirs, so once it is in, so are they (answered or failed).
    static bool roundTrip() {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        // Shared with the handler, so an answer that comes after the wait has timed out still
        // writes to a living flag.
        auto answered = std::make_shared<bool>(false);
        // The signal also comes for an error reply, so the round trip ends with true even when no
        // server owns the name.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answered](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            *answered = true;
        });
        return QTest::qWaitFor([answered] { return *answered; }, 10000);
    }

    FakeNotificationServer server;
};

// Posts under two identifiers, then again under the first and under a third, and checks which id
// each call asks to replace.
TEST_F(LocalNotificationsTest, EachIdentifierReplacesItsOwnNotificationById) {
    startServer();
    LocalNotifications notifier(QDBusConnection::sessionBus(), true);
    notifier.post(QStringLiteral("low-disk--"), QStringLiteral("Low disk space"), QStringLiteral("Root has 1 GB free."));
    ASSERT_TRUE(waitForNotifications(1));
    notifier.post(QStringLiteral("what-grew-this-week"), QStringLiteral("What grew this week"), QStringLiteral("x"));
    ASSERT_TRUE(waitForNotifications(2));
    // The wait above shows only that the server got the calls. Without the ids the next low-disk
    // post would have nothing to replace yet.
    ASSERT_TRUE(roundTrip());  // the answers (the ids) are in
    notifier.post(QStringLiteral("low-disk--"), QStringLiteral("Low disk space"), QStringLiteral("Root has 0 B free."));
    notifier.post(QStringLiteral("low-disk-test"), QStringLiteral("Tarnwick"), QStringLiteral("Low-disk alerts are on."));
    ASSERT_TRUE(waitForNotifications(4));

    const auto& r = server.received;
    EXPECT_EQ(r[0].replacesId, 0u);
    EXPECT_EQ(r[1].replacesId, 0u);
    EXPECT_EQ(r[2].replacesId, 1u);  // the first low-disk notification's id
    EXPECT_EQ(r[2].body, QStringLiteral("Root has 0 B free."));
    EXPECT_EQ(r[3].replacesId, 0u);
    for (const auto& n : r) {
        EXPECT_EQ(n.appName, QStringLiteral("Tarnwick"));
        EXPECT_EQ(n.icon, QStringLiteral("com.tarnwick.app"));
        EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.tarnwick.app"));
        // In the notification protocol -1 leaves the display time to the server.
        EXPECT_EQ(n.timeout, -1);
    }
}

// The first post goes out at once, the second waits for its answer, and the third takes the
// second's place. Once id 1 is known, only "third" is sent, replacing 1.
TEST_F(LocalNotificationsTest, PostsWaitingForAnAnswerKeepOnlyTheNewest) {
    startServer();
    LocalNotifications notifier(QDBusConnection::sessionBus(), true);
    const QString id = QStringLiteral("low-disk--");
    notifier.post(id, QStringLiteral("t"), QStringLiteral("first"));
    notifier.post(id, QStringLiteral("t"), QStringLiteral("second"));
    notifier.post(id, QStringLiteral("t"), QStringLiteral("third"));
    ASSERT_TRUE(waitForNotifications(2));
    // The first round trip lets the answer to the second post land (a post
    // that waited for it would be sent then); the second follows such a post.
    ASSERT_TRUE(roundTrip());
    ASSERT_TRUE(roundTrip());
    // The wait accepts two or more, so the exact count is checked here to rule out that "second"
    // was sent too.
    ASSERT_EQ(server.received.size(), 2u);
    EXPECT_EQ(server.received[0].body, QStringLiteral("first"));
    EXPECT_EQ(server.received[1].body, QStringLiteral("third"));
    EXPECT_EQ(server.received[1].replacesId, 1u);
}

TEST_F(LocalNotificationsTest, TheTestNotificationReachesTheServerOnceAuthorized) {
    startServer();
    auto notifier = std::make_shared<LocalNotifications>(QDBusConnection::sessionBus(), true);
    bool granted = false;
    notifier->requestAuthorization([&](bool answer) { granted = answer; });
    // Only a positive answer ends this wait early; a refusal leaves the flag false and fails after
    // 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted; }, 10000));

    DiskAlertService alerts(*notifier);
    alerts.sendTestNotification();
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(server.received[0].title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(server.received[0].body, QStringLiteral("Low-disk alerts are on."));
}

TEST_F(LocalNotificationsTest, WithoutAServerNothingIsPostedAndNothingIsAuthorized) {
    LocalNotifications notifier(QDBusConnection::sessionBus(), true);
    bool ran = false;
    // Empty means not answered yet, which a plain bool could not tell apart from a refusal.
    std::optional<bool> granted;
    notifier.whenAuthorized([&] { ran = true; });
    notifier.requestAuthorization([&](bool answer) { granted = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 10000));
    EXPECT_FALSE(*granted);
    // Gives an action that was wrongly let through the time to run before the check below.
    ASSERT_TRUE(roundTrip());
    EXPECT_FALSE(ran);
}

// The server is running here, so an empty record shows that the notifier itself held the post
// back, not that nobody was listening.
TEST_F(LocalNotificationsTest, AnUnavailableNotifierPostsNothingAndRunsActionsAtOnce) {
    startServer();
    LocalNotifications notifier(QDBusConnection::sessionBus(), false);
    EXPECT_FALSE(notifier.isAvailable());
    bool ran = false;
    notifier.whenAuthorized([&] { ran = true; });
    EXPECT_TRUE(ran);
    std::optional<bool> granted;
    notifier.requestAuthorization([&](bool answer) { granted = answer; });
    // An empty optional does not equal false, so this also demands that the callback has already
    // run, without any turn of the event loop.
    EXPECT_EQ(granted, false);
    notifier.post(QStringLiteral("low-disk-test"), QStringLiteral("Tarnwick"), QStringLiteral("x"));
    // A Notify sent by the post would reach the server before this call, so the record can be
    // checked right after it.
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(server.received.empty());
}

}  // namespace
}  // namespace tarnwick::testing

#include "LocalNotificationsTests.moc"
