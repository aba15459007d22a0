// GeneralSettingsTab: the Settings window's first tab: the appearance, the
// visualizations' size mode, depth, labels and colour mode, and the install
// of the command link "/usr/local/bin/tarnwick".
#pragma once

#include <optional>
#include <string>

#include "Tarnwick/Services/CommandLineToolInstaller.h"
#include "Tarnwick/Views/Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class SegmentedControl;
class SettingsMirrors;
class StepperRow;

// GUI thread.
class GeneralSettingsTab final : public SettingsForm {
    Q_OBJECT
  public:
    // The theme is written through `mirrors`, which outlives the tab (it
    // stores the raw value and applies the appearance at once).
    GeneralSettingsTab(SettingsMirrors& mirrors, SettingsEnvironment environment,
                       QWidget* parent = nullptr);

    // The tool and its link as this tab found them when it was made.
    const CommandLineToolLocation& toolLocation() const { return toolLocation_; }
    // Starts the install (the Install button's action); does nothing without
    // the tool or while an install runs.
    void installCommandLineTool();
    bool isInstalling() const { return installing_; }

    SegmentedControl* themePicker() const { return theme_; }
    QComboBox* sizeModePicker() const { return sizeMode_; }
    StepperRow* depthStepper() const { return depth_; }
    QCheckBox* labelsSwitch() const { return labels_; }
    QComboBox* colorModePicker() const { return colorMode_; }
    QLabel* toolPathLabel() const { return toolPath_; }
    QLabel* explanationLabel() const { return explanation_; }
    QPushButton* installButton() const { return install_; }
    QLabel* commandLabel() const { return command_; }
    QLabel* pasteHintLabel() const { return pasteHint_; }
    QLabel* messageLabel() const { return message_; }

  protected:
    void reload() override;

  private:
    void buildCommandLineSection();
    void showInstallState();

    SegmentedControl* theme_ = nullptr;
    QComboBox* sizeMode_ = nullptr;
    StepperRow* depth_ = nullptr;
    QCheckBox* labels_ = nullptr;
    QComboBox* colorMode_ = nullptr;
    QLabel* toolPath_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* install_ = nullptr;
    QLabel* command_ = nullptr;
    QLabel* pasteHint_ = nullptr;
    QLabel* message_ = nullptr;
    SettingsMirrors& mirrors_;
    CommandLineToolLocation toolLocation_;
    bool installing_ = false;
    std::optional<std::string> installMessage_;
};

}  // namespace tarnwick
