#include "fieldpot/Potentials.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ArmaErrors.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"
#include "tests/support/StreamCapture.h"

namespace {

using namespace fieldpot::testsupport;

// The grid and the search space every record below is built on.
constexpr arma::uword kRows = 18;
constexpr arma::uword kCols = 24;
const arma::Col<long long> kInitialTblr{1, 5, 13, 18, 1, 6, 17, 24};

// The same positions for every pair of boundary rays.
PositionFn fixed(std::vector<long long> positions) {
  return [positions](long long, long long, int k) { return positions.at(static_cast<std::size_t>(k - 1)); };
}

struct Geometry {
  PositionFn hor;          // horizontal ellipsis cube, 4 slices (HE)
  PositionFn verEllipsis;  // vertical ellipsis cube, 8 slices (VE)
  PositionFn ver;          // vertical ray-position cube, 5 slices (VR)
};

// Edges in increasing order within every layout: VR 2 <= VE 1 and VE 8 <= VR 4.
Geometry ordered() {
  return {between({0.1, 0.3, 0.7, 0.9}), between({0.15, 0.3, 0.35, 0.45, 0.55, 0.65, 0.7, 0.85}),
          between({0.02, 0.05, 0.5, 0.95, 0.98})};
}

struct EllipsisRecord {
  Cells ellipsis, circle;
  Geometry geometry;
  ImageFeat feat;
};

EllipsisRecord makeRecord(const Cells& ellipsis, const Cells& circle, const Geometry& g) {
  EllipsisRecord rec{ellipsis, circle, g, {}};
  const arma::Col<long long>& t = kInitialTblr;
  rec.feat.GetInitialTblr() = t;
  rec.feat.GetEllipsisAccum() = prefixSums(ellipsis);
  rec.feat.GetCircleAccum() = prefixSums(circle);
  rec.feat.GetHorRayPosEllipsis() = positionCube(g.hor, t(0), t(1), t(2), t(3), 4);
  rec.feat.GetVerRayPosEllipsis() = positionCube(g.verEllipsis, t(4), t(5), t(6), t(7), 8);
  rec.feat.GetVerRayPos() = positionCube(g.ver, t(4), t(5), t(6), t(7), 5);
  return rec;
}

EllipsisRecord randomRecord(unsigned seed, const Geometry& g = ordered()) {
  return makeRecord(randomCells(kRows, kCols, seed), randomCells(kRows, kCols, seed + 1), g);
}

// ---- Independent computation from the edge table --------------------------

enum Source { HE, VE, VR };
struct Edge {
  Source source;
  int k;
};
// Edges per axis: outer start, inner start, inner end, outer end.
struct EntryEdges {
  bool circle;
  Edge rows[4];
  Edge cols[4];
};
const EntryEdges kEdgeTable[3] = {
    {false, {{HE, 1}, {HE, 2}, {HE, 3}, {HE, 4}}, {{VR, 2}, {VR, 2}, {VE, 1}, {VE, 2}}},
    {true, {{HE, 1}, {HE, 2}, {HE, 3}, {HE, 4}}, {{VE, 3}, {VE, 4}, {VE, 5}, {VE, 6}}},
    {false, {{HE, 1}, {HE, 2}, {HE, 3}, {HE, 4}}, {{VE, 7}, {VE, 8}, {VR, 4}, {VR, 4}}},
};

struct Layout {
  long long t, b, l, r;
};

long long position(const Geometry& g, Edge e, const Layout& x) {
  switch (e.source) {
    case HE: return g.hor(x.t, x.b, e.k);
    case VE: return g.verEllipsis(x.l, x.r, e.k);
    case VR: return g.ver(x.l, x.r, e.k);
  }
  return 0;
}

struct Span {
  long long start, end;
};

// {outer, inner} of one axis under one branch.
std::pair<Span, Span> branchSpans(const Geometry& g, const Edge (&e)[4], bool upper, const Layout& low,
                                  const Layout& high) {
  if (upper) {
    const long long innerStart = position(g, e[1], high);
    const long long innerEnd = position(g, e[2], low);
    return {{std::min(position(g, e[0], low), innerStart), std::max(position(g, e[3], high), innerEnd)},
            {innerStart, innerEnd}};
  }
  const long long outerStart = position(g, e[0], high);
  const long long outerEnd = position(g, e[3], low);
  return {{outerStart, outerEnd},
          {std::max(outerStart, position(g, e[1], low)), std::min(position(g, e[2], high), outerEnd)}};
}

long long ringCount(const Cells& cells, std::pair<Span, Span> rows, std::pair<Span, Span> cols) {
  return cellSum(cells, rows.first.start, rows.first.end, cols.first.start, cols.first.end) -
         cellSum(cells, rows.second.start, rows.second.end, cols.second.start, cols.second.end);
}

double fraction(long long count, long long total) {
  return total > 0 ? static_cast<double>(count) / static_cast<double>(total) : 0.0;
}

Layout lowLayout(const arma::Col<long long>& rays) { return {rays(0), rays(2), rays(4), rays(6)}; }
Layout highLayout(const arma::Col<long long>& rays) { return {rays(1), rays(3), rays(5), rays(7)}; }

long long edgeTableCount(const EllipsisRecord& rec, const Geometry& g, const arma::Col<long long>& rays,
                         bool upper, int k) {
  const EntryEdges& e = kEdgeTable[k];
  const Layout low = lowLayout(rays), high = highLayout(rays);
  return ringCount(e.circle ? rec.circle : rec.ellipsis, branchSpans(g, e.rows, upper, low, high),
                   branchSpans(g, e.cols, upper, low, high));
}

arma::Col<double> edgeTableEntries(const EllipsisRecord& rec, const Geometry& g,
                                   const arma::Col<long long>& rays, const arma::Col<double>& weights) {
  arma::Col<double> entries(3);
  for (int k = 0; k < 3; ++k) {
    const Cells& cells = kEdgeTable[k].circle ? rec.circle : rec.ellipsis;
    entries(k) = fraction(edgeTableCount(rec, g, rays, weights(k) > 0, k), arma::accu(cells));
  }
  return entries;
}

arma::Col<double> edgeTableEntries(const EllipsisRecord& rec, const arma::Col<long long>& rays,
                                   const arma::Col<double>& weights) {
  return edgeTableEntries(rec, rec.geometry, rays, weights);
}

// What one layout's own ring holds, each edge read at that layout.
double layoutEntry(const EllipsisRecord& rec, const Layout& x, int k) {
  const EntryEdges& e = kEdgeTable[k];
  const Cells& cells = e.circle ? rec.circle : rec.ellipsis;
  auto span = [&](const Edge (&edges)[4]) {
    return std::pair<Span, Span>{{position(rec.geometry, edges[0], x), position(rec.geometry, edges[3], x)},
                                 {position(rec.geometry, edges[1], x), position(rec.geometry, edges[2], x)}};
  };
  return fraction(ringCount(cells, span(e.rows), span(e.cols)), arma::accu(cells));
}

template <typename Visit>
void forEachLayout(const arma::Col<long long>& rays, Visit visit) {
  for (long long t = rays(0); t <= rays(1); ++t)
    for (long long b = rays(2); b <= rays(3); ++b)
      for (long long l = rays(4); l <= rays(5); ++l)
        for (long long r = rays(6); r <= rays(7); ++r) visit(Layout{t, b, l, r});
}

std::string repeatedLine(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\n";
  return text;
}

const arma::Col<double> kUp{1, 1, 1};
const arma::Col<double> kDown{-1, -1, -1};

// ---- Values ----------------------------------------------------------------

TEST(SetEllipsis, SingleLayoutGivesItsOwnRingUnderBothBranches) {
  const unsigned seed = 2024;
  SCOPED_TRACE(seed);
  const EllipsisRecord rec = randomRecord(seed);
  ImageFeat feat = rec.feat;
  const Layout layouts[] = {{3, 15, 2, 20}, {1, 13, 1, 17}, {5, 18, 6, 24}, {2, 16, 4, 19}};
  for (const Layout& x : layouts) {
    arma::Col<long long> rays{x.t, x.t, x.b, x.b, x.l, x.l, x.r, x.r};
    SCOPED_TRACE(testing::Message() << "rays " << rays.t());
    for (arma::Col<double> weights : {kUp, kDown}) {
      Potentials pot;
      pot.SetEllipsis(feat, rays, weights);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pot.ellipsisPot(k), layoutEntry(rec, x, k), kTolerance) << k;
    }
  }
}

TEST(SetEllipsis, WideSetsMatchTheEdgeTableAndBoundEveryLayout) {
  const unsigned seed = 77;
  SCOPED_TRACE(seed);
  const EllipsisRecord rec = randomRecord(seed);
  ImageFeat feat = rec.feat;
  const arma::Col<long long> sets[] = {
      {1, 5, 13, 18, 1, 6, 17, 24},    // the whole search space
      {2, 4, 14, 16, 2, 5, 18, 22},    // a middle set
      {3, 3, 15, 15, 1, 6, 17, 24},    // one top and bottom, wide left and right
      {1, 5, 13, 18, 4, 4, 20, 20},    // wide top and bottom, one left and right
  };
  const arma::Col<double> weightSets[] = {
      kUp, kDown, {0, 0, 0}, {kNaN, kNaN, kNaN}, {2, -3, 0}, {0, 0.5, kNaN}, {1e-300, -0.0, 7},
  };
  Potentials pot;
  for (arma::Col<long long> rays : sets) {
    for (arma::Col<double> weights : weightSets) {
      SCOPED_TRACE(testing::Message() << "rays " << rays.t() << "weights " << weights.t());
      pot.SetEllipsis(feat, rays, weights);
      const arma::Col<double> expected = edgeTableEntries(rec, rays, weights);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pot.ellipsisPot(k), expected(k), kTolerance) << k;

      // Edges grow with the boundary rays, so the upper branch holds every
      // layout's ring and the lower branch lies inside each of them.
      forEachLayout(rays, [&](const Layout& x) {
        for (int k = 0; k < 3; ++k) {
          const double own = layoutEntry(rec, x, k);
          if (weights(k) > 0) {
            ASSERT_GE(pot.ellipsisPot(k), own - kTolerance) << k << " at " << x.t << x.b << x.l << x.r;
          } else {
            ASSERT_LE(pot.ellipsisPot(k), own + kTolerance) << k << " at " << x.t << x.b << x.l << x.r;
          }
        }
      });
    }
  }
  // The branches do differ on a wide set.
  arma::Col<long long> all = sets[0];
  arma::Col<double> up = kUp, down = kDown;
  Potentials upper, lower;
  upper.SetEllipsis(feat, all, up);
  lower.SetEllipsis(feat, all, down);
  EXPECT_TRUE(arma::all(upper.ellipsisPot > lower.ellipsisPot));
}

TEST(SetEllipsis, OneLeftAndOneRightPositionMakeThreeSidedBands) {
  // l = 4, r = 20 give columns VR 2 = 5, VE 1..8 = 6, 9, 10, 11, 13, 14, 15, 18,
  // VR 4 = 19. Rows: t in 1..2, b in 15..16; the inner rows of both branches
  // hold cell row 8, their outer rows cell row 3 but not the inner ones.
  arma::Col<long long> rays{1, 2, 15, 16, 4, 4, 20, 20};
  const struct { arma::uword row, col; double entry[3]; } probes[] = {
      {8, 4, {0, 0, 0}},   // before entry 0's band
      {8, 5, {0, 0, 0}},   // entry 0's start column: open side
      {3, 5, {1, 0, 0}},   // ... but its top side reaches that column
      {8, 6, {1, 0, 0}},   // entry 0's end side
      {8, 8, {1, 0, 0}},
      {8, 9, {0, 0, 0}},
      {8, 10, {0, 1, 0}},  // the circle ring's start side is closed
      {8, 11, {0, 0, 0}},  // inside the ring
      {8, 13, {0, 1, 0}},  // the circle ring's end side
      {8, 15, {0, 0, 1}},  // entry 2's start side
      {8, 17, {0, 0, 1}},
      {8, 18, {0, 0, 0}},  // entry 2's end column: open side
      {3, 18, {0, 0, 1}},  // ... but its top side reaches that column
      {8, 19, {0, 0, 0}},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(testing::Message() << "cell " << probe.row << "," << probe.col);
    Cells cells(kRows, kCols, arma::fill::zeros);
    cells(probe.row, probe.col) = 1;
    EllipsisRecord rec = makeRecord(cells, cells, ordered());
    for (arma::Col<double> weights : {kUp, kDown}) {
      SCOPED_TRACE(testing::Message() << "weights " << weights.t());
      Potentials pot;
      pot.SetEllipsis(rec.feat, rays, weights);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(pot.ellipsisPot(k), probe.entry[k]) << k;
    }
  }
}

TEST(SetEllipsis, CrossedInnerCountsTheOuterRectangleAndEmptyOuterCountsNothing) {
  // Table of ones, 432 cells. One top (3) and bottom (15): rows 4..14 outer,
  // 7..11 inner. Left 1..6, right 17..24, circle ring:
  //   weight > 0: outer columns [7, 18), inner [14, 10) crossed -> 10 * 11;
  //   else:       outer columns [12, 11) empty, so the inner one is too -> 0.
  const Cells ones(kRows, kCols, arma::fill::ones);
  EllipsisRecord rec = makeRecord(ones, ones, ordered());
  arma::Col<long long> rays{3, 3, 15, 15, 1, 6, 17, 24};
  arma::Col<double> up = kUp, down = kDown;
  Potentials pot;
  pot.SetEllipsis(rec.feat, rays, up);
  EXPECT_NEAR(pot.ellipsisPot(1), 110.0 / 432.0, kTolerance);
  pot.SetEllipsis(rec.feat, rays, down);
  EXPECT_EQ(pot.ellipsisPot(1), 0.0);
}

TEST(SetEllipsis, InnerRectangleIsKeptInsideTheOuterOne) {
  // Fixed edges out of order on the rows; circle columns [2, 10) outer,
  // [3, 8) inner, on a table of ones.
  const Cells ones(kRows, kCols, arma::fill::ones);
  const PositionFn ver = fixed({1, 2, 1, 20, 1});
  const PositionFn verEllipsis = fixed({5, 7, 2, 3, 8, 10, 15, 18});
  const struct { std::vector<long long> rows; long long upper, lower; } cases[] = {
      // rows outer [4, 11), inner [4, 9) | outer [6, 11), inner [6, 9)
      {{6, 4, 9, 11}, 7 * 8 - 5 * 5, 5 * 8 - 3 * 5},
      // rows outer [2, 12), inner [2, 12) | outer [9, 5) empty, inner clipped empty
      {{9, 2, 12, 5}, 10 * 8 - 10 * 5, 0},
      // in order: both branches alike
      {{2, 4, 9, 11}, 9 * 8 - 5 * 5, 9 * 8 - 5 * 5},
  };
  arma::Col<long long> rays{2, 3, 14, 15, 2, 3, 18, 19};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.rows[0] << " " << c.rows[1] << " " << c.rows[2] << " "
                                    << c.rows[3]);
    EllipsisRecord rec = makeRecord(ones, ones, {fixed(c.rows), verEllipsis, ver});
    arma::Col<double> up = kUp, down = kDown;
    Potentials pot;
    pot.SetEllipsis(rec.feat, rays, up);
    EXPECT_NEAR(pot.ellipsisPot(1), c.upper / 432.0, kTolerance);
    pot.SetEllipsis(rec.feat, rays, down);
    EXPECT_NEAR(pot.ellipsisPot(1), c.lower / 432.0, kTolerance);
  }
}

TEST(SetEllipsis, EdgesInAnyOrderMatchTheEdgeTableAndNeverGoNegative) {
  const unsigned seed = 31337;
  SCOPED_TRACE(seed);
  // Every cube entry drawn at random inside the grid, so edges come in any order.
  auto randomPositions = [](unsigned s, long long limit) {
    return [s, limit](long long p, long long q, int k) {
      std::mt19937 gen(s * 7919u + static_cast<unsigned>(p * 1000 + q * 10 + k));
      return std::uniform_int_distribution<long long>(1, limit)(gen);
    };
  };
  const Geometry g{randomPositions(seed, kRows), randomPositions(seed + 1, kCols),
                   randomPositions(seed + 2, kCols)};
  const EllipsisRecord rec = randomRecord(seed, g);
  ImageFeat feat = rec.feat;
  const arma::Col<long long> sets[] = {
      {1, 5, 13, 18, 1, 6, 17, 24}, {2, 4, 14, 16, 2, 5, 18, 22}, {3, 3, 15, 15, 4, 4, 20, 20},
      {1, 2, 17, 18, 5, 6, 17, 18}, {4, 5, 13, 14, 1, 1, 23, 24},
  };
  Potentials pot;
  for (arma::Col<long long> rays : sets) {
    for (arma::Col<double> weights : {kUp, kDown}) {
      SCOPED_TRACE(testing::Message() << "rays " << rays.t() << "weights " << weights.t());
      pot.SetEllipsis(feat, rays, weights);
      const arma::Col<double> expected = edgeTableEntries(rec, rays, weights);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pot.ellipsisPot(k), expected(k), kTolerance) << k;
        EXPECT_GE(pot.ellipsisPot(k), 0.0) << k;
      }
    }
  }
}

TEST(SetEllipsis, GrandTotalOfZeroOrLessGivesExactlyZero) {
  const unsigned seed = 5;
  SCOPED_TRACE(seed);
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  arma::Col<double> weights{1, -1, 1};
  for (long long shift : {0LL, -3LL}) {
    SCOPED_TRACE(shift);
    // A last cell, outside every ring, brings the circle total to `shift`.
    Cells circle = randomCells(kRows, kCols, seed);
    circle(kRows - 1, kCols - 1) = 0;
    circle(kRows - 1, kCols - 1) = shift - arma::accu(circle);
    EllipsisRecord rec = makeRecord(randomCells(kRows, kCols, seed + 1), circle, ordered());
    ASSERT_GT(edgeTableCount(rec, rec.geometry, rays, false, 1), 0);
    Potentials pot;
    pot.SetEllipsis(rec.feat, rays, weights);
    EXPECT_EQ(pot.ellipsisPot(1), 0.0);
    const arma::Col<double> expected = edgeTableEntries(rec, rays, weights);
    EXPECT_GT(pot.ellipsisPot(0), 0.0);
    EXPECT_NEAR(pot.ellipsisPot(0), expected(0), kTolerance);
    EXPECT_NEAR(pot.ellipsisPot(2), expected(2), kTolerance);
  }
}

TEST(SetEllipsis, CountDifferenceBeyondIntRangeIsKept) {
  // One layout, circle ring rows [4, 9) - [6, 8), columns [3, 9) - [5, 7):
  // outer count INT_MAX, inner count INT_MIN, so the ring holds 2^32 - 1.
  // With one more cell outside, the total is 2^31.
  Cells circle(kRows, kCols, arma::fill::zeros);
  circle(6, 5) = INT_MIN;                                   // inside the inner rectangle
  circle(4, 3) = static_cast<long long>(INT_MAX) - INT_MIN;  // on the ring
  circle(15, 20) = 1;                                       // outside
  const Geometry g{fixed({4, 6, 8, 9}), fixed({2, 3, 3, 5, 7, 9, 10, 12}), fixed({1, 1, 1, 14, 1})};
  EllipsisRecord rec = makeRecord(Cells(kRows, kCols, arma::fill::ones), circle, g);
  arma::Col<long long> rays{3, 3, 15, 15, 2, 2, 20, 20};
  for (arma::Col<double> weights : {kUp, kDown}) {
    Potentials pot;
    pot.SetEllipsis(rec.feat, rays, weights);
    EXPECT_DOUBLE_EQ(pot.ellipsisPot(1), 4294967295.0 / 2147483648.0);
  }
}

TEST(SetEllipsis, CircleEntryIsNormalisedAtTheEllipsisLastCell) {
  // A circle accumulator two rows and columns larger: its element at the
  // ellipsis accumulator's last cell is not its own total.
  const unsigned seed = 12;
  SCOPED_TRACE(seed);
  const Cells bigCircle = randomCells(kRows + 2, kCols + 2, seed, 50);
  EllipsisRecord rec = randomRecord(seed + 1);
  rec.feat.GetCircleAccum() = prefixSums(bigCircle);
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  arma::Col<double> weights{1, 1, -1};
  Potentials pot;
  pot.SetEllipsis(rec.feat, rays, weights);
  const EllipsisRecord cellsSeen{rec.ellipsis, bigCircle, rec.geometry, {}};
  const long long count = edgeTableCount(cellsSeen, rec.geometry, rays, true, 1);
  const long long atEllipsisCorner = cellSum(bigCircle, 0, kRows, 0, kCols);
  ASSERT_NE(atEllipsisCorner, arma::accu(bigCircle));
  EXPECT_NEAR(pot.ellipsisPot(1), fraction(count, atEllipsisCorner), kTolerance);
}

TEST(SetEllipsis, RayEntriesAreCutToThirtyTwoBits) {
  EllipsisRecord rec = randomRecord(44);
  const long long high = 1LL << 32;
  arma::Col<long long> wide{2 + high, 4, 14 - high, 16, 2, 5 + 3 * high, 18, 22 - high};
  arma::Col<long long> cut{2, 4, 14, 16, 2, 5, 18, 22};
  arma::Col<double> weights{1, -1, 0};
  Potentials a, b;
  a.SetEllipsis(rec.feat, wide, weights);
  b.SetEllipsis(rec.feat, cut, weights);
  EXPECT_TRUE(arma::approx_equal(a.ellipsisPot, b.ellipsisPot, "absdiff", 0.0));
}

TEST(SetEllipsis, WrongSliceCountPrintsTheLineAndUsesPositionOne) {
  const unsigned seed = 90;
  SCOPED_TRACE(seed);
  const PositionFn one = fixed(std::vector<long long>(8, 1));
  const Geometry g = ordered();
  // Per call: 12 row edges from the horizontal ellipsis cube, 8 column edges
  // from the vertical ellipsis cube, 4 from the vertical cube.
  const struct {
    const char* what;
    bool hor, verEllipsis, ver;
    int lines;
  } cases[] = {
      {"vertical ellipsis cube of 5 slices", false, true, false, 8},
      {"vertical cube of 8 slices", false, false, true, 4},
      {"horizontal ellipsis cube of 3 slices", true, false, false, 12},
      {"all three", true, true, true, 24},
  };
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EllipsisRecord rec = randomRecord(seed);
    Geometry used = g;
    if (c.hor) {
      rec.feat.GetHorRayPosEllipsis() = arma::Cube<long long>(5, 6, 3, arma::fill::zeros);
      used.hor = one;
    }
    if (c.verEllipsis) {
      rec.feat.GetVerRayPosEllipsis() = arma::Cube<long long>(6, 8, 5, arma::fill::zeros);
      used.verEllipsis = one;
    }
    if (c.ver) {
      rec.feat.GetVerRayPos() = arma::Cube<long long>(6, 8, 8, arma::fill::zeros);
      used.ver = one;
    }
    for (arma::Col<double> weights : {kUp, kDown}) {
      SCOPED_TRACE(testing::Message() << "weights " << weights.t());
      Potentials pot;
      StdoutCapture out;
      pot.SetEllipsis(rec.feat, rays, weights);
      EXPECT_EQ(out.text(), repeatedLine("ERROR: the vpnum shoud be 1 or 2", c.lines));
      const arma::Col<double> expected = edgeTableEntries(rec, used, rays, weights);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pot.ellipsisPot(k), expected(k), kTolerance) << k;
    }
  }
  // Position 1 as a column edge still leaves a ring to count: entry 0 starts
  // at column 1 when the vertical cube is rejected.
  EllipsisRecord rec = randomRecord(seed);
  rec.feat.GetVerRayPos() = arma::Cube<long long>(6, 8, 8, arma::fill::zeros);
  arma::Col<double> up = kUp;
  Potentials pot;
  StdoutCapture out;
  pot.SetEllipsis(rec.feat, rays, up);
  EXPECT_GT(pot.ellipsisPot(0), 0.0);
}

TEST(SetEllipsis, EdgesAreLookedUpRowsFirstThenColumnsInTableOrder) {
  // A rejected cube prints one line per lookup; a vertical ellipsis cube too
  // small for the set then fails at entry 0's inner column end (VE 1), so the
  // lines printed before it tell which edges were looked up first.
  const struct {
    const char* what;
    bool rejectHor, rejectVer;
    int linesBefore;
  } cases[] = {
      {"four row edges come first", true, false, 4},
      {"then column outer start and inner start (VR 2 twice)", false, true, 2},
  };
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EllipsisRecord rec = randomRecord(50);
    rec.feat.GetVerRayPosEllipsis() = arma::Cube<long long>(1, 1, 8, arma::fill::zeros);
    if (c.rejectHor) rec.feat.GetHorRayPosEllipsis() = arma::Cube<long long>(5, 6, 3, arma::fill::zeros);
    if (c.rejectVer) rec.feat.GetVerRayPos() = arma::Cube<long long>(6, 8, 8, arma::fill::zeros);
    for (arma::Col<double> weights : {kUp, kDown}) {
      SCOPED_TRACE(testing::Message() << "weights " << weights.t());
      Potentials pot;
      StdoutCapture out;
      expectArmaError([&] { pot.SetEllipsis(rec.feat, rays, weights); }, kCubeBounds);
      EXPECT_EQ(out.text(), repeatedLine("ERROR: the vpnum shoud be 1 or 2", c.linesBefore));
      EXPECT_TRUE(arma::all(pot.ellipsisPot == 0.0));
    }
  }
}

// ---- Failures and what they leave -----------------------------------------

TEST(SetEllipsis, ShortRayVectorThrowsBeforeTheReset) {
  EllipsisRecord rec = randomRecord(3);
  arma::Col<long long> seven{2, 4, 14, 16, 2, 5, 18};
  arma::Col<double> weights = kUp;
  Potentials pot;
  pot.ellipsisPot.fill(9.0);
  expectArmaError([&] { pot.SetEllipsis(rec.feat, seven, weights); }, kMatBounds);
  ASSERT_EQ(pot.ellipsisPot.n_elem, 3u);
  EXPECT_TRUE(arma::all(pot.ellipsisPot == 9.0));
}

TEST(SetEllipsis, ShortWeightVectorKeepsTheEntriesFinishedBeforeIt) {
  EllipsisRecord rec = randomRecord(8);
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  arma::Col<double> full{1, -1, 1};
  Potentials ref;
  ref.SetEllipsis(rec.feat, rays, full);
  for (arma::uword n : {0u, 1u, 2u}) {
    SCOPED_TRACE(n);
    arma::Col<double> weights = full.head(n);
    Potentials pot;
    pot.ellipsisPot.fill(9.0);
    expectArmaError([&] { pot.SetEllipsis(rec.feat, rays, weights); }, kMatBounds);
    for (arma::uword k = 0; k < 3; ++k) EXPECT_EQ(pot.ellipsisPot(k), k < n ? ref.ellipsisPot(k) : 0.0) << k;
  }
}

TEST(SetEllipsis, EdgeOutsideTheAccumulatorThrowsInTheMiddle) {
  EllipsisRecord good = randomRecord(21);
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  Potentials ref;
  const Geometry g = ordered();
  // Replaces slice `k` of one position function with a fixed value.
  auto withSlice = [](PositionFn base, int k, long long value) -> PositionFn {
    return [base, k, value](long long p, long long q, int s) { return s == k ? value : base(p, q, s); };
  };
  const struct {
    const char* what;
    Geometry geometry;
    arma::uword entriesKept;
  } cases[] = {
      {"row outer start 0", {withSlice(g.hor, 1, 0), g.verEllipsis, g.ver}, 0},
      {"row outer end beyond the rows", {withSlice(g.hor, 4, kRows + 1), g.verEllipsis, g.ver}, 0},
      {"circle column end beyond the columns", {g.hor, withSlice(g.verEllipsis, 6, kCols + 1), g.ver}, 1},
      {"entry 2 column end beyond the columns", {g.hor, g.verEllipsis, withSlice(g.ver, 4, kCols + 1)}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EllipsisRecord rec = makeRecord(good.ellipsis, good.circle, c.geometry);
    for (arma::Col<double> weights : {kUp, kDown}) {
      SCOPED_TRACE(testing::Message() << "weights " << weights.t());
      ref.SetEllipsis(good.feat, rays, weights);
      Potentials pot;
      pot.ellipsisPot.fill(9.0);
      expectArmaError([&] { pot.SetEllipsis(rec.feat, rays, weights); }, kMatBounds);
      for (arma::uword k = 0; k < 3; ++k)
        EXPECT_EQ(pot.ellipsisPot(k), k < c.entriesKept ? ref.ellipsisPot(k) : 0.0) << k;
    }
  }
}

TEST(SetEllipsis, EmptyOrSmallerAccumulatorsThrowOnTheTotal) {
  const EllipsisRecord good = randomRecord(17);
  arma::Col<long long> rays{2, 4, 14, 16, 2, 5, 18, 22};
  arma::Col<double> weights{1, -1, 1};
  Potentials ref;
  ImageFeat goodFeat = good.feat;
  ref.SetEllipsis(goodFeat, rays, weights);

  {
    SCOPED_TRACE("empty ellipsis accumulator, every ring empty");
    // All edges at position 1: nothing is looked up, the total read fails.
    const PositionFn one = fixed(std::vector<long long>(8, 1));
    EllipsisRecord rec = makeRecord(good.ellipsis, good.circle, {one, one, one});
    rec.feat.GetEllipsisAccum().reset();
    Potentials pot;
    pot.ellipsisPot.fill(9.0);
    expectArmaError([&] { pot.SetEllipsis(rec.feat, rays, weights); }, kMatBounds);
    EXPECT_TRUE(arma::all(pot.ellipsisPot == 0.0));
  }
  {
    SCOPED_TRACE("circle accumulator one column short of the ellipsis one");
    // Its rings still fit, so the lookups pass and the total read fails, after
    // the raw count has been stored.
    ImageFeat feat = good.feat;
    feat.GetCircleAccum().shed_col(kCols - 1);
    Potentials pot;
    expectArmaError([&] { pot.SetEllipsis(feat, rays, weights); }, kMatBounds);
    EXPECT_EQ(pot.ellipsisPot(0), ref.ellipsisPot(0));
    EXPECT_EQ(pot.ellipsisPot(1),
              static_cast<double>(edgeTableCount(good, good.geometry, rays, false, 1)));
    EXPECT_EQ(pot.ellipsisPot(2), 0.0);
  }
  {
    SCOPED_TRACE("empty circle accumulator");
    ImageFeat feat = good.feat;
    feat.GetCircleAccum().reset();
    Potentials pot;
    expectArmaError([&] { pot.SetEllipsis(feat, rays, weights); }, kMatBounds);
    EXPECT_EQ(pot.ellipsisPot(0), ref.ellipsisPot(0));
    EXPECT_EQ(pot.ellipsisPot(2), 0.0);
  }
}

}  // namespace
