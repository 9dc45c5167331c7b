#pragma once

#include <armadillo>
#include <string>

#include "search/SearchOptions.h"

namespace fieldpot {

// The words the commands share for what they print.

// "top 12, bottom 30, left 5, right 36" of a layout (t, t, b, b, l, l, r, r).
std::string layoutText(const arma::Col<long long>& layout);

// "top 2..14, bottom 20..39, left 2..9, right 30..39 (1.234e+05 layouts)" of
// a tblr vector.
std::string spaceText(const arma::Col<long long>& tblr);

// The status line of a running search: best-first knows a bound on what is
// left, exhaustive search how much is left. `layouts` > 0 marks an
// exhaustive search of that many layouts.
std::string progressText(const SearchProgress& p, double layouts);

}  // namespace fieldpot
