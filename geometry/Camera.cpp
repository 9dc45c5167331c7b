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
  return R;
}

arma::mat33 intrinsics(const Camera& camera) {
  return arma::mat33{{camera.focal, 0.0, (camera.width - 1) / 2.0},
                     {0.0, camera.focal, (camera.height - 1) / 2.0},
                     {0.0, 0.0, 1.0}};
}

// Fraction of a fan that a boundary line must keep from its edge rays: the
// search needs room around the true rays, and rays 1 and N are not usable.
constexpr double kEdgeMargin = 0.05;
// Probe fans used only to place the boundary lines within the fans.
constexpr long long kProbeRays = 101;

// Partial views: turned up to this many degrees either way from the default,
// tilted up to this many, and zoomed by kPartialZoomMiddle times a factor
// between exp(-kPartialZoomLog) and exp(kPartialZoomLog).
constexpr double kPartialPan = 30.0;
constexpr double kPartialTilt = 8.0;
constexpr double kPartialZoomMiddle = 1.6;
constexpr double kPartialZoomLog = 0.5;

bool insideImage(const arma::vec2& p, const Camera& camera) {
  return p(0) >= -0.5 && p(0) <= camera.width - 0.5 && p(1) >= -0.5 && p(1) <= camera.height - 0.5;
}

bool wellInsideFan(const RayFan& fan, double position) {
  const double margin = kEdgeMargin * static_cast<double>(fan.count - 1);
  return position >= 1.0 + margin && position <= static_cast<double>(fan.count) - margin;
}

// Length in pixels of the part of the segment a-b inside the image
// (Liang-Barsky: the segment's parameter range inside each side's half-plane).
double lengthInImage(const arma::vec2& a, const arma::vec2& b, const Camera& camera) {
  const arma::vec2 d = b - a;
  double low = 0.0;
  double high = 1.0;
  const double lower[2] = {-0.5, -0.5};
  const double upper[2] = {camera.width - 0.5, camera.height - 0.5};
  for (int axis = 0; axis < 2; ++axis) {
    if (d(axis) == 0.0) {
      if (a(axis) < lower[axis] || a(axis) > upper[axis]) return 0.0;
      continue;
    }
    double t0 = (lower[axis] - a(axis)) / d(axis);
    double t1 = (upper[axis] - a(axis)) / d(axis);
    if (t0 > t1) std::swap(t0, t1);
    low = std::max(low, t0);
    high = std::min(high, t1);
  }
  return high > low ? (high - low) * arma::norm(d) : 0.0;
}

// The four boundary lines' positions in their fans, each fan's pair in
// image order: top, bottom, left, right.
std::array<double, 4> boundaryPositions(const RayGeometry& rays, const arma::mat33& H) {
  const double midX = field::kLength / 2;
  const double midY = field::kWidth / 2;
  const double y0 = rayPosition(rays.first, applyHomography(H, {midX, 0.0}));
  const double yW = rayPosition(rays.first, applyHomography(H, {midX, field::kWidth}));
  const double x0 = rayPosition(rays.second, applyHomography(H, {0.0, midY}));
  const double xL = rayPosition(rays.second, applyHomography(H, {field::kLength, midY}));
  return {std::min(y0, yW), std::max(y0, yW), std::min(x0, xL), std::max(x0, xL)};
}

std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

// Why too little of the field shows for a partial view, or nothing. The
// horizon lies above the image, so its corners map to the plane in front of
// the camera and the image's ground outline is convex.
std::optional<std::string> partialViewProblem(const Camera& camera, const arma::mat33& H) {
  const arma::mat field{{0.0, field::kLength, field::kLength, 0.0}, {0.0, 0.0, field::kWidth, field::kWidth}};
  double longest = 0.0;
  for (arma::uword c = 0; c < 4; ++c) {
    longest = std::max(longest, lengthInImage(applyHomography(H, field.col(c)),
                                              applyHomography(H, field.col((c + 1) % 4)), camera));
  }
  const double needed = kMinBoundaryShare * camera.width;
  if (longest < needed) {
    char text[96];
    std::snprintf(text, sizeof text, "no boundary line shows along %.0f pixels or more", needed);
    return std::string(text);
  }
  const arma::mat33 G = arma::inv(H);
  const arma::mat image = imageOutline(camera.width, camera.height);
  arma::mat ground(2, 4);
  for (arma::uword c = 0; c < 4; ++c) ground.col(c) = applyHomography(G, image.col(c));
  const double share = polygonArea(clipToConvex(field, ground)) / (field::kLength * field::kWidth);
  if (share < kMinFieldShare) {
    return percent(share) + " of the field is in view, less than " + percent(kMinFieldShare);
  }
  return std::nullopt;
}

}  // namespace

arma::mat33 cameraHomography(const Camera& camera) {
  const arma::mat33 R = rotation(camera);
  arma::mat33 extrinsic;
  extrinsic.col(0) = R.col(0);
  extrinsic.col(1) = R.col(1);
  extrinsic.col(2) = -R * camera.position;
  const arma::mat33 H = intrinsics(camera) * extrinsic;
  return H / H(2, 2);
}

std::optional<std::string> viewProblem(const Camera& camera, double margin) {
  checkMargin(margin, "showsField");
  const arma::mat33 R = rotation(camera);
  const arma::mat corners{{0.0, field::kLength, field::kLength, 0.0}, {0.0, 0.0, field::kWidth, field::kWidth}};
  for (arma::uword c = 0; c < 4; ++c) {
    const arma::vec3 world{corners(0, c), corners(1, c), 0.0};
    const arma::vec3 inCamera = R * (world - camera.position);
    if (inCamera(2) <= 1.0) return "part of the field lies behind the camera";
  }
  const arma::mat33 H = cameraHomography(camera);
  const arma::vec3 v1 = H.col(0);
  const arma::vec3 v2 = H.col(1);
  if (atInfinity(v1)) return "the first vanishing point is at infinity";
  if (atInfinity(v2)) return "the second vanishing point is at infinity";
  // Every image corner must lie on the field's side of the horizon.
  const arma::vec3 horizon = arma::cross(v1, v2);
  const arma::vec3 centre = H * arma::vec3{field::kLength / 2, field::kWidth / 2, 1.0};
  const double fieldSide = arma::dot(horizon, centre) / centre(2);
  const arma::mat image = imageOutline(camera.width, camera.height);
  for (arma::uword c = 0; c < 4; ++c) {
    const double s = arma::dot(horizon, arma::vec3{image(0, c), image(1, c), 1.0});
    if (s * fieldSide <= 0) return "the horizon does not pass above the image";
  }
  const arma::vec2 first{v1(0) / v1(2), v1(1) / v1(2)};
  const double middleX = (camera.width - 1) / 2.0;
  if (std::abs(first(0) - middleX) <= camera.width / 2.0) {
    return "the first vanishing point lies above or below the image, not beside it";
  }
  const bool partial = margin > 0.0;
  if (!partial && !insideImage(applyHomography(H, arma::vec2{field::kLength / 2, field::kWidth / 2}), camera)) {
    return "the field's centre is out of view";
  }
  const RayGeometry rays = rayGeometryOf(H, camera.width, camera.height, kProbeRays, margin);
  const std::array<double, 4> positions = boundaryPositions(rays, H);
  for (int b = 0; b < 4; ++b) {
    if (!wellInsideFan(b < 2 ? rays.first : rays.second, positions[b])) {
      return std::string("the ") + kIntervalNames[b] + " boundary lies outside the fans or within 5% of their edge rays";
    }
  }
  return partial ? partialViewProblem(camera, H) : std::nullopt;
}

bool showsField(const Camera& camera, double margin) { return !viewProblem(camera, margin); }

Camera randomCamera(unsigned seed, const RandomCameraOptions& options) {
  if (options.partial) {
    checkMargin(options.margin, "randomCamera");
    if (options.margin == 0.0) {
      throw std::invalid_argument("randomCamera: partial views need a margin above 0: their boundary lines may lie "
                                  "outside the frame");
    }
  }
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const Camera base;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Camera camera = base;
    camera.position(0) += 25.0 * unit(gen);
    camera.position(1) += 12.0 * unit(gen);
    camera.position(2) += 12.0 * unit(gen);
    if (options.partial) {
      camera.pan += kPartialPan * kDegree * unit(gen);
      camera.tilt += kPartialTilt * kDegree * unit(gen);
      camera.focal *= std::exp(kPartialZoomLog * unit(gen)) * kPartialZoomMiddle;
      if (showsField(camera, options.margin)) return camera;
    } else {
      camera.pan += 12.0 * kDegree * unit(gen);
      camera.tilt += 6.0 * kDegree * unit(gen);
      camera.focal *= 1.0 + 0.25 * unit(gen);
      if (showsField(camera)) return camera;
    }
  }
  throw std::runtime_error("randomCamera: no camera for seed " + std::to_string(seed) +
                           " shows the field");
}

}  // namespace fieldpot
