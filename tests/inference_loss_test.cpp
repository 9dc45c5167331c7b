/*
 * Tests `InferenceLoss::SetLoss`, which stores in `loss` the fraction of field lying outside a set
 * of layouts plus the fraction of non-field lying inside. The helper `setLoss` states the expected
 * value: field is counted against the inner rectangle every layout covers, from rays 1, 2, 5 and
 * 6. Non-field is counted against the outer rectangle any layout may cover, from rays 0, 3, 4 and
 * 7. The tests compare single layouts and sets against cell-by-cell sums and check hand-worked
 * values. They also check the enable switch, the bounds errors that must leave `loss` untouched,
 * zero totals, and how 32-bit cutting of totals and ray entries behaves.
 */
#include "fieldpot/InferenceLoss.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "tests/support/ArmaErrors.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"

namespace {

using namespace fieldpot::testsupport;
using Vec = arma::Col<long long>;

struct LossRecord {
  Cells field, nonField;
  ImageFeat feat;
};

LossRecord makeRecord(const Cells& field, const Cells& nonField) {
  LossRecord rec{field, nonField, {}};
  rec.feat.GetFieldAccum() = prefixSums(field);
  rec.feat.GetNonFieldAccum() = prefixSums(nonField);
  return rec;
}

// Loss of one layout by visiting every cell: field outside its region plus
// non-field inside, as fractions of the totals.
double layoutLoss(const LossRecord& rec, long long t, long long b, long long l, long long r) {
  // Example: 10 field cells with 4 outside and 8 non-field cells with 2 inside give 0.4 + 0.25 =
  // 0.65. Bottom and right are exclusive bounds.
  double tf = 0, tn = 0, fieldOut = 0, nonFieldIn = 0;
  for (long long i = 0; i < static_cast<long long>(rec.field.n_rows); ++i) {
    for (long long j = 0; j < static_cast<long long>(rec.field.n_cols); ++j) {
      const double f = static_cast<double>(rec.field(i, j));
      const double n = static_cast<double>(rec.nonField(i, j));
      const bool inside = t <= i && i < b && l <= j && j < r;
      tf += f;
      tn += n;
      fieldOut += inside ? 0 : f;
      nonFieldIn += inside ? n : 0;
    }
  }
  return fieldOut / tf + nonFieldIn / tn;
}

// Loss of a set from cell sums: field outside the region every layout covers
// plus non-field inside the region any layout may cover.
double setLoss(const LossRecord& rec, const Vec& rays) {
  const double tf = static_cast<double>(arma::accu(rec.field));
  const double tn = static_cast<double>(arma::accu(rec.nonField));
  // The latest top, earliest bottom, latest left and earliest right bound the region that every
  // layout of the set covers.
  const double inner = static_cast<double>(cellSum(rec.field, rays(1), rays(2), rays(5), rays(6)));
  // The earliest top, latest bottom, earliest left and latest right bound the region that any
  // layout may reach.
  const double outer = static_cast<double>(cellSum(rec.nonField, rays(0), rays(3), rays(4), rays(7)));
  return (tf - inner) / tf + outer / tn;
}

// A new `InferenceLoss` is used per call, so no earlier value can leak into the result.
double lossOf(LossRecord& rec, Vec rays, int enabled = 1) {
  InferenceLoss il;
  il.SetLoss(rec.feat, rays, enabled);
  return il.loss;
}

TEST(InferenceLoss, LossIsTheFirstPublicMember) {
  // The layout of `InferenceLoss` itself is pinned: standard layout, with a `double` named `loss`
  // at offset 0.
  EXPECT_TRUE(std::is_standard_layout_v<InferenceLoss>);
  EXPECT_EQ(offsetof(InferenceLoss, loss), 0u);
  EXPECT_TRUE((std::is_same_v<decltype(InferenceLoss::loss), double>));
}

TEST(InferenceLoss, EverySingleLayoutMatchesBruteForce) {
  const unsigned seed = 777;
  SCOPED_TRACE(seed);
  LossRecord rec = makeRecord(randomCells(6, 7, seed), randomCells(6, 7, seed + 1));
  // Includes empty layouts (t >= b or l >= r), which cover nothing: loss 1.
  for (long long t = 1; t <= 6; ++t)
    for (long long b = 1; b <= 6; ++b)
      for (long long l = 1; l <= 7; ++l)
        for (long long r = 1; r <= 7; ++r)
          ASSERT_NEAR(lossOf(rec, Vec{t, t, b, b, l, l, r, r}), layoutLoss(rec, t, b, l, r), kTolerance)
              << t << " " << b << " " << l << " " << r;
}

TEST(InferenceLoss, SetLossMatchesCellSumsAndBoundsEveryLayoutFromAbove) {
  const unsigned seed = 4711;
  SCOPED_TRACE(seed);
  LossRecord rec = makeRecord(randomCells(9, 10, seed), randomCells(9, 10, seed + 1));
  const Vec sets[] = {
      {3, 3, 7, 7, 2, 2, 9, 9},     // one layout
      {1, 3, 6, 9, 1, 4, 8, 10},    // proper inner rectangle
      {2, 4, 5, 8, 3, 4, 6, 10},    // inner rectangle one row high
      {2, 6, 4, 8, 3, 7, 5, 10},    // crossed inner rectangle
      {1, 9, 1, 9, 1, 10, 1, 10},   // everything
  };
  for (const Vec& rays : sets) {
    SCOPED_TRACE(testing::Message() << rays.t());
    const double loss = lossOf(rec, rays);
    EXPECT_NEAR(loss, setLoss(rec, rays), kTolerance);
    // With counts of zero or more, no layout of the set loses more.
    double worst = -kInf;
    for (long long t = rays(0); t <= rays(1); ++t)
      for (long long b = rays(2); b <= rays(3); ++b)
        for (long long l = rays(4); l <= rays(5); ++l)
          for (long long r = rays(6); r <= rays(7); ++r) worst = std::max(worst, layoutLoss(rec, t, b, l, r));
    EXPECT_GE(loss, worst - kTolerance);
  }
}

// When the inner rectangle is crossed or empty, no field counts as inside, so the field term alone
// is 1 and the non-field term adds a non-negative amount.
TEST(InferenceLoss, WideSetsWithCrossedInnerLoseAtLeastOne) {
  LossRecord rec = makeRecord(randomCells(8, 8, 12), randomCells(8, 8, 13));
  const Vec sets[] = {
      {2, 5, 4, 7, 2, 3, 5, 6},   // last top 5 > first bottom 4
      {2, 3, 4, 7, 2, 6, 5, 6},   // last left 6 > first right 5
      {1, 4, 4, 8, 1, 5, 5, 8},   // touching: empty, not crossed
      {1, 100, 3, 8, 1, 2, 3, 8}, // crossed inner bound outside the table: not read
  };
  for (const Vec& rays : sets) {
    SCOPED_TRACE(testing::Message() << rays.t());
    const double loss = lossOf(rec, rays);
    EXPECT_GE(loss, 1.0);
    EXPECT_NEAR(loss, setLoss(rec, rays), kTolerance);
  }
}

TEST(InferenceLoss, ExactValuesOnAHandBuiltField) {
  // Field in cell rows 5..6, non-field in rows 1..4, all in columns 1..7.
  Cells field(7, 8, arma::fill::zeros), nonField(7, 8, arma::fill::zeros);
  field.submat(5, 1, 6, 7).fill(1);
  nonField.submat(1, 1, 4, 7).fill(1);
  LossRecord rec = makeRecord(field, nonField);
  const struct { const char* what; Vec rays; double loss; } cases[] = {
      {"exactly the field", {5, 5, 7, 7, 1, 1, 8, 8}, 0.0},
      {"exactly the non-field", {1, 1, 5, 5, 1, 1, 8, 8}, 2.0},
      {"everything", {1, 1, 7, 7, 1, 1, 8, 8}, 1.0},
      {"nothing", {3, 3, 3, 3, 1, 1, 8, 8}, 1.0},
      {"half the field, no non-field", {6, 6, 7, 7, 1, 1, 8, 8}, 0.5},
      {"set around the field", {4, 5, 7, 7, 1, 1, 8, 8}, 1.0 / 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact comparison works because every expected value here is a sum of fractions with
    // power-of-two denominators.
    EXPECT_EQ(lossOf(rec, c.rays), c.loss);
  }
}

TEST(InferenceLoss, DisabledStoresZeroWithoutReading) {
  ImageFeat empty;
  Vec none;
  InferenceLoss il;
  il.loss = 5.0;
  // With the switch at 0, an empty feature and empty rays must not be read. The stored value must
  // be +0.0, not -0.0.
  il.SetLoss(empty, none, 0);
  EXPECT_EQ(il.loss, 0.0);
  EXPECT_FALSE(std::signbit(il.loss));
}

TEST(InferenceLoss, AnyNonZeroSwitchEnables) {
  LossRecord rec = makeRecord(randomCells(6, 6, 21), randomCells(6, 6, 22));
  const Vec rays{1, 2, 4, 5, 2, 2, 5, 6};
  const double on = lossOf(rec, rays, 1);
  EXPECT_GT(on, 0.0);
  for (int enabled : {-1, 2, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(enabled);
    EXPECT_EQ(lossOf(rec, rays, enabled), on);
  }
}

TEST(InferenceLoss, ShortRaysThrowAndKeepTheStoredLoss) {
  LossRecord rec = makeRecord(randomCells(6, 6, 31), randomCells(6, 6, 32));
  Vec full{1, 2, 4, 5, 2, 2, 5, 6};
  const Vec shortOnes[] = {full.head(7), full.head(2), Vec{}};
  for (Vec rays : shortOnes) {
    SCOPED_TRACE(rays.n_elem);
    InferenceLoss il;
    // A full call first stores a known loss. The failing call must then leave that exact value, so
    // the result may be stored only after every read succeeds.
    il.SetLoss(rec.feat, full, 1);
    const double before = il.loss;
    expectArmaError([&] { il.SetLoss(rec.feat, rays, 1); }, kMatBounds);
    EXPECT_EQ(il.loss, before);
  }
}

// Empty tables are checked in scoring_calls_test.cpp.
TEST(InferenceLoss, SmallerAccumulatorsThrowOnTotals) {
  Vec rays{1, 1, 2, 2, 1, 1, 2, 2};
  // The non-field table is one row or one column smaller than the field table, which is expected
  // to cause a bounds error and keep the preset 0.75.
  const struct { arma::uword fr, fc, nr, nc; } cases[] = {
      {3, 3, 2, 3}, {3, 3, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fr << "x" << c.fc << " " << c.nr << "x" << c.nc);
    ImageFeat feat;
    feat.GetFieldAccum() = arma::Mat<long long>(c.fr, c.fc, arma::fill::ones);
    feat.GetNonFieldAccum() = arma::Mat<long long>(c.nr, c.nc, arma::fill::ones);
    InferenceLoss il;
    il.loss = 0.75;
    expectArmaError([&] { il.SetLoss(feat, rays, 1); }, kMatBounds);
    EXPECT_EQ(il.loss, 0.75);
  }
}

TEST(InferenceLoss, NonFieldTotalIsReadAtTheFieldTablesCorner) {
  const Cells field = randomCells(4, 5, 41);
  const Cells nonField = randomCells(6, 7, 42);
  // `rec.nonField` holds only the 4 x 5 top-left part, so `setLoss` uses that part's total. The
  // larger accumulator's total is expected to be read at the field table's corner, giving the same
  // number.
  LossRecord rec = makeRecord(field, nonField.submat(0, 0, 3, 4));
  rec.feat.GetNonFieldAccum() = prefixSums(nonField);  // larger than F
  const Vec rays{1, 2, 3, 4, 1, 2, 4, 5};
  EXPECT_NEAR(lossOf(rec, rays), setLoss(rec, rays), kTolerance);
}

TEST(InferenceLoss, BoundOutsideTheAccumulatorsThrows) {
  LossRecord rec = makeRecord(randomCells(5, 6, 51), randomCells(5, 6, 52));
  const Vec cases[] = {
      {0, 1, 3, 3, 1, 1, 3, 3},   // outer row start 0 reads row -1
      {1, 1, 3, 3, 1, 1, 3, 7},   // outer column end beyond the table
      {1, 2, 6, 6, 1, 1, 3, 3},   // inner row end beyond the table
  };
  for (Vec rays : cases) {
    SCOPED_TRACE(testing::Message() << rays.t());
    InferenceLoss il;
    expectArmaError([&] { il.SetLoss(rec.feat, rays, 1); }, kMatBounds);
    // A fresh object holds 0, and the throw must not change it.
    EXPECT_EQ(il.loss, 0.0);
  }
}

TEST(InferenceLoss, ZeroTotalsAreStoredAsInfinityOrNaN) {
  // Non-field and field grids each have 9 cells set to 1 in rows and columns 1..3.
  Cells ones(4, 4, arma::fill::zeros);
  ones.submat(1, 1, 3, 3).fill(1);
  Cells zeros(4, 4, arma::fill::zeros);
  Cells cancelling(4, 4, arma::fill::zeros);  // +1 inside, -1 outside: total 0
  cancelling(1, 1) = 1;
  cancelling(3, 3) = -1;
  const Vec rays{1, 1, 2, 2, 1, 1, 2, 2};  // cell (1, 1) only
  {
    SCOPED_TRACE("no field: 0 / 0");
    LossRecord rec = makeRecord(zeros, ones);
    EXPECT_TRUE(std::isnan(lossOf(rec, rays)));
  }
  {
    SCOPED_TRACE("no non-field: 0 / 0");
    LossRecord rec = makeRecord(ones, zeros);
    EXPECT_TRUE(std::isnan(lossOf(rec, rays)));
  }
  {
    SCOPED_TRACE("field total 0, field inside 1");
    LossRecord rec = makeRecord(cancelling, ones);
    // Field total 0 with 1 inside gives (0 - 1) / 0 = -infinity. The finite non-field term 1/9
    // cannot change that.
    EXPECT_EQ(lossOf(rec, rays), -kInf);
  }
}

TEST(InferenceLoss, TotalsAreCutToThirtyTwoBits) {
  Cells field(5, 5, arma::fill::zeros), nonField(5, 5, arma::fill::zeros);
  field(1, 1) = (1LL << 32) + 4;  // counted inside as 4
  field(3, 3) = 1;                // total 2^32 + 5, held as 5
  nonField(2, 3) = (1LL << 32) + 3;
  LossRecord rec = makeRecord(field, nonField);
  // The field total 2^32 + 5 is held as 5 and the inside cell as 4. The non-field total and its
  // outside part both become 3, so 2 - 4/5 - 3/3 = 0.2.
  EXPECT_EQ(lossOf(rec, Vec{1, 1, 2, 2, 1, 1, 2, 2}), 2.0 - 4.0 / 5.0 - 3.0 / 3.0);
}

// The outside non-field count is a difference of two 32-bit values. Both cases require it worked
// out without wrapping back into `int` range, so the result can be near ±2^32.
TEST(InferenceLoss, NonFieldOutsideIsExactBeyondIntRange) {
  // Field: half of it in cell (1, 1), the layout's only cell.
  Cells field(5, 5, arma::fill::zeros);
  field(1, 1) = 1;
  field(3, 3) = 1;
  const Vec rays{1, 1, 2, 2, 1, 1, 2, 2};
  {
    SCOPED_TRACE("TN near INT_MIN, ON positive");
    Cells nonField(5, 5, arma::fill::zeros);
    nonField(1, 1) = INT_MAX;  // ON = INT_MAX
    nonField(3, 3) = 2;        // total 2^31 + 1, held as INT_MIN + 1
    LossRecord rec = makeRecord(field, nonField);
    // (INT_MIN + 1) - INT_MAX = -(2^32 - 2)
    EXPECT_EQ(lossOf(rec, rays), 2.0 - 0.5 - (-4294967294.0) / (-2147483647.0));
  }
  {
    SCOPED_TRACE("TN at INT_MAX, ON negative");
    Cells nonField(5, 5, arma::fill::zeros);
    nonField(1, 1) = (1LL << 31) + 5;  // ON held as INT_MIN + 5
    nonField(3, 3) = (1LL << 32) - 6;  // total 2^32 + 2^31 - 1, held as INT_MAX
    LossRecord rec = makeRecord(field, nonField);
    // INT_MAX - (INT_MIN + 5) = 2^32 - 6
    EXPECT_EQ(lossOf(rec, rays), 2.0 - 0.5 - 4294967290.0 / 2147483647.0);
  }
}

TEST(InferenceLoss, RayEntriesAreCutToThirtyTwoBits) {
  LossRecord rec = makeRecord(randomCells(6, 6, 61), randomCells(6, 6, 62));
  const long long high = 1LL << 32;
  // Adding ±2^32 multiples to any ray entry must give an identical loss, so only the low 32 bits
  // of each entry are expected to count.
  EXPECT_EQ(lossOf(rec, Vec{1 + high, 2, 4 - high, 5, 2 + 5 * high, 2, 5, 6 - high}),
            lossOf(rec, Vec{1, 2, 4, 5, 2, 2, 5, 6}));
}

}  // namespace
