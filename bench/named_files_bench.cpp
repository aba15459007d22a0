// named_files_bench: the path work of selecting a folder's named-files entry
// (the inspector that lists the files whose names all lie in the folder), on
// a scanned tree of files with several names.
//
//   named_files_bench PATH [ROUNDS]
//
// Scans PATH (make_links' "apart" layout puts every file's two names under
// PATH itself), builds the tree's link index once (as the first reader
// does), then times ROUNDS times (default 30), for the folder that holds the
// most such files, with nothing removed and with one name of one file
// removed (which makes every listed file's names be checked):
//   all paths    the paths of every file's names, as the inspector made them
//                before it listed the first 200 (`namedFilePathsHeldBy`, each
//                name then looked up below the folder when something below
//                it was removed);
//   listed only  what the inspector makes now: the removed check through the
//                names' nodes, and the paths of the 200 files it lists.
// Prints the files held and the median and largest milliseconds of each.
// The widgets of the 200 listed files cost the same both ways and are left
// out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanEngine.h"

#include "ScannedTreeBench.h"

namespace {

using tarnwick::bench::millisecondsOf;

constexpr std::size_t kListed = 200;

// Every file's paths, then the first 200 that keep all their names.
std::size_t allPaths(const tarnwick::FileTree& tree, const tarnwick::FileNode& folder,
                     const tarnwick::RemovedNodes& removed) {
    const bool checkRemoved = !removed.isEmpty() && removed.intersectsSubtree(folder);
    std::size_t listed = 0;
    for (const std::vector<std::string>& names : tree.namedFilePathsHeldBy(&folder)) {
        if (checkRemoved) {
            bool gone = false;
            for (const std::string& path : names) {
                const tarnwick::FileNode* name = folder.node(path);
                gone = gone || name == nullptr || removed.contains(*name);
            }
            if (gone) continue;
        }
        if (listed < kListed) ++listed;
    }
    return listed;
}

// The removed check through the names' nodes, and the paths of the listed files.
std::size_t listedOnly(const tarnwick::FileTree& tree, const tarnwick::FileNode& folder,
                       const tarnwick::RemovedNodes& removed) {
    const bool checkRemoved = !removed.isEmpty() && removed.intersectsSubtree(folder);
    const auto groups = tree.linkGroups();
    std::size_t listed = 0;
    std::size_t bytes = 0;
    for (const std::uint32_t index : tree.linkIndex().groupsHeldBy(&folder)) {
        if (listed >= kListed) break;
        const tarnwick::FileTree::LinkGroup& group = groups[index];
        if (checkRemoved) {
            bool gone = false;
            for (std::uint32_t i = 0; i < group.nameCount && !gone; ++i) {
                const tarnwick::FileNode* name = tree.linkName(group.firstName + i).node;
                gone = name == nullptr || removed.contains(*name);
            }
            if (gone) continue;
        }
        for (const std::string& path : tree.linkGroupPaths(group)) bytes += path.size();
        ++listed;
    }
    return bytes > 0 ? listed : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const tarnwick::ScanResult scan = tarnwick::bench::scanPathArgument(argc, argv, "named_files_bench");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const tarnwick::FileTree& tree = *scan.root->tree();
    const tarnwick::FileNode* holder = nullptr;
    std::int64_t most = 0;
    for (const tarnwick::FileTree::LinkGroup& group : tree.linkGroups()) {
        if (group.holder == holder) continue;
        const std::int64_t held = tree.namedFilesHeldBy(group.holder).fileCount;
        if (held > most) {
            most = held;
            holder = group.holder;
        }
    }
    if (holder == nullptr) {
        std::fprintf(stderr, "no file with several names under %s\n", argv[1]);
        return 1;
    }
    const std::uint32_t firstGroup = tree.linkIndex().groupsHeldBy(holder).front();
    tarnwick::RemovedNodes oneRemoved;
    oneRemoved.insert(tree.ref(tree.linkName(tree.linkGroups()[firstGroup].firstName).node));

    std::printf("files held by %s: %lld; %d rounds each\n", holder->path().c_str(), static_cast<long long>(most),
                rounds);
    const std::pair<const char*, const tarnwick::RemovedNodes*> removals[] = {
        {"nothing removed", &tarnwick::RemovedNodes::none()},
        {"one name removed", &oneRemoved},
    };
    using Way = std::size_t (*)(const tarnwick::FileTree&, const tarnwick::FileNode&, const tarnwick::RemovedNodes&);
    const std::pair<const char*, Way> ways[] = {{"all paths", &allPaths}, {"listed only", &listedOnly}};
    for (const auto& [what, removed] : removals) {
        for (const auto& [way, run] : ways) {
            std::vector<double> times;
            std::size_t listed = 0;
            for (int i = 0; i < rounds; ++i)
                times.push_back(millisecondsOf([&] { listed = run(tree, *holder, *removed); }));
            std::sort(times.begin(), times.end());
            std::printf("%-17s %-12s listed %zu: median %.2f ms, largest %.2f ms\n", what, way, listed,
                        times[times.size() / 2], times.back());
        }
    }
    return 0;
}
