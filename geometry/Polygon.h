#pragma once

#include <armadillo>

namespace fieldpot {

// Polygons are 2 x n matrices, one vertex per column, in order around the
// boundary (either orientation).

// Area enclosed (always >= 0). Fewer than three vertices enclose nothing.
double polygonArea(const arma::mat& polygon);

// The part of `polygon` inside the convex polygon `clip` (Sutherland-Hodgman).
// A `clip` with no area leaves nothing (a 2 x 0 result).
arma::mat clipToConvex(const arma::mat& polygon, const arma::mat& clip);

// The part of `polygon` where line(0) x + line(1) y + line(2) >= 0. A line
// with line(0) = line(1) = 0 keeps all or nothing, by the sign of line(2).
arma::mat clipToHalfPlane(const arma::mat& polygon, const arma::vec3& line);

}  // namespace fieldpot
