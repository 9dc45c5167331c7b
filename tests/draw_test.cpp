// Pictures: pixels checked against geometry computed here, PNG files read
// back, and every refusal with its message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "draw/Canvas.h"
#include "draw/Draw.h"
#include "draw/Png.h"
#include "geometry/AngleFans.h"
#include "geometry/Camera.h"
#include "geometry/Layout.h"
#include "geometry/RayGeometry.h"
#include "geometry/FieldModel.h"
#include "tests/support/CanvasPng.h"

using namespace fieldpot;
using fieldpot::testsupport::readCanvasPng;

namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr Colour kBackground{10, 20, 30};
constexpr Colour kPen{250, 200, 0};

class Draw : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("draw_test." + std::to_string(getpid()) + "." + test->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dir_ = dir.string() + "/";
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

// Distance from p to the segment a-b.
double segmentDistance(const arma::vec2& p, const arma::vec2& a, const arma::vec2& b) {
  const arma::vec2 d = b - a;
  const double s = std::clamp(arma::dot(p - a, d) / arma::dot(d, d), 0.0, 1.0);
  return arma::norm(p - (a + s * d));
}

// How far a colour is from another, per channel at most.
int colourDistance(Colour a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// How much of the pen an anti-aliased pixel took, 0..1, from its red
// channel (kBackground's and kPen's differ most there).
double coverage(Colour c) { return (c.red - kBackground.red) / static_cast<double>(kPen.red - kBackground.red); }

// Pixels of the canvas for which `expected` gives a colour that they do not
// have; the first few are listed in `where`.
long long mismatches(const Canvas& canvas, const std::function<bool(int, int, Colour&)>& expected,
                     std::string& where) {
  long long count = 0;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      Colour want;
      if (!expected(x, y, want)) continue;
      if (pixelAt(canvas, x, y) != want) {
        if (++count <= 5) where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  return count;
}

TEST_F(Draw, CanvasesAreFilledAndCheckedAgainstTheirLimits) {
  const Canvas canvas = makeCanvas(4, 3, kBackground);
  ASSERT_EQ(canvas.rgb.size(), 36u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelAt(canvas, x, y), kBackground);
  Canvas short3 = canvas;
  short3.rgb.pop_back();
  const struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"no width", [] { makeCanvas(0, 5); }, "makeCanvas: a canvas of 0 x 5 pixels, expected sides 1..16384"},
      {"too tall", [] { makeCanvas(5, 16385); }, "makeCanvas: a canvas of 5 x 16385 pixels, expected sides 1..16384"},
      {"too many pixels", [] { makeCanvas(16384, 4097); },
       "makeCanvas: a canvas of 16384 x 4097 pixels, more than 67108864 in all"},
      {"bytes missing", [&] { checkCanvas(short3, "drawLabels"); },
       "drawLabels: a canvas of 4 x 3 pixels needs 36 bytes, got 35"},
      {"pixel outside", [&] { pixelAt(canvas, 4, 0); },
       "pixelAt: pixel (4, 0) lies outside the canvas of 4 x 3 pixels"},
      {"pixel above", [&] { pixelAt(canvas, 0, -1); },
       "pixelAt: pixel (0, -1) lies outside the canvas of 4 x 3 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(c.call, ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
}

TEST_F(Draw, LabelsPaintThePalette) {
  // Every class, in a 5 x 3 image whose rows and columns all differ.
  arma::Mat<unsigned char> labels(3, 5);
  for (arma::uword y = 0; y < 3; ++y)
    for (arma::uword x = 0; x < 5; ++x) labels(y, x) = static_cast<unsigned char>((x + 2 * y) % 5);
  Canvas canvas = makeCanvas(5, 3, kBackground);
  drawLabels(canvas, labels);
  const Colour palette[] = {{44, 44, 50}, {36, 92, 48}, {190, 190, 190}, {70, 130, 220}, {40, 170, 160}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      EXPECT_EQ(pixelAt(canvas, x, y), palette[(x + 2 * y) % 5]);
    }

  const Canvas before = canvas;
  arma::Mat<unsigned char> past = labels;
  past(2, 3) = 5;
  EXPECT_THAT([&] { drawLabels(canvas, past); },
              ThrowsMessage<std::invalid_argument>(StrEq("drawLabels: pixel (3, 2) has class 5, expected 0..4")));
  EXPECT_THAT([&] { drawLabels(canvas, labels.t()); },
              ThrowsMessage<std::invalid_argument>(StrEq("drawLabels: labels of 3 x 5 pixels for a canvas of 5 x 3")));
  EXPECT_EQ(canvas.rgb, before.rgb);
}

TEST_F(Draw, AFramePaintsItsColoursInPlace) {
  // A 5 x 3 frame whose every pixel and channel differ.
  arma::Cube<unsigned char> frame(3, 5, 3);
  for (arma::uword y = 0; y < 3; ++y)
    for (arma::uword x = 0; x < 5; ++x)
      for (arma::uword c = 0; c < 3; ++c) frame(y, x, c) = static_cast<unsigned char>(100 * c + 10 * y + x);
  Canvas canvas = makeCanvas(5, 3, kBackground);
  drawFrame(canvas, frame);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      const unsigned char base = static_cast<unsigned char>(10 * y + x);
      EXPECT_EQ(pixelAt(canvas, x, y), (Colour{base, static_cast<unsigned char>(base + 100),
                                               static_cast<unsigned char>(base + 200)}));
    }

  const Canvas before = canvas;
  const arma::Cube<unsigned char> transposed(5, 3, 3, arma::fill::zeros);
  const arma::Cube<unsigned char> grey(3, 5, 1, arma::fill::zeros);
  EXPECT_THAT([&] { drawFrame(canvas, transposed); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("drawFrame: a frame of shape (5, 3, 3) for a canvas of 5 x 3, expected (3, 5, 3)")));
  EXPECT_THAT([&] { drawFrame(canvas, grey); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("drawFrame: a frame of shape (3, 5, 1) for a canvas of 5 x 3, expected (3, 5, 3)")));
  EXPECT_EQ(canvas.rgb, before.rgb);
}

// Two fans whose rays are almost level (first) and almost upright (second):
// a layout's outline is a slightly skewed rectangle inside a 200 x 150
// canvas. Each is given as fans of old record files are, by a vanishing
// point and rays evenly spaced in angle (geometry/AngleFans.h), so that the
// rays' lines are known here apart from the fans' coordinates.
struct AngleData {
  arma::vec2 vp;
  double firstAngle;
  double step;
};
const AngleData kLevel{{-4000.0, 60.0}, -0.004, 0.0005};
const AngleData kUpright{{100.0, -3000.0}, 1.6, -0.0015};

double angleOf(const AngleData& fan, long long ray) { return fan.firstAngle + static_cast<double>(ray - 1) * fan.step; }

RayGeometry skewedFans() {
  const arma::vec2 centre{99.5, 74.5};
  RayGeometry geometry;
  geometry.first = angleFan(kLevel.vp, kLevel.firstAngle, kLevel.step, 40, kUpright.vp, centre);
  geometry.second = angleFan(kUpright.vp, kUpright.firstAngle, kUpright.step, 40, kLevel.vp, centre);
  geometry.spacing = FanSpacing::angle;
  return geometry;
}

// Where rays p (first fan) and q (second fan) cross, solved here from the
// fans' definition: vp + s (cos, sin) of each ray's angle.
arma::vec2 crossing(long long p, long long q) {
  const double a = angleOf(kLevel, p);
  const double b = angleOf(kUpright, q);
  const arma::mat22 directions{{std::cos(a), -std::cos(b)}, {std::sin(a), -std::sin(b)}};
  const arma::vec2 s = arma::solve(directions, kUpright.vp - kLevel.vp);
  return kLevel.vp + s(0) * arma::vec2{std::cos(a), std::sin(a)};
}

TEST_F(Draw, ALayoutsOutlineLandsWhereItsRaysCrossAndIsAsWideAsAsked) {
  const RayGeometry geometry = skewedFans();
  const arma::Col<long long> layout{8, 8, 30, 30, 6, 6, 33, 33};
  const arma::vec2 corners[] = {crossing(30, 6), crossing(30, 33), crossing(8, 33), crossing(8, 6)};
  // The outline must lie well inside the canvas for this test to mean much.
  for (const arma::vec2& c : corners) {
    ASSERT_GT(c(0), 20.0);
    ASSERT_LT(c(0), 180.0);
    ASSERT_GT(c(1), 15.0);
    ASSERT_LT(c(1), 135.0);
  }
  const auto distance = [&](int x, int y) {
    const arma::vec2 p{static_cast<double>(x), static_cast<double>(y)};
    double d = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4; ++i) d = std::min(d, segmentDistance(p, corners[i], corners[(i + 1) % 4]));
    return d;
  };
  for (const int width : {1, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    Canvas canvas = makeCanvas(200, 150, kBackground);
    drawLayout(canvas, geometry, layout, kPen, width);
    // Pixels well inside the line have its colour; pixels beyond its reach
    // and its anti-aliased fringe are untouched.
    std::string where;
    EXPECT_EQ(mismatches(canvas,
                         [&](int x, int y, Colour& want) {
                           const double d = distance(x, y);
                           if (d <= width / 2.0 - 1.0) want = kPen;
                           else if (d >= width / 2.0 + 1.5) want = kBackground;
                           else return false;
                           return true;
                         },
                         where),
              0)
        << where;
    // Across the top edge, at a few places along it, the pen covers `width`
    // pixels in all (its fringe a little more).
    for (const double along : {0.25, 0.5, 0.8}) {
      SCOPED_TRACE(testing::Message() << "along " << along);
      const arma::vec2 at = corners[3] + along * (corners[2] - corners[3]);
      const int x = static_cast<int>(std::lround(at(0)));
      double across = 0.0;
      for (int y = static_cast<int>(at(1)) - 10; y <= static_cast<int>(at(1)) + 10; ++y) {
        across += coverage(pixelAt(canvas, x, y));
      }
      EXPECT_GE(across, width - 0.1);
      EXPECT_LE(across, width + 0.6);
    }
  }
}

TEST_F(Draw, WholeRaysReachTheCanvasEdges) {
  const RayGeometry geometry = skewedFans();
  const arma::Col<long long> layout{8, 8, 30, 30, 6, 6, 33, 33};
  Canvas outline = makeCanvas(200, 150, kBackground);
  drawLayout(outline, geometry, layout, kPen, 3);
  Canvas rays = makeCanvas(200, 150, kBackground);
  drawLayout(rays, geometry, layout, kPen, 3, true);
  // The top ray (8) where it meets the left and the right edge, the left
  // ray (6) at the top and bottom edge: drawn only with the whole rays.
  const double top = angleOf(kLevel, 8);
  const double left = angleOf(kUpright, 6);
  const auto onTop = [&](double x) { return kLevel.vp(1) + (x - kLevel.vp(0)) * std::tan(top); };
  const auto onLeft = [&](double y) { return kUpright.vp(0) + (y - kUpright.vp(1)) / std::tan(left); };
  const int points[][2] = {{0, static_cast<int>(std::lround(onTop(0)))},
                           {199, static_cast<int>(std::lround(onTop(199)))},
                           {static_cast<int>(std::lround(onLeft(0))), 0},
                           {static_cast<int>(std::lround(onLeft(149))), 149}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << "pixel " << p[0] << ", " << p[1]);
    EXPECT_EQ(pixelAt(outline, p[0], p[1]), kBackground);
    EXPECT_LT(colourDistance(pixelAt(rays, p[0], p[1]), kPen), colourDistance(pixelAt(rays, p[0], p[1]), kBackground));
  }
}

// Fans reaching far past the frame give layouts whose corners lie past the
// horizon, where the segments between the corners are not the field's
// outline (they once drew nothing of a top ray across the frame). The
// outline is the boundary of the pixels whose ray positions lie between the
// layout's, found here pixel by pixel.
TEST_F(Draw, AnOutlineWithCornersPastTheHorizonFollowsTheFieldsEdge) {
  const RayGeometry geometry = rayGeometryOf(cameraHomography(Camera{}), 200, 150, 60);
  const struct {
    const char* name;
    arma::Col<long long> layout;
  } cases[] = {
      {"the whole frame inside", {2, 2, 59, 59, 2, 2, 59, 59}},
      {"the top ray across the frame", {0, 0, 59, 59, 2, 2, 59, 59}},
      {"the top and left rays across the frame", {0, 0, 59, 59, 0, 0, 59, 59}},
  };
  // The frame's rays: the first and second fans' positions at the frame's
  // middle, which put the top and left rays of the last two cases there.
  const long long top = std::llround(rayPosition(geometry.first, {100.0, 75.0}));
  const long long left = std::llround(rayPosition(geometry.second, {100.0, 75.0}));
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (c.layout(0) == 0) c.layout(0) = c.layout(1) = top;
    if (c.layout(4) == 0) c.layout(4) = c.layout(5) = left;
    const arma::mat corners = layoutCorners(geometry, c.layout);
    double pastHorizon = 0;
    for (arma::uword k = 0; k < 4; ++k) {
      pastHorizon += arma::dot(geometry.first.horizon, arma::vec3{corners(0, k), corners(1, k), 1.0}) < 0;
    }
    ASSERT_GT(pastHorizon, 0);
    Canvas canvas = makeCanvas(200, 150, kBackground);
    drawLayout(canvas, geometry, c.layout, kPen, 3);
    // A pixel 3 or more pixels from every ray of the layout is untouched; a
    // pixel of the field within half a pixel of one of its rays is painted.
    long long wrongPainted = 0, edgePixels = 0, edgeUnpainted = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) {
        const arma::vec2 p{static_cast<double>(x), static_cast<double>(y)};
        double nearest = std::numeric_limits<double>::infinity();
        for (const auto& [fan, ray] : {std::pair<const RayFan*, long long>{&geometry.first, c.layout(0)},
                                       {&geometry.first, c.layout(2)},
                                       {&geometry.second, c.layout(4)},
                                       {&geometry.second, c.layout(6)}}) {
          const arma::vec3 line = rayLine(*fan, static_cast<double>(ray));
          nearest = std::min(nearest, std::abs(line(0) * p(0) + line(1) * p(1) + line(2)));
        }
        const bool painted = pixelAt(canvas, x, y) != kBackground;
        const double s1 = rayPosition(geometry.first, p);
        const double s2 = rayPosition(geometry.second, p);
        const bool inside = s1 >= c.layout(0) && s1 <= c.layout(2) && s2 >= c.layout(4) && s2 <= c.layout(6);
        if (nearest >= 3.0) wrongPainted += painted;
        if (nearest <= 0.5 && inside) {
          ++edgePixels;
          edgeUnpainted += !painted;
        }
      }
    EXPECT_EQ(wrongPainted, 0);
    EXPECT_EQ(edgeUnpainted, 0);
    EXPECT_EQ(edgePixels > 0, std::string(c.name) != "the whole frame inside");
  }
}

TEST_F(Draw, LayoutsRefuseBadLayoutsAndWidths) {
  Canvas canvas = makeCanvas(200, 150, kBackground);
  const Canvas before = canvas;
  const RayGeometry geometry = skewedFans();
  const arma::Col<long long> layout{8, 8, 30, 30, 6, 6, 33, 33};
  EXPECT_THAT([&] { drawLayout(canvas, geometry, layout, kPen, 0); },
              ThrowsMessage<std::invalid_argument>(StrEq("drawLayout: line width 0 px, expected 1..64")));
  EXPECT_THAT([&] { drawLayout(canvas, geometry, layout, kPen, 65); },
              ThrowsMessage<std::invalid_argument>(StrEq("drawLayout: line width 65 px, expected 1..64")));
  EXPECT_THAT([&] { drawLayout(canvas, geometry, arma::Col<long long>{8, 9, 30, 30, 6, 6, 33, 33}, kPen, 3); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("layoutCorners: not a layout: the top interval 8..9 holds more than one position")));
  EXPECT_EQ(canvas.rgb, before.rgb);
}

// The field at 2 px a metre, seen from straight above: plane (x, y) goes to
// pixel (10 + 2x, 150 - 2y), so the near touchline (y = 0) is row 150 and
// the halfway line (x = 52.5) column 115.
const arma::mat33 kTopView{{2.0, 0.0, 10.0}, {0.0, -2.0, 150.0}, {0.0, 0.0, 1.0}};

TEST_F(Draw, TheFieldModelLandsWhereTheHomographyPutsIt) {
  // Three pixels wide, so that a pixel within 0.5 px of a marking has the
  // pen's colour whole, not blended.
  Canvas canvas = makeCanvas(230, 160, kBackground);
  drawFieldModel(canvas, kTopView, kPen, 3);
  // Pixel centres on the markings, worked out by hand.
  const struct {
    const char* what;
    int x, y;
  } on[] = {
      {"near touchline", 60, 150},  {"near touchline", 200, 150}, {"far touchline", 100, 14},
      {"goal line x = 0", 10, 80},   {"goal line x = 105", 220, 40}, {"halfway line", 115, 120},
      {"box edge x = 16.5", 43, 80}, {"box edge y = 13.84", 30, 122}, {"circle, rightmost", 133, 82},
      {"circle, lowest", 115, 100},  {"left arc, beyond the box", 50, 82},
  };
  for (const auto& p : on) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(pixelAt(canvas, p.x, p.y), kPen);
  }
  const struct {
    const char* what;
    int x, y;
  } off[] = {
      {"beside the near touchline", 60, 153}, {"beside the halfway line", 112, 120}, {"inside the circle", 125, 82},
      {"the arc's circle inside the box", 14, 82}, {"beyond the field", 225, 80},
  };
  for (const auto& p : off) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(pixelAt(canvas, p.x, p.y), kBackground);
  }
  // A homography is the same map at any scale, including a negative one.
  Canvas flipped = makeCanvas(230, 160, kBackground);
  drawFieldModel(flipped, -3.0 * kTopView, kPen, 3);
  EXPECT_EQ(flipped.rgb, canvas.rgb);
}

TEST_F(Draw, TheFieldModelStopsAtTheHorizon) {
  // Depth w = 1 - (y - 34) / 10: the plane line y = 44 is the horizon, the
  // centre (52.5, 34) lies in front, the far touchline (y = 68) behind. The
  // image is (100 + 2 (x - 52.5) / w, 100 + 2 (y - 34) / w): the halfway line
  // runs down column 100 from row 84.5 (y = 0) to infinity (y -> 44); its
  // part behind the camera, and the far touchline, would come back at rows
  // 51 and above. Three pixels wide, so that the line's middle is the pen's
  // colour whole.
  const arma::mat33 project{{2.0, 0.0, -105.0}, {0.0, 2.0, -68.0}, {0.0, -0.1, 4.4}};  // (2(x - 52.5), 2(y - 34), w)
  const arma::mat33 shift{{1.0, 0.0, 100.0}, {0.0, 1.0, 100.0}, {0.0, 0.0, 1.0}};
  const arma::mat33 view = shift * project;
  Canvas canvas = makeCanvas(200, 150, kBackground);
  drawFieldModel(canvas, view, kPen, 3);
  for (int y = 0; y < 150; ++y) {
    SCOPED_TRACE(testing::Message() << "row " << y);
    if (y <= 81) {
      EXPECT_EQ(pixelAt(canvas, 100, y), kBackground);
    } else if (y >= 87) {
      EXPECT_EQ(pixelAt(canvas, 100, y), kPen);
    }
  }
}

TEST_F(Draw, TheFieldModelRefusesHomographiesItCannotDraw) {
  Canvas canvas = makeCanvas(230, 160, kBackground);
  arma::mat33 notFinite = kTopView;
  notFinite(0, 1) = std::numeric_limits<double>::quiet_NaN();
  // Depth 1 - x / 52.5 is 0 at the centre.
  const arma::mat33 centreAtInfinity{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {-1.0 / 52.5, 0.0, 1.0}};
  const struct {
    const char* what;
    arma::mat33 H;
    int width;
    const char* message;
  } cases[] = {
      {"NaN", notFinite, 1, "drawFieldModel: the homography is not finite"},
      {"centre on the horizon", centreAtInfinity, 1,
       "drawFieldModel: the homography sends the field's centre to infinity"},
      {"no width", kTopView, 0, "drawFieldModel: line width 0 px, expected 1..64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { drawFieldModel(canvas, c.H, kPen, c.width); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
  EXPECT_EQ(canvas.rgb, makeCanvas(230, 160, kBackground).rgb);
}

TEST_F(Draw, TheLegendSitsInItsCornerAndListsItsEntriesInOrder) {
  const std::vector<LegendEntry> entries{{{255, 0, 255}, "true layout"}, {{255, 40, 40}, "found layout"},
                                         {{255, 225, 0}, "field model"}};
  const Corner corners[] = {Corner::kTopLeft, Corner::kTopRight, Corner::kBottomLeft, Corner::kBottomRight};
  for (const Corner corner : corners) {
    SCOPED_TRACE(static_cast<int>(corner));
    Canvas canvas = makeCanvas(320, 200, kBackground);
    const Box box = drawLegend(canvas, entries, corner);
    const bool left = corner == Corner::kTopLeft || corner == Corner::kBottomLeft;
    const bool top = corner == Corner::kTopLeft || corner == Corner::kTopRight;
    EXPECT_EQ(left ? box.x : 320 - box.x - box.width, kLegendMargin);
    EXPECT_EQ(top ? box.y : 200 - box.y - box.height, kLegendMargin);
    EXPECT_GT(box.width, 60);
    EXPECT_LT(box.width, 160);
    EXPECT_GT(box.height, 3 * 10);
    EXPECT_LT(box.height, 3 * 25);
    // The box's edge is drawn, everything outside it left alone.
    std::string where;
    EXPECT_EQ(mismatches(canvas,
                         [&](int x, int y, Colour& want) {
                           want = kBackground;
                           return x < box.x || y < box.y || x >= box.x + box.width || y >= box.y + box.height;
                         },
                         where),
              0)
        << where;
    for (const auto& p : {std::make_pair(box.x, box.y), std::make_pair(box.x + box.width - 1, box.y + box.height - 1)}) {
      EXPECT_NE(pixelAt(canvas, p.first, p.second), kBackground);
    }
    // Each entry's colour appears inside, each below the one before.
    double previous = -1.0;
    for (const LegendEntry& entry : entries) {
      SCOPED_TRACE(entry.text);
      double rows = 0.0;
      int count = 0;
      for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
          if (pixelAt(canvas, x, y) == entry.colour) {
            rows += y;
            ++count;
          }
        }
      ASSERT_GT(count, 20);
      EXPECT_GT(rows / count, previous);
      previous = rows / count;
    }
  }
}

TEST_F(Draw, AnEmptyLegendDrawsNothingAndOddTextIsRefused) {
  Canvas canvas = makeCanvas(100, 80, kBackground);
  const Box box = drawLegend(canvas, {}, Corner::kBottomRight);
  EXPECT_EQ(box.x, 92);
  EXPECT_EQ(box.y, 72);
  EXPECT_EQ(box.width, 0);
  EXPECT_EQ(box.height, 0);
  EXPECT_EQ(canvas.rgb, makeCanvas(100, 80, kBackground).rgb);
  EXPECT_THAT([&] { drawLegend(canvas, {{kPen, "fine"}, {kPen, "caf\xc3\xa9"}}); },
              ThrowsMessage<std::invalid_argument>(StrEq("drawLegend: entry 1 holds byte 0xc3, expected printable ASCII")));
  EXPECT_THAT([&] { drawLegend(canvas, {{kPen, "two\nlines"}}); },
              ThrowsMessage<std::invalid_argument>(StrEq("drawLegend: entry 0 holds byte 0x0a, expected printable ASCII")));
  EXPECT_EQ(canvas.rgb, makeCanvas(100, 80, kBackground).rgb);
}

// A canvas whose every pixel differs from its neighbours.
Canvas patterned(int width, int height) {
  Canvas canvas = makeCanvas(width, height);
  for (std::size_t i = 0; i < canvas.rgb.size(); ++i) canvas.rgb[i] = static_cast<unsigned char>((i * 37 + i / 7) % 256);
  return canvas;
}

TEST_F(Draw, PngsReadBackAsWritten) {
  const Canvas canvas = patterned(37, 23);
  const std::string path = dir_ + "round.png";
  writePng(path, canvas);
  const Canvas read = readCanvasPng(path);
  EXPECT_EQ(read.width, 37);
  EXPECT_EQ(read.height, 23);
  EXPECT_EQ(read.rgb, canvas.rgb);
  // Writing again replaces the file; nothing else is left in the folder.
  const Canvas other = patterned(5, 4);
  writePng(path, other);
  EXPECT_EQ(readCanvasPng(path).rgb, other.rgb);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(Draw, WritingFailsWholeAndLeavesNothingBehind) {
  const Canvas canvas = patterned(8, 8);
  const std::string nowhere = dir_ + "no/such/dir/x.png";
  EXPECT_THAT([&] { writePng(nowhere, canvas); },
              ThrowsMessage<std::runtime_error>(StrEq(nowhere + ": cannot write: No such file or directory")));
  // A folder in the way: the temporary file is written, the rename fails and
  // the temporary file goes.
  std::filesystem::create_directories(dir_ + "taken.png/inside");
  EXPECT_THAT([&] { writePng(dir_ + "taken.png", canvas); },
              ThrowsMessage<std::runtime_error>(StartsWith(dir_ + "taken.png: cannot write: ")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  Canvas broken = canvas;
  broken.width = 9;
  EXPECT_THAT([&] { writePng(dir_ + "broken.png", broken); },
              ThrowsMessage<std::invalid_argument>(StrEq("writePng: a canvas of 9 x 8 pixels needs 216 bytes, got 192")));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "broken.png"));
}

}  // namespace
