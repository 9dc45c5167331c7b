#include "refine/FieldShapes.h"

#include <cmath>

#include "geometry/FieldModel.h"

namespace fieldpot {

namespace {

// Plane coordinates (along the first and second directions) of image points
// through the camera K^-1 with the plane directions r1, r2: a point's ray d
// meets the plane n . X = 1, any scale of the point, on either side of the
// horizon.
struct Rectifier {
  arma::mat33 inverseK;
  arma::vec3 r1, r2, normal;

  arma::vec2 PlaneOf(const arma::vec3& point) const {
    const arma::vec3 d = inverseK * point;
    const arma::vec3 X = d / arma::dot(normal, d);
    return arma::vec2{arma::dot(r1, X), arma::dot(r2, X)};
  }
};

// Each ray's plane coordinate (`which`: 0 along the first direction, 1 the
// second) where it crosses `other`'s base line, made increasing.
arma::vec distances(const RayFan& fan, const RayFan& other, const Rectifier& rectifier, arma::uword which) {
  arma::vec at(static_cast<arma::uword>(fan.count));
  for (long long p = 1; p <= fan.count; ++p) {
    const arma::vec3 crossing = arma::cross(rayLine(fan, static_cast<double>(p)), other.base);
    at(static_cast<arma::uword>(p - 1)) = rectifier.PlaneOf(crossing)(which);
  }
  if (at.n_elem > 1 && at(at.n_elem - 1) < at(0)) at = -at;
  return at - at(0);
}

}  // namespace

std::optional<FieldShape> fieldShapeOf(const ImageGeometry& geometry) {
  const RayGeometry& rays = geometry.rays;
  if (rays.spacing != FanSpacing::plane) return std::nullopt;
  const double cx = (geometry.width - 1) / 2.0;
  const double cy = (geometry.height - 1) / 2.0;
  const arma::vec3& v1 = rays.first.vp;
  const arma::vec3& v2 = rays.second.vp;
  const double a1 = v1(0) - cx * v1(2), b1 = v1(1) - cy * v1(2);
  const double a2 = v2(0) - cx * v2(2), b2 = v2(1) - cy * v2(2);
  const double w = v1(2) * v2(2);
  if (std::abs(w) <= 1e-12 * arma::norm(v1) * arma::norm(v2)) return std::nullopt;
  const double focal2 = -(a1 * a2 + b1 * b2) / w;
  const double size = std::max(geometry.width, geometry.height);
  // Focal lengths of a fisheye to a long telephoto; beyond them the points
  // hardly fix one.
  if (!(focal2 > std::pow(0.1 * size, 2)) || !(focal2 < std::pow(100.0 * size, 2))) return std::nullopt;
  const double f = std::sqrt(focal2);
  Rectifier rectifier;
  rectifier.inverseK = arma::mat33{{1.0 / f, 0.0, -cx / f}, {0.0, 1.0 / f, -cy / f}, {0.0, 0.0, 1.0}};
  rectifier.r1 = arma::normalise(arma::vec3(rectifier.inverseK * v1));
  rectifier.r2 = arma::normalise(arma::vec3(rectifier.inverseK * v2));
  rectifier.normal = arma::normalise(arma::cross(rectifier.r1, rectifier.r2));
  FieldShape shape;
  // Rays of the first fan are lines along the first direction: their places
  // differ across it, in the second coordinate.
  shape.across = distances(rays.first, rays.second, rectifier, 1);
  shape.along = distances(rays.second, rays.first, rectifier, 0);
  if (!shape.across.is_finite() || !shape.along.is_finite()) return std::nullopt;
  const double ratio = field::kLength / field::kWidth;
  shape.lowRatio = ratio / kShapeTolerance;
  shape.highRatio = ratio * kShapeTolerance;
  // The plane is measured in camera heights (the camera lies at distance 1
  // from it).
  shape.lowWidth = field::kWidth / kHighestCamera / kShapeTolerance;
  shape.highWidth = field::kWidth / kLowestCamera * kShapeTolerance;
  return shape;
}

std::optional<FieldShape> fieldShapeOf(const Record& record) {
  return record.geometry ? fieldShapeOf(*record.geometry) : std::nullopt;
}

}  // namespace fieldpot
