// What a record from a user's frame costs: the default scene's 1280 x 720
// label image built into a record of 200 rays per vanishing point, with the
// vanishing points given, with a homography (which also gives the truth), and
// with the points estimated from the markings; and the estimate alone (as the
// record takes it, from the label image), on the
// default view and on whole and zoomed 1280 x 720 views of
// scene/VanishingPointViews.h, clean and cluttered.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "geometry/Camera.h"
#include "geometry/Labels.h"
#include "bench/BenchScenes.h"
#include "geometry/Tblr.h"
#include "images/FrameRecord.h"
#include "maps/CellCounts.h"
#include "maps/RayCubes.h"
#include "images/VanishingPoints.h"
#include "scene/Render.h"
#include "scene/Scene.h"
#include "scene/VanishingPointViews.h"

using namespace fieldpot;

namespace {

struct BenchFrame {
  arma::Mat<unsigned char> labels;
  arma::mat33 homography;
  arma::vec2 firstVp, secondVp;
};

const BenchFrame& benchFrame() {
  static const BenchFrame frame = [] {
    const Scene scene = makeScene(Camera{});
    BenchFrame f;
    f.labels = labelImage(scene.maps);
    f.homography = scene.homography;
    f.firstVp = vanishingPointOf(scene.homography, 0);
    f.secondVp = vanishingPointOf(scene.homography, 1);
    return f;
  }();
  return frame;
}

enum Geometry { kGivenVps, kHomography, kEstimated };

void FrameBuild(benchmark::State& state) {
  const BenchFrame& frame = benchFrame();
  FrameSource source;
  source.labels = frame.labels;
  switch (static_cast<Geometry>(state.range(0))) {
    case kGivenVps:
      source.firstVp = frame.firstVp;
      source.secondVp = frame.secondVp;
      break;
    case kHomography:
      source.homography = frame.homography;
      break;
    case kEstimated:
      break;
  }
  for (auto _ : state) {
    Record record = frameRecord(source);
    benchmark::DoNotOptimize(record.geometry->width);
  }
}

// The frames the estimate is timed on: the default scene's, and views of the
// table, each the same 1280 x 720.
enum EstimateFrame { kDefaultScene, kWholeClean, kWholeCluttered, kZoomedClean, kZoomedCluttered };

arma::Mat<unsigned char> estimateLabels(EstimateFrame frame) {
  if (frame == kDefaultScene) return benchFrame().labels;
  const std::string name = frame == kWholeClean || frame == kWholeCluttered ? "roll 0 deg" : "zoomed on the left box";
  const bool clutter = frame == kWholeCluttered || frame == kZoomedCluttered;
  for (const VanishingPointView& view : vanishingPointViews()) {
    if (view.name == name && view.clutter == clutter) return viewLabels(view);
  }
  throw std::logic_error("no view \"" + name + "\" in the table");
}

void VanishingPointEstimate(benchmark::State& state) {
  const arma::Mat<unsigned char> labels = estimateLabels(static_cast<EstimateFrame>(state.range(0)));
  for (auto _ : state) {
    VanishingPointFit fit = fitVanishingPointsOfLabels(labels);
    benchmark::DoNotOptimize(fit.points);
  }
}

// Registered here, where FrameBuild names this benchmark rather than
// fieldpot::FrameBuild (images/FrameRecord.h).
BENCHMARK(FrameBuild)->ArgName("geometry")->Arg(kGivenVps)->Arg(kHomography)->Arg(kEstimated)->Unit(benchmark::kMillisecond);
BENCHMARK(VanishingPointEstimate)
    ->ArgName("frame")
    ->Arg(kDefaultScene)
    ->Arg(kWholeClean)
    ->Arg(kWholeCluttered)
    ->Arg(kZoomedClean)
    ->Arg(kZoomedCluttered)
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The derived-ray cubes of the default scene over its whole fans, the
// largest part of a frame's build.
void RayCubes(benchmark::State& state) {
  const Scene& scene = benchScene(SceneOptions{}.rayCount);
  const RayFan& first = scene.rays.first;
  const long long last = lastUsableRay(first.count);
  const arma::vec fractions = arma::linspace(0.1, 0.9, 21);
  for (auto _ : state) {
    arma::Cube<long long> cube = rayPositionCube(first, kFirstUsableRay, last, kFirstUsableRay, last, fractions);
    benchmark::DoNotOptimize(cube.memptr());
  }
}

// The ray cell of every pixel of the default scene's 1280 x 720 frame.
void CellsOfPixels(benchmark::State& state) {
  const Scene& scene = benchScene(SceneOptions{}.rayCount);
  for (auto _ : state) {
    const fieldpot::PixelCells cells = pixelCells(scene.rays, scene.camera.width, scene.camera.height);
    benchmark::DoNotOptimize(cells.index.memptr());
  }
}

}  // namespace

BENCHMARK(RayCubes)->Unit(benchmark::kMillisecond);
BENCHMARK(CellsOfPixels)->Unit(benchmark::kMillisecond);
