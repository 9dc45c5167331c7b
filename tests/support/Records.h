#pragma once

// Records built from small grids of cell counts, and the brute-force sums to
// check the library's lookups against.

#include <armadillo>
#include <functional>
#include <vector>

#include "fieldpot/ImageFeat.h"

namespace fieldpot::testsupport {

// Cell counts; the accumulators are their prefix sums.
using Cells = arma::Mat<long long>;

// Inclusive 2-D prefix sums: entry (i, j) is the sum of cells (0..i, 0..j).
arma::Mat<long long> prefixSums(const Cells& cells);

// Sum of cells in rows [r0, r1) and columns [c0, c1), 0-based; empty ranges
// give 0. This is what a rectangle between ray positions r0, r1 and c0, c1
// holds.
long long cellSum(const Cells& cells, long long r0, long long r1, long long c0, long long c1);

// Four-corner value of an arbitrary (possibly reversed) range: a reversed axis
// flips the sign of the sum over its swapped range.
long long signedCellSum(const Cells& cells, long long r0, long long r1, long long c0, long long c1);

// Random counts in 0..maxCount with row 0 and column 0 left empty, as a record
// built from ray cells has them.
Cells randomCells(arma::uword rows, arma::uword cols, unsigned seed, long long maxCount = 9);

// Derived position k (1-based slice) of the boundary rays p and q of one
// vanishing point.
using PositionFn = std::function<long long(long long p, long long q, int k)>;

// p + f_k (q - p), rounded to the nearest ray: between the two boundary rays
// and growing with both, as derived rays of a field are, and growing with k
// when the fractions do.
PositionFn between(std::vector<double> fractions);

// count fractions spread evenly over (0, 1): 1 / (count + 1), 2 / (count + 1), ...
std::vector<double> evenFractions(arma::uword count);

// A ray-position cube: entry (p - pFirst, q - qFirst, k - 1) holds
// position(p, q, k) for p in pFirst..pLast, q in qFirst..qLast and k in
// 1..slices. Visits slices outermost, then p, then q, so a position function
// that draws random numbers meets them in that order.
arma::Cube<long long> positionCube(const PositionFn& position, long long pFirst, long long pLast, long long qFirst,
                                   long long qLast, arma::uword slices);

// Fractions for between(), per cube in slice order.
struct DerivedFractions {
  std::vector<double> hor;          // 4: lines of the first vanishing point
  std::vector<double> ver;          // 5: lines of the second
  std::vector<double> horEllipsis;  // 4: row edges of the rings
  std::vector<double> verEllipsis;  // 8: column edges of the rings
};

// Roughly where a field's derived lines and ring edges lie between its
// boundaries.
DerivedFractions fieldFractions();

// Every member filled: the eight tables are prefix sums of random n x n cells
// (seeds seed, seed + 1, ... in accessor order: grass, non-grass, horizontal
// lines, vertical lines, ellipsis, circle, field, non-field), the initial tblr
// vector is `space`, and each cube spans space's intervals with positions
// between(fractions). With space inside 2..n-1 every derived position is a
// usable candidate and bound of the tables.
ImageFeat randomRecord(unsigned seed, arma::uword n, const arma::Col<long long>& space,
                       const DerivedFractions& fractions = fieldFractions());

}  // namespace fieldpot::testsupport
