#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <stdexcept>

#include "geometry/Homography.h"
#include "geometry/HomographyForms.h"
#include "geometry/Layout.h"
#include "geometry/Polygon.h"
#include "geometry/RayGeometry.h"
#include "geometry/Camera.h"

using namespace fieldpot;

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr long long kRays = 200;
constexpr double kExact = 1e-9;         // round trips in exact arithmetic, relative
constexpr double kPixelExact = 1e-6;    // pixels, for image points computed two ways
constexpr double kPixelOverlap = 1e-2;  // IoU counted over pixels against exact polygons
// Rounding to the nearest ray, with a little room for perspective.
constexpr double kHalfPosition = 0.55;

arma::mat33 normalised(const arma::mat33& H) { return H / H(2, 2); }

// Plane points spread over the field, one per column.
arma::mat fieldGrid() {
  arma::mat points(2, 0);
  for (double x = 0.0; x <= 105.0; x += 15.0)
    for (double y = 0.0; y <= 68.0; y += 17.0) points.insert_cols(points.n_cols, arma::vec2{x, y});
  return points;
}

double largestImageError(const arma::mat33& A, const arma::mat33& B) {
  const arma::mat points = fieldGrid();
  double worst = 0.0;
  for (arma::uword i = 0; i < points.n_cols; ++i) {
    const arma::vec2 p = points.col(i);
    worst = std::max(worst, arma::norm(applyHomography(A, p) - applyHomography(B, p)));
  }
  return worst;
}

// Exact ray positions of the four boundary lines of the default view.
struct Truth {
  arma::mat33 H;
  RayGeometry geometry;
  double t, b, l, r;
};

Truth defaultTruth() {
  Truth truth;
  truth.H = cameraHomography(Camera{});
  truth.geometry = rayGeometryOf(truth.H, kWidth, kHeight, kRays);
  truth.t = rayPosition(truth.geometry.first, applyHomography(truth.H, {50.0, 68.0}));
  truth.b = rayPosition(truth.geometry.first, applyHomography(truth.H, {50.0, 0.0}));
  truth.l = rayPosition(truth.geometry.second, applyHomography(truth.H, {0.0, 30.0}));
  truth.r = rayPosition(truth.geometry.second, applyHomography(truth.H, {105.0, 30.0}));
  return truth;
}

arma::Col<long long> layout(long long t, long long b, long long l, long long r) {
  return {t, t, b, b, l, l, r, r};
}

TEST(CoveringFan, EdgeRaysPassThroughCornersAndNumberingFollowsTowards) {
  const arma::mat image = imageOutline(kWidth, kHeight);
  const arma::vec2 down{0.0, 1.0};
  const arma::vec2 right{1.0, 0.0};
  const struct {
    const char* name;
    arma::vec2 vp, towards, before, after;  // `after` must get the larger position
  } cases[] = {
      {"left of the image", {-3000.0, 200.0}, down, {640.0, 100.0}, {640.0, 600.0}},
      {"right of the image", {5000.0, -300.0}, down, {640.0, 100.0}, {640.0, 600.0}},
      {"above the image", {400.0, -250.0}, right, {100.0, 360.0}, {1200.0, 360.0}},
      {"below the image", {900.0, 2500.0}, right, {100.0, 360.0}, {1200.0, 360.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RayFan fan = coveringFan(c.vp, kWidth, kHeight, kRays, c.towards);
    double low = INFINITY;
    double high = -INFINITY;
    for (arma::uword i = 0; i < 4; ++i) {
      const double s = rayPosition(fan, image.col(i));
      low = std::min(low, s);
      high = std::max(high, s);
    }
    EXPECT_NEAR(low, 1.0, kExact * kRays);
    EXPECT_NEAR(high, static_cast<double>(kRays), kExact * kRays);
    EXPECT_LT(rayPosition(fan, c.before), rayPosition(fan, c.after));
  }
}

TEST(CoveringFan, PositionsAndLinesRoundTrip) {
  const RayFan fan = coveringFan({5000.0, -300.0}, kWidth, kHeight, kRays, {0.0, 1.0});
  for (double s : {-20.0, 1.0, 1.5, 77.25, 200.0, 230.0}) {
    SCOPED_TRACE(s);
    const arma::vec3 line = rayLine(fan, s);
    EXPECT_NEAR(std::hypot(line(0), line(1)), 1.0, kExact);
    EXPECT_NEAR(arma::dot(line, arma::vec3{fan.vp(0), fan.vp(1), 1.0}), 0.0, kPixelExact);
    // A point on the line, 4000 pixels from the vanishing point towards the image.
    const arma::vec2 along{std::cos(rayAngle(fan, s)), std::sin(rayAngle(fan, s))};
    EXPECT_NEAR(rayPosition(fan, fan.vp + 4000.0 * along), s, 1e-6);
    // The same line seen from the far side of the vanishing point.
    EXPECT_NEAR(rayPosition(fan, fan.vp - 4000.0 * along), s, 1e-6);
  }
}

TEST(CoveringFan, RejectsFansThatCannotBeNumbered) {
  const arma::vec2 down{0.0, 1.0};
  EXPECT_THAT([&] { coveringFan({100.0, 100.0}, kWidth, kHeight, kRays, down); },
              ThrowsMessage<std::invalid_argument>(
                  "coveringFan: vanishing point lies inside the image"));
  EXPECT_THAT([&] { coveringFan({-500.0, 100.0}, kWidth, kHeight, 1, down); },
              ThrowsMessage<std::invalid_argument>("coveringFan: needs at least 2 rays, got 1"));
  // Straight above the centre, rays run top to bottom: no top-to-bottom order.
  EXPECT_THAT([&] { coveringFan({639.5, -900.0}, kWidth, kHeight, kRays, down); },
              ThrowsMessage<std::invalid_argument>(
                  "coveringFan: numbering direction runs along the rays"));
  EXPECT_THAT([&] { coveringFan({NAN, -900.0}, kWidth, kHeight, kRays, down); },
              ThrowsMessage<std::invalid_argument>("coveringFan: vanishing point is not finite"));
}

TEST(RayGeometryOf, VanishingPointsAreTheImagesOfTheAxes) {
  const arma::mat33 H = cameraHomography(Camera{});
  const RayGeometry g = rayGeometryOf(H, kWidth, kHeight, kRays);
  // Far along a plane axis, image points approach its vanishing point.
  const arma::vec2 farX = applyHomography(H, {1e12, 30.0});
  const arma::vec2 farY = applyHomography(H, {50.0, 1e12});
  EXPECT_LT(arma::norm(farX - g.first.vp), 1e-3);
  EXPECT_LT(arma::norm(farY - g.second.vp), 1e-3);
  EXPECT_EQ(g.first.count, kRays);
  EXPECT_EQ(g.second.count, kRays);

  arma::mat33 parallel = H;
  parallel(2, 0) = 0.0;  // plane x direction stays at infinity
  EXPECT_THAT([&] { rayGeometryOf(parallel, kWidth, kHeight, kRays); },
              ThrowsMessage<std::invalid_argument>(
                  "rayGeometryOf: first vanishing point is at infinity"));
}

// A frame's fans grown by a margin must stop short of the horizon: here the
// first point lies far to the right at the horizon's height, 296 pixels above
// the frame, and half the frame's height of margin would reach past it.
TEST(RayGeometryOf, FansStopShortOfTheHorizonWhateverTheMargin) {
  const arma::vec2 first{6464.5, -296.6};
  const arma::vec2 second{376.3, -296.6};
  for (const double margin : {0.0, 0.5, 2.0}) {
    SCOPED_TRACE(margin);
    const RayGeometry g = rayGeometryOf(first, second, kWidth, kHeight, kRays, margin);
    for (const auto& [fan, other] : {std::pair<RayFan, arma::vec2>{g.first, second}, {g.second, first}}) {
      // The horizon through the fan's point, as a position of the fan, lies
      // outside 1 .. count: no ray runs along it, so every ray (the fan is
      // less than half a turn and holds the frame) stays below it.
      const double horizon = rayPosition(fan, other);
      EXPECT_TRUE(horizon < 1.0 || horizon > static_cast<double>(kRays)) << horizon;
    }
    // The frame itself stays covered.
    for (const arma::vec2& corner : {arma::vec2{-0.5, -0.5}, arma::vec2{kWidth - 0.5, kHeight - 0.5}}) {
      EXPECT_GE(rayPosition(g.first, corner), 1.0 - 1e-9);
      EXPECT_LE(rayPosition(g.first, corner), kRays + 1e-9);
    }
  }
  // Without a cut (the horizon well above a margin-less frame) the fans are
  // those of coveringFan.
  const RayGeometry plain = rayGeometryOf(first, second, kWidth, kHeight, kRays, 0.0);
  const RayFan alone = coveringFan(first, kWidth, kHeight, kRays, {0.0, 1.0}, 0.0);
  EXPECT_EQ(plain.first.firstAngle, alone.firstAngle);
  EXPECT_EQ(plain.first.step, alone.step);
  // Uncut, the first fan grown by half the frame would hold the horizon.
  const RayFan uncut = coveringFan(first, kWidth, kHeight, kRays, {0.0, 1.0}, 0.5);
  const double horizon = rayPosition(uncut, second);
  EXPECT_TRUE(horizon > 1.0 && horizon < kRays) << horizon;
  EXPECT_THAT([&] { rayGeometryOf(first, second, kWidth, kHeight, kRays, -0.1); },
              ThrowsMessage<std::invalid_argument>("rayGeometryOf: the margin must be a finite number >= 0, got "
                                                   "-0.100000"));
}

TEST(HomographyFromPoints, RecoversAKnownHomography) {
  const unsigned seed = 808;
  SCOPED_TRACE(seed);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  const arma::mat plane{{0.0, 105.0, 105.0, 0.0}, {0.0, 0.0, 68.0, 68.0}};
  for (int trial = 0; trial < 5; ++trial) {
    arma::mat33 H = cameraHomography(Camera{});
    for (arma::uword i = 0; i < 9; ++i) H(i) *= 1.0 + jitter(gen);
    H = normalised(H);
    arma::mat image(2, 4);
    for (arma::uword i = 0; i < 4; ++i) image.col(i) = applyHomography(H, plane.col(i));
    const arma::mat33 found = homographyFromPoints(plane, image);
    EXPECT_LT(arma::abs(found - H).max() / arma::abs(H).max(), kExact) << trial;
  }
}

TEST(HomographyFromPoints, RejectsDegeneratePoints) {
  const arma::mat square{{0.0, 1.0, 1.0, 0.0}, {0.0, 0.0, 1.0, 1.0}};
  const arma::mat collinear{{0.0, 1.0, 2.0, 0.0}, {0.0, 1.0, 2.0, 1.0}};
  EXPECT_THAT([&] { homographyFromPoints(square, collinear); },
              ThrowsMessage<std::invalid_argument>(
                  "homographyFromPoints: points do not fix a homography"));
  EXPECT_THAT([&] { homographyFromPoints(square.cols(0, 2), square); },
              ThrowsMessage<std::invalid_argument>(
                  "homographyFromPoints: needs two 2 x 4 point sets"));
}

TEST(Polygon, AreasAndClipsOfHandWorkedShapes) {
  const arma::mat square{{0.0, 2.0, 2.0, 0.0}, {0.0, 0.0, 2.0, 2.0}};
  const arma::mat reversed = arma::fliplr(square);
  const arma::mat shifted = square + 1.0;
  const arma::mat far = square + 10.0;
  const arma::mat triangle{{0.0, 4.0, 0.0}, {0.0, 0.0, 4.0}};
  const arma::mat flat{{0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}};
  const struct {
    const char* name;
    arma::mat subject, clip;
    double area;
  } cases[] = {
      {"itself", square, square, 4.0},
      {"reversed clip", square, reversed, 4.0},
      {"reversed subject", reversed, square, 4.0},
      {"quarter overlap", square, shifted, 1.0},
      {"disjoint", square, far, 0.0},
      {"square in triangle", square, triangle, 4.0},
      {"triangle in square", triangle, square, 4.0},
      {"clip without area", square, flat, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(polygonArea(clipToConvex(c.subject, c.clip)), c.area, kExact);
  }
  EXPECT_EQ(polygonArea(reversed), 4.0);
  EXPECT_EQ(polygonArea(triangle), 8.0);
  EXPECT_EQ(polygonArea(square.cols(0, 1)), 0.0);
}

TEST(LayoutHomography, ExactRaysGiveTheTrueHomography) {
  const Truth truth = defaultTruth();
  // Corners where the exact boundary rays cross are the images of the field's
  // corners, and the homography through them is the camera's.
  const arma::mat plane{{0.0, 105.0, 105.0, 0.0}, {0.0, 0.0, 68.0, 68.0}};
  const double firstRays[4] = {truth.b, truth.b, truth.t, truth.t};
  const double secondRays[4] = {truth.l, truth.r, truth.r, truth.l};
  arma::mat corners(2, 4);
  for (arma::uword i = 0; i < 4; ++i) {
    const arma::vec3 p = arma::cross(rayLine(truth.geometry.first, firstRays[i]),
                                     rayLine(truth.geometry.second, secondRays[i]));
    corners.col(i) = arma::vec2{p(0) / p(2), p(1) / p(2)};
    EXPECT_LT(arma::norm(corners.col(i) - applyHomography(truth.H, plane.col(i))), kPixelExact) << i;
  }
  EXPECT_LT(largestImageError(homographyFromPoints(plane, corners), truth.H), kPixelExact);
}

TEST(LayoutHomography, TrueLayoutReproducesTheHomographyUpToQuantisation) {
  const Truth truth = defaultTruth();
  const arma::Col<long long> found =
      layout(std::llround(truth.t), std::llround(truth.b), std::llround(truth.l), std::llround(truth.r));
  const arma::mat33 H = layoutHomography(truth.geometry, found);
  EXPECT_EQ(H(2, 2), 1.0);
  // Rounding moves each boundary ray by at most half a position, and every
  // line of the field then moves by about as much: measured in ray positions,
  // the found homography stays within half a position of the true one.
  const arma::mat points = fieldGrid();
  double worst[2] = {0.0, 0.0};
  for (arma::uword i = 0; i < points.n_cols; ++i) {
    const arma::vec2 exact = applyHomography(truth.H, points.col(i));
    const arma::vec2 quantised = applyHomography(H, points.col(i));
    worst[0] = std::max(worst[0], std::abs(rayPosition(truth.geometry.first, exact) -
                                           rayPosition(truth.geometry.first, quantised)));
    worst[1] = std::max(worst[1], std::abs(rayPosition(truth.geometry.second, exact) -
                                           rayPosition(truth.geometry.second, quantised)));
  }
  EXPECT_LE(worst[0], kHalfPosition);
  EXPECT_LE(worst[1], kHalfPosition);
}

TEST(LayoutHomography, FieldSizeScalesThePlane) {
  const Truth truth = defaultTruth();
  const arma::Col<long long> found = layout(40, 140, 30, 170);
  const arma::mat33 metres = layoutHomography(truth.geometry, found);
  const arma::mat33 unit = layoutHomography(truth.geometry, found, 1.0, 1.0);
  for (const arma::vec2& p : {arma::vec2{0.0, 0.0}, arma::vec2{30.0, 20.0}, arma::vec2{105.0, 68.0}}) {
    const arma::vec2 scaled{p(0) / 105.0, p(1) / 68.0};
    EXPECT_LT(arma::norm(applyHomography(metres, p) - applyHomography(unit, scaled)), kPixelExact);
  }
}

// Share of pixels in either field that lie in both, by the ray positions of
// pixel centres.
double pixelOverlap(const RayGeometry& g, const arma::Col<long long>& a, const arma::Col<long long>& b) {
  long long both = 0;
  long long either = 0;
  for (int x = 0; x < kWidth; x += 2) {
    for (int y = 0; y < kHeight; y += 2) {
      const arma::vec2 p{static_cast<double>(x), static_cast<double>(y)};
      const double s1 = rayPosition(g.first, p);
      const double s2 = rayPosition(g.second, p);
      const bool inA = s1 >= a(0) && s1 < a(2) && s2 >= a(4) && s2 < a(6);
      const bool inB = s1 >= b(0) && s1 < b(2) && s2 >= b(4) && s2 < b(6);
      both += inA && inB;
      either += inA || inB;
    }
  }
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

TEST(LayoutOverlap, MatchesACountOverPixels) {
  const Truth truth = defaultTruth();
  const arma::Col<long long> base = layout(40, 140, 30, 170);
  const struct {
    const char* name;
    arma::Col<long long> other;
  } cases[] = {
      {"identical", base},
      {"shifted", layout(50, 150, 40, 180)},
      {"inside", layout(60, 100, 60, 120)},
      {"disjoint", layout(150, 190, 30, 170)},
      {"touching", layout(140, 180, 30, 170)},
      {"reaching out of the image", layout(2, 199, 2, 199)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double overlap = layoutOverlap(truth.geometry, base, c.other, kWidth, kHeight);
    EXPECT_NEAR(overlap, pixelOverlap(truth.geometry, base, c.other), kPixelOverlap);
    EXPECT_NEAR(layoutOverlap(truth.geometry, c.other, base, kWidth, kHeight), overlap, kExact);
  }
  EXPECT_EQ(layoutOverlap(truth.geometry, base, base, kWidth, kHeight), 1.0);
  EXPECT_EQ(layoutOverlap(truth.geometry, base, layout(150, 190, 30, 170), kWidth, kHeight), 0.0);
}

TEST(Layout, RejectsVectorsThatAreNotOneLayout) {
  const Truth truth = defaultTruth();
  const arma::Col<long long> seven{40, 40, 140, 140, 30, 30, 170};
  const arma::Col<long long> set{40, 40, 140, 141, 30, 30, 170, 170};
  EXPECT_THAT([&] { layoutCorners(truth.geometry, seven); },
              ThrowsMessage<std::invalid_argument>("layoutCorners: expected 8 entries, got 7"));
  EXPECT_THAT([&] { layoutHomography(truth.geometry, set); },
              ThrowsMessage<std::invalid_argument>(
                  "layoutHomography: not a layout: the bottom interval 140..141 holds more than one position"));
  EXPECT_THAT([&] { layoutOverlap(truth.geometry, layout(40, 140, 30, 170), set, kWidth, kHeight); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("layoutOverlap: not a layout: the bottom interval")));
}

// Each reported form maps the same points as the metre homography does, worked
// out here by hand: the inverse maps back, yards are metres times 115 / 105
// along and 74 / 68 across; the last entry is 1.
TEST(HomographyForms, EachFormMapsThePointsTheMetreHomographyMaps) {
  const arma::mat33 H{{12.0, -3.0, 400.0}, {1.5, 6.0, 90.0}, {0.002, 0.01, 1.0}};
  const auto apply = [](const arma::mat33& M, double x, double y) {
    const arma::vec3 p = M * arma::vec3{x, y, 1.0};
    return arma::vec2{p(0) / p(2), p(1) / p(2)};
  };
  const double yardsAlong = kTemplateLength / 105.0;
  const double yardsAcross = kTemplateWidth / 68.0;
  ASSERT_EQ(std::size(kHomographyForms), 4u);
  for (const HomographyForm& form : kHomographyForms) {
    SCOPED_TRACE(form.key);
    const arma::mat33 M = homographyIn(H, form);
    EXPECT_NEAR(M(2, 2), 1.0, kExact);
    for (const arma::vec2& metres : {arma::vec2{0.0, 0.0}, arma::vec2{105.0, 68.0}, arma::vec2{52.5, 20.0}}) {
      const arma::vec2 pixel = apply(H, metres(0), metres(1));
      const arma::vec2 plane = form.convention.yards ? arma::vec2{metres(0) * yardsAlong, metres(1) * yardsAcross}
                                                     : metres;
      const arma::vec2 from = form.convention.imageToPlane ? pixel : plane;
      const arma::vec2 to = form.convention.imageToPlane ? plane : pixel;
      const arma::vec2 mapped = apply(M, from(0), from(1));
      EXPECT_NEAR(mapped(0), to(0), kPixelExact * std::max(1.0, std::abs(to(0))));
      EXPECT_NEAR(mapped(1), to(1), kPixelExact * std::max(1.0, std::abs(to(1))));
    }
    // And back to the metre homography, up to scale.
    const arma::mat33 back = toMetresPlaneToImage(M, form.convention);
    EXPECT_LT(arma::abs(back / back(2, 2) - H).max(), kExact * arma::abs(H).max());
  }
  EXPECT_THAT([] { homographyIn(arma::mat33(arma::fill::zeros), kHomographyForms[1]); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("fromMetresPlaneToImage: the homography is ")));
}

}  // namespace
