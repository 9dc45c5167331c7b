/*
 * Turns an angle-spaced fan into a RayFan. It builds the homogeneous horizon, signed positive at
 * `inside`, and a base line through vp, then gives each ray a coordinate taken from a point on it.
 * The result is oriented so coordinates rise with k, and fanProblem makes the final check.
 */
#include "geometry/AngleFans.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace fieldpot {

RayFan angleFan(const arma::vec2& vp, double firstAngle, double step, long long count, const arma::vec2& otherVp,
                const arma::vec2& inside) {
  if (!vp.is_finite() || !otherVp.is_finite() || !std::isfinite(firstAngle) || !std::isfinite(step) || count < 2) {
    throw std::invalid_argument("angleFan: not a fan");
  }
  const arma::vec3 v{vp(0), vp(1), 1.0};
  RayFan fan;
  fan.vp = v / arma::norm(v);
  fan.horizon = arma::cross(v, arma::vec3{otherVp(0), otherVp(1), 1.0});
  // Dividing by the normal's length makes horizon·(x, y, 1) a signed pixel distance; a zero length
  // means the two points coincide.
  const double size = std::hypot(fan.horizon(0), fan.horizon(1));
  if (!(size > 0)) throw std::invalid_argument("angleFan: the vanishing points coincide");
  fan.horizon /= size;
  if (arma::dot(fan.horizon, arma::vec3{inside(0), inside(1), 1.0}) < 0) fan.horizon = -fan.horizon;
  // The line through vp across the horizon.
  fan.base = arma::vec3{fan.horizon(1), -fan.horizon(0), 0.0};
  fan.base(2) = -(fan.base(0) * vp(0) + fan.base(1) * vp(1));
  fan.count = count;
  fan.coordinates.set_size(static_cast<arma::uword>(count));
  for (long long k = 0; k < count; ++k) {
    const double angle = firstAngle + static_cast<double>(k) * step;
    const arma::vec3 q{vp(0) + std::cos(angle), vp(1) + std::sin(angle), 1.0};
    // The ratio of base to horizon is the same at every point of a line through vp, so it labels
    // the ray.
    fan.coordinates(static_cast<arma::uword>(k)) = -arma::dot(fan.base, q) / arma::dot(fan.horizon, q);
  }
  // Since count >= 2, comparing the first two coordinates sets the orientation; negating base
  // flips the sign of every coordinate.
  if (fan.coordinates(0) > fan.coordinates(1)) {
    fan.base = -fan.base;
    fan.coordinates = -fan.coordinates;
  }
  if (fanProblem(fan)) throw std::invalid_argument("angleFan: the rays cross the horizon");
  return fan;
}

}  // namespace fieldpot
