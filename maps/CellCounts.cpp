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

// The cell of the pixel at row y of column x as raysUpTo and coordinateOf
// give it, kOutside past the horizon.
arma::uword cellOfPixel(const RayFan& fan, double x, double y) {
  const double side = horizonSide(fan, x, y);
  if (!(side > 0)) return kOutside;
  const long long rays = raysUpTo(fan, baseValue(fan, x, y) / side);
  return static_cast<arma::uword>(std::clamp<long long>(rays, 1, fan.count - 1));
}

// Pixels nearer than this to where a ray crosses their column are placed by
// their own coordinate; farther ones lie plainly on one side.
constexpr double kNearCrossing = 1e-6;

// The cells of one fan down column x, into cells[0 .. height - 1], each
// what cellOfPixel gives. The field's side of the horizon is one run of rows
// (the side is linear in y), and along it the coordinate is monotone: the
// column's cells are runs between the rows where it crosses the rays, found
// as line intersections, one per ray crossed rather than one division per
// pixel; only a pixel that sits on a crossing is placed by its own
// coordinate.
void fillColumn(const RayFan& fan, arma::uword x, std::vector<arma::uword>& cells) {
  const double column = static_cast<double>(x);
  const std::size_t height = cells.size();
  const auto ground = [&](std::size_t y) { return horizonSide(fan, column, static_cast<double>(y)) > 0; };
  // The run of ground rows [g0, g1).
  std::size_t g0 = 0, g1 = height;
  const double d1 = fan.horizon(1);
  const double d0 = fan.horizon(0) * column + fan.horizon(2);
  if (d1 == 0.0) {
    if (!ground(0)) g1 = 0;
  } else {
    const double edge = -d0 / d1;
    const double clamped = std::clamp(edge, -1.0, static_cast<double>(height));
    if (d1 > 0) {
      g0 = static_cast<std::size_t>(std::floor(clamped) + 1.0);
      while (g0 > 0 && ground(g0 - 1)) --g0;
      while (g0 < height && !ground(g0)) ++g0;
    } else {
      g1 = static_cast<std::size_t>(std::max(0.0, std::ceil(clamped)));
      while (g1 < height && ground(g1)) ++g1;
      while (g1 > 0 && !ground(g1 - 1)) --g1;
    }
  }
  std::fill(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(std::min(g0, height)), kOutside);
  std::fill(cells.begin() + static_cast<std::ptrdiff_t>(std::min(g1, height)), cells.end(), kOutside);
  if (g0 >= g1) return;
  const double* c = fan.coordinates.memptr();
  const long long n = fan.count;
  // Rows of growing coordinate when the base's and horizon's values turn
  // the quotient upward.
  const double a0 = -(fan.base(0) * column + fan.base(2));
  const double a1 = -fan.base(1);
  const bool rising = a1 * d0 - a0 * d1 > 0;
  const auto cellAt = [n](long long rays) { return static_cast<arma::uword>(std::clamp<long long>(rays, 1, n - 1)); };
  std::size_t y = g0;
  long long passed = raysUpTo(fan, baseValue(fan, column, static_cast<double>(y)) / horizonSide(fan, column, static_cast<double>(y)));
  while (y < g1) {
    const bool more = rising ? passed < n : passed > 0;
    if (!more) {
      std::fill(cells.begin() + static_cast<std::ptrdiff_t>(y), cells.begin() + static_cast<std::ptrdiff_t>(g1),
                cellAt(passed));
      return;
    }
    // The next ray down the column, and the row where the coordinate meets it.
    const double ray = c[rising ? passed : passed - 1];
    const double crossing = (a0 - ray * d0) / (ray * d1 - a1);
    double next = std::ceil(crossing);  // the first row past it
    const double nearest = std::round(crossing);
    if (std::abs(crossing - nearest) < kNearCrossing && nearest >= static_cast<double>(y) &&
        nearest < static_cast<double>(g1)) {
      // On the crossing: its own coordinate says on which side it lies.
      const long long own = raysUpTo(fan, baseValue(fan, column, nearest) / horizonSide(fan, column, nearest));
      const bool past = rising ? own > passed : own < passed;
      next = past ? nearest : nearest + 1.0;
    }
    if (!std::isfinite(crossing)) {
      // A ray along the column: place the rest one by one.
      for (; y < g1; ++y) cells[y] = cellOfPixel(fan, column, static_cast<double>(y));
      return;
    }
    if (!(d0 + d1 * crossing > 0)) {
      // The line meets the column past the horizon: on the field's side
      // the coordinate never reaches this ray, nor any after it.
      std::fill(cells.begin() + static_cast<std::ptrdiff_t>(y), cells.begin() + static_cast<std::ptrdiff_t>(g1),
                cellAt(passed));
      return;
    }
    if (next > static_cast<double>(y)) {
      const std::size_t end = next >= static_cast<double>(g1) ? g1 : static_cast<std::size_t>(next);
      std::fill(cells.begin() + static_cast<std::ptrdiff_t>(y), cells.begin() + static_cast<std::ptrdiff_t>(end),
                cellAt(passed));
      y = end;
    }
    passed += rising ? 1 : -1;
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
