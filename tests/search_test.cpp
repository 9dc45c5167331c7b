/*
 * Checks the two layout searches on random records built from 8-entry search spaces. Without a
 * budget, BestFirstSearch must reach ExhaustiveSearch's optimum, report a proper layout and
 * consistent counters, and hand progress reports to a callback before each pop. Node and time
 * budgets must stop either search with a real layout and, for best-first, an open bound that still
 * covers the optimum. Bad weights and spaces the potentials cannot read must be refused when the
 * search is built, with exact messages. Further checks cover properLayoutCount, a NodeScorer that
 * reads only the weighted potentials, and searchWeights.
 */
#include "search/BestFirstSearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "geometry/Tblr.h"
#include "search/ExhaustiveSearch.h"
#include "search/Weights.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"

using namespace fieldpot;

namespace {

using namespace testsupport;

// Each call seeds its own generator, so equal seeds give equal weights; every entry lies in -1..1.
Weights mixedWeights(unsigned seed, bool useLoss) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> w(-1.0, 1.0);
  Weights weights;
  for (arma::Col<double>* v : {&weights.grass, &weights.verLines, &weights.horLines, &weights.ellipsis})
    for (double& x : *v) x = w(gen);
  weights.useLoss = useLoss;
  return weights;
}

TEST(BestFirstSearch, FindsTheExhaustiveOptimum) {
  const arma::Col<long long> space{2, 6, 5, 10, 2, 7, 6, 11};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    for (bool useLoss : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (useLoss ? " with loss" : " without loss"));
      ImageFeat feat = randomRecord(seed, 12, space);
      const Weights weights = mixedWeights(seed * 31, useLoss);
      const SearchResult best = BestFirstSearch(feat, weights).Run();
      const SearchResult all = ExhaustiveSearch(feat, weights).Run();
      // Without a budget the search must run to a single layout.
      ASSERT_TRUE(best.exact);
      // The scores need only agree within kScoreTolerance; the layouts may differ where scores
      // tie.
      EXPECT_NEAR(best.score, all.score, kScoreTolerance);
      // For an exact search the best open node is the layout found, so the two figures are equal
      // exactly.
      EXPECT_EQ(best.bestOpenBound, best.score);
      // Same layout, or a tie: the layout found scores what it claims.
      arma::Col<long long> found = best.layout;
      // Rescoring the returned layout confirms that the score belongs to that layout and not
      // merely to some other layout with the same score.
      EXPECT_NEAR(NodeScorer(feat, weights).Bound(found), best.score, kScoreTolerance);
    }
  }
}

// A result layout collapses each interval to one ray within its range and keeps top < bottom and
// left < right.
TEST(BestFirstSearch, ReportsAProperLayoutAndItsCounters) {
  const arma::Col<long long> space{2, 5, 4, 9, 2, 6, 5, 11};
  ImageFeat feat = randomRecord(77, 12, space);
  const SearchResult r = BestFirstSearch(feat, mixedWeights(5, true)).Run();
  ASSERT_EQ(r.layout.n_elem, 8u);
  for (arma::uword i = 0; i < 8; i += 2) {
    EXPECT_EQ(r.layout(i), r.layout(i + 1));
    EXPECT_GE(r.layout(i), space(i));
    EXPECT_LE(r.layout(i), space(i + 1));
  }
  EXPECT_LT(r.layout(0), r.layout(2));
  EXPECT_LT(r.layout(4), r.layout(6));
  EXPECT_GE(r.nodesScored, r.nodesPopped);
  EXPECT_GE(r.maxQueueSize, 1u);
  EXPECT_GE(r.seconds, 0.0);
}

// The full run needs more than 3 pops, so a budget of 3 is sure to cut it.
TEST(BestFirstSearch, NodeBudgetStopsTheSearchAndReportsTheGap) {
  const arma::Col<long long> space{2, 6, 5, 10, 2, 7, 6, 11};
  ImageFeat feat = randomRecord(3, 12, space);
  const Weights weights = mixedWeights(8, false);
  const SearchResult full = BestFirstSearch(feat, weights).Run();
  ASSERT_GT(full.nodesPopped, 3u);

  SearchOptions options;
  options.maxNodes = 3;
  const SearchResult cut = BestFirstSearch(feat, weights).Run(options);
  EXPECT_FALSE(cut.exact);
  EXPECT_EQ(cut.nodesPopped, 3u);
  // The open bound covers the optimum, and the reported layout is a real one.
  EXPECT_GE(cut.bestOpenBound + kScoreTolerance, full.score);
  EXPECT_LE(cut.score, full.score + kScoreTolerance);
  EXPECT_GE(cut.Gap(), -kScoreTolerance);
  ASSERT_EQ(cut.layout.n_elem, 8u);
  arma::Col<long long> layout = cut.layout;
  EXPECT_NEAR(NodeScorer(feat, weights).Bound(layout), cut.score, kScoreTolerance);
}

// With a time budget already spent, no node is popped, yet a full 8-entry layout is still
// reported.
TEST(BestFirstSearch, TimeBudgetStopsTheSearch) {
  const arma::Col<long long> space{2, 6, 5, 10, 2, 7, 6, 11};
  ImageFeat feat = randomRecord(4, 12, space);
  SearchOptions options;
  options.maxSeconds = 1e-12;  // spent before the first pop
  const SearchResult r = BestFirstSearch(feat, mixedWeights(2, false)).Run(options);
  EXPECT_FALSE(r.exact);
  EXPECT_EQ(r.nodesPopped, 0u);
  EXPECT_EQ(r.layout.n_elem, 8u);
}

// A progressSeconds of 0 asks for a report before every pop, so report i sees exactly i pops done.
TEST(BestFirstSearch, ReportsProgressBeforeEveryPopWhenAskedTo) {
  const arma::Col<long long> space{2, 6, 5, 10, 2, 7, 6, 11};
  ImageFeat feat = randomRecord(5, 12, space);
  const Weights weights = mixedWeights(13, false);
  std::vector<SearchProgress> reports;
  SearchOptions options;
  options.progressSeconds = 0.0;
  options.progress = [&reports](const SearchProgress& p) { reports.push_back(p); };
  const SearchResult r = BestFirstSearch(feat, weights).Run(options);
  ASSERT_TRUE(r.exact);
  ASSERT_EQ(reports.size(), r.nodesPopped);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "report " << i);
    EXPECT_EQ(reports[i].nodesPopped, i);
    EXPECT_LE(reports[i].nodesScored, r.nodesScored);
    // The open bound never falls below the optimum, and a layout scored on
    // the way never beats it.
    EXPECT_GE(reports[i].bestOpenBound + kScoreTolerance, r.score);
    if (reports[i].bestLayoutScore) {
      EXPECT_LE(*reports[i].bestLayoutScore, r.score + kScoreTolerance);
    }
  }
  // The first report comes before any pop, when only the initial space has been scored; it holds
  // more than one position, so no layout score exists yet.
  EXPECT_FALSE(reports.front().bestLayoutScore.has_value());
}

// Exhaustive reports come after every 256 scored layouts, so 1000 layouts would give 3 reports, at
// 256, 512 and 768.
TEST(ExhaustiveSearch, ReportsProgressWithTheBestScoreSoFar) {
  const arma::Col<long long> space{2, 6, 5, 10, 2, 7, 6, 11};
  ImageFeat feat = randomRecord(6, 12, space);
  std::vector<SearchProgress> reports;
  SearchOptions options;
  options.progressSeconds = 0.0;
  options.progress = [&reports](const SearchProgress& p) { reports.push_back(p); };
  const SearchResult r = ExhaustiveSearch(feat, mixedWeights(14, false)).Run(options);
  // Looked at every 256 layouts.
  ASSERT_GE(r.nodesScored, 512u);
  ASSERT_EQ(reports.size(), r.nodesScored / 256);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "report " << i);
    EXPECT_EQ(reports[i].nodesScored, 256 * (i + 1));
    ASSERT_TRUE(reports[i].bestLayoutScore.has_value());
    EXPECT_LE(*reports[i].bestLayoutScore, r.score);
    if (i > 0) {
      // The best score so far can only rise from one report to the next.
      EXPECT_GE(*reports[i].bestLayoutScore, *reports[i - 1].bestLayoutScore);
    }
  }
}

// Each case spoils one vector of a default Weights; the messages give the expected sizes 4, 7, 10
// and 3, and count weights from 1, so horLines(4) is weight 5.
TEST(BestFirstSearch, BadWeightsAreRejectedUpFront) {
  const arma::Col<long long> space{2, 4, 5, 7, 2, 4, 6, 8};
  ImageFeat feat = randomRecord(1, 10, space);
  const struct { const char* what; void (*spoil)(Weights&); const char* message; } cases[] = {
      {"short grass", [](Weights& w) { w.grass.resize(3); }, "Weights: grass: expected 4 weights, got 3"},
      {"long verLines", [](Weights& w) { w.verLines.resize(8); }, "Weights: verLines: expected 7 weights, got 8"},
      {"empty horLines", [](Weights& w) { w.horLines.reset(); }, "Weights: horLines: expected 10 weights, got 0"},
      {"short ellipsis", [](Weights& w) { w.ellipsis.resize(2); }, "Weights: ellipsis: expected 3 weights, got 2"},
      {"NaN weight", [](Weights& w) { w.horLines(4) = std::numeric_limits<double>::quiet_NaN(); },
       "Weights: horLines: weight 5 is not finite"},
      {"infinite weight", [](Weights& w) { w.grass(0) = -std::numeric_limits<double>::infinity(); },
       "Weights: grass: weight 1 is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Weights w;
    c.spoil(w);
    // Both searches check weights in their constructors, so Run is never reached.
    EXPECT_THAT([&] { BestFirstSearch(feat, w); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(c.message)));
    EXPECT_THAT([&] { ExhaustiveSearch(feat, w); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(c.message)));
  }
}

// The potentials read the cell on each side of a candidate ray, so with n x n
// tables only positions 2 .. n - 1 can be searched; both searches refuse
// anything else up front, naming the dataset and the allowed range.
TEST(BestFirstSearch, SpacesThePotentialsCannotReadAreRejectedUpFront) {
  // With 10 x 10 tables the usable positions are 2..9; each case spoils this good record in one
  // way, and the message names the offending entry and the allowed range.
  const arma::Col<long long> good{2, 4, 5, 7, 2, 4, 6, 8};
  const struct {
    const char* what;
    void (*spoil)(ImageFeat&);
    const char* problem;
  } cases[] = {
      {"seven entries", [](ImageFeat& f) { f.GetInitialTblr() = {2, 4, 5, 7, 2, 4, 6}; },
       "initial_tblr: expected 8 entries, got 7"},
      {"reversed interval", [](ImageFeat& f) { f.GetInitialTblr() = {2, 4, 7, 5, 2, 4, 6, 8}; },
       "initial_tblr: the bottom interval 7..5 is reversed"},
      {"position 1", [](ImageFeat& f) { f.GetInitialTblr() = {1, 4, 5, 7, 2, 4, 6, 8}; },
       "initial_tblr: entry 0 (first top ray) is 1, outside the usable positions 2..9"},
      {"position n", [](ImageFeat& f) { f.GetInitialTblr() = {2, 4, 5, 7, 2, 4, 6, 10}; },
       "initial_tblr: entry 7 (last right ray) is 10, outside the usable positions 2..9"},
      {"beyond 32 bits", [](ImageFeat& f) { f.GetInitialTblr() = {-(1LL << 62), 4, 5, 7, 2, 4, 6, 8}; },
       "initial_tblr: entry 0 (first top ray) is -4611686018427387904, outside the usable positions 2..9"},
      {"no proper layout", [](ImageFeat& f) { f.GetInitialTblr() = {5, 6, 3, 5, 2, 4, 6, 8}; },
       "initial_tblr: holds no layout with top < bottom and left < right"},
      {"empty tables", [](ImageFeat& f) { f.GetGrassAccum().reset(); }, "grass: empty, shape (0, 0)"},
      {"tables of two shapes", [](ImageFeat& f) { f.GetCircleAccum().resize(10, 9); },
       "circle: shape (10, 9) disagrees with grass (10, 10)"},
      {"cube of other slices", [](ImageFeat& f) { f.GetVerRayPos().resize(3, 3, 4); },
       "ver_ray_pos: expected 5 slices, got 4"},
      {"cube that does not fit", [](ImageFeat& f) { f.GetHorRayPos().resize(3, 4, 4); },
       "hor_ray_pos: shape (3, 4, 4) does not fit initial_tblr, whose top and bottom intervals hold 3 and 3 "
       "positions"},
      {"derived ray 1", [](ImageFeat& f) { f.GetVerRayPosEllipsis()(1, 2, 7) = 1; },
       "ver_ray_pos_ellipsis: entry 1 at [1, 2, 7] is no usable ray position (0 for none, else 2..9)"},
      {"derived ray n", [](ImageFeat& f) { f.GetHorRayPos()(0, 0, 0) = 10; },
       "hor_ray_pos: entry 10 at [0, 0, 0] is no usable ray position (0 for none, else 2..9)"},
  };
  // Both searches must give the same problem text, each prefixed with its own class name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageFeat feat = randomRecord(1, 10, good);
    c.spoil(feat);
    EXPECT_THAT([&] { BestFirstSearch(feat, Weights()); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(std::string("BestFirstSearch: ") +
                                                                             c.problem)));
    EXPECT_THAT([&] { ExhaustiveSearch(feat, Weights()); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(std::string("ExhaustiveSearch: ") +
                                                                             c.problem)));
  }
  // Missing derived rays (0) fall back to the boundary rays: not an error.
  ImageFeat feat = randomRecord(1, 10, good);
  // Zeroing a whole derived cube marks every derived ray as missing, which is accepted.
  feat.GetHorRayPos().zeros();
  EXPECT_NO_THROW(BestFirstSearch(feat, Weights()));
}

// An exhaustive search keeps no open bound, so a cut one reports infinity there.
TEST(ExhaustiveSearch, BudgetsStopItWithTheBestLayoutSoFar) {
  const arma::Col<long long> space{2, 6, 5, 10, 2, 7, 6, 11};
  ImageFeat feat = randomRecord(7, 12, space);
  const Weights weights = mixedWeights(3, true);
  SearchOptions options;
  options.maxNodes = 100;
  const SearchResult cut = ExhaustiveSearch(feat, weights).Run(options);
  EXPECT_FALSE(cut.exact);
  EXPECT_EQ(cut.nodesScored, 100u);
  EXPECT_EQ(cut.bestOpenBound, std::numeric_limits<double>::infinity());
  // The best of the first 100 layouts in the search's order.
  NodeScorer scorer(feat, weights);
  // Repeats the search's order (top, bottom above it, left, right beyond it) for the first 100
  // layouts, counting only in the innermost loop, so the best score must match exactly.
  double best = -std::numeric_limits<double>::infinity();
  std::size_t scored = 0;
  for (long long t = space(0); t <= space(1) && scored < 100; ++t)
    for (long long b = std::max(space(2), t + 1); b <= space(3) && scored < 100; ++b)
      for (long long l = space(4); l <= space(5) && scored < 100; ++l)
        for (long long r = std::max(space(6), l + 1); r <= space(7) && scored < 100; ++r, ++scored) {
          best = std::max(best, scorer.Bound(arma::Col<long long>{t, t, b, b, l, l, r, r}));
        }
  EXPECT_EQ(cut.score, best);
  EXPECT_EQ(scorer.Bound(cut.layout), cut.score);

  options = SearchOptions{};
  // The time check comes only after a layout is scored, so even a spent budget scores at least
  // one.
  options.maxSeconds = 1e-12;  // spent at the first look, after one layout
  const SearchResult timed = ExhaustiveSearch(feat, weights).Run(options);
  EXPECT_FALSE(timed.exact);
  EXPECT_GE(timed.nodesScored, 1u);
  EXPECT_EQ(timed.layout.n_elem, 8u);
}

TEST(ExhaustiveSearch, VisitsEveryProperLayoutOnce) {
  // top 2..4, bottom 3..5, t < b: (2,3),(2,4),(2,5),(3,4),(3,5),(4,5) = 6;
  // left 2..3, right 3..4: (2,3),(2,4),(3,4) = 3.
  const arma::Col<long long> space{2, 4, 3, 5, 2, 3, 3, 4};
  // Every layout in this small space is visited once: 6 top-bottom pairs times 3 left-right pairs.
  ImageFeat feat = randomRecord(9, 8, space);
  const SearchResult r = ExhaustiveSearch(feat, mixedWeights(1, false)).Run();
  EXPECT_TRUE(r.exact);
  EXPECT_EQ(r.nodesScored, 18u);
  EXPECT_EQ(properLayoutCount(space), 18.0);
}

TEST(ExhaustiveSearch, CountsTheLayoutsItWouldScore) {
  const arma::Col<long long> spaces[] = {
      {2, 6, 5, 10, 2, 7, 6, 11},  // overlapping intervals
      {2, 4, 6, 9, 3, 3, 5, 8},    // disjoint, one single position
      {5, 6, 3, 6, 2, 4, 2, 4},    // bottom mostly above top
  };
  // For each side, counts the pairs a < b by brute force; for the third space, top 5..6 and bottom
  // 3..6 give only (5,6), left and right 2..4 give 3, so the product is 3.
  for (const arma::Col<long long>& space : spaces) {
    SCOPED_TRACE(testing::Message() << space.t());
    double pairs[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const arma::uword o = 4 * static_cast<arma::uword>(side);
      for (long long a = space(o); a <= space(o + 1); ++a)
        for (long long b = space(o + 2); b <= space(o + 3); ++b) pairs[side] += a < b ? 1 : 0;
    }
    EXPECT_EQ(properLayoutCount(space), pairs[0] * pairs[1]);
  }
}

TEST(NodeScorer, ZeroWeightsSkipPotentialsTheRecordLacks) {
  // Only grass data: lines, ellipsis and loss are neither weighted nor read.
  ImageFeat feat;
  // Only the grass tables are filled, and every weight except two grass entries stays zero, so
  // reading any other table would meet an empty one.
  feat.GetGrassAccum() = prefixSums(randomCells(6, 6, 2));
  feat.GetNonGrassAccum() = prefixSums(randomCells(6, 6, 3));
  Weights w;
  w.grass = {1, 0, 0, -1};
  arma::Col<long long> set{2, 2, 4, 4, 2, 2, 5, 5};
  NodeScorer scorer(feat, w);
  Potentials pot;
  pot.SetGrass(feat, set, w.grass);
  // The scorer's bound must equal the weighted sum of the two grass potentials that carry a
  // weight.
  EXPECT_NEAR(scorer.Bound(set), pot.grassPot(0) - pot.grassPot(3), kScoreTolerance);
}

}  // namespace

namespace {

// The weights of a search: the given ones or the field's, the loss added
// when asked for, nothing else changed.
TEST(SearchWeights, GivenOrTheFieldsWithTheLossWhenAsked) {
  fieldpot::Weights given;
  given.grass = {0.5, -1, 2, 0};
  for (const bool loss : {false, true}) {
    SCOPED_TRACE(loss);
    // With no weights given, the field weights are used unchanged, and useLoss follows the flag; a
    // tolerance of 0 makes the comparisons exact.
    const fieldpot::Weights field = fieldpot::searchWeights(std::nullopt, loss);
    EXPECT_TRUE(arma::approx_equal(field.grass, fieldpot::fieldWeights().grass, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(field.horLines, fieldpot::fieldWeights().horLines, "absdiff", 0.0));
    EXPECT_EQ(field.useLoss, loss);
    const fieldpot::Weights mine = fieldpot::searchWeights(given, loss);
    EXPECT_TRUE(arma::approx_equal(mine.grass, given.grass, "absdiff", 0.0));
    EXPECT_EQ(mine.useLoss, loss);
  }
  // A given loss stays on: --loss only adds it.
  given.useLoss = true;
  // A loss already on in the given weights stays on even when the flag is false.
  EXPECT_TRUE(fieldpot::searchWeights(given, false).useLoss);
}

}  // namespace
