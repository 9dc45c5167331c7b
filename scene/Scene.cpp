/*
 * Builds a synthetic scene in a fixed order. It first checks the ray count, the margin and the
 * view. It then takes the plane-to-image homography from the camera, lays the ray fans and true
 * layout from it, and renders the maps with a generator seeded from the options. Last, it
 * accumulates the feature record over those maps.
 */
#include "scene/Scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/Homography.h"
#include "geometry/Layout.h"
#include "geometry/TruthFans.h"
#include "geometry/FieldModel.h"
#include "maps/InitialTblr.h"
#include "maps/MapsRecord.h"

namespace fieldpot {

double sceneMemoryBytes(long long rayCount, int width, int height) {
  const double cells = static_cast<double>(rayCount) * static_cast<double>(rayCount);
  // Example: 2048 rays on 1280 x 720 gives 136 x 4,194,304 ≈ 570 MB of tables plus 32 x 921,600 ≈
  // 29 MB of pixels.
  return 17.0 * 8.0 * cells + 32.0 * width * static_cast<double>(height);
}

Scene makeScene(const Camera& camera, const SceneOptions& options) {
  if (options.rayCount < 4) {
    throw std::invalid_argument("makeScene: needs at least 4 rays, got " + std::to_string(options.rayCount));
  }
  checkMargin(options.margin, "makeScene");
  if (const std::optional<std::string> problem = viewProblem(camera)) {
    throw std::invalid_argument("makeScene: the camera does not show the field: " + *problem);
  }
  Scene scene;
  scene.camera = camera;
  scene.homography = cameraHomography(camera);
  const arma::mat33& H = scene.homography;
  const long long n = options.rayCount;
  // The homography's first two columns are the images of the plane's x and y points at infinity,
  // the two vanishing points the fans radiate from.
  TruthFans fans = fansHoldingTruth(H, arma::vec3(H.col(0)), arma::vec3(H.col(1)), camera.width, camera.height, n,
                                    options.margin);
  scene.rays = fans.rays;
  scene.truth = fans.truth;

  std::mt19937 gen(options.seed);
  scene.maps = renderMaps(H, camera.width, camera.height, options.render, gen);
  // The initial tblr vector is built around the true layout, so the record's search space contains
  // it.
  scene.feat = featOfMaps(scene.maps, scene.rays, initialTblr(scene.truth, n, options.minLayouts));
  return scene;
}

}  // namespace fieldpot
