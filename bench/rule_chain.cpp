// rule_chain: the cleanup rules over a deep chain against the scan's own time.
//
//   rule_chain DIR [RUNS]
//
// Scans DIR (a chain of bench/make_chain) with the engine, then evaluates the
// rules the Space Savers screen evaluates after a scan: the three presets and
// a rule with a location and an age over the whole tree ("~" with DIR as the
// home folder), with the user's standard folders of that home. Prints the
// median wall time of RUNS scans and of RUNS evaluations (default 3) and
// their ratio; the evaluation must stay within the scan's own time. It then
// evaluates the same rules RUNS times again with the chain's deepest folder
// in the removed set (moved to the Trash), as Space Savers does after a move,
// and prints that median too: a non-empty set must not make the walk
// quadratic in the depth.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnwick;
    if (argc < 2) {
        std::fprintf(stderr, "usage: rule_chain DIR [RUNS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    std::vector<double> scans;
    NodeRef root;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ScanEngine engine(dir, ScanOptions::defaults(), true);
        auto result = engine.run();
        scans.push_back(secondsSince(start));
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", result.error().errorDescription().c_str());
            return 1;
        }
        root = result->root;
    }

    std::vector<CleanupRule> rules = CleanupRule::presets(root->path());
    rules.push_back(CleanupRule::make("everything-old", "Everything old", true, "~", {}, {}, std::nullopt, 30,
                                      std::nullopt));
    // A size condition that no folder meets, so that every folder of the
    // chain is measured.
    rules.push_back(CleanupRule::make("over-a-petabyte", "Over a petabyte", true, "~", {}, {},
                                      std::int64_t{1} << 50, std::nullopt, std::nullopt));
    const std::string home = root->path();
    RuleProtections protections;
    protections.userFolders =
        UserDirectories::load(home, UserDirectories::userDirsFilePath(home)).standardFolders();
    std::vector<double> evaluations;
    std::size_t matched = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto matches = RuleEvaluator::evaluate(rules, root, std::chrono::system_clock::now(),
                                                     home, protections, RemovedNodes::none());
        evaluations.push_back(secondsSince(start));
        matched = 0;
        for (const RuleMatch& match : matches) matched += match.nodes.size();
    }
    const FileNode* deepest = root.get();
    for (;;) {
        const FileNode* next = nullptr;
        for (const FileNode* child : deepest->children()) {
            if (child->isDirectory() && child->name() == "d") next = child;
        }
        if (next == nullptr) break;
        deepest = next;
    }
    RemovedNodes removed;
    removed.insert(NodeRef(root, deepest));
    std::vector<double> afterMove;
    std::size_t matchedAfterMove = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto matches = RuleEvaluator::evaluate(rules, root, std::chrono::system_clock::now(), home,
                                                     protections, removed);
        afterMove.push_back(secondsSince(start));
        matchedAfterMove = 0;
        for (const RuleMatch& match : matches) matchedAfterMove += match.nodes.size();
    }
    const double scan = median(scans);
    const double evaluation = median(evaluations);
    std::printf("scan %.3f s  rules %.3f s  rules/scan %.2f  folders %lld  matched %zu  after-move %.3f s  matched %zu\n",
                scan, evaluation, scan > 0 ? evaluation / scan : 0.0,
                static_cast<long long>(root->directoryCount()), matched, median(afterMove), matchedAfterMove);
    return 0;
}
