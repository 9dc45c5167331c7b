#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "geometry/Camera.h"
#include "geometry/FieldMetrics.h"
#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Polygon.h"

using namespace fieldpot;

namespace {

using ::testing::ThrowsMessage;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kL = field::kLength;
constexpr double kW = field::kWidth;
// Values that exact arithmetic would give, after rounding in a few dozen steps.
constexpr double kTolerance = 1e-9;
// An IoU counted over 0.05 m cells against the exact polygons: the cells cut by
// a region's boundary (a few thousand out of millions) err both ways.
constexpr double kSampledTolerance = 1e-4;
constexpr double kCell = 0.05;  // metres

arma::mat33 translation(double dx, double dy) { return arma::mat33{{1.0, 0.0, dx}, {0.0, 1.0, dy}, {0.0, 0.0, 1.0}}; }

// A camera straight above the field: s pixels per metre, plane (x, y) at
// pixel (s x + ox, s y + oy).
arma::mat33 topView(double s, double ox, double oy) {
  return arma::mat33{{s, 0.0, ox}, {0.0, s, oy}, {0.0, 0.0, 1.0}};
}
// The whole field in the frame: x 115 ... 1165, y 22 ... 702 pixels; the frame
// shows the plane over [-11.55, 116.45] x [-2.25, 69.75].
const arma::mat33 kWholeView = topView(10.0, 115.0, 22.0);
// Zoomed: the frame shows [20, 84] x [10, 46], inside the field.
const arma::mat33 kZoomedView = topView(20.0, -400.5, -200.5);
// Zoomed on the end line x = 0: the frame shows [-10, 54] x [10, 46].
const arma::mat33 kEdgeView = topView(20.0, 199.5, -200.5);

// A broadcast view through four image points of the field's corners, with its
// horizon some 170 pixels above the frame; the found one is each corner moved
// by 10 to 20 pixels.
const arma::mat kCorners{{0.0, kL, kL, 0.0}, {0.0, 0.0, kW, kW}};
const arma::mat33 kBroadcast =
    homographyFromPoints(kCorners, arma::mat{{-350.0, 1650.0, 1000.0, 250.0}, {700.0, 660.0, 140.0, 150.0}});
const arma::mat33 kBroadcastFound =
    homographyFromPoints(kCorners, arma::mat{{-330.0, 1630.0, 1015.0, 240.0}, {710.0, 650.0, 150.0, 140.0}});

// P (x, y, 1) = (x, y, 1 + a y): from above, found = kWholeView * P places the
// field's point p at the true plane point p / (1 + a y).
arma::mat33 bend(double a) { return arma::mat33{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, a, 1.0}}; }

Camera tilted(double tilt) {
  Camera camera;
  camera.tilt = tilt;
  return camera;
}
// 5 m above the centre spot, looking along y and a little down: it sees the
// field from y = 46 on below its horizon and the sky above; the field up to
// y = 33.75 is behind it, and the sky's rays reach it backwards.
Camera overCentre() {
  Camera camera;
  camera.position = {kL / 2, kW / 2, 5.0};
  camera.pan = 0.0;
  camera.tilt = 0.05;
  return camera;
}
Camera zoomed() {
  Camera camera;
  camera.focal = 3000.0;
  return camera;
}

double third(const arma::mat33& H, double x, double y) { return H(2, 0) * x + H(2, 1) * y + H(2, 2); }

// IoU_part counted over plane cells: a cell centre p belongs to a homography's
// region when it lies in front of the camera (the side of the field's centre)
// and H p falls inside the frame. Forward mapping only: no clipping, no
// inverse.
double sampledIouPart(const arma::mat33& truth, const arma::mat33& found) {
  const auto sees = [](const arma::mat33& H, double x, double y) {
    const double w = third(H, x, y);
    if (w * third(H, kL / 2, kW / 2) <= 0.0) return false;
    const double u = (H(0, 0) * x + H(0, 1) * y + H(0, 2)) / w;
    const double v = (H(1, 0) * x + H(1, 1) * y + H(1, 2)) / w;
    return u >= -0.5 && u <= kWidth - 0.5 && v >= -0.5 && v <= kHeight - 0.5;
  };
  long long both = 0;
  long long either = 0;
  for (double x = kCell / 2; x < kL; x += kCell) {
    for (double y = kCell / 2; y < kW; y += kCell) {
      const bool a = sees(truth, x, y);
      const bool b = sees(found, x, y);
      both += a && b;
      either += a || b;
    }
  }
  return static_cast<double>(both) / static_cast<double>(either);
}

void expectPerfect(const FieldMetrics& m) {
  EXPECT_NEAR(m.iouPart, 1.0, kTolerance);
  EXPECT_NEAR(m.iouWhole, 1.0, kTolerance);
  EXPECT_NEAR(m.projection.mean, 0.0, kTolerance);
  EXPECT_GT(m.projection.points, 0);
  EXPECT_EQ(m.projection.behind, 0);
}

TEST(ClipToHalfPlane, HandWorkedAreas) {
  const arma::mat square{{0.0, 2.0, 2.0, 0.0}, {0.0, 0.0, 2.0, 2.0}};
  const struct {
    const char* name;
    arma::vec3 line;
    double area;
  } cases[] = {
      {"x >= 1 keeps half", {1.0, 0.0, -1.0}, 2.0},
      {"x <= 0.5 keeps a quarter", {-1.0, 0.0, 0.5}, 1.0},
      {"x + y >= 2 keeps the upper triangle", {1.0, 1.0, -2.0}, 2.0},
      {"y >= -1 keeps all", {0.0, 1.0, 1.0}, 4.0},
      {"x >= 3 keeps nothing", {1.0, 0.0, -3.0}, 0.0},
      {"constant 1 keeps all", {0.0, 0.0, 1.0}, 4.0},
      {"constant -1 keeps nothing", {0.0, 0.0, -1.0}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(polygonArea(clipToHalfPlane(square, c.line)), c.area, kTolerance);
    EXPECT_NEAR(polygonArea(clipToHalfPlane(arma::fliplr(square), c.line)), c.area, kTolerance);
  }
  EXPECT_EQ(clipToHalfPlane(arma::mat(2, 0), {1.0, 0.0, 0.0}).n_cols, 0u);
}

TEST(FieldSymmetry, MatricesMapTheFieldOntoItself) {
  const struct {
    FieldSymmetry symmetry;
    const char* name;
    arma::vec2 image;  // of the plane point (10, 20)
  } cases[] = {
      {FieldSymmetry::kIdentity, "identity", {10.0, 20.0}},
      {FieldSymmetry::kMirrorX, "mirror x", {95.0, 20.0}},
      {FieldSymmetry::kMirrorY, "mirror y", {10.0, 48.0}},
      {FieldSymmetry::kHalfTurn, "half turn", {95.0, 48.0}},
  };
  ASSERT_EQ(std::size(cases), kFieldSymmetries.size());
  for (std::size_t i = 0; i < kFieldSymmetries.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kFieldSymmetries[i], c.symmetry);
    EXPECT_STREQ(symmetryName(c.symmetry), c.name);
    const arma::mat33 S = symmetryMatrix(c.symmetry);
    EXPECT_LT(arma::norm(applyHomography(S, {10.0, 20.0}) - c.image), kTolerance);
    EXPECT_LT(arma::abs(S * S - arma::eye(3, 3)).max(), kTolerance);
    EXPECT_LT(arma::norm(applyHomography(S, {kL / 2, kW / 2}) - arma::vec2{kL / 2, kW / 2}), kTolerance);
  }
}

struct View {
  const char* name;
  arma::mat33 H;
};

std::vector<View> views() {
  return {
      {"default camera", cameraHomography(Camera{})},
      {"random camera 3", cameraHomography(randomCamera(3))},
      {"random camera 11", cameraHomography(randomCamera(11))},
      {"zoomed camera", cameraHomography(zoomed())},
      {"camera with its horizon in the frame", cameraHomography(tilted(0.2))},
      {"broadcast from four points", kBroadcast},
      {"whole field from above", kWholeView},
      {"zoomed from above", kZoomedView},
  };
}

// Also one whose shifted fields the rectangle formula does not describe.
std::vector<View> allViews() {
  std::vector<View> all = views();
  all.push_back({"camera with part of the field behind it", cameraHomography(overCentre())});
  return all;
}

TEST(FieldMetrics, IdenticalHomographiesScorePerfectlyAtAnyScaleAndSign) {
  for (const View& view : allViews()) {
    SCOPED_TRACE(view.name);
    for (double scale : {1.0, -2.5}) {
      SCOPED_TRACE(scale);
      const FieldMetrics m = fieldMetrics(view.H, scale * view.H, kWidth, kHeight);
      EXPECT_EQ(m.symmetry, FieldSymmetry::kIdentity);
      expectPerfect(m);
    }
  }
}

TEST(FieldMetrics, ShiftedTopViewsMatchHandWorkedValues) {
  // found = truth * T(-d) places every pixel's plane point d further: the
  // error is |d| at every grid point, the frame's footprint on the plane moves
  // by d, and truth^-1 found = T(-d) moves the field rectangle by -d, so
  // IoU_whole = (L - |dx|)(W - |dy|) / (2 L W - (L - |dx|)(W - |dy|)).
  const struct {
    const char* name;
    arma::mat33 truth;
    double dx, dy;
    double part;
    long long points;
  } cases[] = {
      // Both footprints hold the whole field; grid columns 116 ... 1164 (263),
      // rows 24 ... 700 (170).
      {"whole field, 5 m along", kWholeView, 5.0, 0.0, 1.0, 263 * 170},
      // [20, 84] against [25, 89], both 36 m high: 59 / 69. Every pixel sees
      // the field: 320 x 180 grid points.
      {"zoomed, 5 m along", kZoomedView, 5.0, 0.0, 59.0 / 69.0, 320 * 180},
      // [10, 46] against [7, 43], both 64 m long: 33 / 39.
      {"zoomed, 3 m across", kZoomedView, 0.0, -3.0, 33.0 / 39.0, 320 * 180},
      // Clipped at x = 0: [0, 54] against [0, 59]. Columns 200 ... 1276 (270).
      {"zoomed on the end line, 5 m along", kEdgeView, 5.0, 0.0, 54.0 / 59.0, 270 * 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::mat33 found = c.truth * translation(-c.dx, -c.dy);
    const double overlap = (kL - std::abs(c.dx)) * (kW - std::abs(c.dy));
    const double whole = overlap / (2 * kL * kW - overlap);
    const FieldMetrics m = fieldMetricsUnder(c.truth, found, FieldSymmetry::kIdentity, kWidth, kHeight);
    EXPECT_NEAR(m.iouPart, c.part, kTolerance);
    EXPECT_NEAR(m.iouWhole, whole, kTolerance);
    EXPECT_NEAR(m.projection.mean, std::hypot(c.dx, c.dy), kTolerance);
    EXPECT_EQ(m.projection.points, c.points);
    EXPECT_EQ(m.projection.behind, 0);
    EXPECT_EQ(iouPart(c.truth, found, kWidth, kHeight), m.iouPart);
    EXPECT_EQ(iouWhole(c.truth, found), m.iouWhole);
    EXPECT_EQ(projectionError(c.truth, found, kWidth, kHeight).mean, m.projection.mean);
  }
}

TEST(FieldMetrics, AMirrorThatFitsTheFrameBetterIsChosen) {
  // From above, the zoomed frame is symmetric too: found * (mirror x) shows
  // L - [25, 89] = [16, 80], which overlaps the true [20, 84] by 60 of 68 m,
  // more than the 59 of 69 the shift itself leaves. The rectangle still
  // moves by 5 m (10 / 11), and the plane point of grid column i is
  // L - x - 5 for x = 20.025 + 0.2 i, i = 0 ... 319, off by |100 - 2 x|.
  const arma::mat33 found = kZoomedView * translation(-5.0, 0.0);
  const FieldMetrics m = fieldMetrics(kZoomedView, found, kWidth, kHeight);
  EXPECT_EQ(m.symmetry, FieldSymmetry::kMirrorX);
  EXPECT_NEAR(m.iouPart, 60.0 / 68.0, kTolerance);
  EXPECT_NEAR(m.iouWhole, 10.0 / 11.0, kTolerance);
  double sum = 0.0;
  for (int i = 0; i < 320; ++i) sum += std::abs(100.0 - 2.0 * (20.025 + 0.2 * i));
  EXPECT_NEAR(m.projection.mean, sum / 320, kTolerance);
  EXPECT_EQ(m.projection.points, 320 * 180);
}

TEST(FieldMetrics, ShiftedPerspectiveViewsKeepTheRectangleOverlapAndErrorOfTheShift) {
  // The plane shift does not depend on the camera: IoU_whole and the error are
  // those of the top views; IoU_part is counted over plane cells.
  for (const View& view : views()) {
    SCOPED_TRACE(view.name);
    for (const arma::vec2& d : {arma::vec2{5.0, 0.0}, arma::vec2{0.0, -3.0}, arma::vec2{2.0, 1.5}}) {
      SCOPED_TRACE(d.t());
      const arma::mat33 found = view.H * translation(-d(0), -d(1));
      const double overlap = (kL - std::abs(d(0))) * (kW - std::abs(d(1)));
      const FieldMetrics m = fieldMetricsUnder(view.H, found, FieldSymmetry::kIdentity, kWidth, kHeight);
      EXPECT_NEAR(m.iouWhole, overlap / (2 * kL * kW - overlap), kTolerance);
      EXPECT_NEAR(m.projection.mean, arma::norm(d), kTolerance);
      EXPECT_EQ(m.projection.behind, 0);
      EXPECT_NEAR(m.iouPart, sampledIouPart(view.H, found), kSampledTolerance);
    }
  }
}

TEST(FieldMetrics, ZoomedCameraScoresTheFrameApartFromTheField) {
  // As from above (59 / 69 against 100 / 110), a 5 m shift costs the zoomed
  // frame's footprint, some 40 m across, more than the 105 m field.
  const arma::mat33 truth = cameraHomography(zoomed());
  const FieldMetrics m =
      fieldMetricsUnder(truth, truth * translation(-5.0, 0.0), FieldSymmetry::kIdentity, kWidth, kHeight);
  EXPECT_NEAR(m.iouWhole, 10.0 / 11.0, kTolerance);
  EXPECT_LT(m.iouPart, m.iouWhole - 0.05);
}

TEST(FieldMetrics, MirroredFoundHomographiesAreRecognised) {
  for (const View& view : allViews()) {
    SCOPED_TRACE(view.name);
    for (FieldSymmetry symmetry : kFieldSymmetries) {
      SCOPED_TRACE(symmetryName(symmetry));
      const arma::mat33 found = view.H * symmetryMatrix(symmetry);
      const FieldMetrics m = fieldMetrics(view.H, found, kWidth, kHeight);
      EXPECT_EQ(m.symmetry, symmetry);
      expectPerfect(m);
      if (symmetry != FieldSymmetry::kIdentity) {
        EXPECT_GT(projectionError(view.H, found, kWidth, kHeight).mean, 1.0);
      }
    }
  }
}

TEST(FieldMetrics, SymmetricRegionsAreToldApartByTheError) {
  // From above, every mirror of the whole field covers the same frame and the
  // same rectangle: IoU_part and IoU_whole are 1 under all four symmetries.
  const arma::mat33 found = kWholeView * symmetryMatrix(FieldSymmetry::kMirrorY);
  for (FieldSymmetry symmetry : kFieldSymmetries) {
    SCOPED_TRACE(symmetryName(symmetry));
    const FieldMetrics m = fieldMetricsUnder(kWholeView, found, symmetry, kWidth, kHeight);
    EXPECT_NEAR(m.iouPart, 1.0, kTolerance);
    EXPECT_NEAR(m.iouWhole, 1.0, kTolerance);
    EXPECT_EQ(m.projection.mean > 1.0, symmetry != FieldSymmetry::kMirrorY);
  }
  EXPECT_EQ(fieldMetrics(kWholeView, found, kWidth, kHeight).symmetry, FieldSymmetry::kMirrorY);
}

TEST(FieldMetrics, DocumentedWorkedExample) {
  // docs/metrics.md prints these to four places (the errors to two).
  constexpr double kPrinted = 5e-5;
  constexpr double kPrintedMetres = 5e-3;
  const arma::mat33 truth = cameraHomography(Camera{});
  Camera moved;
  moved.position(0) = 39.0;
  moved.pan += 0.01;
  const arma::mat33 found = cameraHomography(moved);
  const FieldMetrics m = fieldMetrics(truth, found, kWidth, kHeight);
  EXPECT_EQ(m.symmetry, FieldSymmetry::kIdentity);
  EXPECT_NEAR(m.iouPart, 0.9772, kPrinted);
  EXPECT_NEAR(m.iouWhole, 0.9597, kPrinted);
  EXPECT_NEAR(m.projection.mean, 1.6713, kPrinted);
  EXPECT_EQ(m.projection.points, 34728);
  EXPECT_EQ(m.projection.behind, 0);
  const arma::mat33 turned = found * symmetryMatrix(FieldSymmetry::kHalfTurn);
  const FieldMetrics t = fieldMetrics(truth, turned, kWidth, kHeight);
  EXPECT_EQ(t.symmetry, FieldSymmetry::kHalfTurn);
  EXPECT_NEAR(t.iouPart, m.iouPart, kTolerance);
  EXPECT_NEAR(t.iouWhole, m.iouWhole, kTolerance);
  EXPECT_NEAR(t.projection.mean, m.projection.mean, kTolerance);
  const struct {
    FieldSymmetry symmetry;
    double part, error;
  } rows[] = {
      {FieldSymmetry::kIdentity, 0.8210, 62.93},
      {FieldSymmetry::kMirrorX, 0.8543, 36.31},
      {FieldSymmetry::kMirrorY, 0.9183, 45.34},
      {FieldSymmetry::kHalfTurn, 0.9772, 1.67},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(symmetryName(row.symmetry));
    const FieldMetrics under = fieldMetricsUnder(truth, turned, row.symmetry, kWidth, kHeight);
    EXPECT_NEAR(under.iouPart, row.part, kPrinted);
    EXPECT_NEAR(under.iouWhole, 0.9597, kPrinted);
    EXPECT_NEAR(under.projection.mean, row.error, kPrintedMetres);
  }
}

TEST(IouPart, AgreesWithACountOverPlaneCells) {
  const arma::mat33 camera = cameraHomography(Camera{});
  Camera panned;
  panned.pan += 0.05;
  const struct {
    const char* name;
    arma::mat33 truth, found;
  } cases[] = {
      {"broadcast, corners moved", kBroadcast, kBroadcastFound},
      {"camera, found one panned", camera, cameraHomography(panned)},
      {"found horizon inside the frame", camera, cameraHomography(tilted(0.15))},
      {"true horizon inside the frame", cameraHomography(tilted(0.2)), camera},
      {"zoomed camera, found one wide", cameraHomography(zoomed()), camera},
      {"truth with part of the field behind it", cameraHomography(overCentre()),
       cameraHomography(overCentre()) * translation(-2.0, -1.0)},
      {"found mirrored, under identity", kBroadcast, kBroadcast * symmetryMatrix(FieldSymmetry::kMirrorX)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double part = iouPart(c.truth, c.found, kWidth, kHeight);
    EXPECT_NEAR(part, sampledIouPart(c.truth, c.found), kSampledTolerance);
    EXPECT_NEAR(iouPart(c.found, c.truth, kWidth, kHeight), part, kTolerance);
  }
}

// Whether pixel (x, y) lies on the field's side of H's horizon, the image of
// the plane's line at infinity through its two vanishing points.
bool belowHorizon(const arma::mat33& H, double x, double y) {
  const arma::vec3 horizon = arma::cross(arma::vec3(H.col(0)), arma::vec3(H.col(1)));
  const arma::vec3 centre = H * arma::vec3{kL / 2, kW / 2, 1.0};
  const double fieldSide = arma::dot(horizon, centre / centre(2));
  return arma::dot(horizon, arma::vec3{x, y, 1.0}) * fieldSide > 0;
}

TEST(FieldMetrics, FoundHorizonInsideTheFrameGivesFiniteValues) {
  // The found camera looks 8.6 degrees down instead of 32: its horizon crosses
  // the frame at row 201, below the true far touchline.
  const arma::mat33 truth = cameraHomography(Camera{});
  const arma::mat33 found = cameraHomography(tilted(0.15));
  ASSERT_FALSE(belowHorizon(found, 640.0, 0.0));
  ASSERT_TRUE(belowHorizon(found, 640.0, 719.0));
  const FieldMetrics m = fieldMetrics(truth, found, kWidth, kHeight);
  EXPECT_GT(m.iouPart, 0.0);
  EXPECT_LT(m.iouPart, 1.0);
  EXPECT_GE(m.iouWhole, 0.0);
  EXPECT_LT(m.iouWhole, 1.0);
  EXPECT_TRUE(std::isfinite(m.projection.mean));
  // Grid points of the visible field above the found horizon, counted by the
  // horizon line rather than by the inverse's third row.
  const arma::mat33 inverse = arma::inv(truth);
  long long above = 0;
  long long visible = 0;
  for (int y = 0; y < kHeight; y += kDefaultGridStep) {
    for (int x = 0; x < kWidth; x += kDefaultGridStep) {
      const arma::vec2 p = applyHomography(inverse, {static_cast<double>(x), static_cast<double>(y)});
      if (!belowHorizon(truth, x, y) || p(0) < 0 || p(0) > kL || p(1) < 0 || p(1) > kW) continue;
      ++visible;
      above += !belowHorizon(found, x, y);
    }
  }
  EXPECT_GT(above, 0);
  EXPECT_EQ(m.projection.behind, above);
  EXPECT_EQ(m.projection.points, visible - above);
}

TEST(ProjectionError, GridStepsFromOnePixelToTheWholeFrame) {
  // Every pixel of the zoomed top view sees the field; the grid has
  // ceil(1280 / step) x ceil(720 / step) points, each 5 m off.
  const arma::mat33 found = kZoomedView * translation(-3.0, -4.0);
  const struct {
    int step;
    long long points;
  } cases[] = {
      {1, 1280 * 720},
      {7, 183 * 103},
      {719, 2 * 2},
      {720, 2 * 1},
      {std::numeric_limits<int>::max(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const ProjectionError e = projectionError(kZoomedView, found, kWidth, kHeight, c.step);
    EXPECT_EQ(e.points, c.points);
    EXPECT_NEAR(e.mean, 5.0, kTolerance);
  }
}

TEST(ProjectionError, CountsTheFieldInFrontOfTheTrueCameraOnly) {
  // Sky pixels of this camera map through its back onto the near part of the
  // field; the grid points below its horizon line on the field are the ones
  // that count.
  const arma::mat33 truth = cameraHomography(overCentre());
  const arma::mat33 inverse = arma::inv(truth);
  ASSERT_FALSE(belowHorizon(truth, 640.0, 0.0));
  long long visible = 0;
  long long wrapped = 0;
  for (int y = 0; y < kHeight; y += kDefaultGridStep) {
    for (int x = 0; x < kWidth; x += kDefaultGridStep) {
      const arma::vec2 p = applyHomography(inverse, {static_cast<double>(x), static_cast<double>(y)});
      const bool onField = p(0) >= 0 && p(0) <= kL && p(1) >= 0 && p(1) <= kW;
      visible += onField && belowHorizon(truth, x, y);
      wrapped += onField && !belowHorizon(truth, x, y);
    }
  }
  ASSERT_GT(wrapped, 0);
  const ProjectionError e = projectionError(truth, truth * translation(-1.0, 2.0), kWidth, kHeight);
  EXPECT_EQ(e.points, visible);
  EXPECT_EQ(e.behind, 0);
  EXPECT_NEAR(e.mean, std::hypot(1.0, 2.0), kTolerance);
}

TEST(ProjectionError, GridPointsBehindTheFoundCameraAreCountedApart) {
  // found = truth * P, P (x, y, 1) = (x, y, 1 + y / 50.9): a pixel whose true
  // plane point is p = (x, y) has the found one p / (1 - y / 50.9), behind the
  // found camera when y >= 50.9 (the field's centre is in front: 1 + 34 / 50.9
  // > 0). From the whole-field top view, rows 24 ... 528 (127) are in front,
  // rows 532 ... 700 (43) behind, over columns 116 ... 1164 (263); a point in
  // front is off by |p| r / (1 - r), r = y / 50.9.
  const double a = 1.0 / 50.9;
  const ProjectionError e = projectionError(kWholeView, kWholeView * bend(a), kWidth, kHeight);
  EXPECT_EQ(e.points, 263 * 127);
  EXPECT_EQ(e.behind, 263 * 43);
  double sum = 0.0;
  for (int row = 24; row <= 528; row += 4) {
    for (int column = 116; column <= 1164; column += 4) {
      const double x = (column - 115) / 10.0;
      const double y = (row - 22) / 10.0;
      const double r = y * a;
      sum += std::hypot(x, y) * r / (1.0 - r);
    }
  }
  EXPECT_NEAR(e.mean, sum / (263 * 127), kTolerance * e.mean);
  // found = truth * Q, Q (x, y, 1) = (x, y, 1 - y): the field's centre has
  // third coordinate -33, so the found camera's front is where 1 - y < 0. A
  // pixel's found point is p / (1 + y), and 1 + y > 0 over the field: every
  // grid point is behind, and no distance is left to average.
  const arma::mat33 Q{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, -1.0, 1.0}};
  const ProjectionError none = projectionError(kWholeView, kWholeView * Q, kWidth, kHeight);
  EXPECT_EQ(none.points, 0);
  EXPECT_EQ(none.behind, 263 * 170);
  EXPECT_EQ(none.mean, INFINITY);
}

TEST(IouWhole, FieldsBendingTowardsTheHorizon) {
  // a > 0: the far touchline y = 68 lands at y = 68 / k, k = 1 + 68 a, its
  // ends at x = 0 and 105 / k. The mapped field is a trapezoid inside the
  // field, of area (105 + 105 / k) / 2 * 68 / k: IoU (1 + 1 / k) / (2 k).
  const double a = 1.0 / 50.9;
  const double k = 1.0 + 68.0 * a;
  EXPECT_NEAR(iouWhole(kWholeView, kWholeView * bend(a)), (1.0 + 1.0 / k) / (2.0 * k), kTolerance);
  // a < 0: the found camera sees the field up to y = 50.9 and places that
  // line at infinity: an unbounded region.
  EXPECT_EQ(iouWhole(kWholeView, kWholeView * bend(-a)), 0.0);
  // A found field whose far part lies beyond the true horizon: with the truth
  // bent by a, found = truth * T(50, 30) * bend(-a - 0.01) is seen by its
  // camera up to y = 57.8, and truth^-1 found sends y = 33.7 to infinity.
  const arma::mat33 bent = kWholeView * bend(a);
  EXPECT_EQ(iouWhole(bent, bent * translation(50.0, 30.0) * bend(-a - 0.01)), 0.0);
  // Not quite up to it: large but bounded, so just above 0.
  const double near = iouWhole(kWholeView, kWholeView * bend(-1.0 / 68.01));
  EXPECT_GT(near, 0.0);
  EXPECT_LT(near, 0.05);
}

TEST(IouWhole, TruthWithTheFarFieldBehindItsCamera) {
  // truth = kWholeView * bend(-1 / 50.9) has the field beyond y = 50.9 behind
  // its camera, and found = truth * T(-d) has it beyond 50.9 + dy. Both fields
  // end there; truth^-1 found = T(-d) moves the found part by -d, onto
  // [-dx, 105 - dx] x [-dy, 50.9], to be compared with [0, 105] x [0, 50.9].
  const double edge = 50.9;
  const arma::mat33 truth = kWholeView * bend(-1.0 / edge);
  const struct {
    double dx, dy;
    double whole;
  } cases[] = {
      {0.0, 0.0, 1.0},
      {5.0, 0.0, 100.0 / 110.0},
      {0.0, 3.0, edge / (edge + 3.0)},
      {0.0, -3.0, (edge - 3.0) / edge},
      // [2, 107] x [-1, 50.9] against [0, 105] x [0, 50.9].
      {-2.0, 1.0, 103.0 * edge / (105.0 * edge + 105.0 * (edge + 1.0) - 103.0 * edge)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    const arma::mat33 found = truth * translation(-c.dx, -c.dy);
    EXPECT_NEAR(iouWhole(truth, found), c.whole, kTolerance);
    EXPECT_NEAR(iouPart(truth, found, kWidth, kHeight), sampledIouPart(truth, found), kSampledTolerance);
    EXPECT_NEAR(projectionError(truth, found, kWidth, kHeight).mean, std::hypot(c.dx, c.dy), kTolerance);
  }
}

TEST(FieldMetrics, RefusesWhatCannotBeCompared) {
  const arma::mat33 good = cameraHomography(Camera{});
  arma::mat33 nan = good;
  nan(1, 1) = NAN;
  arma::mat33 infinite = good;
  infinite(0, 2) = INFINITY;
  arma::mat33 singular = good;
  singular.row(2) = 2.0 * singular.row(0);
  // Third row vanishes at (52.5, 34): the camera's principal plane passes
  // through the field's centre.
  const arma::mat33 centreAtInfinity{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, -kL / 2}};
  // The field lies 5000 pixels to the right of the frame.
  const arma::mat33 offFrame = topView(10.0, 5000.0, 22.0);
  // The field starts 0.3 pixels before the frame's right edge, past the last
  // pixel centre.
  const arma::mat33 sliver = topView(10.0, 1279.2, 22.0);
  const struct {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"true not finite", [&] { iouPart(nan, good, kWidth, kHeight); }, "iouPart: the true homography is not finite"},
      {"found not finite", [&] { iouWhole(good, infinite); }, "iouWhole: the found homography is not finite"},
      {"true singular", [&] { projectionError(singular, good, kWidth, kHeight); },
       "projectionError: the true homography is singular"},
      {"found singular", [&] { fieldMetrics(good, singular, kWidth, kHeight); },
       "fieldMetrics: the found homography is singular"},
      {"true centre at infinity",
       [&] { fieldMetricsUnder(centreAtInfinity, good, FieldSymmetry::kIdentity, kWidth, kHeight); },
       "fieldMetricsUnder: the true homography sends the field's centre to infinity"},
      {"found centre at infinity", [&] { iouWhole(good, centreAtInfinity); },
       "iouWhole: the found homography sends the field's centre to infinity"},
      {"field off the frame", [&] { fieldMetrics(offFrame, good, kWidth, kHeight); },
       "fieldMetrics: the true homography's field does not meet the 1280 x 720 frame"},
      {"field off the frame, part", [&] { iouPart(offFrame, offFrame, kWidth, kHeight); },
       "iouPart: the true homography's field does not meet the 1280 x 720 frame"},
      {"no grid point on the field", [&] { fieldMetrics(sliver, sliver, kWidth, kHeight); },
       "fieldMetrics: no pixel centre of the 4-pixel grid sees the field under the true homography"},
      {"empty frame", [&] { iouPart(good, good, 0, kHeight); },
       "iouPart: the frame must be at least 1 x 1 pixels, got 0 x 720"},
      {"negative frame", [&] { projectionError(good, good, kWidth, -3); },
       "projectionError: the frame must be at least 1 x 1 pixels, got 1280 x -3"},
      {"zero step", [&] { projectionError(good, good, kWidth, kHeight, 0); },
       "projectionError: grid step must be at least 1, got 0"},
      {"unknown symmetry", [&] { symmetryMatrix(static_cast<FieldSymmetry>(7)); },
       "symmetryMatrix: unknown symmetry 7"},
      {"unknown symmetry name", [&] { symmetryName(static_cast<FieldSymmetry>(-1)); },
       "symmetryName: unknown symmetry -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.call, ThrowsMessage<std::invalid_argument>(c.message));
  }
  // The sliver does meet the frame: the polygon metrics have something to
  // compare.
  EXPECT_NEAR(iouPart(sliver, sliver, kWidth, kHeight), 1.0, kTolerance);
}

}  // namespace
