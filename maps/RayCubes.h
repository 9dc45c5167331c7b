#pragma once

#include <armadillo>

#include "geometry/RayGeometry.h"

namespace fieldpot {

// Derived rays by the cross-ratio. For boundary rays p and q of `fan`, the
// derived ray at `fraction` (c / L) is where the plane line at distance c from
// p's boundary would appear if p and q were the images of the boundaries 0 and
// L: the four lines through the vanishing point p, derived, q and the horizon
// (through `otherVp`) have the cross-ratio of 0, c, L and infinity.
//
// Measured by the angle from the horizon, cot(angle) is a projective
// coordinate of the lines through the vanishing point with the horizon at
// infinity, so the derived line's cotangent is (1 - fraction) cot(p) +
// fraction cot(q). It lies between p and q (in either order) and grows with
// both: p = q gives p.

// Fractional ray position of the derived ray.
double derivedPosition(const RayFan& fan, const arma::vec2& otherVp, double p, double q,
                       double fraction);

// Ray-position cube: entry (p - pFirst, q - qFirst, k) is the nearest ray
// position to the derived ray of fractions(k), for p = pFirst..pLast and q =
// qFirst..qLast, or 0 (none) where that position is not a usable one
// (geometry/Tblr.h): the potentials could not read it.
// Throws std::invalid_argument when an interval is empty.
arma::Cube<long long> rayPositionCube(const RayFan& fan, const arma::vec2& otherVp,
                                      long long pFirst, long long pLast, long long qFirst,
                                      long long qLast, const arma::vec& fractions);

}  // namespace fieldpot
