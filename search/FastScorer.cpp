#include "search/FastScorer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fieldpot/PotentialsHelpFunctions.h"

namespace fieldpot {

namespace {

// Column-major view of an accumulator.
struct Table {
  const long long* mem;
  long long rows, cols;
  long long operator()(long long i, long long j) const { return mem[i + j * rows]; }
};

// A ray-position cube with the interval origins of its two rays.
struct Cube {
  const long long* mem;
  long long rows, cols, sliceSize;
  long long rowOrigin, colOrigin;
  bool Holds(int p, int q) const {
    return p - rowOrigin >= 0 && p - rowOrigin < rows && q - colOrigin >= 0 && q - colOrigin < cols;
  }
  // Derived position `slice` (1-based) of the pair (p, q), cut to 32 bits;
  // Holds(p, q) and the slice count were checked.
  int operator()(int p, int q, int slice) const {
    return toRayPos(mem[(p - rowOrigin) + (q - colOrigin) * rows + (slice - 1) * sliceSize]);
  }
};

Table tableOf(const arma::Mat<long long>& A) {
  return {A.memptr(), static_cast<long long>(A.n_rows), static_cast<long long>(A.n_cols)};
}

Cube cubeOf(const arma::Cube<long long>& C, long long rowOrigin, long long colOrigin) {
  return {C.memptr(), static_cast<long long>(C.n_rows), static_cast<long long>(C.n_cols),
          static_cast<long long>(C.n_rows * C.n_cols), rowOrigin, colOrigin};
}

// Four-corner value of rows r0..r1-1, columns c0..c1-1, in wrapping 64 bits,
// as accumLookUp adds it.
long long corners(const Table& A, long long r0, long long r1, long long c0, long long c1) {
  const std::uint64_t sum = static_cast<std::uint64_t>(A(r1 - 1, c1 - 1)) +
                            static_cast<std::uint64_t>(A(r0 - 1, c0 - 1)) -
                            static_cast<std::uint64_t>(A(r1 - 1, c0 - 1)) -
                            static_cast<std::uint64_t>(A(r0 - 1, c1 - 1));
  return static_cast<long long>(sum);
}

int orElse(int position, int fallback) { return position != 0 ? position : fallback; }

// Table reads of one call. Every lookup checks its bounds before it reads;
// a failed check clears `ok` and reads nothing, and the call's value is then
// thrown away.
struct Reader {
  bool ok = true;

  bool Inside(long long first, long long last, long long size) {
    ok = ok && first >= 0 && last < size;
    return ok;
  }

  // accumLookUp: 0 for an empty range, else the four-corner value cut to 32
  // bits.
  int Rect(const Table& A, int r0, int r1, int c0, int c1) {
    if (r0 >= r1 || c0 >= c1) return 0;
    if (!Inside(r0 - 1LL, r1 - 1LL, A.rows) || !Inside(c0 - 1LL, c1 - 1LL, A.cols)) return 0;
    return toRayPos(corners(A, r0, r1, c0, c1));
  }

  // Largest (upper) or smallest four-corner total of the two-cell strips
  // along the candidates lo..hi (just hi when hi = lo - 1): rows u..v-1 and
  // columns s-1, s for a vertical strip, rows s-1, s and columns u..v-1
  // otherwise. A range whose hi lies two or more below lo is refused by the
  // potentials.
  double BestStrip(const Table& A, bool vertical, int u, int v, int lo, int hi, bool upper) {
    const long long first = std::min(lo, hi);
    ok = ok && static_cast<long long>(hi) >= static_cast<long long>(lo) - 1;
    const long long across = vertical ? A.rows : A.cols;
    const long long along = vertical ? A.cols : A.rows;
    if (!Inside(std::min(u, v) - 1LL, std::max(u, v) - 1LL, across) || !Inside(first - 2, hi, along)) return 0;
    double best = upper ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    for (long long s = first; s <= hi; ++s) {
      const long long total = vertical ? corners(A, u, v, s - 1, s + 1) : corners(A, s - 1, s + 1, u, v);
      const double value = static_cast<double>(total);
      best = upper ? std::max(best, value) : std::min(best, value);
    }
    return best;
  }
};

struct Record {
  Table grass, nonGrass, horLines, verLines, ellipsis, circle, field, nonField;
  Cube horPos, verPos, horEllipsis, verEllipsis;
};

double grassPart(Reader& read, const Record& r, const double* w, const int* ray) {
  const double totalG = static_cast<double>(r.grass(r.grass.rows - 1, r.nonGrass.cols - 1));
  const double totalN = static_cast<double>(r.nonGrass(r.grass.rows - 1, r.nonGrass.cols - 1));
  const auto outer = [&](const Table& A) { return read.Rect(A, ray[0], ray[3], ray[4], ray[7]); };
  const auto inner = [&](const Table& A) { return read.Rect(A, ray[1], ray[2], ray[5], ray[6]); };
  double pot[4];
  pot[0] = (w[0] > 0 ? outer(r.grass) : inner(r.grass)) / totalG;
  pot[1] = (totalN - (w[1] > 0 ? inner(r.nonGrass) : outer(r.nonGrass))) / totalN;
  pot[2] = (totalG - (w[2] > 0 ? inner(r.grass) : outer(r.grass))) / totalG;
  pot[3] = (w[3] > 0 ? outer(r.nonGrass) : inner(r.nonGrass)) / totalN;
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    if (w[k] != 0.0) sum += w[k] * pot[k];
  }
  return sum;
}

double linesPart(Reader& read, const Record& r, const double* wv, const double* wh, const int* ray) {
  const int tf = ray[0], tl = ray[1], bf = ray[2], bl = ray[3];
  const int lf = ray[4], ll = ray[5], rf = ray[6], rl = ray[7];
  const auto H = [&](int t, int b, int slice, int fallback) {
    return slice == 0 ? fallback : orElse(r.horPos(t, b, slice), fallback);
  };
  const auto V = [&](int l, int rr, int slice, int fallback) {
    return slice == 0 ? fallback : orElse(r.verPos(l, rr, slice), fallback);
  };
  const double verTotal = static_cast<double>(r.verLines(r.horLines.rows - 1, r.horLines.cols - 1));
  const double horTotal = static_cast<double>(r.horLines(r.horLines.rows - 1, r.horLines.cols - 1));

  // Slices of the row bounds u, v per vertical feature, and whether a crossed
  // lower bound counts 0.
  static constexpr int kTop[7] = {0, 2, 1, 0, 1, 2, 0};
  static constexpr int kBottom[7] = {0, 3, 4, 0, 4, 3, 0};
  double verSum = 0.0;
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
    const int u = upper ? H(tf, bf, kTop[k], tf) : H(tl, bl, kTop[k], tl);
    const int v = upper ? H(tl, bl, kBottom[k], bl) : H(tf, bf, kBottom[k], bf);
    double pot = read.BestStrip(r.verLines, true, u, v, lo, hi, upper);
    if (!upper && kTop[k] != 0 && v < u) pot = 0;
    pot /= verTotal;
    if (wv[k] != 0.0) verSum += wv[k] * pot;
  }

  // Slices of the candidates and of the column bounds p, q per horizontal
  // feature.
  static constexpr int kRange[10] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 0};
  static constexpr int kLeft[10] = {0, 0, 0, 0, 0, 4, 5, 5, 4, 0};
  static constexpr int kRight[10] = {0, 2, 1, 1, 2, 0, 0, 0, 0, 0};
  double horSum = 0.0;
  for (int k = 0; k < 10; ++k) {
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
    const double pot = read.BestStrip(r.horLines, false, p, q, lo, hi, upper) / horTotal;
    if (wh[k] != 0.0) horSum += wh[k] * pot;
  }
  return verSum + horSum;
}

double ellipsisPart(Reader& read, const Record& r, const double* w, const int* ray) {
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
  // for one branch, combined as the ellipsis potential does.
  const auto combine = [](bool upper, const int* e) {
    if (upper) return Span{std::min(e[0], e[1]), std::max(e[3], e[2]), e[1], e[2]};
    return Span{e[0], e[3], std::max(e[0], e[1]), std::min(e[2], e[3])};
  };
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const Table& A = k == 1 ? r.circle : r.ellipsis;
    const bool upper = w[k] > 0;
    const Layout& first = upper ? low : high;
    const Layout& second = upper ? high : low;
    int rowEdge[4], colEdge[4];
    for (int e = 0; e < 4; ++e) {
      const Layout& x = (e == 0 || e == 2) ? first : second;
      rowEdge[e] = r.horEllipsis(x.top, x.bottom, e + 1);
      const Cube& cube = kCube[k][e] == 0 ? r.verPos : r.verEllipsis;
      colEdge[e] = cube(x.left, x.right, kSlice[k][e]);
    }
    const Span rows = combine(upper, rowEdge);
    const Span cols = combine(upper, colEdge);
    const long long outer = read.Rect(A, rows.outerStart, rows.outerEnd, cols.outerStart, cols.outerEnd);
    const long long inner = read.Rect(A, rows.innerStart, rows.innerEnd, cols.innerStart, cols.innerEnd);
    const long long total = A(r.ellipsis.rows - 1, r.ellipsis.cols - 1);
    const double pot = total > 0 ? static_cast<double>(outer - inner) / static_cast<double>(total) : 0.0;
    if (w[k] != 0.0) sum += w[k] * pot;
  }
  return sum;
}

double lossPart(Reader& read, const Record& r, const int* ray) {
  const int totalF = toRayPos(r.field(r.field.rows - 1, r.field.cols - 1));
  const int totalN = toRayPos(r.nonField(r.field.rows - 1, r.field.cols - 1));
  const int fieldInside = read.Rect(r.field, ray[1], ray[2], ray[5], ray[6]);
  const int nonFieldInside = read.Rect(r.nonField, ray[0], ray[3], ray[4], ray[7]);
  const long long nonFieldOutside = static_cast<long long>(totalN) - nonFieldInside;
  return 2.0 - static_cast<double>(fieldInside) / static_cast<double>(totalF) -
         static_cast<double>(nonFieldOutside) / static_cast<double>(totalN);
}

bool sameShape(const Table& a, const Table& b) { return a.rows == b.rows && a.cols == b.cols; }

}  // namespace

FastScorer::FastScorer(const Weights& weights) : weights_(weights) {
  useGrass_ = arma::any(weights_.grass != 0.0);
  useLines_ = arma::any(weights_.verLines != 0.0) || arma::any(weights_.horLines != 0.0);
  useEllipsis_ = arma::any(weights_.ellipsis != 0.0);
}

std::optional<double> FastScorer::Bound(ImageFeat& feat, const arma::Col<long long>& tblr) const {
  // Shapes: a set and an initial tblr vector of 8 entries, accumulators of one
  // non-empty size (so that every total is read inside its table), and cubes
  // with the slice counts the lookups accept.
  const arma::Col<long long>& space = feat.GetInitialTblr();
  if (tblr.n_elem < 8 || space.n_elem < 8) return std::nullopt;
  Record r{tableOf(feat.GetGrassAccum()),
           tableOf(feat.GetNonGrassAccum()),
           tableOf(feat.GetVpHorLinesAccum()),
           tableOf(feat.GetVpVerLinesAccum()),
           tableOf(feat.GetEllipsisAccum()),
           tableOf(feat.GetCircleAccum()),
           tableOf(feat.GetFieldAccum()),
           tableOf(feat.GetNonFieldAccum()),
           cubeOf(feat.GetHorRayPos(), space[0], space[2]),
           cubeOf(feat.GetVerRayPos(), space[4], space[6]),
           cubeOf(feat.GetHorRayPosEllipsis(), space[0], space[2]),
           cubeOf(feat.GetVerRayPosEllipsis(), space[4], space[6])};
  if (r.grass.rows < 1 || r.grass.cols < 1) return std::nullopt;
  for (const Table* t : {&r.nonGrass, &r.horLines, &r.verLines, &r.ellipsis, &r.circle, &r.field, &r.nonField}) {
    if (!sameShape(*t, r.grass)) return std::nullopt;
  }
  if (feat.GetHorRayPos().n_slices != 4 || feat.GetVerRayPos().n_slices != 5 ||
      feat.GetHorRayPosEllipsis().n_slices != 4 || feat.GetVerRayPosEllipsis().n_slices != 8) {
    return std::nullopt;
  }

  const long long* entries = tblr.memptr();
  int ray[8];
  for (int i = 0; i < 8; ++i) ray[i] = toRayPos(entries[i]);
  // Cube indices: the lines and the ellipsis read every cube at the corner
  // pairs (first top, first bottom) and (last top, last bottom), and likewise
  // for left and right.
  for (const Cube* c : {&r.horPos, &r.horEllipsis}) {
    if (!c->Holds(ray[0], ray[2]) || !c->Holds(ray[1], ray[3])) return std::nullopt;
  }
  for (const Cube* c : {&r.verPos, &r.verEllipsis}) {
    if (!c->Holds(ray[4], ray[6]) || !c->Holds(ray[5], ray[7])) return std::nullopt;
  }

  // The sums in NodeScorer's order, so that the value is the same bit for bit.
  Reader read;
  double sum = 0.0;
  if (useGrass_) sum += grassPart(read, r, weights_.grass.memptr(), ray);
  if (useLines_) sum += linesPart(read, r, weights_.verLines.memptr(), weights_.horLines.memptr(), ray);
  if (useEllipsis_) sum += ellipsisPart(read, r, weights_.ellipsis.memptr(), ray);
  if (weights_.useLoss) sum += lossPart(read, r, ray);
  if (!read.ok) return std::nullopt;
  return std::isnan(sum) ? -std::numeric_limits<double>::infinity() : sum;
}

}  // namespace fieldpot
