#pragma once

#include <armadillo>

#include "geometry/Tblr.h"

namespace fieldpot {

// The search space around a true layout (t, t, b, b, l, l, r, r): the tblr
// vector of intervals [x - w, x + w] around each true ray x, clipped to the
// usable positions (geometry/Tblr.h), for the smallest w >= 1 whose space holds at least
// `minLayouts` layouts (the product of the four interval lengths), or the
// whole usable range when no w gets there. Throws std::invalid_argument when
// a true ray is not usable.
arma::Col<long long> initialTblr(const arma::Col<long long>& truth, long long count,
                                 double minLayouts);

}  // namespace fieldpot
