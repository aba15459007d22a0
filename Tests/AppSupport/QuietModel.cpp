#include "AppSupport/QuietModel.h"

#include <QDir>
#include <QFile>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/ModelInputs.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::testing {
namespace {

class NoMonitor final : public FreeSpaceMonitor {
  public:
    void stop() override {}
};

}  // namespace

AppModel::Services quietServices(VolumeProvider volumes, TrashSummaryProvider trash) {
    AppModel::Services services;
    services.settingsStore = std::make_shared<SettingsStore>(
        QFile::encodeName(QDir(testHome()).filePath(QStringLiteral("settings.json"))).toStdString());
    services.historyStore = std::make_shared<FixedHistory>();
    services.volumeProvider = volumes ? std::move(volumes) : VolumeProvider([] { return VolumeReading{}; });
    services.trashSummaryProvider =
        trash ? std::move(trash) : TrashSummaryProvider([] { return TrashSummary::empty(); });
    services.spaceMonitorFactory = [](auto) { return std::make_unique<NoMonitor>(); };
    return services;
}

std::unique_ptr<AppModel> makeQuietModel(VolumeProvider volumes, TrashSummaryProvider trash,
                                         const std::function<void(AppModel::Services&)>& adjust) {
    AppModel::Services services = quietServices(std::move(volumes), std::move(trash));
    if (adjust) adjust(services);
    return std::make_unique<AppModel>(std::move(services));
}

}  // namespace tarnwick::testing
