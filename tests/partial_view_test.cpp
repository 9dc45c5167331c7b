// Views that show only part of the field: which cameras make a scene with
// fans reaching past the frame, the random draws of such views, and the
// scenes they give: the truth inside the search space, found again by the
// search, and the same through a frame record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "fieldpot/PotentialsHelpFunctions.h"
#include "geometry/Camera.h"
#include "geometry/FieldMetrics.h"
#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Layout.h"
#include "geometry/RayGeometry.h"
#include "images/FrameRecord.h"
#include "scene/Render.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kMargin = 0.5;
constexpr double kMinOverlap = 0.9;  // iouPart of the found homography against the truth
constexpr double kSampledShare = 0.005;  // the field's share in view, by a 0.25 m grid against exact areas
constexpr double kExact = 1e-12;

Camera cameraAt(double x, double y, double z, double panDegrees, double tiltDegrees, double focal) {
  Camera camera;
  camera.position = {x, y, z};
  camera.pan = panDegrees * kDegree;
  camera.tilt = tiltDegrees * kDegree;
  camera.focal = focal;
  return camera;
}

// Zoomed on the far touchline: the near touchline runs below the frame (its
// ends map to (-782, 1105) and (1877, 683), so it crosses x = 1279.5 at
// y = 778) and the left goal line beside it (both ends at x < 0).
const Camera kFarTouchline = cameraAt(38.0, -40.0, 40.0, 12.0, 24.0, 1400.0);
// Zoomed on the left half: the centre maps to (1483, 295), right of the
// frame, and the right goal line far beyond it (x > 2295).
const Camera kLeftHalf = cameraAt(25.0, -40.0, 40.0, -8.0, 32.0, 1800.0);

bool inFrame(const arma::vec2& p, const Camera& camera) {
  return p(0) >= -0.5 && p(0) <= camera.width - 0.5 && p(1) >= -0.5 && p(1) <= camera.height - 0.5;
}

// The share of the field's area in view, counted on a grid of plane points.
double sampledShare(const Camera& camera) {
  const arma::mat33 H = cameraHomography(camera);
  const double step = 0.25;
  long long inside = 0, all = 0;
  for (double x = step / 2; x < field::kLength; x += step)
    for (double y = step / 2; y < field::kWidth; y += step) {
      ++all;
      inside += inFrame(applyHomography(H, {x, y}), camera);
    }
  return static_cast<double>(inside) / static_cast<double>(all);
}

// The field's four sides, corner to corner.
const arma::mat kCorners{{0.0, field::kLength, field::kLength, 0.0}, {0.0, 0.0, field::kWidth, field::kWidth}};

// Pixels along the longest boundary line in view: the field is in front of
// the camera, so a side's image is the segment between its corners' images,
// sampled at 4000 points.
double sampledLongestBoundary(const Camera& camera) {
  const arma::mat33 H = cameraHomography(camera);
  const int points = 4000;
  double longest = 0.0;
  for (arma::uword c = 0; c < 4; ++c) {
    const arma::vec2 a = applyHomography(H, kCorners.col(c));
    const arma::vec2 b = applyHomography(H, kCorners.col((c + 1) % 4));
    int seen = 0;
    for (int i = 0; i < points; ++i) {
      const double t = (i + 0.5) / points;
      seen += inFrame((1 - t) * a + t * b, camera);
    }
    longest = std::max(longest, arma::norm(b - a) * seen / points);
  }
  return longest;
}

// Whether some boundary line of the field lies wholly outside the frame.
bool someBoundaryOutside(const Camera& camera) {
  const arma::mat33 H = cameraHomography(camera);
  for (arma::uword c = 0; c < 4; ++c) {
    bool seen = false;
    for (int i = 0; i <= 400 && !seen; ++i) {
      const double t = i / 400.0;
      seen = inFrame(applyHomography(H, (1 - t) * arma::vec2(kCorners.col(c)) + t * arma::vec2(kCorners.col((c + 1) % 4))),
                     camera);
    }
    if (!seen) return true;
  }
  return false;
}

TEST(ViewProblem, TellsWhichCamerasMakeAViewOfEachKind) {
  Camera level;
  level.tilt = 0.1;  // nearly level: the horizon crosses the frame
  Camera alongX;
  alongX.pan = 0.0;
  const Camera overTheField = cameraAt(52.5, 20.0, 30.0, 12.0, 32.0, 1050.0);
  const Camera alongTouchlines = cameraAt(-50.0, 34.0, 40.0, 90.0, 32.0, 1050.0);
  const Camera behindGoalLine = cameraAt(-40.0, -40.0, 40.0, 80.0, 32.0, 1050.0);
  const Camera zoomedMiddle = cameraAt(38.0, -40.0, 40.0, 10.0, 29.0, 2500.0);
  const Camera cornerFromAbove = cameraAt(20.0, -40.0, 40.0, 30.0, 44.0, 1500.0);
  const struct {
    const char* name;
    Camera camera;
    ViewKind kind;
    std::optional<std::string> problem;
  } cases[] = {
      {"the default camera", Camera{}, ViewKind::whole, std::nullopt},
      {"the default camera, a partial view", Camera{}, ViewKind::partial, std::nullopt},
      // Hand check: the near touchline crosses x = 1279.5 at y = 778 and the
      // frame's bottom edge is at 719.5: the line's ray from the first
      // vanishing point runs outside the frame's corner ray.
      {"near touchline below the frame, whole", kFarTouchline, ViewKind::whole,
       "the bottom boundary lies outside the frame or within 5% of its edge rays"},
      {"near touchline below the frame", kFarTouchline, ViewKind::partial, std::nullopt},
      // Hand check: the centre maps to x = 1483 > 1279.5.
      {"the left half, whole", kLeftHalf, ViewKind::whole, "the field's centre is out of view"},
      {"the left half", kLeftHalf, ViewKind::partial, std::nullopt},
      // Zoomed 2200 / 1800 times further about the centre column, the right
      // goal line's ends move from x = 2295 and 4005 to 2663 and 4753, both
      // past 1919.5, half a frame right of it.
      {"the left half, zoomed further", cameraAt(25.0, -40.0, 40.0, -8.0, 32.0, 2200.0), ViewKind::partial,
       "the right boundary lies more than half a frame outside it, or within 5% of that reach's edge rays"},
      // Hand check: forward (sin 12 cos 32, cos 12 cos 32, -sin 32) =
      // (0.176, 0.830, -0.530) against the corner (0, 0) seen from
      // (52.5, 20, 30): (-52.5, -20, -30) . forward = -9.95, behind.
      {"standing over the field", overTheField, ViewKind::partial, "part of the field lies behind the camera"},
      // Without pan the camera's right axis is the field's x axis: the
      // touchlines are parallel in the image. A scene may be made of it,
      // but it is no whole view.
      {"facing the field square on", alongX, ViewKind::partial, "the first vanishing point is at infinity"},
      {"facing the field square on, whole", alongX, ViewKind::whole, "the first vanishing point is at infinity"},
      // Panned 90 degrees, the camera looks along x and its right axis is -y:
      // the goal lines are parallel in the image.
      {"looking along the touchlines", alongTouchlines, ViewKind::whole, "the second vanishing point is at infinity"},
      // No roll: the horizon is the row 359.5 - f tan(tilt) = 254.1.
      {"a level camera", level, ViewKind::whole, "the horizon does not pass above the image"},
      {"a level camera, partial", level, ViewKind::partial, "the horizon does not pass above the image"},
      // The first point's column is 639.5 + f cot(pan) / cos(tilt) =
      // 639.5 + 1050 * 0.176 / 0.848 = 858, above the frame.
      {"from behind a goal line", behindGoalLine, ViewKind::whole,
       "the first vanishing point lies above or below the image, not beside it"},
      // Zoomed 2.4 times on the middle of the field: every boundary line
      // lies outside the frame (the sampled lengths below say so too).
      {"zoomed on the middle", zoomedMiddle, ViewKind::partial, "no boundary line shows along 128 pixels or more"},
      // Steep, on the near left corner: a sixth of the field shows (the
      // sampled share below agrees).
      {"a corner from above", cornerFromAbove, ViewKind::partial, "16.9% of the field is in view, less than 20.0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(viewProblem(c.camera, c.kind), c.problem);
  }
  // A scene may be made of every camera above but the one over the field:
  // the horizon may cross the frame and the vanishing points lie anywhere.
  for (const Camera& camera : {Camera{}, kFarTouchline, kLeftHalf, alongX, alongTouchlines, level, behindGoalLine,
                               zoomedMiddle, cornerFromAbove}) {
    EXPECT_EQ(viewProblem(camera), std::nullopt);
    EXPECT_TRUE(showsField(camera));
  }
  EXPECT_EQ(viewProblem(overTheField), "part of the field lies behind the camera");
  EXPECT_FALSE(showsField(overTheField));
  // The partial rule against brute force: the share in view and the longest
  // boundary line in view, counted on samples.
  const struct {
    const char* name;
    Camera camera;
    bool enoughShare, boundaryShows;
  } counted[] = {
      {"near touchline below the frame", kFarTouchline, true, true},
      {"the left half", kLeftHalf, true, true},
      {"zoomed on the middle", cameraAt(38.0, -40.0, 40.0, 10.0, 29.0, 2500.0), true, false},
      {"a corner from above", cameraAt(20.0, -40.0, 40.0, 30.0, 44.0, 1500.0), false, true},
  };
  for (const auto& c : counted) {
    SCOPED_TRACE(c.name);
    const double share = sampledShare(c.camera);
    EXPECT_EQ(share >= kMinFieldShare, c.enoughShare) << share;
    EXPECT_GT(std::abs(share - kMinFieldShare), kSampledShare) << "too near the threshold to tell";
    EXPECT_EQ(sampledLongestBoundary(c.camera) >= kMinBoundaryShare * c.camera.width, c.boundaryShows);
  }
  EXPECT_NEAR(sampledShare(cameraAt(20.0, -40.0, 40.0, 30.0, 44.0, 1500.0)), 0.169, kSampledShare);
  EXPECT_TRUE(someBoundaryOutside(kFarTouchline));
  EXPECT_TRUE(someBoundaryOutside(kLeftHalf));
  EXPECT_FALSE(inFrame(applyHomography(cameraHomography(kLeftHalf), {52.5, 34.0}), kLeftHalf));
}

// Scenes of partial views: the true layout lies in the search space, with
// some boundary outside the frame, and the search finds a layout whose field
// covers the truth's.
TEST(PartialScene, TheSearchFindsAViewWithBoundariesOutsideTheFrame) {
  const struct {
    const char* name;
    Camera camera;
  } cases[] = {{"near touchline below the frame", kFarTouchline}, {"the left half", kLeftHalf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneOptions options;
    options.margin = kMargin;
    Scene scene = makeScene(c.camera, options);
    const arma::Col<long long>& space = scene.feat.GetInitialTblr();
    for (arma::uword i = 0; i < 8; i += 2) {
      EXPECT_LE(space(i), scene.truth(i)) << "entry " << i;
      EXPECT_GE(space(i + 1), scene.truth(i)) << "entry " << i;
    }
    // The frame spans these positions of each fan (its corners); some true
    // ray lies beyond them, and its cells count nothing.
    const arma::mat outline = imageOutline(c.camera.width, c.camera.height);
    double frameLow[2] = {INFINITY, INFINITY}, frameHigh[2] = {-INFINITY, -INFINITY};
    for (arma::uword k = 0; k < 4; ++k) {
      const double positions[2] = {rayPosition(scene.rays.first, outline.col(k)),
                                   rayPosition(scene.rays.second, outline.col(k))};
      for (int f = 0; f < 2; ++f) {
        frameLow[f] = std::min(frameLow[f], positions[f]);
        frameHigh[f] = std::max(frameHigh[f], positions[f]);
      }
    }
    int outside = 0;
    for (int b = 0; b < 4; ++b) {
      const double ray = static_cast<double>(scene.truth(2 * b));
      outside += ray < frameLow[b / 2] || ray > frameHigh[b / 2];
    }
    EXPECT_GT(outside, 0);
    const arma::Mat<long long>& nonGrass = scene.feat.GetNonGrassAccum();
    const int n = static_cast<int>(nonGrass.n_rows);
    EXPECT_EQ(accumLookUp(nonGrass, static_cast<int>(std::ceil(frameHigh[0])) + 1, n, 1, n), 0);

    const SearchResult found = BestFirstSearch(scene.feat, fieldWeights()).Run();
    EXPECT_TRUE(found.exact);
    const double overlap =
        iouPart(scene.homography, layoutHomography(scene.rays, found.layout), c.camera.width, c.camera.height);
    EXPECT_GE(overlap, kMinOverlap) << found.layout.t() << scene.truth.t();

    // The same view as a user's frame: its label image and homography, fans
    // with the same margin.
    FrameSource source;
    source.labels = labelImage(scene.maps);
    source.homography = scene.homography;
    FrameOptions frameOptions;
    frameOptions.margin = kMargin;
    const Record frame = frameRecord(source, frameOptions);
    ASSERT_TRUE(frame.truth.has_value());
    EXPECT_TRUE(arma::all(*frame.truth == scene.truth)) << frame.truth->t() << scene.truth.t();
    // The same fans: the same lines through the same points.
    for (const auto& [a, b] : {std::pair{&frame.geometry->rays.first, &scene.rays.first},
                               std::pair{&frame.geometry->rays.second, &scene.rays.second}}) {
      ASSERT_EQ(a->count, b->count);
      for (long long p = 1; p <= a->count; p += 7) {
        EXPECT_LT(arma::norm(rayLine(*a, static_cast<double>(p)) - rayLine(*b, static_cast<double>(p))), 1e-9) << p;
      }
    }
  }
}

TEST(PartialScene, RefusesBadMarginsAndSaysWhyACameraDoesNotShowTheField) {
  SceneOptions options;
  EXPECT_THAT([&] { makeScene(cameraAt(52.5, 20.0, 30.0, 12.0, 32.0, 1050.0), options); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("makeScene: the camera does not show the field: part of the field lies behind the camera")));
  options.margin = -0.5;
  EXPECT_THAT([&] { makeScene(Camera{}, options); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("makeScene: the margin must be a finite number >= 0, got -0.500000")));
  options.margin = std::nan("");
  EXPECT_THAT([&] { makeScene(Camera{}, options); },
              ThrowsMessage<std::invalid_argument>(StrEq("makeScene: the margin must be a finite number >= 0, got nan")));
}

// Today's draws of the default options, written down before partial views.
TEST(RandomCamera, DefaultOptionsKeepEachSeedsCamera) {
  const struct {
    unsigned seed;
    arma::vec3 position;
    double pan, tilt, focal;
  } cases[] = {
      {0u, {20.017538880209401, -31.11790596952655, 39.36659296590063}, 0.33548520133641097, 0.56279879350682405,
       1143.9117552677117},
      {3u, {16.536244022552832, -31.841222980759213, 30.911885903911134}, 0.23847306025502771, 0.545328283599953,
       797.34270550439931},
      {11u, {16.415342410796669, -36.046712366755258, 32.658774924258992}, 0.38800098879813261, 0.47581807765457806,
       905.99917919720735},
      {2024u, {37.646753569484858, -42.947253634767051, 37.042370471682375}, 0.34321517047793848,
       0.54093227065853999, 900.23163401223201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    const Camera camera = randomCamera(c.seed);
    EXPECT_TRUE(arma::all(camera.position == c.position)) << camera.position.t();
    EXPECT_EQ(camera.pan, c.pan);
    EXPECT_EQ(camera.tilt, c.tilt);
    EXPECT_EQ(camera.focal, c.focal);
  }
}

TEST(RandomCamera, PartialDrawsOftenLeaveABoundaryOutsideTheFrame) {
  RandomCameraOptions partial;
  partial.view = ViewKind::partial;
  const unsigned seeds = 40;
  unsigned outside = 0;
  for (unsigned seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(seed);
    const Camera a = randomCamera(seed, partial);
    const Camera b = randomCamera(seed, partial);
    EXPECT_TRUE(arma::all(a.position == b.position));
    EXPECT_EQ(a.pan, b.pan);
    EXPECT_EQ(a.tilt, b.tilt);
    EXPECT_EQ(a.focal, b.focal);
    EXPECT_EQ(viewProblem(a, ViewKind::partial), std::nullopt);
    outside += someBoundaryOutside(a);
  }
  // 36 of these 40 seeds; a whole view now and then is fine.
  EXPECT_GE(outside, seeds / 2);
  EXPECT_LT(outside, seeds);
  EXPECT_NE(randomCamera(1, partial).focal, randomCamera(2, partial).focal);
  EXPECT_NE(randomCamera(1, partial).focal, randomCamera(1).focal);
}

// What a set of hard synthetic data does: draw a partial view, make its scene
// with the same margin, search it.
TEST(RandomCamera, ScenesOfPartialDrawsAreFoundAgain) {
  RandomCameraOptions draw;
  draw.view = ViewKind::partial;
  for (const unsigned seed : {4u, 6u, 13u}) {
    SCOPED_TRACE(seed);
    const Camera camera = randomCamera(seed, draw);
    SceneOptions options;
    options.margin = kMargin;
    Scene scene = makeScene(camera, options);
    const SearchResult found = BestFirstSearch(scene.feat, fieldWeights()).Run();
    EXPECT_GE(iouPart(scene.homography, layoutHomography(scene.rays, found.layout), camera.width, camera.height),
              kMinOverlap);
  }
}

}  // namespace
