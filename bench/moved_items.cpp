// The cost of finding a move's items in a scanned tree (`movedItemNodes`),
// per batch: a folder tree of `files` files in folders of 100 is made in a
// temporary folder and scanned once; a batch of every file is then found by
// the paths the move acted on (the tree's own form), and by the folders'
// identities (the paths written under another name of the tree's root, as a
// home scanned through a bind mount gives them: one walk over the tree and
// one lstat per folder whose name is looked for).
//
//   moved_items <files>     prints the milliseconds of each road
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"
#include "TarnwickCore/Scan/DiskScanner.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::atol(argv[1]) : 10'000;
    char pattern[] = "/tmp/moved-items-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    std::vector<std::string> paths;
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) std::filesystem::create_directories(folder);
        paths.push_back(folder + "/f" + std::to_string(i));
        std::ofstream(paths.back()) << "x";
    }
    auto scanned = DiskScanner().scan(root, ScanOptions::defaults());
    if (!scanned.ok()) return 1;
    const ScanResult scan = std::move(scanned).value();
    std::vector<platform::MovedItem> byPath;
    std::vector<platform::MovedItem> byIdentity;
    for (const std::string& path : paths) {
        const auto item = platform::lstatIdentity(path);
        const auto folder = platform::lstatIdentity(std::filesystem::path(path).parent_path());
        if (!item || !folder) return 1;
        byPath.push_back({path, *item, false, *folder});
        byIdentity.push_back({"/elsewhere" + path, *item, false, *folder});
    }
    for (const auto* items : {&byPath, &byIdentity}) {
        const auto start = std::chrono::steady_clock::now();
        const auto nodes = movedItemNodes(*scan.root, *items, true);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %ld items, %zu found, %.1f ms\n", items == &byPath ? "by path" : "by identity", files,
                    nodes.size(), ms);
    }
    std::filesystem::remove_all(root);
    return 0;
}
