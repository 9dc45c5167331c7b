/*
 * Finds the focal length at which images of the field's circles, carried onto the plane the two
 * vanishing points define, come out round. circleRoundness builds plane axes from the points at a
 * given focal length, back-projects each point onto the plane, fits a circle algebraically, and
 * returns the root-mean-square relative radial error. circleFocal samples 64 log-spaced focal
 * lengths in [low, high] and refines around the best by golden-section search. It accepts the
 * result only when it is round enough and distinctly rounder than at half and at twice the focal
 * length.
 */
#include "images/CircleFocal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fieldpot {


double circleRoundness(const std::vector<arma::mat>& circles, const arma::vec3& first, const arma::vec3& second,
                 double f) {
  // At focal length f, the homogeneous point (x, y, w) is the direction (x, y, f w). r2 is made
  // square to r1 before normalising.
  arma::vec3 r1{first(0), first(1), f * first(2)};
  r1 /= arma::norm(r1);
  arma::vec3 r2{second(0), second(1), f * second(2)};
  r2 -= arma::dot(r2, r1) * r1;
  r2 /= arma::norm(r2);
  const arma::vec3 normal = arma::cross(r1, r2);
  double total = 0.0;
  std::size_t count = 0;
  for (const arma::mat& points : circles) {
    arma::mat plane(2, points.n_cols);
    int sides[2] = {0, 0};
    for (arma::uword k = 0; k < points.n_cols; ++k) {
      const arma::vec3 d{points(0, k), points(1, k), f};
      const double depth = arma::dot(normal, d);
      // The sign of depth tells which side of the horizon a point's ray meets the plane. A circle
      // with points on both sides scores infinity.
      ++sides[depth > 0.0 ? 0 : 1];
      // Dividing by depth puts X on the plane normal · X = 1. Its coordinates along r1 and r2 are
      // plane coordinates up to a common scale, which leaves the relative roundness unchanged.
      const arma::vec3 X = d / depth;
      plane(0, k) = arma::dot(r1, X);
      plane(1, k) = arma::dot(r2, X);
    }
    if (sides[0] > 0 && sides[1] > 0) return std::numeric_limits<double>::infinity();
    // Algebraic circle fit, x^2 + y^2 + D x + E y + F = 0, on points centred
    // and scaled to unit spread for its conditioning.
    const arma::vec2 mean = arma::mean(plane, 1);
    plane.each_col() -= mean;
    const double scale = std::sqrt(arma::accu(arma::square(plane)) / plane.n_cols);
    // The scale is zero when all points coincide, and NaN fails the test too.
    if (!(scale > 0.0)) return std::numeric_limits<double>::infinity();
    plane /= scale;
    arma::mat A(plane.n_cols, 3);
    A.col(0) = plane.row(0).t();
    A.col(1) = plane.row(1).t();
    A.col(2).ones();
    // With b = -(x^2 + y^2), solving A c = b in least squares gives c = (D, E, F).
    const arma::vec b = -(arma::square(plane.row(0)) + arma::square(plane.row(1))).t();
    arma::vec c;
    if (!arma::solve(c, A, b, arma::solve_opts::no_approx)) return std::numeric_limits<double>::infinity();
    // The centre is (-D/2, -E/2) and the squared radius is a0^2 + b0^2 - F.
    const double a0 = -c(0) / 2.0;
    const double b0 = -c(1) / 2.0;
    const double r2sq = a0 * a0 + b0 * b0 - c(2);
    if (!(r2sq > 0.0)) return std::numeric_limits<double>::infinity();
    const double radius = std::sqrt(r2sq);
    for (arma::uword k = 0; k < plane.n_cols; ++k) {
      // A point at 1.05 radii from the centre adds 0.05^2.
      const double off = std::hypot(plane(0, k) - a0, plane(1, k) - b0) / radius - 1.0;
      total += off * off;
    }
    count += plane.n_cols;
  }
  // Points of all circles are pooled, so a circle with more points weighs more.
  return count > 0 ? std::sqrt(total / static_cast<double>(count)) : std::numeric_limits<double>::infinity();
}

std::optional<double> circleFocal(const std::vector<arma::mat>& circles, const arma::vec3& first,
                                  const arma::vec3& second, double low, double high) {
  if (circles.empty() || !(low > 0.0) || !(high > low)) return std::nullopt;
  constexpr int kSamples = 64;
  std::vector<double> focal(kSamples), score(kSamples);
  int best = 0;
  for (int k = 0; k < kSamples; ++k) {
    // The samples form a geometric sequence from low (k = 0) to high (k = 63).
    focal[k] = low * std::pow(high / low, static_cast<double>(k) / (kSamples - 1));
    score[k] = circleRoundness(circles, first, second, focal[k]);
    // Strict < keeps the earliest of equal scores. An infinite score never displaces a finite
    // best.
    if (score[k] < score[best]) best = k;
  }
  // Golden-section search between the best sample's neighbours, in the
  // logarithm of the focal length.
  double a = std::log(focal[std::max(best - 1, 0)]);
  double b = std::log(focal[std::min(best + 1, kSamples - 1)]);
  const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
  // The probes sit at 0.382 and 0.618 of the bracket. Each step keeps the side with the lower
  // score and reuses one probe, so it needs one new evaluation, and 30 steps shrink the bracket by
  // about 0.618^30.
  double c = b - golden * (b - a);
  double d = a + golden * (b - a);
  double sc = circleRoundness(circles, first, second, std::exp(c));
  double sd = circleRoundness(circles, first, second, std::exp(d));
  for (int step = 0; step < 30; ++step) {
    if (sc < sd) {
      b = d;
      d = c;
      sd = sc;
      c = b - golden * (b - a);
      sc = circleRoundness(circles, first, second, std::exp(c));
    } else {
      a = c;
      c = d;
      sc = sd;
      d = a + golden * (b - a);
      sd = circleRoundness(circles, first, second, std::exp(d));
    }
  }
  const double f = std::exp((a + b) / 2.0);
  const double least = circleRoundness(circles, first, second, f);
  // Round within the band's width, and distinctly rounder than at half and
  // twice the focal length: a short arc fits some circle at any.
  constexpr double kDistinct = 2.0;
  // Both comparison points are clamped to [low, high].
  const double nearby = std::min(circleRoundness(circles, first, second, std::max(low, f / 2.0)),
                                 circleRoundness(circles, first, second, std::min(high, f * 2.0)));
  // The negated comparisons also reject NaN. For example, a least score of 0.02 needs nearby
  // scores of at least 0.04.
  if (!(least <= kRoundCircles) || !(nearby >= kDistinct * least)) return std::nullopt;
  return f;
}

}  // namespace fieldpot
