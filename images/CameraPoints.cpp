#include "images/CameraPoints.h"

#include <algorithm>
#include <cmath>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

namespace fieldpot {

namespace {

// Sine of the angle between a marking and the line from its middle to the
// image of the camera's axis `family`, over the marking's error.
struct MarkingResidual {
  AxisMarking marking;

  template <typename T>
  bool operator()(const T* rotation, const T* logFocal, T* residual) const {
    const T axis[3] = {T(marking.family == 0 ? 1.0 : 0.0), T(marking.family == 1 ? 1.0 : 0.0), T(0.0)};
    T d[3];
    ceres::AngleAxisRotatePoint(rotation, axis, d);
    const T w = d[2] / exp(logFocal[0]);
    const T ux = d[0] - w * marking.mid(0);
    const T uy = d[1] - w * marking.mid(1);
    // A point on the marking's middle has no direction from it; the floor
    // keeps the derivative finite there.
    const T reach = sqrt(ux * ux + uy * uy + T(1e-18));
    residual[0] = (marking.line(0) * d[0] + marking.line(1) * d[1] + marking.line(2) * w) / (reach * marking.sigma);
    return true;
  }
};

// A prior on the focal length: its logarithm near the typical one's, with
// one standard error `spread`. Where markings fix the focal length it barely
// counts; where they leave it loose it holds it.
struct FocalPrior {
  double logTypical;
  double spread;
  template <typename T>
  bool operator()(const T* logFocal, T* residual) const {
    residual[0] = (logFocal[0] - T(logTypical)) / spread;
    return true;
  }
};

// A prior on the camera's roll: the sine of the angle between the horizon
// and the frame's rows, near 0 with one standard error `spread`. The horizon
// is level when the plane's normal, seen from the camera, has no part along
// the frame's rows.
struct RollPrior {
  double spread;
  template <typename T>
  bool operator()(const T* rotation, T* residual) const {
    const T up[3] = {T(0.0), T(0.0), T(1.0)};
    T n[3];
    ceres::AngleAxisRotatePoint(rotation, up, n);
    residual[0] = n[0] / (sqrt(n[0] * n[0] + n[1] * n[1] + T(1e-18)) * spread);
    return true;
  }
};

arma::vec3 unit(const arma::vec3& v) { return v / arma::norm(v); }

}  // namespace

CameraPoints refineAsCamera(const std::vector<AxisMarking>& markings, const arma::vec3& first,
                            const arma::vec3& second, double start, double lowFocal, double highFocal,
                            double typical, double spread, double rollSpread) {
  const double f0 = std::clamp(std::isfinite(start) ? start : std::sqrt(lowFocal * highFocal), lowFocal, highFocal);
  // The camera closest to the two points: their directions at f0, the
  // second made square to the first (plain arrays: a few numbers).
  double d1[3] = {first(0), first(1), f0 * first(2)};
  double d2[3] = {second(0), second(1), f0 * second(2)};
  const auto normalise = [](double* d) {
    const double size = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) d[k] /= size;
  };
  normalise(d1);
  const double along = d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2];
  for (int k = 0; k < 3; ++k) d2[k] -= along * d1[k];
  normalise(d2);
  const double d3[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
  double matrix[9];  // column-major
  for (int r = 0; r < 3; ++r) {
    matrix[r] = d1[r];
    matrix[3 + r] = d2[r];
    matrix[6 + r] = d3[r];
  }
  double rotation[3];
  ceres::RotationMatrixToAngleAxis(matrix, rotation);
  double logFocal = std::log(f0);

  ceres::Problem problem;
  for (const AxisMarking& m : markings) {
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<MarkingResidual, 1, 3, 1>(new MarkingResidual{m}),
                             nullptr, rotation, &logFocal);
  }
  problem.AddResidualBlock(
      new ceres::AutoDiffCostFunction<FocalPrior, 1, 1>(new FocalPrior{std::log(typical), spread}), nullptr,
      &logFocal);
  if (rollSpread > 0.0) {
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<RollPrior, 1, 3>(new RollPrior{rollSpread}), nullptr,
                             rotation);
  }
  problem.SetParameterLowerBound(&logFocal, 0, std::log(lowFocal));
  problem.SetParameterUpperBound(&logFocal, 0, std::log(highFocal));
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = 50;
  options.num_threads = 1;
  options.logging_type = ceres::SILENT;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);

  double columns[9];
  ceres::AngleAxisToRotationMatrix(rotation, columns);
  const double f = std::exp(logFocal);
  CameraPoints result;
  result.first = unit(arma::vec3{columns[0], columns[1], columns[2] / f});
  result.second = unit(arma::vec3{columns[3], columns[4], columns[5] / f});
  result.focal = f;
  return result;
}

}  // namespace fieldpot
