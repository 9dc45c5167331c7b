// What following the search with the fit costs on one core: the default
// scene's and a zoomed view's 1280 x 720 label images, the fit started from
// the truth moved as a grid step or two moves it (the search's answer), and
// the camera of a homography.
#include <benchmark/benchmark.h>

#include <random>

#include "geometry/Camera.h"
#include "geometry/CameraPose.h"
#include "geometry/Homography.h"
#include "refine/HomographyFit.h"
#include "scene/Render.h"

using namespace fieldpot;

namespace {

struct FitFrame {
  arma::Mat<unsigned char> labels;
  arma::mat33 start;
};

FitFrame fitFrame(const Camera& camera) {
  const arma::mat33 truth = cameraHomography(camera);
  std::mt19937 gen(1);
  FitFrame frame;
  frame.labels = labelImage(renderMaps(truth, camera.width, camera.height, RenderOptions{}, gen));
  // The field's corners moved by a few pixels each, as a grid step or two moves the answer.
  const arma::mat corners{{0.0, 105.0, 105.0, 0.0}, {0.0, 0.0, 68.0, 68.0}};
  const arma::mat moves{{6.0, -4.0, 3.0, -5.0}, {-3.0, 5.0, -4.0, 2.0}};
  arma::mat image(2, 4);
  for (arma::uword c = 0; c < 4; ++c) image.col(c) = applyHomography(truth, arma::vec2(corners.col(c))) + moves.col(c);
  frame.start = homographyFromPoints(corners, image);
  return frame;
}

void runFit(benchmark::State& state, const FitFrame& frame) {
  int iterations = 0;
  for (auto _ : state) {
    const HomographyFit fit = fitHomography(frame.labels, frame.start);
    iterations = fit.iterations;
    benchmark::DoNotOptimize(fit.homography);
  }
  state.counters["lm_iterations"] = iterations;
}

void BM_FitWholeView(benchmark::State& state) {
  static const FitFrame frame = fitFrame(Camera{});
  runFit(state, frame);
}
BENCHMARK(BM_FitWholeView)->Unit(benchmark::kMillisecond);

void BM_FitZoomedView(benchmark::State& state) {
  static const FitFrame frame = fitFrame(aimedCamera({30.0, -30.0, 20.0}, {20.0, 30.0}, 2.0 * Camera{}.focal));
  runFit(state, frame);
}
BENCHMARK(BM_FitZoomedView)->Unit(benchmark::kMillisecond);

void BM_CameraOfHomography(benchmark::State& state) {
  const arma::mat33 H = cameraHomography(Camera{});
  for (auto _ : state) benchmark::DoNotOptimize(cameraOfHomography(H, 1280, 720).camera.focal);
}
BENCHMARK(BM_CameraOfHomography)->Unit(benchmark::kMicrosecond);

}  // namespace
