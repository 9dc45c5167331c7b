#pragma once

#include <array>
#include <limits>

namespace fieldpot {

// The planar field, in its own plane: x along its length, y across, in
// metres. The model is symmetric under x -> length - x and y -> width - y, so
// every derived coordinate below reads the same from either boundary.
namespace field {

constexpr double kLength = 105.0;
constexpr double kWidth = 68.0;

// Derived lines y = c of the first vanishing point, k = 1..4 (slices of the
// horizontal ray-position cube).
constexpr std::array<double, 4> kRows{13.84, 24.84, 43.16, 54.16};
// Derived lines x = c of the second vanishing point, k = 1..5.
constexpr std::array<double, 5> kColumns{5.5, 16.5, 52.5, 88.5, 99.5};
// Outer and inner edges of the rings around the arcs and the circle: rows
// HE1..HE4 and columns VE1..VE8 (slices of the ellipsis cubes).
constexpr std::array<double, 4> kRingRows{24.85, 27.53, 40.47, 43.15};
constexpr std::array<double, 8> kRingColumns{17.47, 20.15, 43.35, 46.03,
                                             58.97, 61.65, 84.85, 87.53};

// A straight marking: the line `at` = const (y for markings along x, x for
// markings along y) between `from` and `to` along the line.
struct Segment {
  double at;
  double from;
  double to;
};

// Markings through the first vanishing point (y = const): the two boundaries,
// then y1, y4 near both ends and y2, y3 near both ends.
constexpr std::array<Segment, 10> kAlongX{{
    {0.0, 0.0, kLength},
    {kWidth, 0.0, kLength},
    {kRows[0], 0.0, 16.5},
    {kRows[0], 88.5, kLength},
    {kRows[3], 0.0, 16.5},
    {kRows[3], 88.5, kLength},
    {kRows[1], 0.0, 5.5},
    {kRows[1], 99.5, kLength},
    {kRows[2], 0.0, 5.5},
    {kRows[2], 99.5, kLength},
}};

// Markings through the second vanishing point (x = const): the two
// boundaries, x1 and x5 between y2 and y3, x2 and x4 between y1 and y4, x3
// across the whole width.
constexpr std::array<Segment, 7> kAlongY{{
    {0.0, 0.0, kWidth},
    {kLength, 0.0, kWidth},
    {kColumns[0], kRows[1], kRows[2]},
    {kColumns[4], kRows[1], kRows[2]},
    {kColumns[1], kRows[0], kRows[3]},
    {kColumns[3], kRows[0], kRows[3]},
    {kColumns[2], 0.0, kWidth},
}};

// A circle or the part of it with minX <= x <= maxX.
struct Arc {
  double cx;
  double cy;
  double radius;
  double minX;
  double maxX;
};

constexpr double kRadius = 9.15;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The centre circle (the circle feature).
constexpr Arc kCircle{52.5, 34.0, kRadius, -kUnbounded, kUnbounded};
// The arcs outside the two boxes (the ellipse feature).
constexpr std::array<Arc, 2> kArcs{{
    {11.0, 34.0, kRadius, 16.5, kUnbounded},
    {94.0, 34.0, kRadius, -kUnbounded, 88.5},
}};

}  // namespace field

}  // namespace fieldpot
