// Nodes per second of the best-first search where it has most to do: noisy
// renders of the default view (a fifth of the feature pixels flipped and of
// the markings missing), and hard-preset frames (partial views, boards,
// green stands, players, missing markings). Each iteration searches a fixed
// set of frames under a node budget, so the figures stay comparable between
// builds and the queue's peak stays bounded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "geometry/Camera.h"
#include "scene/Presets.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"

using namespace fieldpot;

namespace {

// Nodes popped at most per frame: a hard frame's whole search can run to
// millions of nodes, and this keeps an iteration near a second.
constexpr std::size_t kNodeBudget = 100000;
constexpr unsigned kFrames = 4;

enum Preset { kNoisy, kHard };

const std::vector<Scene>& presetScenes(Preset preset) {
  static std::vector<Scene> scenes[2];
  std::vector<Scene>& frames = scenes[preset];
  if (!frames.empty()) return frames;
  for (unsigned seed = 1; frames.size() < kFrames; ++seed) {
    if (preset == kNoisy) {
      SceneOptions options;
      options.render.noiseRate = 0.2;
      options.render.missingLines = 0.2;
      options.seed = seed;
      frames.push_back(makeScene(Camera{}, options));
    } else {
      ScenePreset hard = hardPreset();
      hard.camera.view = ViewKind::partial;  // of the preset's kinds, the one today's fans cover
      hard.scene.seed = seed;
      frames.push_back(makeScene(randomCamera(seed, hard.camera), hard.scene));
    }
  }
  return frames;
}

void SearchPreset(benchmark::State& state) {
  const std::vector<Scene>& frames = presetScenes(static_cast<Preset>(state.range(0)));
  const Weights weights = fieldWeights();
  SearchOptions options;
  options.maxNodes = kNodeBudget;
  double nodes = 0, exact = 0;
  std::size_t maxQueue = 0;
  for (auto _ : state) {
    nodes = exact = 0;
    for (const Scene& scene : frames) {
      const SearchResult result = BestFirstSearch(scene.feat, weights).Run(options);
      nodes += static_cast<double>(result.nodesScored);
      exact += result.exact ? 1 : 0;
      maxQueue = std::max(maxQueue, result.maxQueueSize);
      benchmark::DoNotOptimize(result.score);
    }
  }
  state.counters["nodes"] = nodes;
  state.counters["nodes_per_s"] = benchmark::Counter(nodes * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["exact"] = exact;
  state.counters["max_queue"] = static_cast<double>(maxQueue);
  state.counters["budget"] = static_cast<double>(kNodeBudget);
}

}  // namespace

BENCHMARK(SearchPreset)->ArgName("preset")->Arg(kNoisy)->Arg(kHard)->Unit(benchmark::kMillisecond)->MinTime(1.0);
