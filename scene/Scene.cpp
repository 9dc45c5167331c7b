#include "scene/Scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/Homography.h"
#include "geometry/FieldModel.h"
#include "images/InitialTblr.h"
#include "images/MapsRecord.h"

namespace fieldpot {

namespace {

// Nearest rays to the images of two parallel boundary lines, in image order.
// a and b are plane points, one on each line.
std::pair<long long, long long> boundaryRays(const RayFan& fan, const arma::mat33& H,
                                             const arma::vec2& a, const arma::vec2& b) {
  const long long first = std::llround(rayPosition(fan, applyHomography(H, a)));
  const long long second = std::llround(rayPosition(fan, applyHomography(H, b)));
  return {std::min(first, second), std::max(first, second)};
}

}  // namespace

double sceneMemoryBytes(long long rayCount, int width, int height) {
  const double cells = static_cast<double>(rayCount) * static_cast<double>(rayCount);
  return 17.0 * 8.0 * cells + 32.0 * width * static_cast<double>(height);
}

Scene makeScene(const Camera& camera, const SceneOptions& options) {
  if (options.rayCount < 4) {
    throw std::invalid_argument("makeScene: needs at least 4 rays, got " + std::to_string(options.rayCount));
  }
  if (!showsField(camera)) {
    throw std::invalid_argument("makeScene: the camera does not show the field");
  }
  Scene scene;
  scene.camera = camera;
  scene.homography = cameraHomography(camera);
  const arma::mat33& H = scene.homography;
  const long long n = options.rayCount;
  scene.rays = rayGeometryOf(H, camera.width, camera.height, n);
  const RayFan& first = scene.rays.first;
  const RayFan& second = scene.rays.second;

  const double midX = field::kLength / 2;
  const double midY = field::kWidth / 2;
  const auto [t, b] = boundaryRays(first, H, {midX, 0.0}, {midX, field::kWidth});
  const auto [l, r] = boundaryRays(second, H, {0.0, midY}, {field::kLength, midY});
  scene.truth = arma::Col<long long>{t, t, b, b, l, l, r, r};
  for (const long long ray : {t, b, l, r}) {
    if (ray < kFirstUsableRay || ray > lastUsableRay(n)) {
      throw std::invalid_argument("makeScene: true ray " + std::to_string(ray) +
                                  " is outside the usable positions 2.." + std::to_string(lastUsableRay(n)));
    }
  }

  std::mt19937 gen(options.seed);
  scene.maps = renderMaps(H, camera.width, camera.height, options.render, gen);
  scene.feat = featOfMaps(scene.maps, scene.rays, initialTblr(scene.truth, n, options.minLayouts));
  return scene;
}

}  // namespace fieldpot
