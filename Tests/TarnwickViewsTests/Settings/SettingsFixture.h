// SettingsFixture: a quiet model over a settings file in the test's home, with
// a fake presenter, notifier, clock and update service and a chosen Full Disk
// Access status, and a Settings window over it whose install, login item,
// version and low-disk action the test controls.
#pragma once

#include <gtest/gtest.h>

#include <QTabWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"
#include "AppSupport/FakeNotifier.h"
#include "AppSupport/FakePresenter.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/CommandLineToolInstaller.h"
#include "Tarnwick/Services/DefaultsChanges.h"
#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Views/Settings/SettingsWindow.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::testing {

class SettingsFixture : public ::testing::Test {
  protected:
    SettingsFixture();
    ~SettingsFixture() override;

    // Builds the model (after tearing down an earlier one) over a store at
    // `settingsFile` (default: settings.json in the test's home) with the
    // probe answering `status`.
    void buildModel(FullDiskAccessStatus status = FullDiskAccessStatus::granted,
                    std::optional<std::string> settingsFile = std::nullopt);
    // A new Settings window over the model (closing an earlier one); shown
    // when `show` is set.
    SettingsWindow& openWindow(bool show = true);
    // Lets queued deliveries (the settings-changed signal, presenter answers)
    // run.
    static void settle();
    // Waits until the window's write check has its answer.
    void waitForWriteCheck();

    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<UpdaterService> updater;
    std::shared_ptr<FullDiskAccessStatus> probeAnswer = std::make_shared<FullDiskAccessStatus>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DefaultsChanges> defaults;
    AppContext context;
    std::unique_ptr<SettingsWindow> window;

    // What the window is built with.
    std::string applicationFolder;
    QString projectVersion = QStringLiteral("0.1.0");
    // The login item; null: the XDG entry of the test program.
    std::shared_ptr<Autostart> autostart;
    // The install requests, answered by the test through `done`.
    struct InstallRequest {
        CommandLineToolLocation location;
        std::function<void(std::string)> done;
    };
    std::vector<InstallRequest> installs;
    int lowDiskActions = 0;
    // The model's appearance hook; empty: one that does nothing.
    std::function<void(AppTheme)> appearanceHook;

  private:
    void tearDown();
};

}  // namespace tarnwick::testing
