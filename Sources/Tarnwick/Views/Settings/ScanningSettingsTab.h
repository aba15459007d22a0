// ScanningSettingsTab: the Settings window's second tab: hidden files, volume
// boundaries, packages, the folders scans leave out, and the Full Disk Access
// status.
#pragma once

#include <string>
#include <vector>

#include "Tarnwick/Views/Settings/SettingsForm.h"
#include "TarnwickCore/System/FullDiskAccess.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tarnwick {

class EnvironmentModel;
class SymbolView;

// GUI thread.
class ScanningSettingsTab final : public SettingsForm {
    Q_OBJECT
  public:
    // The Full Disk Access status comes from `environmentModel`, which outlives the
    // tab; it is refreshed each time the tab is shown.
    ScanningSettingsTab(EnvironmentModel& environmentModel, SettingsEnvironment environment,
                        QWidget* parent = nullptr);

    // Asks for a folder ("Exclude") and appends it unless it is listed.
    void addExclusion();
    // Removes every entry equal to `path` and stores the list.
    void removeExclusion(const std::string& path);

    const std::vector<std::string>& exclusions() const { return exclusions_; }
    FullDiskAccessStatus fullDiskAccessStatus() const { return status_; }

    QListWidget* exclusionList() const { return list_; }
    QLabel* emptyExclusionsLabel() const { return empty_; }
    QPushButton* addFolderButton() const { return add_; }
    QLabel* accessText() const { return accessText_; }
    QPushButton* openSystemSettingsButton() const { return openSettings_; }
    // The Full Disk Access section: shown only where access is not granted
    // (never on Linux, where access is always granted).
    QWidget* accessSection() const { return accessSection_; }
    // The symbol the access row shows.
    std::string accessSymbol() const { return accessSymbol_; }

  protected:
    void reload() override;
    void showEvent(QShowEvent* event) override;

  private:
    void storeExclusions(std::vector<std::string> list);
    void showExclusions();
    void showAccess();

    QCheckBox* hidden_ = nullptr;
    QCheckBox* boundaries_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* accessSection_ = nullptr;
    QLabel* accessIcon_ = nullptr;
    QLabel* accessText_ = nullptr;
    QPushButton* openSettings_ = nullptr;
    EnvironmentModel& environmentModel_;
    std::vector<std::string> exclusions_;
    FullDiskAccessStatus status_ = FullDiskAccessStatus::unknown;
    std::string accessSymbol_;
};

}  // namespace tarnwick
