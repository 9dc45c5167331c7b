// The whole cost of a frame on one core: its record built from the label
// image (vanishing points given), the search (the second one on denser rays
// included), and the homography of the layout found, over frames of the
// hard and zoomed presets. Times are the thread's CPU time, so
// other jobs on the machine do not inflate them; the summary reports each
// step's median and 90th percentile over the frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "geometry/Camera.h"
#include "geometry/Labels.h"
#include "geometry/Layout.h"
#include "images/FrameRecord.h"
#include "scene/Presets.h"
#include "scene/Render.h"
#include "bench/BenchScenes.h"
#include "scene/Scene.h"
#include "refine/RecordSearch.h"
#include "search/BestFirstSearch.h"

using namespace fieldpot;

namespace {

constexpr unsigned kFrames = 12;
// As the preset search benchmark: the budget bounds a frame's search.
constexpr std::size_t kNodeBudget = 100000;

struct Frame {
  FrameSource source;
  FrameOptions options;
};

// The frames of each set the benchmark measures: the hard preset's partial
// views (the frames measured before fans reached past the frame), the zoomed
// preset's views, and the hard preset's mixed views.
enum FrameSet { kHardPartial, kZoomed, kHardMixed };

std::vector<Frame> framesOf(FrameSet set) {
  std::vector<Frame> all;
  for (unsigned seed = 1; all.size() < kFrames; ++seed) {
    ScenePreset hard = set == kZoomed ? presetNamed("zoomed") : hardPreset();
    if (set == kHardPartial) hard.camera.view = ViewKind::partial;
    hard.scene.seed = seed;
    const Scene scene = makeScene(randomCamera(seed, hard.camera), hard.scene);
    Frame frame;
    frame.source.labels = labelImage(scene.maps);
    frame.source.firstVp = vanishingPointOf(scene.homography, 0);
    frame.source.secondVp = vanishingPointOf(scene.homography, 1);
    frame.options.rays = hard.scene.rayCount;
    frame.options.margin = hard.scene.margin;
    all.push_back(std::move(frame));
  }
  return all;
}

const std::vector<Frame>& framesFor(FrameSet set) {
  static const std::vector<Frame> sets[] = {framesOf(kHardPartial), framesOf(kZoomed), framesOf(kHardMixed)};
  return sets[set];
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

void FrameCost(benchmark::State& state) {
  const std::vector<Frame>& frames = framesFor(static_cast<FrameSet>(state.range(0)));
  const Weights weights = fieldWeights();
  SearchOptions options;
  options.maxNodes = kNodeBudget;
  std::vector<double> build, search, homography, total, nodes;
  for (auto _ : state) {
    for (const Frame& frame : frames) {
      const double t0 = threadSeconds();
      const Record record = frameRecord(frame.source, frame.options);
      const double t1 = threadSeconds();
      const RecordSearch searched = searchRecord(record, weights, options);
      const double t2 = threadSeconds();
      const arma::mat33 H = layoutHomography(searched.RecordOf(record).geometry->rays, searched.result.layout);
      const double t3 = threadSeconds();
      benchmark::DoNotOptimize(H(0, 0));
      build.push_back(t1 - t0);
      search.push_back(t2 - t1);
      homography.push_back(t3 - t2);
      total.push_back(t3 - t0);
      nodes.push_back(static_cast<double>(searched.result.nodesPopped));
    }
  }
  const auto report = [&](const std::string& name, const std::vector<double>& seconds) {
    state.counters[name + "_med_ms"] = 1e3 * quantile(seconds, 0.5);
    state.counters[name + "_p90_ms"] = 1e3 * quantile(seconds, 0.9);
    double sum = 0;
    for (double s : seconds) sum += s;
    state.counters[name + "_mean_ms"] = 1e3 * sum / static_cast<double>(seconds.size());
  };
  report("build", build);
  report("search", search);
  report("homography", homography);
  report("frame", total);
  state.counters["nodes_med"] = quantile(nodes, 0.5);
}

}  // namespace

BENCHMARK(FrameCost)
    ->ArgName("set")
    ->Arg(kHardPartial)
    ->Arg(kZoomed)
    ->Arg(kHardMixed)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
