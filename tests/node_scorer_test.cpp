// NodeScorer::Bound, by its fast and its checked path, against the
// benchmarks' plain-loop score (bench/PlainScorer), which sums the same
// potentials straight from the tables with loops of its own: on random
// records, sets and weights they agree bit for bit. And the two paths against
// each other on sets and records the fast path must decline: the same value,
// or the same error and the same printed lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <ios>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/PlainScorer.h"
#include "search/FastScorer.h"
#include "search/NodeScorer.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"
#include "tests/support/StreamCapture.h"

using namespace fieldpot;

namespace {

using namespace testsupport;

struct Interval {
  long long first, last;
};

// Two intervals inside rays 2..last, the second starting at the earliest one
// position before the first one ends: sets may cross (last top after first
// bottom), yet a derived range whose end is missing and falls back on the
// second interval's last ray never runs back by two, which SetLines refuses.
std::pair<Interval, Interval> intervalPair(std::mt19937& gen, long long last) {
  std::uniform_int_distribution<long long> ray(2, last);
  for (;;) {
    long long a0 = ray(gen), a1 = ray(gen), b0 = ray(gen), b1 = ray(gen);
    if (a0 > a1) std::swap(a0, a1);
    if (b0 > b1) std::swap(b0, b1);
    if (b0 >= a1 - 1) return {{a0, a1}, {b0, b1}};
  }
}

std::vector<double> sortedFractions(std::mt19937& gen, std::size_t count) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> fractions(count);
  for (double& f : fractions) f = unit(gen);
  std::sort(fractions.begin(), fractions.end());
  return fractions;
}

// A quarter of the entries of the given slices (1-based) marked missing (0).
void dropPositions(arma::Cube<long long>& cube, const std::vector<arma::uword>& slices, std::mt19937& gen) {
  std::bernoulli_distribution drop(0.25);
  for (arma::uword k : slices)
    for (arma::uword j = 0; j < cube.n_cols; ++j)
      for (arma::uword i = 0; i < cube.n_rows; ++i)
        if (drop(gen)) cube(i, j, k - 1) = 0;
}

// A record of n x n cells, n in 10..24, whose derived positions lie between
// their boundary rays and grow with both, at random fractions. Some line
// positions are missing: all slices of the horizontal cube and slices 1, 3, 5
// of the vertical one, but not its slices 2 and 4, which the ellipsis reads
// as column edges (where 0 would be column -1). One record in four has a
// table without counts, whose ratios are infinite or NaN.
ImageFeat randomScoredRecord(unsigned seed) {
  std::mt19937 gen(seed);
  const arma::uword n = std::uniform_int_distribution<arma::uword>(10, 24)(gen);
  const auto [top, bottom] = intervalPair(gen, static_cast<long long>(n) - 1);
  const auto [left, right] = intervalPair(gen, static_cast<long long>(n) - 1);
  const arma::Col<long long> space{top.first, top.last, bottom.first, bottom.last,
                                   left.first, left.last, right.first, right.last};
  const DerivedFractions fractions{sortedFractions(gen, 4), sortedFractions(gen, 5), sortedFractions(gen, 4),
                                   sortedFractions(gen, 8)};
  ImageFeat feat = randomRecord(seed, n, space, fractions);
  dropPositions(feat.GetHorRayPos(), {1, 2, 3, 4}, gen);
  dropPositions(feat.GetVerRayPos(), {1, 3, 5}, gen);
  if (seed % 8 == 0) feat.GetFieldAccum().zeros();
  if (seed % 8 == 4) feat.GetVpVerLinesAccum().zeros();
  return feat;
}

// What the random sets exercised, so that a change of the draws cannot
// silently stop covering a case.
struct Coverage {
  int singlePosition = 0, partInterval = 0, wholeInterval = 0;  // widths of intervals
  int oneLayout = 0, crossed = 0, missingRead = 0;               // kinds of sets
};

// A set inside the initial tblr vector: per interval a run of 1 to all of its
// positions.
arma::Col<long long> randomSet(const arma::Col<long long>& space, std::mt19937& gen, Coverage& cov) {
  arma::Col<long long> set(8);
  int single = 0;
  for (arma::uword i = 0; i < 8; i += 2) {
    const long long length = space(i + 1) - space(i) + 1;
    const long long width = std::uniform_int_distribution<long long>(1, length)(gen);
    const long long first = std::uniform_int_distribution<long long>(space(i), space(i + 1) - width + 1)(gen);
    set(i) = first;
    set(i + 1) = first + width - 1;
    single += width == 1;
    cov.singlePosition += width == 1;
    cov.partInterval += width > 1 && width < length;
    cov.wholeInterval += width == length;
  }
  cov.oneLayout += single == 4;
  cov.crossed += set(1) > set(2) || set(5) > set(6);
  return set;
}

// Whether the set's corner pairs meet a missing derived position.
bool readsMissing(ImageFeat& feat, const arma::Col<long long>& set) {
  const arma::Col<long long>& space = feat.GetInitialTblr();
  const arma::Cube<long long>& hor = feat.GetHorRayPos();
  const arma::Cube<long long>& ver = feat.GetVerRayPos();
  const auto missing = [](const arma::Cube<long long>& cube, long long i, long long j) {
    return arma::any(arma::vectorise(cube.tube(static_cast<arma::uword>(i), static_cast<arma::uword>(j))) == 0);
  };
  return missing(hor, set(0) - space(0), set(2) - space(2)) || missing(hor, set(1) - space(0), set(3) - space(2)) ||
         missing(ver, set(4) - space(4), set(6) - space(6)) || missing(ver, set(5) - space(4), set(7) - space(6));
}

// Each potential's weights all zero a quarter of the time (NodeScorer then
// skips it); otherwise each weight is zero a quarter of the time, else drawn
// from -2..2.
Weights randomWeights(std::mt19937& gen, bool useLoss) {
  std::bernoulli_distribution quarter(0.25);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  Weights weights;
  for (arma::Col<double>* v : {&weights.grass, &weights.verLines, &weights.horLines, &weights.ellipsis}) {
    if (quarter(gen)) continue;
    for (double& w : *v) w = quarter(gen) ? 0.0 : value(gen);
  }
  weights.useLoss = useLoss;
  return weights;
}

std::string describe(const arma::Col<long long>& set, const Weights& w, double node, double plain) {
  std::ostringstream text;
  text << "set " << set.t() << "grass " << w.grass.t() << "verLines " << w.verLines.t() << "horLines "
       << w.horLines.t() << "ellipsis " << w.ellipsis.t() << "loss " << w.useLoss << "\n"
       << std::hexfloat << "NodeScorer " << node << ", PlainScorer " << plain;
  return text.str();
}

TEST(NodeScorer, BoundEqualsThePlainLoopScoreBitForBit) {
  Coverage cov;
  int scored = 0, nonZero = 0, minusInfinity = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "record seed " << seed);
    ImageFeat feat = randomScoredRecord(seed);
    const arma::Col<long long> space = feat.GetInitialTblr();
    std::mt19937 gen(seed + 1000);
    for (int trial = 0; trial < 60; ++trial) {
      const Weights weights = randomWeights(gen, trial % 2 == 1);
      arma::Col<long long> set = randomSet(space, gen, cov);
      cov.missingRead += readsMissing(feat, set);
      NodeScorer scorer(feat, weights);
      const PlainScorer plain(feat, weights);
      const double expected = plain.Bound(set);
      const double got = scorer.Bound(set);
      ASSERT_TRUE(sameBits(got, expected)) << "trial " << trial << ": " << describe(set, weights, got, expected);
      const double checked = scorer.CheckedBound(set);
      ASSERT_TRUE(sameBits(checked, expected)) << "trial " << trial << ": " << describe(set, weights, checked, expected);
      ++scored;
      nonZero += got != 0.0;
      minusInfinity += got == -kInf;
    }
  }
  EXPECT_GT(nonZero, scored * 9 / 10);
  EXPECT_GT(minusInfinity, 150);  // NaN sums
  EXPECT_GT(cov.singlePosition, 1000);
  EXPECT_GT(cov.partInterval, 1000);
  EXPECT_GT(cov.wholeInterval, 1000);
  EXPECT_GT(cov.oneLayout, 40);
  EXPECT_GT(cov.crossed, 150);
  EXPECT_GT(cov.missingRead, 1000);
}

}  // namespace

namespace {

// What one scoring call did: its value, or the error it ended with, and what
// it printed on either stream.
struct Outcome {
  bool threw = false;
  double value = 0.0;
  std::string error, out, err;
};

Outcome outcomeOf(const std::function<double()>& call) {
  Outcome outcome;
  StreamCapture err(std::cerr);
  StdoutCapture out;
  try {
    outcome.value = call();
  } catch (const std::exception& e) {
    outcome.threw = true;
    outcome.error = e.what();
  }
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

// How a record is spoilt for the fast path, one kind per record seed.
enum Damage { kIntact, kMissingEllipsisRow, kSmallCircle, kFiveSliceEllipsisCube, kFarLinePositions, kDamages };

void spoil(ImageFeat& feat, Damage damage, std::mt19937& gen) {
  std::bernoulli_distribution tenth(0.1);
  switch (damage) {
    case kIntact:
    case kDamages:
      break;
    case kMissingEllipsisRow:  // a row edge of 0 reads row -1
      for (long long& entry : feat.GetHorRayPosEllipsis()) {
        if (tenth(gen)) entry = 0;
      }
      break;
    case kSmallCircle:  // the ellipsis potential reads its total past the edge
      feat.GetCircleAccum().shed_row(feat.GetCircleAccum().n_rows - 1);
      break;
    case kFiveSliceEllipsisCube:  // the lookups print their error line and go on
      feat.GetHorRayPosEllipsis().insert_slices(4, 1);
      break;
    case kFarLinePositions:  // candidates and bounds past the tables
      for (long long& entry : feat.GetHorRayPos()) {
        if (tenth(gen)) entry += 1000;
      }
      break;
  }
}

// A set around the initial tblr vector: inside it half of the time, else
// every entry up to 3 positions outside its interval (so intervals may be
// reversed or cross), now and then one that is cut to 32 bits (a far value,
// or the lowest int), or one entry short.
arma::Col<long long> wildSet(const arma::Col<long long>& space, std::mt19937& gen, Coverage& cov) {
  if (std::bernoulli_distribution(0.5)(gen)) return randomSet(space, gen, cov);
  arma::Col<long long> set(8);
  for (arma::uword i = 0; i < 8; ++i) {
    const arma::uword first = i - i % 2;
    set(i) = std::uniform_int_distribution<long long>(space(first) - 3, space(first + 1) + 3)(gen);
  }
  std::uniform_int_distribution<int> pick(0, 19);
  if (pick(gen) == 0) set(static_cast<arma::uword>(pick(gen) % 8)) += 1LL << 32;
  if (pick(gen) == 0) set(static_cast<arma::uword>(pick(gen) % 8)) = 1LL << 31;  // the lowest int
  if (pick(gen) == 0) set.resize(7);
  return set;
}

TEST(NodeScorer, FastAndCheckedPathsGiveTheSameValueOrTheSameError) {
  Coverage cov;
  int fast = 0, declinedThrew = 0, declinedScored = 0, printed = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "record seed " << seed);
    ImageFeat feat = randomScoredRecord(seed);
    std::mt19937 gen(seed + 2000);
    spoil(feat, static_cast<Damage>(seed % kDamages), gen);
    const arma::Col<long long> space = feat.GetInitialTblr();
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      const Weights weights = randomWeights(gen, trial % 2 == 1);
      const arma::Col<long long> set = wildSet(space, gen, cov);
      NodeScorer scorer(feat, weights);
      const std::optional<double> quick = FastScorer(weights).Bound(feat, set);
      const Outcome checked = outcomeOf([&] { return scorer.CheckedBound(set); });
      const Outcome node = outcomeOf([&] { return scorer.Bound(set); });
      ASSERT_EQ(node.threw, checked.threw);
      EXPECT_EQ(node.error, checked.error);
      EXPECT_EQ(node.out, checked.out);
      EXPECT_EQ(node.err, checked.err);
      ASSERT_TRUE(sameBits(node.value, checked.value)) << describe(set, weights, node.value, checked.value);
      if (quick) {
        ASSERT_FALSE(checked.threw) << checked.error;
        ASSERT_TRUE(sameBits(*quick, checked.value)) << describe(set, weights, *quick, checked.value);
        EXPECT_EQ(checked.out + checked.err, "");
        ++fast;
      } else {
        ++(checked.threw ? declinedThrew : declinedScored);
      }
      printed += !checked.out.empty();
    }
  }
  EXPECT_GT(fast, 800);
  EXPECT_GT(declinedThrew, 400);
  EXPECT_GT(declinedScored, 100);
  EXPECT_GT(printed, 50);  // the five-slice cube's error line
}

}  // namespace
