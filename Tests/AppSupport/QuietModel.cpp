#include "AppSupport/QuietModel.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/ModelInputs.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::testing {
namespace {

// Has nothing to stop: the factory below ignores its argument and starts no polling.
class NoMonitor final : public FreeSpaceMonitor {
  public:
    void stop() override {}
};

}  // namespace

TrashService homeTrashOnly(const std::string& home) {
    // The empty list stands for the Trash folders of other volumes, which leaves only the home's
    // own.
    return TrashService(home, platform::homeTrashFolder(home), [] { return std::vector<std::string>(); },
                        TrashService::TrashItemOperation{});
}

AppModel::Services quietServices(VolumeProvider volumes, TrashSummaryProvider trash) {
    AppModel::Services services;
    services.settingsStore = std::make_shared<SettingsStore>(
        QFile::encodeName(QDir(testHome()).filePath(QStringLiteral("settings.json"))).toStdString());
    services.historyStore = std::make_shared<FixedHistory>();
    // An empty std::function tests false, so a caller that passes none gets a reading with default
    // values instead of a call that throws.
    services.volumeProvider = volumes ? std::move(volumes) : VolumeProvider([] { return VolumeReading{}; });
    services.trashSummaryProvider =
        trash ? std::move(trash) : TrashSummaryProvider([] { return TrashSummary::empty(); });
    services.spaceMonitorFactory = [](auto) { return std::make_unique<NoMonitor>(); };
    services.spaceSaversTrash = homeTrashOnly;
    // No tree of a test holds the user's Trash.
    services.trashFolderNodes = [](const FileNode&) { return std::vector<const FileNode*>(); };
    services.trashAction = [](std::vector<FileURL> urls, bool, std::function<void(TrashResult)> done) {
        // The lambda is mutable so that the captured URLs can be moved into the result; otherwise
        // they would be copied.
        postToGuiThread([urls = std::move(urls), done = std::move(done)]() mutable {
            done(TrashResult{.succeeded = std::move(urls)});
        });
    };
    return services;
}

std::unique_ptr<AppModel> makeQuietModel(VolumeProvider volumes, TrashSummaryProvider trash,
                                         const std::function<void(AppModel::Services&)>& adjust) {
    AppModel::Services services = quietServices(std::move(volumes), std::move(trash));
    // Runs after the defaults are set, so it can replace any of them, and before the services are
    // moved away.
    if (adjust) adjust(services);
    return std::make_unique<AppModel>(std::move(services));
}

void trashThroughModel(AppModel& model, const NodeRef& node) {
    model.trash(node);
    // The answer is posted before this sentinel; a large pruning lands later.
    runQueuedCalls();
    // Checked only after the queued calls have run, since before the answer arrives no pruning may
    // have begun and the wait could end at once. A timeout is recorded as a failure, but the
    // function still returns to the test.
    if (!QTest::qWaitFor([&model] { return !model.cleanup().isPruning(); }, 10000))
        ADD_FAILURE() << "the pruning of the moved node did not land within 10 s";
}

}  // namespace tarnwick::testing
