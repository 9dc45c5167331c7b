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
  const arma::mat image = imageOutline(width, height);
  const arma::mat inImageA = clipToConvex(corners(geometry, a), image);
  const arma::mat inImageB = clipToConvex(corners(geometry, b), image);
  const double areaA = polygonArea(inImageA);
  const double areaB = polygonArea(inImageB);
  const double common = polygonArea(clipToConvex(inImageA, inImageB));
  const double either = areaA + areaB - common;
  return either > 0.0 ? common / either : 0.0;
}

}  // namespace fieldpot
