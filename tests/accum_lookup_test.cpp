/*
 * Checks the prefix-sum lookups against brute-force cell sums on small grids. accumLookUp sums one
 * rectangle, rows [r0, r1) by columns [c0, c1), returns 0 for an empty or reversed range and wraps
 * its total to 32 bits. accumLookUpLines pairs one range on one axis with a family of ranges on
 * the other and returns signed 64-bit totals as doubles; it also has a form that writes into a
 * given column. The error tests pin the exact Armadillo message that each bad input raises.
 */
#include "fieldpot/PotentialsHelpFunctions.h"

#include <climits>
#include <random>
#include <string>

#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ArmaErrors.h"
#include "tests/support/Records.h"

namespace {

using namespace fieldpot::testsupport;
using U64Col = arma::Col<unsigned long long>;

// With ones, A(i, j) = (i + 1)(j + 1), so rows 2..4 of column 3 give A(4,3) - A(1,3) - A(4,2) +
// A(1,2) = 20 - 8 - 15 + 6 = 3.
TEST(AccumLookUp, TableOfOnesCountsThreeRowsByOneColumn) {
  const arma::Mat<long long> A = prefixSums(Cells(6, 6, arma::fill::ones));
  EXPECT_EQ(accumLookUp(A, 2, 5, 3, 4), 3);
}

TEST(AccumLookUp, EveryRectangleMatchesBruteForce) {
  const unsigned seed = 20261212;
  SCOPED_TRACE(seed);
  const Cells cells = randomCells(7, 9, seed);
  const arma::Mat<long long> A = prefixSums(cells);
  // Bounds run from 1 up to the row and column counts with r1 > r0 and c1 > c0, so every nonempty
  // window the table holds is compared.
  for (int r0 = 1; r0 <= 7; ++r0)
    for (int r1 = r0 + 1; r1 <= 7; ++r1)
      for (int c0 = 1; c0 <= 9; ++c0)
        for (int c1 = c0 + 1; c1 <= 9; ++c1)
          ASSERT_EQ(accumLookUp(A, r0, r1, c0, c1), cellSum(cells, r0, r1, c0, c1))
              << r0 << " " << r1 << " " << c0 << " " << c1;
}

TEST(AccumLookUp, WidestWindowSkipsRowZeroAndColumnZero) {
  const Cells cells = Cells(4, 5, arma::fill::ones);
  const arma::Mat<long long> A = prefixSums(cells);
  // These are the widest legal bounds: rows 1..3 by columns 1..4 give 12 cells, and row 0 and
  // column 0 are never counted.
  EXPECT_EQ(accumLookUp(A, 1, 4, 1, 5), 3 * 4);
}

TEST(AccumLookUp, EmptyOrReversedRangeIsZeroWithoutReading) {
  const arma::Mat<long long> A = prefixSums(Cells(3, 3, arma::fill::ones));
  // Each case has r0 >= r1 or c0 >= c1, so the result is 0 even for bounds that would fail on a
  // nonempty range.
  const struct { int r0, r1, c0, c1; } cases[] = {
      {2, 2, 1, 3}, {1, 3, 2, 2}, {3, 1, 1, 3}, {1, 3, 3, 1},
      {100, 100, 1, 3},              // outside the table, but empty
      {0, 0, -5, 500},               // bounds that would read row -1
      {INT_MIN, INT_MIN, 1, 3}, {1, 3, INT_MAX, INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r0 << " " << c.r1 << " " << c.c0 << " " << c.c1);
    EXPECT_EQ(accumLookUp(A, c.r0, c.r1, c.c0, c.c1), 0);
  }
}

TEST(AccumLookUp, BoundOutsideTableThrowsMatrixBoundsError) {
  const arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  // Each nonempty range has one bound outside 1..4 for rows or 1..5 for columns.
  const struct { int r0, r1, c0, c1; } cases[] = {
      {0, 2, 1, 2},  // lower row bound 0 reads row -1
      {1, 2, 0, 2},
      {1, 5, 1, 2},  // upper row bound n_rows + 1
      {1, 2, 1, 6},
      {INT_MIN, 2, 1, 2},  // far below: still an index error, no overflow
      {1, 2, INT_MIN, 2},
      {1, INT_MAX, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r0 << " " << c.r1 << " " << c.c0 << " " << c.c1);
    expectArmaError([&] { accumLookUp(A, c.r0, c.r1, c.c0, c.c1); }, kMatBounds);
  }
}

TEST(AccumLookUp, ResultWrapsToThirtyTwoBits) {
  Cells cells(3, 3, arma::fill::zeros);
  // 2^31 + 5 wraps to INT_MIN + 5 in 32 bits, and 2^32 + 7 keeps only its low bits, 7.
  cells(1, 1) = (1LL << 31) + 5;
  cells(2, 2) = (1LL << 32) + 7;
  const arma::Mat<long long> A = prefixSums(cells);
  EXPECT_EQ(accumLookUp(A, 1, 2, 1, 2), INT_MIN + 5);
  EXPECT_EQ(accumLookUp(A, 2, 3, 2, 3), 7);
}

TEST(AccumLookUp, ExtremeEntriesWrapWithoutOverflow) {
  arma::Mat<long long> A(2, 2, arma::fill::zeros);
  A(1, 1) = LLONG_MAX;
  A(0, 0) = LLONG_MAX;
  A(1, 0) = LLONG_MIN;
  // (2^63 - 1) + (2^63 - 1) + 2^63 - 0 = 2^64 + 2^63 - 2: low 32 bits are
  // 0xFFFFFFFE.
  EXPECT_EQ(accumLookUp(A, 1, 2, 1, 2), -2);
}

TEST(AccumLookUpLines, RowFamilyMatchesSignedBruteForce) {
  const unsigned seed = 7;
  SCOPED_TRACE(seed);
  const Cells cells = randomCells(6, 8, seed);
  arma::Mat<long long> A = prefixSums(cells);
  U64Col r0{2}, r1{5};
  // The pairs (3, 3) and (4, 4) are empty and give 0. The pair (5, 2) is reversed and gives minus
  // the sum over columns [2, 5).
  U64Col c0{1, 2, 3, 7, 5, 4};
  U64Col c1{3, 4, 3, 8, 2, 4};  // includes empty and reversed ranges
  const arma::Col<double> got = accumLookUpLines(A, r0, r1, c0, c1);
  ASSERT_EQ(got.n_elem, c0.n_elem);
  for (arma::uword j = 0; j < c0.n_elem; ++j) {
    EXPECT_EQ(got(j), static_cast<double>(signedCellSum(cells, 2, 5, c0(j), c1(j)))) << j;
  }
}

TEST(AccumLookUpLines, ColumnFamilyAndReversedRows) {
  const Cells cells = randomCells(6, 8, 11);
  arma::Mat<long long> A = prefixSums(cells);
  // The row pair (4, 2) is reversed, so its total is minus the sum of rows [2, 4) over columns [2,
  // 8).
  U64Col r0{1, 4, 5}, r1{3, 2, 6};
  U64Col c0{2}, c1{8};
  const arma::Col<double> got = accumLookUpLines(A, r0, r1, c0, c1);
  ASSERT_EQ(got.n_elem, 3u);
  for (arma::uword i = 0; i < 3; ++i) {
    EXPECT_EQ(got(i), static_cast<double>(signedCellSum(cells, r0(i), r1(i), 2, 8))) << i;
  }
}

TEST(AccumLookUpLines, KeepsSixtyFourBitTotals) {
  Cells cells(3, 3, arma::fill::zeros);
  cells(1, 1) = (1LL << 31) + 5;
  arma::Mat<long long> A = prefixSums(cells);
  U64Col r0{1}, r1{2}, c0{1}, c1{2};
  // The 2^31 + 5 cell that accumLookUp wraps comes back whole here.
  EXPECT_EQ(accumLookUpLines(A, r0, r1, c0, c1)(0), 2147483653.0);
}

TEST(AccumLookUpLines, EmptyFamilyGivesEmptyColumn) {
  arma::Mat<long long> A = prefixSums(Cells(3, 3, arma::fill::ones));
  U64Col r0{1}, r1{2}, c0, c1;
  EXPECT_TRUE(accumLookUpLines(A, r0, r1, c0, c1).is_empty());
}

TEST(AccumLookUpLines, LeavesIndexColumnsUnchanged) {
  arma::Mat<long long> A = prefixSums(Cells(4, 4, arma::fill::ones));
  U64Col r0{1}, r1{3}, c0{1, 2}, c1{3, 4};
  const U64Col before = arma::join_cols(arma::join_cols(r0, r1), arma::join_cols(c0, c1));
  accumLookUpLines(A, r0, r1, c0, c1);
  const U64Col after = arma::join_cols(arma::join_cols(r0, r1), arma::join_cols(c0, c1));
  EXPECT_TRUE(arma::all(before == after));
}

// The indices are unsigned, so a bound of 0 wraps to a huge index instead of -1. A row of 5 or a
// column of 6 lies past the 4 x 5 table.
TEST(AccumLookUpLines, IndexOutsideTableThrowsElemError) {
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  const struct { U64Col r0, r1, c0, c1; const char* what; } cases[] = {
      {{0}, {2}, {1}, {2}, "r0 = 0 wraps"},
      {{1}, {0}, {1}, {2}, "r1 = 0 wraps"},
      {{1}, {2}, {1, 0}, {2, 2}, "c0 = 0 wraps"},
      {{1}, {2}, {1}, {0}, "c1 = 0 wraps"},
      {{1}, {5}, {1}, {2}, "row beyond"},
      {{1}, {2}, {1}, {6}, "column beyond"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    expectArmaError([&] { accumLookUpLines(A, c.r0, c.r1, c.c0, c.c1); }, kElemBounds);
  }
}

TEST(AccumLookUpLines, ExtremeEntriesWrapInSixtyFourBits) {
  arma::Mat<long long> A(2, 2, arma::fill::zeros);
  A(0, 0) = LLONG_MAX;
  A(1, 1) = LLONG_MAX;
  A(1, 0) = LLONG_MIN;
  // P + Q - R - S = (2^63 - 1) + (2^63 - 1) - 0 + 2^63 = 2^64 + 2^63 - 2,
  // which wraps to 2^63 - 2.
  U64Col r0{1}, r1{2}, c0{1}, c1{2};
  // LLONG_MAX - 1 is the wrapped total 2^63 - 2. As doubles, both sides round to 2^63.
  EXPECT_EQ(accumLookUpLines(A, r0, r1, c0, c1)(0), static_cast<double>(LLONG_MAX - 1));
}

TEST(AccumLookUpLines, IntoColumnGivesTheReturnedTotalsWhateverItHeld) {
  const unsigned seed = 31;
  SCOPED_TRACE(seed);
  const Cells cells = randomCells(30, 40, seed);
  arma::Mat<long long> A = prefixSums(cells);
  std::mt19937 gen(seed);
  // into starts with 25 entries of -7. The lengths below are both shorter and longer than that, so
  // each call must resize it and overwrite every entry.
  arma::Col<double> into(25, arma::fill::value(-7.0));
  for (arma::uword length : {1u, 3u, 16u, 17u, 24u, 2u, 33u, 1u}) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    // A row family along the columns, then a column family along the rows.
    U64Col one0{static_cast<unsigned long long>(gen() % 30 + 1)}, one1{static_cast<unsigned long long>(gen() % 30 + 1)};
    U64Col many0(length), many1(length);
    for (arma::uword j = 0; j < length; ++j) {
      many0(j) = gen() % 30 + 1;
      many1(j) = gen() % 30 + 1;
    }
    accumLookUpLines(into, A, one0, one1, many0, many1);
    ASSERT_EQ(into.n_elem, length);
    EXPECT_TRUE(arma::all(into == accumLookUpLines(A, one0, one1, many0, many1)));
    for (arma::uword j = 0; j < length; ++j) {
      EXPECT_EQ(into(j), static_cast<double>(signedCellSum(cells, one0(0), one1(0), many0(j), many1(j)))) << j;
    }
    // With the arguments swapped, the long family runs along the rows against a single column
    // range.
    accumLookUpLines(into, A, many0, many1, one0, one1);
    ASSERT_EQ(into.n_elem, length);
    for (arma::uword i = 0; i < length; ++i) {
      EXPECT_EQ(into(i), static_cast<double>(signedCellSum(cells, many0(i), many1(i), one0(0), one1(0)))) << i;
    }
  }
}

TEST(AccumLookUpLines, IndexOutsideTableThrowsElemErrorWhereverItSits) {
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  // Bad entries after good ones, in either family and at either corner.
  const struct { U64Col r0, r1, c0, c1; const char* what; } cases[] = {
      {{1}, {2}, {1, 2, 3, 1}, {2, 3, 4, 6}, "last column end beyond"},
      {{1}, {2}, {1, 2, 3, 0}, {2, 3, 4, 5}, "last column start wraps"},
      {{1, 2, 3, 1}, {2, 3, 4, 5}, {1}, {2}, "last row end beyond"},
      {{1, 2, 3, 0}, {2, 3, 4, 4}, {1}, {2}, "last row start wraps"},
      {{1}, {5}, {1, 2, 3}, {2, 3, 4}, "single row end beyond"},
      {{1, 2, 3}, {2, 3, 4}, {0}, {2}, "single column start wraps"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    expectArmaError([&] { accumLookUpLines(A, c.r0, c.r1, c.c0, c.c1); }, kElemBounds);
    arma::Col<double> into;
    expectArmaError([&] { accumLookUpLines(into, A, c.r0, c.r1, c.c0, c.c1); }, kElemBounds);
  }
}

TEST(AccumLookUpLines, EmptyFamilyChecksOnlyColumnIndices) {
  // The matrix library tests each column index, and the row indices only
  // within a column: with no columns, a bad row goes unnoticed.
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  U64Col badRow0{0}, badRow1{9}, noCols0, noCols1;
  // Row bounds of 0 and 9 would both fail, yet with no columns the call returns an empty result
  // without error.
  EXPECT_TRUE(accumLookUpLines(A, badRow0, badRow1, noCols0, noCols1).is_empty());
  U64Col noRows0, noRows1, badCol0{0}, badCol1{2};
  expectArmaError([&] { accumLookUpLines(A, noRows0, noRows1, badCol0, badCol1); }, kElemBounds);
}

// Families longer than the few entries Armadillo keeps inline take heap
// memory for a corner before its bounds test fails; the sanitizer build's leak
// check sees any of it that is not given back.
TEST(AccumLookUpLines, LongFamilyOutsideTheTableThrowsWithoutLeaking) {
  constexpr unsigned long long kSide = 40;
  arma::Mat<long long> A = prefixSums(Cells(kSide, kSide, arma::fill::ones));
  const U64Col from = arma::regspace<U64Col>(1, 30);
  const U64Col to = from + 1;
  U64Col zeroAtEnd = from, pastEnd = to;
  // Only the last of 30 entries is bad: a start of 0, or an end of 41, one past the 40 rows and
  // columns.
  zeroAtEnd(29) = 0;
  pastEnd(29) = kSide + 1;
  const U64Col one{1}, three{3};
  const struct { U64Col r0, r1, c0, c1; const char* what; } cases[] = {
      {one, three, zeroAtEnd, to, "first corner, column 0 last"},
      {one, three, from, pastEnd, "second corner, column beyond last"},
      {zeroAtEnd, to, one, three, "first corner, row 0 last"},
      {from, pastEnd, one, three, "second corner, row beyond last"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    expectArmaError([&] { accumLookUpLines(A, c.r0, c.r1, c.c0, c.c1); }, kElemBounds);
  }
}

// Families that cannot give a column end in the same errors as small ones,
// without corner matrices of n x m entries: here 2^28 entries of 8 bytes,
// which the address-space cap turns into std::bad_alloc.
TEST(AccumLookUpLines, LongFamiliesThatCannotGiveAColumnFailWithoutTheirCorners) {
  constexpr arma::uword kLong = 1u << 14;
  // 2^14 ranges on each axis would make a corner of 2^28 long longs, which is 2 GiB, four times
  // this headroom.
  constexpr unsigned long long kHeadroom = 512ULL << 20;
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  const U64Col ones(kLong, arma::fill::ones);
  const U64Col twos = ones + 1;
  U64Col onesPastEnd = ones, twosPastEnd = twos;
  onesPastEnd(kLong - 1) = 9;
  twosPastEnd(kLong - 1) = 9;
  const U64Col one{1}, two{2};
  // The first two cases mismatch in shape, and the last two hide one bad index at the end of a
  // long family. Each must fail with the small-input error before any corner is built.
  const struct { U64Col r0, r1, c0, c1; const char* what; std::string message; } cases[] = {
      {ones, twos, ones, twos, "n > 1 and m > 1", "conv_to(): given object can't be interpreted as a vector"},
      {ones, two, one, twos, "lengths differ on both axes",
       "addition: incompatible matrix dimensions: 16384x1 and 1x16384"},
      {ones, twosPastEnd, ones, twos, "a row beyond the table", kElemBounds},
      {ones, twos, onesPastEnd, two, "a column beyond the table", kElemBounds},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // The cap lasts for one case; its destructor restores the previous limit.
    const AddressSpaceCap cap(kHeadroom);
    expectArmaError([&] { accumLookUpLines(A, c.r0, c.r1, c.c0, c.c1); }, c.message);
  }
}

// Without a column to select, the row indices are never tested.
TEST(AccumLookUpLines, MismatchedFamilyWithoutColumnsSkipsRowIndices) {
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  // The row families have 2 and 3 entries, so the lengths still clash as 2x0 and 3x0.
  U64Col r0{0, 9}, r1{9, 0, 7}, c0, c1;
  expectArmaError([&] { accumLookUpLines(A, r0, r1, c0, c1); },
                  "addition: incompatible matrix dimensions: 2x0 and 3x0");
}

TEST(AccumLookUpLines, LengthMismatchThrowsSizeError) {
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  // Two row starts against one row end give the 2x1 and 1x1 mismatch. On the column side the
  // shapes are rows, as 1x3 and 1x2.
  U64Col r0{1, 2}, r1{3}, c0{1}, c1{2};
  expectArmaError([&] { accumLookUpLines(A, r0, r1, c0, c1); },
                  "addition: incompatible matrix dimensions: 2x1 and 1x1");
  U64Col s0{1}, s1{3}, d0{1, 2, 3}, d1{2, 3};
  expectArmaError([&] { accumLookUpLines(A, s0, s1, d0, d1); },
                  "addition: incompatible matrix dimensions: 1x3 and 1x2");
}

TEST(AccumLookUpLines, NonVectorResultThrowsConversionError) {
  arma::Mat<long long> A = prefixSums(Cells(4, 5, arma::fill::ones));
  // Two ranges on both axes would yield a 2 x 2 block of totals, which is not a column.
  U64Col r0{1, 2}, r1{3, 4}, c0{1, 2}, c1{3, 4};
  expectArmaError([&] { accumLookUpLines(A, r0, r1, c0, c1); },
                  "conv_to(): given object can't be interpreted as a vector");
}

}  // namespace
