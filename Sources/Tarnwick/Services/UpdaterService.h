// UpdaterService: what the views need of software updates. Linux has no
// update framework (updates come from the system's package manager), so the
// program's service is inert: it never checks, never installs and never has a
// pending update; only its two settings are kept.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Services/Presenter.h"
#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

class SettingsStore;

// An update ready to install.
struct PendingUpdate {
    std::string version;
    std::string build;
    // Installs it at once; not part of the value's identity.
    std::function<void()> install;

    // "<version> (<build>)".
    std::string id() const { return version + " (" + build + ")"; }
    // "Tarnwick <version> is ready to install."
    std::string description() const { return "Tarnwick " + version + " is ready to install."; }
    // Equal when version and build are; the action is not compared.
    bool operator==(const PendingUpdate& other) const {
        return version == other.version && build == other.build;
    }
};

// The update service the views read. GUI thread.
class UpdaterService {
  public:
    virtual ~UpdaterService() = default;
    // Whether an update framework drives the service.
    virtual bool isAvailable() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual std::optional<Date> lastUpdateCheckDate() const = 0;
    virtual const std::optional<PendingUpdate>& pendingUpdate() const = 0;
    // Clears the pending update ("Later").
    virtual void dismissPendingUpdate() = 0;
    virtual bool isInstalling() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    // A user-initiated check.
    virtual void checkForUpdates() = 0;
    // Installs the pending update.
    virtual void installPendingUpdate() = 0;

    // Observers of `pendingUpdate` and `isInstalling`: `onChange` runs on the
    // GUI thread after either changed. Returns the token that removes it.
    int addChangeObserver(std::function<void()> onChange);
    // Removes an observer; an unknown token is ignored. An observer may remove
    // itself (or another) while it runs.
    void removeChangeObserver(int token);

  protected:
    // Runs every observer once; services call it after a change.
    void notifyChanged();

  private:
    std::map<int, std::function<void()>> observers_;
    int nextObserverToken_ = 1;
};

// The program's service: no controller. A check says that the system's
// package manager updates Tarnwick (through `presenter`, when there is one),
// install does nothing, nothing is ever pending, and the two settings are
// stored and read back as written ("tw.automaticallyChecksForUpdates",
// "tw.automaticallyDownloadsUpdates").
class InertUpdaterService final : public UpdaterService {
  public:
    explicit InertUpdaterService(std::shared_ptr<SettingsStore> store, std::shared_ptr<Presenter> presenter = nullptr);

    // What a check shows: "Tarnwick is updated by your system's package
    // manager." with one "OK".
    static Alert packageManagerAlert();

    bool isAvailable() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    std::optional<Date> lastUpdateCheckDate() const override { return std::nullopt; }
    const std::optional<PendingUpdate>& pendingUpdate() const override { return none_; }
    void dismissPendingUpdate() override {}
    bool isInstalling() const override { return false; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool value) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool value) override;
    void checkForUpdates() override;
    void installPendingUpdate() override {}

  private:
    std::shared_ptr<SettingsStore> store_;
    std::shared_ptr<Presenter> presenter_;
    std::optional<PendingUpdate> none_;
};

}  // namespace tarnwick
