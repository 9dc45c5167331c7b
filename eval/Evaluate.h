#pragma once

#include <armadillo>
#include <optional>
#include <string>

#include "record/Record.h"
#include "geometry/FieldMetrics.h"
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
};

// Searches `record` with `weights` and `options` (refine/RecordSearch.h: a
// second search on denser rays where the record allows one) and scores the found layout
// against the truth under the field symmetry that fits it best
// (geometry/FieldMetrics.h, fieldMetrics). Throws std::invalid_argument with
// evaluationProblem's text for a record it cannot evaluate, and what the
// metrics throw (e.g. a true homography whose field misses the frame).
RecordEvaluation evaluateRecord(const Record& record, const Weights& weights, const SearchOptions& options = {});

}  // namespace fieldpot
