// Per-call cost of each potential, of the loss and of scoring one node, on
// the default scene with 100, 200 and 400 rays per vanishing point, for sets
// of 1, 8 and 64 positions per interval and for the full initial space
// (width 0); and the same node score computed by plain loops, the floor.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/BenchScenes.h"
#include "bench/PlainScorer.h"
#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "search/NodeScorer.h"

namespace {

struct Case {
  Scene& scene;
  arma::Col<long long> set;
  Weights weights = allWeights();
};

Case caseOf(const benchmark::State& state) {
  Scene& scene = benchScene(state.range(0));
  return {scene, benchSet(scene, state.range(1))};
}

void SetGrass(benchmark::State& state) {
  Case c = caseOf(state);
  Potentials pot;
  for (auto _ : state) {
    pot.SetGrass(c.scene.feat, c.set, c.weights.grass);
    benchmark::DoNotOptimize(pot.grassPot.memptr());
  }
}

void SetLines(benchmark::State& state) {
  Case c = caseOf(state);
  Potentials pot;
  for (auto _ : state) {
    pot.SetLines(c.scene.feat, c.set, c.weights.verLines, c.weights.horLines);
    benchmark::DoNotOptimize(pot.verLinesPot.memptr());
    benchmark::DoNotOptimize(pot.horLinesPot.memptr());
  }
}

void SetEllipsis(benchmark::State& state) {
  Case c = caseOf(state);
  Potentials pot;
  for (auto _ : state) {
    pot.SetEllipsis(c.scene.feat, c.set, c.weights.ellipsis);
    benchmark::DoNotOptimize(pot.ellipsisPot.memptr());
  }
}

void SetLoss(benchmark::State& state) {
  Case c = caseOf(state);
  InferenceLoss loss;
  for (auto _ : state) {
    loss.SetLoss(c.scene.feat, c.set, 1);
    benchmark::DoNotOptimize(loss.loss);
  }
}

// Every potential and the loss, weighted and summed.
void NodeScore(benchmark::State& state) {
  Case c = caseOf(state);
  NodeScorer scorer(c.scene.feat, c.weights);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scorer.Bound(c.set));
  }
}

// The same score from plain loops; refuses to time a floor that computes
// anything else.
void PlainNodeScore(benchmark::State& state) {
  Case c = caseOf(state);
  const PlainScorer plain(c.scene.feat, c.weights);
  const double expected = NodeScorer(c.scene.feat, c.weights).Bound(c.set);
  const double got = plain.Bound(c.set);
  if (std::memcmp(&expected, &got, sizeof got) != 0) {
    state.SkipWithError("the plain score differs from NodeScorer's");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(plain.Bound(c.set));
  }
}

void perCall(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rays", "width"})->ArgsProduct({{100, 200, 400}, {1, 8, 64, 0}})->MinTime(0.1);
}

BENCHMARK(SetGrass)->Apply(perCall);
BENCHMARK(SetLines)->Apply(perCall);
BENCHMARK(SetEllipsis)->Apply(perCall);
BENCHMARK(SetLoss)->Apply(perCall);
BENCHMARK(NodeScore)->Apply(perCall);
BENCHMARK(PlainNodeScore)->Apply(perCall);

}  // namespace
