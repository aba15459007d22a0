// SettingsForm: what the Settings window hands its tabs, and the grouped form
// every tab but About is built as: a column of sections (group boxes, each a
// form layout) with margins of 20, help texts in caption size and the
// secondary colour on the row after their control, controls filled with their
// signals blocked and re-read whenever the settings change, and every change
// written through the store at once and checked by the window's
// SettingsWriteCheck.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Tarnwick/Views/Components/Style.h"

class QFormLayout;
class QObject;

namespace tarnwick {

class EnvironmentModel;
class SettingsMirrors;
class Autostart;
class Clock;
class DefaultsChanges;
class DiskAlertService;
class Notifier;
class Presenter;
class SettingsStore;
class SettingsWriteCheck;
class UpdaterService;
struct CommandLineToolLocation;

// What the Settings window takes besides the application's context. The
// composition root makes the installer and the login item; the values left
// empty are the running program's own.
struct SettingsServices {
    // The folder searched for tarnwick-cli. Empty: the application's folder.
    std::string applicationFolder;
    // Installs the command link off the GUI thread and hands its message to
    // `done` on `context`'s thread while `context` lives. Required (the
    // program's: CommandLineToolInstaller's `installInBackground`).
    std::function<void(const CommandLineToolLocation& location, QObject* context,
                       std::function<void(std::string message)> done)>
        installTool;
    // The login item. Required (the program's: the XDG autostart entry of
    // the running program).
    std::shared_ptr<Autostart> autostart;
    // The project version the version texts are made of. Absent: the
    // application's version (the build's project version).
    std::optional<QString> projectVersion;
    // The low-disk action: hands the stored switch and threshold to the alert
    // service. Empty: the window's parts' low-disk action.
    std::function<void()> onLowDiskSettingsChanged;
};

// What every tab is handed. Everything outlives the window's tabs.
struct SettingsEnvironment {
    // The settings the application follows (the General tab's size mode and
    // colours) and the environment (the Scanning tab's access status).
    SettingsMirrors* mirrors = nullptr;
    EnvironmentModel* environmentModel = nullptr;
    // The application model's store (the one its settings read).
    std::shared_ptr<SettingsStore> store;
    // May be null: choosers then answer "cancelled", failures show no alert.
    std::shared_ptr<Presenter> presenter;
    // Never null.
    std::shared_ptr<Notifier> notifier;
    // May be null: the Updates tab then reads as unavailable.
    std::shared_ptr<UpdaterService> updater;
    std::shared_ptr<Clock> clock;
    // The coalesced settings-changed signal on the GUI thread; never null.
    DefaultsChanges* defaultsChanges = nullptr;
    SettingsWriteCheck* writeCheck = nullptr;
    DiskAlertService* diskAlerts = nullptr;
    // Hands the stored low-disk switch and threshold to the alert service.
    std::function<void()> onLowDiskSettingsChanged;
    // Filled: no member is empty.
    SettingsServices services;
};

// A settings tab built as a grouped form. GUI thread.
class SettingsForm : public QWidget {
    Q_OBJECT
  public:
    SettingsForm(SettingsEnvironment environment, QWidget* parent = nullptr);

  protected:
    // Re-reads every key the tab shows, each control with its signals
    // blocked. Runs on every settings change; writes nothing.
    virtual void reload() = 0;

    // A new section at the end of the column, titled when `title` is given.
    QFormLayout* addSection(const QString& title = {});
    // A help text as the next row of `section`.
    style::Label* addHelp(QFormLayout* section, const QString& text);
    // Ends the column (the sections keep their natural height).
    void endSections();

    // Stores `value` under `key` at once and has the write checked; a failed
    // write puts back the value stored before.
    void write(std::string_view key, nlohmann::json value);
    // Runs `change` (which writes `key` some other way, such as through the
    // model or AppSettings) and has the write checked; a failed write runs
    // `revert`, or puts back the value stored before when `revert` is empty.
    void writeWith(std::string_view key, const std::function<void()>& change, std::function<void()> revert = {});

    const SettingsEnvironment& environment() const { return environment_; }
    SettingsStore& store() const { return *environment_.store; }

  private:
    SettingsEnvironment environment_;
};

// A caption-size text in the secondary colour that wraps.
style::Label* makeHelpText(const QString& text, QWidget* parent = nullptr);

}  // namespace tarnwick
