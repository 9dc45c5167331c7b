/*
 * Picks C from a grid by K-fold cross-validation: for each C in grid order it trains on each
 * fold's training records, scores that fold's validation records with the learned weights and
 * reports the fold through `onFold`. The fold split is computed once and reused for every C, so
 * all candidates see the same records.
 */
#include "learn/CrossValidation.h"

#include <stdexcept>

#include "eval/Evaluate.h"
#include "learn/Folds.h"

namespace fieldpot {

CrossValidationResult crossValidate(const std::vector<const Record*>& records, std::size_t foldCount,
                                    const std::vector<double>& grid, const TrainOptions& options,
                                    const std::function<void(const FoldValidation&)>& onFold) {
  // The folds are built before the grid is checked, so a bad fold count throws before an empty
  // grid does.
  const std::vector<Fold> folds = crossValidationFolds(records.size(), foldCount);
  if (grid.empty()) throw std::invalid_argument("cross-validation needs at least one C");
  CrossValidationResult result;
  for (const double C : grid) {
    TrainOptions foldOptions = options;
    foldOptions.C = C;
    // This collects the metrics of every fold for this C, so the candidate summary covers each
    // record exactly once.
    std::vector<FieldMetrics> all;
    for (std::size_t f = 0; f < folds.size(); ++f) {
      std::vector<const Record*> train;
      for (const std::size_t i : folds[f].train) train.push_back(records[i]);
      FoldValidation fold;
      fold.C = C;
      fold.fold = f + 1;
      fold.trainCount = train.size();
      fold.training = trainWeights(train, foldOptions);
      for (const std::size_t i : folds[f].validation) {
        fold.metrics.push_back(evaluateRecord(*records[i], fold.training.weights).metrics);
      }
      fold.summary = summariseMetrics(fold.metrics);
      all.insert(all.end(), fold.metrics.begin(), fold.metrics.end());
      if (onFold) onFold(fold);
      result.folds.push_back(std::move(fold));
    }
    result.candidates.push_back(CandidateValidation{C, summariseMetrics(all)});
  }
  // This is never empty here, because an empty grid has already thrown.
  const CandidateValidation* best = &result.candidates.front();
  for (const CandidateValidation& candidate : result.candidates) {
    // Only a strictly higher mean replaces the current best, so among equal means the first C in
    // the grid wins.
    if (candidate.summary.iouPart.mean > best->summary.iouPart.mean) best = &candidate;
  }
  result.chosenC = best->C;
  return result;
}

}  // namespace fieldpot
