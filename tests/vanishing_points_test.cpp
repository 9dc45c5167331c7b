#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/Camera.h"
#include "geometry/RayGeometry.h"
#include "images/VanishingPoints.h"
#include "scene/Render.h"
#include "scene/VanishingPointViews.h"

using namespace fieldpot;

namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kDegree = 3.14159265358979323846 / 180.0;
// Rays through the estimate and through the true point, seen from the image's
// corners and centre, differ by at most this when the markings are whole and
// the mask clean, and by at most kDisturbedRayAngleTolerance with heavy noise,
// missing stretches or clutter. The worst measured over 41 views (the default
// camera, randomCamera(1..40)): 0.037 and 0.138 degrees. A fan of 200 rays
// steps by 0.01 (far points) to 0.3 degrees (near ones).
const double kRayAngleTolerance = 0.06 * kDegree;
const double kDisturbedRayAngleTolerance = 0.2 * kDegree;
// Segments of a family lie on its markings: their lines pass the true point
// within the detector's direction error of short pieces.
const double kSegmentAngleTolerance = 5.0 * kDegree;
// Pixels from a segment's midpoint to the nearest marking pixel of its family.
constexpr double kOnMaskDistance = 3.0;
// Share of the detected length of a clean view that fits neither family.
constexpr double kUnusedShare = 0.01;

const std::string kAsk = "give the vanishing points with --vp1 x,y --vp2 x,y";

arma::vec3 homogeneous(const arma::vec2& p) { return arma::vec3{p(0), p(1), 1.0}; }

// Direction from the image point p towards the homogeneous point v (w = 0:
// a point at infinity, the same direction from everywhere).
arma::vec2 towards(const arma::vec3& v, const arma::vec2& p) { return arma::vec2{v(0) - v(2) * p(0), v(1) - v(2) * p(1)}; }

// Angle between two lines given by their directions, in [0, pi/2].
double lineAngle(const arma::vec2& a, const arma::vec2& b) {
  double d = std::atan2(a(1), a(0)) - std::atan2(b(1), b(0));
  d -= arma::datum::pi * std::round(d / arma::datum::pi);
  return std::abs(d);
}

// The worst angle, over the image's corners and centre, between the line to
// the estimate and the line to the truth: how far the rays of one point stray
// from those of the other where the search uses them.
double rayAngleError(const arma::vec3& estimate, const arma::vec3& truth) {
  arma::mat points = imageOutline(kWidth, kHeight);
  points.insert_cols(points.n_cols, arma::vec2{(kWidth - 1) / 2.0, (kHeight - 1) / 2.0});
  double worst = 0.0;
  for (arma::uword c = 0; c < points.n_cols; ++c) {
    worst = std::max(worst, lineAngle(towards(estimate, points.col(c)), towards(truth, points.col(c))));
  }
  return worst;
}

// Draws a band of `width` pixels around the segment p-q.
void drawBand(arma::Mat<unsigned char>& mask, const arma::vec2& p, const arma::vec2& q, double width) {
  const arma::vec2 d = q - p;
  const double length = arma::norm(d);
  const long long x0 = std::max(0LL, static_cast<long long>(std::floor(std::min(p(0), q(0)) - width)));
  const long long x1 = std::min<long long>(mask.n_cols - 1, static_cast<long long>(std::ceil(std::max(p(0), q(0)) + width)));
  const long long y0 = std::max(0LL, static_cast<long long>(std::floor(std::min(p(1), q(1)) - width)));
  const long long y1 = std::min<long long>(mask.n_rows - 1, static_cast<long long>(std::ceil(std::max(p(1), q(1)) + width)));
  for (long long x = x0; x <= x1; ++x) {
    for (long long y = y0; y <= y1; ++y) {
      const arma::vec2 r{static_cast<double>(x) - p(0), static_cast<double>(y) - p(1)};
      const double along = std::clamp(arma::dot(r, d) / (length * length), 0.0, 1.0);
      if (arma::norm(r - along * d) <= width / 2.0) mask(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) = 1;
    }
  }
}

// A band through `vp` that crosses the image's middle column at row y, drawn
// from column `from` to column `to`.
void drawLevelLine(arma::Mat<unsigned char>& mask, const arma::vec2& vp, double y, double from, double to) {
  const auto at = [&](double x) {
    const arma::vec2 through{(kWidth - 1) / 2.0, y};
    return arma::vec2{x, through(1) + (x - through(0)) * (vp(1) - through(1)) / (vp(0) - through(0))};
  };
  drawBand(mask, at(from), at(to), 3.0);
}

// A band through `vp` that crosses the image's middle row at column x, drawn
// from row `from` to row `to`.
void drawSteepLine(arma::Mat<unsigned char>& mask, const arma::vec2& vp, double x, double from, double to) {
  const auto at = [&](double y) {
    const arma::vec2 through{x, (kHeight - 1) / 2.0};
    return arma::vec2{through(0) + (y - through(1)) * (vp(0) - through(0)) / (vp(1) - through(1)), y};
  };
  drawBand(mask, at(from), at(to), 3.0);
}

arma::Mat<unsigned char> emptyMask() { return arma::Mat<unsigned char>(kHeight, kWidth, arma::fill::zeros); }

// A band along the line through p and the homogeneous point v, `reach`
// pixels either side of p.
void drawThrough(arma::Mat<unsigned char>& mask, const arma::vec3& v, const arma::vec2& p, double reach) {
  const arma::vec2 d = arma::normalise(towards(v, p));
  drawBand(mask, p - reach * d, p + reach * d, 3.0);
}

// A band from p towards the finite point v, ending `stop` pixels before it.
void drawToward(arma::Mat<unsigned char>& mask, const arma::vec3& v, const arma::vec2& p, double stop) {
  const arma::vec2 d = towards(v, p) / v(2);
  drawBand(mask, p, p + (1.0 - stop / arma::norm(d)) * d, 3.0);
}

// Level lines through `vp` crossing the image's middle column at these rows.
void drawLevelFamily(arma::Mat<unsigned char>& mask, const arma::vec2& vp, const std::vector<double>& rows) {
  for (double y : rows) drawLevelLine(mask, vp, y, 40.0, kWidth - 40.0);
}

void drawSteepFamily(arma::Mat<unsigned char>& mask, const arma::vec2& vp, const std::vector<double>& columns) {
  for (double x : columns) drawSteepLine(mask, vp, x, 30.0, kHeight - 30.0);
}

struct View {
  Camera camera;
  arma::mat33 H;
  SceneMaps maps;
  arma::Mat<unsigned char> markings;  // both families of straight markings
};

View renderView(const Camera& camera, const RenderOptions& options, unsigned seed) {
  View view{camera, cameraHomography(camera), {}, {}};
  std::mt19937 gen(seed);
  view.maps = renderMaps(view.H, camera.width, camera.height, options, gen);
  view.markings = view.maps.horLines + view.maps.verLines;
  return view;
}

// The homography of the default camera turned to `pan` and tilted to `tilt`
// (its vanishing points depend on nothing else).
View cameraView(double pan, double tilt) {
  Camera camera;
  camera.pan = pan;
  camera.tilt = tilt;
  return View{camera, cameraHomography(camera), {}, {}};
}

// Short bands at random places and directions: what a segmentation leaves
// on players, advertising and the stands.
void addClutter(arma::Mat<unsigned char>& mask, int count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> x(0.0, kWidth - 1.0);
  std::uniform_real_distribution<double> y(0.0, kHeight - 1.0);
  std::uniform_real_distribution<double> angle(0.0, arma::datum::pi);
  std::uniform_real_distribution<double> length(30.0, 120.0);
  for (int i = 0; i < count; ++i) {
    const arma::vec2 p{x(gen), y(gen)};
    const double a = angle(gen);
    drawBand(mask, p, p + length(gen) * arma::vec2{std::cos(a), std::sin(a)}, 3.0);
  }
}

struct Disturbance {
  const char* name;
  RenderOptions render;
  int clutter;       // random short bands added
  bool curves;       // the centre circle and the arcs in the mask too
  double tolerance;  // of the rays' angles
};

const Disturbance kDisturbances[] = {
    {"clean", {}, 0, false, kRayAngleTolerance},
    {"players", {3.0, 0.0, 0.0, 30}, 0, false, kRayAngleTolerance},
    {"clutter and curves", {}, 8, true, kDisturbedRayAngleTolerance},
    {"thin bands", {2.0, 0.0, 0.0, 0}, 0, false, kRayAngleTolerance},
    {"heavy noise", {3.0, 0.05, 0.0, 0}, 0, false, kDisturbedRayAngleTolerance},
    {"noise and missing stretches", {3.0, 0.01, 0.3, 0}, 0, false, kDisturbedRayAngleTolerance},
    {"wide bands, noise and missing stretches", {6.0, 0.01, 0.3, 0}, 0, false, kDisturbedRayAngleTolerance},
};

TEST(EstimateVanishingPoints, AgreesWithTheHomographyInRenderedViews) {
  const unsigned kSeeds[] = {0, 1, 2, 6, 14, 26};  // 0: the default camera; 6, 14, 26: far first points
  for (unsigned seed : kSeeds) {
    const Camera camera = seed == 0 ? Camera{} : randomCamera(seed);
    for (const Disturbance& d : kDisturbances) {
      SCOPED_TRACE(std::string("camera seed ") + std::to_string(seed) + ", " + d.name);
      View view = renderView(camera, d.render, seed + 100);
      if (d.clutter > 0) addClutter(view.markings, d.clutter, seed + 200);
      if (d.curves) view.markings += view.maps.circle + view.maps.ellipse;
      const arma::vec3 first = view.H.col(0);
      const arma::vec3 second = view.H.col(1);

      const VanishingPoints found = estimateVanishingPoints(view.markings);

      EXPECT_LT(rayAngleError(found.first, first), d.tolerance);
      EXPECT_LT(rayAngleError(found.second, second), d.tolerance);
      // Which is which: each estimate lies nearer its own point than the other's.
      EXPECT_LT(rayAngleError(found.first, first), rayAngleError(found.first, second));
      EXPECT_LT(rayAngleError(found.second, second), rayAngleError(found.second, first));
    }
  }
}

// Distance from p to the nearest nonzero pixel of the map, searched up to
// `limit` pixels away.
double distanceToMap(const arma::Mat<unsigned char>& map, const arma::vec2& p, double limit) {
  double best = std::numeric_limits<double>::infinity();
  const long long r = static_cast<long long>(std::ceil(limit));
  const long long cx = std::llround(p(0));
  const long long cy = std::llround(p(1));
  for (long long x = cx - r; x <= cx + r; ++x) {
    for (long long y = cy - r; y <= cy + r; ++y) {
      if (x < 0 || y < 0 || x >= static_cast<long long>(map.n_cols) || y >= static_cast<long long>(map.n_rows)) continue;
      if (map(static_cast<arma::uword>(y), static_cast<arma::uword>(x))) best = std::min(best, std::hypot(x - p(0), y - p(1)));
    }
  }
  return best;
}

TEST(FitVanishingPoints, EachFamilyHoldsSegmentsOfItsOwnMarkings) {
  for (unsigned seed : {0u, 3u}) {
    SCOPED_TRACE("camera seed " + std::to_string(seed));
    const Camera camera = seed == 0 ? Camera{} : randomCamera(seed);
    const View view = renderView(camera, {}, 1);
    const struct {
      const char* name;
      arma::vec3 truth;
      const arma::Mat<unsigned char>& map;
    } families[] = {{"first", view.H.col(0), view.maps.horLines}, {"second", view.H.col(1), view.maps.verLines}};

    const VanishingPointFit fit = fitVanishingPoints(view.markings);

    const std::vector<ImageSegment>* found[] = {&fit.firstFamily, &fit.secondFamily};
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE(families[f].name);
      // A view shows at least three markings of each family, each with two edges.
      EXPECT_GE(found[f]->size(), 6u);
      for (const ImageSegment& s : *found[f]) {
        const arma::vec2 mid = (s.from + s.to) / 2.0;
        EXPECT_LT(lineAngle(s.to - s.from, towards(families[f].truth, mid)), kSegmentAngleTolerance);
        EXPECT_LE(distanceToMap(families[f].map, mid, kOnMaskDistance), kOnMaskDistance);
      }
    }
    // Left over: at most bits bent where two markings meet.
    const auto length = [](const std::vector<ImageSegment>& segments) {
      double total = 0.0;
      for (const ImageSegment& s : segments) total += arma::norm(s.to - s.from);
      return total;
    };
    EXPECT_LE(length(fit.unused), kUnusedShare * (length(fit.firstFamily) + length(fit.secondFamily)));
  }
}

TEST(EstimateVanishingPoints, SampledPairsGiveTheSameAnswerEveryTime) {
  // Few hypotheses, so that pairs are drawn rather than all tried.
  View view = renderView(Camera{}, {3.0, 0.01, 0.3, 0}, 7);
  addClutter(view.markings, 8, 7);
  VanishingPointOptions options;
  options.hypotheses = 200;

  const VanishingPoints a = estimateVanishingPoints(view.markings, options);
  const VanishingPoints b = estimateVanishingPoints(view.markings, options);

  EXPECT_TRUE(arma::all(a.first == b.first) && arma::all(a.second == b.second));
  EXPECT_LT(rayAngleError(a.first, view.H.col(0)), kDisturbedRayAngleTolerance);
  EXPECT_LT(rayAngleError(a.second, view.H.col(1)), kDisturbedRayAngleTolerance);
}

// Synthetic masks: families drawn through known points. The two are the
// axes of one camera (at right angles for a focal length of 1050 px, the
// principal point at the centre), as the estimate takes any two points to be.
const arma::vec2 kLeftPoint{-3000.0, 250.0};    // beside the image: level lines
const arma::vec2 kAbovePoint{1000.0, -1500.0};  // above it: steep lines
const std::vector<double> kLevelRows{120.0, 330.0, 560.0};
const std::vector<double> kSteepColumns{250.0, 640.0, 1050.0};

TEST(EstimateVanishingPoints, FindsDrawnPointsAndTellsThemApartByDirection) {
  arma::Mat<unsigned char> mask = emptyMask();
  drawLevelFamily(mask, kLeftPoint, kLevelRows);
  drawSteepFamily(mask, kAbovePoint, kSteepColumns);

  const VanishingPoints found = estimateVanishingPoints(mask);

  EXPECT_LT(rayAngleError(found.first, homogeneous(kLeftPoint)), kRayAngleTolerance);
  EXPECT_LT(rayAngleError(found.second, homogeneous(kAbovePoint)), kRayAngleTolerance);
}

std::string refusal(const std::string& what) { return "estimateVanishingPoints: " + what + "; " + kAsk; }

TEST(EstimateVanishingPoints, RefusesMarkingsThatDoNotFixTwoPoints) {
  arma::Mat<unsigned char> empty = emptyMask();
  arma::Mat<unsigned char> oneLine = emptyMask();
  drawLevelLine(oneLine, kLeftPoint, 300.0, 40.0, kWidth - 40.0);
  arma::Mat<unsigned char> levelOnly = emptyMask();
  drawLevelFamily(levelOnly, kLeftPoint, kLevelRows);
  arma::Mat<unsigned char> steepOnly = emptyMask();
  drawSteepFamily(steepOnly, kAbovePoint, kSteepColumns);
  const struct {
    const char* name;
    const arma::Mat<unsigned char>& mask;
    std::string message;
  } cases[] = {
      {"no markings", empty, refusal("the straight markings fix no family of lines (0 markings found, 2 needed)")},
      {"one marking", oneLine, refusal("the straight markings fix no family of lines (1 marking found, 2 needed)")},
      {"level lines only", levelOnly,
       refusal("the straight markings fix only one family of lines (3 markings along the field, 0 across it)")},
      {"steep lines only", steepOnly,
       refusal("the straight markings fix only one family of lines (3 markings across the field, 0 along it)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { estimateVanishingPoints(c.mask); }, ThrowsMessage<std::runtime_error>(c.message));
  }
}

// Points at infinity (parallel bands, level, slanted or vertical), inside the
// frame or far beside it come back as points, homogeneous: the angle between
// the estimate and the drawn point, seen from a camera at the frame's centre
// with a focal length of the frame's width, is what the rays' angles measure
// where a point lies outside the frame; a point inside it has rays in every
// direction, and the angle through the camera stays well defined.
TEST(EstimateVanishingPoints, TakesPointsAtInfinityInsideTheFrameAndFarBesideIt) {
  // Level bands exactly horizontal, or slanted and parallel; the steep ones
  // meet 1860 px from the centre at right angles to them, as for a camera
  // whose first point lies at infinity.
  const arma::vec2 centre{(kWidth - 1) / 2.0, (kHeight - 1) / 2.0};
  const arma::vec2 aboveLevel = centre + arma::vec2{0.0, -1860.0};
  arma::Mat<unsigned char> horizontal = emptyMask();
  for (double y : kLevelRows) drawBand(horizontal, {40.0, y}, {kWidth - 40.0, y}, 3.0);
  drawSteepFamily(horizontal, aboveLevel, kSteepColumns);
  const arma::vec2 aboveSlanted = centre + 1860.0 * arma::normalise(arma::vec2{60.0, -(kWidth - 80.0)});
  arma::Mat<unsigned char> slanted = emptyMask();
  for (double y : kLevelRows) drawBand(slanted, {40.0, y}, {kWidth - 40.0, y + 60.0}, 3.0);
  drawSteepFamily(slanted, aboveSlanted, kSteepColumns);
  // Seen from straight above: both families parallel, level and vertical.
  arma::Mat<unsigned char> above = emptyMask();
  for (double y : kLevelRows) drawBand(above, {40.0, y}, {kWidth - 40.0, y}, 3.0);
  for (double x : kSteepColumns) drawBand(above, {x, 30.0}, {x, kHeight - 30.0}, 3.0);
  // A low camera turned by 25 degrees: the horizon 185 px below the top, the
  // second point on it inside the frame, the markings below it.
  const View low = cameraView(25.0 * kDegree, 10.0 * kDegree);
  arma::Mat<unsigned char> inside = emptyMask();
  for (double y : {330.0, 450.0, 600.0}) drawThrough(inside, low.H.col(0), {(kWidth - 1) / 2.0, y}, 800.0);
  for (double x : {100.0, 450.0, 800.0, 1150.0}) drawToward(inside, low.H.col(1), {x, kHeight - 20.0}, 60.0);
  // Level bands through a point 50,000 px to the left.
  const arma::vec2 farLeft{-50000.0, 200.0};
  arma::Mat<unsigned char> far = emptyMask();
  drawLevelFamily(far, farLeft, kLevelRows);
  drawSteepFamily(far, kAbovePoint, kSteepColumns);

  const struct {
    const char* name;
    const arma::Mat<unsigned char>& mask;
    arma::vec3 first, second;
    bool eitherOrder;  // seen from above, neither family is the flatter nor the nearer the axis
  } cases[] = {
      {"horizontal parallel lines", horizontal, {1.0, 0.0, 0.0}, homogeneous(aboveLevel), false},
      {"slanted parallel lines", slanted, {kWidth - 80.0, 60.0, 0.0}, homogeneous(aboveSlanted), false},
      {"level and vertical parallel lines", above, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, true},
      {"point inside the frame", inside, low.H.col(0), low.H.col(1), false},
      {"point 50,000 px beside the frame", far, homogeneous(farLeft), homogeneous(kAbovePoint), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VanishingPoints found = estimateVanishingPoints(c.mask);
    if (c.eitherOrder && viewAngle(found.first, c.first, kWidth, kWidth, kHeight) > arma::datum::pi / 4.0) {
      std::swap(found.first, found.second);
    }
    for (const auto& [which, estimate, truth] : {std::tuple<const char*, arma::vec3, arma::vec3>{"first", found.first, c.first},
                                                 {"second", found.second, c.second}}) {
      SCOPED_TRACE(which);
      EXPECT_NEAR(arma::norm(estimate), 1.0, 1e-12);
      EXPECT_LT(viewAngle(estimate, truth, kWidth, kWidth, kHeight), kRayAngleTolerance)
          << viewAngle(estimate, truth, kWidth, kWidth, kHeight) / kDegree << " degrees; " << estimate.t();
    }
    // Parallel bands give a point at infinity itself: w within the angle's error.
    if (c.first(2) == 0.0) {
      EXPECT_LT(std::abs(found.first(2)), kRayAngleTolerance);
    }
    if (c.second(2) == 0.0) {
      EXPECT_LT(std::abs(found.second(2)), kRayAngleTolerance);
    }
  }
}

// Three level markings and a single steep one: the camera fixes the second
// point on that marking (the field's two directions at right angles), exactly
// so when the first point lies at infinity, as for a camera looking straight
// across the field.
TEST(FitVanishingPoints, FixesAPointOnASingleMarkingByTheCamera) {
  const View across = cameraView(0.0, 30.0 * kDegree);
  arma::Mat<unsigned char> mask = emptyMask();
  for (double y : {330.0, 450.0, 600.0}) drawThrough(mask, across.H.col(0), {(kWidth - 1) / 2.0, y}, 600.0);
  drawToward(mask, across.H.col(1), {300.0, kHeight - 20.0}, 60.0);

  const VanishingPointFit fit = fitVanishingPoints(mask);

  EXPECT_EQ(fit.first.fix, PointFix::markings);
  EXPECT_EQ(fit.first.markings, 3);
  EXPECT_EQ(fit.second.fix, PointFix::markingAndCamera);
  EXPECT_EQ(fit.second.markings, 1);
  EXPECT_LT(rayAngleError(fit.points.first, across.H.col(0)), kRayAngleTolerance);
  EXPECT_LT(rayAngleError(fit.points.second, across.H.col(1)), kRayAngleTolerance)
      << rayAngleError(fit.points.second, across.H.col(1)) / kDegree << " degrees";
  EXPECT_TRUE(arma::all(fit.points.first == fit.first.point) && arma::all(fit.points.second == fit.second.point));
  EXPECT_STREQ(fixText(fit.second.fix), "one marking and the camera");
}

TEST(EstimateVanishingPoints, RefusesARenderedViewOfOneFamily) {
  const View view = renderView(Camera{}, {}, 1);
  EXPECT_THAT([&] { estimateVanishingPoints(view.maps.horLines); },
              ThrowsMessage<std::runtime_error>(
                  AllOf(StartsWith("estimateVanishingPoints: the straight markings fix only one family of lines ("),
                        EndsWith(" markings along the field, 0 across it); " + kAsk))));
}

TEST(EstimateVanishingPoints, MinMarkingsDecidesWhetherTwoMarkingsMakeAFamily) {
  arma::Mat<unsigned char> mask = emptyMask();
  drawLevelFamily(mask, kLeftPoint, kLevelRows);
  drawSteepFamily(mask, kAbovePoint, {300.0, 950.0});
  VanishingPointOptions strict;
  strict.minMarkings = 3;

  EXPECT_LT(rayAngleError(estimateVanishingPoints(mask).second, homogeneous(kAbovePoint)), kRayAngleTolerance);
  EXPECT_THAT([&] { estimateVanishingPoints(mask, strict); },
              ThrowsMessage<std::runtime_error>(refusal(
                  "the straight markings fix only one family of lines (3 markings along the field, 2 across it)")));
}

TEST(FitVanishingPoints, NamesItselfWhenItRefuses) {
  EXPECT_THAT([] { fitVanishingPoints(emptyMask()); },
              ThrowsMessage<std::runtime_error>("fitVanishingPoints: the straight markings fix no family of lines "
                                                "(0 markings found, 2 needed); " + kAsk));
}

TEST(EstimateVanishingPoints, RejectsAnEmptyMaskAndBadOptions) {
  EXPECT_THAT([] { estimateVanishingPoints(arma::Mat<unsigned char>()); },
              ThrowsMessage<std::invalid_argument>("estimateVanishingPoints: the marking mask is empty (0 x 0)"));
  EXPECT_THAT([] { estimateVanishingPoints(arma::Mat<unsigned char>(0, 5)); },
              ThrowsMessage<std::invalid_argument>("estimateVanishingPoints: the marking mask is empty (0 x 5)"));
  EXPECT_THAT([] { estimateVanishingPoints(arma::Mat<unsigned char>(1, 32769, arma::fill::zeros)); },
              ThrowsMessage<std::invalid_argument>("estimateVanishingPoints: the marking mask is too large "
                                                   "(1 x 32769), at most 32768 pixels a side"));

  const struct {
    void (*set)(VanishingPointOptions&);
    const char* message;
  } cases[] = {
      {[](VanishingPointOptions& o) { o.blurSigma = -1.0; },
       "option blurSigma must be from 0 to 50 pixels, got -1"},
      {[](VanishingPointOptions& o) { o.blurSigma = std::numeric_limits<double>::quiet_NaN(); },
       "option blurSigma must be from 0 to 50 pixels, got nan"},
      {[](VanishingPointOptions& o) { o.minSegmentLength = 0.0; },
       "option minSegmentLength must be a positive number of pixels, got 0"},
      {[](VanishingPointOptions& o) { o.minSegmentLength = std::numeric_limits<double>::infinity(); },
       "option minSegmentLength must be a positive number of pixels, got inf"},
      {[](VanishingPointOptions& o) { o.inlierAngle = 0.0; },
       "option inlierAngle must be above 0 and at most pi/4 radians, got 0"},
      {[](VanishingPointOptions& o) { o.inlierAngle = 1.0; },
       "option inlierAngle must be above 0 and at most pi/4 radians, got 1"},
      {[](VanishingPointOptions& o) { o.markingWidth = -0.5; },
       "option markingWidth must be a number of pixels from 0, got -0.5"},
      {[](VanishingPointOptions& o) { o.hypotheses = 0; }, "option hypotheses must be at least 1, got 0"},
      {[](VanishingPointOptions& o) { o.minFocal = 0.0; },
       "option minFocal must be a positive multiple of the frame's longer side, got 0"},
      {[](VanishingPointOptions& o) { o.minFocal = std::numeric_limits<double>::infinity(); },
       "option minFocal must be a positive multiple of the frame's longer side, got inf"},
      {[](VanishingPointOptions& o) { o.maxFocal = 0.1; },
       "option maxFocal must be a multiple of the frame's longer side from minFocal, got 0.1"},
      {[](VanishingPointOptions& o) { o.maxFocal = std::numeric_limits<double>::quiet_NaN(); },
       "option maxFocal must be a multiple of the frame's longer side from minFocal, got nan"},
      {[](VanishingPointOptions& o) { o.minMarkings = 1; }, "option minMarkings must be at least 2, got 1"},
  };
  const arma::Mat<unsigned char> mask = emptyMask();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    VanishingPointOptions options;
    c.set(options);
    EXPECT_THAT([&] { estimateVanishingPoints(mask, options); },
                ThrowsMessage<std::invalid_argument>(std::string("estimateVanishingPoints: ") + c.message));
  }
}

}  // namespace
