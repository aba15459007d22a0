// UpdatesSettingsTab: the Settings window's sixth tab. With an update
// framework behind the service: the automatic check and download switches,
// "Check Now" and the last check's date. Without one (always on Linux, where
// the system's package manager updates Tarnwick): a notice saying so. Both end
// with the running version.
#pragma once

#include <memory>
#include <optional>

#include "TarnwickCore/Support/Date.h"

#include "Tarnwick/Views/Settings/SettingsForm.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class UpdaterService;

// GUI thread.
class UpdatesSettingsTab final : public SettingsForm {
    Q_OBJECT
  public:
    explicit UpdatesSettingsTab(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~UpdatesSettingsTab() override;

    // Whether the controls (rather than the notice) are shown.
    bool showsControls() const { return checks_ != nullptr; }

    // Null while the notice is shown.
    QCheckBox* automaticChecksSwitch() const { return checks_; }
    QCheckBox* automaticDownloadsSwitch() const { return downloads_; }
    QPushButton* checkNowButton() const { return checkNow_; }
    QLabel* lastCheckedLabel() const { return lastChecked_; }
    // Null while the controls are shown.
    QLabel* unavailableLabel() const { return unavailable_; }
    QLabel* unavailableExplanation() const { return explanation_; }
    QLabel* versionLabel() const { return version_; }

  protected:
    void reload() override;
    void showEvent(QShowEvent* event) override;

  private:
    // Reads the two flags into the view state and shows them.
    void readFlags();
    // Shows the service's published values.
    void showPublished();

    std::shared_ptr<UpdaterService> updater_;
    int observer_ = 0;
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
    QCheckBox* checks_ = nullptr;
    QCheckBox* downloads_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QLabel* lastChecked_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* version_ = nullptr;
};

// "Never" without a date, else the date in the locale's short date and time.
QString lastCheckDescription(const std::optional<Date>& date);

}  // namespace tarnwick
