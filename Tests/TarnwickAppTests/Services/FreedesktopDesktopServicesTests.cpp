#include "Tarnwick/Services/FreedesktopDesktopServices.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include <QFile>

#include "AppSupport/BackgroundDrain.h"
#include "Support/TempDir.h"

namespace tarnwick {

// A file manager on the test's private bus that records what it was shown.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
    QString startupId = QStringLiteral("unset");
  public slots:
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown = uris;
        startupId = startup;
    }
};

namespace {

// A sentinel: a second ShowItems on the same bus is answered after the first,
// so once its answer is in, the services have handled theirs.
bool roundTrip(QDBusConnection bus) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList() << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    auto answered = std::make_shared<bool>(false);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answered](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        *answered = true;
    });
    return QTest::qWaitFor([answered] { return *answered; }, 5000);
}

// Records the launches, which run on pool threads, and the thread of each.
struct Recorder {
    std::mutex lock;
    std::vector<QUrl> opened;
    std::vector<std::pair<std::string, std::string>> started;
    std::vector<QThread*> threads;
    int lookUps = 0;

    FreedesktopDesktopServices::Options options(std::optional<std::string> terminal = "xterm") {
        FreedesktopDesktopServices::Options options;
        options.openUrl = [this](const QUrl& url) {
            std::lock_guard guard(lock);
            opened.push_back(url);
            threads.push_back(QThread::currentThread());
            return true;
        };
        options.startProcess = [this](const std::string& program, const std::string& folder) {
            std::lock_guard guard(lock);
            started.emplace_back(program, folder);
            threads.push_back(QThread::currentThread());
            return true;
        };
        options.terminalProgram = [this, terminal] {
            std::lock_guard guard(lock);
            ++lookUps;
            return terminal;
        };
        options.showItemsTimeoutMs = 2000;
        return options;
    }
    std::size_t openedCount() {
        std::lock_guard guard(lock);
        return opened.size();
    }
    std::size_t launchCount() {
        std::lock_guard guard(lock);
        return threads.size();
    }
};

TEST(FreedesktopDesktopServices, ShowItemsSendsPercentEncodedUris) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    Recorder recorder;
    FreedesktopDesktopServices services(recorder.options());
    EXPECT_TRUE(services.showInFileManager({std::string("/tmp/caf\xe9 #1.txt"), "/tmp/a b"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 5000));
    EXPECT_EQ(manager.shown, (QStringList{"file:///tmp/caf%E9%20%231.txt", "file:///tmp/a%20b"}));
    EXPECT_EQ(manager.startupId, "");
    ASSERT_TRUE(roundTrip(bus));
    EXPECT_TRUE(recorder.opened.empty());

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST(FreedesktopDesktopServices, WithoutFileManagerTheParentFolderOpens) {
    Recorder recorder;
    FreedesktopDesktopServices services(recorder.options());
    EXPECT_TRUE(services.showInFileManager({std::string("/tmp/d\xff/x.txt")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.openedCount() != 0; }, 5000));
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.opened[0].toEncoded(), "file:///tmp/d%FF");
}

TEST(FreedesktopDesktopServices, TerminalStartsInTheFolderWithoutArguments) {
    Recorder recorder;
    FreedesktopDesktopServices services(recorder.options());
    EXPECT_TRUE(services.openInTerminal(std::string("/tmp/-rf \xff")));
    ASSERT_TRUE(testing::drainBackgroundWork());
    ASSERT_EQ(recorder.started.size(), 1u);
    EXPECT_EQ(recorder.started[0], std::make_pair(std::string("xterm"), std::string("/tmp/-rf \xff")));

    // Without a terminal nothing starts, and the launch's look-up is
    // remembered: the command is unavailable without looking again.
    Recorder none;
    FreedesktopDesktopServices without(none.options(std::nullopt));
    (void)without.openInTerminal("/tmp");
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_TRUE(none.started.empty());
    EXPECT_FALSE(without.canOpenTerminal());
    EXPECT_EQ(none.lookUps, 1);
}

// Forking a program or an opener may take long on a busy machine: every
// launch runs on a pool thread, and each one asked for happens.
TEST(FreedesktopDesktopServices, EveryLaunchRunsOffTheGuiThread) {
    struct Case {
        const char* name;
        std::function<void(FreedesktopDesktopServices&)> launch;
    };
    const Case cases[] = {
        {"open", [](FreedesktopDesktopServices& s) { (void)s.open("/tmp/a.txt"); }},
        {"openUrl", [](FreedesktopDesktopServices& s) { (void)s.openUrl(QUrl(QStringLiteral("https://example.org/"))); }},
        {"openInTerminal", [](FreedesktopDesktopServices& s) { (void)s.openInTerminal("/tmp"); }},
        // No file manager on the test's bus: the fallback opens the folder.
        {"showInFileManager", [](FreedesktopDesktopServices& s) { (void)s.showInFileManager({"/tmp/x.txt"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        FreedesktopDesktopServices services(recorder.options());
        c.launch(services);
        c.launch(services);
        ASSERT_TRUE(QTest::qWaitFor([&] { return testing::drainBackgroundWork() && recorder.launchCount() == 2; }, 5000));
        for (QThread* thread : recorder.threads) EXPECT_NE(thread, QCoreApplication::instance()->thread());
    }
}

// A launch still running when the services go away ends on its own; its
// answer then changes nothing (under the sanitizers a touch of the gone
// object fails the test).
TEST(FreedesktopDesktopServices, ALaunchThatEndsAfterTheServicesAreGoneChangesNothing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Recorder recorder;
    auto services = std::make_unique<FreedesktopDesktopServices>([&] {
        FreedesktopDesktopServices::Options options = recorder.options();
        options.terminalProgram = [released] {
            released.wait();
            return std::optional<std::string>("xterm");
        };
        return options;
    }());
    EXPECT_TRUE(services->openInTerminal("/tmp"));
    services.reset();
    release.set_value();
    ASSERT_TRUE(testing::drainBackgroundWork());
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.started.size(), 1u);
}

// x-terminal-emulator, else $TERMINAL as one program name, else the first
// installed of the known terminals; none when nothing is installed.
TEST(FreedesktopDesktopServices, TheTerminalIsFoundInTheDesktopsSearchOrder) {
    testing::TempDir dir;
    dir.mkdir("first");
    dir.mkdir("second");
    auto install = [&](const std::string& relative) {
        dir.write(relative, "#!/bin/sh\n");
        ASSERT_EQ(::chmod((dir / relative).c_str(), 0755), 0);
    };
    const QString path = QString::fromStdString((dir / "first") + ":" + (dir / "second"));
    auto find = [&](const char* terminal) { return FreedesktopDesktopServices::findTerminalProgram(path, terminal); };

    EXPECT_EQ(find(""), std::nullopt);
    dir.write("first/konsole", "not executable");
    EXPECT_EQ(find(""), std::nullopt);
    install("second/xterm");
    EXPECT_EQ(find(""), dir / "second/xterm");
    install("second/kitty");
    EXPECT_EQ(find(""), dir / "second/kitty");
    install("first/gnome-terminal");
    EXPECT_EQ(find(""), dir / "first/gnome-terminal");
    install("second/xdg-terminal-exec");
    EXPECT_EQ(find(""), dir / "second/xdg-terminal-exec");
    install("first/foot");
    EXPECT_EQ(find("foot"), dir / "first/foot");
    EXPECT_EQ(find("  foot\n"), dir / "first/foot");
    // $TERMINAL is one program's name, never a command line or a path.
    EXPECT_EQ(find("foot --hold"), dir / "second/xdg-terminal-exec");
    EXPECT_EQ(find("/bin/sh"), dir / "second/xdg-terminal-exec");
    EXPECT_EQ(find("missing"), dir / "second/xdg-terminal-exec");
    install("second/x-terminal-emulator");
    EXPECT_EQ(find("foot"), dir / "second/x-terminal-emulator");
}

TEST(FreedesktopDesktopServices, WithoutATerminalOpenInTerminalIsUnavailable) {
    Recorder recorder;
    FreedesktopDesktopServices none(recorder.options(std::nullopt));
    EXPECT_FALSE(none.canOpenTerminal());
    (void)none.openInTerminal("/tmp");
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_TRUE(recorder.started.empty());
    FreedesktopDesktopServices some(recorder.options("xterm"));
    EXPECT_TRUE(some.canOpenTerminal());
}

TEST(FreedesktopDesktopServices, RealStarterRunsTheProgramInARawFolder) {
    // The default starter with a non-UTF-8 folder: the program's working
    // folder is that folder, and it gets no arguments.
    testing::TempDir dir;
    const std::string folder = dir / std::string("w\xff");
    dir.mkdir(std::string("w\xff"));
    dir.write("probe.sh", "#!/bin/sh\npwd > \"$0.out\"\necho $# >> \"$0.out\"\n");
    ASSERT_EQ(::chmod((dir / "probe.sh").c_str(), 0755), 0);
    FreedesktopDesktopServices::Options options;
    options.terminalProgram = [&] { return std::optional<std::string>(dir / "probe.sh"); };
    FreedesktopDesktopServices services(options);
    ASSERT_TRUE(services.openInTerminal(folder));
    QFile out(QString::fromStdString(dir / "probe.sh.out"));
    // The probe writes two lines; wait for both.
    QByteArray written;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile reading(out.fileName());
            if (!reading.open(QIODevice::ReadOnly)) return false;
            written = reading.readAll();
            return written.count('\n') >= 2;
        },
        5000));
    EXPECT_EQ(written.toStdString(), folder + "\n0\n");
}

}  // namespace
}  // namespace tarnwick

#include "FreedesktopDesktopServicesTests.moc"
