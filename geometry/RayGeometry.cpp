#include "geometry/RayGeometry.h"

#include "geometry/Polygon.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {


// Angle wrapped into [-pi, pi).
double wrapAngle(double angle) { return angle - 2.0 * arma::datum::pi * std::floor((angle + arma::datum::pi) / (2.0 * arma::datum::pi)); }

// A margin is cut to this share of the room between the image and vp, so that
// the fan stays well inside half a turn.
constexpr double kMarginShare = 0.5;

double cross(const arma::vec2& a, const arma::vec2& b) { return a(0) * b(1) - a(1) * b(0); }

arma::vec2 vanishingPoint(const arma::mat33& H, arma::uword column, const char* name) {
  const arma::vec3 v = H.col(column);
  // A direction whose image has (almost) no finite point: the rays would be
  // parallel and cannot be numbered by angle.
  if (atInfinity(v)) {
    throw std::invalid_argument(std::string("rayGeometryOf: ") + name + " is at infinity");
  }
  return arma::vec2{v(0) / v(2), v(1) / v(2)};
}

}  // namespace

arma::mat imageOutline(int width, int height) {
  const double right = width - 0.5;
  const double bottom = height - 0.5;
  return arma::mat{{-0.5, right, right, -0.5}, {-0.5, -0.5, bottom, bottom}};
}

void checkMargin(double margin, const char* who) {
  if (!(margin >= 0.0) || !std::isfinite(margin)) {
    throw std::invalid_argument(std::string(who) + ": the margin must be a finite number >= 0, got " +
                                std::to_string(margin));
  }
}

arma::mat coveredOutline(const arma::vec2& vp, int width, int height, double margin) {
  checkMargin(margin, "coveringFan");
  // How far the image may grow on every side, as a fraction of its size,
  // before it reaches vp.
  const double reach = std::max({(-0.5 - vp(0)) / width, (vp(0) - (width - 0.5)) / width,
                                 (-0.5 - vp(1)) / height, (vp(1) - (height - 0.5)) / height});
  const double m = std::min(margin, kMarginShare * reach);
  const double left = -0.5 - m * width;
  const double right = width - 0.5 + m * width;
  const double top = -0.5 - m * height;
  const double bottom = height - 0.5 + m * height;
  return arma::mat{{left, right, right, left}, {top, top, bottom, bottom}};
}

namespace {

// `count` rays of vp, equally spaced in angle, through the outermost corners
// of `outline` (which holds the image centre), numbered along `towards`.
RayFan fanOver(const arma::vec2& vp, const arma::mat& outline, int width, int height, long long count,
               const arma::vec2& towards) {
  const arma::vec2 centre{(width - 1) / 2.0, (height - 1) / 2.0};
  const arma::vec2 toCentre = centre - vp;
  const double orientation = cross(toCentre, towards);
  if (orientation == 0.0) {
    throw std::invalid_argument("coveringFan: numbering direction runs along the rays");
  }
  // The image lies on one side of vp within less than pi, so angles measured
  // from the direction of its centre do not wrap.
  const double centreAngle = std::atan2(toCentre(1), toCentre(0));
  double low = 0.0;
  double high = 0.0;
  for (arma::uword c = 0; c < outline.n_cols; ++c) {
    const double a = wrapAngle(std::atan2(outline(1, c) - vp(1), outline(0, c) - vp(0)) - centreAngle);
    low = std::min(low, a);
    high = std::max(high, a);
  }
  const double span = (high - low) / static_cast<double>(count - 1);
  RayFan fan;
  fan.vp = vp;
  fan.count = count;
  // Angles grow along `towards` exactly when the cross product is positive.
  if (orientation > 0) {
    fan.firstAngle = centreAngle + low;
    fan.step = span;
  } else {
    fan.firstAngle = centreAngle + high;
    fan.step = -span;
  }
  return fan;
}

void checkFanInputs(const arma::vec2& vp, int width, int height, long long count) {
  if (count < 2) {
    throw std::invalid_argument("coveringFan: needs at least 2 rays, got " + std::to_string(count));
  }
  if (!vp.is_finite()) {
    throw std::invalid_argument("coveringFan: vanishing point is not finite");
  }
  if (vp(0) >= -0.5 && vp(0) <= width - 0.5 && vp(1) >= -0.5 && vp(1) <= height - 0.5) {
    throw std::invalid_argument("coveringFan: vanishing point lies inside the image");
  }
}

// The part of `outline` on the image centre's side of the horizon (the line
// through both vanishing points), kept kHorizonGap of the centre's distance
// away from it. Rays on or past the horizon meet the field nowhere, and a
// derived ray of two boundary rays on either side of it would not lie
// between them (the cross-ratio passes through infinity), so no fan reaches
// it, whatever the margin. An outline already clear of it is kept as it is.
constexpr double kHorizonGap = 0.02;

arma::mat fieldSideOf(const arma::mat& outline, const arma::vec2& first, const arma::vec2& second, int width,
                      int height) {
  arma::vec3 horizon = arma::cross(arma::vec3{first(0), first(1), 1.0}, arma::vec3{second(0), second(1), 1.0});
  const arma::vec3 centre{(width - 1) / 2.0, (height - 1) / 2.0, 1.0};
  const double side = arma::dot(horizon, centre);
  if (side == 0.0 || !std::isfinite(side)) return outline;  // no side to keep
  if (side < 0.0) horizon = -horizon;
  horizon(2) -= kHorizonGap * std::abs(side);
  bool clear = true;
  for (arma::uword c = 0; c < outline.n_cols; ++c) {
    clear = clear && arma::dot(horizon, arma::vec3{outline(0, c), outline(1, c), 1.0}) >= 0.0;
  }
  return clear ? outline : clipToHalfPlane(outline, horizon);
}

}  // namespace

RayFan coveringFan(const arma::vec2& vp, int width, int height, long long count,
                   const arma::vec2& towards, double margin) {
  checkFanInputs(vp, width, height, count);
  return fanOver(vp, coveredOutline(vp, width, height, margin), width, height, count, towards);
}

RayGeometry rayGeometryOf(const arma::vec2& first, const arma::vec2& second, int width, int height, long long count,
                          double margin) {
  checkMargin(margin, "rayGeometryOf");
  checkFanInputs(first, width, height, count);
  checkFanInputs(second, width, height, count);
  RayGeometry geometry;
  geometry.first = fanOver(first, fieldSideOf(coveredOutline(first, width, height, margin), first, second, width, height),
                           width, height, count, arma::vec2{0.0, 1.0});
  geometry.second = fanOver(second, fieldSideOf(coveredOutline(second, width, height, margin), first, second, width, height),
                            width, height, count, arma::vec2{1.0, 0.0});
  return geometry;
}

RayGeometry rayGeometryOf(const arma::mat33& H, int width, int height, long long count, double margin) {
  return rayGeometryOf(vanishingPoint(H, 0, "first vanishing point"), vanishingPoint(H, 1, "second vanishing point"),
                       width, height, count, margin);
}

bool atInfinity(const arma::vec3& v) { return std::abs(v(2)) <= 1e-12 * arma::norm(v); }

double rayAngle(const RayFan& fan, double position) {
  return fan.firstAngle + (position - 1.0) * fan.step;
}

double positionOfAngle(const RayFan& fan, double angle) {
  const double middle = (static_cast<double>(fan.count) + 1.0) / 2.0;
  // Lines repeat every pi: take the representative nearest the fan's middle.
  const double offset = angle - rayAngle(fan, middle);
  const double wrapped = offset - arma::datum::pi * std::round(offset / arma::datum::pi);
  return middle + wrapped / fan.step;
}

double rayPosition(const RayFan& fan, const arma::vec2& point) {
  return positionOfAngle(fan, std::atan2(point(1) - fan.vp(1), point(0) - fan.vp(0)));
}

arma::vec3 rayLine(const RayFan& fan, double position) {
  const double angle = rayAngle(fan, position);
  const double a = -std::sin(angle);
  const double b = std::cos(angle);
  return arma::vec3{a, b, -(a * fan.vp(0) + b * fan.vp(1))};
}

}  // namespace fieldpot
