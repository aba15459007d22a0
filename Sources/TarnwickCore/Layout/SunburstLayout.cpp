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
    const double ringWidth = (outer - hole) / static_cast<double>(options.maxDepth);
    if (!(ringWidth > 0)) return arcs;

    const double start = options.startAngleDegrees * std::numbers::pi / 180;
    const double m = std::max(options.minSweepDegrees, 0.0) * std::numbers::pi / 180;
    const auto maxArcs = static_cast<std::size_t>(options.maxArcs);

    std::vector<PendingArc> queue{{focus.get(), 0, start, start + kTwoPi}};
    std::int64_t nextId = 0;
    std::vector<double> values;
    for (std::size_t head = 0; head < queue.size() && arcs.size() < maxArcs; ++head) {
        const PendingArc entry = queue[head];
        const std::int64_t d = entry.depth;
        if (d + 1 > options.maxDepth) continue;
        const double sweep = entry.endAngle - entry.startAngle;
        if (!(sweep > 0)) continue;
        // The rule asks the removed set about the entry's ancestors once and
        // about each child exactly, so a removed focus yields nothing.
        const std::vector<SizedChild> children = sizedChildren(*entry.node, sizeMode, removed);
        if (children.empty()) continue;
        values.clear();
        double total = 0;
        for (const SizedChild& child : children) {
            values.push_back(static_cast<double>(child.value));
            total += values.back();
        }
        if (!(total > 0)) continue;
        const double inner = hole + ringWidth * static_cast<double>(d);
        const double outerRadius = hole + ringWidth * static_cast<double>(d + 1);
        const std::size_t n = children.size();

        std::size_t hidden = 0;
        if (m > 0) {
            while (hidden < n && sweep * values[n - 1 - hidden] / total < m) ++hidden;
        }
        const std::size_t visible = n - hidden;
        double visibleTotal = 0;
        for (std::size_t i = 0; i < visible; ++i) visibleTotal += values[i];
        double hiddenTotal = 0;
        for (std::size_t i = visible; i < n; ++i) hiddenTotal += values[i];
        const double left = sweep - m * static_cast<double>(hidden);

        enum class Policy { proportional, remainder, equal, widened } policy;
        if (hidden == 0) {
            policy = Policy::proportional;
        } else if (visible >= 1 && left > 0 && visibleTotal > 0 &&
                   left * values[visible - 1] / visibleTotal < m) {
            policy = Policy::remainder;
        } else if (!(left > 0) || !(visibleTotal > 0)) {
            policy = Policy::equal;
        } else {
            policy = Policy::widened;
        }
        const double remainderSweep =
            policy == Policy::remainder ? std::max(m, sweep * hiddenTotal / total) : 0.0;

        const std::size_t drawn = policy == Policy::remainder ? visible : n;
        double a = entry.startAngle;
        for (std::size_t i = 0; i < drawn; ++i) {
            if (arcs.size() >= maxArcs) return arcs;
            double childSweep = 0;
            switch (policy) {
                case Policy::proportional:
                    childSweep = sweep * values[i] / total;
                    break;
                case Policy::remainder:
                    childSweep = (sweep - remainderSweep) * values[i] / (total - hiddenTotal);
                    break;
                case Policy::equal:
                    childSweep = sweep / static_cast<double>(n);
                    break;
                case Policy::widened:
                    childSweep = i < visible ? left * values[i] / visibleTotal : m;
                    break;
            }
            const FileNode* child = children[i].node;
            arcs.push_back({nextId++, NodeRef(focus, child), d + 1, a, a + childSweep, inner,
                            outerRadius, values[i] / total, 0});
            if (d + 1 < options.maxDepth && child->isDirectory() && child->childCount() > 0)
                queue.push_back({child, d + 1, a, a + childSweep});
            a += childSweep;
        }
        if (policy == Policy::remainder && arcs.size() < maxArcs) {
            arcs.push_back({nextId++, nullptr, d + 1, a, a + remainderSweep, inner, outerRadius,
                            hiddenTotal / total, static_cast<std::int64_t>(hidden)});
        }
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
