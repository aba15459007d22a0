#include "Tarnwick/Services/FreedesktopDesktopServices.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTest>

#include <sys/stat.h>

#include <memory>

#include <QFile>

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

struct Recorder {
    std::vector<QUrl> opened;
    std::vector<std::pair<std::string, std::string>> started;

    FreedesktopDesktopServices::Options options(std::optional<std::string> terminal = "xterm") {
        FreedesktopDesktopServices::Options options;
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        options.startProcess = [this](const std::string& program, const std::string& folder) {
            started.emplace_back(program, folder);
            return true;
        };
        options.terminalProgram = [terminal] { return terminal; };
        options.showItemsTimeoutMs = 2000;
        return options;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.opened.empty(); }, 5000));
    EXPECT_EQ(recorder.opened[0].toEncoded(), "file:///tmp/d%FF");
}

TEST(FreedesktopDesktopServices, TerminalStartsInTheFolderWithoutArguments) {
    Recorder recorder;
    FreedesktopDesktopServices services(recorder.options());
    EXPECT_TRUE(services.openInTerminal(std::string("/tmp/-rf \xff")));
    ASSERT_EQ(recorder.started.size(), 1u);
    EXPECT_EQ(recorder.started[0], std::make_pair(std::string("xterm"), std::string("/tmp/-rf \xff")));

    Recorder none;
    FreedesktopDesktopServices without(none.options(std::nullopt));
    EXPECT_FALSE(without.openInTerminal("/tmp"));
    EXPECT_TRUE(none.started.empty());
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
    EXPECT_FALSE(none.openInTerminal("/tmp"));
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
