// BestFirstSearch against a plain best-first search over a queue of the
// core's RayIntervals, split with its findSplitIndex and scored through the
// checked potentials alone: the same nodes popped and scored in the same
// order, so every figure of the result is the same, bit for bit, with or
// without a budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <queue>
#include <random>
#include <utility>

#include "fieldpot/RayIntervals.h"
#include "geometry/Camera.h"
#include "geometry/Tblr.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"
#include "search/NodeScorer.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"

using namespace fieldpot;

namespace {

using namespace testsupport;

// Splits the interval chosen by findSplitIndex at its midpoint, rounding down, and leaves the
// other seven entries as they are: an interval 3..8 gives mid = 3 + 5 / 2 = 5, so the low half
// keeps 3..5 and the high half 6..8.
std::pair<arma::Col<long long>, arma::Col<long long>> halvesOf(const RayIntervals& node) {
  const arma::uword i = node.findSplitIndex();
  const long long first = node.tblr(2 * i);
  const long long mid = first + (node.tblr(2 * i + 1) - first) / 2;
  std::pair<arma::Col<long long>, arma::Col<long long>> halves{node.tblr, node.tblr};
  halves.first(2 * i + 1) = mid;
  halves.second(2 * i) = mid + 1;
  return halves;
}

// A node is a single layout once every one of its intervals holds exactly one position.
bool isLayout(const RayIntervals& node) { return arma::all(node.rayLen == 1); }

// Runs a plain best-first search that BestFirstSearch must match count for count: every pushed
// node is scored once with CheckedBound, single layouts met on the way are remembered, and a zero
// maxNodes means no node budget.
SearchResult referenceSearch(const ImageFeat& feat, const Weights& weights, std::size_t maxNodes) {
  NodeScorer scorer(feat, weights);
  std::priority_queue<RayIntervals> queue;
  std::optional<double> bestLayoutScore;
  arma::Col<long long> bestLayout;
  SearchResult result;
  const auto push = [&](const arma::Col<long long>& tblr) {
    // Halves that hold no layout with top < bottom and left < right are dropped unscored and never
    // counted.
    if (!holdsProperLayout(tblr)) return;
    const double bound = scorer.CheckedBound(tblr);
    ++result.nodesScored;
    // The comparison is strict, so among equally scored layouts the first one pushed is kept.
    if (isOneLayout(tblr) && (!bestLayoutScore || bound > *bestLayoutScore)) {
      bestLayoutScore = bound;
      bestLayout = tblr;
    }
    queue.emplace(tblr, bound);
    result.maxQueueSize = std::max(result.maxQueueSize, queue.size());
  };
  // GetInitialTblr is called through a non-const record, hence the cast; the record itself is not
  // written here.
  push(const_cast<ImageFeat&>(feat).GetInitialTblr());
  // Pops until the best open node is a single layout or the budget is spent; with budget 3 the
  // loop stops after the third pop whatever the queue holds.
  while (!isLayout(queue.top()) && !(maxNodes > 0 && result.nodesPopped >= maxNodes)) {
    const RayIntervals node = queue.top();
    queue.pop();
    ++result.nodesPopped;
    const auto [low, high] = halvesOf(node);
    push(low);
    push(high);
  }
  // The best open node gives the bound reported for a cut search, and the search is exact only if
  // that node is already a layout.
  RayIntervals node = queue.top();
  result.bestOpenBound = node.bound;
  result.exact = isLayout(node);
  // From a cut, descends greedily to a layout: both proper halves are scored and counted, a tie
  // goes to the low half, and an improper half's 0.0 is never compared.
  while (!isLayout(node)) {
    const auto [low, high] = halvesOf(node);
    const bool lowProper = holdsProperLayout(low), highProper = holdsProperLayout(high);
    const double lowBound = lowProper ? scorer.CheckedBound(low) : 0.0;
    const double highBound = highProper ? scorer.CheckedBound(high) : 0.0;
    result.nodesScored += static_cast<std::size_t>(lowProper) + static_cast<std::size_t>(highProper);
    node = lowProper && (!highProper || lowBound >= highBound) ? RayIntervals(low, lowBound)
                                                               : RayIntervals(high, highBound);
  }
  result.layout = node.tblr;
  result.score = node.bound;
  // A layout scored during the search replaces the descent's layout only if it scores strictly
  // more.
  if (bestLayoutScore && *bestLayoutScore > result.score) {
    result.layout = bestLayout;
    result.score = *bestLayoutScore;
  }
  return result;
}

// Compares every reported figure, the doubles bit for bit; the elapsed seconds are left out.
void expectSameResult(const SearchResult& got, const SearchResult& want) {
  EXPECT_TRUE(arma::all(got.layout == want.layout)) << got.layout.t() << want.layout.t();
  EXPECT_TRUE(sameBits(got.score, want.score)) << got.score << " " << want.score;
  EXPECT_TRUE(sameBits(got.bestOpenBound, want.bestOpenBound));
  EXPECT_EQ(got.exact, want.exact);
  EXPECT_EQ(got.nodesScored, want.nodesScored);
  EXPECT_EQ(got.nodesPopped, want.nodesPopped);
  EXPECT_EQ(got.maxQueueSize, want.maxQueueSize);
}

// Draws each entry of all four weight vectors uniformly from -1..1, at the sizes a default Weights
// has.
Weights randomWeights(std::mt19937& gen, bool useLoss) {
  std::uniform_real_distribution<double> w(-1.0, 1.0);
  Weights weights;
  for (arma::Col<double>* v : {&weights.grass, &weights.verLines, &weights.horLines, &weights.ellipsis})
    for (double& x : *v) x = w(gen);
  weights.useLoss = useLoss;
  return weights;
}

TEST(BestFirstSearch, PopsAndScoresAsAQueueOfRayIntervalsDoes) {
  int exact = 0, cut = 0;
  // Across 24 seeds and three budgets this makes 72 runs, and the checks at the end require more
  // than 20 exact runs and more than 20 cut ones.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    const arma::uword n = std::uniform_int_distribution<arma::uword>(14, 30)(gen);
    // Rays are drawn only from 2..n - 1, the positions the potentials can read.
    std::uniform_int_distribution<long long> ray(2, static_cast<long long>(n) - 1);
    arma::Col<long long> space(8);
    // Builds each side's two intervals so that the second starts no earlier than the first and
    // ends beyond its start: a=5, b=7, c=5, d=5 gives d = 6 and the space 5..7, 5..6.
    for (arma::uword i = 0; i < 8; i += 4) {
      long long a = ray(gen), b = ray(gen), c = ray(gen), d = ray(gen);
      if (a > b) std::swap(a, b);
      if (c > d) std::swap(c, d);
      // Swapping both pairs keeps each interval whole while putting the earlier-starting one
      // first.
      if (c < a) {
        std::swap(a, c);
        std::swap(b, d);
      }
      if (d <= a) d = std::min<long long>(static_cast<long long>(n) - 1, a + 1);
      c = std::max(c, a);
      space(i) = a, space(i + 1) = b, space(i + 2) = c, space(i + 3) = std::max(c, d);
    }
    const ImageFeat feat = randomRecord(seed, n, space);
    const Weights weights = randomWeights(gen, seed % 2 == 0);
    // Budget 0 runs unbounded, 3 nearly always cuts, and 40 sometimes does.
    for (const std::size_t budget : {std::size_t{0}, std::size_t{3}, std::size_t{40}}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget);
      SearchOptions options;
      options.maxNodes = budget;
      const SearchResult want = referenceSearch(feat, weights, budget);
      expectSameResult(BestFirstSearch(feat, weights).Run(options), want);
      // Counts this run as exact or cut, whichever the reference found.
      ++(want.exact ? exact : cut);
    }
  }
  EXPECT_GT(exact, 20);
  EXPECT_GT(cut, 20);
}

// Noisy renders need thousands of nodes, with many ties among the bounds.
TEST(BestFirstSearch, PopsAndScoresAsAQueueOfRayIntervalsDoesOnNoisyScenes) {
  // Eighty rays with a fifth of the pixels noisy and a fifth of the lines missing; the 500-node
  // budget cuts these searches, while budget 0 runs each to the end.
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    SceneOptions options;
    options.rayCount = 80;
    options.render.noiseRate = 0.2;
    options.render.missingLines = 0.2;
    options.seed = seed;
    const Scene scene = makeScene(randomCamera(seed), options);
    for (const std::size_t budget : {std::size_t{0}, std::size_t{500}}) {
      SearchOptions search;
      search.maxNodes = budget;
      expectSameResult(BestFirstSearch(scene.feat, fieldWeights()).Run(search),
                       referenceSearch(scene.feat, fieldWeights(), budget));
    }
  }
}

}  // namespace
