#include "TarnwickCore/Layout/SunburstLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "TarnwickCore/Layout/TreemapLayout.h"

namespace tarnwick {

namespace {

// A node waiting for its children's ring.
struct PendingArc {
    const FileNode* node;
    std::int64_t depth;
    double startAngle;
    double endAngle;
};

constexpr double kTwoPi = 2 * std::numbers::pi;

// The sweeps of one parent's children: the first `kept` children in sized
// order get `sweeps`, and when `merged` is above 0 the rest (that many) share
// one remainder arc of `remainderSweep` carrying `mergedTotal`.
struct Shares {
    std::vector<double> sweeps;
    std::size_t merged = 0;
    double mergedTotal = 0;
    double remainderSweep = 0;
};

// Shares a parent's sweep `sweep` among children of `values` (sized order,
// all above 0, summing to `total`) with the minimum sweep `m`, in at most
// `budget` arcs (at least 1). Children whose proportional share is below
// `m` are hidden. None hidden: proportional shares. Every child hidden: one
// remainder arc over the whole sweep. Otherwise the hidden ones are widened
// to `m` when that leaves the last visible child at least `m`, else merged
// into a remainder arc of max(m, their proportional share). When the policy
// needs more arcs than the budget, the largest children up to the budget
// less one keep their sweeps and the rest merge into the remainder arc,
// which fills the parent's sweep exactly.
Shares shareSweep(const std::vector<double>& values, double total, double sweep, double m,
                  std::size_t budget) {
    Shares shares;
    const std::size_t n = values.size();
    std::size_t hidden = 0;
    if (m > 0) {
        while (hidden < n && sweep * values[n - 1 - hidden] / total < m) ++hidden;
    }
    const std::size_t visible = n - hidden;
    double visibleTotal = 0;
    for (std::size_t i = 0; i < visible; ++i) visibleTotal += values[i];
    const double left = sweep - m * static_cast<double>(hidden);

    if (hidden == 0) {
        for (double value : values) shares.sweeps.push_back(sweep * value / total);
    } else if (visible == 0) {
        shares.merged = n;
    } else if (left > 0 && !(left * values[visible - 1] / visibleTotal < m)) {
        for (std::size_t i = 0; i < n; ++i)
            shares.sweeps.push_back(i < visible ? left * values[i] / visibleTotal : m);
    } else {
        const double remainder = std::max(m, sweep * (total - visibleTotal) / total);
        for (std::size_t i = 0; i < visible; ++i)
            shares.sweeps.push_back((sweep - remainder) * values[i] / visibleTotal);
        shares.merged = hidden;
    }
    const std::size_t needed = shares.sweeps.size() + (shares.merged > 0 ? 1 : 0);
    if (needed > budget) {
        shares.sweeps.resize(budget - 1);
        shares.merged = n - shares.sweeps.size();
    }
    if (shares.merged > 0) {
        double used = 0;
        for (double s : shares.sweeps) used += s;
        shares.remainderSweep = std::max(sweep - used, 0.0);
        for (std::size_t i = n - shares.merged; i < n; ++i) shares.mergedTotal += values[i];
    }
    return shares;
}

}  // namespace

std::vector<SunburstLayout::Arc> SunburstLayout::layout(const NodeRef& focus, Rect rect,
                                                        SizeMode sizeMode, const Options& options,
                                                        const RemovedNodes& removed) {
    std::vector<Arc> arcs;
    if (!focus || rect.isEmpty() || options.maxDepth < 1 || options.maxArcs < 1) return arcs;
    const double outer = std::min(rect.width, rect.height) / 2;
    if (!(outer > 0)) return arcs;
    const double fraction = std::clamp(options.innerRadiusFraction, 0.0, 1.0);
    const double hole = outer * (std::isnan(fraction) ? 0.0 : fraction);
    if (!(outer - hole > 0)) return arcs;

    const double start = options.startAngleDegrees * std::numbers::pi / 180;
    const double m = std::max(options.minSweepDegrees, 0.0) * std::numbers::pi / 180;
    const auto maxArcs = static_cast<std::size_t>(options.maxArcs);

    // Angles first, ring by ring: the queue holds the parents of one ring
    // after another. Before a ring, every parent queued for it must be able
    // to draw at least one arc, or neither it nor any outer ring is drawn; so
    // a ring is never drawn in part, and a drawn parent's children always
    // fill its sweep.
    std::vector<PendingArc> queue{{focus.get(), 0, start, start + kTwoPi}};
    std::vector<double> values;
    std::size_t head = 0;
    while (head < queue.size()) {
        const std::size_t ringEnd = queue.size();
        if (maxArcs - arcs.size() < ringEnd - head) break;
        for (; head < ringEnd; ++head) {
            const PendingArc entry = queue[head];
            const std::int64_t d = entry.depth;
            const double sweep = entry.endAngle - entry.startAngle;
            if (!(sweep > 0)) continue;
            // The rule asks the removed set about the entry's ancestors once
            // and about each child exactly, so a removed focus yields nothing.
            const std::vector<SizedChild> children = sizedChildren(*entry.node, sizeMode, removed);
            if (children.empty()) continue;
            values.clear();
            double total = 0;
            for (const SizedChild& child : children) {
                values.push_back(static_cast<double>(child.value));
                total += values.back();
            }
            if (!(total > 0)) continue;
            // What is left less one arc for each later parent of the ring.
            const std::size_t budget = maxArcs - arcs.size() - (ringEnd - head - 1);
            const Shares shares = shareSweep(values, total, sweep, m, budget);

            double a = entry.startAngle;
            for (std::size_t i = 0; i < shares.sweeps.size(); ++i) {
                const double childSweep = shares.sweeps[i];
                const FileNode* child = children[i].node;
                const bool named = children[i].namedFiles;
                arcs.push_back({0, NodeRef(focus, child), d + 1, a, a + childSweep, 0, 0,
                                values[i] / total, children[i].namedFileCount, named});
                if (!named && d + 1 < options.maxDepth && child->isDirectory() &&
                    child->childCount() > 0 && childSweep > 0 && !(childSweep < m))
                    queue.push_back({child, d + 1, a, a + childSweep});
                a += childSweep;
            }
            if (shares.merged > 0) {
                arcs.push_back({0, nullptr, d + 1, a, a + shares.remainderSweep, 0, 0,
                                shares.mergedTotal / total, static_cast<std::int64_t>(shares.merged)});
            }
        }
    }

    // Radii last: the rings that hold an arc share the width between the
    // hole and the outer radius.
    std::int64_t rings = 0;
    for (const Arc& arc : arcs) rings = std::max(rings, arc.depth);
    const double ringWidth = rings > 0 ? (outer - hole) / static_cast<double>(rings) : 0.0;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        Arc& arc = arcs[i];
        arc.id = static_cast<std::int64_t>(i);
        arc.innerRadius = hole + ringWidth * static_cast<double>(arc.depth - 1);
        arc.outerRadius = hole + ringWidth * static_cast<double>(arc.depth);
    }
    return arcs;
}

const SunburstLayout::Arc* SunburstLayout::hitTest(Point point, Rect rect,
                                                   std::span<const Arc> arcs) {
    if (arcs.empty()) return nullptr;
    const Point c = rect.center();
    const double dx = point.x - c.x;
    const double dy = point.y - c.y;
    if (!(dx * dx + dy * dy > 0)) return nullptr;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double theta = std::atan2(dy, dx);
    double s0 = arcs.front().startAngle;
    for (const Arc& arc : arcs) s0 = std::min(s0, arc.startAngle);
    const double normalized = theta - std::floor((theta - s0) / kTwoPi) * kTwoPi;
    for (const Arc& arc : arcs) {
        if (arc.innerRadius <= r && r < arc.outerRadius && arc.startAngle <= normalized &&
            normalized < arc.endAngle)
            return &arc;
    }
    return nullptr;
}

Path SunburstLayout::path(const Arc& arc, Rect rect, const Options& options) {
    Path path;
    const Point c = rect.center();
    const double g = std::max(options.ringGap, 0.0) / 2;
    const double r1 = std::max(arc.innerRadius + g, 0.0);
    const double r2 = std::max(r1, arc.outerRadius - g);
    if (!(r1 < r2) || !(arc.startAngle < arc.endAngle)) return path;
    path.addArc(c, r2, arc.startAngle, arc.endAngle, false);
    path.lineTo(Path::pointOnCircle(c, r1, arc.endAngle));
    path.addArc(c, r1, arc.endAngle, arc.startAngle, true);
    path.closeSubpath();
    return path;
}

}  // namespace tarnwick
