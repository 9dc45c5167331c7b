/*
 * Checks the synthetic scene against its own geometry. makeScene renders a camera's view of the
 * field into pixel maps, lays two fans of rays over the frame, fills the ImageFeat accumulators
 * and ray-position cubes, and keeps the true layout as ray positions. Each test works out what one
 * of these structures should hold, straight from the homography, the fans or the maps: exact
 * boundary positions, cross-ratio positions, pixel counts between rays. It then compares that with
 * what makeScene built. Tests that only read share one default scene from defaultScene(), and the
 * others build their own. initialTblr, randomCamera, labelImage and makeScene's refusals are
 * checked on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "fieldpot/PotentialsHelpFunctions.h"
#include "fieldpot/Potentials.h"
#include "geometry/Homography.h"
#include "geometry/Labels.h"
#include "maps/CellCounts.h"
#include "geometry/FieldModel.h"
#include "maps/InitialTblr.h"
#include "maps/RayCubes.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"

using namespace fieldpot;

namespace {

using ::testing::ThrowsMessage;

// Both ways are exact, so only floating-point rounding may separate the two positions.
constexpr double kPositionExact = 1e-6;  // ray positions computed two ways
// These camera seeds for randomCamera are shared by every test that varies the camera.
constexpr unsigned kRandomSeeds[] = {3, 11, 2024};

// One scene per process: building it is the slow part.
Scene& defaultScene() {
  // The function-local static is built on the first call and kept for the rest of the process. A
  // test that changed it would change what every later test sees.
  static Scene scene = makeScene(Camera{});
  return scene;
}

long long pixelsSet(const arma::Mat<unsigned char>& map) {
  // Summing in unsigned char would wrap past 255, so the map is converted to long long before
  // accu.
  return static_cast<long long>(arma::accu(arma::conv_to<arma::Mat<long long>>::from(map)));
}

long long total(const arma::Mat<long long>& accumulator) {
  // The accumulators are summed tables, so their last entry is the sum over the whole image, as
  // AccumulatorTotalsAreThePixelCounts checks.
  return accumulator(accumulator.n_rows - 1, accumulator.n_cols - 1);
}

// Exact ray position of the image of the plane line through a and b.
double linePosition(const RayFan& fan, const arma::mat33& H, const arma::vec2& a) {
  // H carries the plane point into the image, and rayPosition then reads where that image point
  // lies across the fan.
  return rayPosition(fan, applyHomography(H, a));
}

// Exact positions of the boundaries: top, bottom (first fan), left, right (second).
std::array<double, 4> exactBoundaries(const Scene& scene) {
  const arma::mat33& H = scene.homography;
  // Any point of a boundary line will do. The touchlines y = 0 and y = kWidth are taken at x = 50,
  // and the goal lines x = 0 and x = kLength at y = 30.
  const double y0 = linePosition(scene.rays.first, H, {50.0, 0.0});
  const double y68 = linePosition(scene.rays.first, H, {50.0, field::kWidth});
  const double x0 = linePosition(scene.rays.second, H, {0.0, 30.0});
  const double x105 = linePosition(scene.rays.second, H, {field::kLength, 30.0});
  // Which touchline is the top, and which goal line the left, depends on the camera, so min and
  // max sort each pair by ray position.
  return {std::min(y0, y68), std::max(y0, y68), std::min(x0, x105), std::max(x0, x105)};
}

// The plane coordinate c away from the boundary that appears first (top or
// left), as a plane point on that line.
arma::vec2 rowPoint(const Scene& scene, double c) {
  const arma::mat33& H = scene.homography;
  // When the far touchline y = kWidth has the lower position, it is the top, and c from the top is
  // y = kWidth - c. For example c = 5.5 gives y = kWidth - 5.5; otherwise c gives y = 5.5.
  const bool topIsFar = linePosition(scene.rays.first, H, {50.0, field::kWidth}) <
                        linePosition(scene.rays.first, H, {50.0, 0.0});
  return {50.0, topIsFar ? field::kWidth - c : c};
}

arma::vec2 columnPoint(const Scene& scene, double c) {
  const arma::mat33& H = scene.homography;
  // c counts from whichever goal line has the lower position on the second fan, the same way
  // rowPoint counts from the top.
  const bool leftIsZero = linePosition(scene.rays.second, H, {0.0, 30.0}) <
                          linePosition(scene.rays.second, H, {field::kLength, 30.0});
  return {leftIsZero ? c : field::kLength - c, 30.0};
}

// Cube entries at the true layout against the rays nearest the exact images
// of the model's derived lines.
template <std::size_t n>
void expectCubeNearTruth(Scene& scene, const arma::Cube<long long>& cube, bool firstFan,
                         const std::array<double, n>& coordinates) {
  // The cube has one slice per model coordinate, in the order the coordinates are given.
  ASSERT_EQ(cube.n_slices, n);
  const arma::Col<long long>& tblr = scene.feat.GetInitialTblr();
  const long long p = firstFan ? scene.truth(0) : scene.truth(4);
  const long long q = firstFan ? scene.truth(2) : scene.truth(6);
  // The cube is indexed from the low ends of the initial intervals. The true top (or left) ray p
  // falls on row p - tblr(0) (or tblr(4)), and the bottom (or right) ray q falls on column q -
  // tblr(2) (or tblr(6)). For example, tblr(0) = 38 and p = 40 give row 2.
  const arma::uword i = static_cast<arma::uword>(p - (firstFan ? tblr(0) : tblr(4)));
  const arma::uword j = static_cast<arma::uword>(q - (firstFan ? tblr(2) : tblr(6)));
  for (arma::uword k = 0; k < n; ++k) {
    const double exact = firstFan
        ? linePosition(scene.rays.first, scene.homography, rowPoint(scene, coordinates[k]))
        : linePosition(scene.rays.second, scene.homography, columnPoint(scene, coordinates[k]));
    // The cube holds whole ray positions, and the true boundaries are themselves rounded, so one
    // position of slack is allowed.
    EXPECT_LE(std::abs(cube(i, j, k) - std::llround(exact)), 1) << "slice " << k + 1 << ", exact " << exact;
  }
}

// The line cubes are checked against field::kRows and kColumns, and the ellipsis cubes against the
// ring coordinates.
void expectCubesNearTruth(Scene& scene) {
  ImageFeat& feat = scene.feat;
  {
    SCOPED_TRACE("horizontal");
    expectCubeNearTruth(scene, feat.GetHorRayPos(), true, field::kRows);
  }
  {
    SCOPED_TRACE("vertical");
    expectCubeNearTruth(scene, feat.GetVerRayPos(), false, field::kColumns);
  }
  {
    SCOPED_TRACE("horizontal ellipsis");
    expectCubeNearTruth(scene, feat.GetHorRayPosEllipsis(), true, field::kRingRows);
  }
  {
    SCOPED_TRACE("vertical ellipsis");
    expectCubeNearTruth(scene, feat.GetVerRayPosEllipsis(), false, field::kRingColumns);
  }
}

TEST(MakeScene, TrueLayoutIsTheNearestRayToEachBoundary) {
  const Scene& scene = defaultScene();
  const std::array<double, 4> exact = exactBoundaries(scene);
  for (arma::uword i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The truth repeats each boundary's ray in a pair of entries, 2i and 2i + 1. Lying within half
    // a ray of the exact position makes that ray the nearest one.
    EXPECT_EQ(scene.truth(2 * i), scene.truth(2 * i + 1));
    EXPECT_LE(std::abs(static_cast<double>(scene.truth(2 * i)) - exact[i]), 0.5);
  }
  // The default camera stands on the side y < 0: the far touchline is the top.
  EXPECT_LT(linePosition(scene.rays.first, scene.homography, {50.0, field::kWidth}),
            linePosition(scene.rays.first, scene.homography, {50.0, 0.0}));
}

TEST(MakeScene, CubesPlaceTheDerivedRaysOfTheTrueLayout) {
  Scene scene = makeScene(Camera{});
  expectCubesNearTruth(scene);
  for (unsigned seed : kRandomSeeds) {
    SCOPED_TRACE(testing::Message() << "camera seed " << seed);
    Scene varied = makeScene(randomCamera(seed));
    expectCubesNearTruth(varied);
  }
}

TEST(DerivedPosition, CrossRatioOfExactBoundariesGivesTheExactLine) {
  const Scene& scene = defaultScene();
  const std::array<double, 4> exact = exactBoundaries(scene);
  // The coordinates run from one touchline to the other. The fraction c / kWidth goes from 0 to 1,
  // so the ends must give back the two boundaries themselves.
  for (double c : {0.0, 5.5, 13.84, 34.0, 54.16, 68.0}) {
    SCOPED_TRACE(c);
    const double expected = linePosition(scene.rays.first, scene.homography, rowPoint(scene, c));
    // derivedPosition takes two boundary positions and a fraction of the way between them. Given
    // the exact boundaries, it must land on the homography's own image of the line.
    EXPECT_NEAR(derivedPosition(scene.rays.first, exact[0], exact[1], c / field::kWidth),
                expected, kPositionExact);
  }
  for (double c : {0.0, 16.5, 52.5, 87.53, 105.0}) {
    SCOPED_TRACE(c);
    const double expected = linePosition(scene.rays.second, scene.homography, columnPoint(scene, c));
    EXPECT_NEAR(derivedPosition(scene.rays.second, exact[2], exact[3], c / field::kLength),
                expected, kPositionExact);
  }
}

TEST(RayPositionCube, EntriesLieBetweenTheBoundariesAndGrowWithThem) {
  Scene scene = makeScene(Camera{});
  ImageFeat& feat = scene.feat;
  const arma::Col<long long>& tblr = feat.GetInitialTblr();
  const struct {
    const char* name;
    arma::Cube<long long>& cube;
    arma::uword slices;
    arma::uword first;  // tblr entry of the cube's row origin
  } cubes[] = {
      {"horizontal", feat.GetHorRayPos(), 4, 0},
      {"vertical", feat.GetVerRayPos(), 5, 4},
      {"horizontal ellipsis", feat.GetHorRayPosEllipsis(), 4, 0},
      {"vertical ellipsis", feat.GetVerRayPosEllipsis(), 8, 4},
  };
  for (const auto& c : cubes) {
    SCOPED_TRACE(c.name);
    const long long pFirst = tblr(c.first);
    const long long qFirst = tblr(c.first + 2);
    // For each boundary, tblr holds a pair [low, high]. The cube's rows run over the first
    // interval and its columns over the second, so tblr 38..42 gives 5 rows.
    ASSERT_EQ(c.cube.n_rows, static_cast<arma::uword>(tblr(c.first + 1) - pFirst + 1));
    ASSERT_EQ(c.cube.n_cols, static_cast<arma::uword>(tblr(c.first + 3) - qFirst + 1));
    ASSERT_EQ(c.cube.n_slices, c.slices);
    long long failures = 0;
    for (arma::uword k = 0; k < c.cube.n_slices; ++k) {
      for (arma::uword j = 0; j < c.cube.n_cols; ++j) {
        for (arma::uword i = 0; i < c.cube.n_rows; ++i) {
          const long long p = pFirst + static_cast<long long>(i);
          const long long q = qFirst + static_cast<long long>(j);
          const long long v = c.cube(i, j, k);
          // Each entry is a line between the boundaries p and q, so it must lie between them. It
          // may not shrink as p grows down the rows or as q grows across the columns.
          failures += v < std::min(p, q) || v > std::max(p, q);
          if (i > 0) failures += v < c.cube(i - 1, j, k);
          if (j > 0) failures += v < c.cube(i, j - 1, k);
          // The order of the slices is checked only where p < q.
          if (k > 0 && p < q) failures += v < c.cube(i, j, k - 1);
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

TEST(MakeScene, AccumulatorTotalsAreThePixelCounts) {
  Scene scene = makeScene(Camera{});
  ImageFeat& feat = scene.feat;
  const SceneMaps& maps = scene.maps;
  // The default frame is 1280 by 720, so each non-map count is the rest of the frame's pixels.
  const long long pixels = 1280LL * 720LL;
  const struct {
    const char* name;
    arma::Mat<long long>& accumulator;
    long long expected;
  } cases[] = {
      {"grass", feat.GetGrassAccum(), pixelsSet(maps.grass)},
      {"non-grass", feat.GetNonGrassAccum(), pixels - pixelsSet(maps.grass)},
      {"field", feat.GetFieldAccum(), pixelsSet(maps.field)},
      {"non-field", feat.GetNonFieldAccum(), pixels - pixelsSet(maps.field)},
      {"horizontal lines", feat.GetVpHorLinesAccum(), pixelsSet(maps.horLines)},
      {"vertical lines", feat.GetVpVerLinesAccum(), pixelsSet(maps.verLines)},
      {"ellipse", feat.GetEllipsisAccum(), pixelsSet(maps.ellipse)},
      {"circle", feat.GetCircleAccum(), pixelsSet(maps.circle)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.accumulator.n_rows, 200u);
    ASSERT_EQ(c.accumulator.n_cols, 200u);
    EXPECT_GT(c.expected, 0);
    // The summed table's last entry must equal the number of set pixels in its map.
    EXPECT_EQ(total(c.accumulator), c.expected);
    // Row 0 and column 0 hold no cells of the image.
    EXPECT_EQ(c.accumulator(0, 199), 0);
    EXPECT_EQ(c.accumulator(199, 0), 0);
  }
}

TEST(MakeScene, RectanglesBetweenRaysCountThePixelsBetweenThem) {
  Scene scene = makeScene(Camera{});
  const arma::Mat<long long>& grass = scene.feat.GetGrassAccum();
  const arma::Mat<long long>& lines = scene.feat.GetVpHorLinesAccum();
  // Each rectangle gives first-fan low and high, then second-fan low and high. A pixel counts when
  // low <= s < high on both fans, so {60, 61, ...} takes in a single first-fan ray.
  const int rectangles[][4] = {{1, 200, 1, 200}, {39, 143, 27, 177}, {60, 61, 100, 140}, {2, 50, 150, 199}};
  for (const auto& r : rectangles) {
    SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
    long long grassPixels = 0;
    long long linePixels = 0;
    // The expected count is found by brute force over every pixel: its positions on the two fans
    // decide whether it falls in the rectangle, and its map values are then added up.
    for (arma::uword x = 0; x < 1280; ++x) {
      for (arma::uword y = 0; y < 720; ++y) {
        const arma::vec2 p{static_cast<double>(x), static_cast<double>(y)};
        const double s1 = rayPosition(scene.rays.first, p);
        const double s2 = rayPosition(scene.rays.second, p);
        if (s1 >= r[0] && s1 < r[1] && s2 >= r[2] && s2 < r[3]) {
          grassPixels += scene.maps.grass(y, x);
          linePixels += scene.maps.horLines(y, x);
        }
      }
    }
    // accumLookUp must give, from the summed table, the count found pixel by pixel.
    EXPECT_EQ(accumLookUp(grass, r[0], r[1], r[2], r[3]), grassPixels);
    EXPECT_EQ(accumLookUp(lines, r[0], r[1], r[2], r[3]), linePixels);
  }
}

TEST(MakeScene, FeaturesConcentrateWhereTheTrueLayoutPutsThem) {
  SceneOptions options;
  options.rayCount = 420;
  Scene scene = makeScene(Camera{}, options);
  // As many rays across the frame as 200 rays once spread over it alone.
  for (const RayFan* fan : {&scene.rays.first, &scene.rays.second}) {
    const auto [low, high] = frameCoordinates(*fan, 1280, 720);
    // raysUpTo counts a fan's rays up to a coordinate, so the difference is the number of rays
    // between the frame's lowest and highest coordinates on that fan.
    ASSERT_GE(raysUpTo(*fan, high) - raysUpTo(*fan, low), 190);
  }
  ImageFeat& feat = scene.feat;
  arma::Col<long long> truth = scene.truth;
  // Entries 0, 2, 4 and 6 of the truth are the top, bottom, left and right rays.
  const int t = static_cast<int>(truth(0));
  const int b = static_cast<int>(truth(2));
  const int l = static_cast<int>(truth(4));
  const int r = static_cast<int>(truth(6));

  arma::Col<double> weights{1, 1, -1, -1};
  Potentials pot;
  pot.SetGrass(feat, truth, weights);
  EXPECT_GT(pot.grassPot(0), 0.99);  // grass inside
  EXPECT_GT(pot.grassPot(1), 0.99);  // non-grass outside
  EXPECT_LT(pot.grassPot(2), 0.01);
  EXPECT_LT(pot.grassPot(3), 0.01);

  // The two-cell strip along the true top ray holds the far touchline; one
  // five rays further in holds far less.
  const arma::Mat<long long>& hor = feat.GetVpHorLinesAccum();
  // In half-open ranges, the strip on the line covers rays t - 1 and t, and the strip inside
  // covers rays t + 4 and t + 5, both between the left and right boundaries.
  const int onLine = accumLookUp(hor, t - 1, t + 1, l, r);
  const int inside = accumLookUp(hor, t + 4, t + 6, l, r);
  // max(inside, 1) still requires onLine to exceed 10 when the inner strip is empty.
  EXPECT_GT(onLine, 10 * std::max(inside, 1));

  // Rings between the derived rays of the truth hold the circle and the arcs.
  const arma::Col<long long>& tblr = feat.GetInitialTblr();
  // he(k) and ve(k) are the k-th ring lines of the true layout, derived from the ellipsis cubes of
  // the first and second fans.
  auto he = [&](int k) { return static_cast<int>(getRayPosFromCrEllipsis(feat.GetHorRayPosEllipsis(), t, b, tblr, k)); };
  auto ve = [&](int k) { return static_cast<int>(getRayPosFromCrEllipsis(feat.GetVerRayPosEllipsis(), l, r, tblr, k)); };
  const arma::Mat<long long>& circle = feat.GetCircleAccum();
  // The fans space their rays evenly on the field, about a metre apart
  // around the circle here: rounding the truth and the ring's edges to rays
  // cuts some of the circle's pixels off, one position more on every side
  // takes them all in.
  const auto ring = [&](int m) {
    // The outer rectangle, he(1)..he(4) by ve(3)..ve(6), minus the inner one, he(2)..he(3) by
    // ve(4)..ve(5). Each is widened outward, or narrowed inward, by m.
    return accumLookUp(circle, he(1) - m, he(4) + m, ve(3) - m, ve(6) + m) -
           accumLookUp(circle, he(2) + m, he(3) - m, ve(4) + m, ve(5) - m);
  };
  EXPECT_GT(ring(0), 0.6 * static_cast<double>(total(circle)));
  EXPECT_EQ(ring(1), total(circle));
  // The arcs touch the outer edge of their bands and end on x2 and x4, so
  // rounding the edges to rays cuts some of their pixels off; one position
  // more on every side takes them all in.
  const arma::Mat<long long>& ellipse = feat.GetEllipsisAccum();
  const int x2 = static_cast<int>(getRayPosFromCR(feat.GetVerRayPos(), l, r, tblr, 2));
  const int x4 = static_cast<int>(getRayPosFromCR(feat.GetVerRayPos(), l, r, tblr, 4));
  auto arcs = [&](int m) {
    // There is one band per arc: x2 to ve(2), and ve(7) to x4, both between he(1) and he(4).
    return accumLookUp(ellipse, he(1) - m, he(4) + m, x2 - m, ve(2) + m) +
           accumLookUp(ellipse, he(1) - m, he(4) + m, ve(7) - m, x4 + m);
  };
  EXPECT_GT(arcs(0), 0.5 * static_cast<double>(total(ellipse)));
  EXPECT_EQ(arcs(1), total(ellipse));
}

TEST(MakeScene, InitialTblrHoldsTheTruthAndEnoughLayouts) {
  Scene& scene = defaultScene();
  const arma::Col<long long>& tblr = scene.feat.GetInitialTblr();
  ASSERT_EQ(tblr.n_elem, 8u);
  double layouts = 1.0;
  for (arma::uword i = 0; i < 8; i += 2) {
    SCOPED_TRACE(i);
    EXPECT_GE(tblr(i), kFirstUsableRay);
    EXPECT_LE(tblr(i + 1), 199);
    // Each interval stays within the usable rays 2..199 and holds the true ray.
    EXPECT_LE(tblr(i), scene.truth(i));
    EXPECT_GE(tblr(i + 1), scene.truth(i));
    // The product of the interval widths is the number of layouts in the initial box. The default
    // scene must offer at least 1e8 of them.
    layouts *= static_cast<double>(tblr(i + 1) - tblr(i) + 1);
  }
  EXPECT_GE(layouts, 1e8);
}

TEST(InitialTblr, GrowsTheIntervalsJustEnoughAndClipsThem) {
  const arma::Col<long long> truth{40, 40, 140, 140, 30, 30, 170, 170};
  const arma::Col<long long> nearEdges{3, 3, 10, 10, 5, 5, 98, 98};
  // Each boundary grows to truth - w .. truth + w, with the smallest w whose (2w + 1)^4 layouts
  // reach minLayouts. w = 1 gives 81 layouts, so asking for 82 needs w = 2. Asking for more than
  // exists gives every interval all the usable positions, 2..count - 1.
  const struct {
    const char* name;
    arma::Col<long long> truth;
    long long count;
    double minLayouts;
    arma::Col<long long> expected;
  } cases[] = {
      {"one layout asked for", truth, 200, 1.0, {39, 41, 139, 141, 29, 31, 169, 171}},
      {"81 layouts: w = 1", truth, 200, 81.0, {39, 41, 139, 141, 29, 31, 169, 171}},
      {"82 layouts: w = 2", truth, 200, 82.0, {38, 42, 138, 142, 28, 32, 168, 172}},
      {"clipped at both ends", nearEdges, 100, 1.0, {2, 4, 9, 11, 4, 6, 97, 99}},
      {"more than there is", nearEdges, 100, 1e12, {2, 99, 2, 99, 2, 99, 2, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::Col<long long> tblr = initialTblr(c.truth, c.count, c.minLayouts);
    EXPECT_TRUE(arma::all(tblr == c.expected)) << tblr.t();
  }
  // With count 10 the usable positions are 2..9, so a true ray at 10 is refused.
  EXPECT_THAT([&] { initialTblr(nearEdges, 10, 1.0); },
              ThrowsMessage<std::invalid_argument>(
                  "initialTblr: true ray 10 is outside the usable positions 2..9"));
}

TEST(MakeScene, SameOptionsGiveTheSameRecord) {
  SceneOptions options;
  options.render.noiseRate = 0.01;
  options.render.missingLines = 0.3;
  options.render.blobs = 10;
  options.seed = 77;
  // a and b share every option, and c differs from them only in its seed.
  Scene a = makeScene(Camera{}, options);
  Scene b = makeScene(Camera{}, options);
  options.seed = 78;
  Scene c = makeScene(Camera{}, options);
  EXPECT_TRUE(arma::all(arma::vectorise(a.feat.GetGrassAccum() == b.feat.GetGrassAccum())));
  EXPECT_TRUE(arma::all(arma::vectorise(a.feat.GetVpHorLinesAccum() == b.feat.GetVpHorLinesAccum())));
  EXPECT_FALSE(arma::all(arma::vectorise(a.feat.GetGrassAccum() == c.feat.GetGrassAccum())));
  // The seed changes the noise but not the truth, which stays the same for the same camera.
  EXPECT_TRUE(arma::all(a.truth == c.truth));
}

TEST(MakeScene, RealismOptionsDisturbTheirMaps) {
  const Scene& clean = defaultScene();
  const long long field = pixelsSet(clean.maps.field);
  const long long lines = pixelsSet(clean.maps.horLines) + pixelsSet(clean.maps.verLines);
  const long long curves = pixelsSet(clean.maps.ellipse) + pixelsSet(clean.maps.circle);
  // Without noise every field pixel is grass, and the fixed counts below rest on that.
  EXPECT_EQ(pixelsSet(clean.maps.grass), field);

  const struct {
    const char* name;
    RenderOptions options;
    long long grass, lines, curves;  // expected counts; -1: fewer than clean
  } cases[] = {
      {"all lines missing", {3.0, 0.0, 1.0, 0}, field, 0, 0},
      {"every pixel flipped", {3.0, 1.0, 0.0, 0}, 1280 * 720 - field, 2 * 1280 * 720 - lines,
       2 * 1280 * 720 - curves},
      {"occluders", {3.0, 0.0, 0.0, 40}, -1, -1, -1},
      {"no width", {0.0, 0.0, 0.0, 0}, field, 0, 0},
  };
  // The field map never changes. Flipping every pixel turns each map inside out, so each pair of
  // line maps or curve maps sums to 2 * 1280 * 720 minus its clean count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneOptions options;
    options.render = c.options;
    const Scene scene = makeScene(Camera{}, options);
    EXPECT_EQ(pixelsSet(scene.maps.field), field);
    const long long grass = pixelsSet(scene.maps.grass);
    const long long sceneLines = pixelsSet(scene.maps.horLines) + pixelsSet(scene.maps.verLines);
    const long long sceneCurves = pixelsSet(scene.maps.ellipse) + pixelsSet(scene.maps.circle);
    // For occluders only a drop below the clean grass and line counts is checked.
    if (c.grass < 0) {
      EXPECT_LT(grass, field);
      EXPECT_LT(sceneLines, lines);
    } else {
      EXPECT_EQ(grass, c.grass);
      EXPECT_EQ(sceneLines, c.lines);
      EXPECT_EQ(sceneCurves, c.curves);
    }
  }
}

TEST(MakeScene, RejectsCamerasAndRayCountsItCannotUse) {
  Camera skyward;
  skyward.tilt = -0.3;  // looking up: the field lies below the frame
  EXPECT_FALSE(showsField(skyward));
  EXPECT_THAT([&] { makeScene(skyward); },
              ThrowsMessage<std::invalid_argument>(
                  "makeScene: the camera does not show the field: 0.0% of the frame shows the field, less than "
                  "2.0%"));
  SceneOptions options;
  options.rayCount = 3;
  EXPECT_THAT([&] { makeScene(Camera{}, options); },
              ThrowsMessage<std::invalid_argument>("makeScene: needs at least 4 rays, got 3"));
  // Four rays: the fans hold every boundary at a usable position, 2 or 3,
  // but both touchlines on one ray, which is no layout.
  options.rayCount = 4;
  EXPECT_THAT([&] { makeScene(Camera{}, options); },
              ThrowsMessage<std::invalid_argument>(
                  "the field's top and bottom boundaries both lie at ray 2: 4 rays cannot tell them apart"));
}

TEST(RandomCamera, SeedFixesTheCameraAndEveryDrawShowsTheField) {
  for (unsigned seed : kRandomSeeds) {
    SCOPED_TRACE(seed);
    const Camera a = randomCamera(seed);
    const Camera b = randomCamera(seed);
    EXPECT_TRUE(showsField(a));
    EXPECT_TRUE(arma::all(a.position == b.position));
    EXPECT_EQ(a.pan, b.pan);
    EXPECT_EQ(a.focal, b.focal);
  }
  // At least seeds 1 and 2 must put the camera in different places.
  EXPECT_FALSE(arma::all(randomCamera(1).position == randomCamera(2).position));
}

TEST(LabelImage, APixelTakesTheHighestClassOfItsMaps) {
  // Pixel i of a 1 x 32 image is set in the maps of the bits of i: grass,
  // markings along x, markings along y, the circle, the arcs.
  const arma::Mat<unsigned char> none(1, 32, arma::fill::zeros);
  SceneMaps maps{none, none, none, none, none, none};
  for (arma::uword i = 0; i < 32; ++i) {
    maps.grass(0, i) = i & 1 ? 1 : 0;
    maps.horLines(0, i) = i & 2 ? 1 : 0;
    maps.verLines(0, i) = i & 4 ? 1 : 0;
    maps.circle(0, i) = i & 8 ? 1 : 0;
    maps.ellipse(0, i) = i & 16 ? 1 : 0;
  }
  maps.field.fill(1);  // inside the field or not, a pixel shows what its maps say
  const arma::Mat<unsigned char> labels = labelImage(maps);
  ASSERT_EQ(labels.n_rows, 1u);
  ASSERT_EQ(labels.n_cols, 32u);
  for (arma::uword i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    // The expected label is the largest label value among the maps set at pixel i, or kOther when
    // none is set.
    const unsigned char classes[] = {label::kGrass, label::kMarking, label::kMarking, label::kCircle, label::kArc};
    unsigned char highest = label::kOther;
    for (unsigned bit = 0; bit < 5; ++bit) {
      if (i & (1u << bit)) highest = std::max(highest, classes[bit]);
    }
    EXPECT_EQ(labels(0, i), highest);
  }
}

TEST(LabelImage, ARecordKeepsTheNoiseItsCountsCameFrom) {
  SceneOptions options;
  options.render.noiseRate = 0.02;
  options.render.blobs = 10;
  const Scene noisy = makeScene(Camera{}, options);
  const Record record = recordOf(noisy);
  ASSERT_TRUE(record.labels.has_value());
  const arma::Mat<unsigned char>& labels = *record.labels;
  ASSERT_EQ(labels.n_rows, 720u);
  ASSERT_EQ(labels.n_cols, 1280u);
  // A pixel is labelled grass exactly when the grass map has it and no
  // marking, arc or circle map does, and other exactly when no map has it.
  long long misplaced = 0;
  for (arma::uword x = 0; x < 1280; ++x)
    for (arma::uword y = 0; y < 720; ++y) {
      const bool curve = noisy.maps.circle(y, x) || noisy.maps.ellipse(y, x);
      const bool marking = noisy.maps.horLines(y, x) || noisy.maps.verLines(y, x);
      const bool grass = noisy.maps.grass(y, x) != 0;
      const unsigned char c = labels(y, x);
      // Each line adds one when the label and the maps disagree, in either direction.
      misplaced += (c == label::kGrass) != (grass && !marking && !curve);
      misplaced += (c == label::kOther) != (!grass && !marking && !curve);
    }
  EXPECT_EQ(misplaced, 0);
  // The noise shows: against the clean scene's labels, about 1 - 0.98^5 =
  // 9.6% of the pixels change (occluders change a few more).
  const arma::Mat<unsigned char> clean = labelImage(defaultScene().maps);
  // labels != clean is 1 wherever a label changed, so dividing its sum by the frame's pixels gives
  // the share that changed.
  const double changed = arma::accu(arma::conv_to<arma::Mat<double>>::from(labels != clean)) / (1280.0 * 720.0);
  EXPECT_NEAR(changed, 0.096, 0.01);
}

}  // namespace
