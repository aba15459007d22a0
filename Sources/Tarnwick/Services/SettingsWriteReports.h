// SettingsWriteReports: tells the user once when the settings cannot be
// saved, and once when a settings file that could not be read was kept aside
// to make room for the user's change. After each change through the
// application's SettingsStore it waits, off the GUI thread, for the write to
// end and reads the store's outcome; the first failure is reported ("Could
// not save the settings (…)."), later ones only after a write succeeded in
// between; each file kept aside is reported once, with its new path
// (`keptAsideMessage`).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Support/BackgroundTask.h"

namespace tarnwick {

class SettingsStore;

// Watches the writes of one settings store. Lives on the GUI thread (where it
// is made).
class SettingsWriteReports final : public QObject {
    Q_OBJECT
  public:
    // What the user is told when the settings file at `keptPath` (raw bytes)
    // was one the program could not read and was kept there.
    static std::string keptAsideMessage(const std::string& keptPath);

    // Subscribes to `store`; `report` gets the failure's message, on the GUI
    // thread, once per run of failed writes, and `keptAsideMessage` once for
    // each file the store kept aside.
    SettingsWriteReports(std::shared_ptr<SettingsStore> store,
                         std::function<void(const std::string& message)> report,
                         QObject* parent = nullptr);
    ~SettingsWriteReports() override;

  signals:
    // Emitted on the GUI thread after each check of the writes, after any
    // report it made.
    void checked();

  private:
    struct Relay;
    void noteChange();
    void startCheck();
    struct Outcome {
        std::optional<std::string> failure;
        std::optional<std::string> keptAside;
    };
    void finishCheck(const Outcome& outcome);

    std::shared_ptr<SettingsStore> store_;
    std::function<void(const std::string&)> report_;
    std::shared_ptr<Relay> relay_;
    std::uint64_t subscription_ = 0;
    BackgroundTask checkTask_{this};
    bool checking_ = false;     // a check is under way
    bool changedAgain_ = false; // a change came during it
    bool reported_ = false;     // the current run of failures was reported
    std::optional<std::string> toldKeptAside_;  // the kept file last reported
};

}  // namespace tarnwick
