// A training plan against the calls it stands for (crossValidate, then
// trainWeights with the chosen C), the stages it reports, and its refusals,
// all made before the first iteration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "learn/LayoutFeatures.h"
#include "learn/Training.h"
#include "learn/TrainingJson.h"
#include "search/WeightsFile.h"
#include "scene/Presets.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"

namespace fieldpot {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::ThrowsMessage;

// Hard synthetic records of few rays and layouts: each trains in
// milliseconds.
std::vector<Record> smallScenes() {
  ScenePreset preset = hardPreset();
  // The preset's partial views (rolled as it rolls): today's fans cover their
  // layouts, not yet those of its other kinds.
  preset.camera.view = ViewKind::partial;
  std::vector<Record> records;
  // Four seeds give four records; the fold counts and messages below, such as two training records
  // per fold, depend on that number.
  for (const unsigned seed : {3u, 5u, 8u, 13u}) {
    SceneOptions options = preset.scene;
    options.rayCount = 24;
    options.minLayouts = 2000;
    // The seed drives both the scene options and the camera, so each record is the same on every
    // run.
    options.seed = seed;
    records.push_back(recordOf(makeScene(randomCamera(seed, preset.camera), options)));
  }
  return records;
}

// The pointers point into records, which must outlive them and not grow while they are in use.
std::vector<const Record*> pointers(const std::vector<Record>& records) {
  std::vector<const Record*> out;
  for (const Record& r : records) out.push_back(&r);
  return out;
}

void expectSameWeights(const Weights& a, const Weights& b) {
  const arma::vec x = weightVector(a);
  const arma::vec y = weightVector(b);
  // Exact equality; streaming k names the feature whose weight differs.
  for (arma::uword k = 0; k < kFeatureCount; ++k) EXPECT_EQ(x(k), y(k)) << k;
}

TEST(Training, WithFoldsIsCrossValidateThenTrainWeightsWithTheChosenC) {
  const std::vector<Record> records = smallScenes();
  TrainingPlan plan;
  plan.folds = 2;
  plan.grid = {10, 1000};
  // One thread here and in the direct calls below, whose weights must match exactly.
  plan.threads = 1;
  // Each stage once, in the order it began; the folds and the choice heard
  // between them.
  std::vector<std::pair<double, std::size_t>> stages;
  std::vector<std::string> events;
  TrainingWatch watch;
  watch.progress = [&](const TrainingStage& stage, const TrainProgress&) {
    // Progress arrives many times per stage, so a stage is recorded only when its (C, fold) pair
    // changes.
    if (stages.empty() || stages.back() != std::make_pair(stage.C, stage.fold)) {
      stages.emplace_back(stage.C, stage.fold);
      events.push_back("stage");
    }
  };
  watch.fold = [&](const FoldValidation&) { events.push_back("fold"); };
  watch.chosen = [&](const CrossValidationResult&) { events.push_back("chosen"); };
  const Training training = runTraining(pointers(records), plan, watch);

  TrainOptions options;
  options.threads = 1;
  // The same records, folds and grid, computed directly, as the reference for the plan's result.
  const CrossValidationResult cv = crossValidate(pointers(records), 2, {10, 1000}, options);
  ASSERT_TRUE(training.crossValidation);
  EXPECT_EQ(training.C, cv.chosenC);
  EXPECT_EQ(training.crossValidation->chosenC, cv.chosenC);
  // Two values of C times two folds gives four fold results, in the order the stages ran.
  ASSERT_EQ(training.crossValidation->folds.size(), 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    expectSameWeights(training.crossValidation->folds[f].training.weights, cv.folds[f].training.weights);
  }
  options.C = cv.chosenC;
  expectSameWeights(training.result.weights, trainWeights(pointers(records), options).weights);

  // Stages run C by C and fold by fold; the final training on all records with the chosen C
  // reports fold 0.
  EXPECT_THAT(stages, ElementsAre(Pair(10, 1), Pair(10, 2), Pair(1000, 1), Pair(1000, 2), Pair(cv.chosenC, 0)));
  // Each fold's result follows its stage, the choice comes after all four, and the final training
  // starts last.
  EXPECT_THAT(events, ElementsAre("stage", "fold", "stage", "fold", "stage", "fold", "stage", "fold", "chosen",
                                  "stage"));
}

// A training's JSON holds what the training gave: the weights as a weights
// file holds them, C, each fold with its validation records and metrics, each
// candidate with its summary.
TEST(TrainingJson, HoldsTheWeightsTheFoldsAndTheCandidates) {
  const std::vector<Record> records = smallScenes();
  TrainingPlan plan;
  plan.folds = 2;
  plan.grid = {10, 1000};
  plan.threads = 1;
  const Training training = runTraining(pointers(records), plan);
  const nlohmann::json json = trainingJson(training, records.size());
  expectSameWeights(weightsFromJson(json["weights"].dump(), "json"), training.result.weights);
  EXPECT_EQ(json["C"], training.C);
  EXPECT_EQ(json["iterations"], training.result.iterations);
  EXPECT_EQ(json["oracleCalls"], training.result.oracleCalls);
  const CrossValidationResult& cv = *training.crossValidation;
  ASSERT_EQ(json["folds"].size(), cv.folds.size());
  for (std::size_t f = 0; f < cv.folds.size(); ++f) {
    SCOPED_TRACE(f);
    const nlohmann::json& fold = json["folds"][f];
    EXPECT_EQ(fold["C"], cv.folds[f].C);
    EXPECT_EQ(fold["fold"], cv.folds[f].fold);
    // Four records in two folds leave two records to train on in each fold.
    EXPECT_EQ(fold["trainCount"], 2);
    // Four records in two folds: the first validates records 0 and 1.
    const std::vector<std::size_t> validation =
        cv.folds[f].fold == 1 ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{2, 3};
    EXPECT_EQ(fold["validation"].get<std::vector<std::size_t>>(), validation);
    ASSERT_EQ(fold["metrics"].size(), 2u);
    // metrics holds one entry per validation record, so index 1 is the second record the fold
    // validated.
    EXPECT_EQ(fold["metrics"][1]["iouPart"], cv.folds[f].metrics[1].iouPart);
    EXPECT_EQ(fold["mean"]["iouWhole"], cv.folds[f].summary.iouWhole.mean);
    EXPECT_EQ(fold["iterations"], cv.folds[f].training.iterations);
  }
  ASSERT_EQ(json["candidates"].size(), 2u);
  // Candidates follow the grid's order, so index 1 is C = 1000.
  EXPECT_EQ(json["candidates"][1]["C"], 1000);
  EXPECT_EQ(json["candidates"][1]["median"]["projectionError"], cv.candidates[1].summary.projectionError.median);

  // Without folds there is nothing to list.
  TrainingPlan given;
  given.threads = 1;
  given.C = 100;
  const nlohmann::json alone = trainingJson(runTraining(pointers(records), given), records.size());
  EXPECT_EQ(alone["C"], 100);
  // An empty array, not null or missing.
  EXPECT_TRUE(alone["folds"].empty() && alone["folds"].is_array());
  EXPECT_TRUE(alone["candidates"].empty() && alone["candidates"].is_array());
}

TEST(Training, WithCIsTrainWeightsOnAllRecords) {
  const std::vector<Record> records = smallScenes();
  TrainingPlan plan;
  plan.C = 1000;
  std::vector<std::size_t> folds;
  TrainingWatch watch;
  watch.progress = [&](const TrainingStage& stage, const TrainProgress&) { folds.push_back(stage.fold); };
  const Training training = runTraining(pointers(records), plan, watch);
  // A plan with only C skips cross-validation, so there is no result for it.
  EXPECT_FALSE(training.crossValidation);
  EXPECT_EQ(training.C, 1000);
  TrainOptions options;
  options.C = 1000;
  const TrainResult expected = trainWeights(pointers(records), options);
  expectSameWeights(training.result.weights, expected.weights);
  // Each progress call reports fold 0, once per iteration, so the list holds as many zeros as the
  // direct training ran iterations.
  EXPECT_EQ(folds, std::vector<std::size_t>(expected.iterations, 0));
}

TEST(Training, RefusesBadInputBeforeTheFirstIteration) {
  const std::vector<Record> records = smallScenes();
  // Copies, so that the records the other cases use keep their truth and rays.
  Record noTruth = records[1];
  noTruth.truth.reset();
  noTruth.homography.reset();
  Record noRays = records[2];
  noRays.geometry.reset();
  const std::vector<const Record*> all = pointers(records);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Starts from a default plan and applies one change, so each case shows only what it alters.
  auto with = [](auto change) {
    TrainingPlan plan;
    change(plan);
    return plan;
  };
  // Record messages count from 1: in the third case the record without rays, in second place,
  // passes without folds, and the one without truth, in third place, is named.
  const struct {
    std::vector<const Record*> records;
    TrainingPlan plan;
    std::string message;
  } cases[] = {
      {{}, TrainingPlan{}, "training needs at least one record"},
      {{all[0], &noTruth}, TrainingPlan{}, "record 2: cannot train: no truth: a training record needs its true layout"},
      // Without folds a record is not validated: no rays is no obstacle.
      {{all[0], &noRays, &noTruth}, TrainingPlan{}, "record 3: cannot train: no truth: a training record needs its true layout"},
      {{all[0], all[1], &noRays}, with([](TrainingPlan& p) { p.folds = 2; }),
       "record 3: cannot validate: no rays (the image size and the rays turn a layout into a homography)"},
      {all, with([](TrainingPlan& p) { p.folds = 1; }), "cross-validation needs at least 2 folds, got 1"},
      {all, with([](TrainingPlan& p) { p.folds = 5; }), "5 folds of 4 records: at most one fold per record"},
      {all, with([](TrainingPlan& p) { p.folds = 2, p.grid = {}; }), "cross-validation needs at least one C"},
      {all, with([&](TrainingPlan& p) { p.folds = 2, p.grid = {10, nan}; }),
       "trainWeights: C must be finite and positive, got nan"},
      {all, with([](TrainingPlan& p) { p.folds = 2, p.grid = {10, -1e-20}; }),
       "trainWeights: C must be finite and positive, got -1e-20"},
      {all, with([](TrainingPlan& p) { p.C = std::numeric_limits<double>::infinity(); }),
       "trainWeights: C must be finite and positive, got inf"},
      {all, with([](TrainingPlan& p) { p.epsilon = 0; }), "trainWeights: epsilon must be finite and positive, got 0"},
      {all, with([](TrainingPlan& p) { p.threads = 0; }), "trainWeights: at least 1 thread is needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Neither callback may fire: every refusal must come before any training or fold work starts.
    bool heard = false;
    TrainingWatch watch;
    watch.progress = [&](const TrainingStage&, const TrainProgress&) { heard = true; };
    watch.fold = [&](const FoldValidation&) { heard = true; };
    // StrEq needs the whole message, so any added or dropped words fail the case.
    EXPECT_THAT([&] { runTraining(c.records, c.plan, watch); },
                ThrowsMessage<std::invalid_argument>(::testing::StrEq(c.message)));
    EXPECT_FALSE(heard);
  }
}

}  // namespace
}  // namespace fieldpot
