#pragma once

#include <armadillo>
#include <optional>
#include <string>

#include "record/Record.h"
#include "geometry/CameraPose.h"
#include "geometry/FieldMetrics.h"
#include "geometry/MarkingErrors.h"
#include "refine/HomographyFit.h"
#include "search/SearchOptions.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// The plane-to-image homography a record's truth gives: the record's own
// homography when it has one (frames built with --homography, synthetic
// scenes), else that of its true layout through its rays (a record made from
// a field mask), which is exact only to the nearest ray. Empty when the record
// has neither, or a true layout without rays.
std::optional<arma::mat33> trueHomographyOf(const Record& record);

// Why `record` cannot be evaluated, or empty when it can: it needs its rays
// (the image size and the found layout's homography) and a truth.
std::optional<std::string> evaluationProblem(const Record& record);

// One record's search, scored against its truth.
struct RecordEvaluation {
  SearchResult result;
  // The found layout's homography; empty when its rays do not meet in four
  // points (the metrics are then 0, 0 and +infinity).
  std::optional<arma::mat33> found;
  FieldMetrics metrics;
  // The model's markings under `found` (read under metrics.symmetry) against
  // the truth's; default (no points) without a homography.
  MarkingErrors markings;
  // With refinement asked for and possible (refine/RecordSearch.h,
  // fitAnswer): the fit, and the layout's own homography with its numbers.
  // `found` is then the fitted homography where the fit was accepted.
  std::optional<HomographyFit> fit;
  std::optional<arma::mat33> unrefined;
  FieldMetrics unrefinedMetrics;
  MarkingErrors unrefinedMarkings;
  // The cameras of `found` and of the truth (geometry/CameraPose.h), where
  // both are homographies of a camera above the plane.
  std::optional<CameraPose> camera;
  std::optional<CameraPose> trueCamera;
};

// Searches `record` with `weights` and `options` (refine/RecordSearch.h: a
// second search on denser rays where the record allows one) and scores the found layout
// against the truth under the field symmetry that fits it best
// (geometry/FieldMetrics.h, fieldMetrics); with `refine`, the answer's
// homography fitted to the record's labels first. Throws std::invalid_argument with
// evaluationProblem's text for a record it cannot evaluate, and what the
// metrics throw (e.g. a true homography whose field misses the frame).
RecordEvaluation evaluateRecord(const Record& record, const Weights& weights, const SearchOptions& options = {},
                                bool refine = false);

}  // namespace fieldpot
