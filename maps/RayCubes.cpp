/*
 * Maps derived lines onto the rays of a fan. derivedPosition mixes two rays' coordinates and
 * converts the result back to a fractional position. halfWayMarks lists the midpoints between
 * neighbouring ray coordinates. nearestRay and rayPositionCube pick a nearest ray by counting the
 * marks at or below a coordinate. The cube does this for every boundary pair and fraction, walking
 * the marks step by step rather than searching them.
 */
#include "maps/RayCubes.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/Tblr.h"

namespace fieldpot {

double derivedPosition(const RayFan& fan, double p, double q, double fraction) {
  return positionOfCoordinate(fan, (1.0 - fraction) * coordinateAt(fan, p) + fraction * coordinateAt(fan, q));
}

namespace {

// The half-way marks between neighbouring rays: marks[m] lies between rays
// m + 1 and m + 2.
std::vector<double> halfWayMarks(const RayFan& fan) {
  // The marks are ascending only when the coordinates are, and both the upper_bound search and the
  // walk below rely on that order.
  std::vector<double> marks;
  for (arma::uword k = 0; k + 1 < fan.coordinates.n_elem; ++k) {
    marks.push_back(0.5 * (fan.coordinates(k) + fan.coordinates(k + 1)));
  }
  return marks;
}

long long nearestOf(const std::vector<double>& marks, double u) {
  // upper_bound counts the marks at or below u, so a coordinate on a mark goes to the later ray.
  // Rays at 0, 1 and 2 give marks 0.5 and 1.5, and u = 0.5 yields ray 1 + 1 = 2.
  return 1 + static_cast<long long>(std::upper_bound(marks.begin(), marks.end(), u) - marks.begin());
}

}  // namespace

long long nearestRay(const RayFan& fan, double u) { return nearestOf(halfWayMarks(fan), u); }

arma::Cube<long long> rayPositionCube(const RayFan& fan, long long pFirst, long long pLast, long long qFirst,
                                      long long qLast, const arma::vec& fractions) {
  if (pLast < pFirst || qLast < qFirst) {
    throw std::invalid_argument("rayPositionCube: empty interval of boundary rays");
  }
  if (pFirst < 1 || qFirst < 1 || pLast > fan.count || qLast > fan.count) {
    throw std::invalid_argument("rayPositionCube: boundary rays outside the fan's 1.." + std::to_string(fan.count));
  }
  const arma::uword rows = static_cast<arma::uword>(pLast - pFirst + 1);
  const arma::uword cols = static_cast<arma::uword>(qLast - qFirst + 1);
  const std::vector<double> marks = halfWayMarks(fan);
  const long long lastUsable = lastUsableRay(fan.count);
  const double* u = fan.coordinates.memptr();
  arma::Cube<long long> cube(rows, cols, fractions.n_elem, arma::fill::none);
  const std::size_t size = marks.size();
  for (arma::uword k = 0; k < fractions.n_elem; ++k) {
    const double f = fractions(k);
    for (arma::uword j = 0; j < cols; ++j) {
      // The q term stays the same down a column, so it is computed once per (k, j). Ray p is read
      // at u[p - 1], since rays count from 1.
      const double fq = f * u[qFirst - 1 + static_cast<long long>(j)];
      long long* out = cube.slice_colptr(k, j);
      // Down a column the derived coordinate is monotone in p: walk the
      // marks from the last entry's place rather than search them anew.
      std::size_t passed = 0;  // marks at or below the coordinate
      for (arma::uword i = 0; i < rows; ++i) {
        const double derived = (1.0 - f) * u[pFirst - 1 + static_cast<long long>(i)] + fq;
        while (passed < size && marks[passed] <= derived) ++passed;
        while (passed > 0 && marks[passed - 1] > derived) --passed;
        const long long nearest = 1 + static_cast<long long>(passed);
        // Nearest rays outside kFirstUsableRay..lastUsable become 0, the cube's mark for no ray.
        out[i] = nearest >= kFirstUsableRay && nearest <= lastUsable ? nearest : 0;
      }
    }
  }
  return cube;
}

}  // namespace fieldpot
