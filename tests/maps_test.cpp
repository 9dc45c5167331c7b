// The tables of a frame's record against brute force: the cell of every
// pixel against a count of the rays at or before its own coordinate, counts
// against a count of pixels, and every derived ray of a cube against the ray
// nearest the plane line at its fraction, through the homography; over fans
// of many shapes, some with the horizon or a vanishing point in the frame or
// a point at infinity; and the split of the markings into line families,
// against the rendering and a plain walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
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

arma::vec3 point3(double x, double y) { return arma::vec3{x, y, 1.0}; }

std::vector<GeometryCase> geometries() {
  std::vector<GeometryCase> cases;
  for (const double margin : {0.0, 20.0}) {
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
  cases.push_back({"points left and above", rayGeometryOf(point3(-40.0, -20.0), point3(15.0, -90.0), 37, 23, 30, 0.3),
                   37, 23});
  cases.push_back({"points right and above", rayGeometryOf(point3(400.0, -3.0), point3(-8.0, -200.0), 41, 29, 64, 1.0),
                   41, 29});
  cases.push_back({"far points", rayGeometryOf(point3(1e6, -10.0), point3(20.0, -1e6), 40, 30, 17, 0.0), 40, 30});
  // The horizon across the frame: the rows above it are sky.
  cases.push_back({"horizon across the frame", rayGeometryOf(point3(-60.0, 7.0), point3(90.0, 11.0), 37, 23, 20, 0.0),
                   37, 23});
  // A vanishing point inside the frame, on a horizon across it.
  cases.push_back({"first point inside the frame",
                   rayGeometryOf(point3(18.0, 6.0), point3(-300.0, 4.0), 37, 23, 24, 0.0), 37, 23});
  // A vanishing point at infinity: its rays are parallel in the frame.
  cases.push_back({"second point at infinity",
                   rayGeometryOf(point3(300.0, -40.0), arma::vec3{0.2, 1.0, 0.0}, 33, 21, 18, 0.0), 33, 21});
  cases.push_back({"both points at infinity", rayGeometryOf(arma::vec3{1.0, 0.1, 0.0}, arma::vec3{-0.1, 1.0, 0.0},
                                                            31, 19, 16, 0.0),
                   31, 19});
  return cases;
}

// A pixel's cell in one fan by brute force: the rays whose coordinate is at
// or below the pixel's, clamped to 1 .. count - 1; 0 for a pixel on or past
// the horizon (its cell is then (1, 1)). The pixel's coordinate is solved
// from the line through the fan's point and the pixel: cross(vp, p) =
// a base + b horizon (least squares through the pseudo-inverse of
// [base horizon]), u = b / a. `tie` is set when the pixel's coordinate lies
// so near a ray's that rounding may place it either side.
class BruteCells {
public:
  explicit BruteCells(const RayFan& fan) : fan_(fan) {
    arma::mat A(3, 2);
    A.col(0) = fan.base;
    A.col(1) = fan.horizon;
    solver_ = arma::inv(A.t() * A) * A.t();
  }
  arma::uword Cell(double x, double y, bool& tie) const {
    const double scale = arma::norm(fan_.horizon) * (1.0 + std::abs(x) + std::abs(y));
    const double side = arma::dot(fan_.horizon, point3(x, y));
    if (!(side > 1e-12 * scale)) {
      tie = tie || std::abs(side) <= 1e-9 * scale;
      return 0;
    }
    const arma::vec2 ab = solver_ * arma::vec(arma::cross(fan_.vp, point3(x, y)));
    const double u = ab(1) / ab(0);
    long long rays = 0;
    for (const double c : fan_.coordinates) {
      rays += c <= u;
      tie = tie || std::abs(c - u) <= 1e-9 * (1.0 + std::abs(u));
    }
    return static_cast<arma::uword>(std::clamp<long long>(rays, 1, fan_.count - 1));
  }

private:
  const RayFan& fan_;
  arma::mat solver_;
};

// The cell index row + count * column, (1, 1) past the horizon.
arma::uword bruteIndex(const BruteCells& first, const BruteCells& second, arma::uword count, double x, double y,
                       bool& tie) {
  const arma::uword row = first.Cell(x, y, tie);
  const arma::uword column = second.Cell(x, y, tie);
  if (row == 0 || column == 0) return 1 + count * 1;
  return row + count * column;
}

TEST(PixelCells, EveryPixelIsInTheCellOfItsCoordinates) {
  for (const GeometryCase& c : geometries()) {
    SCOPED_TRACE(c.name);
    const PixelCells cells = pixelCells(c.rays, c.width, c.height);
    ASSERT_EQ(cells.index.n_rows, static_cast<arma::uword>(c.height));
    ASSERT_EQ(cells.index.n_cols, static_cast<arma::uword>(c.width));
    ASSERT_EQ(cells.count, static_cast<arma::uword>(c.rays.first.count));
    const BruteCells first(c.rays.first), second(c.rays.second);
    long long wrong = 0, ties = 0, sky = 0, inside = 0;
    for (int x = 0; x < c.width; ++x)
      for (int y = 0; y < c.height; ++y) {
        bool tie = false;
        const arma::uword expected = bruteIndex(first, second, cells.count, x, y, tie);
        sky += expected == 1 + cells.count;
        const arma::uword row = expected % cells.count;
        inside += row >= 2 && row + 2 <= cells.count;
        if (cells.index(y, x) == expected) continue;
        if (tie) {
          ++ties;
        } else {
          ++wrong;
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ties, 0);  // none met here; allowed only where a pixel sits on a ray or the horizon
    // The frames the horizon crosses have sky; the others none. Most pixels
    // lie between usable rays.
    const bool crossed = c.name == "horizon across the frame" || c.name == "first point inside the frame";
    EXPECT_EQ(sky > 0, crossed) << sky;
    EXPECT_GT(inside, (c.width * c.height - sky) / 2);
  }
}

TEST(PixelCells, RefusesFansThatAreNone) {
  const RayGeometry good = geometries()[4].rays;
  RayGeometry falling = good;
  std::swap(falling.first.coordinates(3), falling.first.coordinates(4));
  RayGeometry short_ = good;
  short_.second.coordinates.resize(good.second.coordinates.n_elem - 1);
  RayGeometry infinite = good;
  infinite.first.coordinates(0) = -INFINITY;
  RayGeometry nanVp = good;
  nanVp.second.vp(0) = NAN;
  RayGeometry counts = good;
  counts.second.count += 1;
  const struct {
    const char* name;
    const RayGeometry* rays;
    const char* message;
  } cases[] = {
      {"falling coordinates", &falling, "pixelCells: coordinates do not increase"},
      {"short table", &short_, "pixelCells: not one coordinate per ray"},
      {"infinite coordinate", &infinite, "pixelCells: a coordinate is not finite"},
      {"vanishing point not finite", &nanVp, "pixelCells: a vanishing point or line is not finite or is zero"},
      {"counts differ", &counts, "pixelCells: needs two fans of the same count, at least 2 rays"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { pixelCells(*c.rays, 37, 23); }, ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
}

TEST(CellCounts, CountTheSetPixelsOfEachCell) {
  for (const std::size_t which : {4u, 7u}) {
    const GeometryCase c = geometries()[which];
    SCOPED_TRACE(c.name);
    const PixelCells cells = pixelCells(c.rays, c.width, c.height);
    arma::arma_rng::set_seed(5);
    // Sparse and dense maps, and one whose last pixels are the only ones set
    // (the tail past the last run of eight).
    arma::Mat<unsigned char> sparse =
        arma::randi<arma::Mat<unsigned char>>(c.height, c.width, arma::distr_param(0, 30));
    sparse.transform([](unsigned char v) { return static_cast<unsigned char>(v == 0 ? 7 : 0); });
    arma::Mat<unsigned char> dense = arma::randi<arma::Mat<unsigned char>>(c.height, c.width, arma::distr_param(0, 1));
    arma::Mat<unsigned char> tail(c.height, c.width, arma::fill::zeros);
    tail(c.height - 1, c.width - 1) = 1;
    tail(c.height - 2, c.width - 1) = 255;
    const BruteCells first(c.rays.first), second(c.rays.second);
    for (const arma::Mat<unsigned char>* map : {&sparse, &dense, &tail}) {
      arma::Mat<long long> expected(cells.count, cells.count, arma::fill::zeros);
      for (int x = 0; x < c.width; ++x)
        for (int y = 0; y < c.height; ++y) {
          bool tie = false;
          const arma::uword index = bruteIndex(first, second, cells.count, x, y, tie);
          if ((*map)(y, x)) expected(index % cells.count, index / cells.count) += 1;
        }
      EXPECT_TRUE(arma::all(arma::vectorise(cellCounts(*map, cells) == expected)));
    }
    EXPECT_EQ(arma::accu(cellSizes(cells)), static_cast<long long>(c.width) * c.height);
    EXPECT_THROW(cellCounts(arma::Mat<unsigned char>(c.height, c.width + 1), cells), std::invalid_argument);
  }
}

// The ray nearest coordinate u by brute force: least distance in coordinate,
// the later ray on a tie. With a `tolerance` (relative), distances that close
// tie too, and `earlier` picks the first of the tied rays: u computed another
// way may lie a rounding either side of a half-way mark.
long long bruteNearest(const RayFan& fan, double u, double tolerance = 0.0, bool earlier = false) {
  const double slack = tolerance * (1.0 + std::abs(u));
  long long best = 1;
  for (long long s = 2; s <= fan.count; ++s) {
    const double d = std::abs(fan.coordinates(s - 1) - u);
    const double bestD = std::abs(fan.coordinates(best - 1) - u);
    if (earlier ? d < bestD - slack : d <= bestD + slack) best = s;
  }
  return best;
}

TEST(NearestRay, HalfWayMarksAndEnds) {
  RayFan fan;
  fan.coordinates = {-2.0, 0.0, 0.5, 3.0};
  fan.count = 4;
  const struct {
    double u;
    long long ray;
  } cases[] = {{-100.0, 1}, {-2.0, 1}, {-1.0001, 1}, {-1.0, 2}, {0.2, 2}, {0.25, 3}, {1.7, 3}, {1.75, 4}, {9.0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u);
    EXPECT_EQ(nearestRay(fan, c.u), c.ray);
    EXPECT_EQ(bruteNearest(fan, c.u), c.ray);
  }
  // The derived ray mixes the coordinates of p and q.
  EXPECT_DOUBLE_EQ(derivedPosition(fan, 1.0, 4.0, 0.25), positionOfCoordinate(fan, 0.75 * -2.0 + 0.25 * 3.0));
  EXPECT_DOUBLE_EQ(derivedPosition(fan, 3.0, 3.0, 0.7), 3.0);
}

// The plane line of a ray, through H: the image line l is H^-T times the
// plane line, so the plane line is H^T l; the first fan's are y = c, the
// second's x = c. Returns c.
double planeLineOf(const arma::mat33& H, const RayFan& fan, long long ray, bool first) {
  const arma::vec3 line = H.t() * rayLine(fan, static_cast<double>(ray));
  return first ? -line(2) / line(1) : -line(2) / line(0);
}

// Every cube entry is the ray nearest (by coordinate, brute force) to the
// image of the plane line at the fraction between the boundary rays' plane
// lines, worked out through the homography; 0 where that ray is no usable
// position.
TEST(RayPositionCube, EveryEntryIsTheRayNearestThePlaneLineAtItsFraction) {
  const unsigned seed = 2026;
  SCOPED_TRACE(seed);
  std::mt19937 gen(seed);
  std::vector<std::pair<std::string, arma::mat33>> views{{"default camera", cameraHomography(Camera{})}};
  RandomCameraOptions options;
  options.view = ViewKind::partial;
  for (int k = 0; k < 3; ++k) {
    const unsigned cameraSeed = gen() % 1000;
    views.push_back({"random camera " + std::to_string(cameraSeed), cameraHomography(randomCamera(cameraSeed, options))});
  }
  Camera level;  // markings along the field level in the frame: the first point at infinity
  level.pan = 0.0;
  views.push_back({"level camera", cameraHomography(level)});
  const arma::vec rows = {field::kRows[0] / field::kWidth, field::kRows[3] / field::kWidth, 0.0, 1.0};
  const arma::vec columns = {field::kColumns[0] / field::kLength, field::kColumns[2] / field::kLength,
                             field::kRingColumns[5] / field::kLength};
  for (const auto& [name, H] : views) {
    SCOPED_TRACE(name);
    const arma::mat G = arma::inv(arma::mat(H));
    const RayGeometry rays = rayGeometryOf(H, 1280, 720, 48);
    for (const bool first : {true, false}) {
      SCOPED_TRACE(first ? "first fan" : "second fan");
      const RayFan& fan = first ? rays.first : rays.second;
      const arma::vec& fractions = first ? rows : columns;
      const long long last = lastUsableRay(fan.count);
      const arma::Cube<long long> cube = rayPositionCube(fan, kFirstUsableRay, last, 1, fan.count, fractions);
      ASSERT_EQ(cube.n_rows, static_cast<arma::uword>(last - kFirstUsableRay + 1));
      ASSERT_EQ(cube.n_cols, static_cast<arma::uword>(fan.count));
      long long wrong = 0, zeros = 0, ties = 0;
      for (arma::uword k = 0; k < cube.n_slices; ++k)
        for (arma::uword j = 0; j < cube.n_cols; ++j)
          for (arma::uword i = 0; i < cube.n_rows; ++i) {
            const long long p = kFirstUsableRay + static_cast<long long>(i);
            const long long q = 1 + static_cast<long long>(j);
            const double c = (1.0 - fractions(k)) * planeLineOf(H, fan, p, first) +
                             fractions(k) * planeLineOf(H, fan, q, first);
            const arma::vec3 image = G.t() * (first ? arma::vec3{0.0, 1.0, -c} : arma::vec3{1.0, 0.0, -c});
            arma::mat A(3, 2);
            A.col(0) = fan.base;
            A.col(1) = fan.horizon;
            const arma::vec ab = arma::solve(A, arma::vec(image));
            // On a tie (the fraction 1/2 between rays evenly spaced puts the
            // derived ray on a half-way mark, and rounding picks the side)
            // either neighbour is right.
            const long long later = bruteNearest(fan, ab(1) / ab(0), 1e-9);
            const long long earlier = bruteNearest(fan, ab(1) / ab(0), 1e-9, true);
            const auto entry = [last](long long ray) { return ray >= kFirstUsableRay && ray <= last ? ray : 0; };
            zeros += entry(later) == 0;
            ties += later != earlier;
            wrong += cube(i, j, k) != entry(earlier) && cube(i, j, k) != entry(later);
          }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(zeros, 0);  // fractions 0 and 1 reach the unusable end rays
      EXPECT_LT(ties, static_cast<long long>(cube.n_elem) / 20);
    }
  }
  const RayGeometry rays = rayGeometryOf(cameraHomography(Camera{}), 1280, 720, 48);
  EXPECT_THAT([&] { rayPositionCube(rays.first, 5, 4, 2, 3, rows); },
              ThrowsMessage<std::invalid_argument>(StrEq("rayPositionCube: empty interval of boundary rays")));
  EXPECT_THAT([&] { rayPositionCube(rays.first, 0, 4, 2, 3, rows); },
              ThrowsMessage<std::invalid_argument>(StrEq("rayPositionCube: boundary rays outside the fan's 1..48")));
  EXPECT_THAT([&] { rayPositionCube(rays.first, 2, 4, 2, 49, rows); },
              ThrowsMessage<std::invalid_argument>(StrEq("rayPositionCube: boundary rays outside the fan's 1..48")));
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
  EXPECT_THAT([] { splitLineFamilies(arma::Mat<unsigned char>(2, 2), point3(-10, 0), point3(0, -10), 0); },
              ThrowsMessage<std::invalid_argument>(StrEq("splitLineFamilies: the half window must be at least 1 pixel, "
                                                         "got 0")));
}

// The split as a plain walk with a bounds test at every sample: a point
// between pixel centres is on the marking when one of the four pixels
// around it is.
LineFamilies plainSplit(const arma::Mat<unsigned char>& m, const arma::vec3& vp1, const arma::vec3& vp2, int half) {
  const auto set = [&](long long x, long long y) {
    return x >= 0 && y >= 0 && x < static_cast<long long>(m.n_cols) && y < static_cast<long long>(m.n_rows) &&
           m(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) != 0;
  };
  const auto run = [&](double x, double y, const arma::vec3& vp) {
    // Towards the point, or along its direction when it lies at infinity.
    const arma::vec2 d = vp(2) == 0.0 ? arma::normalise(arma::vec2{vp(0), vp(1)})
                                      : arma::normalise(arma::vec2{vp(0) / vp(2) - x, vp(1) / vp(2) - y});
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
    // Finite points, and a point at infinity (a direction) given at two scales.
    const struct {
      const char* name;
      arma::vec3 vp1, vp2;
    } points[] = {
        {"finite points", point3(900.0, -60.0), point3(20.0, -400.0)},
        {"second at infinity", point3(900.0, -60.0), arma::vec3{0.1, -1.0, 0.0}},
        {"second at infinity, scaled", 3.0 * point3(900.0, -60.0), arma::vec3{-0.3, 3.0, 0.0}},
    };
    for (const auto& pts : points) {
      SCOPED_TRACE(pts.name);
      const LineFamilies fast = splitLineFamilies(m, pts.vp1, pts.vp2, half);
      const LineFamilies plain = plainSplit(m, pts.vp1, pts.vp2, half);
      EXPECT_TRUE(arma::all(arma::vectorise(fast.first == plain.first)));
      EXPECT_TRUE(arma::all(arma::vectorise(fast.second == plain.second)));
    }
  }
  const LineFamilies none = splitLineFamilies(arma::Mat<unsigned char>(), point3(900.0, -60.0), point3(20.0, -400.0));
  EXPECT_TRUE(none.first.is_empty());
}

}  // namespace
