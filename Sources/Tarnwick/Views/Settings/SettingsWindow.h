// SettingsWindow: the Settings window: a non-modal top-level window of fixed
// size with seven tabs (General, Scanning, Cleanup, Alerts, Quick Search,
// Updates, About), General in front. There is no apply step: every control
// writes its setting through the application's settings store the moment it
// changes, and the open tabs re-read their settings whenever they change.
// The tabs are one table in SettingsWindow.cpp. The session keeps one window
// at a time (`AppSession::openSettings`); it is deleted when closed, so each
// opening starts every tab afresh.
#pragma once

#include <QWidget>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Views/Settings/SettingsForm.h"

class QTabWidget;

namespace tarnwick {

class AboutSettingsTab;
class AlertsSettingsTab;
class CleanupSettingsTab;
class GeneralSettingsTab;
class QuickSearchSettingsTab;
class ScanningSettingsTab;
class SettingsWriteCheck;
class UpdatesSettingsTab;

// GUI thread.
class SettingsWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 680;

    // What the window reads and changes of the application.
    struct Parts {
        SettingsMirrors& mirrors;
        EnvironmentModel& environment;
        // The application model's store (the one its settings read), so that
        // its subscription sees every write.
        std::shared_ptr<SettingsStore> store;
        // The clock when the context has none.
        std::shared_ptr<Clock> clock;
        // Hands the stored low-disk switch and threshold to the alert service,
        // unless `services` brings its own.
        std::function<void()> onLowDiskSettingsChanged;
    };

    // The window over `parts`, with `context`'s settings-changed signal
    // (required) and its presenter, notifier and update service when set.
    // `services` must hold the installer and the login item. Not shown.
    SettingsWindow(const AppContext& context, Parts parts, SettingsServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return tabs_; }
    // Each tab's page.
    GeneralSettingsTab* general() const;
    ScanningSettingsTab* scanning() const;
    CleanupSettingsTab* cleanup() const;
    AlertsSettingsTab* alerts() const;
    QuickSearchSettingsTab* quickSearch() const;
    UpdatesSettingsTab* updates() const;
    AboutSettingsTab* about() const;
    SettingsWriteCheck* writeCheck() const { return writeCheck_; }

  private:
    // The page of type `Tab`; null when no tab is one.
    template <typename Tab>
    Tab* page() const;
    void tintTabIcons();

    SettingsWriteCheck* writeCheck_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace tarnwick
