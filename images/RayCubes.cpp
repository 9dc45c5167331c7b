/*
 * Builds, for two boundary rays p and q of a fan, the ray positions that lie a given fraction of
 * the way between them, and fills a cube of these positions over every (p, q) pair and every
 * fraction. Each position is rounded to the nearest ray and kept only within the usable range.
 */
#include "images/RayCubes.h"

#include <cmath>
#include <stdexcept>

#include "geometry/Tblr.h"

namespace fieldpot {

double derivedPosition(const RayFan& fan, const arma::vec2& otherVp, double p, double q,
                       double fraction) {
  const double horizon = std::atan2(otherVp(1) - fan.vp(1), otherVp(0) - fan.vp(0));
  const double cotP = 1.0 / std::tan(rayAngle(fan, p) - horizon);
  const double cotQ = 1.0 / std::tan(rayAngle(fan, q) - horizon);
  // Measured from the direction to the other vanishing point, cotangents change linearly along any
  // line parallel to that direction, so blending them spaces the derived ray evenly there. For
  // example, a fraction of 0.5 averages the two cotangents.
  const double cotDerived = (1.0 - fraction) * cotP + fraction * cotQ;
  // atan2(1, c) gives the angle in (0, pi) whose cotangent is c.
  return positionOfAngle(fan, horizon + std::atan2(1.0, cotDerived));
}

arma::Cube<long long> rayPositionCube(const RayFan& fan, const arma::vec2& otherVp,
                                      long long pFirst, long long pLast, long long qFirst,
                                      long long qLast, const arma::vec& fractions) {
  if (pLast < pFirst || qLast < qFirst) {
    throw std::invalid_argument("rayPositionCube: empty interval of boundary rays");
  }
  const arma::uword rows = static_cast<arma::uword>(pLast - pFirst + 1);
  const arma::uword cols = static_cast<arma::uword>(qLast - qFirst + 1);
  arma::Cube<long long> cube(rows, cols, fractions.n_elem, arma::fill::zeros);
  for (arma::uword k = 0; k < fractions.n_elem; ++k) {
    for (arma::uword j = 0; j < cols; ++j) {
      for (arma::uword i = 0; i < rows; ++i) {
        const double p = static_cast<double>(pFirst) + static_cast<double>(i);
        const double q = static_cast<double>(qFirst) + static_cast<double>(j);
        const long long nearest = std::llround(derivedPosition(fan, otherVp, p, q, fractions(k)));
        // A position that rounds outside [kFirstUsableRay, lastUsableRay(fan.count)] is stored as
        // 0.
        cube(i, j, k) = nearest >= kFirstUsableRay && nearest <= lastUsableRay(fan.count) ? nearest : 0;
      }
    }
  }
  return cube;
}

}  // namespace fieldpot
