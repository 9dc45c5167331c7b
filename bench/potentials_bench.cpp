// Per-call cost of each potential, of the loss and of scoring one node, on
// the default scene with 100, 200 and 400 rays per vanishing point, for sets
// of 1, 8 and 64 positions per interval and for the full initial space
// (width 0); and the same node score computed by plain loops, the floor.
// The summary reports CPU time, which other processes on the machine do not
// inflate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/BenchScenes.h"
#include "bench/PlainScorer.h"
#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "search/NodeScorer.h"

using namespace fieldpot;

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

// Time per call of `call`, over a block of calls.
template <typename Call>
double blockNs(Call call) {
  constexpr int kBlock = 32;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBlock; ++i) call();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kBlock;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Scoring one node (every potential and the loss, weighted and summed) and
// the same score from plain loops, timed in alternating blocks so that both
// see the same load of a shared machine. Counters: the median block of each,
// per call, and their ratio. Refuses to time a floor that computes anything
// else than NodeScorer.
void NodeScore(benchmark::State& state) {
  Case c = caseOf(state);
  NodeScorer scorer(c.scene.feat, c.weights);
  const PlainScorer plain(c.scene.feat, c.weights);
  const double expected = scorer.Bound(c.set);
  const double got = plain.Bound(c.set);
  if (std::memcmp(&expected, &got, sizeof got) != 0) {
    state.SkipWithError("the plain score differs from NodeScorer's");
  }
  std::vector<double> node, floor;
  for (auto _ : state) {
    node.push_back(blockNs([&] { benchmark::DoNotOptimize(scorer.Bound(c.set)); }));
    floor.push_back(blockNs([&] { benchmark::DoNotOptimize(plain.Bound(c.set)); }));
  }
  if (node.empty()) return;
  state.counters["node_ns"] = median(node);
  state.counters["floor_ns"] = median(floor);
  state.counters["ratio"] = median(node) / median(floor);
}

void perCall(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rays", "width"})->ArgsProduct({{100, 200, 400}, {1, 8, 64, 0}})->MinTime(0.1);
}

BENCHMARK(SetGrass)->Apply(perCall);
BENCHMARK(SetLines)->Apply(perCall);
BENCHMARK(SetEllipsis)->Apply(perCall);
BENCHMARK(SetLoss)->Apply(perCall);
BENCHMARK(NodeScore)->Apply(perCall);

}  // namespace
