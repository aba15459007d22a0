// Layout and name-matching benchmarks.
//
// Lays out the root of a generated tree of about one million nodes, and a
// folder with 100,000 children, in each layout engine, and measures the
// quick-search name matcher over a million real-looking names. A view must
// lay out within one frame (16 ms); the matcher must test at least 50 million
// names per second on one core.
//
//   build-rel/bench/layout_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Layout/IcicleLayout.h"
#include "TarnwickCore/Search/NameMatcher.h"
#include "TarnwickCore/Layout/RankedLayout.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Layout/SunburstLayout.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "BenchTrees.h"

namespace {

using namespace tarnwick;

// The treemap and icicle runs share this area, so their times compare over the same space; the
// sunburst uses its own square of 900 by 900.
constexpr Rect kView{0, 0, 1400, 900};

using bench::GeneratedTree;
using bench::generateTree;
using bench::wideFolder;

// The tree is built on the first call and kept until the program ends. Later benchmarks, and
// repeated calls of one benchmark function while the library settles its iteration count, reuse
// it. The name views taken further down point into this tree and rely on that lifetime.
const GeneratedTree& millionTree() {
    static const GeneratedTree tree = generateTree(1'000'000);
    return tree;
}

const GeneratedTree& wideTree() {
    static const GeneratedTree tree = wideFolder(100'000);
    return tree;
}

// Argument 0 selects the million-node tree and any other value the wide folder. Callers ask for
// the tree before their `state` loop, where timing starts, so a first-call build stays out of the
// figures.
const GeneratedTree& pick(const benchmark::State& state) {
    return state.range(0) == 0 ? millionTree() : wideTree();
}

// Repeats the test in `pick`; change both together, or a row will carry the wrong tree's name.
void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "1M-node tree root" : "folder of 100k children");
}

// ---------------------------------------------------------------------------

void BM_TreemapDefault(benchmark::State& state) {
    const GeneratedTree& t = pick(state);
    std::size_t items = 0;
    for (auto _ : state) {
        // The result lives inside the loop body, so each iteration pays for freeing it as well as
        // for making it.
        auto result = TreemapLayout::layout(t.root, kView, TreemapConfiguration::defaults(),
                                            RemovedNodes::none());
        items = result.size();
        // Without this the compiler could drop work whose result is hardly read.
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = static_cast<double>(items);
    label(state);
}
// Each Arg registers a separate run, and its value is what `state.range(0)` returns in `pick` and
// `label`.
BENCHMARK(BM_TreemapDefault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The view's own configuration: a header strip and nested folders.
void BM_TreemapNested(benchmark::State& state) {
    const GeneratedTree& t = pick(state);
    TreemapConfiguration config = TreemapConfiguration::defaults();
    config.headerHeight = 16;
    config.inset = 2;
    config.maximumDepth = 6;
    std::size_t items = 0;
    for (auto _ : state) {
        auto result = TreemapLayout::layout(t.root, kView, config, RemovedNodes::none());
        items = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = static_cast<double>(items);
    label(state);
}
BENCHMARK(BM_TreemapNested)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Sunburst(benchmark::State& state) {
    const GeneratedTree& t = pick(state);
    std::size_t arcs = 0;
    for (auto _ : state) {
        auto result =
            SunburstLayout::layout(t.root, {0, 0, 900, 900}, SizeMode::apparent,
                                   SunburstLayout::Options::defaults(), RemovedNodes::none());
        arcs = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["arcs"] = static_cast<double>(arcs);
    label(state);
}
BENCHMARK(BM_Sunburst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Icicle(benchmark::State& state) {
    const GeneratedTree& t = pick(state);
    std::size_t cells = 0;
    for (auto _ : state) {
        auto result = IcicleLayout::layout(t.root, kView, SizeMode::apparent,
                                           IcicleLayout::Options::defaults(), RemovedNodes::none());
        cells = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["cells"] = static_cast<double>(cells);
    label(state);
}
BENCHMARK(BM_Icicle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Shared body of the ranking benchmarks: they differ only in mode and in whether the removed set
// is filled. The set is filled before the timed loop, so the loop measures ranking against it and
// not the inserts.
void rankedBenchmark(benchmark::State& state, RankedLayout::Mode mode, bool withRemoved) {
    const GeneratedTree& t = pick(state);
    RemovedNodes removed;
    if (withRemoved) {
        // A few removed folders and files somewhere in the tree.
        std::size_t taken = 0;
        for (const FileNode* node : t.root->descendants(2000)) {
            // The count is raised after the test, so the first node is taken, then every 400th:
            // over 2,000 nodes those at positions 0, 400, 800, 1200 and 1600, five in all.
            if (taken++ % 400 == 0) removed.insert(NodeRef(t.root, node));
        }
    }
    for (auto _ : state) {
        auto rows = RankedLayout::topItems(t.root, 50, SizeMode::apparent, mode, removed);
        benchmark::DoNotOptimize(rows);
    }
    label(state);
}

void BM_RankedChildren(benchmark::State& state) {
    rankedBenchmark(state, RankedLayout::Mode::immediateChildren, false);
}
void BM_RankedLargestFiles(benchmark::State& state) {
    rankedBenchmark(state, RankedLayout::Mode::largestFiles, false);
}
// Same mode as the run above, so the difference between the two is the cost of consulting a
// non-empty removed set.
void BM_RankedLargestFilesRemoved(benchmark::State& state) {
    rankedBenchmark(state, RankedLayout::Mode::largestFiles, true);
}
void BM_RankedLargestFolders(benchmark::State& state) {
    rankedBenchmark(state, RankedLayout::Mode::largestFolders, false);
}
// Reference: the tree's own depth-first walk over every node, touching each
// node's kind and size, which bounds every whole-subtree ranking from below.
void BM_TreeWalkReference(benchmark::State& state) {
    const GeneratedTree& t = pick(state);
    for (auto _ : state) {
        // Starts afresh in each iteration, so every pass does the same comparisons; a tree without
        // files leaves it at 0.
        std::int64_t largest = 0;
        t.root->forEachDescendant([&](const FileNode& node) {
            // The size is read for files only; a folder costs just the kind test.
            if (!node.isDirectory()) largest = std::max(largest, node.size());
            return true;
        });
        benchmark::DoNotOptimize(largest);
    }
    label(state);
}
// Runs follow registration order, so the reference is printed ahead of the rankings it is compared
// with.
BENCHMARK(BM_TreeWalkReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankedChildren)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankedLargestFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankedLargestFilesRemoved)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankedLargestFolders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Name matcher. "packed": the names of the million-node tree copied one after
// another into one buffer, as an arena lays them out, so the figure is the
// matcher's own cost; "walk": the names where the generated tree keeps them,
// visited in walk order, so cache misses of a scattered tree are included.

struct NameSet {
    std::string storage;
    std::vector<std::string_view> names;
};

// Collects the names in the same walk order as `walkNames`, then copies them, so both variants
// test equal names in equal order and should report equal hits.
const NameSet& packedNames() {
    static const NameSet set = [] {
        NameSet out;
        std::vector<std::string_view> walk;
        millionTree().root->forEachDescendant([&](const FileNode& node) {
            walk.push_back(node.name());
            return true;
        });
        // The total is summed first so that the appends fill one allocation.
        std::size_t bytes = 0;
        for (std::string_view name : walk) bytes += name.size();
        out.storage.reserve(bytes);
        for (std::string_view name : walk) out.storage.append(name);
        // Views are taken only after the last append, when the buffer can no longer move. No
        // separator is stored: names of 3, 5 and 4 bytes start at offsets 0, 3 and 8, and each
        // view's length marks its end.
        std::size_t offset = 0;
        for (std::string_view name : walk) {
            out.names.emplace_back(out.storage.data() + offset, name.size());
            offset += name.size();
        }
        return out;
    }();
    return set;
}

const std::vector<std::string_view>& walkNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        millionTree().root->forEachDescendant([&](const FileNode& node) {
            out.push_back(node.name());
            return true;
        });
        return out;
    }();
    return names;
}

// Here the argument chooses where the characters lie, not which tree is used. Name lists and
// matcher are prepared before the loop, so only matching is timed.
void matcherBenchmark(benchmark::State& state, const char* needle) {
    const std::vector<std::string_view>& names =
        state.range(0) == 0 ? packedNames().names : walkNames();
    const NameMatcher matcher(needle);
    std::size_t hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the hits of one pass and doesn't grow with the
        // iteration count.
        hits = 0;
        for (std::string_view name : names) hits += matcher.matches(name) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    // Gives the names-per-second rate: 20 iterations over 1,000,000 names count as 20,000,000
    // items, which must take at most 0.4 s to reach 50 million per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.counters["hits"] = static_cast<double>(hits);
    state.SetLabel(state.range(0) == 0 ? "packed" : "walk");
}

void BM_NameMatcherRare(benchmark::State& state) {
    matcherBenchmark(state, "Invoice");
}
void BM_NameMatcherCommon(benchmark::State& state) {
    matcherBenchmark(state, "REPORT");
}
void BM_NameMatcherShort(benchmark::State& state) {
    matcherBenchmark(state, "e");
}
void BM_NameMatcherUnicode(benchmark::State& state) {
    // The accented letter is spelled as its two UTF-8 bytes, so the needle doesn't depend on the
    // source file's encoding; it is five bytes long for four characters.
    matcherBenchmark(state, "caf\xC3\xA9");
}
BENCHMARK(BM_NameMatcherRare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameMatcherCommon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameMatcherShort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Registered for the packed names only, so there is no walk figure for this needle.
BENCHMARK(BM_NameMatcherUnicode)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to `main`, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
