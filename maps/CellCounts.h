#pragma once

#include <armadillo>
#include <cstdint>

#include "geometry/RayGeometry.h"

namespace fieldpot {

// The ray-cell grid of an image with `count` rays per vanishing point: cell
// (i, j) lies between rays i and i + 1 of the first fan and rays j and j + 1
// of the second, i, j = 1 .. count - 1. Grids are count x count with row 0
// and column 0 empty, so a layout (t, b, l, r) covers cell rows t .. b - 1 and
// columns l .. r - 1, and every bound 1 .. count is valid for accumLookUp
// (bound count reads row count - 1).

// The cell of every pixel (height x width, row y, column x): the cell row
// raysUpTo(first fan, coordinateOf(first fan, centre)) and column likewise
// in the second fan, of its centre (x, y), clamped to 1 .. count - 1, and
// cell (1, 1), outside every layout, for a pixel on or past the horizon;
// held as one index into the count x count grid, row + count * column.
struct PixelCells {
  arma::uword count = 0;
  arma::Mat<std::uint32_t> index;
};

// Throws std::invalid_argument when the fans' counts differ, are below 2, a
// fan is no fan (fanProblem) or their grid has more cells than 32-bit indices reach.
PixelCells pixelCells(const RayGeometry& geometry, int width, int height);

// Pixels of `map` that are set, counted per cell (count x count). Throws
// std::invalid_argument when the map's size is not the cells'.
arma::Mat<long long> cellCounts(const arma::Mat<unsigned char>& map, const PixelCells& cells);

// Pixels per cell, whatever they show.
arma::Mat<long long> cellSizes(const PixelCells& cells);

// Inclusive 2-D prefix sums: entry (i, j) is the sum of cells (0..i, 0..j).
arma::Mat<long long> prefixSums(const arma::Mat<long long>& counts);

}  // namespace fieldpot
