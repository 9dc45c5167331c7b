#include "maps/RayCubes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>
#include <stdexcept>

#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

// The angle of the line from the fan's vanishing point to the other one.
double horizonAngle(const RayFan& fan, const arma::vec2& otherVp) {
  return std::atan2(otherVp(1) - fan.vp(1), otherVp(0) - fan.vp(0));
}

// Cotangent of a boundary ray's angle from the horizon: derived rays mix
// these linearly (the cross-ratio along a line parallel to the horizon).
double cotangent(const RayFan& fan, double horizon, double position) {
  return 1.0 / std::tan(rayAngle(fan, position) - horizon);
}

double positionOfCotangent(const RayFan& fan, double horizon, double cotP, double cotQ, double fraction) {
  const double cotDerived = (1.0 - fraction) * cotP + fraction * cotQ;
  return positionOfAngle(fan, horizon + std::atan2(1.0, cotDerived));
}

}  // namespace

double derivedPosition(const RayFan& fan, const arma::vec2& otherVp, double p, double q,
                       double fraction) {
  const double horizon = horizonAngle(fan, otherVp);
  return positionOfCotangent(fan, horizon, cotangent(fan, horizon, p), cotangent(fan, horizon, q), fraction);
}

namespace {

// Cotangent thresholds of the usable positions: a derived ray rounds to
// position n when its cotangent lies between those of the half positions
// n - 1/2 and n + 1/2, so an entry's position is found by comparisons, not an
// arctangent. Keys are cotangents signed so that they ascend with the
// position, except at the pole where the fan holds the line to the other
// vanishing point (there the key falls from +inf to -inf): the keys are one
// ascending run, or two whose second lies wholly below the first.
// Cotangents near a threshold or too large to compare safely, and fans whose
// keys do not take that shape, take the exact formula, so every entry is
// what llround(derivedPosition) gives.
class Thresholds {
public:
  Thresholds(const RayFan& fan, double horizon) {
    for (long long m = 0; m + 1 < fan.count; ++m) keys_.push_back(cotangent(fan, horizon, 1.5 + static_cast<double>(m)));
    if (keys_.size() < 2) return;
    std::size_t rising = 0;
    for (std::size_t m = 1; m < keys_.size(); ++m) rising += keys_[m] > keys_[m - 1] ? 1 : 0;
    const double sign = 2 * rising >= keys_.size() - 1 ? 1.0 : -1.0;
    for (double& key : keys_) {
      key *= sign;
      if (!std::isfinite(key)) return;
    }
    sign_ = sign;
    split_ = keys_.size();
    for (std::size_t m = 1; m < keys_.size(); ++m) {
      if (keys_[m] > keys_[m - 1]) continue;
      if (split_ != keys_.size()) return;  // a second fall
      split_ = m;
    }
    for (const double key : keys_) {
      nearBelow_.push_back(key - tolerance(key));
      nearAbove_.push_back(key + tolerance(key));
    }
    const double inf = std::numeric_limits<double>::infinity();
    runA_.assign(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(split_));
    runA_.push_back(inf);
    nearBelowA_.assign(nearBelow_.begin(), nearBelow_.begin() + static_cast<std::ptrdiff_t>(split_));
    nearBelowA_.push_back(inf);
    usable_ = split_ == keys_.size() || keys_.back() < keys_.front();
  }
  bool Usable() const { return usable_; }
  // The position a cotangent rounds to (outside the usable positions for a
  // ray outside them), or -1 when the exact formula must tell.
  // `hint` carries the number of thresholds passed from call to call.
  long long Position(double cot, std::size_t& hint) const {
    const double key = sign_ * cot;
    if (!(std::abs(key) <= kLargestKey)) return -1;
    if (key >= keys_.front()) {
      // Entries along a cube's column are monotone: from the last call's
      // place the key is a step or two away. The first steps are taken
      // without branches (runA_ ends in +inf, passed stays >= 1).
      std::size_t passed = std::clamp<std::size_t>(hint, 1, split_);
      passed += runA_[passed] <= key;
      passed += runA_[passed] <= key;
      passed -= (passed > 1) & (runA_[passed - 1] > key);
      passed -= (passed > 1) & (runA_[passed - 1] > key);
      while (runA_[passed] <= key) ++passed;
      while (passed > 1 && runA_[passed - 1] > key) --passed;
      hint = passed;
      if ((key <= nearAbove_[passed - 1]) | (key >= nearBelowA_[passed])) return -1;
      return static_cast<long long>(passed) + 1;
    }
    // Below the first run: in the second, or in the gap between the two
    // (past the last usable position).
    const std::size_t passed = static_cast<std::size_t>(
        std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(split_), keys_.end(), key) - keys_.begin());
    const std::size_t none = keys_.size();
    const std::size_t below = passed > split_ ? passed - 1 : none;
    const std::size_t above = passed < keys_.size() ? passed : 0;
    hint = passed;
    if (below != none && key <= nearAbove_[below]) return -1;
    if (above != none && key >= nearBelow_[above]) return -1;
    return static_cast<long long>(passed) + 1;
  }

private:
  // Far beyond what rounding in the exact formula can move a cotangent of
  // at most kLargestKey.
  static double tolerance(double key) { return 1e-9 * std::max(1.0, std::abs(key)); }
  static constexpr double kLargestKey = 1e6;
  std::vector<double> keys_;  // of half positions 1.5, 2.5, ..., count - 0.5
  std::vector<double> nearBelow_, nearAbove_;  // each key less and plus its tolerance
  std::vector<double> runA_, nearBelowA_;  // the first run's keys and nearBelow_, then +inf
  double sign_ = 1.0;
  std::size_t split_ = 0;     // where the second run starts; the size for one run
  bool usable_ = false;
};

}  // namespace

arma::Cube<long long> rayPositionCube(const RayFan& fan, const arma::vec2& otherVp,
                                      long long pFirst, long long pLast, long long qFirst,
                                      long long qLast, const arma::vec& fractions) {
  if (pLast < pFirst || qLast < qFirst) {
    throw std::invalid_argument("rayPositionCube: empty interval of boundary rays");
  }
  const arma::uword rows = static_cast<arma::uword>(pLast - pFirst + 1);
  const arma::uword cols = static_cast<arma::uword>(qLast - qFirst + 1);
  // Each boundary ray's cotangent once, not once per entry: the same values
  // derivedPosition computes.
  const double horizon = horizonAngle(fan, otherVp);
  arma::vec cotP(rows), cotQ(cols);
  for (arma::uword i = 0; i < rows; ++i) cotP(i) = cotangent(fan, horizon, static_cast<double>(pFirst) + i);
  for (arma::uword j = 0; j < cols; ++j) cotQ(j) = cotangent(fan, horizon, static_cast<double>(qFirst) + j);
  const Thresholds thresholds(fan, horizon);
  const long long lastUsable = lastUsableRay(fan.count);
  arma::Cube<long long> cube(rows, cols, fractions.n_elem, arma::fill::none);
  const double* p = cotP.memptr();
  // Each column walks the thresholds from its last entry, a chain of
  // dependent loads; kLanes columns go side by side so that their chains
  // overlap.
  constexpr arma::uword kLanes = 8;
  for (arma::uword k = 0; k < fractions.n_elem; ++k) {
    const double f = fractions(k);
    for (arma::uword j0 = 0; j0 < cols; j0 += kLanes) {
      const arma::uword lanes = std::min(kLanes, cols - j0);
      double q[kLanes], fq[kLanes];
      long long* out[kLanes];
      std::size_t hint[kLanes] = {};
      for (arma::uword c = 0; c < lanes; ++c) {
        q[c] = cotQ(j0 + c);
        fq[c] = f * q[c];
        out[c] = cube.slice_colptr(k, j0 + c);  // rows entries
      }
      for (arma::uword i = 0; i < rows; ++i) {
        const double fp = (1.0 - f) * p[i];
        for (arma::uword c = 0; c < lanes; ++c) {
          long long nearest = thresholds.Usable() ? thresholds.Position(fp + fq[c], hint[c]) : -1;
          if (nearest < 0) nearest = std::llround(positionOfCotangent(fan, horizon, p[i], q[c], f));
          out[c][i] = nearest >= kFirstUsableRay && nearest <= lastUsable ? nearest : 0;
        }
      }
    }
  }
  return cube;
}

}  // namespace fieldpot
