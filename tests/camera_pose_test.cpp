#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "geometry/Camera.h"
#include "geometry/CameraPose.h"
#include "geometry/Homography.h"

using namespace fieldpot;

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kFocalShare = 0.005;    // focal within 0.5 %
constexpr double kAngle = 0.1 * kDegree;  // angles within 0.1 degree
constexpr double kMetres = 0.1;           // position within 0.1 m
constexpr double kSure = 0.9;             // confidence of a view that fixes the focal length
constexpr double kUnsure = 0.1;           // confidence of one that does not

// v turned by `angle` about the unit axis (Rodrigues; v is at right angles
// to the axis in every use here).
arma::vec3 turned(const arma::vec3& v, const arma::vec3& axis, double angle) {
  return std::cos(angle) * v + std::sin(angle) * arma::cross(axis, v) + (1 - std::cos(angle)) * arma::dot(axis, v) * axis;
}

// K [r1 r2 t] built here from the camera's description, not with Camera.cpp:
// a camera looking along +y is turned by pan towards +x, lowered by tilt,
// then its image turned clockwise by roll.
arma::mat33 homographyByHand(const Camera& c) {
  const arma::vec3 up{0.0, 0.0, 1.0};
  arma::vec3 forward = turned(arma::vec3{0.0, 1.0, 0.0}, up, -c.pan);
  arma::vec3 right = turned(arma::vec3{1.0, 0.0, 0.0}, up, -c.pan);
  forward = turned(forward, right, -c.tilt);
  right = turned(right, forward, -c.roll);
  const arma::vec3 down = arma::cross(forward, right);
  arma::mat33 R;
  R.row(0) = right.t();
  R.row(1) = down.t();
  R.row(2) = forward.t();
  const arma::mat33 K{{c.focal, 0.0, (c.width - 1) / 2.0}, {0.0, c.focal, (c.height - 1) / 2.0}, {0.0, 0.0, 1.0}};
  arma::mat33 E;
  E.col(0) = R.col(0);
  E.col(1) = R.col(1);
  E.col(2) = -R * c.position;
  const arma::mat33 H = K * E;
  return H / H(2, 2);
}

Camera cameraOf(double panDegrees, double tiltDegrees, double focal, double rollDegrees = 0.0) {
  Camera c;
  c.position = {30.0, -45.0, 18.0};
  c.pan = panDegrees * kDegree;
  c.tilt = tiltDegrees * kDegree;
  c.roll = rollDegrees * kDegree;
  c.focal = focal;
  return c;
}

struct RoundTrip {
  const char* name;
  double pan;
  double tilt;  // degrees below the horizontal
  double focal;
  double roll;
};

constexpr RoundTrip kRoundTrips[] = {
    {"pan 0, tilt 8, focal 1500", 0.0, 8.0, 1500.0, 0.0},
    {"pan 0, tilt 14, focal 5000", 0.0, 14.0, 5000.0, 0.0},
    {"pan 20, tilt 8, focal 5000", 20.0, 8.0, 5000.0, 0.0},
    {"pan 20, tilt 14, focal 1500", 20.0, 14.0, 1500.0, 0.0},
    {"pan -20, tilt 14, focal 1500, roll 3", -20.0, 14.0, 1500.0, 3.0},
    {"pan 20, tilt 8, focal 1500, roll -2", 20.0, 8.0, 1500.0, -2.0},
};

TEST(CameraPose, HandBuiltHomographyIsTheCamerasOwn) {
  for (const RoundTrip& trip : kRoundTrips) {
    SCOPED_TRACE(trip.name);
    const Camera c = cameraOf(trip.pan, trip.tilt, trip.focal, trip.roll);
    EXPECT_LT(arma::abs(homographyByHand(c) - cameraHomography(c)).max(), 1e-9 * arma::abs(cameraHomography(c)).max());
  }
}

TEST(CameraPose, RecoversTheCameraOfItsHomography) {
  for (const RoundTrip& trip : kRoundTrips) {
    SCOPED_TRACE(trip.name);
    const Camera truth = cameraOf(trip.pan, trip.tilt, trip.focal, trip.roll);
    const CameraPose pose = cameraOfHomography(homographyByHand(truth), truth.width, truth.height);
    EXPECT_NEAR(pose.camera.focal, truth.focal, kFocalShare * truth.focal);
    EXPECT_NEAR(pose.camera.pan, truth.pan, kAngle);
    EXPECT_NEAR(pose.camera.tilt, truth.tilt, kAngle);
    EXPECT_NEAR(pose.camera.roll, truth.roll, kAngle);
    EXPECT_LT(arma::norm(pose.camera.position - truth.position), kMetres);
    EXPECT_EQ(pose.camera.width, truth.width);
    EXPECT_EQ(pose.camera.height, truth.height);
    EXPECT_GT(pose.confidence, kSure);
    EXPECT_LE(pose.confidence, 1.0);
  }
}

TEST(CameraPose, HomographyOfTheFoundCameraIsTheGivenOne) {
  const Camera truth = cameraOf(20.0, 14.0, 1500.0, 3.0);
  const arma::mat33 H = homographyByHand(truth);
  const arma::mat33 back = cameraHomography(cameraOfHomography(H, truth.width, truth.height).camera);
  for (double x = 0.0; x <= 105.0; x += 35.0) {
    for (double y = 0.0; y <= 68.0; y += 34.0) {
      EXPECT_LT(arma::norm(applyHomography(back, {x, y}) - applyHomography(H, {x, y})), 1e-6);
    }
  }
}

// Scale and sign are no part of a homography: -3 H is the same view.
TEST(CameraPose, ScaleAndSignOfTheHomographyDoNotMatter) {
  const Camera truth = cameraOf(20.0, 8.0, 1500.0);
  const arma::mat33 H = homographyByHand(truth);
  const CameraPose pose = cameraOfHomography(-3.0 * H, truth.width, truth.height);
  EXPECT_NEAR(pose.camera.focal, truth.focal, kFocalShare * truth.focal);
  EXPECT_LT(arma::norm(pose.camera.position - truth.position), kMetres);
  EXPECT_GT(pose.camera.position(2), 0.0);
}

// Looking nearly straight down, the plane is all but parallel to the image
// and every focal length fits the homography about as well: the answer says
// so by its confidence.
TEST(CameraPose, NearlyDegenerateViewsHaveLowConfidence) {
  struct Case {
    const char* name;
    Camera camera;
  };
  Camera down = cameraOf(20.0, 89.8, 1500.0);
  down.position = {52.5, 34.0, 40.0};
  const Case cases[] = {{"looking straight down", down}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraPose pose = cameraOfHomography(homographyByHand(c.camera), c.camera.width, c.camera.height);
    EXPECT_LT(pose.confidence, kUnsure);
    EXPECT_GE(pose.confidence, 0.0);
    EXPECT_TRUE(std::isfinite(pose.camera.focal));
  }
}

TEST(CameraPose, ConfidenceFallsAsTheViewApproachesDegeneracy) {
  double last = 2.0;
  for (double tilt : {30.0, 60.0, 75.0, 84.0}) {
    SCOPED_TRACE(tilt);
    Camera c = cameraOf(20.0, tilt, 1500.0);
    c.position = {52.5, 34.0 - 40.0 / std::tan(tilt * kDegree) - 1.0, 40.0};
    const double confidence = cameraOfHomography(homographyByHand(c), c.width, c.height).confidence;
    EXPECT_LT(confidence, last);
    last = confidence;
  }
}

TEST(CameraPose, RefusesWhatIsNoHomography) {
  const arma::mat33 H = homographyByHand(cameraOf(20.0, 8.0, 1500.0));
  EXPECT_THAT([&] { cameraOfHomography(arma::mat33(arma::fill::zeros), 1280, 720); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("cameraOfHomography: ")));
  arma::mat33 broken = H;
  broken(0, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THAT([&] { cameraOfHomography(broken, 1280, 720); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("cameraOfHomography: ")));
  EXPECT_THAT([&] { cameraOfHomography(H, 0, 720); },
              ThrowsMessage<std::invalid_argument>(
                  "cameraOfHomography: the frame must be at least 1 x 1 pixels, got 0 x 720"));
  EXPECT_THAT([&] { cameraOfHomography(H, 1280, -1); },
              ThrowsMessage<std::invalid_argument>(
                  "cameraOfHomography: the frame must be at least 1 x 1 pixels, got 1280 x -1"));
}

}  // namespace
