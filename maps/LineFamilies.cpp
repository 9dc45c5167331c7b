#include "maps/LineFamilies.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace fieldpot {

namespace {

// Where sample points may fall: every point within halfWindow steps of a
// pixel centre, with its four surrounding pixels, lies inside the frame grown
// by kSlack pixels on each side beyond the window.
constexpr long long kSlack = 2;

// The markings "near" each point of the grid: entry (x, y) is set when one of
// the pixels (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1) is a marking. A
// sample point between pixel centres is on the marking when the grid entry at
// its floor is. The grid covers the frame and `pad` pixels around it (which
// hold no markings), row-major, so a walk reads it without bounds tests.
struct NearMarkings {
  long long pad;
  long long stride;
  std::vector<unsigned char> near;
  bool At(double x, double y) const {
    // x + pad and y + pad are positive, so truncation is the floor.
    const long long column = static_cast<long long>(x + static_cast<double>(pad));
    const long long row = static_cast<long long>(y + static_cast<double>(pad));
    return near[static_cast<std::size_t>(row * stride + column)] != 0;
  }
};

NearMarkings nearMarkings(const arma::Mat<unsigned char>& markings, long long pad) {
  const long long rows = static_cast<long long>(markings.n_rows);
  const long long cols = static_cast<long long>(markings.n_cols);
  const long long stride = cols + 2 * pad;
  // The markings placed in the padded grid, then each entry or-ed with its
  // right, lower and lower-right neighbours (the grid's last row and column
  // lie in the padding, so the neighbours exist).
  std::vector<unsigned char> placed(static_cast<std::size_t>((rows + 2 * pad) * stride), 0);
  for (long long x = 0; x < cols; ++x)
    for (long long y = 0; y < rows; ++y) {
      placed[static_cast<std::size_t>((y + pad) * stride + x + pad)] =
          markings(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) != 0;
    }
  NearMarkings grid{pad, stride, std::vector<unsigned char>(placed.size(), 0)};
  for (std::size_t i = 0; i + static_cast<std::size_t>(stride) + 1 < placed.size(); ++i) {
    grid.near[i] = placed[i] | placed[i + 1] | placed[i + static_cast<std::size_t>(stride)] |
                   placed[i + static_cast<std::size_t>(stride) + 1];
  }
  return grid;
}

// Marking pixels in a row through (x, y) along the unit direction (dx, dy),
// counting (x, y) itself, up to `half` steps each way; a gap ends the run.
int runThrough(const NearMarkings& grid, double x, double y, double dx, double dy, int half) {
  int run = 1;
  for (int step = 1; step <= half && grid.At(x + step * dx, y + step * dy); ++step) ++run;
  for (int step = -1; step >= -half && grid.At(x + step * dx, y + step * dy); --step) ++run;
  return run;
}

// The unit direction from (x, y) to vp.
void towards(const arma::vec3& vp, double x, double y, double& dx, double& dy) {
  // Homogeneous: a point at infinity gives its direction everywhere.
  dx = vp(0) - x * vp(2);
  dy = vp(1) - y * vp(2);
  const double length = std::hypot(dx, dy);
  dx /= length;
  dy /= length;
}

}  // namespace

LineFamilies splitLineFamilies(const arma::Mat<unsigned char>& markings, const arma::vec3& firstVp,
                               const arma::vec3& secondVp, int halfWindow) {
  if (halfWindow < 1) {
    throw std::invalid_argument("splitLineFamilies: the half window must be at least 1 pixel, got " +
                                std::to_string(halfWindow));
  }
  LineFamilies families{arma::Mat<unsigned char>(markings.n_rows, markings.n_cols, arma::fill::zeros),
                        arma::Mat<unsigned char>(markings.n_rows, markings.n_cols, arma::fill::zeros)};
  if (markings.is_empty()) return families;
  const NearMarkings grid = nearMarkings(markings, halfWindow + kSlack);
  for (arma::uword col = 0; col < markings.n_cols; ++col) {
    for (arma::uword row = 0; row < markings.n_rows; ++row) {
      if (markings(row, col) == 0) continue;
      const double x = static_cast<double>(col);
      const double y = static_cast<double>(row);
      double dx = 0.0, dy = 0.0;
      towards(firstVp, x, y, dx, dy);
      const int alongFirst = runThrough(grid, x, y, dx, dy, halfWindow);
      towards(secondVp, x, y, dx, dy);
      const int alongSecond = runThrough(grid, x, y, dx, dy, halfWindow);
      const bool crossing = alongFirst > halfWindow && alongSecond > halfWindow;
      families.first(row, col) = crossing || alongFirst >= alongSecond;
      families.second(row, col) = crossing || alongSecond >= alongFirst;
    }
  }
  return families;
}

}  // namespace fieldpot
