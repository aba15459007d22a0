// QuickSearchSettingsTab: the Settings window's fifth tab: the tray item, the
// stored wish for a global shortcut, and whether Tarnwick starts at login (the
// XDG autostart entry, never stored in the settings).
#pragma once

#include <optional>
#include <string>

#include "Tarnwick/Views/Settings/SettingsForm.h"

class QCheckBox;

namespace tarnwick {

// GUI thread.
class QuickSearchSettingsTab final : public SettingsForm {
    Q_OBJECT
  public:
    explicit QuickSearchSettingsTab(SettingsEnvironment environment, QWidget* parent = nullptr);

    // Writes or removes the autostart entry; a failure shows its message in
    // red and the switch the entry's real state.
    void setLaunchAtLogin(bool enabled);

    QCheckBox* menuBarSwitch() const { return menuBar_; }
    QCheckBox* shortcutSwitch() const { return shortcut_; }
    QCheckBox* launchAtLoginSwitch() const { return launch_; }
    // The red failure text; hidden while there is none.
    style::Label* launchAtLoginError() const { return error_; }

  protected:
    void reload() override;
    void showEvent(QShowEvent* event) override;

  private:
    void showLaunchState();

    QCheckBox* menuBar_ = nullptr;
    QCheckBox* shortcut_ = nullptr;
    QCheckBox* launch_ = nullptr;
    style::Label* error_ = nullptr;
    bool launchEnabled_ = false;
    std::optional<std::string> launchError_;
};

// Theme::danger() as text on `palette`'s window: moved toward the text colour
// until it reads at 4.5:1 (the light palette needs a darker red).
QColor readableDangerText(const QPalette& palette);

}  // namespace tarnwick
