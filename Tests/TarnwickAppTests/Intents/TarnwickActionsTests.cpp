// The D-Bus actions, called through a QtDBus client on the test's private bus:
// every answer, error name and text, the capture's waiting, the open action's
// hand-over and the introspection data.

#include "Tarnwick/Intents/TarnwickActions.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include "Support/FakeDirectorySource.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/TempDir.h"
#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// What a call answered: the text, or the error's name and message.
struct Answer {
    bool done = false;
    QString text;
    QString errorName;
    QString errorMessage;
};

// Holds every listing of the scans that use it until it is released, so that
// the scans stay running for as long as a test needs.
struct ListingGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Scanner sources over `fake` that wait for the gate before each listing.
    static DirectoryListingSourceFactory sources(const FakeDirectorySource& fake,
                                                 std::shared_ptr<ListingGate> gate) {
        struct Gated final : ForwardingDirectorySource {
            Gated(const FakeDirectorySource& fake, std::shared_ptr<ListingGate> gate)
                : ForwardingDirectorySource(fake.factory()()), gate(std::move(gate)) {}
            bool readEntries(int fd, std::uint64_t device,
                             std::vector<RawDirectoryEntry>& entries) override {
                {
                    std::unique_lock lock(gate->mutex);
                    gate->changed.wait(lock, [this] { return gate->released; });
                }
                return ForwardingDirectorySource::readEntries(fd, device, entries);
            }
            std::shared_ptr<ListingGate> gate;
        };
        return [fake, gate]() -> std::unique_ptr<DirectoryListingSource> {
            return std::make_unique<Gated>(fake, gate);
        };
    }
};

class TarnwickActionsTest : public AppModelFixture {
  protected:
    ~TarnwickActionsTest() override {
        actions.reset();
        // The name goes with the actions: a later test that starts the
        // program on this bus must find it free.
        QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(kTarnwickBusName));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Starts the actions on the bus with the given volumes (and scanner).
    void start(std::vector<VolumeInfo> volumes = {}, std::optional<DiskScanner> scanner = {}) {
        TarnwickActions::Services services;
        services.volumes = [volumes] { return volumes; };
        services.scanner = std::move(scanner);
        services.scanEvent = [this](const std::string& path, ScanFolderEvent event) {
            scanEvents.emplace_back(path, event);
        };
        services.clock = clock;
        services.snapshotsDirectory = snapshots.path();
        services.activate = [this] { ++activations; };
        services.launch = &launch;
        actions = std::make_unique<TarnwickActions>(std::move(services));
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(actions->registerOn(bus));
        ASSERT_TRUE(bus.registerService(QString::fromLatin1(kTarnwickBusName)));
    }

    // Calls a method from a second connection, as another program does.
    std::shared_ptr<Answer> call(const QString& method, const QVariantList& arguments = {},
                                 const QString& interface = QString::fromLatin1(kActionsInterface)) {
        QDBusConnection client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(kTarnwickBusName), QString::fromLatin1(kActionsObjectPath), interface, method);
        message.setArguments(arguments);
        auto answer = std::make_shared<Answer>();
        auto* watcher = new QDBusPendingCallWatcher(client.asyncCall(message, 60000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answer](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            answer->done = true;
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) {
                answer->errorName = reply.errorName();
                answer->errorMessage = reply.errorMessage();
            } else if (!reply.arguments().isEmpty()) {
                answer->text = reply.arguments().first().toString();
            }
        });
        return answer;
    }
    Answer answered(const QString& method, const QVariantList& arguments = {}) {
        auto answer = call(method, arguments);
        EXPECT_TRUE(waitFor([&] { return answer->done; })) << method.toStdString();
        return *answer;
    }

    // The folders of the scan events of one kind, in their order.
    std::vector<std::string> scansThat(ScanFolderEvent event) const {
        std::vector<std::string> paths;
        for (const auto& [path, e] : scanEvents)
            if (e == event) paths.push_back(path);
        return paths;
    }

    TempDir snapshots;
    AppLaunchBridge launch;
    std::unique_ptr<TarnwickActions> actions;
    int activations = 0;
    std::vector<std::pair<std::string, ScanFolderEvent>> scanEvents;
};

// Lets the scans held by `gate` go on when a test ends, before the actions wait for them.
struct ReleaseAtExit {
    std::shared_ptr<ListingGate> gate;
    ~ReleaseAtExit() { gate->release(); }
};

TEST_F(TarnwickActionsTest, FreeSpaceListsEachVolumeOrSaysThereIsNone) {
    start();
    EXPECT_EQ(answered("GetFreeSpace").text, QStringLiteral("No mounted volumes."));
    actions.reset();
    QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(kTarnwickBusName));
    start({testVolume("/", 12'000'000'000, true), testVolume("/mnt/full", 0)});
    EXPECT_EQ(answered("GetFreeSpace").text, QStringLiteral("Root: 12 GB free\nfull: 0 bytes free"));
}

TEST_F(TarnwickActionsTest, ScanFolderListsSizesOnDiskWithTheCountClampedAtZero) {
    start();
    TempDir tree;
    tree.sparse("sparse.img", 50'000'000);  // 50 MB logical, nothing on disk
    tree.writeSize("dense.bin", 20'000);
    tree.writeSize("sub/more.bin", 9'000);
    const Answer listing = answered("ScanFolder", {QString::fromStdString(tree.path()), 10});
    ASSERT_TRUE(listing.errorName.isEmpty()) << listing.errorMessage.toStdString();
    EXPECT_FALSE(listing.text.contains(QStringLiteral("50 MB")));
    EXPECT_TRUE(listing.text.contains(QStringLiteral("dense.bin")));
    EXPECT_TRUE(listing.text.contains(QStringLiteral("sub")));
    EXPECT_TRUE(listing.text.endsWith(QStringLiteral("  total\n")));

    const Answer none = answered("ScanFolder", {QString::fromStdString(tree.path()), -3});
    EXPECT_EQ(none.text.count(QLatin1Char('\n')), 1) << none.text.toStdString();
    EXPECT_TRUE(none.text.endsWith(QStringLiteral("  total\n")));
}

TEST_F(TarnwickActionsTest, ScanFolderErrorsCarryTheirNamesAndTexts) {
    start();
    struct Row {
        QString folder;
        QString name;
        QString message;
    };
    const Row rows[] = {
        {QStringLiteral("relative/path"), QStringLiteral("com.tarnwick.app.Error.ScanFailed"),
         QStringLiteral("The folder could not be scanned.")},
        {QString(), QStringLiteral("com.tarnwick.app.Error.ScanFailed"),
         QStringLiteral("The folder could not be scanned.")},
        {QStringLiteral("/nonexistent/tw"), QStringLiteral("com.tarnwick.app.Error.Failed"),
         QStringLiteral("/nonexistent/tw does not exist.")},
        // Control characters in paths are shown escaped, as the tool shows them.
        {QStringLiteral("/nonexistent/a\nb"), QStringLiteral("com.tarnwick.app.Error.Failed"),
         QStringLiteral("/nonexistent/a\\nb does not exist.")},
    };
    for (const Row& row : rows) {
        const Answer answer = answered("ScanFolder", {row.folder, 10});
        EXPECT_EQ(answer.errorName, row.name) << row.folder.toStdString();
        EXPECT_EQ(answer.errorMessage, row.message);
    }
}

TEST_F(TarnwickActionsTest, AbandonedScansAreCancelledAndNeverHoldUpTheFreeSpace) {
    // More callers than the application has threads, each asking for a scan
    // that cannot finish, then leaving the bus without waiting.
    const int callers = std::max(QThread::idealThreadCount(), TarnwickActions::kScanLanes) + 2;
    auto gate = std::make_shared<ListingGate>();
    ReleaseAtExit releaseAtExit{gate};
    FakeDirectorySource fake;
    for (int i = 0; i < callers; ++i)
        fake.addFolder("/s" + std::to_string(i), {FakeDirectorySource::file("f", 1000)});
    start({}, DiskScanner(ListingGate::sources(fake, gate)));
    std::vector<QString> names;
    for (int i = 0; i < callers; ++i) {
        names.push_back(QStringLiteral("gone-%1").arg(i));
        QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, names.back());
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(kTarnwickBusName), QString::fromLatin1(kActionsObjectPath),
            QString::fromLatin1(kActionsInterface), QStringLiteral("ScanFolder"));
        message.setArguments({QStringLiteral("/s%1").arg(i), 10});
        caller.asyncCall(message);
    }
    ASSERT_TRUE(waitFor([&] { return actions->pendingCalls() == callers; }));
    EXPECT_EQ(scansThat(ScanFolderEvent::started).size(), 2u);
    for (const QString& name : names) QDBusConnection::disconnectFromBus(name);

    // Every scan lane is held, yet the quick call is answered.
    EXPECT_EQ(answered("GetFreeSpace").text, QStringLiteral("No mounted volumes."));

    // Nobody waits any more: the waiting scans are dropped unstarted, the
    // running ones are stopped.
    ASSERT_TRUE(waitFor([&] {
        return static_cast<int>(scansThat(ScanFolderEvent::abandoned).size()) == callers;
    }));
    EXPECT_EQ(actions->pendingCalls(), 0);
    EXPECT_EQ(scansThat(ScanFolderEvent::started).size(), 2u);
    // (A running scan whose worker had not yet begun to list ends at once.)
    EXPECT_GE(static_cast<int>(scansThat(ScanFolderEvent::cancelled).size()), callers - 2);
    // Their listings come back, and the stopped scans end cancelled.
    gate->release();
    ASSERT_TRUE(waitFor([&] {
        return static_cast<int>(scansThat(ScanFolderEvent::cancelled).size()) == callers;
    }));
    EXPECT_TRUE(scansThat(ScanFolderEvent::finished).empty());
    EXPECT_EQ(scansThat(ScanFolderEvent::started).size(), 2u);
}

TEST_F(TarnwickActionsTest, ScansOfOneFolderAreSharedAndTheOthersWaitTheirTurn) {
    auto gate = std::make_shared<ListingGate>();
    ReleaseAtExit releaseAtExit{gate};
    FakeDirectorySource fake;
    fake.addFolder("/a", {FakeDirectorySource::file("big.bin", 3'000'000),
                          FakeDirectorySource::folder("sub")})
        .addFolder("/a/sub", {FakeDirectorySource::folder("deeper")})
        .addFolder("/a/sub/deeper", {FakeDirectorySource::file("f", 40'000)});
    for (const char* folder : {"/b", "/c", "/d"})
        fake.addFolder(folder, {FakeDirectorySource::file("f", 1)});
    start({}, DiskScanner(ListingGate::sources(fake, gate)));
    // Each call is waiting before the next is sent, so they arrive in this order.
    auto send = [&](const char* path, int top, int waiting) {
        auto reply = call("ScanFolder", {QString::fromLatin1(path), top});
        EXPECT_TRUE(waitFor([&] { return actions->pendingCalls() == waiting; }));
        return reply;
    };
    auto tenOfA = send("/a", 10, 1);
    auto b = send("/b", 10, 2);
    auto c = send("/c", 10, 3);
    auto noneOfA = send("/a", 0, 4);
    auto d = send("/d", 10, 5);
    EXPECT_EQ(scansThat(ScanFolderEvent::started), (std::vector<std::string>{"/a", "/b"}));

    gate->release();
    ASSERT_TRUE(waitFor([&] { return tenOfA->done && b->done && c->done && noneOfA->done && d->done; }));
    EXPECT_EQ(scansThat(ScanFolderEvent::started),
              (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(scansThat(ScanFolderEvent::finished).size(), 4u);
    // One scan of /a answered both calls, each with its own count; its
    // first-level folder carries the total of everything below it.
    ASSERT_TRUE(tenOfA->errorName.isEmpty()) << tenOfA->errorMessage.toStdString();
    EXPECT_TRUE(tenOfA->text.contains(QStringLiteral("big.bin")));
    EXPECT_TRUE(tenOfA->text.contains(QRegularExpression(
        QStringLiteral("^41 KB  .* sub$"), QRegularExpression::MultilineOption)))
        << tenOfA->text.toStdString();
    EXPECT_FALSE(tenOfA->text.contains(QStringLiteral("deeper")));
    EXPECT_EQ(noneOfA->text.count(QLatin1Char('\n')), 1) << noneOfA->text.toStdString();
    EXPECT_TRUE(noneOfA->text.endsWith(QStringLiteral("  total\n")));
    EXPECT_EQ(actions->pendingCalls(), 0);
}

TEST_F(TarnwickActionsTest, CaptureWaitsTwoSecondsOnTheClockForTheModelThenGivesUp) {
    start();
    auto answer = call("CaptureSnapshot");
    ASSERT_TRUE(waitFor([&] { return actions->pendingCalls() == 1; }));
    clock->advance(1900ms);
    // The reply leaves only when the call stops pending, inside the advance.
    EXPECT_EQ(actions->pendingCalls(), 1);
    EXPECT_FALSE(answer->done);
    clock->advance(100ms);
    ASSERT_TRUE(waitFor([&] { return answer->done; }));
    EXPECT_EQ(answer->errorName, QStringLiteral("com.tarnwick.app.Error.AppNotReady"));
    EXPECT_EQ(answer->errorMessage, QStringLiteral("Open Tarnwick and try this shortcut again."));
}

TEST_F(TarnwickActionsTest, CaptureNeedsACompletedScanThenSavesTheSnapshot) {
    start();
    GatedScanner gated;
    makeModel({.scanner = gated.scanner()});
    // A model that arrives during the retries is used.
    auto early = call("CaptureSnapshot");
    ASSERT_TRUE(waitFor([&] { return actions->pendingCalls() == 1; }));
    clock->advance(300ms);
    launch.setModel(model.get());
    clock->advance(100ms);
    ASSERT_TRUE(waitFor([&] { return early->done; }));
    EXPECT_EQ(early->errorName, QStringLiteral("com.tarnwick.app.Error.NoScan"));

    // While the scan is held at its first listing, there is no scan to capture.
    model->scanRoad().scan(ScanTarget::folder("/fake"));
    ASSERT_TRUE(waitFor([&] { return gated.gate->waiting() > 0; }));
    const Answer scanning = answered("CaptureSnapshot");
    EXPECT_EQ(scanning.errorName, QStringLiteral("com.tarnwick.app.Error.NoScan"));
    EXPECT_EQ(scanning.errorMessage, QStringLiteral("Scan a folder in Tarnwick before capturing a snapshot."));

    gated.gate->open();
    ASSERT_TRUE(waitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    const Answer saved = answered("CaptureSnapshot");
    ASSERT_TRUE(saved.errorName.isEmpty()) << saved.errorMessage.toStdString();
    const QString prefix = QStringLiteral("Saved snapshot ");
    const QString suffix = QStringLiteral(" of /fake.");
    ASSERT_TRUE(saved.text.startsWith(prefix) && saved.text.endsWith(suffix)) << saved.text.toStdString();
    const QString id = saved.text.mid(prefix.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(snapshots.path()) + QLatin1Char('/') + id +
                              QStringLiteral(".json")));
}

TEST_F(TarnwickActionsTest, OpenBeforeTheWindowWaitsAndTheLastFolderWins) {
    start();
    TempDir first, second;
    answered("OpenInTarnwick", {QString::fromStdString(first.path())});
    answered("OpenInTarnwick", {QString::fromStdString(second.path())});
    EXPECT_EQ(launch.pendingScanPath(), second.path());
    // No folder, or a relative one, only brings the window forward.
    answered("OpenInTarnwick", {QString()});
    answered("OpenInTarnwick", {QStringLiteral("relative")});
    EXPECT_EQ(launch.pendingScanPath(), second.path());
    EXPECT_EQ(activations, 4);

    makeModel();
    runMainWindowStartupTasks(*model, &launch);
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::folder(second.path()));
    // With the model there, an open scans at once.
    answered("OpenInTarnwick", {QString::fromStdString(first.path())});
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::folder(first.path()));
    EXPECT_FALSE(launch.pendingScanPath());
}

// A folder handed over the bus keeps its bytes, whether or not its name is
// UTF-8, as a second start hands its folder to the running one.
TEST_F(TarnwickActionsTest, OpenCarriesAFolderNameByteForByte) {
    start();
    for (const std::string name : {"plain", "caf\xe9", "100% sure", "a\nb", "\xff\xfe", "file:"}) {
        SCOPED_TRACE(name);
        const std::string path = "/tmp/x/" + name;
        answered("OpenInTarnwick", {folderBusArgument(path)});
        EXPECT_EQ(launch.pendingScanPath(), path);
    }
    // A URL that names no absolute path is no folder.
    for (const char* argument : {"file://", "file://relative", "http:///tmp"}) {
        launch.setPendingScanPath("/before");
        answered("OpenInTarnwick", {QString::fromLatin1(argument)});
        EXPECT_EQ(launch.pendingScanPath(), "/before") << argument;
    }
}

TEST_F(TarnwickActionsTest, IntrospectionPublishesTheMethodsAndThePhrases) {
    start();
    auto answer = call(QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_TRUE(waitFor([&] { return answer->done; }));
    const QString xml = answer->text;
    EXPECT_TRUE(xml.contains(QStringLiteral("<interface name=\"com.tarnwick.app.Actions\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<method name=\"ScanFolder\">\n"
        "      <annotation name=\"com.tarnwick.app.Phrases\" value=\"Scan a folder with Tarnwick;Show top items in Tarnwick\"/>\n"
        "      <annotation name=\"com.tarnwick.app.ShortTitle\" value=\"Scan Folder\"/>\n"
        "      <annotation name=\"com.tarnwick.app.Symbol\" value=\"folder\"/>\n"
        "      <arg name=\"folder\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"count\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"text\" type=\"s\" direction=\"out\"/>")));
    ASSERT_EQ(tarnwickShortcuts().size(), 4u);
    for (const TarnwickShortcut& shortcut : tarnwickShortcuts()) {
        const QString method = QStringLiteral("<method name=\"%1\">\n").arg(shortcut.method);
        const QString annotations =
            QStringLiteral("      <annotation name=\"com.tarnwick.app.Phrases\" value=\"%1\"/>\n"
                           "      <annotation name=\"com.tarnwick.app.ShortTitle\" value=\"%2\"/>\n"
                           "      <annotation name=\"com.tarnwick.app.Symbol\" value=\"%3\"/>\n")
                .arg(shortcut.phrases.join(QLatin1Char(';')), shortcut.shortTitle, shortcut.symbol);
        EXPECT_TRUE(xml.contains(method + annotations)) << shortcut.method.toStdString();
    }
}

}  // namespace
}  // namespace tarnwick::testing
