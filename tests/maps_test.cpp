// The tables of a frame's record against brute force: the cell of every
// pixel against its own ray positions, counts against a count of pixels, and
// every derived ray of a cube against llround(derivedPosition), over fans of
// many shapes, one of them holding the horizon.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/Camera.h"
#include "geometry/FieldModel.h"
#include "geometry/RayGeometry.h"
#include "geometry/Tblr.h"
#include "maps/CellCounts.h"
#include "maps/RayCubes.h"

using namespace fieldpot;

namespace {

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
    options.partial = true;
    options.margin = 0.5;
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

}  // namespace
