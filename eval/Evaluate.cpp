/*
 * Scores a record's search against its truth: trueHomographyOf resolves the truth to one
 * homography, evaluationProblem says what blocks that, and evaluateRecord searches, optionally
 * refines, and compares the found homography by field metrics, marking errors and cameras, turning
 * failures to build the found homography or its marking errors into worst-case scores.
 */
#include "eval/Evaluate.h"

#include <limits>
#include <stdexcept>

#include "geometry/Layout.h"
#include "refine/RecordSearch.h"

namespace fieldpot {

std::optional<arma::mat33> trueHomographyOf(const Record& record) {
  // A stored homography is used even when a true layout is also present.
  if (record.homography) return record.homography;
  if (!record.truth || !record.geometry) return std::nullopt;
  try {
    return layoutHomography(record.geometry->rays, *record.truth);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::optional<std::string> evaluationProblem(const Record& record) {
  if (!record.geometry) return "no rays (the image size and the rays turn a layout into a homography)";
  if (!record.homography && !record.truth) {
    return "no truth: neither a homography nor a true layout (build the record with --homography to evaluate it)";
  }
  // Checked last: only a true layout can fail here, since a stored homography returns at once.
  if (!trueHomographyOf(record)) return "no truth: the true layout's rays do not meet in four points";
  return std::nullopt;
}

namespace {

// A found homography so near singular that it places no marking counts as
// the worst: every distance infinite, no marking within reach.
MarkingErrors markingsUnder(const arma::mat33& truth, const arma::mat33& found, const FieldMetrics& metrics,
                            int width, int height) {
  try {
    // Composed with the symmetry fieldMetrics chose, so markings are compared in the same reading
    // of the field as the metrics.
    return markingErrors(truth, found * symmetryMatrix(metrics.symmetry), width, height);
  } catch (const std::invalid_argument&) {
    MarkingErrors worst;
    // Only reprojection is set; every other field keeps its default.
    worst.reprojection = std::numeric_limits<double>::infinity();
    return worst;
  }
}

}  // namespace

RecordEvaluation evaluateRecord(const Record& record, const Weights& weights, const SearchOptions& options,
                                bool refine) {
  if (const std::optional<std::string> problem = evaluationProblem(record)) throw std::invalid_argument(*problem);
  // Has a value: evaluationProblem has just ruled out each case in which it is empty.
  const arma::mat33 truth = *trueHomographyOf(record);
  const int width = record.geometry->width;
  const int height = record.geometry->height;
  RecordEvaluation evaluation;
  RecordSearch search = searchRecord(record, weights, options);
  if (refine) fitAnswer(record, search);
  evaluation.result = search.result;
  try {
    // The found layout indexes the rays of the record the search ended on, which can differ from
    // `record`'s own.
    evaluation.found = layoutHomography(search.RecordOf(record).geometry->rays, evaluation.result.layout);
  } catch (const std::invalid_argument&) {
    // Parallel rays: no field to compare, the worst of every metric.
    evaluation.metrics.iouPart = 0.0;
    evaluation.metrics.iouWhole = 0.0;
    evaluation.metrics.projection.mean = std::numeric_limits<double>::infinity();
    // Returns before the fit, markings and cameras, so those stay empty or default even with
    // `refine`.
    return evaluation;
  }
  if (search.fit) {
    evaluation.fit = search.fit;
    // Taken from found before the swap below, so unrefined keeps the layout's own homography
    // whether or not the fit is accepted.
    evaluation.unrefined = evaluation.found;
    evaluation.unrefinedMetrics = fieldMetrics(truth, *evaluation.unrefined, width, height);
    evaluation.unrefinedMarkings =
        markingsUnder(truth, *evaluation.unrefined, evaluation.unrefinedMetrics, width, height);
    if (search.fit->accepted) evaluation.found = search.fit->homography;
  }
  evaluation.metrics = fieldMetrics(truth, *evaluation.found, width, height);
  evaluation.markings = markingsUnder(truth, *evaluation.found, evaluation.metrics, width, height);
  try {
    evaluation.camera = cameraOfHomography(*evaluation.found * symmetryMatrix(evaluation.metrics.symmetry), width,
                                           height);
    evaluation.trueCamera = cameraOfHomography(truth, width, height);
  } catch (const std::invalid_argument&) {
    // Either failure clears both, so camera and trueCamera are present together or not at all.
    evaluation.camera.reset();
    evaluation.trueCamera.reset();
  }
  return evaluation;
}

}  // namespace fieldpot
