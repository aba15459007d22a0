// quick_search_bench: the figures of quick search.
//
//   quick_search_bench walk ROOT WORD [--paths] [--workers N] [--examine-all]
//       The file-search walk over ROOT for a name containing WORD, with the
//       hit limit, the entry cap and the time budget lifted. Prints the hit
//       count and the time, or with --paths every hit's path, one per line
//       (for comparing with `find ROOT -mindepth 1 -iname '*WORD*'`). With
//       --examine-all the walk lists through a default `DirectoryReader`,
//       which examines every entry (and reads extents on Btrfs/XFS), as the
//       walk did before it listed names and types only.
//   quick_search_bench tree
//       The quick-search model's tree walk over a generated tree of about a
//       million nodes for a query without hits: the whole tree, a scope
//       folder inside it, and a scope folder outside it.
//   quick_search_bench stall [WORD]
//       The GUI thread's gaps while the quick-search model searches
//       "everywhere" (the tree walk over a million nodes and the file
//       search of the disk with its real bounds), measured with GapProbe.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTrees.h"
#include "GapProbe.h"
#include "Tarnwick/Models/QuickSearchModel.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Search/MetadataSearch.h"

using namespace tarnwick;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int walk(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string root = argv[2];
    const std::string word = argv[3];
    bool paths = false;
    int workers = 0;
    bool examineAll = false;
    for (int index = 4; index < argc; ++index) {
        if (std::strcmp(argv[index], "--paths") == 0) paths = true;
        if (std::strcmp(argv[index], "--examine-all") == 0) examineAll = true;
        if (std::strcmp(argv[index], "--workers") == 0 && index + 1 < argc) workers = std::atoi(argv[++index]);
    }
    SearchQuery query;
    query.text = word;
    MetadataSearchOptions options;
    options.roots = {root};
    options.predicate = MetadataPredicate::make(*SpotlightPredicate::format(query));
    options.limit = 0;
    options.entryCap = 0;
    options.workerCount = workers;
    if (examineAll) options.sources = DirectoryReader::factory();
    const auto start = std::chrono::steady_clock::now();
    const MetadataSearchAnswer answer = runMetadataSearch(options);
    const double elapsed = millisecondsSince(start);
    if (paths) {
        for (const MetadataHit& hit : answer.hits) std::printf("%s\n", hit.path.c_str());
    } else {
        std::printf("%zu hits, %llu entries, %.1f ms\n", answer.hits.size(),
                    static_cast<unsigned long long>(answer.entryCount), elapsed);
    }
    return 0;
}

int tree() {
    const bench::GeneratedTree generated = bench::generateTree(1'000'000);
    std::printf("tree of %zu nodes\n", generated.nodeCount);
    const SearchQuery query = SearchQuery::parse("zzqqxx-no-such-name");
    const FileNode* inside = nullptr;
    for (const FileNode* child : generated.root->children()) {
        if (child->isDirectory()) {
            inside = child;
            break;
        }
    }
    struct Case {
        const char* name;
        std::optional<std::string> scope;
    };
    const std::vector<Case> cases = {{"everywhere", std::nullopt},
                                     {"scope folder inside", inside->path()},
                                     {"scope folder outside", std::string("/no/such/scope")}};
    for (const Case& item : cases) {
        std::vector<double> times;
        for (int round = 0; round < 7; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const QuickSearchResultList hits =
                QuickSearchModel::scanTreeResults(generated.root, query, std::chrono::system_clock::now(), item.scope);
            times.push_back(millisecondsSince(start));
            if (!hits.empty()) std::printf("unexpected hits\n");
        }
        std::sort(times.begin(), times.end());
        std::printf("%-22s median %.1f ms (min %.1f, max %.1f)\n", item.name, times[times.size() / 2], times.front(),
                    times.back());
    }
    return 0;
}

int stall(int argc, char** argv, QCoreApplication& application) {
    const std::string word = argc > 2 ? argv[2] : "zzqqxx-no-such-name";
    const bench::GeneratedTree generated = bench::generateTree(1'000'000);
    QuickSearchModel model(generated.root, QuickSearchModel::Services{});
    bench::GapProbe probe;
    std::vector<bench::PhaseFigures> phases;
    for (int round = 0; round < 3; ++round) {
        // A new word each round, so that the file search's cache never answers.
        model.setText(word + std::to_string(round));
        probe.begin();
        const auto start = std::chrono::steady_clock::now();
        model.scheduleSearch(false);
        while (model.isSearching()) application.processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double wall = millisecondsSince(start);
        phases.push_back({"everywhere search, round " + std::to_string(round + 1), wall, probe.end(),
                          std::to_string(model.results().size()) + " results"});
    }
    bench::printTable(phases, true);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quick_search_bench walk ROOT WORD [--paths] [--workers N] [--examine-all] | tree | stall [WORD]\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "walk") return walk(argc, argv);
    if (mode == "tree") return tree();
    if (mode == "stall") return stall(argc, argv, application);
    return 2;
}
