#include "maps/CellCounts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace fieldpot {

namespace {

// Pixel centres lie strictly inside the fan (rays 1 and count pass through
// image corners), so the clamp only guards against rounding.
arma::uword cellOf(double position, long long count) {
  const double cell = std::floor(position);
  return static_cast<arma::uword>(std::clamp(cell, 1.0, static_cast<double>(count - 1)));
}

arma::uword cellAt(const RayFan& fan, double x, double y) {
  return cellOf(rayPosition(fan, arma::vec2{x, y}), fan.count);
}

// Pixels nearer than this to where a ray crosses their column are placed by
// their own ray position; farther ones lie plainly on one side.
constexpr double kNearCrossing = 1e-6;

// The cells of one fan down column x, into cells[0 .. height - 1]. Along a
// column the ray position is monotone (the vanishing point lies off the
// column's part in the fan), so the column's cells are runs between the
// points where it crosses the rays: each crossing is a line's intersection,
// and only a pixel that sits on a crossing is placed by its own position.
// That gives every pixel floor(rayPosition), as placing each one alone would,
// for a few arctangents per column instead of one per pixel.
void fillColumn(const RayFan& fan, const std::vector<arma::vec3>& lines, arma::uword x,
                std::vector<arma::uword>& cells) {
  const arma::uword height = cells.size();
  const double column = static_cast<double>(x);
  const arma::uword top = cellAt(fan, column, 0.0);
  const arma::uword bottom = cellAt(fan, column, static_cast<double>(height - 1));
  const bool rising = bottom >= top;
  arma::uword y = 0;
  arma::uword cell = top;
  while (cell != bottom) {
    // The ray between this cell and the next one down the column.
    const arma::vec3& line = lines[rising ? cell + 1 : cell];
    const double crossing = -(line(0) * column + line(2)) / line(1);
    const double nearest = std::round(crossing);
    double next = std::ceil(crossing);  // first pixel past the ray
    if (std::abs(crossing - nearest) < kNearCrossing && nearest >= 0.0 && nearest < static_cast<double>(height)) {
      next = cellAt(fan, column, nearest) == cell ? nearest + 1.0 : nearest;
    }
    if (!std::isfinite(crossing) || next < static_cast<double>(y) || next > static_cast<double>(height)) {
      // A ray along the column, or rounding against monotony: place the
      // rest one by one.
      for (; y < height; ++y) cells[y] = cellAt(fan, column, static_cast<double>(y));
      return;
    }
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(y), cells.begin() + static_cast<std::ptrdiff_t>(next), cell);
    y = static_cast<arma::uword>(next);
    cell = rising ? cell + 1 : cell - 1;
  }
  std::fill(cells.begin() + static_cast<std::ptrdiff_t>(y), cells.end(), cell);
}

std::vector<arma::vec3> rayLines(const RayFan& fan) {
  std::vector<arma::vec3> lines(static_cast<std::size_t>(fan.count) + 1);
  for (long long k = 1; k <= fan.count; ++k) lines[static_cast<std::size_t>(k)] = rayLine(fan, static_cast<double>(k));
  return lines;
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
  PixelCells cells{static_cast<arma::uword>(count),
                   arma::Mat<std::uint32_t>(static_cast<arma::uword>(height), static_cast<arma::uword>(width))};
  const std::vector<arma::vec3> firstLines = rayLines(geometry.first);
  const std::vector<arma::vec3> secondLines = rayLines(geometry.second);
  std::vector<arma::uword> rows(static_cast<std::size_t>(height)), cols(static_cast<std::size_t>(height));
  for (arma::uword x = 0; x < cells.index.n_cols; ++x) {
    fillColumn(geometry.first, firstLines, x, rows);
    fillColumn(geometry.second, secondLines, x, cols);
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
