// The top view: its size and plane coordinates, every pixel against a warp
// computed here, hand-worked views (an affine one exact to the pixel, one
// with part of the plane behind the camera), and a synthetic scene whose
// markings land on the field model's through the true homography.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw/Canvas.h"
#include "draw/Draw.h"
#include "draw/TopView.h"
#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Labels.h"
#include "scene/Render.h"
#include "scene/Scene.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// OpenCV places an image point to 1/32 of a pixel along each axis and rounds
// the result: between label colours, whose channels differ by up to 172
// (the circle's blue against the grass's), a channel of the view may differ
// from the exact bilinear value by 172 / 32 and a rounding.
constexpr double kInterpolationTolerance = 6.0;

// The plane point that view pixel (u, v) shows, as the header states it.
arma::vec2 planePointOf(double u, double v, double s) {
  return {u / s - kTopViewBorder, field::kWidth + kTopViewBorder - v / s};
}

// The view pixel nearest a plane point.
std::pair<int, int> viewPixelOf(double x, double y, double s) {
  return {static_cast<int>(std::lround((x + kTopViewBorder) * s)),
          static_cast<int>(std::lround((field::kWidth + kTopViewBorder - y) * s))};
}

TEST(TopView, SizeAndPlaneCoordinatesFollowThePixelsAMetre) {
  const struct {
    double s;
    int width, height;
  } cases[] = {{8, 921, 625}, {1, 116, 79}, {8.1, 932, 632}, {kMaxPxPerMetre, 9201, 6241}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    const TopViewSize size = topViewSize(c.s);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_LE(static_cast<long long>(size.width) * size.height, kMaxCanvasPixels);
    // The homography sends plane points to the pixels that show them.
    const arma::mat33 T = topViewHomography(c.s);
    for (const arma::vec2& p : {arma::vec2{0, 0}, arma::vec2{105, 68}, arma::vec2{-5, 73}, arma::vec2{52.5, 34}}) {
      const arma::vec2 pixel = applyHomography(T, p);
      const arma::vec2 back = planePointOf(pixel(0), pixel(1), c.s);
      EXPECT_NEAR(back(0), p(0), 1e-12);
      EXPECT_NEAR(back(1), p(1), 1e-12);
    }
  }
  // The corners of the view's plane rectangle are its corner pixels.
  const arma::mat33 T = topViewHomography(8);
  EXPECT_TRUE(arma::approx_equal(applyHomography(T, {0, 0}), arma::vec2{40, 584}, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(applyHomography(T, {105, 68}), arma::vec2{880, 40}, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(applyHomography(T, {110, -5}), arma::vec2{920, 624}, "absdiff", 1e-12));

  for (const double bad : {0.5, 80.5, 0.0, -8.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    char text[32];
    std::snprintf(text, sizeof text, "%g", bad);
    EXPECT_THAT([&] { topViewSize(bad); },
                ThrowsMessage<std::invalid_argument>(
                    StrEq(std::string("topView: ") + text + " pixels a metre, expected a number from 1 to 80")));
  }
}

// An affine view: image point (2 x + 10, 100 - 2 y) of plane point (x, y).
// At 2 pixels a metre view pixel (u, v) shows plane point (u / 2 - 5, 73 -
// v / 2), whose image point is pixel (u, v - 46) exactly; an image whose
// pixel (x, y) is (x, y, 7) then says where each view pixel looked.
TEST(TopView, AnAffineViewCopiesPixelsExactly) {
  Canvas image = makeCanvas(240, 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 240; ++x) {
      unsigned char* p = &image.rgb[3 * (static_cast<std::size_t>(y) * 240 + x)];
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = 7;
    }
  const arma::mat33 H{{2, 0, 10}, {0, -2, 100}, {0, 0, 1}};
  const Canvas view = topView(image, H, 2);
  ASSERT_EQ(view.width, 231);
  ASSERT_EQ(view.height, 157);
  long long wrong = 0;
  for (int v = 0; v < view.height; ++v)
    for (int u = 0; u < view.width; ++u) {
      const int y = v - 46;
      const Colour expected = y >= 0 && y < 120 ? Colour{static_cast<unsigned char>(u), static_cast<unsigned char>(y), 7}
                                                : kTopViewOutside;
      wrong += pixelAt(view, u, v) != expected;
    }
  EXPECT_EQ(wrong, 0);
}

// A camera whose horizon is the plane line y = 20: depth (y - 20) / 14, 1 at
// the field's centre, and image point (100, 100) + (x - 52.5, y - 34) / depth.
// Plane points with y < 20 lie behind it; warpPerspective alone would show
// (52.5, 10) at image point (100, 133.6), inside the image.
TEST(TopView, PointsBehindTheCameraOrOutsideTheImageShowNothing) {
  const arma::mat33 H{{1, 100.0 / 14, -52.5 - 2000.0 / 14}, {0, 1 + 100.0 / 14, -34 - 2000.0 / 14},
                      {0, 1.0 / 14, -20.0 / 14}};
  const arma::vec2 mirrored = applyHomography(H, {52.5, 10});
  ASSERT_NEAR(mirrored(0), 100.0, 1e-9);
  ASSERT_NEAR(mirrored(1), 133.6, 1e-9);
  const Canvas white = makeCanvas(200, 200, Colour{255, 255, 255});
  const double s = 2;
  const struct {
    double x, y;
    Colour colour;
  } cases[] = {
      {52.5, 34, {255, 255, 255}},  // the centre, at image point (100, 100)
      {30, 50, {255, 255, 255}},    // image point (89.5, 107.5)
      {52.5, 10, kTopViewOutside},  // behind the camera
      {52.5, 19.5, kTopViewOutside},
      {52.5, 20.5, kTopViewOutside},  // in front, but its image lies far outside
  };
  const Canvas view = topView(white, H, s);
  const Canvas flipped = topView(white, -H, s);  // the same homography
  EXPECT_EQ(view.rgb, flipped.rgb);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    const auto [u, v] = viewPixelOf(c.x, c.y, s);
    EXPECT_EQ(pixelAt(view, u, v), c.colour);
  }
}

// The bilinear value of `image` at point q, channel c, with the four pixels
// around q inside the image.
double bilinear(const Canvas& image, const arma::vec2& q, int c) {
  const int x0 = static_cast<int>(std::floor(q(0)));
  const int y0 = static_cast<int>(std::floor(q(1)));
  const double fx = q(0) - x0;
  const double fy = q(1) - y0;
  const auto at = [&](int x, int y) {
    return static_cast<double>(image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x) + c]);
  };
  return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

Canvas labelCanvas(const arma::Mat<unsigned char>& labels) {
  Canvas canvas = makeCanvas(static_cast<int>(labels.n_cols), static_cast<int>(labels.n_rows));
  drawLabels(canvas, labels);
  return canvas;
}

// Every pixel of a synthetic scene's top view against the warp computed here
// from the documented plane coordinates: the bilinear value at the image
// point, or kTopViewOutside behind the camera and outside the image. Pixels
// within a pixel of the image's edge, where OpenCV blends in the outside
// colour, are left out.
TEST(TopView, EveryPixelIsTheImageAtItsPlanePointsImage) {
  const Scene scene = makeScene(randomCamera(3));
  const Canvas image = labelCanvas(labelImage(scene.maps));
  const double s = 4;
  const Canvas view = topView(image, scene.homography, s);
  const double centreDepth = arma::dot(scene.homography.row(2), arma::vec3{52.5, 34, 1});
  long long checked = 0, shown = 0, wrong = 0;
  for (int v = 0; v < view.height; ++v)
    for (int u = 0; u < view.width; ++u) {
      const arma::vec2 p = planePointOf(u, v, s);
      const arma::vec3 q = scene.homography * arma::vec3{p(0), p(1), 1};
      const Colour got = pixelAt(view, u, v);
      if (q(2) * centreDepth <= 0) {
        ++checked;
        wrong += got != kTopViewOutside;
        continue;
      }
      const arma::vec2 point{q(0) / q(2), q(1) / q(2)};
      const bool inside = point(0) >= 0 && point(0) <= image.width - 1 && point(1) >= 0 && point(1) <= image.height - 1;
      const bool outside = point(0) < -1 || point(0) > image.width || point(1) < -1 || point(1) > image.height;
      if (outside) {
        ++checked;
        wrong += got != kTopViewOutside;
      } else if (inside && point(0) <= image.width - 2 && point(1) <= image.height - 2) {
        ++checked;
        ++shown;
        const unsigned char channels[] = {got.red, got.green, got.blue};
        for (int c = 0; c < 3; ++c) wrong += std::abs(channels[c] - bilinear(image, point, c)) > kInterpolationTolerance;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(checked, 0.95 * view.width * view.height);
  EXPECT_GT(shown, 0.2 * view.width * view.height);
}

// With the true homography the markings the scene rendered fall on the field
// model's lines: the view shows the marking colour on the halfway line, the
// touchlines and the goal lines, and grass a few metres beside them.
TEST(TopView, TheTrueHomographyPutsTheMarkingsOnTheModelsLines) {
  const Scene scene = makeScene(Camera{});
  const Canvas image = labelCanvas(labelImage(scene.maps));
  const double s = 8;
  const Canvas view = topView(image, scene.homography, s);
  struct Sample {
    double x, y;
  };
  std::vector<Sample> onLines, beside;
  for (double t = 3; t <= 65; t += 2) {
    if (std::abs(std::abs(t - 34) - field::kRadius) < 1.5) continue;  // where the circle crosses
    onLines.push_back({52.5, t});
    beside.push_back({49.5, t});
    onLines.push_back({0, t});
    onLines.push_back({105, t});
  }
  for (double t = 3; t <= 102; t += 3) {
    if (std::abs(t - 52.5) < 1) continue;
    onLines.push_back({t, 0});
    onLines.push_back({t, 68});
    if (t > 20 && t < 85) {
      beside.push_back({t, 3});
      beside.push_back({t, 65});
    }
  }
  const auto share = [&](const std::vector<Sample>& samples, Colour colour) {
    long long seen = 0, matching = 0;
    for (const Sample& p : samples) {
      const arma::vec2 q = applyHomography(scene.homography, {p.x, p.y});
      if (q(0) < 2 || q(1) < 2 || q(0) > image.width - 3 || q(1) > image.height - 3) continue;
      const auto [u, v] = viewPixelOf(p.x, p.y, s);
      ++seen;
      matching += pixelAt(view, u, v) == colour;
    }
    EXPECT_GT(seen, static_cast<long long>(samples.size()) / 2);
    return static_cast<double>(matching) / static_cast<double>(seen);
  };
  EXPECT_GT(share(onLines, kLabelColours[label::kMarking]), 0.9);
  EXPECT_GT(share(beside, kLabelColours[label::kGrass]), 0.9);
  // A homography half a metre off along the field moves the halfway line
  // off its samples.
  const arma::mat33 shifted = scene.homography * arma::mat33{{1, 0, 0.5}, {0, 1, 0}, {0, 0, 1}};
  const Canvas off = topView(image, shifted, s);
  long long still = 0;
  for (double t = 3; t <= 65; t += 2) {
    const auto [u, v] = viewPixelOf(52.5, t, s);
    still += pixelAt(off, u, v) == kLabelColours[label::kMarking];
  }
  EXPECT_LT(still, 5);
}

TEST(TopView, RefusesHomographiesAndCanvasesItCannotUse) {
  const Canvas image = makeCanvas(64, 48);
  Canvas broken = image;
  broken.rgb.pop_back();
  const arma::mat33 good{{2, 0, 10}, {0, -2, 100}, {0, 0, 1}};
  arma::mat33 notFinite = good;
  notFinite(1, 2) = std::numeric_limits<double>::infinity();
  // Depth x - 52.5: 0 at the field's centre.
  const arma::mat33 centreAtInfinity{{1, 0, 0}, {0, 1, 0}, {1, 0, -52.5}};
  const struct {
    const char* what;
    const Canvas* image;
    arma::mat33 H;
    double s;
    std::string message;
  } cases[] = {
      {"not finite", &image, notFinite, 8, "topView: the homography is not finite"},
      {"centre at infinity", &image, centreAtInfinity, 8, "topView: the homography sends the field's centre to infinity"},
      {"pixels a metre", &image, good, 100, "topView: 100 pixels a metre, expected a number from 1 to 80"},
      {"bad canvas", &broken, good, 8, "topView: a canvas of 64 x 48 pixels needs 9216 bytes, got 9215"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { topView(*c.image, c.H, c.s); }, ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
}

}  // namespace
