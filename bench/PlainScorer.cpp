/*
 * Computes NodeScorer's bound with raw pointer reads. The constructor takes non-owning views of
 * the record's accumulators and ray-position cubes, with cube origins taken from the initial tblr
 * vector. Bound cuts a tblr vector to ray positions and adds the grass, lines, ellipsis and loss
 * terms in a fixed order. Each term is built from four-corner rectangle sums of the accumulators,
 * and each weight's sign picks the extreme that term is read at.
 */
#include "bench/PlainScorer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fieldpot/PotentialsHelpFunctions.h"

namespace fieldpot {

namespace {

using Table = PlainScorer::Table;
using Cube = PlainScorer::Cube;

Table tableOf(const arma::Mat<long long>& A) {
  return {A.memptr(), static_cast<long long>(A.n_rows), static_cast<long long>(A.n_cols)};
}

// sliceSize is rows times columns, so 1-based slice s starts at (s - 1) * sliceSize; the origins
// shift absolute ray numbers to cube indices.
Cube cubeOf(const arma::Cube<long long>& C, long long rowOrigin, long long colOrigin) {
  return {C.memptr(), static_cast<long long>(C.n_rows), static_cast<long long>(C.n_rows * C.n_cols),
          rowOrigin, colOrigin};
}

// Four-corner value of rows r0..r1-1, columns c0..c1-1, in wrapping 64 bits.
long long corners(const Table& A, long long r0, long long r1, long long c0, long long c1) {
  // Unsigned arithmetic lets intermediate overflow wrap rather than be undefined; the cast back
  // gives the wrapped signed total. The reads at r0 - 1 and c0 - 1 need r0 and c0 of at least 1.
  const std::uint64_t sum = static_cast<std::uint64_t>(A(r1 - 1, c1 - 1)) +
                            static_cast<std::uint64_t>(A(r0 - 1, c0 - 1)) -
                            static_cast<std::uint64_t>(A(r1 - 1, c0 - 1)) -
                            static_cast<std::uint64_t>(A(r0 - 1, c1 - 1));
  return static_cast<long long>(sum);
}

// accumLookUp: 0 for an empty range, else the four-corner value cut to 32 bits.
int rect(const Table& A, int r0, int r1, int c0, int c1) {
  // Returning before any read keeps crossed or empty bounds from indexing outside the rectangle.
  if (r0 >= r1 || c0 >= c1) return 0;
  return toRayPos(corners(A, r0, r1, c0, c1));
}

// Largest (upper) or smallest four-corner total of the two-cell strips along
// the candidates lo..hi (just hi when hi = lo - 1): rows u..v-1 and columns
// s-1, s for a vertical strip, rows s-1, s and columns u..v-1 otherwise.
double bestStrip(const Table& A, bool vertical, int u, int v, int lo, int hi, bool upper) {
  double best = upper ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // Starting at std::min(lo, hi) means any hi below lo runs the loop once, at s = hi, instead of
  // not at all.
  for (long long s = std::min(lo, hi); s <= hi; ++s) {
    const long long total = vertical ? corners(A, u, v, s - 1, s + 1) : corners(A, s - 1, s + 1, u, v);
    const double value = static_cast<double>(total);
    best = upper ? std::max(best, value) : std::min(best, value);
  }
  return best;
}

// A derived position of 0 means there is none, so the caller's fallback bound stands in.
int orElse(int position, int fallback) { return position != 0 ? position : fallback; }

}  // namespace

int PlainScorer::Cube::operator()(int p, int q, int slice) const {
  // Example: p = rowOrigin, q = colOrigin and slice 1 read mem[0], the cube's first entry.
  return toRayPos(mem[(p - rowOrigin) + (q - colOrigin) * rows + (slice - 1) * sliceSize]);
}

PlainScorer::PlainScorer(const ImageFeat& feat, const Weights& weights) : weights_(weights) {
  // The record's accessors are non-const only; they hand out its members and
  // nothing is written through them here.
  ImageFeat& record = const_cast<ImageFeat&>(feat);
  grass_ = tableOf(record.GetGrassAccum());
  nonGrass_ = tableOf(record.GetNonGrassAccum());
  horLines_ = tableOf(record.GetVpHorLinesAccum());
  verLines_ = tableOf(record.GetVpVerLinesAccum());
  ellipsis_ = tableOf(record.GetEllipsisAccum());
  circle_ = tableOf(record.GetCircleAccum());
  field_ = tableOf(record.GetFieldAccum());
  nonField_ = tableOf(record.GetNonFieldAccum());
  const arma::Col<long long>& tblr = record.GetInitialTblr();
  horPos_ = cubeOf(record.GetHorRayPos(), tblr(0), tblr(2));
  verPos_ = cubeOf(record.GetVerRayPos(), tblr(4), tblr(6));
  horEllipsis_ = cubeOf(record.GetHorRayPosEllipsis(), tblr(0), tblr(2));
  verEllipsis_ = cubeOf(record.GetVerRayPosEllipsis(), tblr(4), tblr(6));
  // A term whose weights are all zero is never evaluated by Bound; the loss is governed by useLoss
  // instead.
  useGrass_ = arma::any(weights_.grass != 0.0);
  useLines_ = arma::any(weights_.verLines != 0.0) || arma::any(weights_.horLines != 0.0);
  useEllipsis_ = arma::any(weights_.ellipsis != 0.0);
}

double PlainScorer::Bound(const arma::Col<long long>& tblr) const {
  const long long* entries = tblr.memptr();
  int ray[8];
  for (int i = 0; i < 8; ++i) ray[i] = toRayPos(entries[i]);
  // The sums in NodeScorer's order, so that the value is the same bit for bit.
  double sum = 0.0;
  if (useGrass_) sum += grass(ray);
  if (useLines_) sum += lines(ray);
  if (useEllipsis_) sum += ellipsis(ray);
  if (weights_.useLoss) sum += loss(ray);
  // A NaN sum, for instance from a zero total, becomes the lowest possible value.
  return std::isnan(sum) ? -std::numeric_limits<double>::infinity() : sum;
}

double PlainScorer::grass(const int* ray) const {
  const double* w = weights_.grass.memptr();
  const double totalG = static_cast<double>(grass_(grass_.rows - 1, nonGrass_.cols - 1));
  const double totalN = static_cast<double>(nonGrass_(grass_.rows - 1, nonGrass_.cols - 1));
  // The outer rectangle spans top-first to bottom-last and left-first to right-last, the largest
  // layout of the set; the inner one spans the last-to-first bounds, the smallest.
  const auto outer = [&](const Table& A) { return rect(A, ray[0], ray[3], ray[4], ray[7]); };
  const auto inner = [&](const Table& A) { return rect(A, ray[1], ray[2], ray[5], ray[6]); };
  double pot[4];
  // A positive weight takes each potential at the extreme where it is largest, a negative one
  // where it is smallest. pot[0] and pot[3] grow with the rectangle; pot[1] and pot[2] shrink as
  // it grows.
  pot[0] = (w[0] > 0 ? outer(grass_) : inner(grass_)) / totalG;
  pot[1] = (totalN - (w[1] > 0 ? inner(nonGrass_) : outer(nonGrass_))) / totalN;
  pot[2] = (totalG - (w[2] > 0 ? inner(grass_) : outer(grass_))) / totalG;
  pot[3] = (w[3] > 0 ? outer(nonGrass_) : inner(nonGrass_)) / totalN;
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    // Skipping zero weights keeps a NaN potential of an unused entry out of the sum, since 0 * NaN
    // is NaN.
    if (w[k] != 0.0) sum += w[k] * pot[k];
  }
  return sum;
}

double PlainScorer::lines(const int* ray) const {
  const int tf = ray[0], tl = ray[1], bf = ray[2], bl = ray[3];
  const int lf = ray[4], ll = ray[5], rf = ray[6], rl = ray[7];
  const auto H = [&](int t, int b, int slice, int fallback) {
    // Slice 0 means the feature uses the raw bound itself, with no derived ray position.
    return slice == 0 ? fallback : orElse(horPos_(t, b, slice), fallback);
  };
  const auto V = [&](int l, int r, int slice, int fallback) {
    return slice == 0 ? fallback : orElse(verPos_(l, r, slice), fallback);
  };
  const double verTotal = static_cast<double>(verLines_(horLines_.rows - 1, horLines_.cols - 1));
  const double horTotal = static_cast<double>(horLines_(horLines_.rows - 1, horLines_.cols - 1));

  // Slices of the row bounds u, v per vertical feature, and whether a crossed
  // lower bound counts 0.
  static constexpr int kTop[7] = {0, 2, 1, 0, 1, 2, 0};
  static constexpr int kBottom[7] = {0, 3, 4, 0, 4, 3, 0};
  const double* wv = weights_.verLines.memptr();
  double verSum = 0.0;
  // Features 0 and 6 scan the raw left and right intervals; the others scan derived column
  // positions between the left and right rays.
  for (int k = 0; k < 7; ++k) {
    int lo = lf, hi = ll;
    if (k == 6) {
      lo = rf;
      hi = rl;
    } else if (k > 0) {
      lo = V(lf, rf, k, lf);
      hi = V(ll, rl, k, rl);
    }
    const bool upper = wv[k] > 0;
    // A positive weight takes the widest row span (first top to last bottom), a negative one the
    // narrowest.
    const int u = upper ? H(tf, bf, kTop[k], tf) : H(tl, bl, kTop[k], tl);
    const int v = upper ? H(tl, bl, kBottom[k], bl) : H(tf, bf, kBottom[k], bf);
    double pot = bestStrip(verLines_, true, u, v, lo, hi, upper);
    // With a negative weight and derived row bounds, crossed bounds (v < u) count 0 instead of the
    // smallest strip.
    if (!upper && kTop[k] != 0 && v < u) pot = 0;
    pot /= verTotal;
    if (wv[k] != 0.0) verSum += wv[k] * pot;
  }

  // Slices of the candidates and of the column bounds p, q per horizontal
  // feature.
  static constexpr int kRange[10] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 0};
  static constexpr int kLeft[10] = {0, 0, 0, 0, 0, 4, 5, 5, 4, 0};
  static constexpr int kRight[10] = {0, 2, 1, 1, 2, 0, 0, 0, 0, 0};
  const double* wh = weights_.horLines.memptr();
  double horSum = 0.0;
  for (int k = 0; k < 10; ++k) {
    // Feature 0 scans the top interval and feature 9 the bottom one; the others scan derived row
    // positions between the top and bottom rays.
    int lo = tf, hi = tl;
    if (k == 9) {
      lo = bf;
      hi = bl;
    } else if (k > 0) {
      lo = H(tf, bf, kRange[k], tf);
      hi = H(tl, bl, kRange[k], bl);
    }
    const bool upper = wh[k] > 0;
    const int p = upper ? V(lf, rf, kLeft[k], kLeft[k] != 0 ? rl : lf) : V(ll, rl, kLeft[k], kLeft[k] != 0 ? rl : ll);
    const int q = upper ? V(ll, rl, kRight[k], rl) : V(lf, rf, kRight[k], rf);
    const double pot = bestStrip(horLines_, false, p, q, lo, hi, upper) / horTotal;
    if (wh[k] != 0.0) horSum += wh[k] * pot;
  }
  return verSum + horSum;
}

double PlainScorer::ellipsis(const int* ray) const {
  struct Layout {
    int top, bottom, left, right;
  };
  const Layout low{ray[0], ray[2], ray[4], ray[6]};
  const Layout high{ray[1], ray[3], ray[5], ray[7]};
  // Column edges per entry: the cube (0: vertical ray positions, 1: vertical
  // ellipsis) and slice of outer start, inner start, inner end, outer end.
  static constexpr int kCube[3][4] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 0}};
  static constexpr int kSlice[3][4] = {{2, 2, 1, 2}, {3, 4, 5, 6}, {7, 8, 4, 4}};
  struct Span {
    int outerStart, outerEnd, innerStart, innerEnd;
  };
  // Edges e[0..3] (outer start, inner start, inner end, outer end) as read
  // for one branch, combined like the library does.
  const auto combine = [](bool upper, const int* e) {
    // For an upper bound the outer span is the union of both edge readings and the inner span runs
    // e[1]..e[2]. For a lower bound the outer span runs e[0]..e[3] and the inner span is their
    // intersection.
    if (upper) return Span{std::min(e[0], e[1]), std::max(e[3], e[2]), e[1], e[2]};
    return Span{e[0], e[3], std::max(e[0], e[1]), std::min(e[2], e[3])};
  };
  const double* w = weights_.ellipsis.memptr();
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const Table& A = k == 1 ? circle_ : ellipsis_;
    const bool upper = w[k] > 0;
    const Layout& first = upper ? low : high;
    const Layout& second = upper ? high : low;
    int rowEdge[4], colEdge[4];
    for (int e = 0; e < 4; ++e) {
      // Edges 0 and 2 come from the first layout and edges 1 and 3 from the second; which layout
      // is first follows the weight's sign.
      const Layout& x = (e == 0 || e == 2) ? first : second;
      rowEdge[e] = horEllipsis_(x.top, x.bottom, e + 1);
      const Cube& cube = kCube[k][e] == 0 ? verPos_ : verEllipsis_;
      colEdge[e] = cube(x.left, x.right, kSlice[k][e]);
    }
    const Span rows = combine(upper, rowEdge);
    const Span cols = combine(upper, colEdge);
    const long long outer = rect(A, rows.outerStart, rows.outerEnd, cols.outerStart, cols.outerEnd);
    const long long inner = rect(A, rows.innerStart, rows.innerEnd, cols.innerStart, cols.innerEnd);
    const long long total = A(ellipsis_.rows - 1, ellipsis_.cols - 1);
    // A zero or negative total gives a potential of 0 instead of a division.
    const double pot = total > 0 ? static_cast<double>(outer - inner) / static_cast<double>(total) : 0.0;
    if (w[k] != 0.0) sum += w[k] * pot;
  }
  return sum;
}

double PlainScorer::loss(const int* ray) const {
  // The loss is 2 minus the share of field inside the smallest layout minus the share of non-field
  // outside the largest one. Example: field 80 of 100 inside and non-field 10 of 50 inside give 2
  // - 0.8 - 0.8 = 0.4.
  const int totalF = toRayPos(field_(field_.rows - 1, field_.cols - 1));
  const int totalN = toRayPos(nonField_(field_.rows - 1, field_.cols - 1));
  const int fieldInside = rect(field_, ray[1], ray[2], ray[5], ray[6]);
  const int nonFieldInside = rect(nonField_, ray[0], ray[3], ray[4], ray[7]);
  // The subtraction is done in long long, so it cannot overflow int.
  const long long nonFieldOutside = static_cast<long long>(totalN) - nonFieldInside;
  return 2.0 - static_cast<double>(fieldInside) / static_cast<double>(totalF) -
         static_cast<double>(nonFieldOutside) / static_cast<double>(totalN);
}

}  // namespace fieldpot
