// Sunburst layout.
//
// Provides `SunburstLayout`, the pure engine that lays out the subtree below
// a focus folder as rings of annular sectors around an empty centre: ring 1
// holds the focus's children, ring 2 their children, and so on, each child's
// sweep a share of its parent's sweep. Children too thin to see are widened
// to a minimum sweep or merged into one remainder arc, and the number of arcs
// is capped ring by ring. Also finds the arc under a point and builds an arc's outline.
//
// Angles are in radians from the positive x axis towards the positive y axis,
// which turns clockwise on the views' y-down screen. Everything here is a
// pure function over a finished, read-only tree: any thread may call it.
// Arcs hold `NodeRef`s, so they keep the scanned tree alive.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Layout/Geometry.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class SunburstLayout {
  public:
    // How a sunburst is laid out. Equality compares all six fields.
    struct Options {
        // The most rings: children are laid out down to this depth.
        std::int64_t maxDepth = 6;
        // Radius of the empty centre as a fraction of the outer radius, used
        // clamped to 0...1.
        double innerRadiusFraction = 0.18;
        // Gap between rings, applied when drawing: each outline is pulled in
        // by half of it at both radii.
        double ringGap = 1;
        // Smallest sweep in degrees an arc may get; negative counts as 0.
        double minSweepDegrees = 0.4;
        // The most arcs one layout returns.
        std::int64_t maxArcs = 3000;
        // Angle in degrees at which the focus's full circle starts (-90: the
        // top).
        double startAngleDegrees = -90;

        // maxDepth 6, inner fraction 0.18, ring gap 1, minimum sweep 0.4
        // degrees, 3000 arcs, start -90 degrees (the values above).
        static Options defaults() { return {}; }

        friend bool operator==(const Options&, const Options&) = default;
    };

    // One annular sector. Two arcs are equal when their ids are equal.
    struct Arc {
        // The arc's number within one layout: 0, 1, 2, ... in output order.
        std::int64_t id = 0;
        // The child drawn; null for a remainder arc. Keeps the tree alive.
        NodeRef node;
        // Ring number, 1 for the focus's children.
        std::int64_t depth = 0;
        // The sector in radians; endAngle is never below startAngle.
        double startAngle = 0;
        double endAngle = 0;
        double innerRadius = 0;
        double outerRadius = 0;
        // The child's value over the total of its parent's sized children
        // (for a remainder arc, the merged children's total over it).
        double fraction = 0;
        // 0 for a node arc; the number of children merged into a remainder;
        // the number of files for a named-files arc.
        std::int64_t aggregatedCount = 0;
        // The entry of a folder's files with all their names in it (see
        // `SizedChild`): `node` is that folder; no ring opens outside it.
        bool namedFiles = false;

        bool isAggregate() const { return node == nullptr; }
        friend bool operator==(const Arc& a, const Arc& b) { return a.id == b.id; }
    };

    // Lays out the subtree below `focus` in the square centred in `rect`
    // (outer radius half the shorter side), breadth first: all of ring 1,
    // then ring 2 in the order of their parents, each parent's children in
    // sized order with a remainder arc last. The children of one parent
    // exactly fill its sweep; the focus owns the full circle and has no arc.
    // A parent whose children are all too thin gets one remainder arc over
    // its whole sweep. At most `maxArcs` arcs: a ring is drawn only when
    // every parent queued for it can draw at least one arc, and a parent
    // short of arcs keeps its largest children and merges the rest into its
    // remainder arc. The rings that hold an arc share the width between the
    // hole and the outer radius. A folder arc narrower than the minimum
    // sweep is not opened. Empty for a null focus, a rect without area,
    // maxDepth or maxArcs below 1, no ring width, or a focus without sized
    // children.
    static std::vector<Arc> layout(const NodeRef& focus, Rect rect, SizeMode sizeMode,
                                   const Options& options, const RemovedNodes& removed);
    // The same, reading a shared snapshot of the removed set in place (null:
    // nothing removed), for layouts computed off the thread that owns the set.
    static std::vector<Arc> layout(const NodeRef& focus, Rect rect, SizeMode sizeMode,
                                   const Options& options, const RemovedNodes::Snapshot& removed) {
        return layout(focus, rect, sizeMode, options, RemovedNodes::orNone(removed));
    }

    // The arc under `point` for arcs laid out in `rect`: the first arc, in
    // order, whose radii hold the point's distance from the centre (inner
    // inclusive, outer exclusive) and whose sector holds its angle, the angle
    // first normalized into one full turn from the smallest start angle.
    // Null at the exact centre, in the hole, outside every ring or for no
    // arcs. The pointer points into `arcs`.
    static const Arc* hitTest(Point point, Rect rect, std::span<const Arc> arcs);

    // The outline of `arc` laid out in `rect`: the outer arc from start to
    // end angle, a line in to the inner radius, the inner arc back, closed;
    // both radii pulled in by half of `options.ringGap`. Empty when that
    // leaves no thickness or the arc has no sweep.
    static Path path(const Arc& arc, Rect rect, const Options& options);
};

}  // namespace tarnwick
