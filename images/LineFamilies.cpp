#include "images/LineFamilies.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

// Marking pixels in a row through (x, y) along the unit direction (dx, dy),
// counting (x, y) itself, up to `half` steps each way; a gap ends the run.
int runThrough(const arma::Mat<unsigned char>& markings, double x, double y, double dx, double dy, int half) {
  const long long rows = static_cast<long long>(markings.n_rows);
  const long long cols = static_cast<long long>(markings.n_cols);
  const auto set = [&](long long cx, long long cy) {
    // In range by the test before it: read without a second check.
    return cx >= 0 && cy >= 0 && cx < cols && cy < rows &&
           markings.at(static_cast<arma::uword>(cy), static_cast<arma::uword>(cx)) != 0;
  };
  // A point between pixel centres is on the marking when one of the four
  // pixels around it is: a run along a thin band then does not fall off it
  // where the band's edge passes between pixel centres.
  const auto on = [&](int step) {
    const double px = x + step * dx;
    const double py = y + step * dy;
    const long long x0 = static_cast<long long>(std::floor(px));
    const long long y0 = static_cast<long long>(std::floor(py));
    return set(x0, y0) || set(x0 + 1, y0) || set(x0, y0 + 1) || set(x0 + 1, y0 + 1);
  };
  int run = 1;
  for (int step = 1; step <= half && on(step); ++step) ++run;
  for (int step = -1; step >= -half && on(step); --step) ++run;
  return run;
}

// The unit direction from (x, y) to vp.
void towards(const arma::vec2& vp, double x, double y, double& dx, double& dy) {
  dx = vp(0) - x;
  dy = vp(1) - y;
  const double length = std::hypot(dx, dy);
  dx /= length;
  dy /= length;
}

}  // namespace

LineFamilies splitLineFamilies(const arma::Mat<unsigned char>& markings, const arma::vec2& firstVp,
                               const arma::vec2& secondVp, int halfWindow) {
  if (halfWindow < 1) {
    throw std::invalid_argument("splitLineFamilies: the half window must be at least 1 pixel, got " +
                                std::to_string(halfWindow));
  }
  LineFamilies families{arma::Mat<unsigned char>(markings.n_rows, markings.n_cols, arma::fill::zeros),
                        arma::Mat<unsigned char>(markings.n_rows, markings.n_cols, arma::fill::zeros)};
  for (arma::uword col = 0; col < markings.n_cols; ++col) {
    for (arma::uword row = 0; row < markings.n_rows; ++row) {
      if (markings(row, col) == 0) continue;
      const double x = static_cast<double>(col);
      const double y = static_cast<double>(row);
      double dx = 0.0, dy = 0.0;
      towards(firstVp, x, y, dx, dy);
      const int alongFirst = runThrough(markings, x, y, dx, dy, halfWindow);
      towards(secondVp, x, y, dx, dy);
      const int alongSecond = runThrough(markings, x, y, dx, dy, halfWindow);
      const bool crossing = alongFirst > halfWindow && alongSecond > halfWindow;
      families.first(row, col) = crossing || alongFirst >= alongSecond;
      families.second(row, col) = crossing || alongSecond >= alongFirst;
    }
  }
  return families;
}

}  // namespace fieldpot
