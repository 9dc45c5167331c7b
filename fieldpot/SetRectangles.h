#pragma once

// Internal to the library: the two rectangles of a set of layouts and the
// position of an accumulator's grand total, shared by the grass potential and
// the loss (rectangles) and every potential (totals).

#include <armadillo>

// Count in the rectangle any layout of the set may cover: rows rays(0) to
// rays(3), columns rays(4) to rays(7). Reads rays 7, 4, 3, 0 in that order.
int outerCount(const arma::Mat<long long>& A, arma::Col<long long>& rays);

// Count in the rectangle every layout of the set covers: rows rays(1) to
// rays(2), columns rays(5) to rays(6); 0 when crossed. Reads rays 6, 5, 2, 1.
int innerCount(const arma::Mat<long long>& A, arma::Col<long long>& rays);

// Index count - 1, the count taken as an int, formed without overflow: an
// empty dimension gives a huge index that fails the bounds test.
arma::uword lastIndex(arma::uword count);
