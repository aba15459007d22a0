#include "AppSupport/AppTestEnvironment.h"

#include "Tarnwick/App/IconTheme.h"
#include "Tarnwick/Support/BackgroundTask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// Gives each test fresh user folders and removes them after it.
class FreshUserFolders final : public ::testing::EmptyTestEventListener {
public:
    explicit FreshUserFolders(QString processFolders) : processFolders_(std::move(processFolders)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        folders_ = std::make_unique<QTemporaryDir>();
        useUserFolders(folders_->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        useUserFolders(processFolders_);
        folders_.reset();
    }

private:
    QString processFolders_;
    std::unique_ptr<QTemporaryDir> folders_;
};

}  // namespace

QString testHome() { return currentHome; }

int runApplicationTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // Never the user's display, folders or settings.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir processFolders;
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
