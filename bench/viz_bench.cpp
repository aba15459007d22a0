// Visualization benchmarks: the treemap and the sunburst laid out, turned
// into their picture and rendered into a 1440 x 900 image at the root of a
// generated tree of about a million nodes and at a folder of 100,000
// children; the hover (hit test plus the overlay's outline); and the file
// table's rows built and sorted for the wide folder, and one viewport
// painted; the icicle laid out, drawn and rendered, and its hover; the bars'
// ranking in each scope at the million-node root; one folder column listed
// and first painted for the wide folder in the allocated size mode. Each must
// stay within one frame (16 ms), the hover within 1 ms.
//
//   build/release/bench/viz_bench --benchmark_counters_tabular=true
//   (runs on the offscreen platform; no display needed)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <random>

#include "BenchSession.h"
#include "BenchTrees.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Visualizations/CanvasGeometry.h"
#include "Tarnwick/Views/Visualizations/BarsView.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace {

using namespace tarnwick;

// The treemap's layout rectangle and the image it is painted into both come from this pair, so a
// change here moves them together. The sunburst takes its square from the smaller of the two.
constexpr int kWidth = 1440;
constexpr int kHeight = 900;

// The static local is built on the first call and then reused. `main` makes that first call while
// it sets up the sessions, so generating the tree is never part of a timing. Callers may keep
// references into it, because it lives until the process exits.
const bench::GeneratedTree& millionTree() {
    static const bench::GeneratedTree tree = bench::generateTree(1'000'000);
    return tree;
}

const bench::GeneratedTree& wideTree() {
    static const bench::GeneratedTree tree = bench::wideFolder(100'000);
    return tree;
}

// Argument 0 picks the million-node tree and anything else the wide folder. It returns a reference
// to a static tree, so `pick(state).root` can be bound to a reference for a whole benchmark.
const bench::GeneratedTree& pick(const benchmark::State& state) {
    return state.range(0) == 0 ? millionTree() : wideTree();
}

// Must make the same test on range(0) as `pick`, or results would be printed under the wrong
// tree's name.
void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "1M-node tree root" : "folder of 100k children");
}

// The picture inputs store this palette's address, not a palette, so it has to outlive them; a
// static does, a temporary would not.
const QPalette& lightColours() {
    static const QPalette palette = lightPalette();
    return palette;
}

// Runs the layout and the picture building afresh on each call, so a loop that calls it times
// both.
TreemapPicture treemapPicture(const NodeRef& root) {
    TreemapConfiguration configuration = TreemapConfiguration::defaults();
    // `BM_TreemapStage` sets the same depth of 4. Change both together, or its stages no longer
    // add up to the frame measured here.
    configuration.maximumDepth = 4;
    std::vector<TreemapItem> items =
        TreemapLayout::layout(root, Rect{0, 0, kWidth, kHeight}, configuration, RemovedNodes());
    TreemapPictureInputs inputs;
    inputs.total = root->size();
    inputs.palette = &lightColours();
    // The name goes over as pointer and length, so it need not end in a zero byte.
    inputs.displayName = [](const FileNode& node) { return QString::fromUtf8(node.name().data(), node.name().size()); };
    return buildTreemapPicture(std::move(items), inputs, 1);
}

// The image is allocated once, outside the loop. One iteration is then a whole frame: layout,
// picture, clearing and painting.
void BM_TreemapFrame(benchmark::State& state) {
    const NodeRef& root = pick(state).root;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::size_t items = 0;
    for (auto _ : state) {
        const TreemapPicture picture = treemapPicture(root);
        // The image is reused, so without this the new frame would be blended over the previous
        // one. The clearing counts towards the frame's time.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintTreemapPicture(painter, picture, true);
        // The picture dies with its iteration, so the count is carried out of the loop for the
        // counter below.
        items = picture.items.size();
    }
    state.counters["items"] = static_cast<double>(items);
    label(state);
}
BENCHMARK(BM_TreemapFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The square's side is the smaller dimension less 24: 900 - 24 = 876. Centring it gives x = (1440
// - 876) / 2 = 282 and y = (900 - 876) / 2 = 12, a margin of 12 above and below.
SunburstPicture sunburstPicture(const NodeRef& root) {
    const double side = std::min(kWidth, kHeight) - 24;
    const Rect rect{(kWidth - side) / 2, (kHeight - side) / 2, side, side};
    SunburstPictureInputs inputs;
    // The layout and the picture must work from the same options, so they are set once in the
    // inputs and the layout reads them from there.
    inputs.options = sunburstOptions(4);
    inputs.palette = &lightColours();
    auto arcs = SunburstLayout::layout(root, rect, SizeMode::apparent, inputs.options, RemovedNodes());
    return buildSunburstPicture(std::move(arcs), rect, inputs, 1);
}

void BM_SunburstFrame(benchmark::State& state) {
    const NodeRef& root = pick(state).root;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::size_t arcs = 0;
    for (auto _ : state) {
        const SunburstPicture picture = sunburstPicture(root);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintSunburstPicture(painter, picture);
        arcs = picture.arcs.size();
    }
    state.counters["arcs"] = static_cast<double>(arcs);
    label(state);
}
BENCHMARK(BM_SunburstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The treemap's and the sunburst's frames split into their stages: the
// engine's layout, the picture built from it, and the picture painted.
// range(1): 0 layout, 1 picture, 2 paint.
void stageLabel(benchmark::State& state) {
    // Indexed by range(1), so the order has to match the branches in both stage benchmarks.
    static const char* const stages[] = {"layout", "picture", "paint"};
    state.SetLabel(std::string(state.range(0) == 0 ? "1M-node tree root, " : "folder of 100k children, ") +
                   stages[state.range(1)]);
}

// Items and picture are prepared before the loop, so each run times just the stage chosen by
// range(1), fed with a finished result of the stage before it.
void BM_TreemapStage(benchmark::State& state) {
    const NodeRef& root = pick(state).root;
    TreemapConfiguration configuration = TreemapConfiguration::defaults();
    configuration.maximumDepth = 4;
    TreemapPictureInputs inputs;
    inputs.total = root->size();
    inputs.palette = &lightColours();
    inputs.displayName = [](const FileNode& node) { return QString::fromUtf8(node.name().data(), node.name().size()); };
    const std::vector<TreemapItem> items =
        TreemapLayout::layout(root, Rect{0, 0, kWidth, kHeight}, configuration, RemovedNodes());
    const TreemapPicture picture = buildTreemapPicture(items, inputs, 1);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (state.range(1) == 0) {
            // Nothing reads the result, so DoNotOptimize keeps the compiler from dropping the work
            // being timed.
            benchmark::DoNotOptimize(
                TreemapLayout::layout(root, Rect{0, 0, kWidth, kHeight}, configuration, RemovedNodes()));
        } else if (state.range(1) == 1) {
            // The items are not moved in, unlike in `treemapPicture`, because the next iteration
            // needs them again.
            benchmark::DoNotOptimize(buildTreemapPicture(items, inputs, 1));
        } else {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintTreemapPicture(painter, picture, true);
        }
    }
    stageLabel(state);
}
// The product gives 2 × 3 = 6 runs, tree first and stage second: {1, 2} paints the picture of the
// wide folder.
BENCHMARK(BM_TreemapStage)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// Repeats the 876-pixel square and the options of `sunburstPicture`; keep them in step, or the
// stages describe another picture than the frame benchmark does.
void BM_SunburstStage(benchmark::State& state) {
    const NodeRef& root = pick(state).root;
    const double side = std::min(kWidth, kHeight) - 24;
    const Rect rect{(kWidth - side) / 2, (kHeight - side) / 2, side, side};
    SunburstPictureInputs inputs;
    inputs.options = sunburstOptions(4);
    inputs.palette = &lightColours();
    const auto arcs = SunburstLayout::layout(root, rect, SizeMode::apparent, inputs.options, RemovedNodes());
    const SunburstPicture picture = buildSunburstPicture(arcs, rect, inputs, 1);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (state.range(1) == 0) {
            benchmark::DoNotOptimize(
                SunburstLayout::layout(root, rect, SizeMode::apparent, inputs.options, RemovedNodes()));
        } else if (state.range(1) == 1) {
            benchmark::DoNotOptimize(buildSunburstPicture(arcs, rect, inputs, 1));
        } else {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintSunburstPicture(painter, picture);
        }
    }
    stageLabel(state);
}
BENCHMARK(BM_SunburstStage)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// A hover: the hit test at a random point, then the cached picture drawn and
// the hovered item's outline over it, as the canvas's paint does.
void BM_TreemapHover(benchmark::State& state) {
    // Built before the loop, so layout and picture building stay out of the hover's time.
    const TreemapPicture picture = treemapPicture(pick(state).root);
    QImage cached(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
        // The enclosing block ends this painter before the loop starts to draw from `cached`.
        QPainter painter(&cached);
        paintTreemapPicture(painter, picture, true);
    }
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed gives the same sequence of points in each run, which keeps runs comparable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(0, kWidth);
    std::uniform_real_distribution<double> y(0, kHeight);
    for (auto _ : state) {
        const TreemapItem* hit = TreemapLayout::hitTest(picture.items, Point{x(rng), y(rng)});
        QPainter painter(&screen);
        painter.drawImage(0, 0, cached);
        // A point that hits no item costs only the test and the cached picture, so the reported
        // time is an average over hits and misses.
        if (hit != nullptr) {
            QPainterPath shape;
            shape.addRoundedRect(toQRectF(hit->rect), 3, 3);
            // Set after the cached picture is drawn, so it applies to the highlight alone.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.14f));
            painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.55f), 1.25));
        }
    }
    label(state);
}
// In microseconds because a hover has 1 ms, which reads as 1000 here.
BENCHMARK(BM_TreemapHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SunburstHover(benchmark::State& state) {
    const SunburstPicture picture = sunburstPicture(pick(state).root);
    // Taken back from the picture, so the hit test and the outline use the very geometry the arcs
    // were laid out in.
    const Rect rect{picture.rect.x(), picture.rect.y(), picture.rect.width(), picture.rect.height()};
    QImage cached(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&cached);
        paintSunburstPicture(painter, picture);
    }
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(5);
    // Points cover the whole image, not just the sunburst's square. The square holds 876 × 876 of
    // 1440 × 900 pixels, about 59%, so roughly four points in ten fall outside it.
    std::uniform_real_distribution<double> x(0, kWidth);
    std::uniform_real_distribution<double> y(0, kHeight);
    for (auto _ : state) {
        const SunburstLayout::Arc* hit = SunburstLayout::hitTest(Point{x(rng), y(rng)}, rect, picture.arcs);
        QPainter painter(&screen);
        painter.drawImage(0, 0, cached);
        if (hit != nullptr) {
            // The outline is computed anew for each hit, as part of the timed work. Its options
            // must equal those in `sunburstPicture`, or it would not lie on the drawn arc.
            const QPainterPath shape = toQPainterPath(SunburstLayout::path(*hit, rect, sunburstOptions(4)));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.18f));
            painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1.25));
        }
    }
    label(state);
}
BENCHMARK(BM_SunburstHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

IciclePicture iciclePicture(const NodeRef& root) {
    // The layout gets a height of 1, not kHeight; the height actually filled is read from the
    // picture's `contentHeight`, as the hover benchmark does.
    std::vector<IcicleLayout::Item> items =
        IcicleLayout::layout(root, Rect{0, 0, kWidth, 1}, SizeMode::apparent, icicleOptions(4), RemovedNodes());
    IciclePictureInputs inputs;
    inputs.palette = &lightColours();
    inputs.displayName = [](const FileNode& node) { return QString::fromUtf8(node.name().data(), node.name().size()); };
    return buildIciclePicture(std::move(items), inputs, 1);
}

void BM_IcicleFrame(benchmark::State& state) {
    const NodeRef& root = pick(state).root;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::size_t items = 0;
    for (auto _ : state) {
        const IciclePicture picture = iciclePicture(root);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintIciclePicture(painter, picture, true);
        items = picture.items.size();
    }
    state.counters["items"] = static_cast<double>(items);
    label(state);
}
BENCHMARK(BM_IcicleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IcicleHover(benchmark::State& state) {
    const IciclePicture picture = iciclePicture(pick(state).root);
    QImage cached(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&cached);
        paintIciclePicture(painter, picture, true);
    }
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Points are drawn from the content's height, not the image's, so they do not fall below the
    // last row. The minimum of 1 keeps the range from collapsing when there is no content.
    const double bottom = std::max(1.0, picture.contentHeight);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, kWidth);
    std::uniform_real_distribution<double> y(0, bottom);
    for (auto _ : state) {
        const IcicleLayout::Item* hit = IcicleLayout::hitTest(Point{x(rng), y(rng)}, picture.items);
        QPainter painter(&screen);
        painter.drawImage(0, 0, cached);
        if (hit != nullptr) {
            QPainterPath shape;
            shape.addRoundedRect(toQRectF(hit->rect), 2, 2);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.16f));
            painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.55f), 1));
        }
    }
    label(state);
}
BENCHMARK(BM_IcicleHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The table over a model showing the wide folder.
using TableFixture = bench::BenchSession;

// Neither pointer owns its session. `main` sets both before the benchmarks run and clears them
// afterwards, and the benchmarks dereference them unchecked, so they are usable only in between.
TableFixture* table = nullptr;
TableFixture* million = nullptr;

TableFixture& tableFixture() { return *table; }

void BM_TableRows(benchmark::State& state) {
    TableFixture& fixture = tableFixture();
    FileTableModel rows(fixture.parts());
    rows.setFocusNode(fixture.model->navigation().focus());
    // The click happens before the loop, so only rebuilding in name order is timed. Argument 0
    // leaves the model's initial sorting alone.
    if (state.range(0) == 1) rows.clickColumn(FileTableModel::name);
    for (auto _ : state) rows.rebuildRows();
    state.SetLabel(state.range(0) == 0 ? "100k rows by size" : "100k rows by name");
}
BENCHMARK(BM_TableRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The view is made once, so an iteration renders a view that already exists.
void BM_TableViewport(benchmark::State& state) {
    TableFixture& fixture = tableFixture();
    FileTableView view(fixture.context, fixture.parts(), fixture.model->navigation().focus());
    view.resize(kWidth, kHeight);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) view.render(&image);
    state.SetLabel("one 1440 x 900 viewport of 100k rows");
}
BENCHMARK(BM_TableViewport)->Unit(benchmark::kMillisecond);

// The bars' ranking, on the GUI thread as `rebuildRows` runs it, in each
// scope at the million-node root.
void BM_BarsRows(benchmark::State& state) {
    TableFixture& fixture = *million;
    // The argument is cast straight to the enum, so the values registered below have to be valid
    // scopes.
    const auto scope = static_cast<BarsScope>(state.range(0));
    // Set before the view is made. The setting stays in the shared session, which is harmless here
    // because each run sets its own scope first.
    fixture.model->navigation().setBarsScope(scope);
    BarsView view(fixture.context, fixture.parts(), fixture.model->navigation().focus());
    std::size_t rows = 0;
    for (auto _ : state) {
        view.rebuildRows();
        rows = view.rowsModel()->rows().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(std::string("1M-node tree root, ") + std::string(rawValue(scope)));
}
BENCHMARK(BM_BarsRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One folder column of the wide folder in the allocated size mode (ranked,
// not the stored order): listed again, then painted once.
void BM_FolderColumn(benchmark::State& state) {
    TableFixture& fixture = tableFixture();
    fixture.model->mirrors().setSizeMode(SizeMode::allocated);
    FolderColumn column(fixture.context, fixture.parts(), fixture.model->navigation().focus());
    column.resize(FolderColumn::kWidth, kHeight);
    QImage image(FolderColumn::kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Listing and painting are timed together; the column itself is made once.
        column.rebuildChildren();
        column.render(&image);
    }
    // The table benchmarks share this session, and the library may call this function several
    // times to settle its iteration count. Putting the mode back keeps allocated sizes from
    // leaking into the others.
    fixture.model->mirrors().setSizeMode(SizeMode::apparent);
    state.counters["rows"] = static_cast<double>(column.rowsModel()->children().size());
    state.SetLabel("folder of 100k children, allocated");
}
BENCHMARK(BM_FolderColumn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform when constructed. It replaces a
    // value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Making the sessions also generates both trees, so that cost is paid before the first
    // benchmark.
    auto fixture = std::make_unique<TableFixture>(wideTree().root);
    table = fixture.get();
    auto millionFixture = std::make_unique<TableFixture>(millionTree().root);
    million = millionFixture.get();
    // QApplication has by now removed the options it knows from argc and argv, and this takes the
    // benchmark flags from what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    table = nullptr;
    million = nullptr;
    // The sessions go in reverse order of creation, while the QApplication still exists. The trees
    // they show are static and outlive them.
    millionFixture.reset();
    fixture.reset();
    return 0;
}
