/*
 * Turns a recovered camera pose into two JSON forms: cameraJson writes its own angles in degrees,
 * while challengeCameraJson rebuilds the world-to-camera rotation from pan, tilt and roll, moves
 * it into the challenge's world axes and reads that format's angles back off the matrix.
 */
#include "eval/CameraJson.h"

#include <algorithm>
#include <cmath>

namespace fieldpot {

namespace {

const double kDegree = arma::datum::pi / 180.0;

arma::mat33 aboutZ(double a) {
  return {{std::cos(a), std::sin(a), 0.0}, {-std::sin(a), std::cos(a), 0.0}, {0.0, 0.0, 1.0}};
}

arma::mat33 aboutX(double a) {
  return {{1.0, 0.0, 0.0}, {0.0, std::cos(a), std::sin(a)}, {0.0, -std::sin(a), std::cos(a)}};
}

// World-to-camera rotation of a camera of geometry/Camera.h: rows right,
// down, forward (Camera.cpp's rotation, rebuilt from the angles).
arma::mat33 rotationOf(const Camera& c) {
  const arma::vec3 forward{std::sin(c.pan) * std::cos(c.tilt), std::cos(c.pan) * std::cos(c.tilt), -std::sin(c.tilt)};
  const arma::vec3 level{std::cos(c.pan), -std::sin(c.pan), 0.0};
  // With pan and tilt 0, forward is +y and level is +x, so this cross product is (0, 0, -1): image
  // down is world down.
  const arma::vec3 levelDown = arma::cross(forward, level);
  arma::mat33 R;
  R.row(0) = (std::cos(c.roll) * level - std::sin(c.roll) * levelDown).t();
  R.row(1) = (std::sin(c.roll) * level + std::cos(c.roll) * levelDown).t();
  R.row(2) = forward.t();
  return R;
}

}  // namespace

// JSON numbers hold no infinity or NaN, so a non-finite focalSpread is written as null; the
// principal point is the pixel grid's centre, e.g. 639.5 for 1280 columns.
nlohmann::json cameraJson(const CameraPose& pose) {
  const Camera& c = pose.camera;
  return {{"focal", c.focal},
          {"pan", c.pan / kDegree},
          {"tilt", c.tilt / kDegree},
          {"roll", c.roll / kDegree},
          {"position", {c.position(0), c.position(1), c.position(2)}},
          {"principalPoint", {(c.width - 1) / 2.0, (c.height - 1) / 2.0}},
          {"focalSpread", std::isfinite(pose.focalSpread) ? nlohmann::json(pose.focalSpread) : nlohmann::json()},
          {"confidence", pose.confidence}};
}

arma::mat33 challengeRotation(double panDegrees, double tiltDegrees, double rollDegrees) {
  return aboutZ(rollDegrees * kDegree) * aboutX(tiltDegrees * kDegree) * aboutZ(panDegrees * kDegree);
}

nlohmann::json challengeCameraJson(const CameraPose& pose) {
  const Camera& c = pose.camera;
  // Their world from ours: x - 52.5, 34 - y, -z, a half turn about x; so
  // their rotation is ours times diag(1, -1, -1).
  const arma::mat33 R = rotationOf(c) * arma::diagmat(arma::vec3{1.0, -1.0, -1.0});
  // Clamped because rounding can push the entry just past ±1, where acos gives NaN.
  const double tilt = std::acos(std::clamp(R(2, 2), -1.0, 1.0));
  // Rz(roll) Rx(tilt) Rz(pan) has third row (sin t sin p, -sin t cos p, cos t) and third column
  // (sin r sin t, cos r sin t, cos t); e.g. our pan = tilt = roll = 0 gives R(2, 2) = 0, so tilt
  // 90 and pan, roll 0.
  const double pan = std::atan2(R(2, 0), -R(2, 1));
  const double roll = std::atan2(R(0, 2), R(1, 2));
  return {{"pan_degrees", pan / kDegree},
          {"tilt_degrees", tilt / kDegree},
          {"roll_degrees", roll / kDegree},
          {"position_meters", {c.position(0) - 52.5, 34.0 - c.position(1), -c.position(2)}},
          {"x_focal_length", c.focal},
          {"y_focal_length", c.focal},
          {"principal_point", {(c.width - 1) / 2.0, (c.height - 1) / 2.0}},
          {"radial_distortion", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
          {"tangential_distortion", {0.0, 0.0}},
          {"thin_prism_distortion", {0.0, 0.0, 0.0, 0.0}}};
}

}  // namespace fieldpot
