#pragma once

#include <armadillo>

namespace fieldpot {

// Image coordinates throughout: x to the right, y down, pixel (column x, row y)
// centred at (x, y), so a width x height image spans [-0.5, width - 0.5] x
// [-0.5, height - 0.5].
//
// The image's outline, corners (-0.5, -0.5), (width - 0.5, -0.5),
// (width - 0.5, height - 0.5), (-0.5, height - 0.5) as columns of a 2 x 4
// matrix.
arma::mat imageOutline(int width, int height);

// The rays of one vanishing point: ray position s (1-based; fractions name
// the lines between rays) is the line through `vp` with direction angle
//   firstAngle + (s - 1) * step            (radians, atan2 in image coordinates).
// `step` carries the numbering direction and may be negative. `count` rays are
// numbered; positions are read on the branch nearest the middle of the fan, so
// lines through vp that miss the image still get a position (below 1 or above
// count).
struct RayFan {
  arma::vec2 vp{0.0, 0.0};
  double firstAngle = 0.0;
  double step = 0.0;
  long long count = 0;
};

// The two fans of an image: `first` belongs to the first vanishing point
// (top and bottom rays, numbered from top to bottom), `second` to the second
// (left and right rays, numbered from left to right).
struct RayGeometry {
  RayFan first;
  RayFan second;
};

// Throws std::invalid_argument "<who>: the margin must be a finite number >= 0,
// got <margin>" for any other margin: what every function that grows a fan
// past the frame accepts.
void checkMargin(double margin, const char* who);

// `count` rays of `vp`, equally spaced in angle, ray 1 and ray `count` through
// the two corners that bound the fan of the image grown by `margin` on every
// side (a fraction of its width left and right, of its height above and
// below), numbered so that positions grow along the image direction `towards`
// (for instance (0, 1): top to bottom). The margin lets a layout whose lines
// lie outside the frame (a touchline below it) be a position of the fan; it
// is cut to half the room between the image and vp, so that a vanishing point
// close to the image still gets a fan of less than half a turn. Throws
// std::invalid_argument when count < 2, when vp is not finite or lies inside
// the image, when the margin is negative or not finite, or when `towards`
// points along the ray through the image centre (no numbering direction).
RayFan coveringFan(const arma::vec2& vp, int width, int height, long long count,
                   const arma::vec2& towards, double margin = 0.0);

// The region a fan of coveringFan covers: the image outline grown by the
// margin as cut there, as a 2 x 4 polygon.
arma::mat coveredOutline(const arma::vec2& vp, int width, int height, double margin);

// Fans of two vanishing points: the first numbered top to bottom, the second
// left to right, both covering the image and `margin` (see coveringFan), but
// neither reaching the horizon, the line through both points: the region
// they cover is cut on the image centre's side of it, 2% of the centre's
// distance short of it. No layout lies past the horizon, and the derived rays
// of two boundary rays then always lie between them. Throws
// std::invalid_argument as coveringFan does.
RayGeometry rayGeometryOf(const arma::vec2& first, const arma::vec2& second, int width, int height, long long count,
                          double margin = 0.0);

// Fans of a plane-to-image homography H: v1 = H (1, 0, 0), the image of the
// plane's x direction (the first vanishing point); v2 = H (0, 1, 0), the
// second. Throws std::invalid_argument (naming the vanishing point) when one
// is at infinity or inside the image.
RayGeometry rayGeometryOf(const arma::mat33& H, int width, int height, long long count, double margin = 0.0);

// Whether the homogeneous point v lies at infinity, to working precision:
// its last coordinate vanishes against its size.
bool atInfinity(const arma::vec3& v);

// Direction angle of ray position s.
double rayAngle(const RayFan& fan, double position);

// Position of the line through vp with direction angle `angle` (taken modulo
// pi, as a line has no direction).
double positionOfAngle(const RayFan& fan, double angle);

// Position of the line through vp and `point`.
double rayPosition(const RayFan& fan, const arma::vec2& point);

// Ray position s as an image line (a, b, c): a x + b y + c = 0, a^2 + b^2 = 1.
arma::vec3 rayLine(const RayFan& fan, double position);

}  // namespace fieldpot
