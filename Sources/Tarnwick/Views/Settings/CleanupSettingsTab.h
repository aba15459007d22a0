// CleanupSettingsTab: the Settings window's third tab: the Trash confirmation,
// the duplicate search's starting minimum size and the large-file threshold,
// the two sizes in whole decimal megabytes.
#pragma once

#include "Tarnwick/Views/Settings/SettingsForm.h"

class QCheckBox;

namespace tarnwick {

class StepperRow;

// GUI thread.
class CleanupSettingsTab final : public SettingsForm {
    Q_OBJECT
  public:
    explicit CleanupSettingsTab(SettingsEnvironment environment, QWidget* parent = nullptr);

    StepperRow* largeFileStepper() const { return largeFile_; }

  protected:
    void reload() override;

  private:
    QCheckBox* confirm_ = nullptr;
    StepperRow* duplicateMinimum_ = nullptr;
    StepperRow* largeFile_ = nullptr;
};

}  // namespace tarnwick
