/*
 * Assigns each pixel to the cell of the two ray fans that contains it, then counts marked pixels
 * per cell. pixelCells is computed once per geometry; cellCounts bins any map through it,
 * cellSizes counts every pixel, and prefixSums turns counts into sums over rectangles.
 */
#include "images/CellCounts.h"

#include <algorithm>
#include <cmath>

namespace fieldpot {

namespace {

// Pixel centres lie strictly inside the fan (rays 1 and count pass through
// image corners), so the clamp only guards against rounding.
arma::uword cellOf(double position, long long count) {
  // A position between rays r and r + 1 lies in cell r. For example, 37.4 gives 37.
  const double cell = std::floor(position);
  return static_cast<arma::uword>(std::clamp(cell, 1.0, static_cast<double>(count - 1)));
}

}  // namespace

PixelCells pixelCells(const RayGeometry& geometry, int width, int height) {
  const arma::uword rows = static_cast<arma::uword>(height);
  const arma::uword cols = static_cast<arma::uword>(width);
  PixelCells cells{arma::umat(rows, cols), arma::umat(rows, cols)};
  for (arma::uword x = 0; x < cols; ++x) {
    for (arma::uword y = 0; y < rows; ++y) {
      const arma::vec2 centre{static_cast<double>(x), static_cast<double>(y)};
      cells.row(y, x) = cellOf(rayPosition(geometry.first, centre), geometry.first.count);
      cells.col(y, x) = cellOf(rayPosition(geometry.second, centre), geometry.second.count);
    }
  }
  return cells;
}

arma::Mat<long long> cellCounts(const arma::Mat<unsigned char>& map, const PixelCells& cells,
                                long long count) {
  const arma::uword n = static_cast<arma::uword>(count);
  // Cells are indexed by their 1-based ray position. cellOf never yields 0, so row 0 and column 0
  // stay zero, and n x n is large enough for index count - 1.
  arma::Mat<long long> counts(n, n, arma::fill::zeros);
  for (arma::uword x = 0; x < map.n_cols; ++x) {
    for (arma::uword y = 0; y < map.n_rows; ++y) {
      // Any nonzero map value counts once.
      if (map(y, x)) counts(cells.row(y, x), cells.col(y, x)) += 1;
    }
  }
  return counts;
}

arma::Mat<long long> cellSizes(const PixelCells& cells, long long count) {
  const arma::Mat<unsigned char> all(cells.row.n_rows, cells.row.n_cols, arma::fill::ones);
  return cellCounts(all, cells, count);
}

arma::Mat<long long> prefixSums(const arma::Mat<long long>& counts) {
  // Entry (i, j) becomes the sum of counts over rows 0..i and columns 0..j.
  return arma::cumsum(arma::cumsum(counts, 0), 1);
}

}  // namespace fieldpot
