// The learner: feature vectors against the search's scores, the oracle
// against exhaustive search, the folds against foldlist's rule, training's
// determinism and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/Tblr.h"
#include "learn/Folds.h"
#include "learn/LayoutFeatures.h"
#include "learn/StructuralSvm.h"
#include "scene/Presets.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"
#include "search/ExhaustiveSearch.h"
#include "search/NodeScorer.h"
#include "tests/support/Records.h"

namespace fieldpot {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using testsupport::randomRecord;

// Comparisons use kTolerance * (1 + |expected|), so the check is relative for large scores and
// falls back to an absolute 1e-12 near zero.
constexpr double kTolerance = 1e-12;

// Small synthetic records with a known truth: few rays, so that exhaustive
// search over every layout is quick.
Record smallScene(unsigned seed, bool hard) {
  ScenePreset preset = hard ? hardPreset() : defaultPreset();
  // The hard stadium through its partial views (rolled as the preset rolls):
  // today's fans cover their layouts, not yet those of its other kinds.
  if (hard) preset.camera.view = ViewKind::partial;
  SceneOptions options = preset.scene;
  options.rayCount = 24;
  options.minLayouts = 2000;
  // One seed drives both the camera roll and the scene options, so each seed gives one
  // reproducible record.
  options.seed = seed;
  return recordOf(makeScene(randomCamera(seed, preset.camera), options));
}

// Every proper layout of the record's search space, in the order top, bottom,
// left, right.
std::vector<arma::Col<long long>> allLayouts(const ImageFeat& feat) {
  // GetInitialTblr is reached through a const_cast and its result is copied into s, so the record
  // is only read. s holds first and last ray for top (0, 1), bottom (2, 3), left (4, 5) and right
  // (6, 7).
  const arma::Col<long long> s = const_cast<ImageFeat&>(feat).GetInitialTblr();
  std::vector<arma::Col<long long>> layouts;
  for (long long t = s(0); t <= s(1); ++t)
    for (long long b = s(2); b <= s(3); ++b)
      for (long long l = s(4); l <= s(5); ++l)
        for (long long r = s(6); r <= s(7); ++r) {
          // Each interval is collapsed to one ray (first == last). Only layouts with top above
          // bottom and left before right are kept. For example, with top 2..4 and bottom 9..11
          // every pairing passes the t < b test.
          if (t < b && l < r) layouts.push_back(arma::Col<long long>{t, t, b, b, l, l, r, r});
        }
  return layouts;
}

// Drawing from [-2, 2] gives weights of both signs, so the potentials that pick a maximum under
// positive weights and a minimum otherwise are both exercised.
arma::vec randomWeights(std::mt19937& rng) {
  std::uniform_real_distribution<double> weight(-2.0, 2.0);
  arma::vec w(kFeatureCount);
  for (double& x : w) x = weight(rng);
  return w;
}

std::vector<Record> smallScenes() {
  // One default record (seed 3) and two hard ones in partial view (seeds 5 and 8).
  return {smallScene(3, false), smallScene(5, true), smallScene(8, true)};
}

TEST(LayoutFeatures, WeightsTimesFeaturesIsTheSearchScoreForWeightsOfBothSigns) {
  std::mt19937 rng(20261213);
  for (const Record& record : smallScenes()) {
    const std::vector<arma::Col<long long>> layouts = allLayouts(record.feat);
    // Guards against a scene so small that the per-layout comparison would prove little.
    ASSERT_GT(layouts.size(), 100u);
    for (int draw = 0; draw < 4; ++draw) {
      const arma::vec w = randomWeights(rng);
      NodeScorer scorer(record.feat, weightsFromVector(w));
      for (const arma::Col<long long>& layout : layouts) {
        // Bound of a collapsed layout is the score of that single layout. Matching w . phi for
        // random signed w shows the score is linear in the weights.
        const double score = scorer.Bound(layout);
        EXPECT_NEAR(arma::dot(w, layoutFeatures(record.feat, layout)), score, kTolerance * (1 + std::abs(score)));
      }
    }
  }
}

TEST(LayoutFeatures, NoLayoutOfARecordFromAFieldDependsOnTheWeightsSigns) {
  for (const Record& record : smallScenes()) {
    for (const arma::Col<long long>& layout : allLayouts(record.feat)) {
      // The feature vector reproduces the score only where no potential switches rule with the
      // weight's sign. Generated scenes must never produce such a layout.
      ASSERT_FALSE(signDependent(record.feat, layout)) << layout.t();
    }
  }
}

TEST(LayoutFeatures, ADerivedRayBeforeItsBaseMakesTheVerticalLinesDependOnTheSign) {
  // The second horizontal derived ray below the third: the strip of vertical
  // lines 1 and 5 runs backwards, which a weight <= 0 reads as 0.
  testsupport::DerivedFractions fractions = testsupport::fieldFractions();
  fractions.hor = {0.1, 0.8, 0.2, 0.9};
  // The search space is a small 2..4 by 9..11 square on every side. The layout takes the outermost
  // rays, spanning the whole of it.
  const arma::Col<long long> space{2, 4, 9, 11, 2, 4, 9, 11};
  const ImageFeat feat = randomRecord(11, 13, space, fractions);
  const arma::Col<long long> layout{2, 2, 11, 11, 2, 2, 11, 11};
  EXPECT_TRUE(signDependent(feat, layout));
  Record record;
  record.feat = feat;
  record.truth = layout;
  EXPECT_EQ(trainingProblem(record),
            "the true layout (top 2, bottom 11, left 2, right 11) has potentials that depend on the weights' signs");
  // Nor does the oracle learn from such a layout when the search finds one.
  EXPECT_THAT([&] { mostViolatedLayout(record, arma::ones(kFeatureCount)); },
              ThrowsMessage<std::runtime_error>(HasSubstr("has potentials that depend on the weights' signs, which no "
                                                          "feature vector reproduces")));
}

TEST(LayoutFeatures, WeightVectorFollowsTheSchemaOrder) {
  const Weights hand = fieldWeights();
  const arma::vec v = weightVector(hand);
  ASSERT_EQ(v.n_elem, kFeatureCount);
  EXPECT_EQ(v(0), 0.5);
  EXPECT_EQ(v(2), -0.5);
  EXPECT_EQ(v(3), -0.5);
  EXPECT_EQ(arma::accu(v), 20.0);  // grass +0.5 +0.5 -0.5 -0.5, every other weight 1
  const Weights back = weightsFromVector(v);
  EXPECT_TRUE(arma::all(back.grass == hand.grass) && arma::all(back.verLines == hand.verLines) &&
              arma::all(back.horLines == hand.horLines) && arma::all(back.ellipsis == hand.ellipsis));
  EXPECT_FALSE(back.useLoss);
}

TEST(SeparationOracle, FindsWhatExhaustiveSearchOfScorePlusLossFinds) {
  std::mt19937 rng(7);
  for (const Record& record : smallScenes()) {
    // Delta(y) is taken relative to the truth: layoutLoss(y) - layoutLoss(truth). This makes the
    // truth's own Delta 0.
    const double truthLoss = layoutLoss(record.feat, *record.truth);
    for (int draw = 0; draw < 3; ++draw) {
      // Draw 0 uses zero weights, so the oracle then maximises the loss alone.
      const arma::vec w = draw == 0 ? arma::vec(kFeatureCount, arma::fill::zeros) : randomWeights(rng);
      const Separation found = mostViolatedLayout(record, w);
      // The maximum of Delta(y) + w . phi(y), layout by layout.
      double best = -std::numeric_limits<double>::infinity();
      for (const arma::Col<long long>& layout : allLayouts(record.feat)) {
        best = std::max(best, layoutLoss(record.feat, layout) - truthLoss +
                                  arma::dot(w, layoutFeatures(record.feat, layout)));
      }
      const double value = found.loss + arma::dot(w, found.features);
      EXPECT_NEAR(value, best, kTolerance * (1 + std::abs(best)));
      // The oracle must report the found layout's own feature vector, not just any vector that
      // gives the right value.
      EXPECT_TRUE(arma::all(found.features == layoutFeatures(record.feat, found.layout)));
      // The truth is a candidate: nothing violates less than it.
      EXPECT_GE(value, arma::dot(w, layoutFeatures(record.feat, *record.truth)) - kTolerance);
      // And the search the library offers agrees on the value.
      Weights weights = weightsFromVector(w);
      // With useLoss set, the test expects the exhaustive search's score to include the absolute
      // loss. Subtracting truthLoss puts it on the same footing as best.
      weights.useLoss = true;
      EXPECT_NEAR(ExhaustiveSearch(record.feat, weights).Run().score - truthLoss, best,
                  kTolerance * (1 + std::abs(best)));
    }
  }
}

std::vector<const Record*> pointers(const std::vector<Record>& records) {
  // trainWeights takes pointers, so the records vector must outlive the returned vector.
  std::vector<const Record*> out;
  for (const Record& r : records) out.push_back(&r);
  return out;
}

TEST(TrainWeights, SameRecordsGiveTheSameWeightsBitForBitWhateverTheThreads) {
  const std::vector<Record> records = smallScenes();
  TrainOptions options;
  options.C = 100;
  options.threads = 2;
  const arma::vec first = weightVector(trainWeights(pointers(records), options).weights);
  const arma::vec again = weightVector(trainWeights(pointers(records), options).weights);
  // Two 2-thread runs must agree bit for bit. The 1-thread run is only held to a relative 1e-9.
  options.threads = 1;
  const TrainResult single = trainWeights(pointers(records), options);
  const arma::vec one = weightVector(single.weights);
  for (arma::uword k = 0; k < kFeatureCount; ++k) {
    EXPECT_EQ(first(k), again(k)) << k;
    EXPECT_NEAR(first(k), one(k), 1e-9 * std::max(1.0, std::abs(first(k)))) << k;
  }
  EXPECT_GT(single.oracleCalls, 0u);
  EXPECT_GT(single.iterations, 0u);
  EXPECT_TRUE(first.is_finite());
  EXPECT_GT(arma::norm(first), 0.0);
}

TEST(TrainWeights, LearnedWeightsLowerTheTrainingRiskBelowZeroWeights) {
  // At w = 0 the risk is the mean over records of the largest Delta; the
  // solver's weights must do better on the same records.
  const std::vector<Record> records = smallScenes();
  double zeroRisk = 0.0;
  // At w = 0 the dot term vanishes, so each record's risk is the oracle's loss alone.
  for (const Record& record : records) zeroRisk += mostViolatedLayout(record, arma::zeros(kFeatureCount)).loss;
  zeroRisk /= static_cast<double>(records.size());
  TrainOptions options;
  options.C = 1000;
  const TrainResult result = trainWeights(pointers(records), options);
  double risk = 0.0;
  const arma::vec w = weightVector(result.weights);
  for (const Record& record : records) {
    const Separation s = mostViolatedLayout(record, w);
    // Hinge per record: Delta plus w . (phi(found) - phi(truth)). The truth itself gives 0 here,
    // so the maximum is never negative, which the final check relies on.
    risk += s.loss + arma::dot(w, s.features - layoutFeatures(record.feat, *record.truth));
  }
  risk /= static_cast<double>(records.size());
  EXPECT_LT(risk, zeroRisk);
  EXPECT_GE(risk, -kTolerance);
}

TEST(TrainWeights, RefusesWhatCannotTrain) {
  const std::vector<Record> records = smallScenes();
  Record noTruth = records[0];
  noTruth.truth.reset();
  Record outside = records[1];
  (*outside.truth)(0) = (*outside.truth)(1) = 1;
  const TrainOptions good;
  TrainOptions badC;
  // A NaN C is refused as not finite, and the message prints it as "nan".
  badC.C = std::nan("");
  TrainOptions noThreads;
  noThreads.threads = 0;
  struct Case {
    std::vector<const Record*> records;
    TrainOptions options;
    std::string message;
  } cases[] = {
      {{}, good, "trainWeights: no training records"},
      {{&records[0], &noTruth}, good, "trainWeights: record 2: no truth: a training record needs its true layout"},
      {{&outside}, good, "trainWeights: record 1: the true layout (top 1, bottom"},
      {{&records[0]}, badC, "trainWeights: C must be finite and positive, got nan"},
      {{&records[0]}, noThreads, "trainWeights: at least 1 thread is needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THAT([&] { trainWeights(c.records, c.options); }, ThrowsMessage<std::invalid_argument>(HasSubstr(c.message)));
  }
}

// Block size is round(n / k). The first k - 1 folds take one block each and the last takes the
// rest. For 17, 2: round(8.5) = 9 gives 9 and 8. For 10, 4: round(2.5) = 3 gives 3, 3, 3, 1. For
// 7, 2: round(3.5) = 4 gives 4 and 3.
TEST(Folds, BlocksOfRoundedSizeTheRestToTheLastFold) {
  struct Case {
    std::size_t n, k;
    std::vector<std::vector<std::size_t>> validation;
  } cases[] = {
      {17, 2, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}},  // foldlist's own split
      {10, 4, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9}}},
      {10, 3, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8, 9}}},
      {5, 5, {{0}, {1}, {2}, {3}, {4}}},
      {2, 2, {{0}, {1}}},
      {7, 2, {{0, 1, 2, 3}, {4, 5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " records, " + std::to_string(c.k) + " folds");
    const std::vector<Fold> folds = crossValidationFolds(c.n, c.k);
    ASSERT_EQ(folds.size(), c.k);
    for (std::size_t f = 0; f < c.k; ++f) {
      EXPECT_EQ(folds[f].validation, c.validation[f]);
      std::vector<std::size_t> train;
      for (std::size_t i = 0; i < c.n; ++i) {
        // The training set is the complement of the validation block, in ascending order.
        if (std::find(c.validation[f].begin(), c.validation[f].end(), i) == c.validation[f].end()) train.push_back(i);
      }
      EXPECT_EQ(folds[f].train, train);
    }
  }
}

TEST(Folds, EverySampleValidatesOnceWheneverASplitIsGiven) {
  for (std::size_t n = 2; n <= 40; ++n) {
    for (std::size_t k = 2; k <= n; ++k) {
      std::vector<Fold> folds;
      try {
        folds = crossValidationFolds(n, k);
      } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr("without validation records"));
        // Only when the blocks run out before the last fold.
        EXPECT_GE(static_cast<std::size_t>(std::round(double(n) / double(k))) * (k - 1), n);
        continue;
      }
      std::vector<int> seen(n, 0);
      for (const Fold& fold : folds) {
        EXPECT_FALSE(fold.validation.empty());
        EXPECT_FALSE(fold.train.empty());
        // Training and validation together account for every record exactly once per fold.
        EXPECT_EQ(fold.train.size() + fold.validation.size(), n);
        for (std::size_t i : fold.validation) ++seen[i];
      }
      EXPECT_EQ(seen, std::vector<int>(n, 1)) << n << " " << k;
    }
  }
}

TEST(Folds, RefusesTooFewFoldsMoreFoldsThanRecordsAndEmptyFolds) {
  struct Case {
    std::size_t n, k;
    const char* message;
  } cases[] = {
      {10, 1, "cross-validation needs at least 2 folds, got 1"},
      {10, 0, "cross-validation needs at least 2 folds, got 0"},
      {4, 5, "5 folds of 4 records: at most one fold per record"},
      {0, 2, "2 folds of 0 records: at most one fold per record"},
      {6, 4, "4 folds of 6 records: blocks of round(6 / 4) = 2 leave fold 4 without validation records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A plain string given to ThrowsMessage is compared for equality, so these messages must match
    // exactly, unlike the HasSubstr checks above.
    EXPECT_THAT([&] { crossValidationFolds(c.n, c.k); }, ThrowsMessage<std::invalid_argument>(c.message));
  }
}

}  // namespace
}  // namespace fieldpot
