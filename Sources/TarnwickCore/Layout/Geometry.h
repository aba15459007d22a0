// Geometry: the small value types the layout engines answer in.
//
// Provides `Point`, `Rect` (origin plus size, y growing downwards as in the
// views) and `Path` (a recorded outline of move, line, arc and close steps).
// They carry no toolkit type: the application converts them to its own
// drawing types. All are plain values; any thread may use them.
#pragma once

#include <cmath>
#include <vector>

namespace tarnwick {

// A point in the views' coordinate space (x to the right, y downwards).
struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle given by its origin (the minimum-x, minimum-y corner) and its
// size. The rectangle is never standardized: a negative width or height is
// an empty rectangle that contains no point, and the layout engines treat it
// as having no area. Equality compares the four fields exactly.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point center() const { return {midX(), midY()}; }

    // True when the width or the height is not greater than 0.
    bool isEmpty() const { return !(width > 0) || !(height > 0); }

    // Containment with the minimum edges inside and the maximum edges
    // outside: minX <= p.x < maxX and minY <= p.y < maxY. So of two touching
    // rectangles, a point on their shared edge belongs to the one whose
    // minimum edge it is. An empty rectangle contains nothing.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    // The rectangle shrunk by `dx` on the left and right and by `dy` on the
    // top and bottom (grown for negative values). The result may have a
    // negative size; callers clamp where they need to.
    Rect insetBy(double dx, double dy) const {
        return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// One step of a `Path`.
struct PathElement {
    enum class Kind {
        moveTo,        // start a new subpath at `point`
        lineTo,        // straight line from the current point to `point`
        arc,           // circular arc, see `Path::addArc`
        closeSubpath,  // straight line back to the subpath's start, subpath closed
    };

    Kind kind = Kind::moveTo;
    Point point;  // moveTo, lineTo: the target; arc: the arc's end point
    // Arc only: centre, radius, angles in radians measured from the positive
    // x axis towards the positive y axis, and the direction (see addArc).
    Point center;
    double radius = 0;
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = false;

    friend bool operator==(const PathElement&, const PathElement&) = default;
};

// A recorded outline: a list of steps that a view replays into its own path
// type. An empty path draws nothing.
class Path {
  public:
    // The point at `angle` (radians) on the circle of `radius` about `center`.
    static Point pointOnCircle(Point center, double radius, double angle) {
        return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    }

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<PathElement>& elements() const { return elements_; }

    // Starts a new subpath at `p`.
    void moveTo(Point p) {
        PathElement e;
        e.kind = PathElement::Kind::moveTo;
        e.point = p;
        elements_.push_back(e);
    }

    // A straight line from the current point to `p` (starts a subpath at `p`
    // when none is open).
    void lineTo(Point p) {
        PathElement e;
        e.kind = elements_.empty() ? PathElement::Kind::moveTo : PathElement::Kind::lineTo;
        e.point = p;
        elements_.push_back(e);
    }

    // A circular arc about `center` from `startAngle` to `endAngle`. When a
    // subpath is open, a straight line joins its current point to the arc's
    // start; otherwise the arc starts a new subpath. With `clockwise` false
    // the angle grows from start to end (clockwise on the y-down screen);
    // with `clockwise` true it shrinks. Only the recorded step is stored, so
    // a view draws the arc with its own curve type.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
        PathElement e;
        e.kind = PathElement::Kind::arc;
        e.center = center;
        e.radius = radius;
        e.startAngle = startAngle;
        e.endAngle = endAngle;
        e.clockwise = clockwise;
        e.point = pointOnCircle(center, radius, endAngle);
        elements_.push_back(e);
    }

    // Closes the open subpath with a straight line to its start.
    void closeSubpath() {
        if (elements_.empty()) return;
        PathElement e;
        e.kind = PathElement::Kind::closeSubpath;
        elements_.push_back(e);
    }

    friend bool operator==(const Path&, const Path&) = default;

  private:
    std::vector<PathElement> elements_;
};

}  // namespace tarnwick
