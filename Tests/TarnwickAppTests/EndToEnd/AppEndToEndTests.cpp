// The real tarnwick-app under Xvfb on the test's private bus, driven through
// its D-Bus actions and compared with the command-line tool's answers.

#include <gtest/gtest.h>

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>

#include "Support/TempDir.h"
#include "TarnwickCore/Scan/FileCategory.h"

namespace tarnwick::testing {
namespace {

const QString kBusName = QStringLiteral("com.tarnwick.app");

QDBusMessage callAction(const QString& method, const QVariantList& arguments = {},
                        QDBusConnection bus = QDBusConnection::sessionBus()) {
    QDBusMessage message = QDBusMessage::createMethodCall(kBusName, QStringLiteral("/com/tarnwick/app/Actions"),
                                                          QStringLiteral("com.tarnwick.app.Actions"), method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 120000);
}

QString replyText(const QDBusMessage& reply) {
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
}

// Runs a program to its end and answers its standard output.
QByteArray output(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// One client connection to an X display, through libX11 and the XTest
// extension loaded at run time (the test builds without the X headers):
// presses keys and reads the screen's pixels in this process, which costs
// milliseconds where a capture program costs seconds on a busy machine.
class XDisplay {
  public:
    explicit XDisplay(const QString& display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11_ == nullptr || xtst_ == nullptr) return;
        open_ = reinterpret_cast<OpenDisplay>(dlsym(x11_, "XOpenDisplay"));
        close_ = reinterpret_cast<CloseDisplay>(dlsym(x11_, "XCloseDisplay"));
        keycode_ = reinterpret_cast<KeysymToKeycode>(dlsym(x11_, "XKeysymToKeycode"));
        focus_ = reinterpret_cast<SetInputFocus>(dlsym(x11_, "XSetInputFocus"));
        flush_ = reinterpret_cast<Flush>(dlsym(x11_, "XFlush"));
        root_ = reinterpret_cast<DefaultRootWindow>(dlsym(x11_, "XDefaultRootWindow"));
        width_ = reinterpret_cast<DisplayExtent>(dlsym(x11_, "XDisplayWidth"));
        height_ = reinterpret_cast<DisplayExtent>(dlsym(x11_, "XDisplayHeight"));
        getImage_ = reinterpret_cast<GetImage>(dlsym(x11_, "XGetImage"));
        key_ = reinterpret_cast<FakeKey>(dlsym(xtst_, "XTestFakeKeyEvent"));
        if (open_ && close_ && keycode_ && focus_ && flush_ && root_ && width_ && height_ && getImage_ && key_) {
            connection_ = open_(display.toLocal8Bit().constData());
        }
    }
    ~XDisplay() {
        if (connection_ != nullptr) close_(connection_);
        if (xtst_ != nullptr) dlclose(xtst_);
        if (x11_ != nullptr) dlclose(x11_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isReady() const { return connection_ != nullptr; }

    // Gives the keyboard focus to `window`.
    void focus(unsigned long window) {
        focus_(connection_, window, 2 /* RevertToParent */, 0 /* CurrentTime */);
        flush_(connection_);
    }
    // Ctrl and `keysym` pressed together.
    void pressWithControl(unsigned long keysym) {
        const unsigned int control = keycode_(connection_, 0xffe3 /* Control_L */);
        const unsigned int key = keycode_(connection_, keysym);
        key_(connection_, control, 1, 0);
        key_(connection_, key, 1, 0);
        key_(connection_, key, 0, 0);
        key_(connection_, control, 0, 0);
        flush_(connection_);
    }
    // What the whole screen shows now; a null image when it cannot be read
    // (only 32-bit pixels, as Xvfb's 24-bit screen has, are understood).
    QImage screen() {
        const int width = width_(connection_, 0);
        const int height = height_(connection_, 0);
        auto* image = static_cast<Image*>(
            getImage_(connection_, root_(connection_), 0, 0, width, height, ~0ul /* AllPlanes */, 2 /* ZPixmap */));
        if (image == nullptr) return {};
        QImage copy;
        if (image->bitsPerPixel == 32 && image->byteOrder == 0 /* LSBFirst */) {
            copy = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                          image->bytesPerLine, QImage::Format_RGB32)
                       .copy();
        }
        image->destroy(image);
        return copy;
    }

  private:
    // The leading fields of Xlib's XImage, as its header lays them out, up to
    // the function that frees it (XDestroyImage is a macro that calls it).
    struct Image {
        int width, height, xOffset, format;
        char* data;
        int byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, depth, bytesPerLine, bitsPerPixel;
        unsigned long redMask, greenMask, blueMask;
        char* objectData;
        void* (*create)(...);
        int (*destroy)(Image*);
    };
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using SetInputFocus = int (*)(void*, unsigned long, int, unsigned long);
    using Flush = int (*)(void*);
    using DefaultRootWindow = unsigned long (*)(void*);
    using DisplayExtent = int (*)(void*, int);
    using GetImage = void* (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
    using FakeKey = int (*)(void*, unsigned int, int, unsigned long);

    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* connection_ = nullptr;
    OpenDisplay open_ = nullptr;
    CloseDisplay close_ = nullptr;
    KeysymToKeycode keycode_ = nullptr;
    SetInputFocus focus_ = nullptr;
    Flush flush_ = nullptr;
    DefaultRootWindow root_ = nullptr;
    DisplayExtent width_ = nullptr;
    DisplayExtent height_ = nullptr;
    GetImage getImage_ = nullptr;
    FakeKey key_ = nullptr;
};

// The id of the first window whose line in `xwininfo -root -tree` names it
// `title` exactly, 0 when none does.
unsigned long windowNamed(const QString& tree, const QString& title) {
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral("\"") + title + QStringLiteral("\""))) continue;
        bool ok = false;
        const unsigned long id = line.trimmed().section(QLatin1Char(' '), 0, 0).toULong(&ok, 16);
        if (ok) return id;
    }
    return 0;
}

// Reads the screen about ten times a second until `wanted` accepts what it
// shows or `limitMs` passed; `last` gets the last picture read. Reading it
// more often would take the processor from the program it waits for.
bool waitForPicture(XDisplay& session, const std::function<bool(const QImage&)>& wanted, QImage& last,
                    int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        last = session.screen();
        if (!last.isNull() && wanted(last)) return true;
        if (timer.elapsed() > limitMs) return false;
        QTest::qWait(100);
    }
}

// Each test starts the real program once, for one concern, so that each
// stays short on a busy machine; only the test that looks at the window
// starts an X server for it.
class AppEndToEnd : public ::testing::Test {
  protected:
    ~AppEndToEnd() override {
        for (QProcess* p : {&app, &xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000)) p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Without GLX: the program paints with the processor, and loading the
    // GL drivers would double the server's start.
    void startScreen() {
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            QStringLiteral("-extension"), QStringLiteral("GLX")});
        ASSERT_TRUE(xvfb.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.canReadLine(); }, 20000)) << "Xvfb gave no display";
        display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // Starts tarnwick-app, on an X server of its own when `onScreen`, else
    // offscreen (its window then shows nowhere, and it still keeps running),
    // and waits until the program has taken its name on the test's bus.
    void startProgram(bool onScreen) {
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Every program that a bus-activated service starts inherits this; a
        // Tarnwick started from such a program still shows its window.
        environment.insert(QStringLiteral("DBUS_STARTER_BUS_TYPE"), QStringLiteral("session"));
        if (onScreen) {
            ASSERT_NO_FATAL_FAILURE(startScreen());
        } else {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        // The program is ended by a signal at the test's end, and its exit
        // status is not read: a leak check at its exit would only cost time.
        // The programs whose exit is checked (the command-line tool, a second
        // start) keep theirs.
        QProcessEnvironment programEnvironment = environment;
        const QString sanitizer = programEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
        programEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                                  (sanitizer.isEmpty() ? QString() : sanitizer + QStringLiteral(":")) +
                                      QStringLiteral("detect_leaks=0"));
        app.setProcessEnvironment(programEnvironment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(TARNWICK_APP_PATH), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus->isServiceRegistered(kBusName).value(); }, 60000));
    }

    // Writes the fixture's files and has the program scan them.
    void openTheFixture() {
        tree.writeSize("docs/report.pdf", 3'000'000);
        tree.writeSize("docs/notes.txt", 20'000);
        tree.writeSize("media/clip.mov", 9'000'000);
        tree.writeSize("small.bin", 1'000);
        root = QString::fromStdString(tree.path());
        EXPECT_NE(callAction(QStringLiteral("OpenInTarnwick"), {root}).type(), QDBusMessage::ErrorMessage);
    }

    // Captures a snapshot of the scan once it has ended (until then the
    // program answers that there is no scan) and answers the reply's text.
    QString captureWhenScanned() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const QDBusMessage reply = callAction(QStringLiteral("CaptureSnapshot"));
            if (reply.type() != QDBusMessage::ErrorMessage) return replyText(reply);
            EXPECT_EQ(reply.errorName(), QStringLiteral("com.tarnwick.app.Error.NoScan"))
                << reply.errorMessage().toStdString();
            if (reply.errorName() != QStringLiteral("com.tarnwick.app.Error.NoScan")) return {};
            // The next try waits for the scan, which runs in the other process.
            QTest::qWait(100);
        }
        return {};
    }

    QProcess xvfb, app;
    QString display;
    QProcessEnvironment environment;
    TempDir tree;
    QString root;
};

TEST_F(AppEndToEnd, ASnapshotCapturedByTheProgramIsListedByTheCommandLineTool) {
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    openTheFixture();
    const QString saved = captureWhenScanned();
    ASSERT_TRUE(saved.startsWith(QStringLiteral("Saved snapshot ")) && saved.endsWith(QStringLiteral(" of ") + root + QStringLiteral(".")))
        << saved.toStdString();
    const QString id = saved.mid(15, 36);
    EXPECT_TRUE(output(QStringLiteral(TARNWICK_CLI_PATH), {QStringLiteral("snapshot"), QStringLiteral("list"), QStringLiteral("--json")},
                       environment)
                    .contains(id.toUtf8()));
}

TEST_F(AppEndToEnd, TheProgramListsAFolderAsTheCommandLineToolDoesAndTellsTheFreeSpace) {
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    tree.writeSize("docs/report.pdf", 3'000'000);
    tree.writeSize("media/clip.mov", 9'000'000);
    tree.writeSize("small.bin", 1'000);
    root = QString::fromStdString(tree.path());
    const QDBusMessage listing = callAction(QStringLiteral("ScanFolder"), {root, 10});
    EXPECT_EQ(replyText(listing).toUtf8(),
              output(QStringLiteral(TARNWICK_CLI_PATH), {QStringLiteral("scan"), root, QStringLiteral("--top"), QStringLiteral("10")},
                     environment));

    const QStringList lines = replyText(callAction(QStringLiteral("GetFreeSpace"))).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) EXPECT_TRUE(line.endsWith(QStringLiteral(" free"))) << line.toStdString();
}

TEST_F(AppEndToEnd, ASecondStartHandsOverToTheFirstAndEnds) {
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TARNWICK_APP_PATH), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kBusName).value());
}

// A second start that names no folder says so, as a first start does, ends
// with a failure, and leaves the running program as it was.
TEST_F(AppEndToEnd, ASecondStartWithNoFolderSaysSoAndFails) {
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    const QString missing = QString::fromStdString(tree / "no-such-folder");
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TARNWICK_APP_PATH), {missing});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains(
        ("tarnwick-app: not a folder: " + missing + "\n").toUtf8()));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kBusName).value());
}

// The window of the program on its X server, after the fixture's scan has
// ended and Explore shows it as a treemap.
class AppWindowEndToEnd : public AppEndToEnd {
  protected:
    // Starts the program on a screen of its own and has it scan the fixture.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startProgram(true));
        session = std::make_unique<XDisplay>(display);
        ASSERT_TRUE(session->isReady());
        openTheFixture();
    }
    void TearDown() override { session.reset(); }

    // Waits until the Explore tab shows the treemap: the fixture's files fill
    // it in their categories' colours, the 9 MB video about three quarters
    // of it and the 3 MB document about a fifth (the rest of the screen is
    // the window's frame, the sidebar and the inspector). `image` gets the
    // screen.
    void waitForTheTreemap(QImage& image) {
        const QRgb video = QColor(QString::fromUtf8(hexColor(FileCategory::video).data())).rgb();
        const QRgb document = QColor(QString::fromUtf8(hexColor(FileCategory::documents).data())).rgb();
        double videoShare = 0, documentShare = 0;
        const bool drawn = waitForPicture(
            *session,
            [&](const QImage& now) {
                std::int64_t videoPixels = 0, documentPixels = 0;
                for (int y = 0; y < now.height(); ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(now.constScanLine(y));
                    for (int x = 0; x < now.width(); ++x) {
                        const QRgb pixel = line[x] | 0xFF000000u;
                        videoPixels += pixel == video;
                        documentPixels += pixel == document;
                    }
                }
                const double all = double(now.width()) * now.height();
                videoShare = videoPixels / all;
                documentShare = documentPixels / all;
                return videoShare > 0.05 && documentShare > 0.01 && videoShare > 2 * documentShare;
            },
            image);
        ASSERT_TRUE(drawn) << "video " << videoShare << ", document " << documentShare;
    }

    // The listing of `xwininfo -root -tree`.
    QString windowTree() {
        return QString::fromUtf8(
            output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, environment));
    }

    std::unique_ptr<XDisplay> session;
};

TEST_F(AppWindowEndToEnd, TheWindowShowsTheScanAsATreemap) {
    QImage image;
    ASSERT_NO_FATAL_FAILURE(waitForTheTreemap(image));

    // The window is mapped and titled, and the screen shows something.
    const QString windows = windowTree();
    EXPECT_TRUE(windows.contains(QStringLiteral("Tarnwick"))) << windows.toStdString();
    // The Explore tab shows the scanned tree: its root is the focus, whose name
    // the window title carries as its subtitle (the idle hero has none).
    EXPECT_TRUE(windows.contains(QFileInfo(root).fileName())) << windows.toStdString();
    bool varied = false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
    }
    EXPECT_TRUE(varied);
}

// The View menu's icicle, bars and folders commands (Ctrl+3, Ctrl+4, Ctrl+6),
// each in a program of its own.
struct ViewCommand {
    const char* name;
    char key;  // with Ctrl
};

void PrintTo(const ViewCommand& command, std::ostream* out) { *out << command.name << " (Ctrl+" << command.key << ")"; }

class ViewCommandEndToEnd : public AppWindowEndToEnd, public ::testing::WithParamInterface<ViewCommand> {};

TEST_P(ViewCommandEndToEnd, PutsAnotherPictureOfTheTreeOnTheScreen) {
    QImage previous;
    ASSERT_NO_FATAL_FAILURE(waitForTheTreemap(previous));
    const QString windows = windowTree();
    QString title;
    for (const QString& line : windows.split(QLatin1Char('\n'))) {
        const int start = line.indexOf(QStringLiteral("\"Tarnwick"));
        if (start >= 0) {
            title = line.mid(start + 1, line.indexOf(QLatin1Char('"'), start + 1) - start - 1);
            break;
        }
    }
    const unsigned long window = windowNamed(windows, title);
    ASSERT_NE(window, 0u) << title.toStdString();
    session->focus(window);
    const char digit = GetParam().key;
    session->pressWithControl(static_cast<unsigned long>(digit));
    // Wait for the new picture (the app repaints on its own time).
    QImage now;
    EXPECT_TRUE(waitForPicture(*session, [&](const QImage& picture) { return picture != previous; }, now))
        << "no new picture after Ctrl+" << digit;
}

INSTANTIATE_TEST_SUITE_P(View, ViewCommandEndToEnd,
                         ::testing::Values(ViewCommand{"Icicle", '3'}, ViewCommand{"Bars", '4'},
                                           ViewCommand{"Folders", '6'}),
                         [](const ::testing::TestParamInfo<ViewCommand>& info) { return std::string(info.param.name); });

// A session bus of the test's own whose only service folder holds
// com.tarnwick.app.service in the form `make install` writes, with Exec the
// built tarnwick-app and the argument that says the bus started it. The bus
// starts the program with its own environment:
// the test's HOME and XDG folders, offscreen, so that no tray exists.
class BusActivation : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QDir dir(folder.path());
        ASSERT_TRUE(dir.mkpath(QStringLiteral("services")));
        QFile service(dir.filePath(QStringLiteral("services/com.tarnwick.app.service")));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=com.tarnwick.app\nExec=" TARNWICK_APP_PATH " --dbus-activated\n");
        service.close();
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=%1</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <servicedir>%2</servicedir>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n")
                         .arg(folder.path(), dir.filePath(QStringLiteral("services")))
                         .toUtf8());
        config.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
                                 "DBUS_STARTER_BUS_TYPE"}) {
            environment.remove(QString::fromLatin1(name));
        }
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--config-file=") + config.fileName()});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 20000)) << "the bus gave no address";
        const QString address = QString::fromUtf8(daemon.readLine().trimmed());
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kConnection));
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
    }
    void TearDown() override {
        if (bus) {
            // A program the bus started and that failed to end is ended here.
            if (bus->interface()->isServiceRegistered(kBusName).value()) {
                const uint pid = bus->interface()->servicePid(kBusName).value();
                if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
            }
            bus.reset();
            QDBusConnection::disconnectFromBus(kConnection);
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(10000)) daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
    bool isRunning() { return bus->interface()->isServiceRegistered(kBusName).value(); }

    static inline const QString kConnection = QStringLiteral("tarnwick-activation");
    QTemporaryDir folder;
    QProcess daemon;
    std::unique_ptr<QDBusConnection> bus;
};

TEST_F(BusActivation, AnActionCalledWhileTarnwickIsNotRunningStartsItAndIsAnswered) {
    TempDir tree;
    tree.writeSize("docs/report.pdf", 3'000'000);
    tree.writeSize("small.bin", 1'000);
    const QString root = QString::fromStdString(tree.path());
    const QByteArray listing = output(QStringLiteral(TARNWICK_CLI_PATH),
                                      {QStringLiteral("scan"), root, QStringLiteral("--top"), QStringLiteral("10")},
                                      QProcessEnvironment::systemEnvironment());

    struct Row {
        const char* method;
        QVariantList arguments;
        // The answer's text, or the error's name when `error` is set.
        QByteArray answer;
        bool error = false;
    };
    const Row rows[] = {
        {"ScanFolder", {root, 10}, listing},
        // Started without a window, no model has been handed over.
        {"CaptureSnapshot", {}, "com.tarnwick.app.Error.AppNotReady", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        ASSERT_FALSE(isRunning());
        const QDBusMessage reply = callAction(QString::fromLatin1(row.method), row.arguments, *bus);
        if (row.error) {
            ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName().toUtf8(), row.answer);
        } else {
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(replyText(reply).toUtf8(), row.answer);
        }
        // Started for an answer, with no window shown and no tray, it ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !isRunning(); }, 30000));
    }
}

}  // namespace
}  // namespace tarnwick::testing
