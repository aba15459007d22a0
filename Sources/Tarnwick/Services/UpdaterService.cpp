#include "Tarnwick/Services/UpdaterService.h"

#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {
namespace {

constexpr const char* kChecksKey = "tw.automaticallyChecksForUpdates";
constexpr const char* kDownloadsKey = "tw.automaticallyDownloadsUpdates";

}  // namespace

InertUpdaterService::InertUpdaterService(std::shared_ptr<SettingsStore> store) : store_(std::move(store)) {}

bool InertUpdaterService::automaticallyChecksForUpdates() const { return store_->boolValue(kChecksKey); }

void InertUpdaterService::setAutomaticallyChecksForUpdates(bool value) {
    // A failed write leaves the stored value; the next read shows it.
    (void)store_->set(kChecksKey, value);
}

bool InertUpdaterService::automaticallyDownloadsUpdates() const { return store_->boolValue(kDownloadsKey); }

void InertUpdaterService::setAutomaticallyDownloadsUpdates(bool value) { (void)store_->set(kDownloadsKey, value); }

}  // namespace tarnwick
