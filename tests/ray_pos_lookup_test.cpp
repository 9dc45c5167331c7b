/*
 * Checks getRayPosFromCR and getRayPosFromCrEllipsis, which read one entry of a cube of ray
 * positions. On a cube of 4 slices, both offset p by tblr(0) and q by tblr(2). On the second
 * vanishing point's cube, 5 slices for the first function and 8 for the second, they offset p and
 * q by tblr(4) and tblr(6). k picks slice k - 1. The slice count alone picks the branch; any other
 * count prints an error line and gives 1 without reading the cube. The helpers fill cubes whose
 * entries encode their own index, so each read shows where it landed.
 */
#include "fieldpot/PotentialsHelpFunctions.h"

#include <climits>

#include "tests/support/ArmaErrors.h"
#include "tests/support/StreamCapture.h"

namespace {

using namespace fieldpot::testsupport;

// Entry (i, j, s) holds 1000 * (s + 1) + 10 * i + j, so a read names its index.
arma::Cube<long long> labelledCube(arma::uword rows, arma::uword cols, arma::uword slices) {
  // For cubes under 10 rows and columns each index maps to its own number: entry (2, 3, 1) holds
  // 2000 + 20 + 3 = 2023.
  arma::Cube<long long> cube(rows, cols, slices);
  for (arma::uword s = 0; s < slices; ++s)
    for (arma::uword i = 0; i < rows; ++i)
      for (arma::uword j = 0; j < cols; ++j) cube(i, j, s) = 1000 * (s + 1) + 10 * i + j;
  return cube;
}

// Takes signed arguments so callers can pass differences such as t - 3 without unsigned
// wraparound.
long long label(long long i, long long j, long long s) { return 1000 * (s + 1) + 10 * i + j; }

using Lookup = long long (*)(const arma::Cube<long long>&, int, int, const arma::Col<long long>&, int);

// secondVpSlices is the slice count that sends each function down its second-vanishing-point
// branch; both use 4 slices for the first.
struct Flavour {
  const char* name;
  Lookup lookup;
  arma::uword secondVpSlices;
};
const Flavour kFlavours[] = {
    {"getRayPosFromCR", getRayPosFromCR, 5},
    {"getRayPosFromCrEllipsis", getRayPosFromCrEllipsis, 8},
};

TEST(RayPosLookUp, FirstVanishingPointReadsFromTopAndBottomOrigins) {
  const arma::Col<long long> tblr{3, 6, 10, 14, 2, 5, 20, 22};
  const arma::Cube<long long> cube = labelledCube(4, 5, 4);
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    for (int t = 3; t <= 6; ++t)
      for (int b = 10; b <= 14; ++b)
        for (int k = 1; k <= 4; ++k) ASSERT_EQ(f.lookup(cube, t, b, tblr, k), label(t - 3, b - 10, k - 1));
  }
}

TEST(RayPosLookUp, SecondVanishingPointReadsFromLeftAndRightOrigins) {
  const arma::Col<long long> tblr{3, 6, 10, 14, 2, 5, 20, 22};
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    const arma::Cube<long long> cube = labelledCube(4, 3, f.secondVpSlices);
    for (int l = 2; l <= 5; ++l)
      for (int r = 20; r <= 22; ++r)
        for (int k = 1; k <= static_cast<int>(f.secondVpSlices); ++k)
          ASSERT_EQ(f.lookup(cube, l, r, tblr, k), label(l - 2, r - 20, k - 1));
  }
}

TEST(RayPosLookUp, SliceCountAlonePicksTheOffsets) {
  // p = tblr(0), q = tblr(2) on a second-vanishing-point cube reads
  // (tblr(0) - tblr(4), tblr(2) - tblr(6), 0).
  const arma::Col<long long> tblr{5, 6, 9, 9, 2, 3, 7, 8};
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    const arma::Cube<long long> cube = labelledCube(4, 3, f.secondVpSlices);
    // Here 5 - tblr(4) = 3 and 9 - tblr(6) = 2, so the read lands on label(3, 2, 0) = 1032.
    EXPECT_EQ(f.lookup(cube, 5, 9, tblr, 1), label(3, 2, 0));
  }
}

TEST(RayPosLookUp, StoredZeroAndNegativeComeBackAsStored) {
  const arma::Col<long long> tblr{1, 1, 1, 1, 1, 1, 1, 1};
  arma::Cube<long long> cube(1, 1, 4);
  cube(0, 0, 0) = 0;
  cube(0, 0, 1) = -7;
  cube(0, 0, 2) = 1LL << 40;
  // Zero, negative and large stored values come back unchanged, with no clamping or mapping.
  EXPECT_EQ(getRayPosFromCR(cube, 1, 1, tblr, 1), 0);
  EXPECT_EQ(getRayPosFromCR(cube, 1, 1, tblr, 2), -7);
  EXPECT_EQ(getRayPosFromCR(cube, 1, 1, tblr, 3), 1LL << 40);
}

TEST(RayPosLookUp, OtherSliceCountsPrintTheLineAndGiveOne) {
  const arma::Col<long long> tblr{1, 2, 1, 2, 1, 2, 1, 2};
  const struct { const char* name; Lookup lookup; arma::uword slices; } cases[] = {
      {"CR on 8 slices", getRayPosFromCR, 8},
      {"Ellipsis on 5 slices", getRayPosFromCrEllipsis, 5},
      {"CR on 0 slices", getRayPosFromCR, 0},
      {"Ellipsis on 3 slices", getRayPosFromCrEllipsis, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Slice counts outside each function's pair reach the fallback, even 0, where the cube holds
    // no entries at all.
    const arma::Cube<long long> cube = labelledCube(2, 2, c.slices);
    StdoutCapture out;
    // Neither the rays nor k are checked on this path.
    EXPECT_EQ(c.lookup(cube, -50, 99, tblr, 42), 1);
    EXPECT_EQ(out.text(), "ERROR: the vpnum shoud be 1 or 2\n");
  }
}

TEST(RayPosLookUp, IndexOutsideCubeThrowsCubeBoundsError) {
  const arma::Col<long long> tblr{3, 6, 10, 14, 2, 5, 20, 22};
  const arma::Cube<long long> hor = labelledCube(4, 5, 4);
  const arma::Cube<long long> ver = labelledCube(4, 3, 5);
  // Each case puts one index outside the cube, below zero or past its end, or k outside 1..slices.
  const struct { const char* what; const arma::Cube<long long>& cube; int p, q, k; } cases[] = {
      {"k beyond the slices", hor, 3, 10, 5},
      {"k of 0", hor, 3, 10, 0},
      {"k far below", hor, 3, 10, INT_MIN},
      {"top before its interval", hor, 2, 10, 1},
      {"bottom before its interval", hor, 3, 9, 1},
      {"top beyond the cube", hor, 7, 10, 1},
      {"right beyond the cube", ver, 2, 23, 1},
      {"left far below", ver, INT_MIN, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectArmaError([&] { getRayPosFromCR(c.cube, c.p, c.q, tblr, c.k); }, kCubeBounds);
  }
}

TEST(RayPosLookUp, ShortTblrThrowsOnlyOnTheBranchThatReadsIt) {
  const arma::Cube<long long> hor = labelledCube(2, 2, 4);
  const arma::Cube<long long> ver = labelledCube(2, 2, 5);
  const arma::Col<long long> three{1, 1, 1};
  const arma::Col<long long> six{1, 1, 1, 1, 1, 1};
  const arma::Col<long long> two{1, 1};
  // The 4-slice branch reads only tblr(0) and tblr(2), so three entries are enough and two fail.
  // The 5-slice branch reads up to tblr(6), beyond a six-entry vector.
  EXPECT_EQ(getRayPosFromCR(hor, 1, 1, three, 1), label(0, 0, 0));
  expectArmaError([&] { getRayPosFromCR(hor, 1, 1, two, 1); }, kMatBounds);
  expectArmaError([&] { getRayPosFromCR(ver, 1, 1, six, 1); }, kMatBounds);
}

TEST(RayPosLookUp, ExtremeOriginsFailTheBoundsTestWithoutOverflow) {
  // Origins at the extremes of long long must still end in the cube bounds error, not in an index
  // that happens to land inside the cube.
  const arma::Col<long long> tblr{LLONG_MIN, 0, LLONG_MAX, 0, 0, 0, 0, 0};
  const arma::Cube<long long> hor = labelledCube(2, 2, 4);
  expectArmaError([&] { getRayPosFromCR(hor, 1, 1, tblr, 1); }, kCubeBounds);
}

}  // namespace
