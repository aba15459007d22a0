// FakeUpdaterService: an update service whose pending update, installing
// flag, published values and automatic flags the test sets; every change of
// the pending update or the installing flag is announced to the observers.
#pragma once

#include <optional>
#include <string>

#include "Tarnwick/Services/UpdaterService.h"

namespace tarnwick::testing {

// An update service whose state the test sets.
class FakeUpdaterService final : public UpdaterService {
  public:
    bool isAvailable() const override { return available; }
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<Date> lastUpdateCheckDate() const override { return lastCheck; }
    const std::optional<PendingUpdate>& pendingUpdate() const override { return pending_; }
    void dismissPendingUpdate() override {
        pending_.reset();
        notifyChanged();
    }
    bool isInstalling() const override { return installing_; }
    bool automaticallyChecksForUpdates() const override { return automaticallyChecks; }
    void setAutomaticallyChecksForUpdates(bool value) override { automaticallyChecks = value; }
    bool automaticallyDownloadsUpdates() const override { return automaticallyDownloads; }
    void setAutomaticallyDownloadsUpdates(bool value) override { automaticallyDownloads = value; }
    void checkForUpdates() override { ++checks; }
    void installPendingUpdate() override {
        ++installs;
        setInstalling(true);
    }

    void publish(std::string version) {
        pending_ = PendingUpdate{std::move(version), "210", {}};
        notifyChanged();
    }
    void setInstalling(bool installing) {
        installing_ = installing;
        notifyChanged();
    }

    // Announces a change of the published values (`canCheck`, `lastCheck`).
    void announce() { notifyChanged(); }

    int installs = 0;
    // The published values and the two flags, set by the test.
    bool available = true;
    bool canCheck = true;
    std::optional<Date> lastCheck;
    bool automaticallyChecks = true;
    bool automaticallyDownloads = true;
    int checks = 0;

  private:
    std::optional<PendingUpdate> pending_;
    bool installing_ = false;
};

}  // namespace tarnwick::testing
