// AlertsSettingsTab: the Settings window's fourth tab: the low-disk alerts
// (switch, threshold in gigabytes, test notification) and the automatic
// snapshots' schedule and folder.
#pragma once

#include <cstdint>
#include <string>

#include "Tarnwick/Views/Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class ElidedLabel;
class StepperRow;

// GUI thread.
class AlertsSettingsTab final : public SettingsForm {
    Q_OBJECT
  public:
    explicit AlertsSettingsTab(SettingsEnvironment environment, QWidget* parent = nullptr);

    // Asks for the snapshots' folder ("Choose"), starting in the current one
    // or the home folder.
    void chooseRoot();

    QCheckBox* alertsSwitch() const { return enabled_; }
    StepperRow* thresholdStepper() const { return threshold_; }
    QPushButton* testNotificationButton() const { return test_; }
    QComboBox* cadencePicker() const { return cadence_; }
    // The root row's full text: the folder, or "Home folder".
    QString rootText() const;
    QPushButton* chooseFolderButton() const { return choose_; }
    QPushButton* useHomeFolderButton() const { return useHome_; }

  protected:
    void reload() override;

  private:
    // Runs the handlers of the low-disk switch and threshold when their
    // stored values differ from those last seen, and notes the new ones.
    void checkLowDiskChanges();
    void switchChanged(bool on);
    void cadenceChosen(int index);

    QCheckBox* enabled_ = nullptr;
    StepperRow* threshold_ = nullptr;
    QPushButton* test_ = nullptr;
    QComboBox* cadence_ = nullptr;
    ElidedLabel* root_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* useHome_ = nullptr;
    std::string rootPath_;
    bool lastEnabled_ = false;
    std::int64_t lastThreshold_ = 0;
};

}  // namespace tarnwick
