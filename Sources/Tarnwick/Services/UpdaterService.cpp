#include "Tarnwick/Services/UpdaterService.h"

#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {
namespace {

constexpr const char* kChecksKey = "tw.automaticallyChecksForUpdates";
constexpr const char* kDownloadsKey = "tw.automaticallyDownloadsUpdates";

}  // namespace

int UpdaterService::addChangeObserver(std::function<void()> onChange) {
    const int token = nextObserverToken_++;
    observers_.emplace(token, std::move(onChange));
    return token;
}

void UpdaterService::removeChangeObserver(int token) { observers_.erase(token); }

void UpdaterService::notifyChanged() {
    // A copy, so an observer that removes itself or another does not pull the
    // map out from under this loop; a removed one is skipped.
    const auto observers = observers_;
    for (const auto& [token, onChange] : observers) {
        if (observers_.count(token) && onChange) onChange();
    }
}

InertUpdaterService::InertUpdaterService(std::shared_ptr<SettingsStore> store, std::shared_ptr<Presenter> presenter)
    : store_(std::move(store)), presenter_(std::move(presenter)) {}

Alert InertUpdaterService::packageManagerAlert() {
    Alert alert;
    alert.title = QStringLiteral("Tarnwick is updated by your system's package manager.");
    alert.button = QStringLiteral("OK");
    return alert;
}

void InertUpdaterService::checkForUpdates() {
    if (presenter_) presenter_->alert(packageManagerAlert(), [] {});
}

bool InertUpdaterService::automaticallyChecksForUpdates() const { return store_->boolValue(kChecksKey); }

void InertUpdaterService::setAutomaticallyChecksForUpdates(bool value) {
    // A failed write leaves the stored value; the next read shows it.
    (void)store_->set(kChecksKey, value);
}

bool InertUpdaterService::automaticallyDownloadsUpdates() const { return store_->boolValue(kDownloadsKey); }

void InertUpdaterService::setAutomaticallyDownloadsUpdates(bool value) { (void)store_->set(kDownloadsKey, value); }

}  // namespace tarnwick
