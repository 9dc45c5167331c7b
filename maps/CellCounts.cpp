#include "maps/CellCounts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace fieldpot {

namespace {

// Cell 1 of both fans lies outside every layout (its rays are not usable
// positions): where pixels on or past the horizon go.
constexpr arma::uword kOutside = 1;

// The cells of one fan down column x, into cells[0 .. height - 1]: cell k
// holds the pixels whose coordinate lies between those of rays k and k + 1
// (raysUpTo), clamped to 1 .. count - 1; kOutside past the horizon. Down a
// column the coordinate is monotone on the ground side, so the ray count is
// walked from pixel to pixel rather than searched.
void fillColumn(const RayFan& fan, arma::uword x, std::vector<arma::uword>& cells) {
  const double column = static_cast<double>(x);
  const double* c = fan.coordinates.memptr();
  const std::size_t n = fan.coordinates.n_elem;
  const double a0 = fan.base(0) * column + fan.base(2);
  const double a1 = fan.base(1);
  const double d0 = fan.horizon(0) * column + fan.horizon(2);
  const double d1 = fan.horizon(1);
  std::size_t passed = 0;  // rays at or before the coordinate
  bool started = false;
  for (std::size_t y = 0; y < cells.size(); ++y) {
    const double row = static_cast<double>(y);
    const double side = d0 + d1 * row;
    if (!(side > 0)) {
      cells[y] = kOutside;
      continue;
    }
    const double u = -(a0 + a1 * row) / side;
    if (!started) {
      passed = static_cast<std::size_t>(raysUpTo(fan, u));
      started = true;
    }
    while (passed < n && c[passed] <= u) ++passed;
    while (passed > 0 && c[passed - 1] > u) --passed;
    cells[y] = static_cast<arma::uword>(std::clamp<std::size_t>(passed, 1, n - 1));
  }
}

}  // namespace

PixelCells pixelCells(const RayGeometry& geometry, int width, int height) {
  const long long count = geometry.first.count;
  if (count < 2 || geometry.second.count != count) {
    throw std::invalid_argument("pixelCells: needs two fans of the same count, at least 2 rays");
  }
  if (count * count > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
    throw std::invalid_argument("pixelCells: " + std::to_string(count) + " rays make more cells than it indexes");
  }
  for (const RayFan* fan : {&geometry.first, &geometry.second}) {
    if (const auto problem = fanProblem(*fan)) throw std::invalid_argument("pixelCells: " + *problem);
  }
  PixelCells cells{static_cast<arma::uword>(count),
                   arma::Mat<std::uint32_t>(static_cast<arma::uword>(height), static_cast<arma::uword>(width))};
  std::vector<arma::uword> rows(static_cast<std::size_t>(height)), cols(static_cast<std::size_t>(height));
  for (arma::uword x = 0; x < cells.index.n_cols; ++x) {
    fillColumn(geometry.first, x, rows);
    fillColumn(geometry.second, x, cols);
    std::uint32_t* out = cells.index.colptr(x);
    for (std::size_t y = 0; y < rows.size(); ++y) out[y] = static_cast<std::uint32_t>(rows[y] + cells.count * cols[y]);
  }
  return cells;
}

arma::Mat<long long> cellCounts(const arma::Mat<unsigned char>& map, const PixelCells& cells) {
  if (map.n_rows != cells.index.n_rows || map.n_cols != cells.index.n_cols) {
    throw std::invalid_argument("cellCounts: the map's size differs from the pixel cells'");
  }
  arma::Mat<long long> counts(cells.count, cells.count, arma::fill::zeros);
  // Indices are below count * count (cells lie in 1 .. count - 1) and the
  // map has the cells' size: every read and write below is in range.
  const unsigned char* pixel = map.memptr();
  const std::uint32_t* index = cells.index.memptr();
  long long* out = counts.memptr();
  // Feature maps are mostly empty: runs of eight unset pixels are skipped
  // at once.
  constexpr arma::uword kRun = sizeof(std::uint64_t);
  arma::uword i = 0;
  for (; i + kRun <= map.n_elem; i += kRun) {
    std::uint64_t run;
    std::memcpy(&run, pixel + i, kRun);
    if (run == 0) continue;
    for (arma::uword k = i; k < i + kRun; ++k) {
      if (pixel[k]) ++out[index[k]];
    }
  }
  for (; i < map.n_elem; ++i) {
    if (pixel[i]) ++out[index[i]];
  }
  return counts;
}

arma::Mat<long long> cellSizes(const PixelCells& cells) {
  arma::Mat<long long> counts(cells.count, cells.count, arma::fill::zeros);
  const std::uint32_t* index = cells.index.memptr();
  long long* out = counts.memptr();
  for (arma::uword i = 0; i < cells.index.n_elem; ++i) ++out[index[i]];
  return counts;
}

arma::Mat<long long> prefixSums(const arma::Mat<long long>& counts) {
  return arma::cumsum(arma::cumsum(counts, 0), 1);
}

}  // namespace fieldpot
