// SettingsWindow: the Settings window: a non-modal top-level window of fixed
// size with seven tabs (General, Scanning, Cleanup, Alerts, Quick Search,
// Updates, About), General in front. There is no apply step: every control
// writes its setting through the application's settings store the moment it
// changes, and the open tabs re-read their settings whenever they change.
// One instance at a time; it is deleted when closed, so each opening starts
// every tab afresh.
#pragma once

#include <QWidget>

#include <memory>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Views/Settings/SettingsForm.h"

class QTabWidget;

namespace tarnwick {

class AboutSettingsTab;
class AlertsSettingsTab;
class CleanupSettingsTab;
class DefaultsChanges;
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

    // The window over `context` (its model is required; its presenter,
    // notifier, update service and settings-changed signal are used when
    // set). Not shown.
    explicit SettingsWindow(const AppContext& context, SettingsServices services = {}, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the one Settings window, made over `context` when none is open,
    // and brings it to the front. Returns it.
    static SettingsWindow* open(const AppContext& context, SettingsServices services = {});
    // The open window; null when there is none.
    static SettingsWindow* current();

    QTabWidget* tabs() const { return tabs_; }
    GeneralSettingsTab* general() const { return general_; }
    ScanningSettingsTab* scanning() const { return scanning_; }
    CleanupSettingsTab* cleanup() const { return cleanup_; }
    AlertsSettingsTab* alerts() const { return alerts_; }
    QuickSearchSettingsTab* quickSearch() const { return quickSearch_; }
    UpdatesSettingsTab* updates() const { return updates_; }
    AboutSettingsTab* about() const { return about_; }
    SettingsWriteCheck* writeCheck() const { return writeCheck_; }

  private:
    void tintTabIcons();

    std::unique_ptr<DefaultsChanges> ownDefaultsChanges_;
    SettingsWriteCheck* writeCheck_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    GeneralSettingsTab* general_ = nullptr;
    ScanningSettingsTab* scanning_ = nullptr;
    CleanupSettingsTab* cleanup_ = nullptr;
    AlertsSettingsTab* alerts_ = nullptr;
    QuickSearchSettingsTab* quickSearch_ = nullptr;
    UpdatesSettingsTab* updates_ = nullptr;
    AboutSettingsTab* about_ = nullptr;
};

}  // namespace tarnwick
