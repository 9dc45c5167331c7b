#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "learn/CrossValidation.h"
#include "learn/StructuralSvm.h"
#include "record/Record.h"

namespace fieldpot {

// A whole training as fieldsearch train and the Python package's train() run
// it: C given, or chosen from a grid by K-fold cross-validation, then the
// weights trained on all records with that C.
struct TrainingPlan {
  // The features are small fractions, so useful weights need a large C
  // (docs/learning.md).
  double C = 1e4;                    // used when folds is not set
  std::optional<std::size_t> folds;  // set: C is chosen from grid by this many folds
  std::vector<double> grid{1e3, 1e4, 1e5, 1e6};
  unsigned threads = 2;
  double epsilon = 1e-3;
};

// Which training of a plan is running: its C, and its fold (from 1), or 0
// for the final training on all records.
struct TrainingStage {
  double C = 0.0;
  std::size_t fold = 0;
};

// What the caller hears while a plan runs, each when set.
struct TrainingWatch {
  std::function<void(const TrainingStage&, const TrainProgress&)> progress;  // after each solver iteration
  std::function<void(const FoldValidation&)> fold;                           // after each validated fold
  std::function<void(const CrossValidationResult&)> chosen;  // C chosen, before the final training
};

struct Training {
  std::optional<CrossValidationResult> crossValidation;  // when the plan has folds
  double C = 0.0;                                        // given or chosen
  TrainResult result;                                    // on all records with C
};

// Why `record` cannot be one of the plan's records, or nothing:
// "cannot train: <trainingProblem>", or, where cross-validation searches it
// against its truth, "cannot validate: <evaluationProblem>".
std::optional<std::string> trainingSetProblem(const Record& record, const TrainingPlan& plan);

// Runs the plan on the records, in their given order (the folds take them
// so). Everything is checked before any training, so that bad input fails at
// once and not after hours: throws std::invalid_argument "training needs at
// least one record", "record <i>: <trainingSetProblem>" (i from 1), as
// crossValidationFolds does for the folds, "cross-validation needs at least
// one C", and as checkTrainOptions does for C (each C of the grid), epsilon
// and threads. Then throws as trainWeights and crossValidate do.
Training runTraining(const std::vector<const Record*>& records, const TrainingPlan& plan,
                     const TrainingWatch& watch = {});

}  // namespace fieldpot
