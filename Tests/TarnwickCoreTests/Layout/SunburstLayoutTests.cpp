#include "TarnwickCore/Layout/SunburstLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;
using Arc = SunburstLayout::Arc;
using Options = SunburstLayout::Options;

constexpr double kPi = std::numbers::pi;

double degrees(double radians) {
    return radians * 180 / kPi;
}
double sweepDegrees(const Arc& arc) {
    return degrees(arc.endAngle - arc.startAngle);
}

NodeRef flatTree(const std::vector<std::int64_t>& sizes) {
    TreeBuilder b("/r");
    for (std::size_t i = 0; i < sizes.size(); ++i) b.file("f" + std::to_string(i), sizes[i]);
    return b.build();
}

Options withMinimumSweep(double degrees) {
    Options options;
    options.minSweepDegrees = degrees;
    return options;
}

TEST(SunburstLayoutTests, RingsFollowTheShorterSideAndTheHole) {
    TreeBuilder b("/r");
    b.file("d/x", 10);
    b.file("y", 10);
    NodeRef root = b.build();
    const auto arcs = SunburstLayout::layout(root, {0, 0, 200, 100}, SizeMode::apparent, {},
                                             RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 3u);
    const double ring = (50.0 - 9.0) / 6;
    EXPECT_DOUBLE_EQ(arcs[0].innerRadius, 9);
    EXPECT_DOUBLE_EQ(arcs[0].outerRadius, 9 + ring);
    EXPECT_EQ(arcs[0].depth, 1);
    EXPECT_EQ(arcs[2].node->name(), "x");
    EXPECT_EQ(arcs[2].depth, 2);
    EXPECT_DOUBLE_EQ(arcs[2].innerRadius, 9 + ring);
    EXPECT_DOUBLE_EQ(arcs[2].outerRadius, 9 + 2 * ring);
}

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

TEST(SunburstLayoutTests, EqualChildrenSplitTheCircleFromTheTopByName) {
    TreeBuilder b("/r");
    for (const char* name : {"c", "a", "d", "b"}) b.file(name, 10);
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

TEST(SunburstLayoutTests, ThinChildrenAreWidenedMergedOrShared) {
    struct Case {
        const char* policy;
        double minSweep;
        std::vector<std::int64_t> values;
        std::vector<double> sweeps;  // node arcs, then the remainder's
        bool remainder;
        std::int64_t aggregatedCount;
        double remainderFraction;
    };
    const Case cases[] = {
        {"widened, tiny children", 0.4, {1000000, 1, 1, 1}, {358.8, 0.4, 0.4, 0.4}, false, 0, 0},
        {"widened", 60, {50, 35, 15}, {300.0 * 50 / 85, 300.0 * 35 / 85, 60}, false, 0, 0},
        {"remainder, one hidden", 100, {50, 30, 20}, {162.5, 97.5, 100}, true, 1, 0.2},
        {"remainder, two hidden", 150, {60, 25, 15}, {210, 150}, true, 2, 0.4},
        {"equal shares, all hidden", 200, {3, 2, 1}, {120, 120, 120}, false, 0, 0},
        {"proportional", 0, {3, 1}, {270, 90}, false, 0, 0},
    };
    for (const Case& c : cases) {
        NodeRef root = flatTree(c.values);
        const auto arcs =
            SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent,
                                   withMinimumSweep(c.minSweep), RemovedNodes::none());
        ASSERT_EQ(arcs.size(), c.sweeps.size()) << c.policy;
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

TEST(SunburstLayoutTests, ArcCapCutsOuterRingsAndDropsTheRemainder) {
    NodeRef root = flatTree({50, 30, 20});
    Options options = withMinimumSweep(100);  // remainder policy for the last child
    options.maxArcs = 1;
    auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                       RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].node->name(), "f0");

    options.maxArcs = 2;
    arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, options,
                                  RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_FALSE(arcs[1].isAggregate());
}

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

TEST(SunburstLayoutTests, RemovedChildrenLeaveTheCircleToTheOthers) {
    NodeRef root = flatTree({50, 30, 20});
    const auto arcs = SunburstLayout::layout(root, {0, 0, 100, 100}, SizeMode::apparent, {},
                                             RemovedNodes{nodeAt(root, "f0")});
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_NEAR(sweepDegrees(arcs[0]) + sweepDegrees(arcs[1]), 360, 1e-9);
    EXPECT_DOUBLE_EQ(arcs[0].fraction, 0.6);
}

TEST(SunburstHitTestTests, FindsArcsByRadiusAndNormalizedAngle) {
    NodeRef root = flatTree({50, 30, 20});
    const Rect rect{0, 0, 100, 100};
    const auto arcs =
        SunburstLayout::layout(root, rect, SizeMode::apparent, {}, RemovedNodes::none());
    ASSERT_EQ(arcs.size(), 3u);
    const double r = (arcs[0].innerRadius + arcs[0].outerRadius) / 2;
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
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].kind, PathElement::Kind::arc);
    EXPECT_EQ(e[0].center, (Point{50, 50}));
    EXPECT_DOUBLE_EQ(e[0].radius, 29.5);
    EXPECT_EQ(e[0].startAngle, 0);
    EXPECT_EQ(e[0].endAngle, kPi / 2);
    EXPECT_FALSE(e[0].clockwise);
    EXPECT_EQ(e[1].kind, PathElement::Kind::lineTo);
    EXPECT_NEAR(e[1].point.x, 50, 1e-9);
    EXPECT_NEAR(e[1].point.y, 70.5, 1e-9);
    EXPECT_EQ(e[2].kind, PathElement::Kind::arc);
    EXPECT_DOUBLE_EQ(e[2].radius, 20.5);
    EXPECT_EQ(e[2].startAngle, kPi / 2);
    EXPECT_EQ(e[2].endAngle, 0);
    EXPECT_TRUE(e[2].clockwise);
    EXPECT_EQ(e[3].kind, PathElement::Kind::closeSubpath);

    options.ringGap = 10;  // as wide as the ring
    EXPECT_TRUE(SunburstLayout::path(arc, rect, options).isEmpty());
    options.ringGap = 1;
    arc.endAngle = arc.startAngle;
    EXPECT_TRUE(SunburstLayout::path(arc, rect, options).isEmpty());
}

}  // namespace
}  // namespace tarnwick
