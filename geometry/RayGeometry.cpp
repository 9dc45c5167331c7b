#include "geometry/RayGeometry.h"

#include "geometry/Polygon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

// The spacing of rays past the dense intervals grows by its own size every
// 1/kGrowth of their length: a fan of kReach extents needs about 2.1 times the
// rays it has across the frame.
constexpr double kGrowth = 8.0;

// The frame's part that fans cover densely ends kDepthRatio times nearer to
// the horizon than the frame's deepest corner: ground that far away holds no
// field that also shows nearer, and the plane's coordinates grow without
// bound towards the horizon.
constexpr double kDepthRatio = 8.0;

double normal(const arma::vec3& line) { return std::hypot(line(0), line(1)); }

[[noreturn]] void refuse(const char* who, const std::string& why) {
  throw std::invalid_argument(std::string(who) + ": " + why);
}

// The frame's part on the ground side of `horizon` (positive there), cut
// short of it (kDepthRatio). Empty (2 x 0) when none of the frame lies there.
arma::mat groundRegion(const arma::vec3& horizon, int width, int height) {
  const arma::mat outline = imageOutline(width, height);
  const double size = normal(horizon);
  if (size <= 1e-12 * arma::norm(horizon)) {
    // The horizon at infinity: the whole frame is ground, or none of it.
    return horizon(2) > 0 ? outline : arma::mat(2, 0);
  }
  const arma::vec3 h = horizon / size;  // signed distance in pixels
  double deepest = -std::numeric_limits<double>::infinity();
  for (arma::uword c = 0; c < outline.n_cols; ++c) {
    deepest = std::max(deepest, arma::dot(h, arma::vec3{outline(0, c), outline(1, c), 1.0}));
  }
  if (!(deepest > 0)) return arma::mat(2, 0);
  arma::vec3 cut = h;
  cut(2) -= deepest / kDepthRatio;
  return clipToHalfPlane(outline, cut);
}

arma::vec3 homogeneous(const arma::vec2& p) { return arma::vec3{p(0), p(1), 1.0}; }

struct FanFrame {
  RayFan fan;  // lines set, no coordinates yet
  double low = 0.0;   // the frame's coordinates
  double high = 0.0;
  double limitLow = -std::numeric_limits<double>::infinity();  // how far a reach may go
  double limitHigh = std::numeric_limits<double>::infinity();
};

// The lines of vp's fan over `region` (the frame's ground part), its
// coordinates growing along `towards`.
FanFrame linesOver(const arma::vec3& vp, const arma::vec3& horizon, const arma::mat& region, arma::vec2 towards,
                   const char* who) {
  arma::vec2 centroid{0.0, 0.0};
  for (arma::uword k = 0; k < region.n_cols; ++k) centroid += region.col(k);
  centroid /= static_cast<double>(region.n_cols);
  const arma::vec3 c = homogeneous(centroid);
  FanFrame frame;
  RayFan& fan = frame.fan;
  fan.vp = vp / arma::norm(vp);
  fan.base = arma::cross(fan.vp, c);
  const double size = normal(fan.base);
  if (!(size > 0)) refuse(who, "a vanishing point lies in the frame's ground");
  fan.base /= size;
  fan.horizon = horizon / arma::dot(horizon, c);
  // At the centroid the coordinate grows along -base's normal.
  const arma::vec2 gradient{-fan.base(0), -fan.base(1)};
  double along = arma::dot(gradient, towards);
  if (std::abs(along) < 1e-9) {
    // Rays along the numbering direction: number across them instead.
    towards = arma::vec2{towards(1), towards(0)};
    along = arma::dot(gradient, towards);
  }
  if (along < 0) fan.base = -fan.base;
  frame.low = std::numeric_limits<double>::infinity();
  frame.high = -frame.low;
  for (arma::uword k = 0; k < region.n_cols; ++k) {
    const double u = lineCoordinate(fan, homogeneous(region.col(k)));
    frame.low = std::min(frame.low, u);
    frame.high = std::max(frame.high, u);
  }
  if (!(frame.high > frame.low) || !std::isfinite(frame.high - frame.low)) {
    refuse(who, "the frame's ground gives its rays no room");
  }
  // A vanishing point at infinity holds the frame's line at infinity in its
  // pencil: lines past it are images of ground behind the camera.
  const arma::vec2 nb{fan.base(0), fan.base(1)};
  const arma::vec2 nh{fan.horizon(0), fan.horizon(1)};
  const double parallel = nb(0) * nh(1) - nb(1) * nh(0);
  if (arma::dot(nh, nh) > 0 && std::abs(parallel) <= 1e-12 * arma::norm(nb) * arma::norm(nh)) {
    const double infinite = -arma::dot(nb, nh) / arma::dot(nh, nh);
    if (infinite >= frame.high) frame.limitHigh = frame.high + 0.9 * (infinite - frame.high);
    if (infinite <= frame.low) frame.limitLow = frame.low - 0.9 * (frame.low - infinite);
  }
  return frame;
}

RayFan reachingFan(FanFrame frame, double margin, long long count) {
  const double extent = frame.high - frame.low;
  const double reach = std::max(kReach, margin) * extent;
  const double low = std::max(frame.low - reach, frame.limitLow);
  const double high = std::min(frame.high + reach, frame.limitHigh);
  frame.fan.coordinates = spreadCoordinates({{frame.low, frame.high}}, low, high, count);
  frame.fan.count = count;
  return frame.fan;
}

void checkPoint(const arma::vec3& v, const char* who, const char* name) {
  if (!v.is_finite()) refuse(who, std::string(name) + " is not finite");
  if (arma::norm(v) == 0.0) refuse(who, std::string(name) + " is zero, no point");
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

std::optional<std::string> fanProblem(const RayFan& fan) {
  if (fan.count < 2) return "fewer than 2 rays";
  if (fan.coordinates.n_elem != static_cast<arma::uword>(fan.count)) return "not one coordinate per ray";
  for (const arma::vec3* v : {&fan.vp, &fan.base, &fan.horizon}) {
    if (!v->is_finite() || arma::norm(*v) == 0.0) return "a vanishing point or line is not finite or is zero";
  }
  if (!fan.coordinates.is_finite()) return "a coordinate is not finite";
  for (arma::uword k = 1; k < fan.coordinates.n_elem; ++k) {
    if (!(fan.coordinates(k) > fan.coordinates(k - 1))) return "coordinates do not increase";
  }
  return std::nullopt;
}

arma::vec spreadCoordinates(const std::vector<std::pair<double, double>>& dense, double low, double high,
                            long long count) {
  if (count < 2 || !(high > low) || dense.empty()) {
    throw std::invalid_argument("spreadCoordinates: needs 2 rays and a range");
  }
  double length = 0.0;
  for (const auto& [a, b] : dense) length += std::max(0.0, std::min(b, high) - std::max(a, low));
  if (!(length > 0)) length = high - low;
  const double scale = length / kGrowth;
  const auto distance = [&dense](double u) {
    double d = std::numeric_limits<double>::infinity();
    for (const auto& [a, b] : dense) d = std::min(d, u < a ? a - u : (u > b ? u - b : 0.0));
    return d;
  };
  const auto march = [&](double step, arma::vec* out) {
    double u = low;
    if (out) (*out)(0) = u;
    for (long long k = 1; k < count; ++k) {
      u += step * (1.0 + distance(u) / scale);
      if (out) (*out)(static_cast<arma::uword>(k)) = u;
    }
    return u;
  };
  // The end grows with the dense spacing: find the spacing that ends at high.
  double small = 0.0;
  double large = (high - low) / static_cast<double>(count - 1);
  for (int i = 0; i < 200 && large - small > 1e-15 * large; ++i) {
    const double middle = 0.5 * (small + large);
    (march(middle, nullptr) < high ? small : large) = middle;
  }
  arma::vec coordinates(static_cast<arma::uword>(count));
  const double end = march(large, &coordinates);
  // Stretch onto [low, high] exactly.
  coordinates = low + (coordinates - low) * ((high - low) / (end - low));
  coordinates(coordinates.n_elem - 1) = high;
  return coordinates;
}

RayGeometry rayGeometryOf(const arma::vec3& first, const arma::vec3& second, int width, int height, long long count,
                          double margin, const std::optional<arma::vec3>& ground) {
  const char* who = "rayGeometryOf";
  if (count < 4) refuse(who, "needs at least 4 rays, got " + std::to_string(count));
  checkMargin(margin, who);
  checkPoint(first, who, "the first vanishing point");
  checkPoint(second, who, "the second vanishing point");
  arma::vec3 horizon = arma::cross(first / arma::norm(first), second / arma::norm(second));
  if (arma::norm(horizon) <= 1e-12) refuse(who, "the vanishing points coincide");
  if (ground) {
    if (arma::dot(horizon, *ground) * (*ground)(2) < 0) horizon = -horizon;
  } else if (normal(horizon) <= 1e-12 * arma::norm(horizon)) {
    if (horizon(2) < 0) horizon = -horizon;
  } else {
    if (std::abs(horizon(1)) <= 1e-9 * std::abs(horizon(0))) {
      refuse(who, "the horizon runs up the frame: no side of it is below");
    }
    if (horizon(1) < 0) horizon = -horizon;  // the field below the horizon
  }
  const arma::mat region = groundRegion(horizon, width, height);
  if (polygonArea(region) <= 0.0) refuse(who, "the frame shows nothing below the horizon, where the field lies");
  RayGeometry geometry;
  geometry.first = reachingFan(linesOver(first, horizon, region, arma::vec2{0.0, 1.0}, who), margin, count);
  geometry.second = reachingFan(linesOver(second, horizon, region, arma::vec2{1.0, 0.0}, who), margin, count);
  return geometry;
}

RayGeometry rayGeometryOf(const arma::vec2& first, const arma::vec2& second, int width, int height, long long count,
                          double margin) {
  return rayGeometryOf(homogeneous(first), homogeneous(second), width, height, count, margin);
}

RayGeometry rayGeometryOf(const arma::mat33& H, int width, int height, long long count, double margin) {
  const arma::vec3 centre = H * arma::vec3{52.5, 34.0, 1.0};
  return rayGeometryOf(arma::vec3(H.col(0)), arma::vec3(H.col(1)), width, height, count, margin, centre);
}

std::pair<double, double> frameCoordinates(const RayFan& fan, int width, int height) {
  const arma::mat region = groundRegion(fan.horizon, width, height);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (arma::uword k = 0; k < region.n_cols; ++k) {
    const double u = lineCoordinate(fan, homogeneous(region.col(k)));
    low = std::min(low, u);
    high = std::max(high, u);
  }
  return {low, high};
}

namespace {

RayFan denserFan(const RayFan& coarse, long long a, long long b, int width, int height, long long count,
                 double around) {
  const double first = static_cast<double>(std::min(a, b));
  const double last = static_cast<double>(std::max(a, b));
  std::vector<std::pair<double, double>> dense{
      {coordinateAt(coarse, first - around), coordinateAt(coarse, first + around)},
      {coordinateAt(coarse, last - around), coordinateAt(coarse, last + around)}};
  const auto [frameLow, frameHigh] = frameCoordinates(coarse, width, height);
  const double inLow = std::max(frameLow, coordinateAt(coarse, first));
  const double inHigh = std::min(frameHigh, coordinateAt(coarse, last));
  if (inHigh > inLow) dense.emplace_back(inLow, inHigh);
  RayFan fan = coarse;
  fan.coordinates = spreadCoordinates(dense, coarse.coordinates.front(), coarse.coordinates.back(), count);
  fan.count = count;
  return fan;
}

}  // namespace

RayGeometry denserAround(const RayGeometry& coarse, const arma::Col<long long>& layout, int width, int height,
                         long long count, double around) {
  if (layout.n_elem != 8) throw std::invalid_argument("denserAround: a layout has 8 entries");
  if (count < 4) throw std::invalid_argument("denserAround: needs at least 4 rays, got " + std::to_string(count));
  RayGeometry geometry = coarse;
  geometry.spacing = FanSpacing::plane;
  geometry.first = denserFan(coarse.first, layout(0), layout(2), width, height, count, around);
  geometry.second = denserFan(coarse.second, layout(4), layout(6), width, height, count, around);
  return geometry;
}

// Any point of the line gives it: base . q = -u horizon . q.
double lineCoordinate(const RayFan& fan, const arma::vec3& q) {
  return -arma::dot(fan.base, q) / arma::dot(fan.horizon, q);
}

bool atInfinity(const arma::vec3& v) { return std::abs(v(2)) <= 1e-12 * arma::norm(v); }

double coordinateAt(const RayFan& fan, double position) {
  const arma::vec& c = fan.coordinates;
  const arma::uword n = c.n_elem;
  const double floor = std::floor(position);
  // The segment of whole positions k, k + 1 that holds s (the first or last past the ends).
  const double k = std::clamp(floor, 1.0, static_cast<double>(n - 1));
  const arma::uword i = static_cast<arma::uword>(k) - 1;
  return c(i) + (position - k) * (c(i + 1) - c(i));
}

long long raysUpTo(const RayFan& fan, double u) {
  const double* begin = fan.coordinates.memptr();
  return static_cast<long long>(std::upper_bound(begin, begin + fan.coordinates.n_elem, u) - begin);
}

double positionOfCoordinate(const RayFan& fan, double u) {
  if (std::isnan(u)) return u;
  const arma::vec& c = fan.coordinates;
  const long long n = static_cast<long long>(c.n_elem);
  const long long k = std::clamp(raysUpTo(fan, u), 1LL, n - 1);  // segment k, k + 1
  const arma::uword i = static_cast<arma::uword>(k) - 1;
  double fraction = (u - c(i)) / (c(i + 1) - c(i));
  // Inside a segment the position stays short of the next ray, as raysUpTo says.
  if (u < c(i + 1) && u >= c(i)) fraction = std::min(fraction, std::nextafter(1.0, 0.0));
  return static_cast<double>(k) + fraction;
}

double coordinateOf(const RayFan& fan, const arma::vec2& point) {
  const double side = horizonSide(fan, point(0), point(1));
  if (!(side > 0)) return std::numeric_limits<double>::quiet_NaN();
  return baseValue(fan, point(0), point(1)) / side;
}

double rayPosition(const RayFan& fan, const arma::vec2& point) {
  return positionOfCoordinate(fan, coordinateOf(fan, point));
}

arma::vec3 rayLine(const RayFan& fan, double position) {
  const arma::vec3 line = fan.base + coordinateAt(fan, position) * fan.horizon;
  return line / normal(line);
}

}  // namespace fieldpot
