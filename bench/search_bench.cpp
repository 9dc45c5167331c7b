// The whole search on the default scene, and the exhaustive search on the
// same scene with a search space small enough for it. Run together, the
// exhaustive search's cost per layout times the default space's layouts says
// what exhaustive search would take there (see main.cpp's summary).
#include <benchmark/benchmark.h>

#include "bench/BenchScenes.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"

using namespace fieldpot;

namespace {

// About 2 * 10^4 layouts: a few tens of milliseconds.
constexpr double kSmallSpaceLayouts = 2e4;

void BestFirst(benchmark::State& state) {
  Scene& scene = benchScene(SceneOptions{}.rayCount);
  const Weights weights = fieldWeights();
  SearchResult result;
  for (auto _ : state) {
    result = BestFirstSearch(scene.feat, weights).Run();
  }
  if (!result.exact) state.SkipWithError("the search did not finish");
  state.counters["layouts"] = properLayouts(scene.feat.GetInitialTblr());
  state.counters["nodes"] = static_cast<double>(result.nodesScored);
}

void Exhaustive(benchmark::State& state) {
  static Scene scene = [] {
    SceneOptions options;
    options.minLayouts = kSmallSpaceLayouts;
    return makeScene(Camera{}, options);
  }();
  const Weights weights = fieldWeights();
  SearchResult result;
  for (auto _ : state) {
    result = ExhaustiveSearch(scene.feat, weights).Run();
  }
  state.counters["layouts"] = static_cast<double>(result.nodesScored);
}

BENCHMARK(BestFirst)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(Exhaustive)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
