// Scoring searches against the truth: the summary statistics, one record's
// evaluation through the field's symmetries, and `fieldsearch eval`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "eval/Evaluate.h"
#include "eval/EvaluateSet.h"
#include "eval/ResultJson.h"
#include "eval/Summary.h"
#include "featio/RecordFile.h"
#include "geometry/Layout.h"
#include "images/HomographyFile.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"
#include "refine/RecordSearch.h"
#include "search/BestFirstSearch.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;
using namespace fieldpot::testsupport;

namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SummariseValues, MeanAndMedianOfHandWorkedSets) {
  const struct {
    std::vector<double> values;
    double mean, median;
  } cases[] = {
      {{0.5}, 0.5, 0.5},
      {{3.0, 1.0, 2.0}, 2.0, 2.0},
      {{4.0, 1.0, 3.0, 2.0}, 2.5, 2.5},      // even count: mean of the two middle values
      {{0.0, 0.0, 0.0, 1.0}, 0.25, 0.0},
      {{1.0, kInf, 2.0}, kInf, 2.0},         // a record without a homography ranks last
  };
  for (const auto& c : cases) {
    const MetricSummary summary = summariseValues(c.values);
    EXPECT_EQ(summary.mean, c.mean);
    EXPECT_EQ(summary.median, c.median);
  }
  const MetricSummary none = summariseValues({});
  EXPECT_TRUE(std::isnan(none.mean));
  EXPECT_TRUE(std::isnan(none.median));
}

TEST(SummariseMetrics, SummarisesEachMetricOnItsOwn) {
  std::vector<FieldMetrics> metrics(3);
  const double part[] = {0.9, 0.5, 0.7}, whole[] = {0.1, 0.3, 0.2}, error[] = {2.0, 1.0, 6.0};
  for (int i = 0; i < 3; ++i) {
    metrics[i].iouPart = part[i];
    metrics[i].iouWhole = whole[i];
    metrics[i].projection.mean = error[i];
  }
  const MetricsSummary s = summariseMetrics(metrics);
  EXPECT_DOUBLE_EQ(s.iouPart.mean, 0.7);
  EXPECT_EQ(s.iouPart.median, 0.7);
  EXPECT_DOUBLE_EQ(s.iouWhole.mean, 0.2);
  EXPECT_EQ(s.iouWhole.median, 0.2);
  EXPECT_EQ(s.projectionError.mean, 3.0);
  EXPECT_EQ(s.projectionError.median, 2.0);
}

// A record whose truth is exactly the layout the search finds: whichever way
// the truth is given, and however the field's symmetries turn it, the found
// field is the true one.
TEST(EvaluateRecord, TheFoundLayoutAsTruthScoresOneOneZeroUnderEverySymmetry) {
  Record record = recordOf(makeScene(Camera{}));
  // The layout on the rays of the search's answer (a second search's,
  // refine/RecordSearch.h).
  const RecordSearch searched = searchRecord(record, fieldWeights());
  const arma::Col<long long> found = searched.result.layout;
  const arma::mat33 H = layoutHomography(searched.RecordOf(record).geometry->rays, found);
  for (const FieldSymmetry symmetry : kFieldSymmetries) {
    SCOPED_TRACE(symmetryName(symmetry));
    record.homography = arma::mat33(H * symmetryMatrix(symmetry));
    const RecordEvaluation e = evaluateRecord(record, fieldWeights());
    EXPECT_TRUE(arma::all(e.result.layout == found));
    ASSERT_TRUE(e.found.has_value());
    EXPECT_NEAR(e.metrics.iouPart, 1.0, 1e-9);
    EXPECT_NEAR(e.metrics.iouWhole, 1.0, 1e-9);
    EXPECT_NEAR(e.metrics.projection.mean, 0.0, 1e-6);
    EXPECT_EQ(e.metrics.symmetry, symmetry);  // the symmetry is its own inverse
  }
  // Without a homography the true layout stands for the truth; without
  // labels no second search runs, so the layout is on the record's rays.
  record.homography.reset();
  record.labels.reset();
  record.truth = searchRecord(record, fieldWeights()).result.layout;
  const RecordEvaluation e = evaluateRecord(record, fieldWeights());
  EXPECT_TRUE(arma::all(e.result.layout == *record.truth));
  EXPECT_NEAR(e.metrics.iouPart, 1.0, 1e-9);
  EXPECT_NEAR(e.metrics.projection.mean, 0.0, 1e-6);
}

// The scene's own camera is the truth: the found layout, a ray or so off,
// scores what the metrics give its homography against the camera's.
TEST(EvaluateRecord, ScoresTheFoundHomographyAgainstTheCamera) {
  // 420 rays spread over the frame as 200 once did alone (the rest reach
  // past it): the found layout lies as close to the camera's.
  SceneOptions options;
  options.rayCount = 420;
  const Scene scene = makeScene(Camera{}, options);
  const Record record = recordOf(scene);
  const RecordEvaluation e = evaluateRecord(record, fieldWeights());
  const RecordSearch searched = searchRecord(record, fieldWeights());
  ASSERT_TRUE(arma::all(e.result.layout == searched.result.layout));
  const FieldMetrics expected = fieldMetrics(
      scene.homography, layoutHomography(searched.RecordOf(record).geometry->rays, e.result.layout), 1280, 720);
  EXPECT_EQ(e.metrics.iouPart, expected.iouPart);
  EXPECT_EQ(e.metrics.iouWhole, expected.iouWhole);
  EXPECT_EQ(e.metrics.projection.mean, expected.projection.mean);
  EXPECT_GT(e.metrics.iouPart, 0.98);
  EXPECT_LT(e.metrics.projection.mean, 1.0);
}

// With refinement the found homography is the fitted one, scored as the
// layout's own is without it; the layout's numbers stay beside it, and the
// fit brings the answer nearer the camera on a clean scene.
TEST(EvaluateRecord, RefinementScoresTheFittedHomographyBesideTheLayouts) {
  const Scene scene = makeScene(Camera{});
  const Record record = recordOf(scene);
  const RecordEvaluation plain = evaluateRecord(record, fieldWeights());
  const RecordEvaluation fitted = evaluateRecord(record, fieldWeights(), {}, true);
  EXPECT_FALSE(plain.fit.has_value());
  ASSERT_TRUE(fitted.fit.has_value());
  ASSERT_TRUE(fitted.fit->accepted);
  EXPECT_TRUE(arma::all(plain.result.layout == fitted.result.layout));
  ASSERT_TRUE(fitted.unrefined && plain.found);
  EXPECT_TRUE(arma::approx_equal(*fitted.unrefined, *plain.found, "absdiff", 0.0));
  EXPECT_EQ(fitted.unrefinedMetrics.iouWhole, plain.metrics.iouWhole);
  EXPECT_TRUE(arma::approx_equal(*fitted.found, fitted.fit->homography, "absdiff", 0.0));
  const FieldMetrics expected = fieldMetrics(scene.homography, fitted.fit->homography, 1280, 720);
  EXPECT_EQ(fitted.metrics.iouWhole, expected.iouWhole);
  EXPECT_EQ(fitted.metrics.projection.mean, expected.projection.mean);
  const MarkingErrors markings = markingErrors(scene.homography, fitted.fit->homography, 1280, 720);
  EXPECT_EQ(fitted.markings.reprojection, markings.reprojection);
  EXPECT_EQ(fitted.unrefinedMarkings.reprojection, plain.markings.reprojection);
  EXPECT_GT(fitted.metrics.iouWhole, plain.metrics.iouWhole);
  EXPECT_LT(fitted.markings.reprojection, plain.markings.reprojection);
  EXPECT_LT(fitted.markings.reprojection, 1.0);
  EXPECT_EQ(fitted.markings.within[0], 1.0);
  // The cameras: the found one near the scene's.
  ASSERT_TRUE(fitted.camera && fitted.trueCamera);
  EXPECT_NEAR(fitted.trueCamera->camera.focal, scene.camera.focal, 1e-6 * scene.camera.focal);
  EXPECT_NEAR(fitted.camera->camera.focal, scene.camera.focal, 0.02 * scene.camera.focal);

  const nlohmann::json json = evaluationJson("x", fitted);
  for (const char* key : {"reprojectionError", "markingElements", "markingsWithin5px", "markingsWithin10px",
                          "markingsWithin20px", "camera", "trueCamera", "focalError", "refinement", "confidence",
                          "unrefined"}) {
    EXPECT_TRUE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["unrefined"]["iouWhole"].get<double>(), plain.metrics.iouWhole);
  const nlohmann::json without = evaluationJson("x", plain);
  for (const char* key : {"refinement", "confidence", "unrefined"}) EXPECT_FALSE(without.contains(key)) << key;
}

TEST(EvaluateRecord, RefusesRecordsWithoutTruthOrRays) {
  Record record = recordOf(makeScene(Camera{}));
  record.homography.reset();
  record.truth.reset();
  const char* const noTruth =
      "no truth: neither a homography nor a true layout (build the record with --homography to evaluate it)";
  EXPECT_EQ(evaluationProblem(record).value_or(""), noTruth);
  EXPECT_THAT([&] { evaluateRecord(record, fieldWeights()); }, ThrowsMessage<std::invalid_argument>(StrEq(noTruth)));
  record.geometry.reset();
  EXPECT_EQ(evaluationProblem(record).value_or(""),
            "no rays (the image size and the rays turn a layout into a homography)");
}

// A batch build item's result, byte for byte as batch writes it: keys in
// order, the layout count a double. The search space holds t 2..3, b 5..6
// (4 pairs) and l 2..4, r 7..9 (9 pairs): 36 layouts.
TEST(FrameRecordJson, DescribesTheRecordByteForByte) {
  Record record;
  record.feat.GetInitialTblr() = arma::Col<long long>{2, 3, 5, 6, 2, 4, 7, 9};
  record.geometry = ImageGeometry{};
  record.geometry->width = 64;
  record.geometry->height = 48;
  record.geometry->rays.first.count = 40;
  record.geometry->rays.second.count = 40;
  EXPECT_EQ(frameRecordJson(record).dump(),
            R"({"height":48,"layouts":36.0,"rays":40,"searchSpace":[2,3,5,6,2,4,7,9],"width":64})");
  record.truth = arma::Col<long long>{3, 3, 5, 5, 3, 3, 8, 8};
  EXPECT_EQ(frameRecordJson(record).dump(),
            R"({"height":48,"layouts":36.0,"rays":40,"searchSpace":[2,3,5,6,2,4,7,9],"truth":[3,3,5,5,3,3,8,8],)"
            R"("width":64})");
  record.geometry.reset();
  EXPECT_THAT([&] { frameRecordJson(record); },
              ThrowsMessage<std::invalid_argument>(StrEq("frameRecordJson: the record has no image geometry")));
}

// A set through the library call: records given and records loaded by name,
// each searched once in order, with the summary of their metrics.
TEST(EvaluateSet, EvaluatesEachItemInOrderAndSummarisesThem) {
  const auto scene = std::make_shared<const Record>(recordOf(makeScene(Camera{})));
  int loads = 0;
  SetEvaluationRequest request;
  request.items = {{"given", scene}, {"loaded.h5", nullptr}};
  request.load = [&](const std::string& name) {
    EXPECT_EQ(name, "loaded.h5");
    ++loads;
    return *scene;
  };
  std::vector<std::size_t> started, evaluated;
  SetEvaluationWatch watch;
  watch.starting = [&](std::size_t i) { started.push_back(i); };
  watch.evaluated = [&](std::size_t i, const RecordEvaluation&) { evaluated.push_back(i); };
  const SetEvaluation set = evaluateSet(request, watch);
  EXPECT_EQ(loads, 2);  // once to check, once to search
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(evaluated, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(set.names, (std::vector<std::string>{"given", "loaded.h5"}));
  const RecordEvaluation alone = evaluateRecord(*scene, fieldWeights());
  ASSERT_EQ(set.records.size(), 2u);
  for (const RecordEvaluation& e : set.records) {
    EXPECT_TRUE(arma::all(e.result.layout == alone.result.layout));
    EXPECT_EQ(e.metrics.iouPart, alone.metrics.iouPart);
  }
  const MetricsSummary expected = summariseMetrics({alone.metrics, alone.metrics});
  EXPECT_EQ(set.summary.iouPart.mean, expected.iouPart.mean);
  EXPECT_EQ(set.summary.projectionError.median, expected.projectionError.median);

  const nlohmann::json json = setEvaluationJson(set);
  EXPECT_EQ(json["count"], 2);
  EXPECT_EQ(json["records"][1]["record"], "loaded.h5");
  EXPECT_EQ(json["records"][0]["layout"], evaluationJson("given", alone)["layout"]);
  EXPECT_EQ(json["mean"]["iouPart"].get<double>(), expected.iouPart.mean);
  EXPECT_EQ(json["median"], summaryJson(expected)["median"]);
}

// One unusable record fails the set before any search, named as given.
TEST(EvaluateSet, RefusesTheSetBeforeSearchingAnyRecord) {
  auto good = std::make_shared<const Record>(recordOf(makeScene(Camera{})));
  Record bare = *good;
  bare.homography.reset();
  bare.truth.reset();
  SetEvaluationRequest request;
  request.items = {{"good", good}, {"bare.h5", nullptr}};
  request.load = [&](const std::string&) { return bare; };
  bool searched = false;
  SetEvaluationWatch watch;
  watch.starting = [&](std::size_t) { searched = true; };
  EXPECT_THAT([&] { evaluateSet(request, watch); },
              ThrowsMessage<std::invalid_argument>(StrEq(
                  "bare.h5: cannot evaluate: no truth: neither a homography nor a true layout (build the record "
                  "with --homography to evaluate it)")));
  EXPECT_FALSE(searched);
  // A load that fails is the set's failure, with the loader's message.
  request.load = [](const std::string& name) -> Record { throw std::runtime_error(name + ": cannot open"); };
  EXPECT_THAT([&] { evaluateSet(request, watch); }, ThrowsMessage<std::runtime_error>(StrEq("bare.h5: cannot open")));
  EXPECT_FALSE(searched);
}

class EvalCommandTest : public ScratchDirTest {
protected:
  ProgramResult Run(const std::string& args) const { return runProgram(FIELDSEARCH_PATH " " + args, dir_); }
};

TEST_F(EvalCommandTest, PrintsEachRecordThenTheMeanAndMedian) {
  // 120 rays: about as many over the frame as 60 once gave; with 60 the
  // noisy record's best layout now misses the field.
  ASSERT_EQ(Run("synth --rays 120 -o a.h5").status, 0);
  ASSERT_EQ(Run("synth --rays 120 --seed 3 -o b.h5").status, 0);
  ASSERT_EQ(Run("synth --rays 120 --seed 5 --noise 0.05 -o c.h5").status, 0);
  const ProgramResult json = Run("eval a.h5 b.h5 c.h5 --json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["records"].size(), 3u);
  EXPECT_EQ(report["count"], 3);
  std::vector<double> part;
  const char* const names[] = {"a.h5", "b.h5", "c.h5"};
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& r = report["records"][i];
    EXPECT_EQ(r["record"], names[i]);
    // Each record's numbers are those of its own evaluation here, refined as
    // eval refines by default.
    const RecordEvaluation e = evaluateRecord(loadRecord(dir_ + names[i]), fieldWeights(), {}, true);
    EXPECT_EQ(r["layout"].get<std::vector<long long>>(), arma::conv_to<std::vector<long long>>::from(e.result.layout));
    EXPECT_EQ(r["iouPart"].get<double>(), e.metrics.iouPart);
    EXPECT_EQ(r["iouWhole"].get<double>(), e.metrics.iouWhole);
    EXPECT_EQ(r["projectionError"].get<double>(), e.metrics.projection.mean);
    EXPECT_EQ(r["symmetry"], "identity");
    part.push_back(e.metrics.iouPart);
  }
  std::sort(part.begin(), part.end());
  EXPECT_DOUBLE_EQ(report["mean"]["iouPart"].get<double>(), (part[0] + part[1] + part[2]) / 3);
  EXPECT_EQ(report["median"]["iouPart"].get<double>(), part[1]);

  const ProgramResult text = Run("eval a.h5 b.h5 c.h5");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, ::testing::StartsWith("a.h5: top "));
  EXPECT_THAT(text.out, HasSubstr("\nb.h5: top "));
  EXPECT_THAT(text.out, HasSubstr(" (identity)\nmean over 3 records: IoU_part 0.9"));
  EXPECT_THAT(text.out, HasSubstr("\nmedian: IoU_part 0.9"));
}

TEST_F(EvalCommandTest, RefusesASetWithARecordWithoutTruthBeforeSearchingAny) {
  ASSERT_EQ(Run("synth --rays 60 -o a.h5").status, 0);
  SceneOptions options;
  options.rayCount = 60;
  Record bare = recordOf(makeScene(Camera{}, options));
  bare.truth.reset();
  bare.homography.reset();
  writeRecord(dir_ + "bare.h5", bare);
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"eval a.h5 bare.h5",
       "fieldsearch: bare.h5: cannot evaluate: no truth: neither a homography nor a true layout (build the record "
       "with --homography to evaluate it)\n"},
      {"eval a.h5 missing.h5", "fieldsearch: missing.h5: "},
      {"eval", "fieldsearch: records is required\n"},
      {"eval a.h5 --max-nodes -1", "fieldsearch: --max-nodes: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // nothing of a.h5 before the refusal
    EXPECT_THAT(r.err, ::testing::StartsWith(c.err));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

// run reports the found homography in the four conventions; they are one map.
TEST_F(EvalCommandTest, RunGivesTheHomographyInBothDirectionsAndUnits) {
  ASSERT_EQ(Run("synth --rays 60 -o a.h5").status, 0);
  const ProgramResult r = Run("run a.h5 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  auto matrix = [&](const char* key) {
    arma::mat33 H;
    for (arma::uword i = 0; i < 3; ++i)
      for (arma::uword j = 0; j < 3; ++j) H(i, j) = json["homographies"][key][i][j].get<double>();
    return H;
  };
  const arma::mat33 metres = matrix("planeToImageMetres");
  const arma::vec3 corner{105.0, 68.0, 1.0};  // the far corner, in metres and in yards
  const arma::vec3 cornerYards{115.0, 74.0, 1.0};
  const arma::vec3 pixel = metres * corner;
  for (const auto& [key, point, expected] :
       {std::tuple<const char*, arma::vec3, arma::vec3>{"planeToImageYards", cornerYards, pixel},
        {"imageToPlaneMetres", pixel, corner},
        {"imageToPlaneYards", pixel, cornerYards}}) {
    SCOPED_TRACE(key);
    const arma::vec3 mapped = matrix(key) * point;
    EXPECT_NEAR(mapped(0) / mapped(2), expected(0) / expected(2), 1e-6 * std::abs(expected(0) / expected(2)));
    EXPECT_NEAR(mapped(1) / mapped(2), expected(1) / expected(2), 1e-6 * std::abs(expected(1) / expected(2)));
  }
  for (const char* key : {"planeToImageMetres", "imageToPlaneMetres", "planeToImageYards", "imageToPlaneYards"}) {
    EXPECT_EQ(matrix(key)(2, 2), 1.0) << key;
  }
  const ProgramResult text = Run("run a.h5");
  for (const char* heading :
       {"\nhomography (field plane in metres to image pixels):\n", "\nhomography (image pixels to field plane in metres):\n",
        "\nhomography (115 x 74 yard template to image pixels):\n",
        "\nhomography (image pixels to 115 x 74 yard template):\n"}) {
    EXPECT_THAT(text.out, HasSubstr(heading));
  }
}

}  // namespace
