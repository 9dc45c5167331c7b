#include "fieldpot/Potentials.h"

#include <algorithm>

#include "fieldpot/PotentialsHelpFunctions.h"
#include "fieldpot/SetRectangles.h"

namespace {

using IndexCol = arma::Col<unsigned long long>;

// An int position as an index-column entry, widened with its sign: -1 becomes
// 2^64 - 1, which the lookup's bounds test refuses.
unsigned long long indexEntry(long long position) { return static_cast<unsigned long long>(position); }

// Derived position `slice` of the ray pair (i, j), cut to 32 bits like every
// ray position, or `fallback` where there is none: slice 0 names the pair's own
// rays rather than a derived one, and a 0 in the cube marks a missing position.
int derivedOr(const arma::Cube<long long>& cube, int i, int j, const arma::Col<long long>& tblr,
              int slice, int fallback) {
  if (slice == 0) {
    return fallback;
  }
  const int position = toRayPos(getRayPosFromCR(cube, i, j, tblr, slice));
  return position != 0 ? position : fallback;
}

// Line totals of the two-cell-wide strips along every candidate ray of a
// range. The working columns live as long as one SetLines call and are re-set
// in place for each feature: Armadillo keeps up to 16 entries inline and keeps
// a larger allocation when a column is re-sized, so a call allocates little.
class StripLookup {
public:
  // Rows u..v-1 and columns s-1, s (0-based) for each candidate s in lo..hi.
  const arma::Col<double>& alongVertical(const arma::Mat<long long>& A, int u, int v, int lo, int hi) {
    setBound(first_, u);
    setBound(second_, v);
    setCandidates(lo, hi, A.n_cols);
    accumLookUpLines(totals_, A, first_, second_, candidates_, companions_);
    return totals_;
  }

  // Rows s-1, s (0-based) and columns p..q-1 for each candidate s in lo..hi.
  const arma::Col<double>& alongHorizontal(const arma::Mat<long long>& A, int lo, int hi, int p, int q) {
    setCandidates(lo, hi, A.n_rows);
    setBound(first_, p);
    setBound(second_, q);
    accumLookUpLines(totals_, A, candidates_, companions_, first_, second_);
    return totals_;
  }

private:
  static void setBound(IndexCol& column, int position) {
    column.set_size(1);
    column(0) = indexEntry(position);
  }

  // Candidate column: s - 1 for each candidate s in lo..hi; its companion holds
  // s + 1. Position arithmetic is done in 64 bits so that no int overflows.
  //  - hi = lo or hi = lo - 1 gives the one candidate hi.
  //  - hi two or more below lo gives a negative point count, which widened
  //    asks for a column of nearly 2^64 entries; Armadillo refuses it
  //    ("arma::memory::acquire(): requested size is too large") before
  //    allocating anything.
  //  - A range longer than the table (`extent` rows or columns) cannot fit in
  //    it, as usable candidates lie in 2..extent-1, so one of its two ends lies
  //    outside; those two ends alone make the lookup refuse it with its bounds
  //    error, without a column of up to 2^32 entries.
  void setCandidates(int lo, int hi, arma::uword extent) {
    const long long first = static_cast<long long>(lo) - 1;
    const long long last = static_cast<long long>(hi) - 1;
    const long long count = last - first + 1;
    arma::uword points = static_cast<arma::uword>(count);
    if (count == 0) {
      points = 1;
    } else if (count > 0 && points > extent) {
      points = 2;
    }
    candidates_.set_size(points);
    companions_.set_size(points);
    for (arma::uword j = 0; j < points; ++j) {
      const unsigned long long entry = indexEntry(j + 1 < points ? first + static_cast<long long>(j) : last);
      candidates_(j) = entry;
      companions_(j) = entry + 2;
    }
  }

  IndexCol candidates_;
  IndexCol companions_;
  IndexCol first_;
  IndexCol second_;
  arma::Col<double> totals_;
};

// The largest (upper) or smallest total of a lookup. Four running values, not
// one: a single chain of comparisons makes each wait for the one before, and
// as totals are never NaN the result is the same.
double extremeOf(const arma::Col<double>& totals, bool upper) {
  const arma::uword n = totals.n_elem;
  if (n < 4) {
    return upper ? totals.max() : totals.min();
  }
  double best[4] = {totals(0), totals(1), totals(2), totals(3)};
  arma::uword i = 4;
  for (; i + 4 <= n; i += 4) {
    for (int lane = 0; lane < 4; ++lane) {
      const double value = totals(i + lane);
      best[lane] = upper ? std::max(best[lane], value) : std::min(best[lane], value);
    }
  }
  for (; i < n; ++i) {
    best[0] = upper ? std::max(best[0], totals(i)) : std::min(best[0], totals(i));
  }
  return upper ? std::max(std::max(best[0], best[1]), std::max(best[2], best[3]))
               : std::min(std::min(best[0], best[1]), std::min(best[2], best[3]));
}

// Slices of the derived positions that shape each feature; 0 stands for the
// set's own boundary rays.
struct VerticalFeature {
  int topSlice;          // u from the horizontal cube
  int bottomSlice;       // v from the horizontal cube
  bool zeroWhenCrossed;  // lower bound of a line between derived rows that cross
};
// Rows 1..5 take their candidates from the vertical cube's slice k.
constexpr VerticalFeature kVertical[7] = {
    {0, 0, false}, {2, 3, true}, {1, 4, true}, {0, 0, false},
    {1, 4, true},  {2, 3, true}, {0, 0, false},
};

struct HorizontalFeature {
  int rangeSlice;  // candidates from the horizontal cube (rows 1..8)
  int leftSlice;   // p from the vertical cube
  int rightSlice;  // q from the vertical cube
};
constexpr HorizontalFeature kHorizontal[10] = {
    {0, 0, 0}, {1, 0, 2}, {2, 0, 1}, {3, 0, 1}, {4, 0, 2},
    {1, 4, 0}, {2, 5, 0}, {3, 5, 0}, {4, 4, 0}, {0, 0, 0},
};

}  // namespace

void Potentials::SetLines(ImageFeat& feat, arma::Col<long long>& state, arma::Col<double>& verWeights,
                          arma::Col<double>& horWeights) {
  const arma::Mat<long long>& horAccum = feat.GetVpHorLinesAccum();
  const arma::Mat<long long>& verAccum = feat.GetVpVerLinesAccum();
  const arma::Cube<long long>& horPos = feat.GetHorRayPos();
  const arma::Cube<long long>& verPos = feat.GetVerRayPos();
  const arma::Col<long long>& tblr = feat.GetInitialTblr();
  verLinesPot.zeros(7);
  horLinesPot.zeros(10);

  const int tFirst = toRayPos(state(0));
  const int tLast = toRayPos(state(1));
  const int bFirst = toRayPos(state(2));
  const int bLast = toRayPos(state(3));
  const int lFirst = toRayPos(state(4));
  const int lLast = toRayPos(state(5));
  const int rFirst = toRayPos(state(6));
  const int rLast = toRayPos(state(7));

  const auto H = [&](int t, int b, int slice, int fallback) {
    return derivedOr(horPos, t, b, tblr, slice, fallback);
  };
  const auto V = [&](int l, int r, int slice, int fallback) {
    return derivedOr(verPos, l, r, tblr, slice, fallback);
  };

  StripLookup strips;

  // An upper bound takes the widest extent the set allows (first top to last
  // bottom), a lower bound the narrowest (last top to first bottom).
  for (int k = 0; k < 7; ++k) {
    const VerticalFeature& f = kVertical[k];
    int lo = lFirst;
    int hi = lLast;
    if (k == 6) {
      lo = rFirst;
      hi = rLast;
    } else if (k > 0) {
      lo = V(lFirst, rFirst, k, lFirst);
      hi = V(lLast, rLast, k, rLast);
    }
    const bool upper = verWeights(k) > 0;
    int u = 0;
    int v = 0;
    if (upper) {
      u = H(tFirst, bFirst, f.topSlice, tFirst);
      v = H(tLast, bLast, f.bottomSlice, bLast);
    } else {
      u = H(tLast, bLast, f.topSlice, tLast);
      v = H(tFirst, bFirst, f.bottomSlice, bFirst);
    }
    const arma::Col<double>& totals = strips.alongVertical(verAccum, u, v, lo, hi);
    verLinesPot(k) = extremeOf(totals, upper);
    if (!upper && f.zeroWhenCrossed && v < u) {
      verLinesPot(k) = 0;
    }
  }

  // Likewise from left to right. A missing derived left end falls back onto
  // the last right ray, collapsing that segment there.
  for (int k = 0; k < 10; ++k) {
    const HorizontalFeature& f = kHorizontal[k];
    int lo = tFirst;
    int hi = tLast;
    if (k == 9) {
      lo = bFirst;
      hi = bLast;
    } else if (k > 0) {
      lo = H(tFirst, bFirst, f.rangeSlice, tFirst);
      hi = H(tLast, bLast, f.rangeSlice, bLast);
    }
    const bool upper = horWeights(k) > 0;
    int p = 0;
    int q = 0;
    if (upper) {
      p = V(lFirst, rFirst, f.leftSlice, f.leftSlice != 0 ? rLast : lFirst);
      q = V(lLast, rLast, f.rightSlice, rLast);
    } else {
      p = V(lLast, rLast, f.leftSlice, f.leftSlice != 0 ? rLast : lLast);
      q = V(lFirst, rFirst, f.rightSlice, rFirst);
    }
    const arma::Col<double>& totals = strips.alongHorizontal(horAccum, lo, hi, p, q);
    horLinesPot(k) = extremeOf(totals, upper);
  }

  // Both grand totals are read at the horizontal accumulator's last entry.
  const arma::uword lastRow = lastIndex(horAccum.n_rows);
  const arma::uword lastCol = lastIndex(horAccum.n_cols);
  const double verTotal = static_cast<double>(verAccum(lastRow, lastCol));
  const double horTotal = static_cast<double>(horAccum(lastRow, lastCol));
  verLinesPot /= verTotal;
  horLinesPot /= horTotal;
}
