/*
 * Checks the sunburst layout from three sides: how a tree of sized nodes turns into ring arcs, how
 * a point is matched to an arc, and how an arc becomes a closed outline. Small trees come from
 * TreeBuilder or flatTree and are compared with angles worked out by hand, in degrees, counted
 * from -90 at the top of the circle. Trees too large for that go through expectSoundRings, which
 * checks properties that hold for any size. The layout's result is a flat list in breadth-first
 * order, so the tests find an arc by its index, and the hit test answers with a pointer into that
 * same list.
 */
#include "TarnwickCore/Layout/SunburstLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Support/GeneratedTrees.h"
#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::generatedTree;
using testing::nodeAt;
using testing::wideFolder;
using testing::TreeBuilder;
using Arc = SunburstLayout::Arc;
using Options = SunburstLayout::Options;

constexpr double kPi = std::numbers::pi;

double degrees(double radians) {
    return radians * 180 / kPi;
}
// The angles are subtracted without wrapping, so an arc around the whole circle measures 360 and
// not 0.
double sweepDegrees(const Arc& arc) {
    return degrees(arc.endAngle - arc.startAngle);
}

// The file names carry the index, f0, f1 and so on. Callers that read arcs by index pass sizes
// that do not increase, because arcs come out largest first: with {50, 30, 20}, arcs[0] is f0.
NodeRef flatTree(const std::vector<std::int64_t>& sizes) {
    TreeBuilder b("/r");
    for (std::size_t i = 0; i < sizes.size(); ++i) b.file("f" + std::to_string(i), sizes[i]);
    return b.build();
}

// Inside this function the parameter hides the degrees() helper above. The value is stored as
// degrees; the layout returns radians.
Options withMinimumSweep(double degrees) {
    Options options;
    options.minSweepDegrees = degrees;
    return options;
}

// The outer radius is half the shorter side, 100 / 2 = 50, and the default hole takes 9 of it. The
// remaining 41 is split evenly into two rings of 20.5, so the borders lie at 9, 29.5 and 50.
TEST(SunburstLayoutTests, RingsFollowTheShorterSideAndTheHole) {
    TreeBuilder b("/r");
    b.file("d/x", 10);
    b.file("y", 10);
    NodeRef root = b.build();
    const auto arcs = SunburstLayout::layout(root, {0, 0, 200, 100}, SizeMode::apparent, {},
                                             RemovedNodes::none());
    // Ring 1 holds d and y, which tie at 10 bytes and so go by name; x follows alone in ring 2.
    // That order is why index 2 is x below.
    ASSERT_EQ(arcs.size(), 3u);
    // Two rings hold arcs: they share the width between the hole and the edge.
    const double ring = (50.0 - 9.0) / 2;
    EXPECT_DOUBLE_EQ(arcs[0].innerRadius, 9);
    EXPECT_DOUBLE_EQ(arcs[0].outerRadius, 9 + ring);
    EXPECT_EQ(arcs[0].depth, 1);
    EXPECT_EQ(arcs[2].node->name(), "x");
    EXPECT_EQ(arcs[2].depth, 2);
    EXPECT_DOUBLE_EQ(arcs[2].innerRadius, 9 + ring);
    EXPECT_DOUBLE_EQ(arcs[2].outerRadius, 50);
}

// Both ends of the range are tried. A fraction of 1.5 leaves the rings no width, so no arcs come
// back at all, while -0.2 acts as 0 and the first ring starts at the centre.
TEST(SunburstLayoutTests, InnerRadiusFractionIsClamped) {
    NodeRef root = flatTree({1, 1});
    Options options;
    options.innerRadiusFraction = 1.5;
    EXPECT_TRUE(SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                       RemovedNodes::none())
                    .empty());
    options.innerRadiusFraction = -0.2;
    const auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                             RemovedNodes::none());
    ASSERT_FALSE(arcs.empty());
    EXPECT_EQ(arcs[0].innerRadius, 0);
}

// Each case has one thing that leaves nothing to draw, and the answer is an empty list, not an
// error. A null focus belongs to these cases, so a caller may pass one.
TEST(SunburstLayoutTests, DegenerateInputGivesNoArcs) {
    NodeRef root = flatTree({1, 2});
    Options noDepth;
    noDepth.maxDepth = 0;
    Options noArcs;
    noArcs.maxArcs = 0;
    struct Case {
        const char* what;
        NodeRef focus;
        Rect rect;
        Options options;
        RemovedNodes removed;
    };
    // An empty {} for the options means the defaults, and for the last field it means nothing is
    // removed. The focus f0 is a file, which stands for a node without children.
    const Case cases[] = {
        {"no width", root, {0, 0, 0, 100}, {}, {}},
        {"no height", root, {0, 0, 100, 0}, {}, {}},
        {"max depth 0", root, {0, 0, 100, 100}, noDepth, {}},
        {"max arcs 0", root, {0, 0, 100, 100}, noArcs, {}},
        {"focus removed", root, {0, 0, 100, 100}, {}, RemovedNodes{root}},
        {"no children", nodeAt(root, "f0"), {0, 0, 100, 100}, {}, {}},
        {"null focus", nullptr, {0, 0, 100, 100}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(
            SunburstLayout::layout(c.focus, c.rect, SizeMode::apparent, c.options, c.removed)
                .empty())
            << c.what;
    }
}

// Four equal files take 90 degrees each, starting at -90, 0, 90 and 180. Equal sizes are ordered
// by name, so the picture does not depend on the order in which the children are stored.
TEST(SunburstLayoutTests, EqualChildrenSplitTheCircleFromTheTopByName) {
    TreeBuilder b("/r");
    for (const char* name : {"c", "a", "d", "b"}) b.file(name, 10);
    // The children stay stored as c, a, d, b. The alphabetical result can therefore come only from
    // the layout's own sorting.
    NodeRef root = b.build(TreeBuilder::Order::insertion);
    const auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, {},
                                             RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 4u);
    const char* expected[] = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(arcs[i].id, static_cast<std::int64_t>(i));
        EXPECT_EQ(arcs[i].node->name(), expected[i]);
        EXPECT_NEAR(degrees(arcs[i].startAngle), -90 + 90.0 * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(sweepDegrees(arcs[i]), 90, 1e-9);
        EXPECT_DOUBLE_EQ(arcs[i].fraction, 0.25);
    }
}

// A child whose share of the circle is below the minimum sweep is either widened to that minimum
// or merged with others into one remainder arc at the end. Whichever happens, the arcs must still
// add up to the full circle.
TEST(SunburstLayoutTests, ThinChildrenAreWidenedMergedOrShared) {
    struct Case {
        const char* policy;
        double minSweep;
        std::vector<std::int64_t> values;
        // For a remainder case the last entry belongs to the remainder, so the list is as long as
        // the expected arc list, not as long as values.
        std::vector<double> sweeps;  // node arcs, then the remainder's
        bool remainder;
        std::int64_t aggregatedCount;
        // This is the remainder's share of the bytes, which may differ from its share of the
        // circle: 20 of 100 bytes is 0.2, though its arc is raised to 100 of 360 degrees.
        double remainderFraction;
    };
    // With minimum 60, the value 15 would get 54 degrees; it is widened to 60 and the others split
    // 300 as 50 to 35. With minimum 100, widening the value 20 would push the value 30 down to
    // 97.5, so 20 becomes the remainder, and 30 keeps its own arc at 97.5. With minimum 150, the
    // values 25 and 15 would get 90 and 54; merged they make 144, raised to 150. Four tiny
    // children at 100 each would need 400 degrees, more than the circle has, so they merge too.
    const Case cases[] = {
        {"widened, tiny children", 0.4, {1000000, 1, 1, 1}, {358.8, 0.4, 0.4, 0.4}, false, 0, 0},
        {"widened", 60, {50, 35, 15}, {300.0 * 50 / 85, 300.0 * 35 / 85, 60}, false, 0, 0},
        {"remainder, one hidden", 100, {50, 30, 20}, {162.5, 97.5, 100}, true, 1, 0.2},
        {"remainder, two hidden", 150, {60, 25, 15}, {210, 150}, true, 2, 0.4},
        {"all hidden: one remainder over the sweep", 200, {3, 2, 1}, {360}, true, 3, 1},
        {"no room to widen: remainder", 100, {1000, 1, 1, 1, 1}, {260, 100}, true, 4, 4.0 / 1004},
        {"proportional", 0, {3, 1}, {270, 90}, false, 0, 0},
    };
    for (const Case& c : cases) {
        NodeRef root = flatTree(c.values);
        const auto arcs =
            SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent,
                                   withMinimumSweep(c.minSweep), RemovedNodes::none());
        ASSERT_EQ(arcs.size(), c.sweeps.size()) << c.policy;
        // Adding up the expected sweeps gives the start of each next arc, so a gap or an overlap
        // between neighbours fails here even when each sweep is right.
        double angle = -90;
        for (std::size_t i = 0; i < arcs.size(); ++i) {
            EXPECT_NEAR(degrees(arcs[i].startAngle), angle, 1e-9) << c.policy << " arc " << i;
            EXPECT_NEAR(sweepDegrees(arcs[i]), c.sweeps[i], 1e-9) << c.policy << " arc " << i;
            angle += c.sweeps[i];
        }
        EXPECT_NEAR(angle, 270, 1e-9) << c.policy;  // the children fill the circle
        EXPECT_EQ(arcs.back().isAggregate(), c.remainder) << c.policy;
        if (c.remainder) {
            EXPECT_EQ(arcs.back().aggregatedCount, c.aggregatedCount) << c.policy;
            EXPECT_NEAR(arcs.back().fraction, c.remainderFraction, 1e-12) << c.policy;
            EXPECT_EQ(arcs.back().depth, 1);
        }
    }
}

// The arc limit can merge children that are wide enough to stand alone. The remainder counts
// against the limit, so a limit of 1 leaves room for nothing but a remainder of all three files,
// and a limit of 2 for f0 and a remainder of two.
TEST(SunburstLayoutTests, AParentShortOfArcsMergesItsSmallestChildrenIntoTheRemainder) {
    NodeRef root = flatTree({50, 30, 20});
    Options options = withMinimumSweep(100);  // remainder policy for the last child
    options.maxArcs = 1;
    auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                       RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_TRUE(arcs[0].isAggregate());
    EXPECT_EQ(arcs[0].aggregatedCount, 3);
    EXPECT_DOUBLE_EQ(arcs[0].fraction, 1);
    EXPECT_NEAR(sweepDegrees(arcs[0]), 360, 1e-9);

    options.maxArcs = 2;
    arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                  RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].node->name(), "f0");
    EXPECT_NEAR(sweepDegrees(arcs[0]), 162.5, 1e-9);  // its share under the remainder policy
    EXPECT_TRUE(arcs[1].isAggregate());
    EXPECT_EQ(arcs[1].aggregatedCount, 2);
    EXPECT_DOUBLE_EQ(arcs[1].fraction, 0.5);
    // The remainder takes what f0 leaves, 360 - 162.5. This equals the 97.5 and 100 degrees that
    // f1 and the remainder get when the limit does not bind, so merging does not move f0.
    EXPECT_NEAR(sweepDegrees(arcs[1]), 197.5, 1e-9);
}

// The arc limit is spent ring by ring, and a further ring needs at least one arc for each folder
// waiting to be opened. Otherwise the ring is dropped whole, since some folders would look open
// and others empty.
TEST(SunburstLayoutTests, ARingIsDrawnOnlyWhenEveryParentQueuedForItGetsAnArc) {
    // Two folders of three files each: ring 2 needs two parents served.
    TreeBuilder b("/r");
    for (const char* name : {"a/1", "a/2", "a/3", "b/1", "b/2", "b/3"}) b.file(name, 10);
    NodeRef root = b.build();
    Options options;
    options.maxArcs = 3;  // ring 1 takes two, one left for two parents
    auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                       RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_DOUBLE_EQ(arcs[0].outerRadius, 50);  // one ring fills the area

    options.maxArcs = 5;  // three left: the first parent gets two, the second one
    arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                  RemovedNodes::none());
    // Ring 1 uses two arcs. Folder a then gets two, file 1 and a remainder of two files, and
    // folder b gets one, a remainder of all three of its files: 2 + 2 + 1 = 5.
    ASSERT_EQ(arcs.size(), 5u);
    EXPECT_EQ(arcs[2].node->name(), "1");
    EXPECT_EQ(arcs[3].aggregatedCount, 2);
    EXPECT_EQ(arcs[4].aggregatedCount, 3);
    // The single arc under b covers b's whole half of the circle, so a merged folder leaves no gap
    // in its ring.
    EXPECT_NEAR(sweepDegrees(arcs[4]), 180, 1e-9);
}

// What every layout keeps, however large the tree: the cap, ids in output
// order, rings from the inside out that fill the area, and the children of
// every opened folder covering its sweep.
void expectSoundRings(const std::vector<Arc>& arcs, const Options& options, double outer,
                      const char* what) {
    // A fatal assertion leaves only this helper, so the caller goes on with its next case. It must
    // come first, because front() and back() below need at least one arc.
    ASSERT_FALSE(arcs.empty()) << what;
    EXPECT_LE(arcs.size(), static_cast<std::size_t>(options.maxArcs)) << what;
    std::int64_t rings = 0;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        EXPECT_EQ(arcs[i].id, static_cast<std::int64_t>(i)) << what;
        EXPECT_LE(arcs[i].startAngle, arcs[i].endAngle) << what;
        // Breadth first: a ring starts only after the ring inside it.
        if (i > 0) {
            EXPECT_TRUE(arcs[i].depth == arcs[i - 1].depth || arcs[i].depth == arcs[i - 1].depth + 1) << what;
        }
        rings = std::max(rings, arcs[i].depth);
    }
    EXPECT_EQ(arcs.front().depth, 1) << what;
    // In breadth-first order the last arc lies on the outermost ring, so its outer radius shows
    // whether the rings reach the edge.
    EXPECT_NEAR(arcs.back().outerRadius, outer, 1e-9) << what;
    EXPECT_LE(rings, options.maxDepth) << what;

    // The minimum sweep in radians, the unit of the arcs. Folders narrower than this are not
    // required to be open and are skipped below.
    const double m = options.minSweepDegrees * kPi / 180;
    // Indexed by depth, which starts at 1, so slot 0 stays empty. The two extra slots keep
    // byRing[1] in range even if the depths came out as 0, as the check on the first depth does
    // not stop the helper.
    std::vector<std::vector<const Arc*>> byRing(static_cast<std::size_t>(rings) + 2);
    for (const Arc& arc : arcs) byRing[static_cast<std::size_t>(arc.depth)].push_back(&arc);
    double ringOne = 0;
    for (const Arc* arc : byRing[1]) ringOne += arc->endAngle - arc->startAngle;
    EXPECT_NEAR(ringOne, 2 * kPi, 1e-9) << what;
    // The loop ends before the outermost ring, whose folders have no further ring to show their
    // children in.
    for (std::int64_t k = 1; k < rings; ++k) {
        const auto& next = byRing[static_cast<std::size_t>(k + 1)];
        for (const Arc* parent : byRing[static_cast<std::size_t>(k)]) {
            const double sweep = parent->endAngle - parent->startAngle;
            // The aggregate test comes first so that a remainder's node is not read.
            if (parent->isAggregate() || !parent->node->isDirectory() || parent->node->childCount() == 0 ||
                sweep < m)
                continue;
            // The children are consecutive in the next ring, from the
            // parent's start to its end.
            auto first = std::find_if(next.begin(), next.end(), [&](const Arc* a) {
                // Arcs without width are passed over, because one could share the start angle with
                // the arc that really begins the folder's children.
                return std::abs(a->startAngle - parent->startAngle) <= 1e-9 && a->endAngle > a->startAngle;
            });
            ASSERT_NE(first, next.end()) << what << ": folder " << parent->id << " not opened";
            double end = parent->startAngle;
            // Walks the ring for as long as the folder's sweep is not yet covered. Each child must
            // start where the one before it ended, and the small tolerance stops the walk before
            // it enters the next folder's children.
            for (auto it = first; it != next.end() && end < parent->endAngle - 1e-9; ++it) {
                EXPECT_NEAR((*it)->startAngle, end, 1e-9) << what;
                end = (*it)->endAngle;
            }
            EXPECT_NEAR(end, parent->endAngle, 1e-9) << what << ": folder " << parent->id;
        }
    }
}

// Exact angles cannot be listed by hand at this size, so each tree goes through expectSoundRings
// first. The later blocks then check a few results that can be worked out.
TEST(SunburstLayoutTests, LargeTreesGiveSoundRings) {
    const NodeRef million = generatedTree(1000000);
    const NodeRef files = wideFolder(100000, 4096);
    const NodeRef oneLarge = wideFolder(100000, 4096, 1000000000000);
    Options oneArc;
    oneArc.maxArcs = 1;
    Options deep;
    deep.maxDepth = 8;
    deep.maxArcs = 700;
    struct Case {
        const char* what;
        NodeRef focus;
        Options options;
    };
    const Case cases[] = {
        {"million nodes, default cap", million, {}},
        {"million nodes, 700 arcs, 8 rings", million, deep},
        {"million nodes, one arc", million, oneArc},
        {"100,000 files", files, {}},
        {"one large file among 99,999", oneLarge, {}},
    };
    // A side of 530 gives the outer radius of 265 that is passed to expectSoundRings.
    const Rect rect{0, 0, 530, 530};
    for (const Case& c : cases) {
        const auto arcs = SunburstLayout::layout(c.focus, rect, SizeMode::apparent, c.options, RemovedNodes::none());
        expectSoundRings(arcs, c.options, 265, c.what);
    }

    // The cap stops the million-node tree at a whole ring, short of the
    // rings it fills without the cap.
    Options uncapped = deep;
    uncapped.maxArcs = 1000000;
    const auto all = SunburstLayout::layout(million, rect, SizeMode::apparent, uncapped, RemovedNodes::none());
    const auto capped = SunburstLayout::layout(million, rect, SizeMode::apparent, deep, RemovedNodes::none());
    EXPECT_GT(all.size(), 700u);
    // Stopping at a whole ring may leave part of the 700 arcs unspent. The lower bound makes sure
    // the layout still uses most of them here.
    EXPECT_GT(capped.size(), 600u);
    EXPECT_LT(capped.back().depth, all.back().depth);

    // 100,000 equal files are each below the minimum sweep: one arc around
    // the circle carries them all.
    const auto wide = SunburstLayout::layout(files, rect, SizeMode::apparent, {}, RemovedNodes::none());
    // One file's share is 360 / 100,000 = 0.0036 degrees, far below the default minimum of 0.4.
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_TRUE(wide[0].isAggregate());
    EXPECT_EQ(wide[0].aggregatedCount, 100000);
    EXPECT_DOUBLE_EQ(wide[0].fraction, 1);
    EXPECT_NEAR(sweepDegrees(wide[0]), 360, 1e-9);

    // The large file gets all but the remainder's minimum sweep.
    const auto large = SunburstLayout::layout(oneLarge, rect, SizeMode::apparent, {}, RemovedNodes::none());
    ASSERT_EQ(large.size(), 2u);
    // The small files hold about 0.04 percent of the bytes, or 0.15 degrees. Their remainder is
    // raised to 0.4, which leaves 360 - 0.4 for the large file.
    EXPECT_NEAR(sweepDegrees(large[0]), 359.6, 1e-9);
    EXPECT_EQ(large[1].aggregatedCount, 99999);
}

// The tree is three levels deep but maxDepth is 2, so "deep" must not appear. Ring 1 is complete
// before ring 2 begins, and ring 2 follows the order of its parents: a under A, then b under B.
TEST(SunburstLayoutTests, RingsComeBreadthFirstAndStopAtTheLastRing) {
    TreeBuilder b("/r");
    b.file("A/a/deep", 40);
    b.file("B/b", 30);
    b.file("c", 30);
    NodeRef root = b.build();
    Options options;
    options.maxDepth = 2;
    const auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                             RemovedNodes::none());
    std::vector<std::string> order;
    for (const Arc& arc : arcs) order.emplace_back(arc.node->name());
    // "a" sits on the last ring: its child is not laid out.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "c", "a", "b"}));
    // A child spans exactly its parent's sweep.
    EXPECT_DOUBLE_EQ(arcs[3].startAngle, arcs[0].startAngle);
    EXPECT_DOUBLE_EQ(arcs[3].endAngle, arcs[0].endAngle);
}

// A removed child counts neither as an arc nor in the total. Without f0 the total is 50, so f1
// holds 30 / 50 = 0.6 and the two files left share the full circle.
TEST(SunburstLayoutTests, RemovedChildrenLeaveTheCircleToTheOthers) {
    NodeRef root = flatTree({50, 30, 20});
    const auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, {},
                                             RemovedNodes{nodeAt(root, "f0")});
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_NEAR(sweepDegrees(arcs[0]) + sweepDegrees(arcs[1]), 360, 1e-9);
    EXPECT_DOUBLE_EQ(arcs[0].fraction, 0.6);
}

// The sweeps are 180, 108 and 72 degrees, so the arcs run from -90 to 90, to 198 and to 270. The
// hit test returns a pointer into the list it is given, which must therefore outlive the result.
TEST(SunburstHitTestTests, FindsArcsByRadiusAndNormalizedAngle) {
    NodeRef root = flatTree({50, 30, 20});
    const Rect rect{0, 0, 100, 100};
    const auto arcs =
        SunburstLayout::layout(root, rect, SizeMode::apparent, {}, RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 3u);
    const double r = (arcs[0].innerRadius + arcs[0].outerRadius) / 2;
    // The centre is that of the 100 x 100 rect. Layout and hit test get the same rect, because the
    // arcs carry radii and angles but are measured from the rect's centre.
    auto at = [&](double radius, double angleDegrees) {
        return Path::pointOnCircle({50, 50}, radius, angleDegrees * kPi / 180);
    };
    // Just past the start angle (the top): the first arc.
    EXPECT_EQ(SunburstLayout::hitTest(at(r, -89), rect, arcs), &arcs[0]);
    // Just below the start angle: normalized by one turn onto the last arc.
    EXPECT_EQ(SunburstLayout::hitTest(at(r, -91), rect, arcs), &arcs[2]);
    // Inner radius inclusive; beyond the outer radius of the only ring nothing.
    EXPECT_EQ(SunburstLayout::hitTest(at(arcs[0].innerRadius, 0), rect, arcs), &arcs[0]);
    EXPECT_EQ(SunburstLayout::hitTest(at(arcs[0].outerRadius + 0.01, 0), rect, arcs), nullptr);
    // The exact centre and the hole hit nothing.
    EXPECT_EQ(SunburstLayout::hitTest({50, 50}, rect, arcs), nullptr);
    EXPECT_EQ(SunburstLayout::hitTest(at(arcs[0].innerRadius / 2, 0), rect, arcs), nullptr);
    EXPECT_EQ(SunburstLayout::hitTest({60, 50}, rect, {}), nullptr);
}

// Half of the gap is taken from each side of the ring: with a gap of 1, the radii 20 and 30 become
// 20.5 and 29.5. The arc is filled in by hand without a node, as the outline needs just its angles
// and radii.
TEST(SunburstPathTests, OutlinePullsTheRadiiInByHalfTheGap) {
    Arc arc;
    arc.startAngle = 0;
    arc.endAngle = kPi / 2;
    arc.innerRadius = 20;
    arc.outerRadius = 30;
    const Rect rect{0, 0, 100, 100};
    Options options;
    options.ringGap = 1;
    const Path path = SunburstLayout::path(arc, rect, options);
    const auto& e = path.elements();
    // The outline runs along the outer arc, straight in to the inner radius, back along the inner
    // arc and closes. The inner arc goes the other way, hence its swapped angles and opposite
    // direction.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].kind, PathElement::Kind::arc);
    EXPECT_EQ(e[0].center, (Point{50, 50}));
    EXPECT_DOUBLE_EQ(e[0].radius, 29.5);
    EXPECT_EQ(e[0].startAngle, 0);
    EXPECT_EQ(e[0].endAngle, kPi / 2);
    EXPECT_FALSE(e[0].clockwise);
    EXPECT_EQ(e[1].kind, PathElement::Kind::lineTo);
    EXPECT_NEAR(e[1].point.x, 50, 1e-9);
    // At 90 degrees the point lies straight below the centre, at 50 + 20.5, as y grows downwards.
    EXPECT_NEAR(e[1].point.y, 70.5, 1e-9);
    EXPECT_EQ(e[2].kind, PathElement::Kind::arc);
    EXPECT_DOUBLE_EQ(e[2].radius, 20.5);
    EXPECT_EQ(e[2].startAngle, kPi / 2);
    EXPECT_EQ(e[2].endAngle, 0);
    EXPECT_TRUE(e[2].clockwise);
    EXPECT_EQ(e[3].kind, PathElement::Kind::closeSubpath);

    options.ringGap = 10;  // as wide as the ring
    EXPECT_TRUE(SunburstLayout::path(arc, rect, options).isEmpty());
    // The gap goes back to 1 so that the empty path below is due to the missing sweep alone.
    options.ringGap = 1;
    arc.endAngle = arc.startAngle;
    EXPECT_TRUE(SunburstLayout::path(arc, rect, options).isEmpty());
}

}  // namespace
}  // namespace tarnwick
