#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/Homography.h"
#include "geometry/HomographyForms.h"
#include "geometry/Layout.h"
#include "geometry/Polygon.h"
#include "geometry/RayGeometry.h"
#include "geometry/AngleFans.h"
#include "geometry/Camera.h"
#include "geometry/FieldModel.h"
#include "geometry/Tblr.h"
#include "geometry/TruthFans.h"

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

// --- Fans by the field's plane ------------------------------------------------

// The coordinate of the image line `line` in the fan's pencil, worked out
// apart from the fan's own functions: the line is a base + b horizon (least
// squares over the three components), and u = b / a. `residual` gets how far
// the line lies from the pencil, relative to its size.
double pencilCoordinate(const RayFan& fan, const arma::vec3& line, double* residual = nullptr) {
  arma::mat A(3, 2);
  A.col(0) = fan.base;
  A.col(1) = fan.horizon;
  const arma::vec ab = arma::solve(A, arma::vec(line));
  if (residual) *residual = arma::norm(A * ab - line) / arma::norm(line);
  return ab(1) / ab(0);
}

// The image of the plane line a x + b y + c = 0 under the plane-to-image H.
arma::vec3 imageLine(const arma::mat33& H, double a, double b, double c) {
  return arma::inv(H).t() * arma::vec3{a, b, c};
}

// Whether two image lines are the same line (up to scale and sign).
double lineGap(const arma::vec3& a, const arma::vec3& b) {
  return arma::norm(arma::cross(arma::normalise(a), arma::normalise(b)));
}

arma::vec3 point3(double x, double y) { return arma::vec3{x, y, 1.0}; }


struct ViewCase {
  const char* name;
  arma::mat33 H;
};

// Homographies of views of every kind the fans must serve.
std::vector<ViewCase> viewCases() {
  std::vector<ViewCase> cases;
  cases.push_back({"default camera", cameraHomography(Camera{})});
  for (const unsigned seed : {3u, 17u, 40u}) {
    RandomCameraOptions options;
    options.view = ViewKind::partial;
    cases.push_back({"random partial camera", cameraHomography(randomCamera(seed, options))});
  }
  // Zoomed in three times on the right penalty area, and on the left one.
  cases.push_back({"zoomed on the right penalty area",
                   cameraHomography(aimedCamera({95.0, -40.0, 22.0}, {100.0, 30.0}, 3150.0))});
  cases.push_back({"zoomed on the left penalty area",
                   cameraHomography(aimedCamera({40.0, -35.0, 18.0}, {9.0, 30.0}, 3150.0))});
  // Close to the field, looking at the near touchline.
  cases.push_back({"close to the touchline", cameraHomography(aimedCamera({60.0, -6.0, 6.0}, {66.0, 8.0}, 1050.0))});
  // Straight across the field: the markings along it are level in the frame
  // (the first vanishing point at infinity).
  Camera level;
  level.pan = 0.0;
  cases.push_back({"level camera", cameraHomography(level)});
  // Low and looking along the field: the horizon crosses the frame and the
  // first vanishing point lies inside it.
  cases.push_back({"along the field, horizon in frame",
                   cameraHomography(aimedCamera({-20.0, 34.0, 6.0}, {40.0, 34.0}, 900.0))});
  return cases;
}

// Evenly spaced plane lines y = c (the first fan) and x = c (the second) have
// evenly spaced coordinates: the pencil coordinate is affine on the plane.
TEST(RayGeometryOf, CoordinatesAreAffineOnThePlane) {
  for (const ViewCase& view : viewCases()) {
    SCOPED_TRACE(view.name);
    const RayGeometry g = rayGeometryOf(view.H, kWidth, kHeight, kRays);
    for (const int which : {0, 1}) {
      SCOPED_TRACE(which == 0 ? "first fan, lines y = c" : "second fan, lines x = c");
      const RayFan& fan = which == 0 ? g.first : g.second;
      std::vector<double> u;
      for (double c = -40.0; c <= 140.0; c += 20.0) {
        const arma::vec3 line = which == 0 ? imageLine(view.H, 0.0, 1.0, -c) : imageLine(view.H, 1.0, 0.0, -c);
        double residual = 0.0;
        u.push_back(pencilCoordinate(fan, line, &residual));
        EXPECT_LT(residual, kExact) << c;  // the plane line's image is a line of the pencil
        // The fan's own functions give the line and its coordinate back.
        EXPECT_NEAR(lineCoordinate(fan, view.H * (which == 0 ? point3(30.0, c) : point3(c, 30.0))), u.back(),
                    kExact * (1.0 + std::abs(u.back())));
        EXPECT_LT(lineGap(rayLine(fan, positionOfCoordinate(fan, u.back())), line), kExact) << c;
      }
      const double step = u[1] - u[0];
      EXPECT_NE(step, 0.0);
      for (std::size_t k = 2; k < u.size(); ++k) {
        EXPECT_NEAR(u[k] - u[0], static_cast<double>(k) * step, kExact * (std::abs(u[0]) + std::abs(u[k]) + 1.0)) << k;
      }
    }
  }
}

// The first fan is numbered from top to bottom, the second from left to
// right, over the frame's ground, wherever the vanishing points lie.
TEST(RayGeometryOf, NumbersTopToBottomAndLeftToRight) {
  // Points walked in the order of increasing position: down the left,
  // middle and right columns' bottom rows for the first fan, along the bottom
  // row for the second. A first point inside the frame sends its rays
  // down the frame, so there the first fan too is numbered from left to right.
  const struct {
    const char* name;
    arma::vec3 first, second;
    bool firstAcross;
  } cases[] = {
      {"both beside the frame, above it", {6464.5, -296.6, 1.0}, {376.3, -296.6, 1.0}, false},
      {"first to the left", {-3000.0, -200.0, 1.0}, {700.0, -900.0, 1.0}, false},
      {"first inside the frame", {640.0, 200.0, 1.0}, {-4000.0, 220.0, 1.0}, true},
      {"second inside the frame", {9000.0, 300.0, 1.0}, {500.0, 250.0, 1.0}, false},
      {"first at infinity", {1.0, 0.05, 0.0}, {300.0, -700.0, 1.0}, false},
      {"second at infinity", {5000.0, -400.0, 1.0}, {0.3, 1.0, 0.0}, false},
      {"both at infinity (a top view)", {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RayGeometry g = rayGeometryOf(c.first, c.second, kWidth, kHeight, kRays);
    EXPECT_EQ(g.first.count, kRays);
    EXPECT_EQ(g.second.count, kRays);
    EXPECT_FALSE(fanProblem(g.first).has_value());
    EXPECT_FALSE(fanProblem(g.second).has_value());
    // The bottom row lies below every vanishing point here: walk it and the
    // bottom-left to top-left column far enough below the horizon.
    const double y = kHeight - 1.0;
    double before = rayPosition(g.second, {0.0, y});
    for (double x = 40.0; x < kWidth; x += 40.0) {
      const double s = rayPosition(g.second, {x, y});
      EXPECT_GT(s, before) << x;
      before = s;
    }
    if (c.firstAcross) {
      double left = rayPosition(g.first, {0.0, y});
      for (double x = 40.0; x < kWidth; x += 40.0) {
        const double s = rayPosition(g.first, {x, y});
        EXPECT_GT(s, left) << x;
        left = s;
      }
    } else {
      for (const double x : {0.0, 640.0, kWidth - 1.0}) {
        double above = rayPosition(g.first, {x, 600.0});
        for (double row = 620.0; row < kHeight; row += 20.0) {
          const double s = rayPosition(g.first, {x, row});
          EXPECT_GT(s, above) << x << "," << row;
          above = s;
        }
      }
    }
    // Every ray goes through its vanishing point.
    for (const double s : {1.0, 2.5, 100.0, static_cast<double>(kRays)}) {
      EXPECT_NEAR(arma::dot(rayLine(g.first, s), arma::normalise(c.first)), 0.0, kExact) << s;
      EXPECT_NEAR(arma::dot(rayLine(g.second, s), arma::normalise(c.second)), 0.0, kExact) << s;
    }
  }
}

// With the horizon well above the frame the whole frame is ground: the
// frame's coordinates are those of its corners, the rays across them evenly
// spaced in coordinate, and the fan reaches kReach extents (or the margin)
// past them on both sides, its rays spreading out from the frame.
TEST(RayGeometryOf, DenseOverTheFrameAndReachingPastIt) {
  const arma::vec3 first{6464.5, -296.6, 1.0};
  const arma::vec3 second{376.3, -296.6, 1.0};
  const arma::mat corners = imageOutline(kWidth, kHeight);
  for (const double margin : {0.0, 5.0, 20.0}) {
    SCOPED_TRACE(margin);
    const RayGeometry g = rayGeometryOf(first, second, kWidth, kHeight, kRays, margin);
    for (const RayFan* fan : {&g.first, &g.second}) {
      const arma::vec3 vp = fan == &g.first ? first : second;
      double low = INFINITY;
      double high = -INFINITY;
      for (arma::uword k = 0; k < 4; ++k) {
        const double u = pencilCoordinate(*fan, arma::cross(vp, point3(corners(0, k), corners(1, k))));
        low = std::min(low, u);
        high = std::max(high, u);
      }
      const auto [frameLow, frameHigh] = frameCoordinates(*fan, kWidth, kHeight);
      const double extent = high - low;
      EXPECT_NEAR(frameLow, low, kExact * extent);
      EXPECT_NEAR(frameHigh, high, kExact * extent);
      const double reach = std::max(kReach, margin) * extent;
      EXPECT_NEAR(fan->coordinates.front(), low - reach, kExact * reach);
      EXPECT_NEAR(fan->coordinates.back(), high + reach, kExact * reach);
      // Evenly spaced across the frame; spacing grows away from it.
      const arma::vec gaps = arma::diff(fan->coordinates);
      double dense = 0.0;
      for (arma::uword k = 0; k < gaps.n_elem; ++k) {
        const double a = fan->coordinates(k);
        const double b = fan->coordinates(k + 1);
        if (a >= low && b <= high) {
          if (dense == 0.0) dense = gaps(k);
          EXPECT_NEAR(gaps(k), dense, 1e-6 * dense) << k;
        } else if (b <= low && k + 1 < gaps.n_elem) {
          EXPECT_GE(gaps(k), gaps(k + 1) * (1.0 - 1e-9)) << k;
        } else if (a >= high && k > 0) {
          EXPECT_GE(gaps(k), gaps(k - 1) * (1.0 - 1e-9)) << k;
        }
      }
      ASSERT_GT(dense, 0.0);
      // Most rays cover the frame: at least a quarter of them.
      EXPECT_GE(raysUpTo(*fan, high) - raysUpTo(*fan, low), kRays / 4);
    }
  }
}

// A vanishing point at infinity makes the rays parallel; they stay on the
// field's side of the horizon, short of the line at infinity.
TEST(RayGeometryOf, RaysOfAPointAtInfinityAreParallelAndBelowTheHorizon) {
  const arma::vec3 first{1.0, 0.05, 0.0};
  const arma::vec3 second{300.0, -700.0, 1.0};
  const RayGeometry g = rayGeometryOf(first, second, kWidth, kHeight, kRays);
  const arma::vec3 horizon = arma::cross(first, second);
  const double below = arma::dot(horizon, point3(640.0, 700.0)) > 0 ? 1.0 : -1.0;
  double offset = -INFINITY;
  for (long long s = 1; s <= kRays; ++s) {
    const arma::vec3 line = rayLine(g.first, static_cast<double>(s));
    // Normal perpendicular to the direction (1, 0.05).
    EXPECT_NEAR(line(0) * 1.0 + line(1) * 0.05, 0.0, kExact) << s;
    // Its point on the column x = 640, further down for each ray.
    const double y = -(line(0) * 640.0 + line(2)) / line(1);
    EXPECT_GT(y, offset) << s;
    offset = y;
    EXPECT_GT(below * arma::dot(horizon, point3(640.0, y)), 0.0) << s;
  }
}

// Positions and coordinates convert both ways; whole positions are the table.
TEST(RayGeometryOf, PositionsCoordinatesAndLinesRoundTrip) {
  const RayGeometry g = rayGeometryOf(cameraHomography(Camera{}), kWidth, kHeight, kRays);
  const RayFan& fan = g.first;
  for (long long s = 1; s <= kRays; ++s) {
    EXPECT_EQ(coordinateAt(fan, static_cast<double>(s)), fan.coordinates(static_cast<arma::uword>(s - 1))) << s;
  }
  for (const double s : {-20.0, 1.0, 1.5, 77.25, 199.5, 200.0, 230.0}) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(positionOfCoordinate(fan, coordinateAt(fan, s)), s, kExact * kRays);
    const arma::vec3 line = rayLine(fan, s);
    EXPECT_NEAR(std::hypot(line(0), line(1)), 1.0, kExact);
    // A point of the ray: 1000 pixels from the vanishing point along the
    // line, on the field's side of the horizon.
    const arma::vec2 vp{fan.vp(0) / fan.vp(2), fan.vp(1) / fan.vp(2)};
    arma::vec2 p = vp + 1000.0 * arma::vec2{line(1), -line(0)};
    if (arma::dot(fan.horizon, point3(p(0), p(1))) < 0) p = vp - 1000.0 * arma::vec2{line(1), -line(0)};
    EXPECT_NEAR(rayPosition(fan, p), s, 1e-6);
    EXPECT_NEAR(coordinateOf(fan, p), coordinateAt(fan, s), 1e-9 * (1.0 + std::abs(coordinateAt(fan, s))));
  }
  // Between whole positions the coordinate is linear.
  EXPECT_NEAR(coordinateAt(fan, 10.25), 0.75 * fan.coordinates(9) + 0.25 * fan.coordinates(10), kExact);
  // Past both ends it extends the first and last segment.
  EXPECT_NEAR(coordinateAt(fan, 0.0), 2.0 * fan.coordinates(0) - fan.coordinates(1), kExact * 1e3);
  EXPECT_TRUE(std::isnan(positionOfCoordinate(fan, NAN)));
  // The vanishing point and the sky above the horizon have no position.
  const arma::vec3 vp = fan.vp / fan.vp(2);
  EXPECT_TRUE(std::isnan(rayPosition(fan, {vp(0), vp(1)})));
  EXPECT_TRUE(std::isnan(coordinateOf(fan, {vp(0), vp(1) - 500.0})));
}

// raysUpTo counts the rays at or before a coordinate.
TEST(RayGeometryOf, RaysUpToCountsTheTable) {
  RayFan fan;
  fan.coordinates = {-2.0, 0.0, 0.5, 3.0};
  fan.count = 4;
  const struct {
    double u;
    long long rays;
  } cases[] = {{-5.0, 0}, {-2.0, 1}, {-1.0, 1}, {0.0, 2}, {0.25, 2}, {0.5, 3}, {2.999, 3}, {3.0, 4}, {1e9, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u);
    long long brute = 0;
    for (const double v : fan.coordinates) brute += v <= c.u;
    EXPECT_EQ(brute, c.rays);
    EXPECT_EQ(raysUpTo(fan, c.u), c.rays);
    // Positions stay inside the cell raysUpTo names.
    if (c.u >= -2.0 && c.u < 3.0) {
      EXPECT_EQ(static_cast<long long>(std::floor(positionOfCoordinate(fan, c.u))), c.rays);
    }
  }
}

TEST(SpreadCoordinates, EvenOnTheDenseIntervalsAndGrowingAwayFromThem) {
  const arma::vec u = spreadCoordinates({{0.0, 1.0}, {4.0, 5.0}}, -12.0, 18.0, 120);
  ASSERT_EQ(u.n_elem, 120u);
  EXPECT_EQ(u(0), -12.0);
  EXPECT_EQ(u(119), 18.0);
  const arma::vec gaps = arma::diff(u);
  EXPECT_TRUE(arma::all(gaps > 0.0));
  const auto distance = [](double v) {
    return std::min(v < 0.0 ? -v : (v > 1.0 ? v - 1.0 : 0.0), v < 4.0 ? 4.0 - v : (v > 5.0 ? v - 5.0 : 0.0));
  };
  double dense = 0.0;
  for (arma::uword k = 0; k < gaps.n_elem; ++k) {
    if (distance(u(k)) == 0.0 && distance(u(k + 1)) == 0.0) {
      if (dense == 0.0) dense = gaps(k);
      EXPECT_NEAR(gaps(k), dense, 1e-9) << k;
    }
  }
  ASSERT_GT(dense, 0.0);
  // A gap grows with its start's distance from the dense intervals.
  for (arma::uword k = 0; k < gaps.n_elem; ++k) {
    for (arma::uword j = 0; j < gaps.n_elem; ++j) {
      if (distance(u(k)) > distance(u(j)) + 1e-9) {
        EXPECT_GT(gaps(k), gaps(j)) << k << " vs " << j;
      }
    }
  }
  EXPECT_THAT([] { spreadCoordinates({{0.0, 1.0}}, 2.0, 1.0, 10); },
              ThrowsMessage<std::invalid_argument>("spreadCoordinates: needs 2 rays and a range"));
  EXPECT_THAT([] { spreadCoordinates({{0.0, 1.0}}, 0.0, 1.0, 1); },
              ThrowsMessage<std::invalid_argument>("spreadCoordinates: needs 2 rays and a range"));
}

TEST(RayGeometryOf, RefusesPointsThatGiveNoFans) {
  const arma::vec3 a{6464.5, -296.6, 1.0};
  const arma::vec3 b{376.3, -296.6, 1.0};
  const struct {
    const char* name;
    arma::vec3 first, second;
    long long count;
    double margin;
    std::string message;
  } cases[] = {
      {"too few rays", a, b, 3, 0.0, "rayGeometryOf: needs at least 4 rays, got 3"},
      {"negative margin", a, b, kRays, -0.1, "rayGeometryOf: the margin must be a finite number >= 0, got -0.100000"},
      {"infinite margin", a, b, kRays, INFINITY, "rayGeometryOf: the margin must be a finite number >= 0, got inf"},
      {"first not finite", {NAN, 1.0, 1.0}, b, kRays, 0.0, "rayGeometryOf: the first vanishing point is not finite"},
      {"second not finite", a, {1.0, INFINITY, 1.0}, kRays, 0.0,
       "rayGeometryOf: the second vanishing point is not finite"},
      {"first zero", {0.0, 0.0, 0.0}, b, kRays, 0.0, "rayGeometryOf: the first vanishing point is zero, no point"},
      {"second zero", a, {0.0, 0.0, 0.0}, kRays, 0.0, "rayGeometryOf: the second vanishing point is zero, no point"},
      {"coincident", a, 2.0 * a, kRays, 0.0, "rayGeometryOf: the vanishing points coincide"},
      {"coincident at infinity", {1.0, 0.5, 0.0}, {-2.0, -1.0, 0.0}, kRays, 0.0,
       "rayGeometryOf: the vanishing points coincide"},
      {"a vertical horizon", {100.0, -500.0, 1.0}, {100.0, 900.0, 1.0}, kRays, 0.0,
       "rayGeometryOf: the horizon runs up the frame: no side of it is below"},
      {"horizon below the frame", {-3000.0, 2000.0, 1.0}, {5000.0, 2000.0, 1.0}, kRays, 0.0,
       "rayGeometryOf: the frame shows nothing below the horizon, where the field lies"},
      {"horizon along the bottom edge", {-3000.0, kHeight - 0.5, 1.0}, {5000.0, kHeight - 0.5, 1.0}, kRays, 0.0,
       "rayGeometryOf: the frame shows nothing below the horizon, where the field lies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { rayGeometryOf(c.first, c.second, kWidth, kHeight, c.count, c.margin); },
                ThrowsMessage<std::invalid_argument>(c.message));
  }
  // The finite-point form says the same.
  EXPECT_THAT([] { rayGeometryOf(arma::vec2{10.0, -50.0}, arma::vec2{10.0, -50.0}, kWidth, kHeight, kRays); },
              ThrowsMessage<std::invalid_argument>("rayGeometryOf: the vanishing points coincide"));
}

TEST(RayGeometryOf, VanishingPointsAreTheImagesOfTheAxes) {
  const arma::mat33 H = cameraHomography(Camera{});
  const RayGeometry g = rayGeometryOf(H, kWidth, kHeight, kRays);
  EXPECT_LT(lineGap(g.first.vp, H.col(0)), kExact);
  EXPECT_LT(lineGap(g.second.vp, H.col(1)), kExact);
  EXPECT_EQ(g.spacing, FanSpacing::plane);
  // A level camera's first point lies at infinity: fans all the same.
  Camera level;
  level.pan = 0.0;
  const arma::mat33 L = cameraHomography(level);
  ASSERT_TRUE(atInfinity(arma::vec3(L.col(0))));
  const RayGeometry parallel = rayGeometryOf(L, kWidth, kHeight, kRays);
  EXPECT_LT(lineGap(parallel.first.vp, L.col(0)), kExact);
  EXPECT_NEAR(parallel.first.vp(2), 0.0, kExact);
}

// denserAround keeps the coarse fans' lines and reach and puts the new rays
// close together around the layout's boundary rays.
TEST(DenserAround, KeepsTheLinesAndCrowdsTheBoundaries) {
  const RayGeometry coarse = rayGeometryOf(cameraHomography(Camera{}), kWidth, kHeight, 60);
  const arma::Col<long long> around = layout(12, 40, 10, 50);
  const RayGeometry fine = denserAround(coarse, around, kWidth, kHeight, kRays, 1.5);
  for (const auto& [c, f, a, b] : {std::tuple<const RayFan*, const RayFan*, long long, long long>{
                                        &coarse.first, &fine.first, around(0), around(2)},
                                    {&coarse.second, &fine.second, around(4), around(6)}}) {
    EXPECT_EQ(f->count, kRays);
    EXPECT_TRUE(arma::approx_equal(f->vp, c->vp, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(f->base, c->base, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(f->horizon, c->horizon, "absdiff", 0.0));
    EXPECT_EQ(f->coordinates.front(), c->coordinates.front());
    EXPECT_EQ(f->coordinates.back(), c->coordinates.back());
    // Near a boundary ray the fine fan is denser than the coarse one.
    for (const long long ray : {a, b}) {
      const double u = coordinateAt(*c, static_cast<double>(ray));
      const double coarseGap = coordinateAt(*c, ray + 1.0) - u;
      const double s = positionOfCoordinate(*f, u);
      const double fineGap = coordinateAt(*f, std::floor(s) + 1.0) - coordinateAt(*f, std::floor(s));
      EXPECT_LT(fineGap, coarseGap) << ray;
    }
  }
  EXPECT_THAT([&] { denserAround(coarse, arma::Col<long long>{1, 2, 3}, kWidth, kHeight, kRays, 1.0); },
              ThrowsMessage<std::invalid_argument>("denserAround: a layout has 8 entries"));
  EXPECT_THAT([&] { denserAround(coarse, around, kWidth, kHeight, 3, 1.0); },
              ThrowsMessage<std::invalid_argument>("denserAround: needs at least 4 rays, got 3"));
}

// The fans of old record files: ray k (1-based) is the line through vp at the
// angle firstAngle + (k - 1) step, and the numbering runs with k.
TEST(AngleFan, WholePositionsAreTheLinesAtTheirAngles) {
  const struct {
    const char* name;
    arma::vec2 vp, other;
    double firstAngle, step;
  } cases[] = {
      {"right of the frame, rising angles", {5000.0, -300.0}, {400.0, -250.0}, 2.95, 0.0008},
      {"left of the frame, falling angles", {-3000.0, 200.0}, {4000.0, -400.0}, 0.12, -0.0007},
      {"above the frame", {400.0, -250.0}, {5000.0, -300.0}, 0.9, 0.006},
  };
  const long long count = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::vec2 inside{639.5, 359.5};
    const RayFan fan = angleFan(c.vp, c.firstAngle, c.step, count, c.other, inside);
    EXPECT_FALSE(fanProblem(fan).has_value());
    for (long long k = 1; k <= count; ++k) {
      const double angle = c.firstAngle + static_cast<double>(k - 1) * c.step;
      const arma::vec3 line{-std::sin(angle), std::cos(angle),
                            std::sin(angle) * c.vp(0) - std::cos(angle) * c.vp(1)};
      EXPECT_LT(lineGap(rayLine(fan, static_cast<double>(k)), line), kExact) << k;
    }
    EXPECT_GT(arma::dot(fan.horizon, point3(inside(0), inside(1))), 0.0);
  }
  EXPECT_THAT([] { angleFan({NAN, 0.0}, 0.1, 0.01, 10, {5.0, 5.0}, {0.0, 0.0}); },
              ThrowsMessage<std::invalid_argument>("angleFan: not a fan"));
  EXPECT_THAT([] { angleFan({5.0, 5.0}, 0.1, 0.01, 10, {5.0, 5.0}, {0.0, 0.0}); },
              ThrowsMessage<std::invalid_argument>("angleFan: the vanishing points coincide"));
  // Half a turn of rays crosses the horizon.
  EXPECT_THAT([] { angleFan({5000.0, -300.0}, 0.0, 0.1, 40, {400.0, -250.0}, {639.5, 359.5}); },
              ThrowsMessage<std::invalid_argument>("angleFan: the rays cross the horizon"));
}

// The truth of views near and far, zoomed and wide, is a usable position of
// fans as rayGeometryOf first makes them (no widening), and each boundary is
// the ray nearest its image by coordinate, found here by brute force.
TEST(FansHoldingTruth, TypicalViewsHoldTheirTruthWithoutWidening) {
  for (const ViewCase& view : viewCases()) {
    SCOPED_TRACE(view.name);
    const arma::mat33& H = view.H;
    const arma::vec3 v1 = H.col(0);
    const arma::vec3 v2 = H.col(1);
    const TruthFans fans = fansHoldingTruth(H, v1, v2, kWidth, kHeight, kRays, 0.0);
    const RayGeometry first = rayGeometryOf(v1, v2, kWidth, kHeight, kRays, 0.0, arma::vec3(H * point3(52.5, 34.0)));
    EXPECT_TRUE(arma::approx_equal(fans.rays.first.coordinates, first.first.coordinates, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(fans.rays.second.coordinates, first.second.coordinates, "absdiff", 0.0));
    ASSERT_EQ(fans.truth.n_elem, 8u);
    // Brute force: the ray nearest each boundary's image line.
    const auto nearest = [](const RayFan& fan, const arma::vec3& line) {
      const double u = pencilCoordinate(fan, line);
      long long best = 1;
      for (long long s = 2; s <= fan.count; ++s) {
        if (std::abs(fan.coordinates(s - 1) - u) < std::abs(fan.coordinates(best - 1) - u)) best = s;
      }
      return best;
    };
    const long long y0 = nearest(fans.rays.first, imageLine(H, 0.0, 1.0, 0.0));
    const long long yW = nearest(fans.rays.first, imageLine(H, 0.0, 1.0, -field::kWidth));
    const long long x0 = nearest(fans.rays.second, imageLine(H, 1.0, 0.0, 0.0));
    const long long xL = nearest(fans.rays.second, imageLine(H, 1.0, 0.0, -field::kLength));
    const arma::Col<long long> expected =
        layout(std::min(y0, yW), std::max(y0, yW), std::min(x0, xL), std::max(x0, xL));
    EXPECT_TRUE(arma::all(fans.truth == expected)) << fans.truth.t() << expected.t();
    for (int interval = 0; interval < 4; ++interval) {
      EXPECT_GE(fans.truth(2 * interval), kFirstUsableRay) << interval;
      EXPECT_LE(fans.truth(2 * interval), lastUsableRay(kRays)) << interval;
    }
  }
}

// Too few rays put both touchlines on one ray: no reach helps, and the
// truth would be no layout.
TEST(FansHoldingTruth, RefusesATruthThatIsNoLayout) {
  const arma::mat33 H = cameraHomography(Camera{});
  EXPECT_THAT([&] { fansHoldingTruth(H, H.col(0), H.col(1), kWidth, kHeight, 4, 0.0); },
              ThrowsMessage<std::invalid_argument>(
                  "the field's top and bottom boundaries both lie at ray 2: 4 rays cannot tell them apart"));
  // Enough rays tell them apart.
  const TruthFans fans = fansHoldingTruth(H, H.col(0), H.col(1), kWidth, kHeight, 12, 0.0);
  EXPECT_LT(fans.truth(0), fans.truth(2));
  EXPECT_LT(fans.truth(4), fans.truth(6));
}

// Zoomed three times on a penalty area, the far goal line lies some 85 m
// past the frame's edge, and is still a position.
TEST(FansHoldingTruth, TheFarGoalLineOfAZoomedViewIsAPosition) {
  const Camera camera = aimedCamera({95.0, -40.0, 22.0}, {100.0, 30.0}, 3150.0);
  const arma::mat33 H = cameraHomography(camera);
  // Along its lower half the frame's left edge lies 85 m or more from the far
  // goal line x = 0.
  const arma::mat33 G = arma::inv(H);
  for (const double row : {kHeight / 2.0, kHeight - 0.5}) {
    const arma::vec3 edge = G * point3(-0.5, row);
    ASSERT_GT(edge(0) / edge(2), 85.0) << row;
  }
  for (const long long rays : {40LL, kRays}) {
    SCOPED_TRACE(rays);
    const TruthFans fans = fansHoldingTruth(H, H.col(0), H.col(1), kWidth, kHeight, rays, 0.0);
    const RayGeometry plain = rayGeometryOf(H, kWidth, kHeight, rays);
    EXPECT_TRUE(arma::approx_equal(fans.rays.second.coordinates, plain.second.coordinates, "absdiff", 0.0));
    // The left (far) goal line x = 0.
    const double u = pencilCoordinate(fans.rays.second, imageLine(H, 1.0, 0.0, 0.0));
    EXPECT_GT(u, fans.rays.second.coordinates(1));
    EXPECT_LT(u, fans.rays.second.coordinates(rays - 2));
    EXPECT_EQ(fans.truth(4), fans.truth(5));
    EXPECT_GE(fans.truth(4), kFirstUsableRay);
  }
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

// The fans reach far past the frame: the layouts running below it and out to
// the fans' ends have corners past the horizon, where the quadrilateral of
// the corners is not their field (it once gave 1 for "touching" and 0 for
// "reaching out of the image").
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
