#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "eval/Summary.h"
#include "geometry/FieldMetrics.h"
#include "learn/StructuralSvm.h"
#include "record/Record.h"

namespace fieldpot {

// One fold of one C: trained on the fold's training records, its weights
// searched (exactly, no loss) on its validation records.
struct FoldValidation {
  double C = 0.0;
  std::size_t fold = 0;  // from 1
  std::size_t trainCount = 0;
  TrainResult training;
  std::vector<FieldMetrics> metrics;  // one per validation record
  MetricsSummary summary;
};

// One C over all folds: every record validated once.
struct CandidateValidation {
  double C = 0.0;
  MetricsSummary summary;  // over the validation records of all folds
};

struct CrossValidationResult {
  std::vector<FoldValidation> folds;  // C by C in the grid's order, then fold by fold
  std::vector<CandidateValidation> candidates;
  double chosenC = 0.0;
};

// Chooses C from `grid` by K-fold cross-validation (learn/Folds.h) over the
// records in their given order: the C whose weights give the highest mean
// IoU_part over all validation records (as eval computes it); among equal
// means the first in the grid. options.C is ignored; `onFold` is called after
// each fold when set.
//
// Throws std::invalid_argument as crossValidationFolds does, for an empty
// grid ("cross-validation needs at least one C"), and as trainWeights and
// evaluateRecord do.
CrossValidationResult crossValidate(const std::vector<const Record*>& records, std::size_t foldCount,
                                    const std::vector<double>& grid, const TrainOptions& options,
                                    const std::function<void(const FoldValidation&)>& onFold = {});

}  // namespace fieldpot
