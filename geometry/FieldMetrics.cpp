#include "geometry/FieldMetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "geometry/FieldModel.h"
#include "geometry/Polygon.h"
#include "geometry/RayGeometry.h"

namespace fieldpot {

namespace {

// Reciprocal condition number below which a homography has no inverse to
// working precision.
constexpr double kSingular = 1e-12;

const arma::vec3 kCentre{field::kLength / 2, field::kWidth / 2, 1.0};

arma::mat fieldRectangle() {
  return arma::mat{{0.0, field::kLength, field::kLength, 0.0}, {0.0, 0.0, field::kWidth, field::kWidth}};
}

[[noreturn]] void refuse(const char* who, const std::string& why) {
  throw std::invalid_argument(std::string(who) + ": " + why);
}

void checkHomography(const arma::mat33& H, const char* who, const char* which) {
  const std::string name = std::string("the ") + which + " homography";
  if (!H.is_finite()) refuse(who, name + " is not finite");
  if (arma::rcond(H) < kSingular) refuse(who, name + " is singular");
  if (atInfinity(H * kCentre)) refuse(who, name + " sends the field's centre to infinity");
}

void checkFrame(int width, int height, const char* who) {
  if (width < 1 || height < 1) {
    refuse(who, "the frame must be at least 1 x 1 pixels, got " + std::to_string(width) + " x " +
                    std::to_string(height));
  }
}

void checkStep(int step, const char* who) {
  if (step < 1) refuse(who, "grid step must be at least 1, got " + std::to_string(step));
}

// Third coordinate of H p.
double third(const arma::mat33& H, const arma::vec3& p) { return H(2, 0) * p(0) + H(2, 1) * p(1) + H(2, 2) * p(2); }

// +1 or -1: the sign that the third coordinate of H^-1 (q, 1) has for image
// points q in front of H's camera (see the header).
double frontSign(const arma::mat33& H) { return third(H, kCentre) > 0 ? 1.0 : -1.0; }

// The part of the frame whose plane points lie in front of H's camera, mapped
// onto the plane and clipped to the field rectangle.
arma::mat fieldInFrame(const arma::mat33& H, int width, int height) {
  const arma::mat33 G = arma::inv(H);
  const double s = frontSign(H);
  // An image point q with plane point p has third coordinate Z = 1 / w, w the
  // third coordinate of H p. Over the field, s w is at most the largest |w| at
  // a corner, so s Z stays at least 1 / that there: cutting the frame at half
  // of it loses no field point and keeps every mapped point finite.
  const arma::mat corners = fieldRectangle();
  double largest = 0.0;
  for (arma::uword c = 0; c < corners.n_cols; ++c) {
    largest = std::max(largest, std::abs(third(H, arma::vec3{corners(0, c), corners(1, c), 1.0})));
  }
  arma::vec3 front = s * G.row(2).t();
  front(2) -= 0.5 / largest;
  const arma::mat inFront = clipToHalfPlane(imageOutline(width, height), front);
  arma::mat plane(2, inFront.n_cols);
  for (arma::uword i = 0; i < inFront.n_cols; ++i) {
    const arma::vec3 p = G * arma::vec3{inFront(0, i), inFront(1, i), 1.0};
    plane.col(i) = arma::vec2{p(0) / p(2), p(1) / p(2)};
  }
  return clipToConvex(plane, corners);
}

// Intersection over union of two convex polygons; 0 when both are empty.
double convexIou(const arma::mat& a, const arma::mat& b) {
  const double common = polygonArea(clipToConvex(a, b));
  const double either = polygonArea(a) + polygonArea(b) - common;
  return either > 0.0 ? common / either : 0.0;
}

// The true field in the frame; refuses a truth whose field does not meet it.
arma::mat trueFieldInFrame(const arma::mat33& truth, int width, int height, const char* who) {
  arma::mat region = fieldInFrame(truth, width, height);
  if (polygonArea(region) <= 0.0) {
    refuse(who, "the true homography's field does not meet the " + std::to_string(width) + " x " +
                    std::to_string(height) + " frame");
  }
  return region;
}

double wholeIou(const arma::mat33& truth, const arma::mat33& found) {
  const arma::mat field = fieldRectangle();
  const double trueSign = frontSign(truth);
  const double foundSign = frontSign(found);
  // Each camera shows only the part of the field in front of it; for a camera
  // that has the whole field in front, that is the whole rectangle.
  const arma::mat trueField = clipToHalfPlane(field, trueSign * truth.row(2).t());
  const arma::mat foundField = clipToHalfPlane(field, foundSign * found.row(2).t());
  const arma::mat33 M = arma::solve(truth, found);
  // M p's third coordinate is (found p)'s third times the true Z of p's
  // image point, so where the found camera sees p, it has the sign
  // foundSign * trueSign exactly when the image point is in front of the true
  // camera.
  const double sign = foundSign * trueSign;
  arma::mat mapped(2, foundField.n_cols);
  for (arma::uword i = 0; i < foundField.n_cols; ++i) {
    const arma::vec3 p = M * arma::vec3{foundField(0, i), foundField(1, i), 1.0};
    // A vertex at or beyond the true horizon: the mapped region is empty or
    // reaches infinity (the part near the horizon spreads over an unbounded
    // area), and either way its IoU with the bounded true field is 0.
    if (sign * p(2) <= 0.0) return 0.0;
    mapped.col(i) = arma::vec2{p(0) / p(2), p(1) / p(2)};
  }
  return convexIou(mapped, trueField);
}

ProjectionError gridError(const arma::mat33& truth, const arma::mat33& found, int width, int height, int step,
                          const char* who) {
  const arma::mat33 trueInverse = arma::inv(truth);
  const arma::mat33 foundInverse = arma::inv(found);
  const double trueSign = frontSign(truth);
  const double foundSign = frontSign(found);
  ProjectionError error;
  double sum = 0.0;
  // 64-bit counters: a step near INT_MAX must not overflow past the frame.
  for (long long y = 0; y < height; y += step) {
    for (long long x = 0; x < width; x += step) {
      const arma::vec3 q{static_cast<double>(x), static_cast<double>(y), 1.0};
      const arma::vec3 t = trueInverse * q;
      if (trueSign * t(2) <= 0.0) continue;
      const double tx = t(0) / t(2);
      const double ty = t(1) / t(2);
      if (!(tx >= 0.0 && tx <= field::kLength && ty >= 0.0 && ty <= field::kWidth)) continue;
      const arma::vec3 f = foundInverse * q;
      if (foundSign * f(2) <= 0.0) {
        ++error.behind;
        continue;
      }
      sum += std::hypot(f(0) / f(2) - tx, f(1) / f(2) - ty);
      ++error.points;
    }
  }
  if (error.points + error.behind == 0) {
    refuse(who, "no pixel centre of the " + std::to_string(step) +
                    "-pixel grid sees the field under the true homography");
  }
  error.mean = error.points > 0 ? sum / static_cast<double>(error.points)
                                : std::numeric_limits<double>::infinity();
  return error;
}

void checkAll(const arma::mat33& truth, const arma::mat33& found, int width, int height, const char* who) {
  checkFrame(width, height, who);
  checkHomography(truth, who, "true");
  checkHomography(found, who, "found");
}

// All three metrics of inputs already checked.
FieldMetrics metricsOf(const arma::mat33& truth, const arma::mat33& found, FieldSymmetry symmetry,
                       const arma::mat& trueRegion, int width, int height, int step, const char* who) {
  const arma::mat33 moved = found * symmetryMatrix(symmetry);
  FieldMetrics metrics;
  metrics.symmetry = symmetry;
  metrics.iouPart = convexIou(trueRegion, fieldInFrame(moved, width, height));
  metrics.iouWhole = wholeIou(truth, moved);
  metrics.projection = gridError(truth, moved, width, height, step, who);
  return metrics;
}

}  // namespace

const char* symmetryName(FieldSymmetry symmetry) {
  switch (symmetry) {
    case FieldSymmetry::kIdentity:
      return "identity";
    case FieldSymmetry::kMirrorX:
      return "mirror x";
    case FieldSymmetry::kMirrorY:
      return "mirror y";
    case FieldSymmetry::kHalfTurn:
      return "half turn";
  }
  throw std::invalid_argument("symmetryName: unknown symmetry " + std::to_string(static_cast<int>(symmetry)));
}

arma::mat33 symmetryMatrix(FieldSymmetry symmetry) {
  const double L = field::kLength;
  const double W = field::kWidth;
  switch (symmetry) {
    case FieldSymmetry::kIdentity:
      return arma::mat33(arma::fill::eye);
    case FieldSymmetry::kMirrorX:
      return arma::mat33{{-1.0, 0.0, L}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    case FieldSymmetry::kMirrorY:
      return arma::mat33{{1.0, 0.0, 0.0}, {0.0, -1.0, W}, {0.0, 0.0, 1.0}};
    case FieldSymmetry::kHalfTurn:
      return arma::mat33{{-1.0, 0.0, L}, {0.0, -1.0, W}, {0.0, 0.0, 1.0}};
  }
  throw std::invalid_argument("symmetryMatrix: unknown symmetry " + std::to_string(static_cast<int>(symmetry)));
}

double iouPart(const arma::mat33& truth, const arma::mat33& found, int width, int height) {
  const char* who = "iouPart";
  checkAll(truth, found, width, height, who);
  return convexIou(trueFieldInFrame(truth, width, height, who), fieldInFrame(found, width, height));
}

double iouWhole(const arma::mat33& truth, const arma::mat33& found) {
  const char* who = "iouWhole";
  checkHomography(truth, who, "true");
  checkHomography(found, who, "found");
  return wholeIou(truth, found);
}

ProjectionError projectionError(const arma::mat33& truth, const arma::mat33& found, int width, int height,
                                int step) {
  const char* who = "projectionError";
  checkAll(truth, found, width, height, who);
  checkStep(step, who);
  trueFieldInFrame(truth, width, height, who);
  return gridError(truth, found, width, height, step, who);
}

FieldMetrics fieldMetricsUnder(const arma::mat33& truth, const arma::mat33& found, FieldSymmetry symmetry,
                               int width, int height, int step) {
  const char* who = "fieldMetricsUnder";
  checkAll(truth, found, width, height, who);
  checkStep(step, who);
  const arma::mat trueRegion = trueFieldInFrame(truth, width, height, who);
  return metricsOf(truth, found, symmetry, trueRegion, width, height, step, who);
}

FieldMetrics fieldMetrics(const arma::mat33& truth, const arma::mat33& found, int width, int height, int step) {
  const char* who = "fieldMetrics";
  checkAll(truth, found, width, height, who);
  checkStep(step, who);
  const arma::mat trueRegion = trueFieldInFrame(truth, width, height, who);
  std::array<FieldMetrics, kFieldSymmetries.size()> candidates;
  double largest = 0.0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    candidates[i] = metricsOf(truth, found, kFieldSymmetries[i], trueRegion, width, height, step, who);
    largest = std::max(largest, candidates[i].iouPart);
  }
  // Symmetric views can fit several symmetries equally well; the plane
  // points then tell them apart.
  const FieldMetrics* best = nullptr;
  for (const FieldMetrics& candidate : candidates) {
    if (candidate.iouPart < largest - kSymmetryTie) continue;
    if (!best || candidate.projection.mean < best->projection.mean) best = &candidate;
  }
  return *best;
}

}  // namespace fieldpot
