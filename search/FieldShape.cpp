#include "search/FieldShape.h"

#include <algorithm>
#include <limits>

namespace fieldpot {

namespace {

// The least and greatest distance between a ray of [first0, first1] and a
// later ray of [second0, second1], by the increasing distances `at`.
std::pair<double, double> spread(const arma::vec& at, long long first0, long long first1, long long second0,
                                 long long second1) {
  const auto d = [&at](long long position) { return at(static_cast<arma::uword>(position - 1)); };
  const double least = std::max(0.0, d(second0) - d(first1));
  const double greatest = d(second1) - d(first0);
  return {least, greatest};
}

}  // namespace

bool FieldShape::Admits(const std::array<long long, 8>& set) const {
  const auto [widthLeast, widthGreatest] = spread(across, set[0], set[1], set[2], set[3]);
  const auto [lengthLeast, lengthGreatest] = spread(along, set[4], set[5], set[6], set[7]);
  if (!(widthGreatest > 0.0) || !(lengthGreatest > 0.0)) return false;
  if (widthGreatest < lowWidth || widthLeast > highWidth) return false;
  const double ratioLeast = lengthLeast / widthGreatest;
  const double ratioGreatest =
      widthLeast > 0.0 ? lengthGreatest / widthLeast : std::numeric_limits<double>::infinity();
  return ratioGreatest >= lowRatio && ratioLeast <= highRatio;
}

}  // namespace fieldpot
