#include "geometry/Camera.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "geometry/Homography.h"
#include "geometry/RayGeometry.h"
#include "geometry/FieldModel.h"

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
// Probe fan used only to place the boundary lines within the image's fan.
constexpr long long kProbeRays = 101;

bool insideImage(const arma::vec2& p, const Camera& camera) {
  return p(0) >= -0.5 && p(0) <= camera.width - 0.5 && p(1) >= -0.5 && p(1) <= camera.height - 0.5;
}

bool wellInsideFan(const RayFan& fan, double position) {
  const double margin = kEdgeMargin * static_cast<double>(fan.count - 1);
  return position >= 1.0 + margin && position <= static_cast<double>(fan.count) - margin;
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

bool showsField(const Camera& camera) {
  const arma::mat33 R = rotation(camera);
  const arma::mat corners{{0.0, field::kLength, field::kLength, 0.0}, {0.0, 0.0, field::kWidth, field::kWidth}};
  for (arma::uword c = 0; c < 4; ++c) {
    const arma::vec3 world{corners(0, c), corners(1, c), 0.0};
    const arma::vec3 inCamera = R * (world - camera.position);
    if (inCamera(2) <= 1.0) return false;
  }
  const arma::mat33 H = cameraHomography(camera);
  const arma::vec3 v1 = H.col(0);
  const arma::vec3 v2 = H.col(1);
  if (atInfinity(v1) || atInfinity(v2)) {
    return false;
  }
  // Every image corner must lie on the field's side of the horizon.
  const arma::vec3 horizon = arma::cross(v1, v2);
  const arma::vec3 centre = H * arma::vec3{field::kLength / 2, field::kWidth / 2, 1.0};
  const double fieldSide = arma::dot(horizon, centre) / centre(2);
  const arma::mat image = imageOutline(camera.width, camera.height);
  for (arma::uword c = 0; c < 4; ++c) {
    const double s = arma::dot(horizon, arma::vec3{image(0, c), image(1, c), 1.0});
    if (s * fieldSide <= 0) return false;
  }
  const arma::vec2 first{v1(0) / v1(2), v1(1) / v1(2)};
  const double middleX = (camera.width - 1) / 2.0;
  if (std::abs(first(0) - middleX) <= camera.width / 2.0) return false;
  if (!insideImage(applyHomography(H, arma::vec2{field::kLength / 2, field::kWidth / 2}), camera)) {
    return false;
  }
  const RayGeometry rays = rayGeometryOf(H, camera.width, camera.height, kProbeRays);
  const double midX = field::kLength / 2;
  const double midY = field::kWidth / 2;
  return wellInsideFan(rays.first, rayPosition(rays.first, applyHomography(H, {midX, 0.0}))) &&
         wellInsideFan(rays.first, rayPosition(rays.first, applyHomography(H, {midX, field::kWidth}))) &&
         wellInsideFan(rays.second, rayPosition(rays.second, applyHomography(H, {0.0, midY}))) &&
         wellInsideFan(rays.second, rayPosition(rays.second, applyHomography(H, {field::kLength, midY})));
}

Camera randomCamera(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const Camera base;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Camera camera = base;
    camera.position(0) += 25.0 * unit(gen);
    camera.position(1) += 12.0 * unit(gen);
    camera.position(2) += 12.0 * unit(gen);
    camera.pan += 12.0 * kDegree * unit(gen);
    camera.tilt += 6.0 * kDegree * unit(gen);
    camera.focal *= 1.0 + 0.25 * unit(gen);
    if (showsField(camera)) return camera;
  }
  throw std::runtime_error("randomCamera: no camera for seed " + std::to_string(seed) +
                           " shows the field");
}

}  // namespace fieldpot
