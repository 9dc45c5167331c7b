// Runs the built fieldsearch end to end on small synthetic records, checks
// what it reports against searches made here, and checks its error exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "featio/RecordFile.h"
#include "geometry/Layout.h"
#include "search/BestFirstSearch.h"
#include "scene/Scene.h"
#include "search/ExhaustiveSearch.h"
#include "tests/support/Numbers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testsupport;
using RunResult = ProgramResult;

constexpr double kPixelTolerance = 1e-6;  // homography entries, relative
constexpr int kError = 2;

class FieldsearchTest : public ScratchDirTest {
protected:
  // Runs the tool in the scratch directory with `args`; neither its input nor
  // its outputs are a terminal.
  RunResult Run(const std::string& args) const { return runProgram(FIELDSEARCH_PATH " " + args, dir_); }

  // A synthetic record of 40 rays per vanishing point and 2401 layouts,
  // small enough for exhaustive search.
  std::string SmallRecord() const {
    const RunResult r = Run("synth -o small.h5 --rays 40 --layouts 2000");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith("wrote small.h5: 40 x 40 cells\n"));
    return dir_ + "small.h5";
  }
};

// A failed run: exit status 2, nothing on stdout, one line on stderr.
void expectError(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.status, kError);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line + "\n");
}

TEST_F(FieldsearchTest, RunReportsTheOptimumWithItsHomographyAndOverlap) {
  const std::string path = SmallRecord();
  const RunResult r = Run("run small.h5 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress where stderr is no terminal
  const nlohmann::json json = nlohmann::json::parse(r.out);

  Record record = loadRecord(path);
  const SearchResult all = ExhaustiveSearch(record.feat, fieldWeights()).Run();
  EXPECT_NEAR(json["score"].get<double>(), all.score, kScoreTolerance);
  EXPECT_TRUE(json["exact"].get<bool>());
  EXPECT_EQ(json["bestOpenBound"].get<double>(), json["score"].get<double>());
  EXPECT_GT(json["nodesScored"].get<std::size_t>(), json["nodesPopped"].get<std::size_t>());
  EXPECT_GE(json["seconds"].get<double>(), 0.0);

  const arma::Col<long long> layout(json["layout"].get<std::vector<long long>>());
  ASSERT_EQ(layout.n_elem, 8u);
  arma::Col<long long> scored = layout;
  EXPECT_NEAR(NodeScorer(record.feat, fieldWeights()).Bound(scored), all.score, kScoreTolerance);
  EXPECT_EQ(json["truth"].get<std::vector<long long>>(), arma::conv_to<std::vector<long long>>::from(*record.truth));
  EXPECT_NEAR(json["overlap"].get<double>(),
              layoutOverlap(record.geometry->rays, layout, *record.truth, record.geometry->width,
                            record.geometry->height),
              kScoreTolerance);
  const arma::mat33 H = layoutHomography(record.geometry->rays, layout);
  ASSERT_EQ(json["homography"].size(), 3u);
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j)
      EXPECT_NEAR(json["homography"][i][j].get<double>(), H(i, j), kPixelTolerance * std::max(1.0, std::abs(H(i, j))));
}

TEST_F(FieldsearchTest, RunTakesWeightsFromJsonAndTextFilesAndTheLossSwitch) {
  const std::string path = SmallRecord();
  Write("grass.json", R"({"grass": [2, 1, -1, -0.5], "verLines": [0, 0, 0, 0, 0, 0, 0],
                         "horLines": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "ellipsis": [0, 0, 0]})");
  Write("lines.txt",
        "# lines and ellipses only\n"
        "0 0 0 0\n"
        "1, 1, 1, 1, 1, 1, 1\n"
        "\n"
        "1 1 1 1 1 1 1 1 1 1  # horizontal lines\n"
        "0.5 0.5 0.5\n"
        "loss\n");
  Weights grass;
  grass.grass = {2, 1, -1, -0.5};
  Weights lines;
  lines.verLines.fill(1.0);
  lines.horLines.fill(1.0);
  lines.ellipsis.fill(0.5);
  lines.useLoss = true;
  Weights fieldWithLoss = fieldWeights();
  fieldWithLoss.useLoss = true;
  Weights grassWithLoss = grass;
  grassWithLoss.useLoss = true;
  const struct {
    const char* args;
    Weights weights;
  } cases[] = {
      {"--weights grass.json", grass},
      {"--weights lines.txt", lines},
      {"--loss", fieldWithLoss},
      {"--weights grass.json --loss", grassWithLoss},
  };
  Record record = loadRecord(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(std::string("run small.h5 --json ") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const double expected = ExhaustiveSearch(record.feat, c.weights).Run().score;
    EXPECT_NEAR(nlohmann::json::parse(r.out)["score"].get<double>(), expected, kScoreTolerance);
  }
}

TEST_F(FieldsearchTest, RunPrintsAReportAndDrawsThePicture) {
  SmallRecord();
  const RunResult r = Run("run small.h5 --png found.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("search space: top 5..11, bottom 26..32, left 3..9, right 32..38 (2401 layouts)\n"
                                "found layout: top "));
  EXPECT_THAT(r.out, HasSubstr("(exact: no layout scores higher)\n"));
  EXPECT_THAT(r.out, HasSubstr("homography (field plane in metres to image pixels):\n"));
  EXPECT_THAT(r.out, HasSubstr("true layout:  top 8, bottom 29, left 6, right 35\noverlap with the truth: 0."));
  EXPECT_THAT(r.out, HasSubstr("wrote found.png\n"));
  EXPECT_EQ(readFile(dir_ + "found.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(FieldsearchTest, CheckFindsBothSearchesAgree) {
  SmallRecord();
  const RunResult r = Run("check small.h5 --loss");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("best-first: top "));
  EXPECT_THAT(r.out, HasSubstr("\nexhaustive: top "));
  EXPECT_THAT(r.out, HasSubstr(", 2401 layouts scored, "));
  EXPECT_THAT(r.out, ::testing::EndsWith("\nagree\n"));
}

TEST_F(FieldsearchTest, CheckRefusesARecordTooBigForExhaustiveSearch) {
  const std::string path = SmallRecord();
  expectError(Run("check small.h5 --max-layouts 2400"),
              "fieldsearch: small.h5: 2401 layouts, more than the 2400 that check searches exhaustively "
              "(see --max-layouts)");
}

TEST_F(FieldsearchTest, DemoSearchesTheDefaultSceneAndDrawsIt) {
  const RunResult r = Run("demo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Scene scene = makeScene(Camera{});
  const std::string truth = "true layout:  top " + std::to_string(scene.truth(0)) + ", bottom " +
                            std::to_string(scene.truth(2)) + ", left " + std::to_string(scene.truth(4)) +
                            ", right " + std::to_string(scene.truth(6)) + "\n";
  EXPECT_THAT(r.out, StartsWith("scene: the default camera, 200 rays per vanishing point\n"));
  for (const std::string& part : {std::string("\nfound layout: top "), std::string("(exact: no layout scores higher)"),
                                  std::string(" nodes scored, "), std::string("\nhomography (field plane"), truth,
                                  std::string("\noverlap with the truth: 0.9"),
                                  std::string("\nwrote fieldsearch-demo.png: ")}) {
    EXPECT_THAT(r.out, HasSubstr(part));
  }
  EXPECT_EQ(readFile(dir_ + "fieldsearch-demo.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  const RunResult elsewhere = Run("demo --png other.png");
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "other.png"));
}

TEST_F(FieldsearchTest, ErrorsExitWithOneLineOnStderr) {
  const std::string path = SmallRecord();
  Record bare = loadRecord(path);
  bare.geometry.reset();
  writeRecord(dir_ + "bare.h5", bare);
  // The right ray may reach ray 40, the tables' last: the lines potential
  // reads the cells on both sides of a candidate ray.
  Record edge = loadRecord(path);
  arma::Col<long long>& tblr = edge.feat.GetInitialTblr();
  tblr(7) = 40;
  const arma::uword left = static_cast<arma::uword>(tblr(5) - tblr(4) + 1);
  const arma::uword right = static_cast<arma::uword>(tblr(7) - tblr(6) + 1);
  edge.feat.GetVerRayPos().zeros(left, right, 5);
  edge.feat.GetVerRayPosEllipsis().zeros(left, right, 8);
  writeRecord(dir_ + "edge.h5", edge);
  Write("short.json", R"({"grass": [1, 1, -1], "verLines": [], "horLines": [], "ellipsis": []})");
  Write("typo.json", R"({"grass": [1, 1, -1, -1], "verlines": [1, 1, 1, 1, 1, 1, 1]})");
  Write("broken.json", R"({"grass": [1, 1, -1, -1)");
  Write("word.txt", "1 1 -1 -1\n1 1 1 x 1 1 1\n");
  Write("three.txt", "1 1 -1 -1\n1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1\n");
  Write("text.h5", "not a record\n");
  const struct {
    const char* args;
    std::string line;
  } cases[] = {
      {"", "fieldsearch: a command is needed: demo, synth, run or check (see --help)"},
      {"frob small.h5", "fieldsearch: unknown command \"frob\"; the commands are demo, synth, run and check"},
      {"run", "fieldsearch: record is required"},
      {"synth", "fieldsearch: --output is required"},
      {"run small.h5 --frob", "fieldsearch: The following argument was not expected: --frob"},
      {"synth -o x.h5 --rays 3", "fieldsearch: --rays: Value 3 not in range 4 to 8192"},
      {"run missing.h5", "fieldsearch: missing.h5: cannot open: No such file or directory"},
      {"run text.h5", "fieldsearch: text.h5: not an HDF5 file"},
      {"run small.h5 --weights none.json", "fieldsearch: none.json: cannot open: No such file or directory"},
      {"run small.h5 --weights short.json", "fieldsearch: short.json: grass: expected 4 weights, got 3"},
      {"run small.h5 --weights typo.json", "fieldsearch: typo.json: unknown key \"verlines\""},
      {"run small.h5 --weights word.txt", "fieldsearch: word.txt: line 2: \"x\" is not a number"},
      {"run small.h5 --weights three.txt",
       "fieldsearch: three.txt: ellipsis: missing (expected four lines of weights)"},
      {"check small.h5 --weights short.json", "fieldsearch: short.json: grass: expected 4 weights, got 3"},
      {"run bare.h5 --png x.png", "fieldsearch: bare.h5: --png needs the record's ray geometry (the rays group)"},
      {"run edge.h5",
       "fieldsearch: edge.h5: the potentials read outside the record's tables (Mat::elem(): index out of bounds): "
       "initial_tblr or a cube names a ray at the tables' edge"},
      {"check edge.h5 --max-layouts 1e4",
       "fieldsearch: edge.h5: the potentials read outside the record's tables (Mat::elem(): index out of bounds): "
       "initial_tblr or a cube names a ray at the tables' edge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    expectError(Run(c.args), c.line);
  }
  const RunResult broken = Run("run small.h5 --weights broken.json");
  EXPECT_EQ(broken.status, kError);
  EXPECT_THAT(broken.err, StartsWith("fieldsearch: broken.json: not valid JSON: "));
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.png"));
}

TEST_F(FieldsearchTest, EveryCommandHasHelp) {
  for (const std::string command : {"", "demo", "synth", "run", "check"}) {
    SCOPED_TRACE(command);
    const RunResult r = Run(command + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("Usage: fieldsearch" + (command.empty() ? "" : " " + command)));
  }
}

}  // namespace
