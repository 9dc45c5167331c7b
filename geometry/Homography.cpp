#include "geometry/Homography.h"

#include <cmath>
#include <stdexcept>

namespace fieldpot {

arma::mat33 homographyFromPoints(const arma::mat& from, const arma::mat& to) {
  if (from.n_rows != 2 || from.n_cols != 4 || to.n_rows != 2 || to.n_cols != 4) {
    throw std::invalid_argument("homographyFromPoints: needs two 2 x 4 point sets");
  }
  // Each correspondence gives two rows of A h = 0 (h: H row by row); with four
  // points in general position the null space is one-dimensional.
  arma::mat A(8, 9, arma::fill::zeros);
  for (arma::uword i = 0; i < 4; ++i) {
    const double x = from(0, i);
    const double y = from(1, i);
    const double u = to(0, i);
    const double v = to(1, i);
    const arma::rowvec first{x, y, 1.0, 0.0, 0.0, 0.0, -u * x, -u * y, -u};
    const arma::rowvec second{0.0, 0.0, 0.0, x, y, 1.0, -v * x, -v * y, -v};
    A.row(2 * i) = first;
    A.row(2 * i + 1) = second;
  }
  arma::mat U;
  arma::vec s;
  arma::mat V;
  if (!arma::svd(U, s, V, A)) {
    throw std::invalid_argument("homographyFromPoints: decomposition failed");
  }
  // A second vanishing singular value means a degenerate configuration.
  if (s(7) <= 1e-12 * s(0)) {
    throw std::invalid_argument("homographyFromPoints: points do not fix a homography");
  }
  const arma::vec h = V.col(8);
  arma::mat33 H;
  for (arma::uword r = 0; r < 3; ++r) {
    for (arma::uword c = 0; c < 3; ++c) {
      H(r, c) = h(3 * r + c);
    }
  }
  // Three points on a line map the others onto it: a singular H.
  if (std::abs(arma::det(H)) <= 1e-12 * std::pow(arma::norm(h), 3)) {
    throw std::invalid_argument("homographyFromPoints: points do not fix a homography");
  }
  if (std::abs(H(2, 2)) <= 1e-12 * arma::norm(h)) {
    throw std::invalid_argument("homographyFromPoints: the first point maps to infinity");
  }
  return H / H(2, 2);
}

std::string homographyProblem(const arma::mat33& H) {
  if (!H.is_finite()) return "not finite";
  // Relative to its size, so that the scale of a homography does not matter.
  const double size = arma::abs(H).max();
  if (size == 0.0 || std::abs(arma::det(H / size)) <= 1e-12) return "singular (it maps the plane onto a line)";
  return "";
}

arma::vec2 applyHomography(const arma::mat33& H, const arma::vec2& p) {
  const arma::vec3 q = H * arma::vec3{p(0), p(1), 1.0};
  return arma::vec2{q(0) / q(2), q(1) / q(2)};
}

}  // namespace fieldpot
