#include "AppSupport/AppTestEnvironment.h"

#include "Tarnwick/App/IconTheme.h"
#include "Tarnwick/Support/BackgroundTask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

namespace tarnwick::testing {
namespace {

QString currentHome;

// Makes the user folders under `root` and points the environment at them.
void useUserFolders(const QString& root) {
    const QDir dir(root);
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& folder : folders) {
        const QString path = dir.filePath(QString::fromLatin1(folder.folder));
        QDir().mkpath(path);
        qputenv(folder.variable, QFile::encodeName(path));
    }
    // Qt refuses a runtime folder that others may enter.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    currentHome = dir.filePath(QStringLiteral("home"));
}

// Where the temporary folders of this process go: the system's temporary
// folder; for the child a death test starts, which dies without removing
// anything, the home of the parent's test, which the parent removes when
// that test ends.
QString temporaryBase() {
    const QByteArray parentHome = qgetenv("HOME");
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && !parentHome.isEmpty())
        return QFile::decodeName(parentHome);
    return QDir::tempPath();
}

// Lets what a test left behind run and go: the background work it started
// (its results are posted), the calls it posted to the GUI thread and the
// objects it retired (deleted later). A settings store one of them holds
// writes what is waiting as it goes, so this runs while the test's folders
// still stand, never after they were removed (the write would make them
// anew).
void settleLeftWork() {
    QThreadPool::globalInstance()->waitForDone(10'000);
    longWorkPool().waitForDone(10'000);
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A folder of user folders, removed with everything in it when it goes.
class UserFolders final {
public:
    UserFolders() : folder_(temporaryBase() + QStringLiteral("/Tarnwick-XXXXXX")) {
        // Without them a test would touch the user's own folders.
        if (!folder_.isValid()) qFatal("No temporary folder: %s", qPrintable(folder_.errorString()));
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;
    ~UserFolders() {
        const QString path = folder_.path();
        folder_.remove();
        // A write that was under way while the folder was being removed
        // may have kept a folder in it standing: once more, now it is done.
        if (QFileInfo::exists(path)) QDir(path).removeRecursively();
    }

    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};

// Gives each test fresh user folders and removes them after it.
class FreshUserFolders final : public ::testing::EmptyTestEventListener {
public:
    explicit FreshUserFolders(QString processFolders) : processFolders_(std::move(processFolders)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        folders_ = std::make_unique<UserFolders>();
        useUserFolders(folders_->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // What the test left still sees its folders while it goes.
        settleLeftWork();
        useUserFolders(processFolders_);
        folders_.reset();
    }

private:
    QString processFolders_;
    std::unique_ptr<UserFolders> folders_;
};

}  // namespace

QString testHome() { return currentHome; }

int runApplicationTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // Never the user's display, folders or settings.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UserFolders processFolders;
    useUserFolders(processFolders.path());

    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("com.tarnwick.app"));
    setUpIconTheme();

    ::testing::UnitTest::GetInstance()->listeners().Append(
        new FreshUserFolders(processFolders.path()));
    const int result = RUN_ALL_TESTS();
    // A picture a test's canvas began still draws its text with the
    // application's fonts: it ends before the application goes.
    longWorkPool().waitForDone(10'000);
    return result;
}

}  // namespace tarnwick::testing
