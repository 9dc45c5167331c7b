#include "geometry/Layout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <string>

#include "geometry/Homography.h"
#include "geometry/Polygon.h"
#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

void checkLayout(const arma::Col<long long>& layout, const char* who) {
  if (auto problem = layoutProblem(layout)) throw std::invalid_argument(std::string(who) + ": " + *problem);
}

arma::vec2 crossing(const RayFan& firstFan, long long first, const RayFan& secondFan, long long second) {
  const arma::vec3 p = arma::cross(rayLine(firstFan, static_cast<double>(first)),
                                   rayLine(secondFan, static_cast<double>(second)));
  return arma::vec2{p(0) / p(2), p(1) / p(2)};
}

arma::mat corners(const RayGeometry& geometry, const arma::Col<long long>& layout) {
  const long long t = layout(0);
  const long long b = layout(2);
  const long long l = layout(4);
  const long long r = layout(6);
  arma::mat result(2, 4);
  result.col(0) = crossing(geometry.first, b, geometry.second, l);
  result.col(1) = crossing(geometry.first, b, geometry.second, r);
  result.col(2) = crossing(geometry.first, t, geometry.second, r);
  result.col(3) = crossing(geometry.first, t, geometry.second, l);
  return result;
}

// The layout's field within the frame: the frame's part on the field's side
// of the horizon and between its rays. Rays are half-lines there, so this
// holds where the quadrilateral of the corners does not: a corner past the
// horizon, when rays reach far past the frame.
arma::mat fieldInFrame(const RayGeometry& geometry, const arma::Col<long long>& layout, int width, int height) {
  arma::mat region = imageOutline(width, height);
  const auto between = [&region](const RayFan& fan, long long low, long long high) {
    region = clipToHalfPlane(region, fan.horizon);
    // coordinate >= u(low) and <= u(high), with horizon . p > 0.
    region = clipToHalfPlane(region, -(fan.base + coordinateAt(fan, static_cast<double>(low)) * fan.horizon));
    region = clipToHalfPlane(region, fan.base + coordinateAt(fan, static_cast<double>(high)) * fan.horizon);
  };
  between(geometry.first, layout(0), layout(2));
  between(geometry.second, layout(4), layout(6));
  return region;
}

}  // namespace

arma::mat layoutCorners(const RayGeometry& geometry, const arma::Col<long long>& layout) {
  checkLayout(layout, "layoutCorners");
  return corners(geometry, layout);
}

arma::mat33 layoutHomography(const RayGeometry& geometry, const arma::Col<long long>& layout,
                             double length, double width) {
  checkLayout(layout, "layoutHomography");
  const arma::mat plane{{0.0, length, length, 0.0}, {0.0, 0.0, width, width}};
  return homographyFromPoints(plane, corners(geometry, layout));
}

arma::Col<long long> nearestLayout(const RayGeometry& geometry, const arma::mat33& H) {
  // Nearest rays to the images of two parallel boundary lines, in image order;
  // a and b are plane points, one on each line.
  const auto boundaryRays = [&H](const RayFan& fan, const arma::vec2& a, const arma::vec2& b) {
    // Through the homogeneous images, which hold the line even when a point
    // lies behind the camera.
    const long long first = std::llround(positionOfCoordinate(fan, lineCoordinate(fan, H * arma::vec3{a(0), a(1), 1.0})));
    const long long second = std::llround(positionOfCoordinate(fan, lineCoordinate(fan, H * arma::vec3{b(0), b(1), 1.0})));
    return std::pair<long long, long long>{std::min(first, second), std::max(first, second)};
  };
  const double midX = field::kLength / 2;
  const double midY = field::kWidth / 2;
  const auto [t, b] = boundaryRays(geometry.first, {midX, 0.0}, {midX, field::kWidth});
  const auto [l, r] = boundaryRays(geometry.second, {0.0, midY}, {field::kLength, midY});
  return arma::Col<long long>{t, t, b, b, l, l, r, r};
}

double layoutOverlap(const RayGeometry& geometry, const arma::Col<long long>& a,
                     const arma::Col<long long>& b, int width, int height) {
  checkLayout(a, "layoutOverlap");
  checkLayout(b, "layoutOverlap");
  const arma::mat inImageA = fieldInFrame(geometry, a, width, height);
  const arma::mat inImageB = fieldInFrame(geometry, b, width, height);
  const double areaA = polygonArea(inImageA);
  const double areaB = polygonArea(inImageB);
  const double common = polygonArea(clipToConvex(inImageA, inImageB));
  const double either = areaA + areaB - common;
  return either > 0.0 ? common / either : 0.0;
}

}  // namespace fieldpot
