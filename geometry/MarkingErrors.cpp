/*
 * Scores a found homography against a true one by pixel distances at sampled points of the field's
 * markings. Each sample that the true homography puts in front of its camera and inside the frame
 * is projected by both homographies. The distances give a mean reprojection error and, for each
 * marking element, a worst distance compared with the thresholds in kMarkingWithin.
 */
#include "geometry/MarkingErrors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/Homography.h"
#include "geometry/MarkingPoints.h"

namespace fieldpot {

namespace {

// The point's image under H, or nothing when it lies behind H's camera: the
// side of the plane's horizon away from the field's centre (FieldMetrics.h).
bool imageOf(const arma::mat33& H, double centreSign, const arma::vec2& p, arma::vec2& image) {
  const arma::vec3 q = H * arma::vec3{p(0), p(1), 1.0};
  // The negated test makes a NaN coordinate, or a point on the horizon where q(2) is 0, count as
  // behind.
  if (!(q(2) * centreSign > 0.0)) return false;
  image = q.head(2) / q(2);
  return true;
}

double centreSign(const arma::mat33& H) {
  const arma::vec3 c = H * arma::vec3{52.5, 34.0, 1.0};
  return c(2) >= 0.0 ? 1.0 : -1.0;
}

}  // namespace

MarkingErrors markingErrors(const arma::mat33& truth, const arma::mat33& found, int width, int height) {
  if (width < 1 || height < 1) {
    throw std::invalid_argument("markingErrors: the frame must be at least 1 x 1 pixels, got " +
                                std::to_string(width) + " x " + std::to_string(height));
  }
  for (const arma::mat33* H : {&truth, &found}) {
    const std::string problem = homographyProblem(*H);
    if (!problem.empty()) throw std::invalid_argument("markingErrors: " + problem);
  }
  // Built on the first call and shared by every later one.
  static const MarkingPoints marks = markingPoints(0.5);
  const double trueSign = centreSign(truth);
  const double foundSign = centreSign(found);
  std::vector<double> worst(marks.names.size(), -1.0);  // per element; -1: none in view
  MarkingErrors errors;
  double sum = 0.0;
  bool behind = false;
  for (arma::uword i = 0; i < marks.points.n_cols; ++i) {
    const arma::vec2 p = marks.points.col(i);
    arma::vec2 t;
    if (!imageOf(truth, trueSign, p, t)) continue;
    // Pixel centres run 0 .. width - 1, so a 1280-pixel-wide frame keeps x from 0 to 1279.
    if (!(t(0) >= 0.0 && t(0) <= width - 1.0 && t(1) >= 0.0 && t(1) <= height - 1.0)) continue;
    ++errors.points;
    arma::vec2 f;
    double d = std::numeric_limits<double>::infinity();
    if (imageOf(found, foundSign, p, f)) {
      d = arma::norm(f - t);
    } else {
      behind = true;
    }
    sum += d;
    double& w = worst[static_cast<std::size_t>(marks.element[i])];
    w = std::max(w, d);
  }
  // One sample behind the found camera makes the mean infinite, as does a frame with no sample in
  // view.
  errors.reprojection = errors.points > 0 && !behind ? sum / static_cast<double>(errors.points)
                                                     : std::numeric_limits<double>::infinity();
  for (double w : worst) {
    if (w < 0.0) continue;
    ++errors.elements;
    for (std::size_t k = 0; k < kMarkingWithin.size(); ++k) {
      // Counts are cumulative, and an element with an infinite worst distance counts in elements
      // but under no threshold.
      if (w <= kMarkingWithin[k]) errors.within[k] += 1.0;
    }
  }
  if (errors.elements > 0) {
    for (double& share : errors.within) share /= static_cast<double>(errors.elements);
  }
  return errors;
}

}  // namespace fieldpot
