#include "geometry/Camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Polygon.h"
#include "geometry/RayGeometry.h"
#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

const double kDegree = arma::datum::pi / 180.0;

// World-to-camera rotation: rows are the camera's right, down and forward
// axes in field coordinates.
arma::mat33 rotation(const Camera& camera) {
  const double cp = std::cos(camera.pan);
  const double sp = std::sin(camera.pan);
  const double ct = std::cos(camera.tilt);
  const double st = std::sin(camera.tilt);
  const arma::vec3 right{cp, -sp, 0.0};
  const arma::vec3 forward{sp * ct, cp * ct, -st};
  const arma::vec3 down = arma::cross(forward, right);
  arma::mat33 R;
  R.row(0) = right.t();
  R.row(1) = down.t();
  R.row(2) = forward.t();
  if (camera.roll == 0.0) return R;  // unrolled cameras keep their homographies bit for bit
  // Turning the right and down axes by -roll turns what they see by +roll.
  const double cr = std::cos(camera.roll);
  const double sr = std::sin(camera.roll);
  const arma::mat33 turn{{cr, -sr, 0.0}, {sr, cr, 0.0}, {0.0, 0.0, 1.0}};
  return turn * R;
}

arma::mat33 intrinsics(const Camera& camera) {
  return arma::mat33{{camera.focal, 0.0, (camera.width - 1) / 2.0},
                     {0.0, camera.focal, (camera.height - 1) / 2.0},
                     {0.0, 0.0, 1.0}};
}

// Share of the frame's angle, seen from a vanishing point, that a boundary
// line of a whole view keeps from the rays through the frame's corners: the
// search needs room around the true rays.
constexpr double kEdgeShare = 0.05;

// Partial views: turned up to this many degrees either way from the default,
// tilted up to this many, and zoomed by kPartialZoomMiddle times a factor
// between exp(-kPartialZoomLog) and exp(kPartialZoomLog).
constexpr double kPartialPan = 30.0;
constexpr double kPartialTilt = 8.0;
constexpr double kPartialZoomMiddle = 1.6;
constexpr double kPartialZoomLog = 0.5;
// How far past the frame a partial view's boundary lines may lie, a share of
// its size, and how far short of the horizon that reach stops, a share of
// the image centre's distance from it.
constexpr double kPartialReach = 0.5;
constexpr double kHorizonGap = 0.02;

// Wide views: the horizon's row at the centre column, a share of the
// height from the top, and the focal range, times the default's.
constexpr std::array<double, 2> kWideHorizonRow{0.05, 0.4};
constexpr std::array<double, 2> kWideFocal{0.6, 1.3};

constexpr int kAttempts = 1000;

const arma::mat kFieldCorners{{0.0, field::kLength, field::kLength, 0.0}, {0.0, 0.0, field::kWidth, field::kWidth}};

bool insideImage(const arma::vec2& p, const Camera& camera) {
  return p(0) >= -0.5 && p(0) <= camera.width - 0.5 && p(1) >= -0.5 && p(1) <= camera.height - 0.5;
}

// The parameter range [low, high] of the segment a + t (b - a), t in 0..1,
// that lies inside the image (Liang-Barsky: the range inside each side's
// half-plane); empty when high <= low.
std::array<double, 2> rangeInImage(const arma::vec2& a, const arma::vec2& b, const Camera& camera) {
  const arma::vec2 d = b - a;
  double low = 0.0;
  double high = 1.0;
  const double lower[2] = {-0.5, -0.5};
  const double upper[2] = {camera.width - 0.5, camera.height - 0.5};
  for (int axis = 0; axis < 2; ++axis) {
    if (d(axis) == 0.0) {
      if (a(axis) < lower[axis] || a(axis) > upper[axis]) return {0.0, 0.0};
      continue;
    }
    double t0 = (lower[axis] - a(axis)) / d(axis);
    double t1 = (upper[axis] - a(axis)) / d(axis);
    if (t0 > t1) std::swap(t0, t1);
    low = std::max(low, t0);
    high = std::min(high, t1);
  }
  return {low, high};
}

// Length in pixels of the part of the segment a-b inside the image.
double lengthInImage(const arma::vec2& a, const arma::vec2& b, const Camera& camera) {
  const std::array<double, 2> range = rangeInImage(a, b, camera);
  return range[1] > range[0] ? (range[1] - range[0]) * arma::norm(b - a) : 0.0;
}

// Metres of the plane segment p-q whose image lies inside the frame. The
// segment lies in front of the camera, so its image is a segment and the
// part in view one piece, carried back to the plane by G = H^-1.
double metresInImage(const arma::vec2& p, const arma::vec2& q, const Camera& camera, const arma::mat33& H,
                     const arma::mat33& G) {
  const arma::vec2 a = applyHomography(H, p);
  const arma::vec2 b = applyHomography(H, q);
  const std::array<double, 2> range = rangeInImage(a, b, camera);
  if (!(range[1] > range[0])) return 0.0;
  return arma::norm(applyHomography(G, arma::vec2(a + range[1] * (b - a))) -
                    applyHomography(G, arma::vec2(a + range[0] * (b - a))));
}

std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

double frameArea(const Camera& camera) { return static_cast<double>(camera.width) * camera.height; }

// The image line of pixels whose rays run level; positive below it, where
// rays go down to the plane in front of the camera.
arma::vec3 groundSide(const Camera& camera) {
  const arma::mat33 R = rotation(camera);
  return -arma::inv(intrinsics(camera)).t() * R.col(2);
}

// The frame's part below the horizon (ground side), a polygon.
arma::mat frameBelowHorizon(const Camera& camera) {
  return clipToHalfPlane(imageOutline(camera.width, camera.height), groundSide(camera));
}

// The ground the frame shows: its corners carried to the plane. For frames
// wholly below the horizon only.
arma::mat groundInView(const Camera& camera, const arma::mat33& H) {
  const arma::mat33 G = arma::inv(H);
  const arma::mat image = imageOutline(camera.width, camera.height);
  arma::mat ground(2, image.n_cols);
  for (arma::uword c = 0; c < image.n_cols; ++c) ground.col(c) = applyHomography(G, image.col(c));
  return ground;
}

bool horizonAboveImage(const Camera& camera) {
  const arma::vec3 g = groundSide(camera);
  const arma::mat image = imageOutline(camera.width, camera.height);
  for (arma::uword c = 0; c < 4; ++c) {
    if (!(arma::dot(g, arma::vec3{image(0, c), image(1, c), 1.0}) > 0.0)) return false;
  }
  return true;
}

double longestBoundaryInView(const Camera& camera, const arma::mat33& H) {
  double longest = 0.0;
  for (arma::uword c = 0; c < 4; ++c) {
    longest = std::max(longest, lengthInImage(applyHomography(H, kFieldCorners.col(c)),
                                              applyHomography(H, kFieldCorners.col((c + 1) % 4)), camera));
  }
  return longest;
}

double longestMarkingInView(const Camera& camera, const arma::mat33& H) {
  double longest = 0.0;
  for (const field::Segment& s : field::kAlongX) {
    longest = std::max(longest, lengthInImage(applyHomography(H, {s.from, s.at}), applyHomography(H, {s.to, s.at}),
                                              camera));
  }
  for (const field::Segment& s : field::kAlongY) {
    longest = std::max(longest, lengthInImage(applyHomography(H, {s.at, s.from}), applyHomography(H, {s.at, s.to}),
                                              camera));
  }
  return longest;
}

// Metres of all straight markings (FieldModel.h) in view together.
double markingMetresInView(const Camera& camera, const arma::mat33& H) {
  const arma::mat33 G = arma::inv(H);
  double metres = 0.0;
  for (const field::Segment& s : field::kAlongX) metres += metresInImage({s.from, s.at}, {s.to, s.at}, camera, H, G);
  for (const field::Segment& s : field::kAlongY) metres += metresInImage({s.at, s.from}, {s.at, s.to}, camera, H, G);
  return metres;
}

// Angle of the line from vp through `point`, less `centre`, taken modulo
// pi into -pi/2..pi/2 (a line has no direction).
double lineAngle(const arma::vec2& vp, const arma::vec2& point, double centre) {
  const double offset = std::atan2(point(1) - vp(1), point(0) - vp(0)) - centre;
  return offset - arma::datum::pi * std::round(offset / arma::datum::pi);
}

// Whether the line through vp and `point` crosses `outline` (the frame or a
// region around it that holds the image centre), kEdgeShare of its angle
// (seen from vp, outside it) inside the rays through its outermost corners.
bool wellInsideAngle(const Camera& camera, const arma::mat& outline, const arma::vec2& vp, const arma::vec2& point) {
  const arma::vec2 centre{(camera.width - 1) / 2.0, (camera.height - 1) / 2.0};
  const double centreAngle = std::atan2(centre(1) - vp(1), centre(0) - vp(0));
  double low = 0.0;
  double high = 0.0;
  for (arma::uword c = 0; c < outline.n_cols; ++c) {
    // Corners are points, on one side of vp within less than pi: mod 2 pi.
    const double offset = std::atan2(outline(1, c) - vp(1), outline(0, c) - vp(0)) - centreAngle;
    const double a = offset - 2.0 * arma::datum::pi * std::floor((offset + arma::datum::pi) / (2.0 * arma::datum::pi));
    low = std::min(low, a);
    high = std::max(high, a);
  }
  const double room = kEdgeShare * (high - low);
  // A line's angle is read on the branch nearest the middle of the span.
  const double middle = (low + high) / 2.0;
  const double a = middle + lineAngle(vp, point, centreAngle + middle);
  return a >= low + room && a <= high - room;
}

// The first vanishing point finite, the horizon above the image and the
// first point beside it: the frame of whole and partial views.
std::optional<std::string> upright(const Camera& camera, const arma::mat33& H) {
  const arma::vec3 v1 = H.col(0);
  const arma::vec3 v2 = H.col(1);
  if (atInfinity(v1)) return "the first vanishing point is at infinity";
  if (atInfinity(v2)) return "the second vanishing point is at infinity";
  if (!horizonAboveImage(camera)) return "the horizon does not pass above the image";
  const double middleX = (camera.width - 1) / 2.0;
  if (std::abs(v1(0) / v1(2) - middleX) <= camera.width / 2.0) {
    return "the first vanishing point lies above or below the image, not beside it";
  }
  return std::nullopt;
}

arma::vec2 vanishingPointOf(const arma::mat33& H, arma::uword column) {
  return {H(0, column) / H(2, column), H(1, column) / H(2, column)};
}

// A point of each boundary line (its middle), in image order: top and
// bottom (through the first vanishing point), left and right (the second).
std::array<arma::vec2, 4> boundaryPoints(const arma::mat33& H) {
  const double midX = field::kLength / 2;
  const double midY = field::kWidth / 2;
  const arma::vec2 y0 = applyHomography(H, {midX, 0.0});
  const arma::vec2 yW = applyHomography(H, {midX, field::kWidth});
  const arma::vec2 x0 = applyHomography(H, {0.0, midY});
  const arma::vec2 xL = applyHomography(H, {field::kLength, midY});
  return {y0(1) <= yW(1) ? y0 : yW, y0(1) <= yW(1) ? yW : y0, x0(0) <= xL(0) ? x0 : xL, x0(0) <= xL(0) ? xL : x0};
}

// The region around the frame within which a partial view's boundary lines
// must lie, as seen from the vanishing point vp: the frame grown by
// kPartialReach of its size on every side, but by no more than half the room
// between it and vp, and kept on the frame's side of the horizon, short of
// it by kHorizonGap of the centre's distance. Lines beyond it are too far
// outside the frame for the search to place.
arma::mat partialReach(const Camera& camera, const arma::mat33& H, const arma::vec2& vp) {
  const double width = camera.width;
  const double height = camera.height;
  const double room = std::max({(-0.5 - vp(0)) / width, (vp(0) - (width - 0.5)) / width, (-0.5 - vp(1)) / height,
                                (vp(1) - (height - 0.5)) / height});
  const double m = std::min(kPartialReach, 0.5 * room);
  const double left = -0.5 - m * width;
  const double right = width - 0.5 + m * width;
  const double top = -0.5 - m * height;
  const double bottom = height - 0.5 + m * height;
  const arma::mat grown{{left, right, right, left}, {top, top, bottom, bottom}};
  const arma::vec2 first = vanishingPointOf(H, 0);
  const arma::vec2 second = vanishingPointOf(H, 1);
  arma::vec3 horizon = arma::cross(arma::vec3{first(0), first(1), 1.0}, arma::vec3{second(0), second(1), 1.0});
  const double side = arma::dot(horizon, arma::vec3{(width - 1) / 2.0, (height - 1) / 2.0, 1.0});
  if (side == 0.0 || !std::isfinite(side)) return grown;
  if (side < 0.0) horizon = -horizon;
  horizon(2) -= kHorizonGap * std::abs(side);
  for (arma::uword c = 0; c < 4; ++c) {
    if (arma::dot(horizon, arma::vec3{grown(0, c), grown(1, c), 1.0}) < 0.0) return clipToHalfPlane(grown, horizon);
  }
  return grown;
}

std::optional<std::string> wholeProblem(const Camera& camera, const arma::mat33& H) {
  if (auto problem = upright(camera, H)) return problem;
  const double midX = field::kLength / 2;
  const double midY = field::kWidth / 2;
  if (!insideImage(applyHomography(H, arma::vec2{midX, midY}), camera)) return "the field's centre is out of view";
  const arma::mat frame = imageOutline(camera.width, camera.height);
  const std::array<arma::vec2, 4> points = boundaryPoints(H);
  for (int b = 0; b < 4; ++b) {
    if (!wellInsideAngle(camera, frame, vanishingPointOf(H, b < 2 ? 0 : 1), points[b])) {
      return std::string("the ") + kIntervalNames[b] + " boundary lies outside the frame or within 5% of its edge rays";
    }
  }
  return std::nullopt;
}

std::optional<std::string> partialProblem(const Camera& camera, const arma::mat33& H) {
  if (auto problem = upright(camera, H)) return problem;
  const std::array<arma::vec2, 4> points = boundaryPoints(H);
  for (int b = 0; b < 4; ++b) {
    const arma::vec2 vp = vanishingPointOf(H, b < 2 ? 0 : 1);
    if (!wellInsideAngle(camera, partialReach(camera, H, vp), vp, points[b])) {
      return std::string("the ") + kIntervalNames[b] +
             " boundary lies more than half a frame outside it, or within 5% of that reach's edge rays";
    }
  }
  const double needed = kMinBoundaryShare * camera.width;
  if (longestBoundaryInView(camera, H) < needed) {
    char text[96];
    std::snprintf(text, sizeof text, "no boundary line shows along %.0f pixels or more", needed);
    return std::string(text);
  }
  const double share = polygonArea(clipToConvex(kFieldCorners, groundInView(camera, H))) /
                       (field::kLength * field::kWidth);
  if (share < kMinFieldShare) {
    return percent(share) + " of the field is in view, less than " + percent(kMinFieldShare);
  }
  return std::nullopt;
}

std::optional<std::string> zoomedProblem(const Camera& camera, const arma::mat33& H) {
  if (!horizonAboveImage(camera)) return "the horizon does not pass above the image";
  const double share = polygonArea(groundInView(camera, H)) / (field::kLength * field::kWidth);
  if (share > kMaxZoomedFootprint) {
    return "the ground in view is " + percent(share) + " of the field's area, more than " +
           percent(kMaxZoomedFootprint);
  }
  const double metres = markingMetresInView(camera, H);
  if (metres < kMinZoomedMarking) {
    char text[96];
    std::snprintf(text, sizeof text, "the straight markings in view run %.1f m, less than %.0f m", metres,
                  kMinZoomedMarking);
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> closeProblem(const Camera& camera, const arma::mat33& H) {
  if (!horizonAboveImage(camera)) return "the horizon does not pass above the image";
  const arma::mat33 G = arma::inv(H);
  const double row = (camera.height - 1) / 2.0;
  const double across = arma::norm(applyHomography(G, {-0.5, row}) - applyHomography(G, {camera.width - 0.5, row}));
  if (!(across >= kCloseAcross[0] && across <= kCloseAcross[1])) {
    char text[96];
    std::snprintf(text, sizeof text, "the middle row spans %.1f m of ground, not %.0f..%.0f m", across,
                  kCloseAcross[0], kCloseAcross[1]);
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> wideProblem(const Camera& camera) {
  const double above = 1.0 - polygonArea(frameBelowHorizon(camera)) / frameArea(camera);
  if (!(above >= kWideHorizon[0] && above <= kWideHorizon[1])) {
    return percent(above) + " of the frame lies above the horizon, not " + percent(kWideHorizon[0]) + ".." +
           percent(kWideHorizon[1]);
  }
  const arma::vec3 centre{(camera.width - 1) / 2.0, (camera.height - 1) / 2.0, 1.0};
  if (arma::dot(groundSide(camera), centre) <= 0.0) return "the image centre lies on or above the horizon";
  return std::nullopt;
}

[[noreturn]] void unknownKind(const char* who, ViewKind kind) {
  throw std::invalid_argument(std::string(who) + ": unknown view kind " + std::to_string(static_cast<int>(kind)));
}


class Draws {
 public:
  explicit Draws(unsigned seed) : gen_(seed) {}
  double unit() { return unit_(gen_); }                                   // -1..1
  double between(double low, double high) { return low + (high - low) * (unit() + 1.0) / 2.0; }
  double logBetween(double low, double high) { return std::exp(between(std::log(low), std::log(high))); }
  arma::vec3 broadcastPosition() {
    const double x = between(0.0, field::kLength);
    const double back = between(kCameraBack[0], kCameraBack[1]);
    const double height = between(kCameraHeight[0], kCameraHeight[1]);
    return {x, -back, height};
  }
  arma::vec2 fieldPoint() { return {between(0.0, field::kLength), between(0.0, field::kWidth)}; }

 private:
  std::mt19937 gen_;
  std::uniform_real_distribution<double> unit_{-1.0, 1.0};
};

Camera drawOf(ViewKind kind, Draws& draws) {
  const Camera base;
  Camera camera = base;
  switch (kind) {
    case ViewKind::whole:
      camera.position(0) += 25.0 * draws.unit();
      camera.position(1) += 12.0 * draws.unit();
      camera.position(2) += 12.0 * draws.unit();
      camera.pan += 12.0 * kDegree * draws.unit();
      camera.tilt += 6.0 * kDegree * draws.unit();
      camera.focal *= 1.0 + 0.25 * draws.unit();
      return camera;
    case ViewKind::partial:
      camera.position(0) += 25.0 * draws.unit();
      camera.position(1) += 12.0 * draws.unit();
      camera.position(2) += 12.0 * draws.unit();
      camera.pan += kPartialPan * kDegree * draws.unit();
      camera.tilt += kPartialTilt * kDegree * draws.unit();
      camera.focal *= std::exp(kPartialZoomLog * draws.unit()) * kPartialZoomMiddle;
      return camera;
    case ViewKind::zoomed: {
      const arma::vec3 position = draws.broadcastPosition();
      camera = aimedCamera(position, draws.fieldPoint());
      camera.focal = base.focal * draws.logBetween(kZoomedFocal[0], kZoomedFocal[1]);
      return camera;
    }
    case ViewKind::close: {
      const arma::vec3 position = draws.broadcastPosition();
      const arma::vec2 target = draws.fieldPoint();
      camera = aimedCamera(position, target);
      const double distance = arma::norm(position - arma::vec3{target(0), target(1), 0.0});
      // Ground across the middle row is about width * distance / focal.
      camera.focal = camera.width * distance / draws.logBetween(kCloseAcross[0], kCloseAcross[1]);
      return camera;
    }
    case ViewKind::wide: {
      const arma::vec3 position = draws.broadcastPosition();
      camera = aimedCamera(position, {draws.between(0.0, field::kLength), field::kWidth / 2});
      camera.focal = base.focal * draws.logBetween(kWideFocal[0], kWideFocal[1]);
      // Tilt so that the horizon meets the centre column at the drawn row.
      const double row = draws.between(kWideHorizonRow[0], kWideHorizonRow[1]) * camera.height - 0.5;
      camera.tilt = std::atan(((camera.height - 1) / 2.0 - row) / camera.focal);
      return camera;
    }
    case ViewKind::mixed:
      break;
  }
  unknownKind("randomCamera", kind);
}

ViewKind mixedKind(const std::array<double, 6>& shares, Draws& draws) {
  double total = 0.0;
  for (const double share : shares) total += share;
  const double u = draws.between(0.0, total);
  double sum = 0.0;
  std::size_t last = 0;
  for (std::size_t k = 0; k + 1 < shares.size(); ++k) {
    if (shares[k] == 0.0) continue;
    sum += shares[k];
    last = k;
    if (u < sum) return static_cast<ViewKind>(k);
  }
  return static_cast<ViewKind>(last);  // u at the very top
}

void checkShares(const std::array<double, 6>& shares) {
  double total = 0.0;
  bool good = shares[static_cast<std::size_t>(ViewKind::mixed)] == 0.0;
  for (const double share : shares) {
    good = good && std::isfinite(share) && share >= 0.0;
    total += share;
  }
  if (!good || !(total > 0.0)) {
    throw std::invalid_argument("randomCamera: the mixed shares must be finite and >= 0, 0 for mixed, and not all 0");
  }
}

bool knownKind(ViewKind kind) {
  return static_cast<int>(kind) >= 0 && static_cast<std::size_t>(kind) < kViewKindNames.size();
}

}  // namespace

ViewKind viewKindNamed(const std::string& name) {
  for (std::size_t k = 0; k < kViewKindNames.size(); ++k) {
    if (name == kViewKindNames[k]) return static_cast<ViewKind>(k);
  }
  throw std::invalid_argument("unknown view kind \"" + name +
                              "\": the kinds are whole, partial, zoomed, wide, close and mixed");
}

const char* viewKindName(ViewKind kind) {
  if (!knownKind(kind)) unknownKind("viewKindName", kind);
  return kViewKindNames[static_cast<std::size_t>(kind)];
}

Camera aimedCamera(const arma::vec3& position, const arma::vec2& target, double focal) {
  Camera camera;
  camera.position = position;
  const double dx = target(0) - position(0);
  const double dy = target(1) - position(1);
  camera.pan = std::atan2(dx, dy);
  camera.tilt = std::atan2(position(2), std::hypot(dx, dy));
  camera.focal = focal;
  return camera;
}

arma::mat33 cameraHomography(const Camera& camera) {
  const arma::mat33 R = rotation(camera);
  arma::mat33 extrinsic;
  extrinsic.col(0) = R.col(0);
  extrinsic.col(1) = R.col(1);
  extrinsic.col(2) = -R * camera.position;
  const arma::mat33 H = intrinsics(camera) * extrinsic;
  return H / H(2, 2);
}

std::optional<std::string> viewProblem(const Camera& camera) {
  const arma::mat33 R = rotation(camera);
  for (arma::uword c = 0; c < 4; ++c) {
    const arma::vec3 world{kFieldCorners(0, c), kFieldCorners(1, c), 0.0};
    const arma::vec3 inCamera = R * (world - camera.position);
    if (!(inCamera(2) > 1.0)) return "part of the field lies behind the camera";
  }
  // With the whole field in front of the camera its image is a convex
  // quadrilateral below the horizon.
  const arma::mat33 H = cameraHomography(camera);
  arma::mat fieldImage(2, 4);
  for (arma::uword c = 0; c < 4; ++c) fieldImage.col(c) = applyHomography(H, kFieldCorners.col(c));
  const double share =
      polygonArea(clipToConvex(fieldImage, imageOutline(camera.width, camera.height))) / frameArea(camera);
  if (!(share >= kMinFrameShare)) {
    return percent(share) + " of the frame shows the field, less than " + percent(kMinFrameShare);
  }
  const double needed = kMinLineShare * camera.width;
  if (longestMarkingInView(camera, H) < needed) {
    char text[96];
    std::snprintf(text, sizeof text, "no line of the field shows along %.0f pixels or more", needed);
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> viewProblem(const Camera& camera, ViewKind kind) {
  if (!knownKind(kind)) unknownKind("viewProblem", kind);
  if (auto problem = viewProblem(camera)) return problem;
  const arma::mat33 H = cameraHomography(camera);
  switch (kind) {
    case ViewKind::whole:
      return wholeProblem(camera, H);
    case ViewKind::partial:
      return partialProblem(camera, H);
    case ViewKind::zoomed:
      return zoomedProblem(camera, H);
    case ViewKind::wide:
      return wideProblem(camera);
    case ViewKind::close:
      return closeProblem(camera, H);
    case ViewKind::mixed:
      break;
  }
  // Mixed: the first kind it is a view of; else the whole rule's reason.
  for (const ViewKind k : {ViewKind::whole, ViewKind::partial, ViewKind::zoomed, ViewKind::wide, ViewKind::close}) {
    if (!viewProblem(camera, k)) return std::nullopt;
  }
  return wholeProblem(camera, H);
}

bool showsField(const Camera& camera) { return !viewProblem(camera); }

Camera randomCamera(unsigned seed, const RandomCameraOptions& options) {
  if (!knownKind(options.view)) unknownKind("randomCamera", options.view);
  if (!(options.maxRoll >= 0.0 && options.maxRoll <= kMaxRoll)) {
    char text[128];
    std::snprintf(text, sizeof text, "randomCamera: maxRoll must lie in 0..%g radians, got %g", kMaxRoll,
                  options.maxRoll);
    throw std::invalid_argument(text);
  }
  if (options.view == ViewKind::mixed) checkShares(options.mixedShares);
  Draws draws(seed);
  const ViewKind kind = options.view == ViewKind::mixed ? mixedKind(options.mixedShares, draws) : options.view;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Camera camera = drawOf(kind, draws);
    if (options.maxRoll > 0.0) camera.roll = options.maxRoll * draws.unit();
    if (!viewProblem(camera, kind)) return camera;
  }
  throw std::runtime_error("randomCamera: no camera for seed " + std::to_string(seed) + " shows the field as a " +
                           viewKindName(kind) + " view");
}

}  // namespace fieldpot
