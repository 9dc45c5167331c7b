/*
 * Widens a symmetric window around each true boundary ray until the search space is large enough.
 * around builds the eight interval ends for one half-width w, clipped to the usable rays. layouts
 * measures a space as the product of its four interval lengths. initialTblr checks the truth, then
 * grows w from 1 until the space is large enough.
 */
#include "maps/InitialTblr.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

// Entries come in (low, high) pairs: a true ray 10 with w = 3 gives [7, 13] before clipping.
arma::Col<long long> around(const arma::Col<long long>& truth, long long count, long long w) {
  arma::Col<long long> tblr(8);
  for (arma::uword i = 0; i < 8; i += 2) {
    tblr(i) = std::max(kFirstUsableRay, truth(i) - w);
    tblr(i + 1) = std::min(lastUsableRay(count), truth(i) + w);
  }
  return tblr;
}

// The product is taken in double, so four long intervals lose precision rather than wrap.
double layouts(const arma::Col<long long>& tblr) {
  double product = 1.0;
  for (int interval = 0; interval < 4; ++interval) product *= static_cast<double>(intervalLength(tblr, interval));
  return product;
}

}  // namespace

arma::Col<long long> initialTblr(const arma::Col<long long>& truth, long long count,
                                 double minLayouts) {
  if (truth.n_elem != 8) {
    throw std::invalid_argument("initialTblr: the true layout has 8 entries, got " +
                                std::to_string(truth.n_elem));
  }
  for (arma::uword i = 0; i < 8; ++i) {
    if (truth(i) < kFirstUsableRay || truth(i) > lastUsableRay(count)) {
      throw std::invalid_argument("initialTblr: true ray " + std::to_string(truth(i)) +
                                  " is outside the usable positions 2.." + std::to_string(lastUsableRay(count)));
    }
  }
  // Past w = count every interval spans all usable positions.
  arma::Col<long long> tblr = around(truth, count, 1);
  // This stops at the first w whose space reaches minLayouts, or at w = count.
  for (long long w = 2; w <= count && layouts(tblr) < minLayouts; ++w) tblr = around(truth, count, w);
  return tblr;
}

}  // namespace fieldpot
