/*
 * Checks `Potentials::SetGrass` against a brute-force visit of every layout a set of rays allows.
 * Each record keeps random cell grids next to an `ImageFeat` holding their prefix sums, so the
 * brute force can sum cells directly while `SetGrass` reads only the accumulators. Rays hold eight
 * entries: the first and last top, bottom, left and right bound. The four `grassPot` entries are
 * grass inside, non-grass outside, grass outside and non-grass inside, each as a fraction of its
 * total. A weight above zero asks for the largest value and any other weight for the smallest.
 * Further tests pin a single layout, crossed bounds, off-by-one corners, 32-bit cutting, zero
 * totals and the bounds errors thrown on short or mismatched input.
 */
#include "fieldpot/Potentials.h"

#include <algorithm>
#include <cmath>

#include "tests/support/ArmaErrors.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"

namespace {

using namespace fieldpot::testsupport;

// Keeps the raw grids so the brute force can sum cells without going through the accumulators
// under test.
struct GrassRecord {
  Cells grass, nonGrass;
  ImageFeat feat;
};

GrassRecord makeRecord(arma::uword rows, arma::uword cols, unsigned seed) {
  // Seeds `seed` and `seed + 1` so the grass and non-grass grids differ while both stay
  // reproducible.
  GrassRecord rec{randomCells(rows, cols, seed), randomCells(rows, cols, seed + 1), {}};
  rec.feat.GetGrassAccum() = prefixSums(rec.grass);
  rec.feat.GetNonGrassAccum() = prefixSums(rec.nonGrass);
  return rec;
}

// Upper (weight > 0) or lower bound of each entry over every layout of the
// set, by visiting the layouts; a layout with t >= b or l >= r covers nothing.
arma::Col<double> bruteForceGrass(const GrassRecord& rec, const arma::Col<long long>& rays,
                                  const arma::Col<double>& weights) {
  // Totals come straight from the cells, so a grid with no grass would give 0 / 0 in the values
  // below.
  const double tg = static_cast<double>(arma::accu(rec.grass));
  const double tn = static_cast<double>(arma::accu(rec.nonGrass));
  arma::Col<double> best(4);
  for (int k = 0; k < 4; ++k) {
    const bool upper = weights(k) > 0;
    // Starting from the opposite infinity lets the first layout visited replace it. A weight of 0
    // or NaN fails `> 0`, so it starts at +infinity and is minimised.
    best(k) = upper ? -INFINITY : INFINITY;
  }
  for (long long t = rays(0); t <= rays(1); ++t)
    for (long long b = rays(2); b <= rays(3); ++b)
      for (long long l = rays(4); l <= rays(5); ++l)
        for (long long r = rays(6); r <= rays(7); ++r) {
          const double g = static_cast<double>(cellSum(rec.grass, t, b, l, r));
          const double n = static_cast<double>(cellSum(rec.nonGrass, t, b, l, r));
          // With g = 3 of tg = 12 grass cells inside, entry 0 is 0.25 and entry 2 is 0.75, so
          // entries 0 and 2 always add up to 1 for one layout.
          const double value[4] = {g / tg, (tn - n) / tn, (tg - g) / tg, n / tn};
          for (int k = 0; k < 4; ++k) {
            best(k) = weights(k) > 0 ? std::max(best(k), value[k]) : std::min(best(k), value[k]);
          }
        }
  return best;
}

TEST(SetGrass, BoundsMatchBruteForceOverLayouts) {
  const unsigned seed = 4242;
  SCOPED_TRACE(seed);
  GrassRecord rec = makeRecord(9, 11, seed);
  const arma::Col<long long> sets[] = {
      {3, 3, 7, 7, 2, 2, 9, 9},      // one layout
      {1, 3, 6, 9, 1, 4, 8, 11},     // wide set, proper inner rectangle
      {2, 6, 4, 8, 3, 7, 5, 10},     // crossed inner rectangle
      {1, 9, 1, 9, 1, 11, 1, 11},    // everything
  };
  // The zero and NaN rows check that such weights pick the lower bound, the same as the negative
  // row. The last row mixes the two directions across entries.
  const arma::Col<double> weightSets[] = {
      {1, 1, 1, 1}, {-1, -1, -1, -1}, {0, 0, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, {2, -3, 0, 0.5},
  };
  Potentials pot;
  for (arma::Col<long long> rays : sets) {
    for (arma::Col<double> weights : weightSets) {
      SCOPED_TRACE(testing::Message() << "rays " << rays.t() << "weights " << weights.t());
      // One `Potentials` object is reused for every case, so each call must overwrite all four
      // entries rather than depend on a fresh object.
      pot.SetGrass(rec.feat, rays, weights);
      const arma::Col<double> expected = bruteForceGrass(rec, rays, weights);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(pot.grassPot(k), expected(k), kTolerance) << k;
    }
  }
}

// When the set has one layout, upper and lower bounds coincide. Opposite weights must then agree,
// and the inside and outside fractions of each kind must sum to 1.
TEST(SetGrass, SingleLayoutIgnoresWeightsAndEntriesAddUp) {
  GrassRecord rec = makeRecord(6, 6, 99);
  arma::Col<long long> rays{2, 2, 5, 5, 1, 1, 4, 4};
  arma::Col<double> up{1, 1, 1, 1}, down{-1, -1, -1, -1};
  Potentials a, b;
  a.SetGrass(rec.feat, rays, up);
  b.SetGrass(rec.feat, rays, down);
  EXPECT_TRUE(arma::approx_equal(a.grassPot, b.grassPot, "absdiff", kTolerance));
  EXPECT_NEAR(a.grassPot(0) + a.grassPot(2), 1.0, kTolerance);
  EXPECT_NEAR(a.grassPot(1) + a.grassPot(3), 1.0, kTolerance);
}

TEST(SetGrass, CrossedInnerRectangleCountsNothing) {
  Cells ones(6, 6, arma::fill::ones);
  ImageFeat feat;
  feat.GetGrassAccum() = prefixSums(ones);
  feat.GetNonGrassAccum() = prefixSums(ones);
  // Top and bottom ranges overlap at rows 3..4, so the layout t = 4, b = 3 is empty. Over the set,
  // grass inside can therefore fall to 0, and grass outside can reach 1.
  arma::Col<long long> rays{2, 4, 3, 5, 2, 3, 4, 5};  // last top 4 > first bottom 3
  arma::Col<double> weights{0, -1, 1, kNaN};
  Potentials pot;
  pot.SetGrass(feat, rays, weights);
  EXPECT_EQ(pot.grassPot(0), 0.0);  // grass inside, lower bound
  // Entry 3 has a NaN weight, so it takes the lower bound of non-grass inside, which is 0 because
  // of the same empty layout.
  EXPECT_EQ(pot.grassPot(2), 1.0);  // grass outside, upper bound
  EXPECT_EQ(pot.grassPot(3), 0.0);
}

TEST(SetGrass, SingleCornerCellIsFoundOnlyInsideTheRectangle) {
  // A single lit cell at each corner of the layout's region catches an
  // off-by-one in any of the four bounds.
  const arma::uword corners[4][2] = {{2, 3}, {2, 5}, {4, 3}, {4, 5}};
  // Bottom and right are exclusive: top 2 and bottom 5 give rows 2..4, and left 3 and right 6 give
  // columns 3..5, matching the lit corners.
  arma::Col<long long> rays{2, 2, 5, 5, 3, 3, 6, 6};  // cell rows 2..4, columns 3..5
  arma::Col<double> weights{1, 1, 1, 1};
  for (const auto& corner : corners) {
    SCOPED_TRACE(testing::Message() << corner[0] << "," << corner[1]);
    Cells grass(7, 7, arma::fill::zeros);
    grass(corner[0], corner[1]) = 1;
    grass(6, 6) = 1;  // one cell outside, so the fraction inside is 1/2
    ImageFeat feat;
    feat.GetGrassAccum() = prefixSums(grass);
    feat.GetNonGrassAccum() = prefixSums(grass);
    Potentials pot;
    pot.SetGrass(feat, rays, weights);
    // Exact comparison holds because 1 / 2 is representable. A bound off by one would give 0 or
    // miss the lit cell.
    EXPECT_EQ(pot.grassPot(0), 0.5);
  }
}

TEST(SetGrass, ValuesBeyondThirtyTwoBitsAreCutBeforeUse) {
  GrassRecord rec = makeRecord(6, 6, 5);
  // Adding multiples of 2^32, positive or negative, to any entry must leave the result
  // bit-identical. So only the low 32 bits of each ray entry are expected to count.
  const long long high = 1LL << 32;
  arma::Col<long long> wide{2 + high, 2, 5, 5 - high, 1, 1, 4 + 3 * high, 4};
  arma::Col<long long> cut{2, 2, 5, 5, 1, 1, 4, 4};
  arma::Col<double> weights{1, -1, 1, -1};
  Potentials a, b;
  a.SetGrass(rec.feat, wide, weights);
  b.SetGrass(rec.feat, cut, weights);
  EXPECT_TRUE(arma::approx_equal(a.grassPot, b.grassPot, "absdiff", 0.0));
}

TEST(SetGrass, ZeroTotalGivesNaNNotAnError) {
  ImageFeat feat;
  // An all-zero grass table makes the grass total 0, so entries 0 and 2 are 0 / 0. The non-grass
  // total is 16, which keeps entry 1 finite.
  feat.GetGrassAccum() = arma::Mat<long long>(4, 4, arma::fill::zeros);
  feat.GetNonGrassAccum() = prefixSums(Cells(4, 4, arma::fill::ones));
  arma::Col<long long> rays{1, 1, 3, 3, 1, 1, 3, 3};
  arma::Col<double> weights{1, 1, 1, 1};
  Potentials pot;
  pot.SetGrass(feat, rays, weights);
  EXPECT_TRUE(std::isnan(pot.grassPot(0)));
  EXPECT_TRUE(std::isnan(pot.grassPot(2)));
  EXPECT_FALSE(std::isnan(pot.grassPot(1)));
}

TEST(SetGrass, ShortVectorsThrowAndKeepEntriesAlreadyStored) {
  GrassRecord rec = makeRecord(6, 6, 8);
  arma::Col<long long> full{1, 2, 4, 5, 1, 2, 4, 6};
  arma::Col<double> allDown{-1, -1, -1, -1};
  Potentials ref;
  ref.SetGrass(rec.feat, full, allDown);

  // Entry 0 under a non-positive weight reads only entries 1, 2, 5, 6; entry 1
  // then needs entry 7.
  arma::Col<long long> seven = full.head(7);
  Potentials pot;
  expectArmaError([&] { pot.SetGrass(rec.feat, seven, allDown); }, kMatBounds);
  EXPECT_EQ(pot.grassPot(0), ref.grassPot(0));
  EXPECT_EQ(pot.grassPot(1), 0.0);

  arma::Col<double> three{-1, -1, -1};
  // With three weights, reading the fourth weight throws after entries 0..2 are stored. So entry 2
  // matches the reference, and entry 3 keeps its starting 0.
  expectArmaError([&] { pot.SetGrass(rec.feat, full, three); }, kMatBounds);
  EXPECT_EQ(pot.grassPot(2), ref.grassPot(2));
  EXPECT_EQ(pot.grassPot(3), 0.0);
}

// Empty tables are checked in scoring_calls_test.cpp.
TEST(SetGrass, MismatchedAccumulatorsThrowOnTotals) {
  // In each case one table is one row or one column larger than the other, and the rays lie inside
  // both. The call is still expected to fail with a bounds error.
  arma::Col<long long> rays{1, 1, 2, 2, 1, 1, 2, 2};
  arma::Col<double> weights{1, 1, 1, 1};
  const struct { arma::uword gr, gc, nr, nc; } cases[] = {
      {4, 3, 3, 3}, {3, 3, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gr << "x" << c.gc << " " << c.nr << "x" << c.nc);
    ImageFeat feat;
    feat.GetGrassAccum() = arma::Mat<long long>(c.gr, c.gc, arma::fill::ones);
    feat.GetNonGrassAccum() = arma::Mat<long long>(c.nr, c.nc, arma::fill::ones);
    Potentials pot;
    expectArmaError([&] { pot.SetGrass(feat, rays, weights); }, kMatBounds);
  }
}

TEST(SetGrass, BoundOutsideAccumulatorThrows) {
  GrassRecord rec = makeRecord(5, 5, 1);
  // A first top of 0 lies outside what the accumulators can serve, so `SetGrass` is expected to
  // throw rather than produce a value.
  arma::Col<long long> rays{0, 1, 3, 3, 1, 1, 3, 3};
  arma::Col<double> weights{1, 1, 1, 1};
  Potentials pot;
  expectArmaError([&] { pot.SetGrass(rec.feat, rays, weights); }, kMatBounds);
}

}  // namespace
