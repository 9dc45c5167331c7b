// The tables of a frame's record against brute force: the cell of every
// pixel against its own ray positions, counts against a count of pixels, and
// every derived ray of a cube against llround(derivedPosition), over fans of
// many shapes, one of them holding the horizon; and the split of the
// markings into line families, against the rendering and a plain walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/Camera.h"
#include "geometry/FieldModel.h"
#include "geometry/Labels.h"
#include "geometry/RayGeometry.h"
#include "geometry/Tblr.h"
#include "maps/CellCounts.h"
#include "maps/LineFamilies.h"
#include "maps/RayCubes.h"
#include "scene/Render.h"
#include "scene/Scene.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct GeometryCase {
  std::string name;
  RayGeometry rays;
  int width, height;
};

std::vector<GeometryCase> geometries() {
  std::vector<GeometryCase> cases;
  for (const double margin : {0.0, 0.5}) {
    cases.push_back({"default camera, margin " + std::to_string(margin),
                     rayGeometryOf(cameraHomography(Camera{}), 1280, 720, 200, margin), 1280, 720});
  }
  for (const unsigned seed : {3u, 11u}) {
    RandomCameraOptions options;
    options.view = ViewKind::partial;
    const Camera camera = randomCamera(seed, options);
    cases.push_back({"partial camera " + std::to_string(seed),
                     rayGeometryOf(cameraHomography(camera), camera.width, camera.height, 150, 0.5), camera.width,
                     camera.height});
  }
  // Small odd frames with points on every side, close and far.
  cases.push_back({"points left and below", rayGeometryOf({-40.0, 20.0}, {15.0, 90.0}, 37, 23, 30, 0.3), 37, 23});
  cases.push_back({"points right and above", rayGeometryOf({400.0, -3.0}, {-8.0, -200.0}, 41, 29, 64, 1.0), 41, 29});
  cases.push_back({"far points", rayGeometryOf({1e6, 10.0}, {20.0, -1e6}, 40, 30, 17, 0.0), 40, 30});
  return cases;
}

arma::uword cellOf(const RayFan& fan, double x, double y) {
  const double cell = std::floor(rayPosition(fan, arma::vec2{x, y}));
  return static_cast<arma::uword>(std::clamp(cell, 1.0, static_cast<double>(fan.count - 1)));
}

// Whether a pixel centre lies so near a ray that rounding may place it on
// either side: the runs and the pixel's own position may then disagree.
bool onARay(const RayFan& fan, double x, double y) {
  const double position = rayPosition(fan, arma::vec2{x, y});
  return std::abs(position - std::round(position)) < 1e-9;
}

TEST(PixelCells, EveryPixelIsInTheCellOfItsOwnRayPositions) {
  for (const GeometryCase& c : geometries()) {
    SCOPED_TRACE(c.name);
    const PixelCells cells = pixelCells(c.rays, c.width, c.height);
    ASSERT_EQ(cells.index.n_rows, static_cast<arma::uword>(c.height));
    ASSERT_EQ(cells.index.n_cols, static_cast<arma::uword>(c.width));
    ASSERT_EQ(cells.count, static_cast<arma::uword>(c.rays.first.count));
    long long wrong = 0, ties = 0;
    for (int x = 0; x < c.width; ++x)
      for (int y = 0; y < c.height; ++y) {
        const arma::uword expected = cellOf(c.rays.first, x, y) + cells.count * cellOf(c.rays.second, x, y);
        if (cells.index(y, x) == expected) continue;
        if (onARay(c.rays.first, x, y) || onARay(c.rays.second, x, y)) {
          ++ties;
        } else {
          ++wrong;
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ties, 0);  // none met here; allowed only where a pixel sits on a ray
  }
}

TEST(CellCounts, CountTheSetPixelsOfEachCell) {
  const GeometryCase c = geometries()[4];
  const PixelCells cells = pixelCells(c.rays, c.width, c.height);
  arma::arma_rng::set_seed(5);
  // Sparse and dense maps, and one whose last pixels are the only ones set
  // (the tail past the last run of eight).
  arma::Mat<unsigned char> sparse = arma::randi<arma::Mat<unsigned char>>(c.height, c.width, arma::distr_param(0, 30));
  sparse.transform([](unsigned char v) { return static_cast<unsigned char>(v == 0 ? 7 : 0); });
  arma::Mat<unsigned char> dense = arma::randi<arma::Mat<unsigned char>>(c.height, c.width, arma::distr_param(0, 1));
  arma::Mat<unsigned char> tail(c.height, c.width, arma::fill::zeros);
  tail(c.height - 1, c.width - 1) = 1;
  tail(c.height - 2, c.width - 1) = 255;
  for (const arma::Mat<unsigned char>* map : {&sparse, &dense, &tail}) {
    arma::Mat<long long> expected(cells.count, cells.count, arma::fill::zeros);
    for (int x = 0; x < c.width; ++x)
      for (int y = 0; y < c.height; ++y) {
        if ((*map)(y, x)) expected(cellOf(c.rays.first, x, y), cellOf(c.rays.second, x, y)) += 1;
      }
    EXPECT_TRUE(arma::all(arma::vectorise(cellCounts(*map, cells) == expected)));
  }
  EXPECT_EQ(arma::accu(cellSizes(cells)), static_cast<long long>(c.width) * c.height);
  EXPECT_THROW(cellCounts(arma::Mat<unsigned char>(c.height, c.width + 1), cells), std::invalid_argument);
}

// Entries the exact formula gives: llround of the derived position, 0 where
// that is no usable position.
long long exactEntry(const RayFan& fan, const arma::vec2& otherVp, long long p, long long q, double fraction) {
  const long long nearest = std::llround(derivedPosition(fan, otherVp, static_cast<double>(p), static_cast<double>(q), fraction));
  return nearest >= kFirstUsableRay && nearest <= lastUsableRay(fan.count) ? nearest : 0;
}

TEST(RayPositionCube, EveryEntryIsTheRoundedDerivedPosition) {
  arma::vec fractions(field::kRingColumns.size());
  for (arma::uword k = 0; k < fractions.n_elem; ++k) fractions(k) = field::kRingColumns[k] / field::kLength;
  struct FanCase {
    std::string name;
    RayFan fan;
    arma::vec2 otherVp;
  };
  std::vector<FanCase> fans;
  for (const GeometryCase& c : geometries()) {
    fans.push_back({c.name + ", first fan", c.rays.first, c.rays.second.vp});
    fans.push_back({c.name + ", second fan", c.rays.second, c.rays.first.vp});
  }
  // A fan grown past the horizon (coveringFan alone does not stop at it):
  // the cotangents of its rays pass through a pole, and entries of boundary
  // rays either side of it leave the fan.
  const arma::vec2 first{6464.5, -296.6}, second{376.3, -296.6};
  const RayFan pastHorizon = coveringFan(first, 1280, 720, 120, {0.0, 1.0}, 0.5);
  ASSERT_GT(rayPosition(pastHorizon, second), 1.0);
  ASSERT_LT(rayPosition(pastHorizon, second), 120.0);
  fans.push_back({"fan holding the horizon", pastHorizon, second});
  for (const FanCase& f : fans) {
    SCOPED_TRACE(f.name);
    const long long last = lastUsableRay(f.fan.count);
    const arma::Cube<long long> cube = rayPositionCube(f.fan, f.otherVp, kFirstUsableRay, last, 3, last, fractions);
    long long wrong = 0;
    for (arma::uword k = 0; k < cube.n_slices; ++k)
      for (arma::uword j = 0; j < cube.n_cols; ++j)
        for (arma::uword i = 0; i < cube.n_rows; ++i) {
          wrong += cube(i, j, k) != exactEntry(f.fan, f.otherVp, kFirstUsableRay + static_cast<long long>(i),
                                               3 + static_cast<long long>(j), fractions(k));
        }
    EXPECT_EQ(wrong, 0);
  }
}

// Against the rendering, which draws each family into a map of its own: no
// marking pixel joins only the wrong family, and few join both.
TEST(LineFamilies, MarkingsJoinTheFamilyOfTheirVanishingPoint) {
  for (const unsigned seed : {0u, 3u, 5u}) {
    SCOPED_TRACE(testing::Message() << "camera seed " << seed << " (0: the default)");
    const Scene scene = makeScene(seed == 0 ? Camera{} : randomCamera(seed));
    const arma::Mat<unsigned char> markings =
        arma::conv_to<arma::Mat<unsigned char>>::from(labelImage(scene.maps) == label::kMarking);
    const LineFamilies families = splitLineFamilies(markings, scene.rays.first.vp, scene.rays.second.vp);
    long long pixels = 0, lost = 0, extra = 0;
    for (arma::uword y = 0; y < markings.n_rows; ++y)
      for (arma::uword x = 0; x < markings.n_cols; ++x) {
        if (markings(y, x) == 0) continue;
        ++pixels;
        const bool first = scene.maps.horLines(y, x) != 0, second = scene.maps.verLines(y, x) != 0;
        lost += (first && !families.first(y, x)) || (second && !families.second(y, x));
        extra += (families.first(y, x) && !first) || (families.second(y, x) && !second);
      }
    EXPECT_EQ(lost, 0);
    EXPECT_LT(extra, pixels / 20);
  }
  EXPECT_THAT([] { splitLineFamilies(arma::Mat<unsigned char>(2, 2), {-10, 0}, {0, -10}, 0); },
              ThrowsMessage<std::invalid_argument>(StrEq("splitLineFamilies: the half window must be at least 1 pixel, "
                                                         "got 0")));
}

// The split as a plain walk with a bounds test at every sample: a point
// between pixel centres is on the marking when one of the four pixels
// around it is.
LineFamilies plainSplit(const arma::Mat<unsigned char>& m, const arma::vec2& vp1, const arma::vec2& vp2, int half) {
  const auto set = [&](long long x, long long y) {
    return x >= 0 && y >= 0 && x < static_cast<long long>(m.n_cols) && y < static_cast<long long>(m.n_rows) &&
           m(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) != 0;
  };
  const auto run = [&](double x, double y, const arma::vec2& vp) {
    const arma::vec2 d = arma::normalise(arma::vec2{vp(0) - x, vp(1) - y});
    int length = 1;
    for (const int sign : {1, -1}) {
      for (int step = 1; step <= half; ++step) {
        const long long x0 = static_cast<long long>(std::floor(x + sign * step * d(0)));
        const long long y0 = static_cast<long long>(std::floor(y + sign * step * d(1)));
        if (!(set(x0, y0) || set(x0 + 1, y0) || set(x0, y0 + 1) || set(x0 + 1, y0 + 1))) break;
        ++length;
      }
    }
    return length;
  };
  LineFamilies f{arma::Mat<unsigned char>(m.n_rows, m.n_cols, arma::fill::zeros),
                 arma::Mat<unsigned char>(m.n_rows, m.n_cols, arma::fill::zeros)};
  for (arma::uword x = 0; x < m.n_cols; ++x)
    for (arma::uword y = 0; y < m.n_rows; ++y) {
      if (!m(y, x)) continue;
      const int a = run(static_cast<double>(x), static_cast<double>(y), vp1);
      const int b = run(static_cast<double>(x), static_cast<double>(y), vp2);
      const bool crossing = a > half && b > half;
      f.first(y, x) = crossing || a >= b;
      f.second(y, x) = crossing || b >= a;
    }
  return f;
}

TEST(LineFamilies, AgreeWithAPlainWalkUpToTheFrameEdges) {
  arma::arma_rng::set_seed(17);
  for (const int half : {1, 3, 12}) {
    SCOPED_TRACE(half);
    // Random specks and bands, many touching the edges of a small frame.
    arma::Mat<unsigned char> m = arma::randi<arma::Mat<unsigned char>>(40, 57, arma::distr_param(0, 6));
    m.transform([](unsigned char v) { return static_cast<unsigned char>(v == 0); });
    m.row(0).fill(1);
    m.col(56).fill(1);
    m.submat(10, 0, 12, 56).fill(1);
    const arma::vec2 vp1{900.0, -60.0}, vp2{20.0, -400.0};
    const LineFamilies fast = splitLineFamilies(m, vp1, vp2, half);
    const LineFamilies plain = plainSplit(m, vp1, vp2, half);
    EXPECT_TRUE(arma::all(arma::vectorise(fast.first == plain.first)));
    EXPECT_TRUE(arma::all(arma::vectorise(fast.second == plain.second)));
  }
  const LineFamilies none = splitLineFamilies(arma::Mat<unsigned char>(), {900.0, -60.0}, {20.0, -400.0});
  EXPECT_TRUE(none.first.is_empty());
}

}  // namespace
