#include "geometry/CameraPose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "geometry/Homography.h"

namespace fieldpot {

namespace {

// H with the principal point moved to the origin and pixels scaled by
// `unit`, so that the focal length comes out near 1 and both conditions
// below weigh alike.
arma::mat33 centred(const arma::mat33& H, double cx, double cy, double unit) {
  const arma::mat33 shift{{1.0 / unit, 0.0, -cx / unit}, {0.0, 1.0 / unit, -cy / unit}, {0.0, 0.0, 1.0}};
  arma::mat33 C = shift * H;
  return C / arma::norm(C, "fro");
}

// 1 / focal^2 (in `unit`s) from the two conditions a rotation puts on the
// homography's first two columns, h1' W h2 = 0 and h1' W h1 = h2' W h2 with
// W = diag(1/f^2, 1/f^2, 1): each reads a w + b = 0, solved together by
// least squares. Not positive when no real focal length fits.
double inverseSquareFocal(const arma::mat33& C) {
  const double a1 = C(0, 0) * C(0, 1) + C(1, 0) * C(1, 1);
  const double b1 = C(2, 0) * C(2, 1);
  const double a2 = C(0, 0) * C(0, 0) + C(1, 0) * C(1, 0) - C(0, 1) * C(0, 1) - C(1, 1) * C(1, 1);
  const double b2 = C(2, 0) * C(2, 0) - C(2, 1) * C(2, 1);
  const double denominator = a1 * a1 + a2 * a2;
  if (!(denominator > 0.0)) return 0.0;
  return -(a1 * b1 + a2 * b2) / denominator;
}

double focalOf(const arma::mat33& H, double cx, double cy, double unit) {
  const double w = inverseSquareFocal(centred(H, cx, cy, unit));
  return w > 0.0 ? unit / std::sqrt(w) : std::numeric_limits<double>::quiet_NaN();
}

// Four image points spread over the ground in view: columns at a tenth of
// the width from either side, rows from just below the horizon (or a tenth
// down) to a tenth above the bottom.
arma::mat groundPoints(const arma::mat33& H, int width, int height) {
  const arma::vec3 horizon = arma::inv(H).t() * arma::vec3{0.0, 0.0, 1.0};
  const double xs[2] = {0.1 * width, 0.9 * width};
  arma::mat points(2, 4);
  for (int side = 0; side < 2; ++side) {
    const double x = xs[side];
    double top = 0.1 * height;
    if (std::abs(horizon(1)) > 0.0) {
      const double horizonRow = -(horizon(0) * x + horizon(2)) / horizon(1);
      if (std::isfinite(horizonRow)) top = std::max(top, horizonRow + 0.05 * height);
    }
    const double bottom = 0.9 * height;
    top = std::min(top, bottom - 0.05 * height);
    points.col(2 * side) = arma::vec2{x, top};
    points.col(2 * side + 1) = arma::vec2{x, bottom};
  }
  return points;
}

// Relative focal movement, root mean square, when each of the four ground
// points moves by one pixel along x, then y; infinite where a move leaves
// no real focal length.
double focalSpread(const arma::mat33& H, double focal, int width, int height, double cx, double cy, double unit) {
  const arma::mat image = groundPoints(H, width, height);
  const arma::mat33 G = arma::inv(H);
  arma::mat plane(2, 4);
  for (arma::uword i = 0; i < 4; ++i) plane.col(i) = applyHomography(G, arma::vec2(image.col(i)));
  double sum = 0.0;
  for (arma::uword i = 0; i < 4; ++i) {
    for (arma::uword axis = 0; axis < 2; ++axis) {
      arma::mat moved = image;
      moved(axis, i) += 1.0;
      arma::mat33 K;
      try {
        K = homographyFromPoints(plane, moved);
      } catch (const std::invalid_argument&) {
        return std::numeric_limits<double>::infinity();
      }
      const double f = focalOf(K, cx, cy, unit);
      if (!std::isfinite(f)) return std::numeric_limits<double>::infinity();
      const double change = (f - focal) / focal;
      sum += change * change;
    }
  }
  return std::sqrt(sum / 8.0);
}

}  // namespace

CameraPose cameraOfHomography(const arma::mat33& H, int width, int height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("cameraOfHomography: the frame must be at least 1 x 1 pixels, got " +
                                std::to_string(width) + " x " + std::to_string(height));
  }
  const std::string problem = homographyProblem(H);
  if (!problem.empty()) throw std::invalid_argument("cameraOfHomography: " + problem);

  const double cx = (width - 1) / 2.0;
  const double cy = (height - 1) / 2.0;
  const double unit = std::max(width, height);
  CameraPose pose;
  double focal = focalOf(H, cx, cy, unit);
  if (std::isfinite(focal)) {
    pose.focalSpread = focalSpread(H, focal, width, height, cx, cy, unit);
    pose.confidence = 1.0 / (1.0 + std::pow(pose.focalSpread / kFocalSpreadScale, 2.0));
  } else {
    // No real focal length: carry on with the frame's size, so that the
    // rest of the camera stays finite, and say so by the confidence.
    focal = unit;
    pose.focalSpread = std::numeric_limits<double>::infinity();
    pose.confidence = 0.0;
  }

  const arma::mat33 K{{focal, 0.0, cx}, {0.0, focal, cy}, {0.0, 0.0, 1.0}};
  arma::mat33 M = arma::solve(K, H);
  const double scale = std::sqrt(arma::norm(M.col(0)) * arma::norm(M.col(1)));
  M /= scale;
  // Columns: the camera's axes' first two world columns R(:, 0), R(:, 1),
  // then -R C. The sign that puts the camera above the plane (z up) wins.
  arma::mat33 A;
  A.col(0) = M.col(0);
  A.col(1) = M.col(1);
  A.col(2) = arma::cross(arma::vec3(M.col(0)), arma::vec3(M.col(1)));
  // The nearest rotation to A: noise makes the columns a little oblique.
  arma::mat33 U;
  arma::mat33 V;
  arma::vec s;
  arma::svd(U, s, V, A);
  arma::mat33 R = U * V.t();
  arma::vec3 position = -R.t() * arma::vec3(M.col(2));
  if (position(2) < 0.0) {
    // The other sign: R(:, 0) and R(:, 1) turn over, R(:, 2) stays.
    R.col(0) = -R.col(0);
    R.col(1) = -R.col(1);
    position = R.t() * arma::vec3(M.col(2));
  }

  // R's rows are the camera's right, down and forward axes; roll leaves
  // forward alone (Camera.cpp's rotation).
  const arma::rowvec3 forward = R.row(2);
  Camera& camera = pose.camera;
  camera.width = width;
  camera.height = height;
  camera.focal = focal;
  camera.position = position;
  camera.pan = std::atan2(forward(0), forward(1));
  camera.tilt = std::atan2(-forward(2), std::hypot(forward(0), forward(1)));
  const double cp = std::cos(camera.pan);
  const double sp = std::sin(camera.pan);
  const arma::vec3 right{cp, -sp, 0.0};
  // R = turn(roll) * R0, and turn's first column is (cos roll, sin roll, 0).
  const double cr = arma::dot(R.row(0), right);
  const double sr = arma::dot(R.row(1), right);
  camera.roll = std::atan2(sr, cr);
  return pose;
}

}  // namespace fieldpot
