// FakeUpdaterService: an update service whose pending update and installing
// flag the test sets; every change is announced to the observers.
#pragma once

#include <optional>
#include <string>

#include "Tarnwick/Services/UpdaterService.h"

namespace tarnwick::testing {

// An update service whose state the test sets.
class FakeUpdaterService final : public UpdaterService {
  public:
    bool isAvailable() const override { return true; }
    bool canCheckForUpdates() const override { return true; }
    std::optional<Date> lastUpdateCheckDate() const override { return std::nullopt; }
    const std::optional<PendingUpdate>& pendingUpdate() const override { return pending_; }
    void dismissPendingUpdate() override {
        pending_.reset();
        notifyChanged();
    }
    bool isInstalling() const override { return installing_; }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return true; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void checkForUpdates() override {}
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

    int installs = 0;

  private:
    std::optional<PendingUpdate> pending_;
    bool installing_ = false;
};

}  // namespace tarnwick::testing
