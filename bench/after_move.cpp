// after_move: the figures of a move from Space Savers on a small home, over
// the real application model, the real scanner and the real Trash in a
// temporary HOME. The home holds two old 40 MiB installers in ~/Downloads, a
// 120 MiB browser cache and a 60 MiB node_modules. The program prints the
// headline before and after moving Application Caches and Installer
// Archives, the cards after the move (no rescan), the headline beside
// `du -sB1` of the home, Explore's sizes of the moved items beside du, and
// whether the first tree is freed after Space Savers was opened and the home
// scanned again.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/after_move

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "QuietServices.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/NodeResolver.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Store/SettingsStore.h"

using namespace tarnwick;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

void place(const std::string& path, std::int64_t size, std::time_t modified) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
        std::cerr << "cannot make " << path << "\n";
        std::exit(1);
    }
    ::close(fd);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// `du -sB1 path` as a number; -1 when du says nothing (a missing path).
std::int64_t du(const std::string& path) {
    const std::string command = "du -sB1 '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long long bytes = -1;
    if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    ::pclose(pipe);
    return bytes;
}

// Turns the event loop until `condition` holds, at most a minute.
template <typename Condition>
bool waitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void printCards(const SpaceSaversModel& savers) {
    for (const FindingList* list : {&savers.findings(), &savers.autopilotFindings()}) {
        for (const SpaceSaverFinding& finding : *list) {
            std::cout << "    " << finding.title << " | " << finding.subtitle << " | on disk "
                      << finding.allocatedSize << " | reclaimable " << finding.reclaimableSize
                      << "\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir base;
    const std::string home = std::filesystem::canonical(base.path().toStdString()).string() + "/home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    QCoreApplication application(argc, argv);

    const std::time_t old = std::time(nullptr) - 400 * 86'400;
    place(home + "/Downloads/tool-a_1.0_amd64.deb", 40 * kMiB, old);
    place(home + "/Downloads/tool-b_1.0_amd64.deb", 40 * kMiB, old);
    place(home + "/.cache/mozilla/firefox/profile/cache2/entries/blob", 120 * kMiB, old);
    place(home + "/code/app/node_modules/left-pad/blob", 60 * kMiB, old);
    std::cout << "home: du -sB1 " << du(home) << "\n";

    AppModel::Services services = bench::quietServices(
        std::make_shared<SettingsStore>(base.path().toStdString() + "/settings.json"));
    // The Trash is measured as the application measures it.
    services.trashSummaryProvider = {};
    services.trashAction = [home](std::vector<FileURL> urls, bool,
                                  std::function<void(TrashResult)> done) {
        TrashResult result;
        const TrashService service(home);
        for (const FileURL& url : urls) {
            const TrashOutcome outcome = service.moveToTrash(url.path);
            if (outcome.succeeded()) {
                result.succeeded.push_back(url);
            } else {
                result.failed.emplace_back(url, *outcome.failure);
            }
        }
        postToGuiThread([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    };
    auto model = std::make_unique<AppModel>(std::move(services));
    const auto complete = [&] {
        return model->scanRoad().scanState().kind() == ScanState::Kind::complete;
    };
    model->scanRoad().scan(ScanTarget::folder(home));
    if (!waitFor(complete)) return 1;
    std::shared_ptr<const ScanResult> scan = model->scanRoad().scanState().result();

    SpaceSaversModel& savers = *model->screens().get<SpaceSaversModel>();
    const auto loaded = [&] {
        return savers.state() == SpaceSaversModel::LoadState::loaded && savers.autopilotReady() &&
               savers.cloudReady() && !savers.isPerformingAction();
    };
    savers.refresh(scan);
    if (!waitFor(loaded)) return 1;
    std::cout << "before the move: headline " << savers.reclaimableTotal() << "\n";
    printCards(savers);

    IdentifierSet chosen;
    for (const SpaceSaverFinding& finding : savers.findings()) {
        if (finding.kind == SpaceSaverKind::applicationCaches ||
            finding.kind == SpaceSaverKind::installerArchives) {
            chosen.insert(finding.id);
        }
    }
    savers.setSelectedIDs(chosen);
    std::cout << "moving " << chosen.size() << " cards, "
              << savers.selectionTotals().reclaimableSize << " bytes\n";
    savers.trashSelected(scan);
    if (!waitFor(loaded)) return 1;
    std::cout << "after the move, no rescan: headline " << savers.reclaimableTotal()
              << ", home du -sB1 " << du(home) << ", Trash du -sB1 "
              << du(home + "/.local/share/Trash/files") << "\n";
    printCards(savers);
    savers.refresh(scan);
    if (!waitFor(loaded)) return 1;
    std::cout << "after Refresh: headline " << savers.reclaimableTotal() << "\n";

    {
        NodeResolver resolver(scan->root);
        for (const char* moved : {"/.cache/mozilla/firefox", "/Downloads/tool-a_1.0_amd64.deb",
                                  "/Downloads/tool-b_1.0_amd64.deb", "/.cache", "/Downloads"}) {
            const NodeRef node = resolver.node(home + moved);
            std::cout << "Explore " << moved << ": " << (node ? model->size(*node) : -1)
                      << " (scan-time " << (node ? node->allocatedSize() : -1) << "), du -sB1 "
                      << du(home + moved) << "\n";
        }
    }
    std::cout << "needsRescan " << model->scanRoad().needsRescan() << "\n";

    // Space Savers was opened; the home is scanned again from Explore.
    const std::weak_ptr<const ScanResult> first = scan;
    scan.reset();
    model->scanRoad().scan(ScanTarget::folder(home));
    if (!waitFor(complete)) return 1;
    longWorkPool().waitForDone();
    QCoreApplication::processEvents();
    std::cout << "after a rescan with Space Savers not shown again: first tree "
              << (first.expired() ? "freed" : "still held") << " (holders " << first.use_count()
              << ")\n";
    model.reset();
    longWorkPool().waitForDone();
    return 0;
}
