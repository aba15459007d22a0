/*
 * Builds a model and a Settings window for a test over fakes and a settings file, and takes them
 * apart in a fixed order. buildModel() fills the services, starts the model, ties its mirrors to
 * changes in the store and drains what that queued. openWindow() then builds a window from the
 * fixture's fields as they stand at that moment, so a test sets them first. buildModel() also
 * replaces the updater, so a test's own updater must be set after it.
 */
#include "TarnwickViewsTests/Settings/SettingsFixture.h"

#include <QCoreApplication>
#include <QTest>

#include "AppSupport/QuietModel.h"
#include "Tarnwick/Services/Autostart.h"
#include "Tarnwick/Views/Settings/SettingsWriteCheck.h"

namespace tarnwick::testing {

SettingsFixture::SettingsFixture() { buildModel(); }

SettingsFixture::~SettingsFixture() { tearDown(); }

void SettingsFixture::tearDown() {
    // The window refers to the model's mirrors, and the context holds plain pointers to the model
    // and to defaults, so both go before what they point to. Empty members are fine here, as on
    // the constructor's call.
    window.reset();
    context = {};
    defaults.reset();
    if (model) model->shutDown();
    model.reset();
}

void SettingsFixture::buildModel(FullDiskAccessStatus status, std::optional<std::string> settingsFile) {
    tearDown();
    *probeAnswer = status;
    AppModel::Services services = quietServices();
    if (settingsFile) services.settingsStore = std::make_shared<SettingsStore>(*settingsFile);
    store = services.settingsStore;
    updater = std::make_shared<InertUpdaterService>(store);
    // The lambda shares the answer and reads it at call time, so a test can change the status
    // under a running model.
    services.fullDiskAccessProbe = [answer = probeAnswer] { return *answer; };
    services.presenter = presenter;
    services.notifier = notifier;
    services.clock = clock;
    services.appearanceHook = [this](AppTheme theme) {
        if (appearanceHook) appearanceHook(theme);
    };
    model = std::make_unique<AppModel>(std::move(services));
    defaults = std::make_unique<DefaultsChanges>(store);
    // As the main window does: the model follows the settings.
    QObject::connect(defaults.get(), &DefaultsChanges::defaultsChanged, &model->mirrors(), &SettingsMirrors::syncFromDefaults);
    context = {};
    context.model = model.get();
    context.settingsStore = store;
    context.presenter = presenter;
    context.notifier = notifier;
    context.clock = clock;
    context.defaultsChanges = defaults.get();
    context.updater = updater;
    // Whatever the model wrote while it started is on disk and delivered.
    (void)store->flush();
    settle();
}

SettingsWindow& SettingsFixture::openWindow(bool show) {
    window.reset();
    context.updater = updater;
    SettingsServices services;
    // An empty folder becomes a path that should not exist, so no tool is found by default.
    services.applicationFolder = applicationFolder.empty() ? std::string("/nonexistent-tarnwick-folder") : applicationFolder;
    services.installTool = [this](const CommandLineToolLocation& location, QObject*,
                                  std::function<void(std::string)> done) {
        installs.push_back({location, std::move(done)});
    };
    // The program's login item, under the test's configuration folder,
    // unless the test brings its own.
    services.autostart = autostart ? autostart
                                   : std::make_shared<XdgAutostart>(XdgAutostart::defaultConfigHome(),
                                                                    QCoreApplication::applicationFilePath().toStdString());
    services.projectVersion = projectVersion;
    services.onLowDiskSettingsChanged = [this] { ++lowDiskActions; };
    SettingsWindow::Parts parts{model->mirrors(), model->environment(), model->settings().store(), model->clock(),
                                [] {}};
    window = std::make_unique<SettingsWindow>(context, std::move(parts), std::move(services));
    if (show) window->show();
    return *window;
}

void SettingsFixture::settle() {
    // Handling one event may queue another, hence several rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    FakePresenter::deliver();
}

void SettingsFixture::waitForWriteCheck() {
    // Needs an open window, and gives up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->writeCheck()->isChecking(); }, 5000));
    settle();
}

}  // namespace tarnwick::testing
