/*
 * Builds the JSON object for a finished training: the weights, serialized by weightsToJson and
 * parsed back into a JSON value, the chosen C, and the statistics written by addTraining. When
 * cross-validation ran, it adds one entry per fold result and one per candidate C. Each fold entry
 * gets its validation record indices by recomputing the split from recordCount.
 */
#include "learn/TrainingJson.h"

#include <vector>

#include "eval/ResultJson.h"
#include "learn/Folds.h"
#include "search/WeightsFile.h"

namespace fieldpot {

namespace {

// Used for both the top level and each fold entry, so both carry the same six statistic keys.
void addTraining(nlohmann::json& into, const TrainResult& t) {
  into["iterations"] = t.iterations;
  into["objective"] = t.objective;
  into["risk"] = t.risk;
  into["oracleCalls"] = t.oracleCalls;
  into["oracleSeconds"] = t.oracleSeconds;
  into["seconds"] = t.seconds;
}

}  // namespace

nlohmann::json trainingJson(const Training& training, std::size_t recordCount) {
  nlohmann::json json;
  json["weights"] = nlohmann::json::parse(weightsToJson(training.result.weights));
  json["C"] = training.C;
  addTraining(json, training.result);
  nlohmann::json folds = nlohmann::json::array();
  nlohmann::json candidates = nlohmann::json::array();
  if (training.crossValidation) {
    const CrossValidationResult& cv = *training.crossValidation;
    // cv.folds holds one result per candidate and fold, so 15 results over 3 candidates rebuild a
    // 5-fold split. The indices below are right only if this split equals the one the training
    // used.
    const std::vector<Fold> split = crossValidationFolds(recordCount, cv.folds.size() / cv.candidates.size());
    for (const FoldValidation& fold : cv.folds) {
      nlohmann::json entry = summaryJson(fold.summary);
      entry["C"] = fold.C;
      entry["fold"] = fold.fold;
      entry["trainCount"] = fold.trainCount;
      // fold.fold counts from 1, so one is subtracted to index split.
      entry["validation"] = split[fold.fold - 1].validation;
      entry["metrics"] = nlohmann::json::array();
      for (const FieldMetrics& m : fold.metrics) entry["metrics"].push_back(metricsJson(m));
      addTraining(entry, fold.training);
      folds.push_back(entry);
    }
    for (const CandidateValidation& candidate : cv.candidates) {
      nlohmann::json entry = summaryJson(candidate.summary);
      entry["C"] = candidate.C;
      candidates.push_back(entry);
    }
  }
  json["folds"] = folds;
  json["candidates"] = candidates;
  return json;
}

}  // namespace fieldpot
