#include <algorithm>

#include "fieldpot/Potentials.h"
#include "fieldpot/PotentialsHelpFunctions.h"
#include "fieldpot/SetRectangles.h"

namespace {

struct Layout {
  int top, bottom, left, right;
};

enum class Cube { HorEllipsis, VerEllipsis, Ver };

// One edge position: the cube it is read from and its 1-based slice.
struct Edge {
  Cube cube;
  int slice;
};

// Per axis, in lookup order: outer start, inner start, inner end, outer end.
using AxisEdges = Edge[4];

constexpr AxisEdges kRowEdges = {
    {Cube::HorEllipsis, 1}, {Cube::HorEllipsis, 2}, {Cube::HorEllipsis, 3}, {Cube::HorEllipsis, 4}};

// Entry 0 shares its start column edge, entry 2 its end column edge: the
// ellipse is counted on its two sides, the circle as a closed ring.
constexpr AxisEdges kColumnEdges[3] = {
    {{Cube::Ver, 2}, {Cube::Ver, 2}, {Cube::VerEllipsis, 1}, {Cube::VerEllipsis, 2}},
    {{Cube::VerEllipsis, 3}, {Cube::VerEllipsis, 4}, {Cube::VerEllipsis, 5}, {Cube::VerEllipsis, 6}},
    {{Cube::VerEllipsis, 7}, {Cube::VerEllipsis, 8}, {Cube::Ver, 4}, {Cube::Ver, 4}},
};

struct Span {
  int start, end;
};

struct Ring {
  Span outer, inner;
};

class EdgeReader {
public:
  explicit EdgeReader(ImageFeat& feat)
      : horEllipsis_(feat.GetHorRayPosEllipsis()),
        verEllipsis_(feat.GetVerRayPosEllipsis()),
        ver_(feat.GetVerRayPos()),
        tblr_(feat.GetInitialTblr()) {}

  int position(const Edge& edge, const Layout& x) const {
    if (edge.cube == Cube::HorEllipsis) {
      return toRayPos(getRayPosFromCrEllipsis(horEllipsis_, x.top, x.bottom, tblr_, edge.slice));
    }
    if (edge.cube == Cube::VerEllipsis) {
      return toRayPos(getRayPosFromCrEllipsis(verEllipsis_, x.left, x.right, tblr_, edge.slice));
    }
    return toRayPos(getRayPosFromCR(ver_, x.left, x.right, tblr_, edge.slice));
  }

  // The largest ring (upper) takes its outer start and inner end from the low
  // layout and the other two edges from the high one; the smallest ring the
  // reverse. Either way the inner span is kept inside the outer one, so the
  // ring count cannot go negative when edges come out of order.
  Ring axis(const AxisEdges& edges, bool upper, const Layout& low, const Layout& high) const {
    const Layout& first = upper ? low : high;
    const Layout& second = upper ? high : low;
    const int outerStart = position(edges[0], first);
    const int innerStart = position(edges[1], second);
    const int innerEnd = position(edges[2], first);
    const int outerEnd = position(edges[3], second);
    if (upper) {
      return {{std::min(outerStart, innerStart), std::max(outerEnd, innerEnd)}, {innerStart, innerEnd}};
    }
    return {{outerStart, outerEnd}, {std::max(outerStart, innerStart), std::min(innerEnd, outerEnd)}};
  }

private:
  const arma::Cube<long long>& horEllipsis_;
  const arma::Cube<long long>& verEllipsis_;
  const arma::Cube<long long>& ver_;
  const arma::Col<long long>& tblr_;
};

}  // namespace

void Potentials::SetEllipsis(ImageFeat& feat, arma::Col<long long>& rays, arma::Col<double>& weights) {
  int ray[8];
  for (arma::uword i = 0; i < 8; ++i) {
    ray[i] = toRayPos(rays(i));
  }
  const Layout low{ray[0], ray[2], ray[4], ray[6]};
  const Layout high{ray[1], ray[3], ray[5], ray[7]};

  const arma::Mat<long long>& ellipsis = feat.GetEllipsisAccum();
  const arma::Mat<long long>& circle = feat.GetCircleAccum();
  // Both totals sit at the ellipsis accumulator's last cell.
  const arma::uword lastRow = lastIndex(ellipsis.n_rows);
  const arma::uword lastCol = lastIndex(ellipsis.n_cols);
  const EdgeReader edges(feat);

  ellipsisPot.zeros(3);
  for (arma::uword k = 0; k < 3; ++k) {
    const arma::Mat<long long>& accum = k == 1 ? circle : ellipsis;
    const bool upper = weights(k) > 0;
    const Ring rows = edges.axis(kRowEdges, upper, low, high);
    const Ring cols = edges.axis(kColumnEdges[k], upper, low, high);
    const long long outer =
        accumLookUp(accum, rows.outer.start, rows.outer.end, cols.outer.start, cols.outer.end);
    const long long inner =
        accumLookUp(accum, rows.inner.start, rows.inner.end, cols.inner.start, cols.inner.end);
    // The lookups wrap to 32 bits, so their difference needs 64.
    ellipsisPot(k) = static_cast<double>(outer - inner);

    const long long total = accum(lastRow, lastCol);
    ellipsisPot(k) = total > 0 ? ellipsisPot(k) / static_cast<double>(total) : 0.0;
  }
}
