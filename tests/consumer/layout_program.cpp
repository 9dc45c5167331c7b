// The libraries as another CMake project links them: the core, a search on a
// record whose best layout is known, and a homography.
#include <cmath>
#include <cstdio>

#include "Grass2x2.h"
#include "fieldpot/ImageFeat.h"
#include "geometry/Homography.h"
#include "record/Record.h"  // the header-only record, found as installed
#include "search/BestFirstSearch.h"

namespace {

arma::Mat<long long> prefixSums(const arma::Mat<long long>& cells) {
  return arma::cumsum(arma::cumsum(cells, 0), 1);
}

// 12 x 12 cells, the field at layout (t, b, l, r) = (4, 9, 3, 10): cell rows
// 4..8 and columns 3..9 hold grass, the others non-grass. Line pixels lie just
// outside it, in the two-cell strips along its rays: columns 2 and 10, rows 3
// and 9. No derived positions (all 0: the potentials fall back on the
// boundary rays) and no ellipse or circle. The true layout is the only one
// with all grass inside and none outside (grass score 2 x 0.5, the grass
// weights being 0.5) and takes every line entry's largest value, so it is
// the best: grass 1, vertical lines 7 x 0.5 (5 of 10 pixels per strip),
// horizontal lines 6 x 0.5 (7 of 14) and 4 x 0 (the derived segments
// collapse onto the right ray): 7.5.
ImageFeat fieldRecord() {
  const arma::uword n = 12;
  arma::Mat<long long> grass(n, n, arma::fill::zeros);
  grass.submat(4, 3, 8, 9).ones();
  arma::Mat<long long> nonGrass = 1 - grass;
  arma::Mat<long long> verLines(n, n, arma::fill::zeros);
  verLines.submat(4, 2, 8, 2).ones();
  verLines.submat(4, 10, 8, 10).ones();
  arma::Mat<long long> horLines(n, n, arma::fill::zeros);
  horLines.submat(3, 3, 3, 9).ones();
  horLines.submat(9, 3, 9, 9).ones();
  const arma::Mat<long long> none(n, n, arma::fill::zeros);

  ImageFeat feat;
  feat.GetGrassAccum() = prefixSums(grass);
  feat.GetNonGrassAccum() = prefixSums(nonGrass);
  feat.GetVpVerLinesAccum() = prefixSums(verLines);
  feat.GetVpHorLinesAccum() = prefixSums(horLines);
  feat.GetEllipsisAccum() = none;
  feat.GetCircleAccum() = none;
  feat.GetFieldAccum() = prefixSums(grass);
  feat.GetNonFieldAccum() = prefixSums(nonGrass);
  // Top 2..6, bottom 7..11, left 2..5, right 8..11.
  feat.GetInitialTblr() = {2, 6, 7, 11, 2, 5, 8, 11};
  feat.GetHorRayPos() = arma::Cube<long long>(5, 5, 4, arma::fill::zeros);
  feat.GetVerRayPos() = arma::Cube<long long>(4, 4, 5, arma::fill::zeros);
  feat.GetHorRayPosEllipsis() = arma::Cube<long long>(5, 5, 4, arma::fill::zeros);
  feat.GetVerRayPosEllipsis() = arma::Cube<long long>(4, 4, 8, arma::fill::zeros);
  return feat;
}

// Rounded to print the same on every machine (no "-0.000").
double shown(double x) { return std::abs(x) < 5e-4 ? 0.0 : x; }

}  // namespace

int main() {
  printGrass2x2();

  ImageFeat feat = fieldRecord();
  const fieldpot::SearchResult best = fieldpot::BestFirstSearch(feat, fieldpot::fieldWeights()).Run();
  std::printf("search layout");
  for (long long ray : best.layout) std::printf(" %lld", ray);
  std::printf(" score %.3f\n", best.score);

  // The unit square onto the square of side 2 at (1, 3).
  const arma::mat from = {{0, 1, 1, 0}, {0, 0, 1, 1}};
  const arma::mat to = 2 * from + arma::repmat(arma::vec{1, 3}, 1, 4);
  const arma::mat33 H = fieldpot::homographyFromPoints(from, to);
  std::printf("homography");
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) std::printf(" %.3f", shown(H(i, j)));
  std::printf("\n");
  return 0;
}
