// Moves every entry of a folder to the Trash through the engine's Trash
// service, as the application's Trash requests do (one request for all), and
// prints the wall time and the time per item. bench/trash.sh compares it with
// `gio trash`.
//
//   trash_bench FOLDER
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Support/PathUtil.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trash_bench FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto names = platform::listFolder(folder);
    if (!names) {
        std::fprintf(stderr, "trash_bench: cannot list %s\n", folder.c_str());
        return 1;
    }
    std::vector<std::string> paths;
    paths.reserve(names->size());
    for (const std::string& name : *names) paths.push_back(PathUtil::join(folder, name));
    const char* home = std::getenv("HOME");
    const TrashService service(home != nullptr ? home : "/");

    const auto start = std::chrono::steady_clock::now();
    const std::vector<TrashOutcome> outcomes = service.moveToTrash(paths);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::size_t failed = 0;
    for (const TrashOutcome& outcome : outcomes) {
        if (!outcome.succeeded()) {
            if (failed == 0) std::fprintf(stderr, "trash_bench: %s: %s\n", outcome.source.c_str(), outcome.failure->c_str());
            ++failed;
        }
    }
    std::printf("%zu items in %.3f s (%.1f us per item), %zu failed\n", paths.size(), seconds,
                paths.empty() ? 0.0 : seconds * 1e6 / static_cast<double>(paths.size()), failed);
    return failed == 0 ? 0 : 1;
}
