#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillonix::platform {

// Points and sizes in screen points. Unless an operation says otherwise,
// coordinates are global with the origin at the top-left corner of the main
// display and y growing downwards.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    bool operator==(const Rect&) const = default;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }

    // max(0, width) * max(0, height) of the rectangle as stored.
    double area() const { return std::max(0.0, size.width) * std::max(0.0, size.height); }

    bool contains(Point point) const {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
};

inline Rect makeRect(double x, double y, double width, double height) {
    return Rect{Point{x, y}, Size{width, height}};
}

// The overlap of two rectangles (negative sizes are normalised first), or
// nothing when they do not overlap in an area of positive width and height.
// Rectangles that only touch along an edge do not intersect, and a
// rectangle with a NaN coordinate intersects nothing.
inline std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.minX(), b.minX());
    const double top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::min(a.maxY(), b.maxY());
    if (!(right > left) || !(bottom > top)) {
        return std::nullopt;
    }
    return makeRect(left, top, right - left, bottom - top);
}

inline bool intersects(const Rect& a, const Rect& b) { return intersection(a, b).has_value(); }

} // namespace quillonix::platform
