/*
 * Prints and draws what a search found. printReport writes the found layout, its score, the work
 * done, the homography in each form of kHomographyForms, and the truth when the record has it.
 * printFitReport adds the refinement and the camera, and writePicture draws the PNG and returns
 * the line that names it. None of them changes the record or the result.
 */
#include "apps/SearchReport.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "apps/Texts.h"
#include "draw/Png.h"
#include "draw/SearchPicture.h"
#include "eval/Findings.h"
#include "geometry/CameraPose.h"
#include "refine/Confidence.h"

namespace fieldpot {

void printReport(const Record& record, const SearchResult& result, const Weights& weights,
                 const std::optional<arma::mat33>& fitted) {
  std::printf("found layout: %s\n", layoutText(result.layout).c_str());
  // An exact result beat every layout; otherwise the best open bound is printed, because a layout
  // the search cut short could still score up to it.
  if (result.exact) {
    std::printf("score: %.9g (exact: no layout scores higher)\n", result.score);
  } else {
    std::printf("score: %.9g (search cut short: no layout scores above %.9g, gap %.3g)\n", result.score,
                result.bestOpenBound, result.Gap());
  }
  std::printf("search: %zu nodes scored, %zu popped, %.3f s\n", result.nodesScored, result.nodesPopped, result.seconds);
  Findings findings = findingsOf(record, result.layout);
  // A fitted homography replaces the layout's own for printing only; the overlap with the truth
  // still comes from the layout's findings.
  if (fitted) findings.homography = fitted;
  // Empty when the record has no truth, or when the truth lies outside the search space; the two
  // cases are told apart below by record.truth.
  const std::optional<double> truthScore = truthScoreOf(record, weights);
  if (findings.homography) {
    for (const HomographyForm& form : kHomographyForms) {
      const arma::mat33 H = homographyIn(*findings.homography, form);
      std::printf("homography (%s):\n", form.text);
      for (arma::uword r = 0; r < 3; ++r) std::printf("  [%13.6g %13.6g %13.6g]\n", H(r, 0), H(r, 1), H(r, 2));
    }
  } else if (record.geometry) {
    std::printf("homography: none (%s)\n", findings.homographyProblem.c_str());
  }
  if (record.truth) std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  if (truthScore) {
    std::printf("true layout's score: %.9g (the found layout's: %.9g)\n", *truthScore, result.score);
  } else if (record.truth) {
    std::printf("true layout's score: none (the truth lies outside the search space)\n");
  }
  if (findings.overlap) std::printf("overlap with the truth: %.4f\n", *findings.overlap);
}

void printFitReport(const Record& searched, const RecordSearch& search) {
  if (search.fit) {
    const HomographyFit& fit = *search.fit;
    // fit.found is a fraction, printed as a percentage: 0.875 of 40 model points prints "87.5% of
    // 40".
    std::printf("refinement: %s, %d iterations, residual %.3f -> %.3f px, %.1f%% of %lld model points found\n",
                fit.accepted ? "accepted" : "not accepted (the layout's homography fits as well or better)",
                fit.iterations, fit.residualBefore, fit.residualAfter, 100.0 * fit.found, fit.pointsInView);
    std::printf("confidence: %.3f\n", answerConfidence(fit));
  }
  const Record& answered = search.RecordOf(searched);
  const std::optional<arma::mat33> H = answerHomography(searched, search);
  if (!H || !answered.geometry) return;
  CameraPose pose;
  // A homography that cameraOfHomography refuses with std::invalid_argument gets no camera line;
  // the rest of the report still stands.
  try {
    pose = cameraOfHomography(*H, answered.geometry->width, answered.geometry->height);
  } catch (const std::invalid_argument&) {
    return;
  }
  const Camera& c = pose.camera;
  // The angles are held in radians and printed in degrees.
  const double degree = arma::datum::pi / 180.0;
  std::printf("camera: focal %.1f px, pan %.2f, tilt %.2f, roll %.2f degrees, at (%.2f, %.2f, %.2f) m, "
              "focal confidence %.3f\n",
              c.focal, c.pan / degree, c.tilt / degree, c.roll / degree, c.position(0), c.position(1), c.position(2),
              pose.confidence);
}

std::string writePicture(const std::string& path, const Record& record, const arma::Col<long long>& found) {
  const SearchPicture picture = searchPicture(record, found);
  writePng(path, picture.canvas);
  return "wrote " + path + ": " + picture.shows;
}

}  // namespace fieldpot
