#pragma once

#include <armadillo>

namespace fieldpot {

// Usable candidate positions of a ray, with `count` rays per vanishing
// point: 2 .. count - 1. The lines potential reads the two cells beside a
// candidate ray, one on each side, so both must exist.
constexpr long long kFirstUsableRay = 2;

// The search space around a true layout (t, t, b, b, l, l, r, r): the tblr
// vector of intervals [x - w, x + w] around each true ray x, clipped to the
// usable positions, for the smallest w >= 1 whose space holds at least
// `minLayouts` layouts (the product of the four interval lengths), or the
// whole usable range when no w gets there. Throws std::invalid_argument when
// a true ray is not usable.
arma::Col<long long> initialTblr(const arma::Col<long long>& truth, long long count,
                                 double minLayouts);

}  // namespace fieldpot
