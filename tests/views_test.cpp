// The kinds of view random cameras draw, checked against a projection of our
// own (pan, tilt and roll applied one after the other, not the library's
// rotation matrix): each kind's rule, the roll, the horizon of wide views in
// the render, and refusals of bad options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "geometry/Camera.h"
#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "record/Synthesis.h"
#include "scene/Presets.h"
#include "scene/Render.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr unsigned kSeeds = 50;
constexpr double kExact = 1e-9;        // relative, homographies compared entry by entry
constexpr double kSampled = 0.01;      // shares counted on sample grids against the exact thresholds
constexpr double kFieldArea = field::kLength * field::kWidth;

// A point of the camera's frame: depth along the optical axis, and pixel.
struct Seen {
  double depth;
  double u, v;
};

// Our own projection: heading by pan, then tilt down, then the image turned
// clockwise by roll about the principal point.
Seen project(const Camera& c, double x, double y, double z) {
  const double dx = x - c.position(0), dy = y - c.position(1), dz = z - c.position(2);
  const double ahead = dx * std::sin(c.pan) + dy * std::cos(c.pan);
  const double right = dx * std::cos(c.pan) - dy * std::sin(c.pan);
  const double depth = ahead * std::cos(c.tilt) - dz * std::sin(c.tilt);
  const double down = -(ahead * std::sin(c.tilt) + dz * std::cos(c.tilt));
  const double ox = c.focal * right / depth, oy = c.focal * down / depth;
  const double cx = (c.width - 1) / 2.0, cy = (c.height - 1) / 2.0;
  return {depth, cx + std::cos(c.roll) * ox - std::sin(c.roll) * oy, cy + std::sin(c.roll) * ox + std::cos(c.roll) * oy};
}

// The world direction of pixel (u, v)'s ray, by inverting the steps above.
arma::vec3 rayOf(const Camera& c, double u, double v) {
  const double cx = (c.width - 1) / 2.0, cy = (c.height - 1) / 2.0;
  const double ox = std::cos(c.roll) * (u - cx) + std::sin(c.roll) * (v - cy);
  const double oy = -std::sin(c.roll) * (u - cx) + std::cos(c.roll) * (v - cy);
  const double right = ox / c.focal, down = oy / c.focal, depth = 1.0;
  // depth = ahead cos t - up sin t, down = -(ahead sin t + up cos t).
  const double ahead = depth * std::cos(c.tilt) - down * std::sin(c.tilt);
  const double up = -depth * std::sin(c.tilt) - down * std::cos(c.tilt);
  return {ahead * std::sin(c.pan) + right * std::cos(c.pan), ahead * std::cos(c.pan) - right * std::sin(c.pan), up};
}

// Where pixel (u, v) meets the plane; not finite if its ray does not go down.
arma::vec2 groundOf(const Camera& c, double u, double v) {
  const arma::vec3 d = rayOf(c, u, v);
  if (!(d(2) < 0.0)) return {std::nan(""), std::nan("")};
  const double t = -c.position(2) / d(2);
  return arma::vec2{c.position(0) + t * d(0), c.position(1) + t * d(1)};
}

bool inFrame(const Camera& c, const Seen& s) {
  return s.depth > 0.0 && s.u >= -0.5 && s.u <= c.width - 0.5 && s.v >= -0.5 && s.v <= c.height - 0.5;
}

bool inField(const arma::vec2& p) { return p(0) >= 0.0 && p(0) <= field::kLength && p(1) >= 0.0 && p(1) <= field::kWidth; }

// Shares of the frame, counted on a grid of pixels: looking at the field,
// and on or above the horizon.
struct FrameCounts {
  double field = 0.0, sky = 0.0;
};
FrameCounts frameCounts(const Camera& c) {
  long long all = 0, field = 0, sky = 0;
  for (double v = 0.0; v < c.height; v += 4.0)
    for (double u = 0.0; u < c.width; u += 4.0) {
      ++all;
      const arma::vec2 g = groundOf(c, u, v);
      if (!g.is_finite()) ++sky;
      else if (inField(g)) ++field;
    }
  return {static_cast<double>(field) / all, static_cast<double>(sky) / all};
}

// Pixels along the longest piece of a field segment (x0, y0)-(x1, y1) in view.
double pixelsInView(const Camera& c, double x0, double y0, double x1, double y1) {
  const int points = 2000;
  int seen = 0;
  const Seen a = project(c, x0, y0, 0.0), b = project(c, x1, y1, 0.0);
  for (int i = 0; i < points; ++i) {
    const double t = (i + 0.5) / points;
    seen += inFrame(c, project(c, x0 + t * (x1 - x0), y0 + t * (y1 - y0), 0.0));
  }
  return std::hypot(b.u - a.u, b.v - a.v) * seen / points;
}

double longestBoundary(const Camera& c) {
  const double L = field::kLength, W = field::kWidth;
  return std::max({pixelsInView(c, 0, 0, L, 0), pixelsInView(c, L, 0, L, W), pixelsInView(c, L, W, 0, W),
                   pixelsInView(c, 0, W, 0, 0)});
}

double longestMarking(const Camera& c) {
  double longest = 0.0;
  for (const field::Segment& s : field::kAlongX) longest = std::max(longest, pixelsInView(c, s.from, s.at, s.to, s.at));
  for (const field::Segment& s : field::kAlongY) longest = std::max(longest, pixelsInView(c, s.at, s.from, s.at, s.to));
  return longest;
}

// Metres of the straight markings in view, all added up: each sampled at
// 2000 points, the share of them in the frame times its length.
double markingMetres(const Camera& c) {
  const int points = 2000;
  double metres = 0.0;
  auto add = [&](double x0, double y0, double x1, double y1) {
    int seen = 0;
    for (int i = 0; i < points; ++i) {
      const double t = (i + 0.5) / points;
      seen += inFrame(c, project(c, x0 + t * (x1 - x0), y0 + t * (y1 - y0), 0.0));
    }
    metres += std::hypot(x1 - x0, y1 - y0) * seen / points;
  };
  for (const field::Segment& s : field::kAlongX) add(s.from, s.at, s.to, s.at);
  for (const field::Segment& s : field::kAlongY) add(s.at, s.from, s.at, s.to);
  return metres;
}

double fieldShareInView(const Camera& c) {
  long long in = 0, all = 0;
  for (double x = 0.5; x < field::kLength; x += 1.0)
    for (double y = 0.5; y < field::kWidth; y += 1.0) {
      ++all;
      in += inFrame(c, project(c, x, y, 0.0));
    }
  return static_cast<double>(in) / all;
}

double shoelace(const std::vector<arma::vec2>& p) {
  double twice = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const arma::vec2& a = p[i];
    const arma::vec2& b = p[(i + 1) % p.size()];
    twice += a(0) * b(1) - b(0) * a(1);
  }
  return std::abs(twice) / 2.0;
}

// Checks, with our own projection, the rule every view keeps and the rule of
// `kind`.
void expectViewOfKind(const Camera& c, ViewKind kind) {
  for (const double x : {0.0, field::kLength})
    for (const double y : {0.0, field::kWidth}) EXPECT_GT(project(c, x, y, 0.0).depth, 1.0) << x << ", " << y;
  EXPECT_GE(frameCounts(c).field, kMinFrameShare - kSampled);
  EXPECT_GE(longestMarking(c), kMinLineShare * c.width * 0.99);
  const double cx = (c.width - 1) / 2.0, cy = (c.height - 1) / 2.0;
  const double lastU = c.width - 0.5, lastV = c.height - 0.5;
  int up = 0;
  for (const double u : {-0.5, lastU})
    for (const double v : {-0.5, lastV}) up += rayOf(c, u, v)(2) >= 0.0;
  switch (kind) {
    case ViewKind::whole: {
      EXPECT_EQ(up, 0);
      EXPECT_TRUE(inFrame(c, project(c, field::kLength / 2, field::kWidth / 2, 0.0)));
      // Each boundary's line (not only its segment: the fans hold lines)
      // crosses the frame: frame corners lie on both sides of its image.
      const double L = field::kLength, W = field::kWidth;
      for (const auto& side : {std::array<double, 4>{0, 0, L, 0}, {L, 0, L, W}, {L, W, 0, W}, {0, W, 0, 0}}) {
        const Seen a = project(c, side[0], side[1], 0.0), b = project(c, side[2], side[3], 0.0);
        int left = 0;
        for (const double u : {-0.5, lastU})
          for (const double v : {-0.5, lastV}) left += (b.u - a.u) * (v - a.v) - (b.v - a.v) * (u - a.u) > 0.0;
        EXPECT_GT(left, 0);
        EXPECT_LT(left, 4);
      }
      break;
    }
    case ViewKind::partial:
      EXPECT_EQ(up, 0);
      EXPECT_GE(fieldShareInView(c), kMinFieldShare - kSampled);
      EXPECT_GE(longestBoundary(c), kMinBoundaryShare * c.width * 0.99);
      break;
    case ViewKind::zoomed: {
      ASSERT_EQ(up, 0);
      std::vector<arma::vec2> footprint;
      for (const auto& corner : {std::array<double, 2>{-0.5, -0.5}, {lastU, -0.5}, {lastU, lastV}, {-0.5, lastV}}) {
        footprint.push_back(groundOf(c, corner[0], corner[1]));
      }
      EXPECT_LE(shoelace(footprint), kMaxZoomedFootprint * kFieldArea * (1 + kExact));
      EXPECT_GE(markingMetres(c), kMinZoomedMarking * (1 - kSampled));
      break;
    }
    case ViewKind::close: {
      ASSERT_EQ(up, 0);
      const double across = arma::norm(groundOf(c, -0.5, cy) - groundOf(c, lastU, cy));
      EXPECT_GE(across, kCloseAcross[0] * (1 - kExact));
      EXPECT_LE(across, kCloseAcross[1] * (1 + kExact));
      break;
    }
    case ViewKind::wide: {
      EXPECT_GT(up, 0);  // the horizon crosses the frame
      EXPECT_LT(up, 4);
      EXPECT_LT(rayOf(c, cx, cy)(2), 0.0);
      const double sky = frameCounts(c).sky;
      EXPECT_GE(sky, kWideHorizon[0] - kSampled);
      EXPECT_LE(sky, kWideHorizon[1] + kSampled);
      break;
    }
    case ViewKind::mixed:
      ADD_FAILURE() << "a mixed draw takes one of the other kinds";
  }
}

// Where broadcasts stand: behind the near touchline, along it.
void expectBroadcastPosition(const Camera& c) {
  EXPECT_GE(c.position(0), 0.0);
  EXPECT_LE(c.position(0), field::kLength);
  EXPECT_GE(-c.position(1), kCameraBack[0]);
  EXPECT_LE(-c.position(1), kCameraBack[1]);
  EXPECT_GE(c.position(2), kCameraHeight[0]);
  EXPECT_LE(c.position(2), kCameraHeight[1]);
}

class ViewKinds : public ::testing::TestWithParam<ViewKind> {};

TEST_P(ViewKinds, EveryDrawIsAViewOfItsKindWithinTheRoll) {
  RandomCameraOptions options;
  options.view = GetParam();
  options.maxRoll = 5.0 * kDegree;
  int rolledLeft = 0, rolledRight = 0;
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const Camera c = randomCamera(seed, options);
    const Camera again = randomCamera(seed, options);
    EXPECT_TRUE(arma::all(c.position == again.position));
    EXPECT_EQ(c.pan, again.pan);
    EXPECT_EQ(c.tilt, again.tilt);
    EXPECT_EQ(c.focal, again.focal);
    EXPECT_EQ(c.roll, again.roll);
    EXPECT_LE(std::abs(c.roll), options.maxRoll);
    rolledLeft += c.roll < -kDegree;
    rolledRight += c.roll > kDegree;
    EXPECT_EQ(viewProblem(c, options.view), std::nullopt);
    // The kind it was drawn as: mixed draws name none, so take the first
    // kind whose rule holds.
    ViewKind kind = options.view;
    if (kind == ViewKind::mixed) {
      for (const ViewKind k : {ViewKind::whole, ViewKind::partial, ViewKind::zoomed, ViewKind::wide, ViewKind::close}) {
        if (!viewProblem(c, k)) {
          kind = k;
          break;
        }
      }
      ASSERT_NE(kind, ViewKind::mixed);
    }
    expectViewOfKind(c, kind);
    if (options.view == ViewKind::zoomed) {
      EXPECT_GE(c.focal, kZoomedFocal[0] * Camera{}.focal);
      EXPECT_LE(c.focal, kZoomedFocal[1] * Camera{}.focal);
    }
    if (options.view == ViewKind::zoomed || options.view == ViewKind::close || options.view == ViewKind::wide) {
      expectBroadcastPosition(c);
    }
  }
  EXPECT_GT(rolledLeft, 0);
  EXPECT_GT(rolledRight, 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ViewKinds,
                         ::testing::Values(ViewKind::whole, ViewKind::partial, ViewKind::zoomed, ViewKind::wide,
                                           ViewKind::close, ViewKind::mixed),
                         [](const ::testing::TestParamInfo<ViewKind>& info) { return viewKindName(info.param); });

// Mixed draws take each kind; the zoomed preset draws zoomed views alone.
TEST(MixedViews, TakeEveryKindWithItsShare) {
  for (const char* name : {"hard"}) {
    SCOPED_TRACE(name);
    const ScenePreset preset = presetNamed(name);
    std::array<int, 6> seen{};
    for (unsigned seed = 0; seed < 100; ++seed) {
      const Camera c = randomCamera(seed, preset.camera);
      // The narrowest rules first: a close view is also a zoomed one.
      for (const ViewKind k : {ViewKind::close, ViewKind::wide, ViewKind::zoomed, ViewKind::partial, ViewKind::whole}) {
        if (!viewProblem(c, k)) {
          ++seen[static_cast<std::size_t>(k)];
          break;
        }
      }
    }
    for (std::size_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(kViewKindNames[k]);
      if (preset.camera.mixedShares[k] > 0.0 && k != static_cast<std::size_t>(ViewKind::whole)) {
        EXPECT_GT(seen[k], 0);
      }
    }
  }
  const ScenePreset zoomed = presetNamed("zoomed");
  for (unsigned seed = 0; seed < 50; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_FALSE(viewProblem(randomCamera(seed, zoomed.camera), ViewKind::zoomed));
  }
}

// A rolled camera's homography is the unrolled one followed by the image
// turned about the principal point; and both agree with our projection.
TEST(Roll, TurnsTheImageAboutThePrincipalPoint) {
  const struct {
    const char* what;
    double roll;
  } cases[] = {{"none", 0.0}, {"5 degrees clockwise", 5.0 * kDegree}, {"3 degrees anticlockwise", -3.0 * kDegree},
               {"a tenth of a degree", 0.1 * kDegree}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Camera rolled;
    rolled.roll = c.roll;
    const double cx = (rolled.width - 1) / 2.0, cy = (rolled.height - 1) / 2.0;
    const double co = std::cos(c.roll), si = std::sin(c.roll);
    // Translate to the principal point, turn, translate back.
    const arma::mat33 turn{{co, -si, cx - co * cx + si * cy}, {si, co, cy - si * cx - co * cy}, {0.0, 0.0, 1.0}};
    arma::mat33 expected = turn * cameraHomography(Camera{});
    expected /= expected(2, 2);
    const arma::mat33 H = cameraHomography(rolled);
    EXPECT_LT(arma::abs(H - expected).max(), kExact * arma::abs(expected).max()) << H << expected;
    for (const auto& p : {std::array<double, 2>{0.0, 0.0}, {52.5, 34.0}, {105.0, 68.0}, {16.5, 13.84}}) {
      const Seen s = project(rolled, p[0], p[1], 0.0);
      const arma::vec2 image = applyHomography(H, {p[0], p[1]});
      EXPECT_NEAR(image(0), s.u, 1e-6);
      EXPECT_NEAR(image(1), s.v, 1e-6);
    }
  }
  // Clockwise as seen: a point right of the centre moves down.
  Camera rolled;
  rolled.roll = 5.0 * kDegree;
  const arma::vec2 before = applyHomography(cameraHomography(Camera{}), {88.5, 34.0});
  const arma::vec2 after = applyHomography(cameraHomography(rolled), {88.5, 34.0});
  ASSERT_GT(before(0), (Camera{}.width - 1) / 2.0);
  EXPECT_GT(after(1), before(1));
}

// A wide view rendered: nothing at or above the horizon, the field where our
// own back-projection puts it below it.
TEST(WideRender, NothingOnOrAboveTheHorizon) {
  RandomCameraOptions options;
  options.view = ViewKind::wide;
  options.maxRoll = 5.0 * kDegree;
  RenderOptions render = widePreset().scene.render;
  render.noiseRate = 0.0;  // noise flips pixels anywhere: the geometry alone here
  render.blobs = 0;
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Camera c = randomCamera(seed, options);
    std::mt19937 gen(seed);
    const SceneMaps maps = renderMaps(cameraHomography(c), c.width, c.height, render, gen);
    long long sky = 0, ground = 0, mismatched = 0, grassBelow = 0;
    for (arma::uword row = 0; row < maps.field.n_rows; ++row) {
      for (arma::uword col = 0; col < maps.field.n_cols; ++col) {
        const arma::vec2 g = groundOf(c, static_cast<double>(col), static_cast<double>(row));
        if (!g.is_finite()) {
          ++sky;
          const int any = maps.field(row, col) + maps.grass(row, col) + maps.horLines(row, col) +
                          maps.verLines(row, col) + maps.ellipse(row, col) + maps.circle(row, col);
          EXPECT_EQ(any, 0) << "pixel (" << col << ", " << row << ") above the horizon";
          if (any != 0) return;
          continue;
        }
        ++ground;
        grassBelow += maps.grass(row, col);
        // Away from the field's edges, where rounding could tip either way.
        const double margin = 0.05;
        const bool surelyIn = g(0) > margin && g(0) < field::kLength - margin && g(1) > margin &&
                              g(1) < field::kWidth - margin;
        const bool surelyOut = g(0) < -margin || g(0) > field::kLength + margin || g(1) < -margin ||
                               g(1) > field::kWidth + margin;
        if ((surelyIn && !maps.field(row, col)) || (surelyOut && maps.field(row, col))) ++mismatched;
      }
    }
    EXPECT_GT(sky, 0);
    EXPECT_GT(ground, 0);
    EXPECT_GT(grassBelow, 0);
    EXPECT_EQ(mismatched, 0);
  }
}

TEST(ViewOptions, BadOptionsAreRefusedWithTheirReason) {
  const struct {
    const char* what;
    RandomCameraOptions options;
    const char* message;
  } cases[] = {
      {"negative roll", {ViewKind::whole, -0.01, kMixedShares},
       "randomCamera: maxRoll must lie in 0..0.174533 radians, got -0.01"},
      {"roll past 10 degrees", {ViewKind::wide, 0.2, kMixedShares},
       "randomCamera: maxRoll must lie in 0..0.174533 radians, got 0.2"},
      {"NaN roll", {ViewKind::zoomed, std::nan(""), kMixedShares},
       "randomCamera: maxRoll must lie in 0..0.174533 radians, got nan"},
      {"kind outside the enum", {static_cast<ViewKind>(9), 0.0, kMixedShares}, "randomCamera: unknown view kind 9"},
      {"negative share", {ViewKind::mixed, 0.0, {0.5, -0.1, 0.2, 0.2, 0.2, 0.0}},
       "randomCamera: the mixed shares must be finite and >= 0, 0 for mixed, and not all 0"},
      {"all shares 0", {ViewKind::mixed, 0.0, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
       "randomCamera: the mixed shares must be finite and >= 0, 0 for mixed, and not all 0"},
      {"a share for mixed itself", {ViewKind::mixed, 0.0, {0.5, 0.0, 0.0, 0.0, 0.0, 0.5}},
       "randomCamera: the mixed shares must be finite and >= 0, 0 for mixed, and not all 0"},
      {"an endless share", {ViewKind::mixed, 0.0, {HUGE_VAL, 0.0, 0.0, 0.0, 0.0, 0.0}},
       "randomCamera: the mixed shares must be finite and >= 0, 0 for mixed, and not all 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { randomCamera(1, c.options); }, ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
  EXPECT_THAT([] { viewProblem(Camera{}, static_cast<ViewKind>(-1)); },
              ThrowsMessage<std::invalid_argument>(StrEq("viewProblem: unknown view kind -1")));
  EXPECT_THAT([] { viewKindNamed("tight"); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("unknown view kind \"tight\": the kinds are whole, partial, zoomed, wide, close and mixed")));
  for (std::size_t k = 0; k < kViewKindNames.size(); ++k) {
    EXPECT_EQ(viewKindNamed(kViewKindNames[k]), static_cast<ViewKind>(k));
    EXPECT_STREQ(viewKindName(static_cast<ViewKind>(k)), kViewKindNames[k]);
  }
}

// Each kind refuses the views of the others, saying why.
TEST(ViewProblem, NamesWhatAViewLacksForItsKind) {
  Camera closeUp = Camera{};
  closeUp.focal = 1050.0 * 12.0;  // about 10 m of ground across at the field's middle
  Camera low = Camera{};
  low.tilt = 0.1;
  const struct {
    const char* what;
    Camera camera;
    ViewKind kind;
    std::string problem;
  } cases[] = {
      {"the default camera is not zoomed", Camera{}, ViewKind::zoomed, "the ground in view is "},
      {"the default camera is not close", Camera{}, ViewKind::close, "the middle row spans "},
      {"the default camera is not wide", Camera{}, ViewKind::wide, "0.0% of the frame lies above the horizon, not 2.0%..40.0%"},
      {"a close view is not whole", closeUp, ViewKind::whole, "the field's centre"},
      {"a low camera is not zoomed", low, ViewKind::zoomed, "the horizon does not pass above the image"},
      {"a low camera is not close", low, ViewKind::close, "the horizon does not pass above the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> problem = viewProblem(c.camera, c.kind);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->substr(0, c.problem.size()), c.problem) << *problem;
  }
  EXPECT_EQ(viewProblem(low, ViewKind::wide), std::nullopt);
  EXPECT_EQ(viewProblem(Camera{}, ViewKind::mixed), std::nullopt);
}

// Zoomed renders draw every straight marking our own projection puts in
// view: a pixel within 1 px of a marking's image (its plane point within the
// marking's extent) is a marking of its family, one beyond 2 px of every
// marking of the family is not (between the two, first order and exact
// distances may differ). Missing stretches go as whole 3 m pieces, about
// missingLines of them.
TEST(ZoomedRender, DrawsTheMarkingsInViewAndDropsWholeStretches) {
  RandomCameraOptions options;
  options.view = ViewKind::zoomed;
  RenderOptions render;
  render.lineWidth = 3.0;
  render.missingLines = 0.2;
  struct Line {
    bool alongX;  // y = at, the horizontal map's family
    field::Segment s;
  };
  std::vector<Line> lines;
  for (const field::Segment& s : field::kAlongX) lines.push_back({true, s});
  for (const field::Segment& s : field::kAlongY) lines.push_back({false, s});
  long long stretches = 0, missing = 0, partly = 0;
  for (unsigned seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    const Camera c = randomCamera(seed, options);
    std::mt19937 gen(seed);
    const SceneMaps maps = renderMaps(cameraHomography(c), c.width, c.height, render, gen);
    // Each line's image as a*u + b*v + d = 0 with a^2 + b^2 = 1, from two of its points.
    std::vector<std::array<double, 3>> images;
    for (const Line& l : lines) {
      const Seen p = l.alongX ? project(c, l.s.from, l.s.at, 0.0) : project(c, l.s.at, l.s.from, 0.0);
      const Seen q = l.alongX ? project(c, l.s.to, l.s.at, 0.0) : project(c, l.s.at, l.s.to, 0.0);
      const double a = q.v - p.v, b = p.u - q.u, n = std::hypot(a, b);
      images.push_back({a / n, b / n, -(a * p.u + b * p.v) / n});
    }
    // Marked and all pixels within 1 px, per line and 3 m stretch.
    std::vector<std::vector<std::array<long long, 2>>> counts(lines.size());
    long long wrong = 0, near = 0;
    for (arma::uword row = 0; row < maps.field.n_rows; ++row) {
      for (arma::uword col = 0; col < maps.field.n_cols; ++col) {
        const double u = static_cast<double>(col), v = static_cast<double>(row);
        const arma::vec2 g = groundOf(c, u, v);
        bool nearX = false, nearY = false, farX = true, farY = true;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const Line& l = lines[i];
          const double along = l.alongX ? g(0) : g(1);
          const double d = std::abs(images[i][0] * u + images[i][1] * v + images[i][2]);
          const bool within = along >= l.s.from && along <= l.s.to;
          if (d <= 2.0 && along >= l.s.from - kExact && along <= l.s.to + kExact) (l.alongX ? farX : farY) = false;
          if (d > 1.0 || !within) continue;
          (l.alongX ? nearX : nearY) = true;
          const std::size_t k = static_cast<std::size_t>(std::floor(along / 3.0));
          if (counts[i].size() <= k) counts[i].resize(k + 1, {0, 0});
          ++counts[i][k][1];
          counts[i][k][0] += l.alongX ? maps.horLines(row, col) : maps.verLines(row, col);
        }
        near += nearX || nearY;
        wrong += (farX && maps.horLines(row, col)) + (farY && maps.verLines(row, col));
      }
    }
    EXPECT_GT(near, 2 * 500) << "65 m of markings show along hundreds of pixels";
    EXPECT_EQ(wrong, 0);
    for (const auto& line : counts) {
      for (const auto& k : line) {
        if (k[1] < 10) continue;  // a stretch's corner in view
        ++stretches;
        if (k[0] == 0) ++missing;
        else if (k[0] != k[1]) ++partly;
      }
    }
  }
  EXPECT_EQ(partly, 0) << "a stretch is drawn or missing as a whole";
  EXPECT_GT(stretches, 100);
  const double share = static_cast<double>(missing) / static_cast<double>(stretches);
  EXPECT_GT(share, 0.1) << missing << " of " << stretches;
  EXPECT_LT(share, 0.3) << missing << " of " << stretches;
}

// A camera straight above (cx, cy), `height` metres up, its image's x along
// the field's x: the frame shows x within cx -+ 640 h / 1280 and y within
// cy -+ 360 h / 1280, so the markings in view can be added up by hand.
Camera above(double cx, double cy, double height) {
  Camera c;
  c.position = {cx, cy, height};
  c.pan = 0.0;
  c.tilt = kPi / 2;
  c.focal = 1280.0;
  return c;
}

// Zoomed views show enough straight markings to place the field by; those
// that show too little are refused, saying how much they show.
TEST(ZoomedViews, ShowSixtyFiveMetresOfStraightMarkings) {
  const struct {
    const char* what;
    Camera camera;
    const char* problem;  // nullptr: a zoomed view
  } cases[] = {
      // x -3.5..36.5, y 22.75..45.25: the goal line 22.5 m, the goal area's
      // front 18.32 and sides 2 x 5.5, the box's front 22.5: 74.32 m.
      {"the penalty area from 40 m", above(16.5, 34.0, 40.0), nullptr},
      // x 0.5..32.5, y 25..43: the goal line out of view, the goal area's
      // front 18 m (its sides just outside), the box's front 18 m.
      {"the penalty area from 32 m", above(16.5, 34.0, 32.0),
       "the straight markings in view run 36.0 m, less than 65 m"},
      // x 37..53, y 29.5..38.5: 9 m of the halfway line, and the circle.
      {"the centre spot from 16 m", above(45.0, 34.0, 16.0), "the straight markings in view run 9.0 m, less than 65 m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(viewProblem(c.camera), std::nullopt);
    const std::optional<std::string> problem = viewProblem(c.camera, ViewKind::zoomed);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, std::nullopt);
      EXPECT_NEAR(markingMetres(c.camera), 74.32, 0.1);
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(*problem, c.problem);
    }
  }
}

// A broadcast camera 12 m behind the near touchline, zoomed 3.2 times on the
// far one: its footprint is small enough, but it shows 32 m of the far
// touchline, a little of the halfway line and the circle, too little to
// tell the touchline from the boards 4 m beyond it. The figure in the
// message agrees with our own count.
TEST(ZoomedViews, RefuseAFarTouchlineAlone) {
  Camera c;
  c.position = {73.38, -11.6, 25.95};
  c.pan = -0.1029;
  c.tilt = 0.3666;
  c.focal = 3371.6;
  const double metres = markingMetres(c);
  EXPECT_GT(metres, 40.0);
  EXPECT_LT(metres, 50.0);
  const std::optional<std::string> problem = viewProblem(c, ViewKind::zoomed);
  ASSERT_TRUE(problem.has_value());
  // The figure itself: sampling may round its last digit the other way.
  const std::string& text = *problem;
  const std::string head = "the straight markings in view run ";
  const std::string tail = " m, less than 65 m";
  ASSERT_GT(text.size(), head.size() + tail.size()) << text;
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_NEAR(std::stod(text.substr(head.size())), metres, 0.1) << text;
}

TEST(Presets, ZoomedAndWideAreAppendedWithTheStadium) {
  EXPECT_STREQ(kPresetNames[0], "default");
  EXPECT_STREQ(kPresetNames[1], "hard");
  EXPECT_STREQ(kPresetNames[2], "zoomed");
  EXPECT_STREQ(kPresetNames[3], "wide");
  const ScenePreset hard = hardPreset();
  for (const ScenePreset& preset : {zoomedPreset(), widePreset()}) {
    SCOPED_TRACE(preset.name);
    EXPECT_EQ(presetNamed(preset.name).name, preset.name);
    EXPECT_EQ(preset.scene.margin, 0.5);
    EXPECT_EQ(preset.scene.render.runOff, hard.scene.render.runOff);
    EXPECT_EQ(preset.scene.render.boards, hard.scene.render.boards);
    EXPECT_EQ(preset.scene.render.greenStands, hard.scene.render.greenStands);
    const Synthesis s = synthesisOf(preset, 4u);
    EXPECT_EQ(s.view, preset.camera.view);
    EXPECT_EQ(s.maxRoll, preset.camera.maxRoll);
    EXPECT_EQ(s.preset, preset.name);
  }
  EXPECT_EQ(widePreset().camera.view, ViewKind::wide);
  EXPECT_DOUBLE_EQ(widePreset().camera.maxRoll, 5.0 * kDegree);
  EXPECT_EQ(zoomedPreset().camera.view, ViewKind::zoomed);
}

}  // namespace
