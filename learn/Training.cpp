/*
 * Runs a whole training plan: every record and option is checked up front, then C is optionally
 * chosen by cross-validation, then the final weights are trained on all records. While this runs,
 * a shared TrainingStage is kept in step with which training is active, so that solver progress
 * can be tagged with its C and fold.
 */
#include "learn/Training.h"

#include <stdexcept>

#include "eval/Evaluate.h"
#include "learn/Folds.h"

namespace fieldpot {

namespace {

// Only C, threads and epsilon come from the plan; maxIterations keeps the TrainOptions default.
TrainOptions optionsOf(const TrainingPlan& plan, double C) {
  TrainOptions options;
  options.C = C;
  options.threads = plan.threads;
  options.epsilon = plan.epsilon;
  return options;
}

void checkPlan(const std::vector<const Record*>& records, const TrainingPlan& plan) {
  if (records.empty()) throw std::invalid_argument("training needs at least one record");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (const std::optional<std::string> problem = trainingSetProblem(*records[i], plan)) {
      throw std::invalid_argument("record " + std::to_string(i + 1) + ": " + *problem);
    }
  }
  if (!plan.folds) {
    checkTrainOptions(optionsOf(plan, plan.C));
    return;
  }
  // This call is made only for its checks; the folds it returns are discarded.
  crossValidationFolds(records.size(), *plan.folds);
  if (plan.grid.empty()) throw std::invalid_argument("cross-validation needs at least one C");
  // Every C of the grid is checked, since any of them may be trained with.
  for (const double C : plan.grid) checkTrainOptions(optionsOf(plan, C));
}

}  // namespace

std::optional<std::string> trainingSetProblem(const Record& record, const TrainingPlan& plan) {
  if (const std::optional<std::string> problem = trainingProblem(record)) return "cannot train: " + *problem;
  if (plan.folds) {
    if (const std::optional<std::string> problem = evaluationProblem(record)) return "cannot validate: " + *problem;
  }
  return std::nullopt;
}

Training runTraining(const std::vector<const Record*>& records, const TrainingPlan& plan,
                     const TrainingWatch& watch) {
  checkPlan(records, plan);
  Training training;
  training.C = plan.C;
  // Folds run C by C in the grid's order, then fold by fold: the stage
  // follows them by counting, as equal Cs may repeat in a grid.
  TrainingStage stage;
  TrainOptions options = optionsOf(plan, plan.C);
  if (watch.progress) {
    // The lambda reads `stage` by reference, so it always reports whichever training is running
    // when the solver calls it.
    options.progress = [&watch, &stage](const TrainProgress& p) { watch.progress(stage, p); };
  }
  if (plan.folds) {
    std::size_t next = 0;  // trainings of the folds begun
    auto begin = [&]() {
      // The counter maps to grid order, then fold order: with 3 folds, next = 5 gives grid[1] and
      // fold 3.
      stage.C = plan.grid[next / *plan.folds];
      stage.fold = next % *plan.folds + 1;
      ++next;
    };
    begin();
    training.crossValidation = crossValidate(records, *plan.folds, plan.grid, options, [&](const FoldValidation& fold) {
      if (watch.fold) watch.fold(fold);
      // Each fold's callback sets the stage for the next training; after the last fold the counter
      // equals grid size times folds and nothing advances.
      if (next < plan.grid.size() * *plan.folds) begin();
    });
    training.C = training.crossValidation->chosenC;
    if (watch.chosen) watch.chosen(*training.crossValidation);
  }
  // Fold 0 marks the final training on all records.
  stage = TrainingStage{training.C, 0};
  options.C = training.C;
  training.result = trainWeights(records, options);
  return training;
}

}  // namespace fieldpot
