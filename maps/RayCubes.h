#pragma once

#include <armadillo>

#include "geometry/RayGeometry.h"

namespace fieldpot {

// Derived rays by the cross-ratio. For boundary rays p and q of `fan`, the
// derived ray at `fraction` (c / L) is where the plane line at distance c from
// p's boundary would appear if p and q were the images of the boundaries 0 and
// L: the four lines through the vanishing point p, derived, q and the horizon
// have the cross-ratio of 0, c, L and infinity. The fan's coordinate puts the
// horizon at infinity (geometry/RayGeometry.h), so the derived line's
// coordinate is (1 - fraction) u(p) + fraction u(q): it lies between p and q
// and grows with both; p = q gives p.

// Fractional ray position of the derived ray.
double derivedPosition(const RayFan& fan, double p, double q, double fraction);

// The ray nearest coordinate u: the one whose half-way marks to its
// neighbours hold u (a mark itself goes to the later ray); below 1 and above
// count the nearest end, 1 or count.
long long nearestRay(const RayFan& fan, double u);

// Ray-position cube: entry (p - pFirst, q - qFirst, k) is the nearest ray
// (nearestRay) to the derived ray of fractions(k), for p = pFirst..pLast and q
// = qFirst..qLast, or 0 (none) where that ray is not a usable position
// (geometry/Tblr.h): the potentials could not read it. Throws
// std::invalid_argument when an interval is empty or leaves the fan.
arma::Cube<long long> rayPositionCube(const RayFan& fan, long long pFirst, long long pLast, long long qFirst,
                                      long long qLast, const arma::vec& fractions);

}  // namespace fieldpot
