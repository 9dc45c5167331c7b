#pragma once

#include <armadillo>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fieldpot {

// Image coordinates throughout: x to the right, y down, pixel (column x, row y)
// centred at (x, y), so a width x height image spans [-0.5, width - 0.5] x
// [-0.5, height - 0.5].
//
// The image's outline, corners (-0.5, -0.5), (width - 0.5, -0.5),
// (width - 0.5, height - 0.5), (-0.5, height - 0.5) as columns of a 2 x 4
// matrix.
arma::mat imageOutline(int width, int height);

// The rays of one vanishing point. The lines through `vp` (homogeneous, so it
// may lie far away or at infinity, and inside the frame) form a pencil that
// holds the horizon (the line through both vanishing points) and `base`;
// every other line of it is
//     base + u * horizon
// for one number u, the line's coordinate. The horizon is the image of the
// plane's line at infinity, so u is an affine coordinate on the plane: rays
// evenly spaced in u are the images of plane lines evenly spaced on the
// field, whatever the scale.
//
// Ray position s (1-based; fractions name the lines between rays) has the
// coordinate coordinates(s - 1) at whole s, linear in s between whole
// positions and past both ends. A ray is the half of its line on the field's
// side of the horizon, where horizon . (x, y, 1) > 0: a point on the other side
// has no position.
struct RayFan {
  arma::vec3 vp{1.0, 0.0, 0.0};
  arma::vec3 base{0.0, 1.0, 0.0};
  arma::vec3 horizon{0.0, 0.0, 1.0};
  arma::vec coordinates;  // `count` entries, strictly increasing
  long long count = 0;
};

// How a fan's rays were spread: evenly in angle (records of older files), or
// by their coordinate, dense across the frame and coarser past it (fanOver).
enum class FanSpacing { angle, plane };

// The two fans of an image: `first` belongs to the first vanishing point
// (top and bottom rays, numbered from top to bottom), `second` to the second
// (left and right rays, numbered from left to right).
struct RayGeometry {
  RayFan first;
  RayFan second;
  FanSpacing spacing = FanSpacing::plane;
};

// Why `fan` is not one (a vanishing point or line not finite or zero, a
// coordinate table not strictly increasing or of another length than
// count, fewer than 2 rays), or nothing.
std::optional<std::string> fanProblem(const RayFan& fan);

// How far fans reach past the frame: every layout whose field meets the
// frame's part below the horizon is a position when its boundary lines lie
// within kReach frame extents of the frame, an extent being the width of
// the frame's coordinate range (so a goal line 100 m past a view 10 m wide is
// in reach). `margin` (a caller's override, in the same extents) reaches
// further when larger.
constexpr double kReach = 12.0;

// `count` rays of one vanishing point with coordinates between `low` and
// `high`, dense on the intervals of `dense` (evenly spaced there) and spaced
// more widely the farther a ray lies from them: the spacing grows by its
// own size every 1/kGrowth of the dense intervals' total length.
arma::vec spreadCoordinates(const std::vector<std::pair<double, double>>& dense, double low, double high,
                            long long count);

// Fans of two vanishing points given in homogeneous coordinates (at infinity
// when the last is 0): the first numbered top to bottom, the second left to
// right, covering the frame's part below the horizon densely and reaching
// max(kReach, margin) frame extents past it. The field lies on the side of
// the horizon that holds `ground` when given (a homography's image of the
// field's centre), else below it in the frame. Throws std::invalid_argument
// "<who>: ..." when count < 4, a point is not finite or is zero, the points
// coincide, the margin is negative or not finite, the horizon runs up the
// frame (no below to tell), or the frame shows nothing below the horizon.
RayGeometry rayGeometryOf(const arma::vec3& first, const arma::vec3& second, int width, int height, long long count,
                          double margin = 0.0, const std::optional<arma::vec3>& ground = std::nullopt);

// The same for two finite points.
RayGeometry rayGeometryOf(const arma::vec2& first, const arma::vec2& second, int width, int height, long long count,
                          double margin = 0.0);

// Fans of a plane-to-image homography H: v1 = H (1, 0, 0), the image of the
// plane's x direction (the first vanishing point); v2 = H (0, 1, 0), the
// second; the field on the side of the horizon of H's image of the field's
// centre.
RayGeometry rayGeometryOf(const arma::mat33& H, int width, int height, long long count, double margin = 0.0);

// Fans with the same vanishing points, lines and reach as `coarse`, `count`
// rays each, dense over the frame's part of the field between the layout's
// boundary rays and around each boundary ray (`around` coarse rays to either
// side): where a second search places the field precisely.
RayGeometry denserAround(const RayGeometry& coarse, const arma::Col<long long>& layout, int width, int height,
                         long long count, double around);

// The frame's range of coordinates of `fan`: the lowest and highest
// coordinate over the frame's part below the horizon that fans cover.
std::pair<double, double> frameCoordinates(const RayFan& fan, int width, int height);

// Throws std::invalid_argument "<who>: the margin must be a finite number >= 0,
// got <margin>" for any other margin.
void checkMargin(double margin, const char* who);

// Whether the homogeneous point v lies at infinity, to working precision:
// its last coordinate vanishes against its size.
bool atInfinity(const arma::vec3& v);

// The coordinate of position s, and the position of coordinate u (NaN for
// NaN).
double coordinateAt(const RayFan& fan, double position);
double positionOfCoordinate(const RayFan& fan, double u);

// The coordinate of the line through vp and `point`; NaN when the point lies
// on or past the horizon.
double coordinateOf(const RayFan& fan, const arma::vec2& point);

// The side of the horizon the point (x, y) lies on (> 0: the field's), and
// minus the base line's value there: their quotient is its coordinate. One
// formula for every caller, so that a pixel's ray cell is the same however
// it is found.
inline double horizonSide(const RayFan& fan, double x, double y) {
  return fan.horizon(0) * x + fan.horizon(1) * y + fan.horizon(2);
}
inline double baseValue(const RayFan& fan, double x, double y) {
  return -(fan.base(0) * x + fan.base(1) * y + fan.base(2));
}

// The coordinate of the line through vp and the homogeneous point q, on
// either side of the horizon (infinite on it).
double lineCoordinate(const RayFan& fan, const arma::vec3& q);

// Position of the line through vp and `point`; NaN when the point lies on or
// past the horizon.
double rayPosition(const RayFan& fan, const arma::vec2& point);

// Ray position s as an image line (a, b, c): a x + b y + c = 0, a^2 + b^2 = 1.
arma::vec3 rayLine(const RayFan& fan, double position);

// Where the ray cell of a coordinate begins: the number of rays at or before
// u, 0 before the first.
long long raysUpTo(const RayFan& fan, double u);

}  // namespace fieldpot
