/*
 * Tests `fitHomography`, which refines a starting field-to-image homography against a rendered
 * label image, and `answerConfidence`, which turns a fit's numbers into one score. Truth
 * homographies come from `cameraHomography` for two camera views. `labelsOf` renders their label
 * images with a fixed seed. `moved` builds a perturbed start by shifting the images of the field's
 * corners and refitting through the four correspondences. `largestGap` measures how far two
 * homographies disagree in pixels. The fits are then judged on acceptance, residuals, iterations,
 * found fraction and points in view, and bad options must throw `std::invalid_argument` with a
 * given message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "geometry/Camera.h"
#include "geometry/Homography.h"
#include "geometry/Labels.h"
#include "refine/Confidence.h"
#include "refine/HomographyFit.h"
#include "scene/Render.h"

using namespace fieldpot;

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr double kBackPixels = 0.5;    // a perturbed homography comes back to within this of the truth
constexpr double kStayPixels = 0.5;    // the truth moves no farther than this (the middle pixels are whole pixels)
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Row 0 holds x and row 1 holds y of the four field corners, in metres, on a 105 by 68 field.
const arma::mat kCorners{{0.0, 105.0, 105.0, 0.0}, {0.0, 0.0, 68.0, 68.0}};

arma::Mat<unsigned char> labelsOf(const arma::mat33& H) {
  // The generator is re-seeded on every call, so one homography always yields the same label
  // image.
  std::mt19937 gen(1);
  return labelImage(renderMaps(H, kWidth, kHeight, RenderOptions{}, gen));
}

// The largest distance, pixels, between the images of plane points under A
// and B, over a 1 m grid of the field where B puts them in the frame.
double largestGap(const arma::mat33& A, const arma::mat33& B) {
  double worst = 0.0;
  for (double x = 0.0; x <= 105.0; x += 1.0) {
    for (double y = 0.0; y <= 68.0; y += 1.0) {
      const arma::vec2 b = applyHomography(B, {x, y});
      // Points are kept only where B lands inside the frame, so the gap ignores field parts B puts
      // out of view.
      if (b(0) < 0 || b(0) > kWidth - 1 || b(1) < 0 || b(1) > kHeight - 1) continue;
      worst = std::max(worst, arma::norm(applyHomography(A, {x, y}) - b));
    }
  }
  return worst;
}

// H with the images of the field's corners moved by `moves` (2 x 4 pixels).
arma::mat33 moved(const arma::mat33& H, const arma::mat& moves) {
  arma::mat image(2, 4);
  // Each corner's image under H is shifted by its column of `moves`. Four point pairs then fix the
  // new homography.
  for (arma::uword c = 0; c < 4; ++c) image.col(c) = applyHomography(H, arma::vec2(kCorners.col(c))) + moves.col(c);
  return homographyFromPoints(kCorners, image);
}

struct Perturbation {
  const char* name;
  arma::mat moves;
};

// Each `moves` matrix has row 0 as x and row 1 as y pixel shifts, with one column per corner in
// the order of `kCorners`.
const Perturbation kPerturbations[] = {
    {"all corners 6 px right", {{6, 6, 6, 6}, {0, 0, 0, 0}}},
    {"all corners 5 px down", {{0, 0, 0, 0}, {5, 5, 5, 5}}},
    {"one corner 10 px off", {{10, 0, 0, 0}, {-6, 0, 0, 0}}},
    {"far corners 8 px apart", {{0, 0, 8, -8}, {0, 0, 0, 0}}},
    {"near corners 12 px in", {{12, -12, 0, 0}, {-4, -4, 0, 0}}},
    {"twisted", {{-5, 5, 5, -5}, {4, -4, 4, -4}}},
};

struct View {
  const char* name;
  Camera camera;
};

std::vector<View> views() {
  Camera turned;
  turned.pan = 0.35;
  turned.position = {20.0, -38.0, 35.0};
  turned.roll = 0.05;
  return {{"default", Camera{}}, {"turned and rolled", turned}};
}

TEST(HomographyFit, PerturbedTruthComesBack) {
  for (const View& view : views()) {
    SCOPED_TRACE(view.name);
    const arma::mat33 truth = cameraHomography(view.camera);
    const arma::Mat<unsigned char> labels = labelsOf(truth);
    for (const Perturbation& p : kPerturbations) {
      SCOPED_TRACE(p.name);
      const arma::mat33 start = moved(truth, p.moves);
      // This guard makes sure every perturbation starts more than 4 px off, so a fit that stays
      // put cannot pass the 0.5 px check.
      ASSERT_GT(largestGap(start, truth), 4.0);
      const HomographyFit fit = fitHomography(labels, start);
      EXPECT_TRUE(fit.accepted);
      EXPECT_LT(largestGap(fit.homography, truth), kBackPixels);
      EXPECT_LT(fit.residualAfter, fit.residualBefore);
      EXPECT_GT(fit.iterations, 0);
      EXPECT_GT(fit.found, 0.95);
    }
  }
}

TEST(HomographyFit, TruthStaysWhereItIs) {
  for (const View& view : views()) {
    SCOPED_TRACE(view.name);
    const arma::mat33 truth = cameraHomography(view.camera);
    // Starting from the truth, the fit may move it by no more than `kStayPixels`.
    const HomographyFit fit = fitHomography(labelsOf(truth), truth);
    EXPECT_LT(largestGap(fit.homography, truth), kStayPixels);
    EXPECT_LT(fit.residualBefore, 0.8);
    EXPECT_GT(fit.found, 0.99);
    EXPECT_GT(fit.pointsInView, 500);
  }
}

// An image without markings gives nothing to fit: the homography stays.
TEST(HomographyFit, NothingToFitKeepsTheHomography) {
  const arma::mat33 truth = cameraHomography(Camera{});
  arma::Mat<unsigned char> grass(kHeight, kWidth);
  grass.fill(label::kGrass);
  const HomographyFit fit = fitHomography(grass, truth);
  EXPECT_FALSE(fit.accepted);
  // The returned homography must equal the truth scaled so that its (2, 2) entry is 1, exactly,
  // since nothing was fitted.
  EXPECT_EQ(arma::abs(fit.homography - truth / truth(2, 2)).max(), 0.0);
  EXPECT_EQ(fit.found, 0.0);
  EXPECT_EQ(fit.iterations, 0);
}

TEST(HomographyFit, RefusesBadInput) {
  const arma::mat33 truth = cameraHomography(Camera{});
  const arma::Mat<unsigned char> labels(8, 8, arma::fill::zeros);
  FitOptions noCutoffs;
  noCutoffs.cutoffs.clear();
  FitOptions negative;
  negative.cutoffs = {10.0, -1.0};
  FitOptions noIterations;
  noIterations.maxIterations = 0;
  FitOptions tinyStep;
  tinyStep.step = 0.0;
  struct Case {
    const char* name;
    arma::Mat<unsigned char> labels;
    arma::mat33 H;
    FitOptions options;
    const char* message;
  };
  const Case cases[] = {
      {"empty", arma::Mat<unsigned char>(), truth, FitOptions{}, "fitHomography: the label image is empty"},
      {"singular", labels, arma::mat33(arma::fill::zeros), FitOptions{}, "fitHomography: "},
      {"no cut-offs", labels, truth, noCutoffs, "fitHomography: needs at least one cut-off"},
      {"negative cut-off", labels, truth, negative, "fitHomography: cut-offs must be positive pixels, got -1"},
      {"no iterations", labels, truth, noIterations, "fitHomography: needs at least 1 iteration, got 0"},
      {"step 0", labels, truth, tinyStep, "markingPoints: step must be a number of metres in 0.01..10, got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { fitHomography(c.labels, c.H, c.options); },
                ThrowsMessage<std::invalid_argument>(HasSubstr(c.message)));
  }
}

}  // namespace

namespace {

TEST(Confidence, FollowsTheFitsNumbers) {
  struct Case {
    const char* name;
    double found;
    double residual;
    int elements;
    bool accepted;
    double expected;
  };
  // found / (1 + (r / 2)^2) * min(1, elements / 4), worked by hand.
  const Case cases[] = {
      {"perfect", 1.0, 0.0, 12, true, 1.0},
      {"residual 2 px", 1.0, 2.0, 12, true, 0.5},
      {"half found, 1 px", 0.5, 1.0, 4, true, 0.4},
      {"two markings", 1.0, 0.0, 2, true, 0.5},
      {"nothing found", 0.0, 4.0, 0, false, 0.0},
      {"not accepted: the residual before counts", 0.9, 2.0, 8, false, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HomographyFit fit;
    fit.found = c.found;
    fit.accepted = c.accepted;
    // The residual that should not be read is set to 99, so reading the wrong one would drive the
    // score near 0 and fail.
    fit.residualAfter = c.accepted ? c.residual : 99.0;
    fit.residualBefore = c.accepted ? 99.0 : c.residual;
    fit.elementsFound = c.elements;
    fit.pointsInView = 100;
    EXPECT_NEAR(answerConfidence(fit), c.expected, 1e-12);
  }
  // A default fit has no points in view, and its score is expected to be exactly 0.
  EXPECT_EQ(answerConfidence(HomographyFit{}), 0.0);  // no point in view
}

TEST(Confidence, RightAnswersAreSureAndWrongOnesAreNot) {
  const arma::mat33 truth = cameraHomography(Camera{});
  const arma::Mat<unsigned char> labels = labelsOf(truth);
  // This start is the fit from the first perturbation, all corners 6 px right, which the earlier
  // test expects to come back.
  const double right = answerConfidence(fitHomography(labels, moved(truth, kPerturbations[0].moves)));
  // The field a third of the frame away: nothing of the model where drawn.
  const arma::mat shifted = arma::repmat(arma::vec2{400.0, 0.0}, 1, 4);
  const double wrong = answerConfidence(fitHomography(labels, moved(truth, shifted)));
  EXPECT_GT(right, 0.9);
  EXPECT_LT(wrong, 0.3);
}

}  // namespace
