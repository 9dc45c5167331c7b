#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "geometry/Camera.h"
#include "geometry/FieldModel.h"
#include "geometry/Labels.h"
#include "geometry/MarkingErrors.h"
#include "geometry/MarkingPoints.h"

using namespace fieldpot;

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr double kOnMarking = 1e-9;  // metres
constexpr double kPixel = 1e-9;

// Distance of p from the marking named `element`: along-x and along-y
// segments first, then the circle and the two arcs (the order of the names).
double offMarking(const arma::vec2& p, int element) {
  const int alongX = static_cast<int>(field::kAlongX.size());
  const int alongY = static_cast<int>(field::kAlongY.size());
  if (element < alongX) {
    const field::Segment& s = field::kAlongX[element];
    if (p(0) < s.from - kOnMarking || p(0) > s.to + kOnMarking) return 1.0;
    return std::abs(p(1) - s.at);
  }
  if (element < alongX + alongY) {
    const field::Segment& s = field::kAlongY[element - alongX];
    if (p(1) < s.from - kOnMarking || p(1) > s.to + kOnMarking) return 1.0;
    return std::abs(p(0) - s.at);
  }
  const field::Arc& a = element == alongX + alongY ? field::kCircle : field::kArcs[element - alongX - alongY - 1];
  if (p(0) < a.minX - kOnMarking || p(0) > a.maxX + kOnMarking) return 1.0;
  return std::abs(std::hypot(p(0) - a.cx, p(1) - a.cy) - a.radius);
}

TEST(MarkingPoints, EveryPointLiesOnItsMarkingWithItsClass) {
  for (double step : {0.5, 2.0, 10.0}) {
    SCOPED_TRACE(step);
    const MarkingPoints marks = markingPoints(step);
    ASSERT_EQ(marks.names.size(), 20u);
    EXPECT_EQ(marks.names[0], "y=0 x=0..105");
    EXPECT_EQ(marks.names[16], "x=52.5 y=0..68");
    EXPECT_EQ(marks.names[17], "circle");
    EXPECT_EQ(marks.names[19], "arc 2");
    ASSERT_EQ(marks.label.size(), marks.points.n_cols);
    ASSERT_EQ(marks.element.size(), marks.points.n_cols);
    std::set<int> seen;
    for (arma::uword i = 0; i < marks.points.n_cols; ++i) {
      const int e = marks.element[i];
      seen.insert(e);
      EXPECT_LT(offMarking(marks.points.col(i), e), kOnMarking) << "point " << i;
      const unsigned char expected = e < 17 ? label::kMarking : e == 17 ? label::kCircle : label::kArc;
      EXPECT_EQ(marks.label[i], expected) << "point " << i;
      // Neighbours on one marking lie at most a step apart.
      if (i > 0 && marks.element[i - 1] == e) {
        EXPECT_LE(arma::norm(marks.points.col(i) - marks.points.col(i - 1)), step + 1e-9);
      }
    }
    EXPECT_EQ(seen.size(), 20u);
  }
  // The touchline y = 0 at 0.5 m: 211 points from x = 0 to 105.
  const MarkingPoints marks = markingPoints(0.5);
  EXPECT_EQ(std::count(marks.element.begin(), marks.element.end(), 0), 211);
}

TEST(MarkingPoints, RefusesStepsOutOfRange) {
  for (double step : {0.0, 0.005, 10.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THAT([&] { markingPoints(step); },
                ThrowsMessage<std::invalid_argument>(HasSubstr("markingPoints: step must be a number of metres in 0.01..10, got ")));
  }
}

// A found homography that is the true one followed by a shift of the image
// puts every point exactly that far off.
TEST(MarkingErrors, AShiftedImageIsOffByTheShiftEverywhere) {
  const Camera camera;
  const arma::mat33 truth = cameraHomography(camera);
  struct Case {
    double dx, dy;
    std::array<double, 3> within;
  };
  const Case cases[] = {{0, 0, {1, 1, 1}}, {3, 3.9, {1, 1, 1}}, {6, 0, {0, 1, 1}}, {0, -15, {0, 0, 1}}, {30, 0, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    SCOPED_TRACE(c.dy);
    const arma::mat33 shift{{1, 0, c.dx}, {0, 1, c.dy}, {0, 0, 1}};
    const MarkingErrors e = markingErrors(truth, -2.0 * shift * truth, camera.width, camera.height);
    EXPECT_NEAR(e.reprojection, std::hypot(c.dx, c.dy), kPixel);
    EXPECT_GT(e.points, 500);
    EXPECT_GE(e.elements, 15);  // the default view shows nearly every marking
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.within[k], c.within[k]) << kMarkingWithin[k];
  }
}

TEST(MarkingErrors, PointsBehindTheFoundCameraMakeTheErrorInfinite) {
  const Camera camera;
  const arma::mat33 truth = cameraHomography(camera);
  // A camera standing on the field, looking at the centre: the near
  // touchline, in the true view, lies behind it.
  Camera inside = camera;
  inside.position = {52.5, 20.0, 5.0};
  inside.pan = 0.0;
  inside.tilt = 0.1;
  const MarkingErrors e = markingErrors(truth, cameraHomography(inside), camera.width, camera.height);
  EXPECT_TRUE(std::isinf(e.reprojection));
}

TEST(MarkingErrors, RefusesBadInput) {
  const arma::mat33 H = cameraHomography(Camera{});
  EXPECT_THAT([&] { markingErrors(H, H, 0, 720); },
              ThrowsMessage<std::invalid_argument>("markingErrors: the frame must be at least 1 x 1 pixels, got 0 x 720"));
  EXPECT_THAT([&] { markingErrors(arma::mat33(arma::fill::zeros), H, 1280, 720); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("markingErrors: ")));
  arma::mat33 broken = H;
  broken(1, 1) = std::numeric_limits<double>::infinity();
  EXPECT_THAT([&] { markingErrors(H, broken, 1280, 720); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("markingErrors: ")));
}

}  // namespace
