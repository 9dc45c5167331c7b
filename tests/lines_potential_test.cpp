/*
 * Checks Potentials::SetLines against a brute force read straight from raw line cells and
 * derived-position cubes. LinesRecord keeps the raw tables, and load() writes their prefix sums
 * and the cubes into the ImageFeat the library reads. For each of 7 vertical and 10 horizontal
 * features, Tables works out a candidate range and fixed bounds, totals each candidate's strip,
 * and takes the maximum under a positive weight and the minimum otherwise. expectNormalised then
 * divides these totals by the table's grand total. Coverage counters from the random sweep prove
 * each rule was reached. The failure tests check which Armadillo error is thrown and what SetLines
 * leaves in its output vectors.
 */
#include "fieldpot/Potentials.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ArmaErrors.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"

namespace {

using namespace fieldpot::testsupport;

// Line cells, the initial tblr vector and the two cubes of derived positions;
// load() builds the record the library reads from them.
struct LinesRecord {
  // Raw cells. The library sees only the prefix sums load() builds, so any edit here needs another
  // load().
  Cells verCells, horCells;
  arma::Col<long long> tblr;
  // Indexed (first ray - initial first, second ray - initial first, slice k - 1); 0 marks a
  // missing position.
  arma::Cube<long long> horPos, verPos;
  ImageFeat feat;

  // Each assignment stores a copy in feat, which is why the tests call load() again after changing
  // cells or cubes.
  void load() {
    feat.GetVpVerLinesAccum() = prefixSums(verCells);
    feat.GetVpHorLinesAccum() = prefixSums(horCells);
    feat.GetInitialTblr() = tblr;
    feat.GetHorRayPos() = horPos;
    feat.GetVerRayPos() = verPos;
  }
};

// Random records: 16 x 15 cells; top 2..8 and bottom 6..14 overlap, as do left
// 2..7 and right 5..13, so that lower bounds cross.
constexpr arma::uword kRows = 16;
constexpr arma::uword kCols = 15;

// Derived position k of rays a and b lies the fraction fracs[k] of the way from
// a to b (rounded down), so derived ranges run forwards; a quarter of them are
// missing (0).
arma::Cube<long long> derivedCube(long long aFirst, long long aLast, long long bFirst, long long bLast,
                                  arma::uword slices, std::mt19937& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> fracs(slices);
  for (double& f : fracs) f = unit(gen);
  std::sort(fracs.begin(), fracs.end());
  return positionCube(
      [&](long long a, long long b, int k) {
        // For example, a = 2, b = 10 and fraction 0.3 give 2 + floor(2.4) = 4. Sorting the
        // fractions keeps slice k at or before slice k + 1.
        const long long position = a + static_cast<long long>(std::floor(fracs[k - 1] * (b - a)));
        // This second draw comes from the same generator, so the cube depends on the order in
        // which positionCube visits its entries.
        return unit(gen) < 0.25 ? 0 : position;
      },
      aFirst, aLast, bFirst, bLast, slices);
}

LinesRecord makeRecord(unsigned seed) {
  std::mt19937 gen(seed);
  LinesRecord rec{randomCells(kRows, kCols, seed), randomCells(kRows, kCols, seed + 1),
                  {2, 8, 6, 14, 2, 7, 5, 13}, {}, {}, {}};
  // Four horizontal slices over top 2..8 and bottom 6..14. Five vertical slices over left 2..7 and
  // right 5..13.
  rec.horPos = derivedCube(2, 8, 6, 14, 4, gen);
  rec.verPos = derivedCube(2, 7, 5, 13, 5, gen);
  rec.load();
  return rec;
}

// ---- Brute force, straight from the feature tables ----

struct Rays {
  // First and last ray of the top, bottom, left and right intervals.
  int tf, tl, bf, bl, lf, ll, rf, rl;
};

Rays raysOf(const arma::Col<long long>& s) {
  return {static_cast<int>(s(0)), static_cast<int>(s(1)), static_cast<int>(s(2)), static_cast<int>(s(3)),
          static_cast<int>(s(4)), static_cast<int>(s(5)), static_cast<int>(s(6)), static_cast<int>(s(7))};
}

// What the random data exercised, so that a change of data cannot silently
// stop covering a rule.
struct Coverage {
  int fallbacks = 0, singleCandidate = 0, emptyRange = 0, zeroRule = 0, reversedUpper = 0;
  int longRange = 0;  // five or more candidates: the extreme is taken over several lanes
};

// Candidates lo..hi and the fixed bounds from..to: rows of a vertical
// feature, columns of a horizontal one.
struct Feature {
  int lo, hi, from, to;
};

class Tables {
public:
  Tables(const LinesRecord& rec, const Rays& r, Coverage& cov) : rec_(rec), r_(r), cov_(cov) {}

  // Vertical 0 is the left interval and 6 the right. Features 1..5 come from vertical slice k,
  // with missing positions falling back to lf and rl. Rows run tf..bl under an upper bound and
  // tl..bf under a lower one; for example, tf 3, tl 5, bf 9, bl 11 give rows 3..11 and 5..9.
  Feature vertical(int k, bool upper) const {
    const Rays& r = r_;
    Feature f{};
    if (k == 0) {
      f.lo = r.lf;
      f.hi = r.ll;
    } else if (k == 6) {
      f.lo = r.rf;
      f.hi = r.rl;
    } else {
      f.lo = orElse(V(r.lf, r.rf, k), r.lf);
      f.hi = orElse(V(r.ll, r.rl, k), r.rl);
    }
    switch (k) {
      case 0: case 3: case 6:
        f.from = upper ? r.tf : r.tl;
        f.to = upper ? r.bl : r.bf;
        break;
      case 1: case 5:
        // Rows of features 1 and 5 come from horizontal slices 2 and 3. Those of 2 and 4 come from
        // slices 1 and 4.
        f.from = upper ? orElse(H(r.tf, r.bf, 2), r.tf) : orElse(H(r.tl, r.bl, 2), r.tl);
        f.to = upper ? orElse(H(r.tl, r.bl, 3), r.bl) : orElse(H(r.tf, r.bf, 3), r.bf);
        break;
      default:  // 2, 4
        f.from = upper ? orElse(H(r.tf, r.bf, 1), r.tf) : orElse(H(r.tl, r.bl, 1), r.tl);
        f.to = upper ? orElse(H(r.tl, r.bl, 4), r.bl) : orElse(H(r.tf, r.bf, 4), r.bf);
    }
    return f;
  }

  Feature horizontal(int k, bool upper) const {
    const Rays& r = r_;
    Feature f{};
    if (k == 0) {
      f.lo = r.tf;
      f.hi = r.tl;
    } else if (k == 9) {
      f.lo = r.bf;
      f.hi = r.bl;
    } else {
      // Features 1..4 and 5..8 both map onto slices 1..4.
      const int slice = (k - 1) % 4 + 1;  // Hrange(1..4, 1..4)
      f.lo = orElse(H(r.tf, r.bf, slice), r.tf);
      f.hi = orElse(H(r.tl, r.bl, slice), r.bl);
    }
    switch (k) {
      case 0: case 9:
        f.from = upper ? r.lf : r.ll;
        f.to = upper ? r.rl : r.rf;
        break;
      case 1: case 4:
        f.from = upper ? r.lf : r.ll;
        f.to = upper ? orElse(V(r.ll, r.rl, 2), r.rl) : orElse(V(r.lf, r.rf, 2), r.rf);
        break;
      case 2: case 3:
        f.from = upper ? r.lf : r.ll;
        f.to = upper ? orElse(V(r.ll, r.rl, 1), r.rl) : orElse(V(r.lf, r.rf, 1), r.rf);
        break;
      case 5: case 8:
        f.from = upper ? orElse(V(r.lf, r.rf, 4), r.rl) : orElse(V(r.ll, r.rl, 4), r.rl);
        f.to = upper ? r.rl : r.rf;
        break;
      default:  // 6, 7
        f.from = upper ? orElse(V(r.lf, r.rf, 5), r.rl) : orElse(V(r.ll, r.rl, 5), r.rl);
        f.to = upper ? r.rl : r.rf;
    }
    return f;
  }

  // Not normalised.
  double verticalValue(int k, bool upper) const {
    const Feature f = vertical(k, upper);
    std::vector<long long> totals;
    // One signed strip total per candidate s, between lines s - 1 and s + 1. It is negative when
    // the row bounds run backwards.
    for (int s : candidates(f)) totals.push_back(signedCellSum(rec_.verCells, f.from, f.to, s - 1, s + 1));
    const bool derivedRows = k == 1 || k == 2 || k == 4 || k == 5;
    note(f, upper);
    // Only derived vertical rows under a lower bound give 0 when their bounds cross. Upper bounds
    // and horizontal features keep the reversed, negative total.
    if (!upper && derivedRows && f.to < f.from) {
      ++cov_.zeroRule;
      return 0;
    }
    return extreme(totals, upper);
  }

  double horizontalValue(int k, bool upper) const {
    const Feature f = horizontal(k, upper);
    std::vector<long long> totals;
    for (int s : candidates(f)) totals.push_back(signedCellSum(rec_.horCells, s - 1, s + 1, f.from, f.to));
    note(f, upper);
    return extreme(totals, upper);
  }

  // Every range runs forwards (hi >= lo - 1), every candidate lies in 2..n-1
  // and every bound in 1..n of its table, whatever the weights.
  bool usable() const {
    // An empty range (hi = lo - 1) is allowed. Candidates must lie in 2..n-1 of the table they
    // index, and bounds in 1..n of the other.
    const auto range = [](const Feature& f, long long n) {
      return f.hi >= f.lo - 1 && f.hi <= n - 1 && std::min(f.lo, f.hi) >= 2;
    };
    const auto bound = [](int b, long long n) { return b >= 1 && b <= n; };
    // Vertical candidates are columns with row bounds, and horizontal ones the reverse, hence the
    // swapped limits below.
    const long long rows = static_cast<long long>(rec_.verCells.n_rows);
    const long long cols = static_cast<long long>(rec_.verCells.n_cols);
    for (bool upper : {true, false}) {
      for (int k = 0; k < 7; ++k) {
        const Feature f = vertical(k, upper);
        if (!range(f, cols) || !bound(f.from, rows) || !bound(f.to, rows)) return false;
      }
      for (int k = 0; k < 10; ++k) {
        const Feature f = horizontal(k, upper);
        if (!range(f, rows) || !bound(f.from, cols) || !bound(f.to, cols)) return false;
      }
    }
    return true;
  }

private:
  int H(int t, int b, int k) const {
    // Offsets from the initial first rays turn ray numbers into cube indices, and k is 1-based.
    return static_cast<int>(rec_.horPos(t - rec_.tblr(0), b - rec_.tblr(2), k - 1));
  }
  int V(int l, int r, int k) const {
    return static_cast<int>(rec_.verPos(l - rec_.tblr(4), r - rec_.tblr(6), k - 1));
  }
  int orElse(int x, int fallback) const {
    if (x != 0) return x;
    ++cov_.fallbacks;
    return fallback;
  }
  // A range of 0 or 1 points has the single candidate hi.
  static std::vector<int> candidates(const Feature& f) {
    // An empty range also gives the single candidate hi. For example, lo 5, hi 4 gives {4}.
    if (f.hi - f.lo + 1 <= 1) return {f.hi};
    std::vector<int> all;
    for (int s = f.lo; s <= f.hi; ++s) all.push_back(s);
    return all;
  }
  // totals is never empty, because candidates always returns at least one entry.
  static double extreme(const std::vector<long long>& totals, bool upper) {
    return static_cast<double>(upper ? *std::max_element(totals.begin(), totals.end())
                                     : *std::min_element(totals.begin(), totals.end()));
  }
  void note(const Feature& f, bool upper) const {
    if (f.hi - f.lo + 1 <= 1) ++cov_.singleCandidate;
    if (f.hi == f.lo - 1) ++cov_.emptyRange;
    if (f.hi - f.lo + 1 >= 5) ++cov_.longRange;
    if (upper && f.to < f.from) ++cov_.reversedUpper;
  }

  // References: the record and the counters must outlive the Tables.
  const LinesRecord& rec_;
  Rays r_;
  Coverage& cov_;
};

struct Expected {
  arma::Col<double> ver, hor;  // not normalised
};

Expected bruteForce(const LinesRecord& rec, const arma::Col<long long>& state,
                    const arma::Col<double>& verWeights, const arma::Col<double>& horWeights, Coverage& cov) {
  // Only a weight > 0 picks the upper rule. Zero, negative and NaN (NaN > 0 is false) all pick the
  // lower one.
  const Tables tables(rec, raysOf(state), cov);
  Expected e{arma::Col<double>(7), arma::Col<double>(10)};
  for (int k = 0; k < 7; ++k) e.ver(k) = tables.verticalValue(k, verWeights(k) > 0);
  for (int k = 0; k < 10; ++k) e.hor(k) = tables.horizontalValue(k, horWeights(k) > 0);
  return e;
}

Expected bruteForce(const LinesRecord& rec, const arma::Col<long long>& state,
                    const arma::Col<double>& verWeights, const arma::Col<double>& horWeights) {
  Coverage ignored;
  return bruteForce(rec, state, verWeights, horWeights, ignored);
}

// A random set inside the initial tblr vector whose every feature stays inside
// the tables; an interval may be empty (last = first - 1).
arma::Col<long long> usableState(const LinesRecord& rec, std::mt19937& gen) {
  for (;;) {
    arma::Col<long long> state(8);
    for (arma::uword i = 0; i < 4; ++i) {
      const long long a = rec.tblr(2 * i);
      const long long b = rec.tblr(2 * i + 1);
      const long long first = std::uniform_int_distribution<long long>(a, b)(gen);
      state(2 * i) = first;
      // The last ray is drawn from max(a, first - 1)..b. With a = 2, b = 8 and first 5, it falls
      // in 4..8, so 4 leaves the interval empty.
      state(2 * i + 1) = std::uniform_int_distribution<long long>(std::max(a, first - 1), b)(gen);
    }
    Coverage ignored;
    // Rejection sampling: redraw until every feature's candidates and bounds stay inside the
    // tables.
    if (Tables(rec, raysOf(state), ignored).usable()) return state;
  }
}

void expectEntries(const arma::Col<double>& got, const arma::Col<double>& want, const char* name) {
  ASSERT_EQ(got.n_elem, want.n_elem) << name;
  for (arma::uword k = 0; k < want.n_elem; ++k) EXPECT_NEAR(got(k), want(k), kTolerance) << name << " " << k;
}

void expectNormalised(const Potentials& pot, const LinesRecord& rec, const Expected& e) {
  // Normalisation divides by the grand total of the raw cells.
  expectEntries(pot.verLinesPot, e.ver / static_cast<double>(arma::accu(rec.verCells)), "verLinesPot");
  expectEntries(pot.horLinesPot, e.hor / static_cast<double>(arma::accu(rec.horCells)), "horLinesPot");
}

arma::Col<double> filled(arma::uword n, double w) { return arma::Col<double>(n).fill(w); }

// ---- Values ----

TEST(SetLines, EveryEntryMatchesBruteForceUnderEveryKindOfWeight) {
  // One positive, zero, negative and NaN weight, covering both rules and the NaN comparison.
  const double kinds[] = {1.5, 0.0, -2.5, kNaN};
  Coverage cov;
  Potentials pot;
  for (unsigned seed = 500; seed < 530; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    LinesRecord rec = makeRecord(seed);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int trial = 0; trial < 4; ++trial) {
      arma::Col<long long> state = usableState(rec, gen);
      std::vector<std::pair<arma::Col<double>, arma::Col<double>>> weightSets;
      // Four uniform weight sets plus two mixed ones per state.
      for (double w : kinds) weightSets.emplace_back(filled(7, w), filled(10, w));
      for (int mixed = 0; mixed < 2; ++mixed) {
        arma::Col<double> ver(7), hor(10);
        for (double& w : ver) w = kinds[kind(gen)];
        for (double& w : hor) w = kinds[kind(gen)];
        weightSets.emplace_back(ver, hor);
      }
      for (auto& [verWeights, horWeights] : weightSets) {
        SCOPED_TRACE(testing::Message() << "state " << state.t() << "verWeights " << verWeights.t()
                                        << "horWeights " << horWeights.t());
        // pot is reused across calls, so an entry left over from an earlier call would fail the
        // comparison.
        pot.SetLines(rec.feat, state, verWeights, horWeights);
        expectNormalised(pot, rec, bruteForce(rec, state, verWeights, horWeights, cov));
      }
    }
  }
  EXPECT_GT(cov.fallbacks, 100);
  EXPECT_GT(cov.singleCandidate, 10);
  EXPECT_GT(cov.emptyRange, 10);
  EXPECT_GT(cov.zeroRule, 10);
  EXPECT_GT(cov.reversedUpper, 10);
  EXPECT_GT(cov.longRange, 100);
}

// One lit cell at (4, 5) in both tables, total 1. Candidates 4..5 of the left
// ray see it only from ray 5 (columns 4, 5); candidates 3..4 of the top ray
// only from ray 4 (rows 3, 4).
TEST(SetLines, SingleLitCellIsSeenOnlyFromTheStripBesideIt) {
  LinesRecord rec;
  rec.verCells = Cells(10, 10, arma::fill::zeros);
  rec.verCells(4, 5) = 1;
  rec.horCells = rec.verCells;
  rec.tblr = {2, 4, 6, 8, 3, 5, 6, 8};
  // Every derived position is missing, so derived features fall back to the interval rays.
  rec.horPos = arma::Cube<long long>(3, 3, 4, arma::fill::zeros);
  rec.verPos = arma::Cube<long long>(3, 3, 5, arma::fill::zeros);
  rec.load();
  arma::Col<long long> state{3, 4, 6, 8, 4, 5, 7, 8};
  Potentials pot;
  arma::Col<double> up7 = filled(7, 1), up10 = filled(10, 1);
  // Upper weights take the best candidate, which sees the one cell, giving 1 / 1.
  pot.SetLines(rec.feat, state, up7, up10);
  EXPECT_EQ(pot.verLinesPot(0), 1.0);
  EXPECT_EQ(pot.horLinesPot(0), 1.0);
  arma::Col<double> down7 = filled(7, -1), down10 = filled(10, -1);
  // Lower weights take the worst candidate, which misses the cell, giving 0.
  pot.SetLines(rec.feat, state, down7, down10);
  EXPECT_EQ(pot.verLinesPot(0), 0.0);
  EXPECT_EQ(pot.horLinesPot(0), 0.0);
}

// A table of ones (total 100) with every derived position missing, on a set
// whose top and bottom intervals cross (last top 6 > first bottom 4), as do
// left and right (last left 6 > first right 4).
TEST(SetLines, CrossedBoundsAreZeroOnlyInDerivedVerticalRowsUnderLowerBounds) {
  LinesRecord rec;
  rec.verCells = Cells(10, 10, arma::fill::ones);
  rec.horCells = rec.verCells;
  rec.tblr = {2, 6, 4, 8, 3, 6, 4, 8};
  rec.horPos = arma::Cube<long long>(5, 5, 4, arma::fill::zeros);
  rec.verPos = arma::Cube<long long>(4, 5, 5, arma::fill::zeros);
  rec.load();
  arma::Col<long long> state{2, 6, 4, 8, 3, 6, 4, 8};
  Potentials pot;
  arma::Col<double> down7 = filled(7, -1), down10 = filled(10, -1);
  pot.SetLines(rec.feat, state, down7, down10);
  // Rows 6..4 reversed: -(2 rows x 2 columns); rows 1, 2, 4, 5 cross and give 0.
  const arma::Col<double> ver{-0.04, 0, 0, -0.04, 0, 0, -0.04};
  // Columns 6..4 reversed: -(2 columns x 2 rows); rows 5..8 run 8..4: -(4 x 2).
  const arma::Col<double> hor{-0.04, -0.04, -0.04, -0.04, -0.04, -0.08, -0.08, -0.08, -0.08, -0.04};
  expectEntries(pot.verLinesPot, ver, "verLinesPot");
  expectEntries(pot.horLinesPot, hor, "horLinesPot");

  // Under an upper bound, derived rows that cross (7 down to 5) keep their
  // reversed totals.
  rec.horPos(0, 0, 1) = 7;  // H(2, 4, 2): top of rows 1 and 5
  rec.horPos(4, 4, 2) = 5;  // H(6, 8, 3): bottom of rows 1 and 5
  rec.load();
  arma::Col<double> up7 = filled(7, 1), up10 = filled(10, 1);
  // Upper weights now read rows 7 down to 5 for features 1 and 5. These run backwards and keep
  // their negative totals.
  pot.SetLines(rec.feat, state, up7, up10);
  EXPECT_NEAR(pot.verLinesPot(1), -0.04, kTolerance);
  EXPECT_NEAR(pot.verLinesPot(5), -0.04, kTolerance);
}

TEST(SetLines, StateEntriesAreCutToThirtyTwoBits) {
  const unsigned seed = 77;
  SCOPED_TRACE(seed);
  LinesRecord rec = makeRecord(seed);
  std::mt19937 gen(seed);
  arma::Col<long long> state = usableState(rec, gen);
  arma::Col<double> verWeights{1, -1, 0, 2, kNaN, -3, 1};
  arma::Col<double> horWeights{-1, 1, 0, 2, kNaN, -3, 1, 1, -1, 1};
  Potentials base;
  base.SetLines(rec.feat, state, verWeights, horWeights);
  // Every entry moves by a multiple of 2^32 in either direction, leaving its low 32 bits
  // unchanged. Identical outputs show that only those bits are read.
  const long long wrap = 1LL << 32;
  arma::Col<long long> shifted =
      state + arma::Col<long long>{wrap, -wrap, 3 * wrap, -5 * wrap, 7 * wrap, wrap, -wrap, 1000 * wrap};
  Potentials pot;
  pot.SetLines(rec.feat, shifted, verWeights, horWeights);
  EXPECT_TRUE(arma::all(pot.verLinesPot == base.verLinesPot));
  EXPECT_TRUE(arma::all(pot.horLinesPot == base.horLinesPot));
}

// ---- Failures ----

struct Fixture {
  LinesRecord rec;
  arma::Col<long long> state;
  // Positive, negative, zero and NaN weights, so both rules run in one call.
  arma::Col<double> verWeights{1, -1, 0, 2, kNaN, -3, 1};
  arma::Col<double> horWeights{-1, 1, 0, 2, kNaN, -3, 1, 1, -1, 1};

  void run(Potentials& pot) { pot.SetLines(rec.feat, state, verWeights, horWeights); }
};

Fixture makeFixture() {
  const unsigned seed = 9090;
  Fixture fx{makeRecord(seed), {}};
  std::mt19937 gen(seed);
  fx.state = usableState(fx.rec, gen);
  return fx;
}

TEST(SetLines, ShortStateThrowsWithBothVectorsReset) {
  Fixture fx = makeFixture();
  fx.state.resize(7);
  Potentials pot;
  // Vectors of the wrong size are set up before the call. The checks below expect SetLines to
  // resize them to 7 and 10 and zero them before it throws.
  pot.verLinesPot = filled(3, 5);
  pot.horLinesPot = filled(2, 5);
  expectArmaError([&] { fx.run(pot); }, kMatBounds);
  EXPECT_EQ(pot.verLinesPot.n_elem, 7u);
  EXPECT_EQ(pot.horLinesPot.n_elem, 10u);
  EXPECT_TRUE(pot.verLinesPot.is_zero());
  EXPECT_TRUE(pot.horLinesPot.is_zero());
}

TEST(SetLines, ShortWeightsKeepEarlierEntriesUnnormalised) {
  const Fixture fx = makeFixture();
  const Expected e = bruteForce(fx.rec, fx.state, fx.verWeights, fx.horWeights);
  // verDone and horDone count the entries computed before the throw. Vertical weights of 4 fill
  // entries 0..3 and never reach horizontal; horizontal weights of 6 fill 0..5 after all seven
  // verticals.
  const struct { arma::uword verLength, horLength, verDone, horDone; } cases[] = {
      {4, 10, 4, 0},
      {0, 10, 0, 0},
      {7, 6, 7, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "weights " << c.verLength << ", " << c.horLength);
    Fixture run = makeFixture();
    run.verWeights.resize(c.verLength);
    run.horWeights.resize(c.horLength);
    Potentials pot;
    expectArmaError([&] { run.run(pot); },
                    kMatBounds);
    arma::Col<double> ver = e.ver, hor = e.hor;
    // Unreached entries stay zero, and reached ones stay raw, because the throw comes before
    // normalisation.
    ver.tail(7 - c.verDone).zeros();
    hor.tail(10 - c.horDone).zeros();
    expectEntries(pot.verLinesPot, ver, "verLinesPot");
    expectEntries(pot.horLinesPot, hor, "horLinesPot");
  }
}

TEST(SetLines, SmallerVerticalAccumulatorFailsAtTheNormaliser) {
  Fixture fx = makeFixture();
  // Every bound of the set stays at or below 14, so only the total is missing.
  fx.rec.verCells = fx.rec.verCells.rows(0, kRows - 2);
  fx.rec.load();
  const Expected e = bruteForce(fx.rec, fx.state, fx.verWeights, fx.horWeights);
  Potentials pot;
  expectArmaError([&] { fx.run(pot); }, kMatBounds);
  expectEntries(pot.verLinesPot, e.ver, "verLinesPot");
  expectEntries(pot.horLinesPot, e.hor, "horLinesPot");
}

TEST(SetLines, ZeroGrandTotalGivesInfinitiesAndNaN) {
  Fixture fx = makeFixture();
  // Cell (0, 0) lies in no strip; it cancels the vertical total.
  fx.rec.verCells(0, 0) = -arma::accu(fx.rec.verCells);
  fx.rec.load();
  fx.verWeights = {1, -1, -1, 1, -1, -1, -1};
  const Expected e = bruteForce(fx.rec, fx.state, fx.verWeights, fx.horWeights);
  Potentials pot;
  fx.run(pot);
  int infinite = 0;
  for (arma::uword k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    if (e.ver(k) == 0) {
      EXPECT_TRUE(std::isnan(pot.verLinesPot(k)));
    } else {
      // A nonzero raw total divided by zero takes the total's sign.
      EXPECT_EQ(pot.verLinesPot(k), std::copysign(INFINITY, e.ver(k)));
      ++infinite;
    }
  }
  EXPECT_GT(infinite, 0);
  expectEntries(pot.horLinesPot, e.hor / static_cast<double>(arma::accu(fx.rec.horCells)), "horLinesPot");
}

// Headroom for AddressSpaceCap while cases that could request huge sizes run.
constexpr unsigned long long kHeadroom = 512ULL << 20;

TEST(SetLines, RangeRunningBackByTwoOrMoreThrowsSizeError) {
  const struct { const char* what; arma::uword first, last; long long from, to; } cases[] = {
      {"left 5..3", 4, 5, 5, 3},
      {"left across the whole int range, backwards", 4, 5, INT_MAX, INT_MIN},
      {"top 6..4, after every vertical feature", 0, 1, 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx = makeFixture();
    // The cases rewrite left first and last (entries 4, 5) or top first and last (0, 1).
    fx.state(c.first) = c.from;
    fx.state(c.last) = c.to;
    Potentials pot;
    const AddressSpaceCap cap(kHeadroom);
    // A range two or more behind its start must fail with the size error, not an element error.
    expectArmaError([&] { fx.run(pot); }, kSizeTooLarge);
  }
}

// Candidate positions below 2 or beyond the table, however far, are refused by
// the lookup's bounds test, without building a column of up to 2^32 entries.
TEST(SetLines, CandidatesOutsideTheTableThrowElemError) {
  const struct { const char* what; long long lf, ll; } cases[] = {
      {"position 1", 1, 3},
      {"lf = ll = 1", 1, 1},
      {"up to INT_MAX", 2, INT_MAX},
      {"from INT_MIN", INT_MIN, 5},
      {"the whole int range", INT_MIN, INT_MAX},
      {"INT_MAX alone", INT_MAX, INT_MAX},
      {"INT_MIN alone", INT_MIN, INT_MIN},
      {"one past the table", kCols, kCols},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx = makeFixture();
    // Left interval entries. Its candidates index columns of the 15-column table, so kCols is one
    // past the last.
    fx.state(4) = c.lf;
    fx.state(5) = c.ll;
    Potentials pot;
    const AddressSpaceCap cap(kHeadroom);
    expectArmaError([&] { fx.run(pot); }, kElemBounds);
  }
}

TEST(SetLines, DerivedPositionsAreUsedAsStored) {
  const struct { const char* what; bool horizontalCube; arma::uword slice; long long value; } cases[] = {
      // Vrange(1) = 1..1: candidate 1 reads column -1.
      {"derived candidate 1", false, 0, 1},
      // Hrange(1) = 1..1 on the horizontal lookups.
      {"derived horizontal candidate 1", true, 0, 1},
      // A negative position is not missing: u = -1 reads row -2.
      {"negative derived bound", true, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx = makeFixture();
    (c.horizontalCube ? fx.rec.horPos : fx.rec.verPos).slice(c.slice).fill(c.value);
    fx.rec.load();
    // All weights are 1, so every feature uses the upper rule and reads the derived positions.
    fx.verWeights.fill(1);
    fx.horWeights.fill(1);
    Potentials pot;
    expectArmaError([&] { fx.run(pot); }, kElemBounds);
  }
}

}  // namespace
