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
//   quick_search_bench keys [ROUNDS]
//       Typing into the quick-search model over a generated tree of about a
//       million nodes, with the file search of the disk and the debounce as
//       the application has them: per round a word of few hits typed a key
//       every 60 ms, then the time from the last key until the scan's hits
//       are published and until the file search's hits join them. Prints
//       min / median / max with the load average.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// Min, median and max of `values`, in milliseconds.
std::string spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f", values.front(), values[values.size() / 2], values.back());
    return text;
}

int keys(int argc, char** argv, QCoreApplication& application) {
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const bench::GeneratedTree generated = bench::generateTree(1'000'000);
    std::printf("tree of %zu nodes, load average %s before\n", generated.nodeCount, bench::loadAverage().c_str());
    QuickSearchModel model(generated.root, QuickSearchModel::Services{});
    const auto spin = [&application](double ms) {
        const auto start = std::chrono::steady_clock::now();
        while (millisecondsSince(start) < ms) application.processEvents(QEventLoop::AllEvents, 5);
    };
    std::vector<double> treeTimes;
    std::vector<double> allTimes;
    std::size_t treeHits = 0;
    std::size_t allHits = 0;
    for (int round = 0; round < rounds; ++round) {
        // "report" and a number: a handful of hits, so the tree walk runs
        // through the whole tree; a new number each round, so that the file
        // search's cache never answers.
        const std::string word = "report" + std::to_string(4321 + 1117 * round);
        std::optional<std::chrono::steady_clock::time_point> lastKey;
        std::optional<double> treeMs;
        std::optional<double> allMs;
        const QMetaObject::Connection published = QObject::connect(&model, &QuickSearchModel::resultsChanged, [&] {
            if (lastKey && !treeMs && !model.results().empty() && model.results().front().scanNode) {
                treeMs = millisecondsSince(*lastKey);
                treeHits = model.results().size();
            }
        });
        const QMetaObject::Connection ended = QObject::connect(&model, &QuickSearchModel::isSearchingChanged, [&] {
            if (lastKey && !model.isSearching()) {
                allMs = millisecondsSince(*lastKey);
                allHits = model.results().size();
            }
        });
        for (std::size_t length = 1; length <= word.size(); ++length) {
            model.setText(word.substr(0, length));
            model.scheduleSearch(true);
            if (length == word.size()) lastKey = std::chrono::steady_clock::now();
            else spin(60);
        }
        while (!allMs) application.processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(published);
        QObject::disconnect(ended);
        if (!treeMs) {
            std::fprintf(stderr, "quick_search_bench: no scan hits for %s\n", word.c_str());
            return 1;
        }
        treeTimes.push_back(*treeMs);
        allTimes.push_back(*allMs);
        std::printf("round %d (%s): scan hits %.0f ms, with the file hits %.0f ms\n", round + 1, word.c_str(),
                    *treeMs, *allMs);
        model.setText("");
        model.scheduleSearch(false);
        spin(300);
    }
    std::printf("\n| from the last key (ms, min / median / max of %d) | scan hits published | file hits added |\n",
                rounds);
    std::printf("|---|---:|---:|\n");
    std::printf("| everywhere, %zu-node tree | %s | %s |\n", generated.nodeCount, spread(treeTimes).c_str(),
                spread(allTimes).c_str());
    std::printf("\nlast round: %zu scan hits, %zu rows in all; load average %s after\n", treeHits, allHits,
                bench::loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quick_search_bench walk ROOT WORD [--paths] [--workers N] [--examine-all] | tree | stall [WORD] | keys [ROUNDS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "walk") return walk(argc, argv);
    if (mode == "tree") return tree();
    if (mode == "stall") return stall(argc, argv, application);
    if (mode == "keys") return keys(argc, argv, application);
    return 2;
}
