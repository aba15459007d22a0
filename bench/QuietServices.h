// QuietServices: the application model's services with no scan history, no
// volumes, an empty Trash and no free-space monitor, so that nothing but the
// work a bench measures runs. Shared by the benches over the model alone
// and those over the views (BenchSession.h).
#pragma once

#include <memory>
#include <vector>

#include "Tarnwick/Models/AppModel.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::bench {

class NoHistory final : public ScanHistoryRecording {
  public:
    std::vector<ScanHistoryEntry> load() override { return {}; }
    bool append(const ScanHistoryEntry&) override { return true; }
};

class NoMonitor final : public FreeSpaceMonitor {
  public:
    void stop() override {}
};

// The quiet services over `settings`.
inline AppModel::Services quietServices(std::shared_ptr<SettingsStore> settings) {
    AppModel::Services services;
    services.settingsStore = std::move(settings);
    services.historyStore = std::make_shared<NoHistory>();
    services.volumeProvider = [] { return VolumeReading{}; };
    services.trashSummaryProvider = [] { return TrashSummary::empty(); };
    services.spaceMonitorFactory = [](auto) { return std::make_unique<NoMonitor>(); };
    return services;
}

}  // namespace tarnwick::bench
