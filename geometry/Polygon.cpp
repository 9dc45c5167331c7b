#include "geometry/Polygon.h"

#include <cmath>

namespace fieldpot {

namespace {

double signedArea(const arma::mat& polygon) {
  double twice = 0.0;
  const arma::uword n = polygon.n_cols;
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword j = (i + 1) % n;
    twice += polygon(0, i) * polygon(1, j) - polygon(0, j) * polygon(1, i);
  }
  return twice / 2.0;
}

// Positive on the inner side of the directed edge a -> b of a polygon with
// positive signed area.
double side(const arma::vec2& a, const arma::vec2& b, const arma::vec2& p) {
  return (b(0) - a(0)) * (p(1) - a(1)) - (b(1) - a(1)) * (p(0) - a(0));
}

// The part of `polygon` where value(p) >= 0, for a value affine in p: edges
// that change sign are cut where the value crosses zero.
template <typename Value>
arma::mat keepWhere(const arma::mat& polygon, Value value) {
  arma::mat kept(2, 0);
  const arma::uword n = polygon.n_cols;
  for (arma::uword i = 0; i < n; ++i) {
    const arma::vec2 p = polygon.col(i);
    const arma::vec2 q = polygon.col((i + 1) % n);
    const double sp = value(p);
    const double sq = value(q);
    if (sp >= 0) {
      kept.insert_cols(kept.n_cols, p);
    }
    if ((sp >= 0) != (sq >= 0)) {
      const arma::vec2 crossing = p + (q - p) * (sp / (sp - sq));
      kept.insert_cols(kept.n_cols, crossing);
    }
  }
  return kept;
}

arma::mat keepInside(const arma::mat& polygon, const arma::vec2& a, const arma::vec2& b) {
  return keepWhere(polygon, [&](const arma::vec2& p) { return side(a, b, p); });
}

}  // namespace

double polygonArea(const arma::mat& polygon) {
  return polygon.n_cols < 3 ? 0.0 : std::abs(signedArea(polygon));
}

arma::mat clipToConvex(const arma::mat& polygon, const arma::mat& clip) {
  const double clipArea = clip.n_cols < 3 ? 0.0 : signedArea(clip);
  if (clipArea == 0.0) {
    return arma::mat(2, 0);
  }
  const arma::mat ccw = clipArea > 0 ? clip : arma::mat(arma::fliplr(clip));
  arma::mat result = polygon;
  for (arma::uword i = 0; i < ccw.n_cols && result.n_cols > 0; ++i) {
    result = keepInside(result, ccw.col(i), ccw.col((i + 1) % ccw.n_cols));
  }
  return result;
}

arma::mat clipToHalfPlane(const arma::mat& polygon, const arma::vec3& line) {
  return keepWhere(polygon, [&](const arma::vec2& p) { return line(0) * p(0) + line(1) * p(1) + line(2); });
}

}  // namespace fieldpot
