// Benchmarks of what an item model asks of the engine on its interface thread:
// a node's row in its parent, and a settings assignment.
//
// A model asks for rows constantly (every index it makes), and the application
// assigns a setting on every control change, so both must cost microseconds
// at most: the goal for an assignment is under 50 µs on the calling thread
// (the counters give its median, 99th percentile and worst case; the worst
// case includes the scheduler's preemptions on a busy machine).
//
//   build/release/bench/model_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Store/SettingsStore.h"
#include "TarnwickCore/Scan/internal/TreeBuilding.h"

namespace {

using tarnwick::FileCategory;
using tarnwick::FileNode;
using tarnwick::FileTree;
using tarnwick::internal::TreeBuilding;

// One folder with `count` files, the way a scan leaves a very wide folder.
std::shared_ptr<FileTree> wideFolder(std::size_t count) {
    std::shared_ptr<FileTree> tree = TreeBuilding::newTree();
    FileNode* root = TreeBuilding::makeRoot(*tree, "/wide", FileCategory::folder);
    std::vector<FileNode*> kids;
    kids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        FileNode* node = TreeBuilding::arena(*tree).makeRawNode("file" + std::to_string(i), false,
                                                                FileCategory::other, {});
        node->setSize(static_cast<std::int64_t>(count - i));
        kids.push_back(node);
    }
    TreeBuilding::arena(*tree).attachChildren(root, kids);
    return tree;
}

// Random children of the wide folder, in an order no cache predicts.
std::vector<const FileNode*> sample(const FileTree& tree, std::size_t count) {
    std::mt19937_64 random(3);
    const auto children = tree.root()->children();
    std::vector<const FileNode*> picked;
    for (std::size_t i = 0; i < count; ++i) picked.push_back(children[random() % children.size()]);
    return picked;
}

void BM_RowLookup(benchmark::State& state) {
    const auto tree = wideFolder(static_cast<std::size_t>(state.range(0)));
    const auto picked = sample(*tree, 4096);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(picked[next++ & 4095]->row());
    }
}
BENCHMARK(BM_RowLookup)->Arg(1000)->Arg(100'000);

// What a model did before rows were stored: look for the node among its
// siblings.
void BM_RowByLinearScan(benchmark::State& state) {
    const auto tree = wideFolder(static_cast<std::size_t>(state.range(0)));
    const auto picked = sample(*tree, 4096);
    std::size_t next = 0;
    for (auto _ : state) {
        const FileNode* node = picked[next++ & 4095];
        const auto siblings = node->parent()->children();
        benchmark::DoNotOptimize(std::find(siblings.begin(), siblings.end(), node) -
                                 siblings.begin());
    }
}
BENCHMARK(BM_RowByLinearScan)->Arg(1000)->Arg(100'000);

// Assignments on the calling thread while the store's writer writes them in
// the background (real files in a temporary folder).
void BM_SettingsAssignment(benchmark::State& state) {
    char pattern[] = "/tmp/tarnwick-settings-bench-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<double> took;
    took.reserve(1 << 20);
    std::int64_t round = 0;
    {
        tarnwick::SettingsStore store(std::string(folder) + "/Tarnwick/settings.json");
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            store.set("com.tarnwick.treemapDepth", round % 10);
            const std::chrono::duration<double, std::micro> one =
                std::chrono::steady_clock::now() - start;
            if (took.size() < took.capacity()) took.push_back(one.count());
            ++round;
        }
        state.counters["writes"] = static_cast<double>(store.writeCount());
    }
    std::sort(took.begin(), took.end());
    if (!took.empty()) {
        state.counters["median_us"] = took[took.size() / 2];
        state.counters["p99_us"] = took[took.size() * 99 / 100];
        state.counters["worst_us"] = took.back();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsAssignment)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
