#include "refine/HomographyFit.h"

#include <ceres/ceres.h>
#include <ceres/cubic_interpolation.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "geometry/Homography.h"
#include "geometry/Labels.h"
#include "geometry/MarkingPoints.h"

namespace fieldpot {

namespace {

using Grid = ceres::Grid2D<float, 1>;
using Interpolator = ceres::BiCubicInterpolator<Grid>;

// Distances far past every cut-off: a class the image does not show.
constexpr float kFar = 1e4f;

// The plane's points are fitted in units of 50 m about the field's centre,
// so that the 8 parameters have like sizes.
constexpr double kPlaneUnit = 50.0;
const arma::mat33 kNormalise{{1.0 / kPlaneUnit, 0.0, -52.5 / kPlaneUnit},
                             {0.0, 1.0 / kPlaneUnit, -34.0 / kPlaneUnit},
                             {0.0, 0.0, 1.0}};

// The middle pixels of the drawn markings: labelled pixels (any marking
// class) no nearer an unlabelled one than their neighbours are. Drawn
// markings are bands a few pixels wide; their middle fixes the homography to
// within a pixel where the band alone would leave it free across its width.
cv::Mat middlePixels(const cv::Mat& labels) {
  const cv::Mat marked = labels >= label::kMarking;
  cv::Mat inside;
  cv::distanceTransform(marked, inside, cv::DIST_L2, cv::DIST_MASK_3);
  cv::Mat widest;
  cv::dilate(inside, widest, cv::Mat());
  return marked & (inside >= widest);
}

// The distance, pixels, from every pixel to the nearest middle pixel of
// class `cls`. Only the box around the class's middle pixels, kRoom wider on
// every side, is measured (the circle and the arcs cover a small part of the
// frame): beyond it every distance exceeds the widest cut-off a fit uses in
// practice, and reads kFar. The 3 x 3 chamfer mask is within a few per cent
// of the Euclidean distance, exact along rows and columns, at a fraction of
// the exact transform's cost.
constexpr int kRoom = 40;

cv::Mat middleDistance(const cv::Mat& labels, const cv::Mat& middle, unsigned char cls) {
  const cv::Mat own = middle & (labels == cls);
  cv::Mat distance(labels.size(), CV_32F, cv::Scalar(kFar));
  const cv::Rect box = cv::boundingRect(own);
  if (box.area() == 0) return distance;
  const cv::Rect room =
      (box - cv::Point(kRoom, kRoom) + cv::Size(2 * kRoom, 2 * kRoom)) & cv::Rect(cv::Point(), labels.size());
  cv::Mat near;
  cv::distanceTransform(~own(room), near, cv::DIST_L2, cv::DIST_MASK_3);
  cv::min(near, kFar, near);
  near.copyTo(distance(room));
  return distance;
}

struct ClassMap {
  cv::Mat distance;
  std::unique_ptr<Grid> grid;
  std::unique_ptr<Interpolator> interpolator;
};

// One model point's distance to its class's middle pixels under the
// homography of `h` (row-major, h[8] = 1 left out).
struct PointCost {
  const Interpolator* map;
  double x;
  double y;

  template <typename T>
  bool operator()(const T* h, T* residual) const {
    const T w = h[6] * x + h[7] * y + 1.0;
    if (!(w > T(1e-9))) return false;  // behind the camera: not a step to take
    const T u = (h[0] * x + h[1] * y + h[2]) / w;
    const T v = (h[3] * x + h[4] * y + h[5]) / w;
    map->Evaluate(v, u, residual);
    return true;
  }
};

struct Model {
  arma::mat plane;  // 2 x n, normalised units
  std::vector<int> cls;  // index into the class maps
  std::vector<int> element;  // MarkingPoints' element
  int elements = 0;
};

struct Projection {
  std::vector<double> distance;  // per point, pixels; negative when out of the frame
  long long inView = 0;
};

Projection project(const Model& model, const std::array<ClassMap, 3>& maps, const std::array<double, 8>& h,
                   int width, int height) {
  Projection out;
  out.distance.assign(model.plane.n_cols, -1.0);
  for (arma::uword i = 0; i < model.plane.n_cols; ++i) {
    const double x = model.plane(0, i);
    const double y = model.plane(1, i);
    const double w = h[6] * x + h[7] * y + 1.0;
    if (!(w > 1e-9)) continue;
    const double u = (h[0] * x + h[1] * y + h[2]) / w;
    const double v = (h[3] * x + h[4] * y + h[5]) / w;
    if (!(u >= 0.0 && u <= width - 1.0 && v >= 0.0 && v <= height - 1.0)) continue;
    double d = 0.0;
    maps[model.cls[i]].interpolator->Evaluate(v, u, &d);
    out.distance[i] = std::max(0.0, d);
    ++out.inView;
  }
  return out;
}

struct Score {
  double residual = 0.0;
  long long inView = 0;
  long long found = 0;
  int elementsFound = 0;
};

Score score(const Model& model, const Projection& p, double cap, double foundWithin) {
  Score s;
  double sum = 0.0;
  std::vector<int> perElement(static_cast<std::size_t>(model.elements), 0);
  for (std::size_t i = 0; i < p.distance.size(); ++i) {
    const double d = p.distance[i];
    if (d < 0.0) continue;
    ++s.inView;
    sum += std::min(d, cap) * std::min(d, cap);
    if (d <= foundWithin) {
      ++s.found;
      ++perElement[static_cast<std::size_t>(model.element[i])];
    }
  }
  s.elementsFound = static_cast<int>(std::count_if(perElement.begin(), perElement.end(),
                                                   [](int n) { return n >= kElementPoints; }));
  s.residual = s.inView > 0 ? std::sqrt(sum / static_cast<double>(s.inView)) : cap;
  return s;
}

std::array<double, 8> parameters(const arma::mat33& H) {
  const arma::mat33 N = H * arma::inv(kNormalise);
  const arma::mat33 M = N / N(2, 2);
  return {M(0, 0), M(0, 1), M(0, 2), M(1, 0), M(1, 1), M(1, 2), M(2, 0), M(2, 1)};
}

arma::mat33 homographyOf(const std::array<double, 8>& h) {
  const arma::mat33 M{{h[0], h[1], h[2]}, {h[3], h[4], h[5]}, {h[6], h[7], 1.0}};
  const arma::mat33 H = M * kNormalise;
  return H / H(2, 2);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

HomographyFit fitHomography(const arma::Mat<unsigned char>& labels, const arma::mat33& H, const FitOptions& options) {
  if (labels.is_empty()) throw std::invalid_argument("fitHomography: the label image is empty");
  const std::string problem = homographyProblem(H);
  if (!problem.empty()) throw std::invalid_argument("fitHomography: " + problem);
  if (H(2, 2) == 0.0) throw std::invalid_argument("fitHomography: H(2, 2) is 0");
  if (options.cutoffs.empty()) throw std::invalid_argument("fitHomography: needs at least one cut-off");
  for (double c : options.cutoffs) {
    if (!(c > 0.0 && std::isfinite(c))) {
      throw std::invalid_argument("fitHomography: cut-offs must be positive pixels, got " + number(c));
    }
  }
  if (options.maxIterations < 1) {
    throw std::invalid_argument("fitHomography: needs at least 1 iteration, got " +
                                std::to_string(options.maxIterations));
  }
  if (!(options.foundWithin >= 0.0)) {
    throw std::invalid_argument("fitHomography: foundWithin must be >= 0 pixels, got " + number(options.foundWithin));
  }
  const MarkingPoints marks = markingPoints(options.step);

  const int width = static_cast<int>(labels.n_cols);
  const int height = static_cast<int>(labels.n_rows);
  // Armadillo keeps columns together: its height x width image is OpenCV's
  // width x height one, turned over.
  const cv::Mat columns(width, height, CV_8U, const_cast<unsigned char*>(labels.memptr()));
  cv::Mat image;
  cv::transpose(columns, image);
  const unsigned char classes[3] = {label::kMarking, label::kCircle, label::kArc};
  const cv::Mat middle = middlePixels(image);
  std::array<ClassMap, 3> maps;
  for (int c = 0; c < 3; ++c) {
    maps[c].distance = middleDistance(image, middle, classes[c]);
    maps[c].grid = std::make_unique<Grid>(maps[c].distance.ptr<float>(), 0, height, 0, width);
    maps[c].interpolator = std::make_unique<Interpolator>(*maps[c].grid);
  }
  Model model;
  model.plane = marks.points;
  model.plane.row(0) = (model.plane.row(0) - 52.5) / kPlaneUnit;
  model.plane.row(1) = (model.plane.row(1) - 34.0) / kPlaneUnit;
  for (unsigned char l : marks.label) model.cls.push_back(l == label::kMarking ? 0 : l == label::kCircle ? 1 : 2);
  model.element = marks.element;
  model.elements = static_cast<int>(marks.names.size());

  HomographyFit fit;
  fit.initial = H / H(2, 2);
  const double cap = options.cutoffs.back();
  const std::array<double, 8> start = parameters(fit.initial);
  const Score before = score(model, project(model, maps, start, width, height), cap, options.foundWithin);
  fit.residualBefore = before.residual;

  std::array<double, 8> h = start;
  for (double cutoff : options.cutoffs) {
    const Projection now = project(model, maps, h, width, height);
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    ceres::CauchyLoss loss(cutoff / 2.0);
    int used = 0;
    for (arma::uword i = 0; i < model.plane.n_cols; ++i) {
      if (now.distance[i] < 0.0 || now.distance[i] > cutoff) continue;
      auto* cost = new ceres::AutoDiffCostFunction<PointCost, 1, 8>(
          new PointCost{maps[model.cls[i]].interpolator.get(), model.plane(0, i), model.plane(1, i)});
      problem.AddResidualBlock(cost, &loss, h.data());
      ++used;
    }
    if (used < 8) break;  // too little of the model near its markings to fix 8 parameters
    ceres::Solver::Options solverOptions;
    solverOptions.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
    solverOptions.max_num_iterations = options.maxIterations;
    solverOptions.num_threads = 1;
    solverOptions.logging_type = ceres::SILENT;
    solverOptions.minimizer_progress_to_stdout = false;
    ceres::Solver::Summary summary;
    ceres::Solve(solverOptions, &problem, &summary);
    fit.iterations += static_cast<int>(summary.num_successful_steps + summary.num_unsuccessful_steps);
  }

  fit.refined = homographyOf(h);
  const Score after = score(model, project(model, maps, h, width, height), cap, options.foundWithin);
  fit.residualAfter = after.residual;
  fit.accepted = homographyProblem(fit.refined).empty() && after.residual < before.residual &&
                 after.found >= before.found;
  const Score& kept = fit.accepted ? after : before;
  fit.homography = fit.accepted ? fit.refined : fit.initial;
  fit.pointsInView = kept.inView;
  fit.found = kept.inView > 0 ? static_cast<double>(kept.found) / static_cast<double>(kept.inView) : 0.0;
  fit.elementsFound = kept.elementsFound;
  return fit;
}

}  // namespace fieldpot
