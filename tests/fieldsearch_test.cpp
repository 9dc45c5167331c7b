// Runs the built fieldsearch end to end on small synthetic records, checks
// what it reports against searches made here, and checks its error exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <hdf5.h>
#include <unistd.h>

#include "draw/Draw.h"
#include "draw/TopView.h"
#include <png.h>

#include "featio/RecordFile.h"
#include "images/HomographyFile.h"
#include "scene/Presets.h"
#include "scene/Render.h"
#include "geometry/Layout.h"
#include "search/BestFirstSearch.h"
#include "scene/Scene.h"
#include "search/ExhaustiveSearch.h"
#include "refine/FieldShapes.h"
#include "geometry/Homography.h"
#include "refine/HomographyFit.h"
#include "refine/RecordSearch.h"
#include "scene/SceneRequest.h"
#include "tests/support/CanvasPng.h"
#include "tests/support/DamagedPngs.h"
#include "tests/support/Numbers.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;

namespace {

using ::testing::Not;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testsupport;
using RunResult = ProgramResult;

// Used as a relative tolerance. Each homography entry may differ by 1e-6 times its magnitude, or
// by 1e-6 outright where the entry is below 1, because each use multiplies it by max(1, |H(i,
// j)|).
constexpr double kPixelTolerance = 1e-6;  // homography entries, relative
// The exit status that every refused run must return. expectError checks it together with an empty
// stdout and a single stderr line.
constexpr int kError = 2;

// Each test gets its own scratch directory, dir_, which already ends in a separator because paths
// are built as dir_ + name. Commands run with it as their working directory, so relative file
// names given as arguments land there.
class FieldsearchTest : public ScratchDirTest {
protected:
  // Runs the tool in the scratch directory with `args`; neither its input nor
  // its outputs are a terminal.
  RunResult Run(const std::string& args) const { return runProgram(FIELDSEARCH_PATH " " + args, dir_); }

  // A synthetic record of 40 rays per vanishing point and 2401 layouts,
  // small enough for exhaustive search.
  std::string SmallRecord() const {
    // run later prints this record's search space as four ranges of seven positions each, and 7 x
    // 7 x 7 x 7 = 2401 is the layout count this request yields.
    const RunResult r = Run("synth -o small.h5 --rays 40 --layouts 2000");
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. A failed synth still returns the path, and the calling test fails at
    // its own next step.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The grid of cells is 40 x 40, matching --rays 40.
    EXPECT_THAT(r.out, StartsWith("wrote small.h5: 40 x 40 cells\n"));
    return dir_ + "small.h5";
  }
};

// What run answers, found by exhaustive search alone: the record's best
// layout of the field's shape, then the best of the denser record around it
// (refine/RecordSearch.h) and that record, whose rays its positions name.
struct RunAnswer {
  // The denser record. Its ray fans give the answer's eight positions their meaning; the first
  // record's rays do not.
  Record record;
  SearchResult result;
};

// Repeats run's two-stage search with exhaustive search at both stages, so the expected answer
// does not depend on the best-first search under test. fieldShapeOf restricts each stage to
// layouts of the field's shape.
RunAnswer exhaustivelyAsRun(const Record& record, const Weights& weights) {
  const SearchResult first = ExhaustiveSearch(record.feat, weights, fieldShapeOf(record)).Run();
  // The second stage searches only the record built around the first stage's layout, so a
  // different first layout would give a different second record and possibly a different answer.
  Record denser = denserRecord(record, first.layout);
  const SearchResult second = ExhaustiveSearch(denser.feat, weights, fieldShapeOf(denser)).Run();
  // The denser record is moved into the answer together with the result, because the result's
  // layout indexes that record's rays.
  return {std::move(denser), second};
}

// A failed run: exit status 2, nothing on stdout, one line on stderr.
void expectError(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.status, kError);
  EXPECT_EQ(r.out, "");
  // The message must be exactly one line: the expected text followed by a single newline, with
  // nothing before or after it.
  EXPECT_EQ(r.err, line + "\n");
}

// Compares run's JSON with searches made here. It checks the score, exactness, the layout's own
// score, the truth and its overlap, and the homography both before and after refinement.
TEST_F(FieldsearchTest, RunReportsTheOptimumWithItsHomographyAndOverlap) {
  const std::string path = SmallRecord();
  const RunResult r = Run("run small.h5 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress where stderr is no terminal
  const nlohmann::json json = nlohmann::json::parse(r.out);

  // The answer is computed with fieldWeights(), because this run is given neither --weights nor
  // --loss.
  const RunAnswer answer = exhaustivelyAsRun(loadRecord(path), fieldWeights());
  const Record& record = answer.record;
  const SearchResult& all = answer.result;
  // Layouts of equal score may differ, so the score is compared within a tolerance rather than the
  // layout itself.
  EXPECT_NEAR(json["score"].get<double>(), all.score, kScoreTolerance);
  EXPECT_TRUE(json["exact"].get<bool>());
  // With an exact answer, the best bound left open is the score found. The two JSON values are
  // therefore compared with plain equality.
  EXPECT_EQ(json["bestOpenBound"].get<double>(), json["score"].get<double>());
  EXPECT_GT(json["nodesScored"].get<std::size_t>(), json["nodesPopped"].get<std::size_t>());
  EXPECT_GE(json["seconds"].get<double>(), 0.0);

  // The layout comes back as eight integers. The text report prints entries 0, 2, 4 and 6 of such
  // a layout as top, bottom, left and right.
  const arma::Col<long long> layout(json["layout"].get<std::vector<long long>>());
  ASSERT_EQ(layout.n_elem, 8u);
  // Rescoring the reported layout with the denser record's scorer must reproduce the optimum. This
  // shows that the layout indexes the denser record's rays and not the first record's.
  EXPECT_NEAR(NodeScorer(record.feat, fieldWeights()).Bound(layout), all.score, kScoreTolerance);
  // The truth's own score, to tell a weakness of the weights from one of the
  // search: never above the optimum.
  const double truthScore = NodeScorer(record.feat, fieldWeights()).Bound(*record.truth);
  // Compared exactly: the tool and this test score the same truth on the same record with the same
  // weights.
  EXPECT_EQ(json["truthScore"].get<double>(), truthScore);
  EXPECT_LE(truthScore, all.score + kScoreTolerance);
  EXPECT_EQ(json["truth"].get<std::vector<long long>>(), arma::conv_to<std::vector<long long>>::from(*record.truth));
  // The overlap is recomputed from the denser record's rays and frame size, the reported layout
  // and the truth, and must match the reported value within the score tolerance.
  EXPECT_NEAR(json["overlap"].get<double>(),
              layoutOverlap(record.geometry->rays, layout, *record.truth, record.geometry->width,
                            record.geometry->height),
              kScoreTolerance);
  // The layout's own homography before any fitting. run reports it as refinement.layoutHomography.
  arma::mat33 H = layoutHomography(record.geometry->rays, layout);
  // run refines by default: the layout's homography fitted to the labels,
  // where the fit is accepted.
  ASSERT_TRUE(record.labels);
  const HomographyFit fit = fitHomography(*record.labels, H);
  ASSERT_TRUE(json.contains("refinement"));
  // Whether the fit is accepted is decided by fitHomography. The tool only has to agree with it.
  EXPECT_EQ(json["refinement"]["accepted"].get<bool>(), fit.accepted);
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j)
      EXPECT_NEAR(json["refinement"]["layoutHomography"][i][j].get<double>(), H(i, j),
                  kPixelTolerance * std::max(1.0, std::abs(H(i, j))));
  // The top-level homography is the fitted one when the fit was accepted, and the layout's own one
  // otherwise.
  if (fit.accepted) H = fit.homography;
  ASSERT_EQ(json["homography"].size(), 3u);
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j)
      EXPECT_NEAR(json["homography"][i][j].get<double>(), H(i, j), kPixelTolerance * std::max(1.0, std::abs(H(i, j))));
}

// run fits the answer's homography to the labels unless --no-refine, and
// --camera writes the camera of the homography it reports: the file's
// camera, rebuilt here, projects the field as that homography does.
TEST_F(FieldsearchTest, RunFitsTheAnswerAndWritesItsCamera) {
  // --camera writes cam.json into the scratch folder, and the JSON names that file under
  // cameraFile.
  SmallRecord();
  const RunResult fitted = Run("run small.h5 --json --camera cam.json");
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  const nlohmann::json json = nlohmann::json::parse(fitted.out);
  ASSERT_TRUE(json.contains("refinement"));
  EXPECT_GE(json["confidence"].get<double>(), 0.0);
  EXPECT_LE(json["confidence"].get<double>(), 1.0);
  EXPECT_EQ(json["cameraFile"], "cam.json");
  ASSERT_TRUE(json.contains("camera"));

  // The same record run again without refinement, for comparison with the refined run.
  const RunResult plain = Run("run small.h5 --json --no-refine");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const nlohmann::json unfitted = nlohmann::json::parse(plain.out);
  EXPECT_FALSE(unfitted.contains("refinement"));
  EXPECT_FALSE(unfitted.contains("confidence"));
  // Refinement does not change the search. Both runs report the same layout, and the unrefined
  // homography is the layout homography that the refined run lists under refinement.
  EXPECT_EQ(unfitted["layout"], json["layout"]);
  EXPECT_EQ(unfitted["homography"], json["refinement"]["layoutHomography"]);

  // The reported homography, fitted or not, rebuilt row by row from the JSON. The camera is
  // checked against it.
  arma::mat33 H;
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) H(i, j) = json["homography"][i][j].get<double>();
  const nlohmann::json cam = nlohmann::json::parse(readFile(dir_ + "cam.json"));
  const double degree = arma::datum::pi / 180.0;
  // A rotation about the camera's z axis by angle a. aboutX below rotates about x, and the two are
  // combined into roll, tilt and pan.
  auto aboutZ = [](double a) {
    return arma::mat33{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  };
  auto aboutX = [](double a) {
    return arma::mat33{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}};
  };
  // The rightmost factor acts first on a vector, so pan is applied first, then tilt, then roll.
  const arma::mat33 R = aboutZ(cam["roll_degrees"].get<double>() * degree) *
                        aboutX(cam["tilt_degrees"].get<double>() * degree) *
                        aboutZ(cam["pan_degrees"].get<double>() * degree);
  const std::vector<double> at = cam["position_meters"].get<std::vector<double>>();
  ASSERT_EQ(at.size(), 3u);
  const arma::vec3 position{at[0], at[1], at[2]};
  EXPECT_LT(position(2), 0.0);  // above the ground: z points into it
  EXPECT_EQ(cam["x_focal_length"], cam["y_focal_length"]);
  // Six zero coefficients: the camera is written with no radial distortion.
  EXPECT_EQ(cam["radial_distortion"], nlohmann::json(std::vector<double>(6, 0.0)));
  // Two opposite corners, the centre mark at (52.5, 34) and an inner point, all given in this
  // test's field coordinates.
  for (const arma::vec2& p : {arma::vec2{0, 0}, arma::vec2{105, 68}, arma::vec2{52.5, 34}, arma::vec2{20, 60}}) {
    // Their world: origin at the centre mark, y = 34 - ours, z = -ours.
    const arma::vec3 inCamera = R * (arma::vec3{p(0) - 52.5, 34.0 - p(1), 0.0} - position);
    // Pinhole projection: each image coordinate is the focal length times the camera-frame
    // coordinate divided by depth, plus the principal point's matching coordinate.
    const arma::vec2 pixel{cam["x_focal_length"].get<double>() * inCamera(0) / inCamera(2) +
                               cam["principal_point"][0].get<double>(),
                           cam["y_focal_length"].get<double>() * inCamera(1) / inCamera(2) +
                               cam["principal_point"][1].get<double>()};
    // A found homography has 8 degrees of freedom, a camera with its
    // principal point at the centre and square pixels 7: the camera is the
    // nearest one, within a pixel here.
    EXPECT_LT(arma::norm(pixel - applyHomography(H, p)), 1.0);
  }

  // Without --json, the same parts appear as labelled lines of the text report.
  const RunResult text = Run("run small.h5");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("\nrefinement: "));
  EXPECT_THAT(text.out, HasSubstr("\nconfidence: "));
  EXPECT_THAT(text.out, HasSubstr("\ncamera: focal "));
  // --no-refine drops the refinement line from the text report.
  EXPECT_THAT(Run("run small.h5 --no-refine").out, Not(HasSubstr("\nrefinement: ")));
}

// Each weights source must reach the search. The tool's score must equal the library's two-stage
// search with the same weights, and each stage must be exact.
TEST_F(FieldsearchTest, RunTakesWeightsFromJsonFilesAndTheLossSwitch) {
  const std::string path = SmallRecord();
  // Only grass is weighted here. Every marking potential gets zeros, so only grass can score.
  Write("grass.json", R"({"grass": [2, 1, -1, -0.5], "verLines": [0, 0, 0, 0, 0, 0, 0],
                         "horLines": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "ellipsis": [0, 0, 0]})");
  // Only markings are weighted here, and the file itself switches the loss on.
  Write("lines.json", R"({"grass": [0, 0, 0, 0], "verLines": [1, 1, 1, 1, 1, 1, 1],
                         "horLines": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "ellipsis": [0.5, 0.5, 0.5], "loss": true})");
  Weights grass;
  grass.grass = {2, 1, -1, -0.5};
  Weights lines;
  lines.verLines.fill(1.0);
  lines.horLines.fill(1.0);
  lines.ellipsis.fill(0.5);
  lines.useLoss = true;
  // --loss alone turns the loss on over the default weights.
  Weights fieldWithLoss = fieldWeights();
  fieldWithLoss.useLoss = true;
  Weights grassWithLoss = grass;
  grassWithLoss.useLoss = true;
  // Each case pairs the arguments with the weights the tool should end up using.
  const struct {
    const char* args;
    Weights weights;
  } cases[] = {
      {"--weights grass.json", grass},
      {"--weights lines.json", lines},
      {"--loss", fieldWithLoss},
      {"--weights grass.json --loss", grassWithLoss},
  };
  // The record is loaded once and searched by each case with its own weights.
  Record record = loadRecord(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(std::string("run small.h5 --json ") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // run is the library's search with these weights, and both of its
    // searches are exact: each scores what exhaustive search finds on its
    // record (layouts of equal score may differ, so the second record is
    // the one the first search's answer gave).
    const RecordSearch searched = searchRecord(record, c.weights);
    EXPECT_NEAR(nlohmann::json::parse(r.out)["score"].get<double>(), searched.result.score, kScoreTolerance);
    // Both stages must have run: the first on the given record, and the second on the denser
    // record that it produced.
    ASSERT_TRUE(searched.first && searched.denser);
    // The first stage is checked on the original record against exhaustive search.
    EXPECT_NEAR(searched.first->score, ExhaustiveSearch(record.feat, c.weights, fieldShapeOf(record)).Run().score,
                kScoreTolerance);
    // The second stage is checked on searchRecord's own denser record, not one rebuilt here,
    // because ties in the first stage could produce a different one.
    EXPECT_NEAR(searched.result.score,
                ExhaustiveSearch(searched.denser->feat, c.weights, fieldShapeOf(*searched.denser)).Run().score,
                kScoreTolerance);
  }
}

TEST_F(FieldsearchTest, RunPrintsAReportAndDrawsThePicture) {
  SmallRecord();
  const RunResult r = Run("run small.h5 --png found.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Seven positions per range give 7 x 7 x 7 x 7 = 2401 layouts, the count in parentheses.
  EXPECT_THAT(r.out, StartsWith("search space: top 15..21, bottom 23..29, left 8..14, right 18..24 (2401 layouts)\n"
                                "found layout: top "));
  // The default search on this small record ends exact.
  EXPECT_THAT(r.out, HasSubstr("(exact: no layout scores higher)\n"));
  EXPECT_THAT(r.out, HasSubstr("homography (field plane in metres to image pixels):\n"));
  // The truth is printed on the rays of the answer: the denser record's.
  const RunAnswer answer = exhaustivelyAsRun(loadRecord(dir_ + "small.h5"), fieldWeights());
  const arma::Col<long long>& truth = *answer.record.truth;
  // 256 bytes are enough for the two lines with four integers and two scores.
  char truthLine[256];
  // Only the first entry of each pair is printed. %.9g gives nine significant digits, and the
  // tool's text must match them byte for byte.
  std::snprintf(truthLine, sizeof truthLine,
                "true layout:  top %lld, bottom %lld, left %lld, right %lld\n"
                "true layout's score: %.9g (the found layout's: %.9g)\n",
                truth(0), truth(2), truth(4), truth(6), NodeScorer(answer.record.feat, fieldWeights()).Bound(truth),
                answer.result.score);
  EXPECT_THAT(r.out, HasSubstr(std::string(truthLine) + "overlap with the truth: "));
  // The truth printed is the scene's: the default camera's, on its 40-ray fans.
  SceneOptions options;
  options.rayCount = 40;
  options.minLayouts = 2000;
  // Pins the scene's truth for the default camera on 40-ray fans with pairs of equal entries: top
  // 18, bottom 26, left 11, right 21, read from entries 0, 2, 4 and 6.
  EXPECT_TRUE(arma::all(makeScene(Camera{}, options).truth == arma::Col<long long>{18, 18, 26, 26, 11, 11, 21, 21}));
  EXPECT_THAT(r.out, ::testing::EndsWith("\nwrote found.png: the record's labels with the true layout in magenta, the "
                                        "found layout in red and the field model through the found layout in yellow\n"));
  // The file must begin with the eight-byte PNG signature.
  EXPECT_EQ(readFile(dir_ + "found.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The README's Python example draws a distant view of the field with its
// truth, which run finds exactly: with every potential, and from the
// markings alone, which point there only when hor_lines and ver_lines hold
// the markings of the first and second vanishing point and the cubes put the
// derived rays on them. The README names the layout found.
TEST_F(FieldsearchTest, RunFindsTheTruthOfTheReadmePythonExample) {
  // The shell exits nonzero if the interpreter or h5py is missing; the test is then skipped rather
  // than failed.
  if (std::system("/usr/bin/python3 -c 'import h5py' > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "/usr/bin/python3 cannot import h5py: python3-h5py is not installed";
  }
  const std::string readme = readFile(FIELDPOT_SOURCE_DIR "/README.md");
  // Finds the first fenced Python block. The fence line "```python\n" is 10 characters long, so
  // the script starts at start + 10.
  const std::size_t start = readme.find("```python\n");
  ASSERT_NE(start, std::string::npos) << "README.md has no python example";
  // The closing fence, searched for after the opening one. Its position also marks where the
  // README's text after the example begins.
  const std::size_t end = readme.find("```", start + 10);
  ASSERT_NE(end, std::string::npos);
  Write("example.py", readme.substr(start + 10, end - start - 10));
  // The script runs in the scratch folder and must exit with 0 after writing image.h5 there.
  ASSERT_EQ(std::system(("cd '" + dir_ + "' && /usr/bin/python3 example.py").c_str()), 0);
  // The truth stored by the script is the layout run has to find.
  const std::optional<arma::Col<long long>> truth = loadRecord(dir_ + "image.h5").truth;
  ASSERT_TRUE(truth.has_value());
  const std::vector<long long> expected = arma::conv_to<std::vector<long long>>::from(*truth);

  // Markings only: grass and the ellipse get zero weights.
  Write("lines.json", R"({"grass": [0, 0, 0, 0], "verLines": [1, 1, 1, 1, 1, 1, 1],
                          "horLines": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "ellipsis": [0, 0, 0]})");
  // An empty string runs with the default weights; the trace then reads "weights:" followed by the
  // extra argument.
  for (const std::string weights : {"", " --weights lines.json"}) {
    SCOPED_TRACE("weights:" + weights);
    const RunResult r = Run("run image.h5 --json" + weights);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_TRUE(json["exact"].get<bool>());
    EXPECT_EQ(json["layout"].get<std::vector<long long>>(), expected);
  }

  // Built the way the report prints a layout: top, bottom, left and right from entries 0, 2, 4 and
  // 6.
  const std::string layout = "top " + std::to_string(expected[0]) + ", bottom " + std::to_string(expected[2]) +
                             ", left " + std::to_string(expected[4]) + ", right " + std::to_string(expected[6]);
  EXPECT_THAT(Run("run image.h5").out, HasSubstr("\nfound layout: " + layout + "\n"));
  // The README's text after the example must name the same layout the tool finds.
  EXPECT_THAT(readme.substr(end), HasSubstr("the truth exactly: " + layout + "."));
}

// Pixels of a picture that show the label the record has there, and pixels
// that differ between two pictures.
struct PictureCounts {
  // Pixels whose colour is the colour of the record's label at that pixel.
  long long showingLabels = 0;
  // Pixels whose colour differs from the other picture's at the same place.
  long long differing = 0;
};

// Reads labels at row y and column x, and reads the other picture at the same pixel, so both must
// be at least the picture's size.
PictureCounts comparePictures(const Canvas& picture, const arma::Mat<unsigned char>& labels, const Canvas& other) {
  PictureCounts counts;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const Colour c = pixelAt(picture, x, y);
      // Each comparison adds 0 or 1 to its count.
      counts.showingLabels += c == kLabelColours[labels(static_cast<arma::uword>(y), static_cast<arma::uword>(x))];
      counts.differing += c != pixelAt(other, x, y);
    }
  return counts;
}

// Each combination of a record with or without labels and truth must get its own wording in the
// report, and the labels' colours must fill most of the picture.
TEST_F(FieldsearchTest, ThePictureSaysWhatItShowsAndShowsTheRecordsLabels) {
  const std::string path = SmallRecord();
  // full keeps both labels and truth. The two copies below each drop one and are written as
  // separate records.
  Record full = loadRecord(path);
  ASSERT_TRUE(full.labels.has_value());
  Record unlabelled = full;
  unlabelled.labels.reset();
  writeRecord(dir_ + "unlabelled.h5", unlabelled);
  Record untrue = full;
  untrue.truth.reset();
  writeRecord(dir_ + "untrue.h5", untrue);
  // The ending that every case's message shares.
  const std::string model = "the field model through the found layout in yellow";
  const struct {
    const char* record;
    std::string line;
    bool labels;
  } cases[] = {
      {"small.h5",
       "wrote p.png: the record's labels with the true layout in magenta, the found layout in red and " + model, true},
      {"unlabelled.h5",
       "wrote p.png: an empty canvas (the record has no frame or labels) with the true layout in magenta, the found "
       "layout "
       "in red and " + model,
       false},
      {"untrue.h5", "wrote p.png: the record's labels with the found layout in red and " + model, true},
  };
  // An all-zero label image of 720 rows by 1280 columns. It is compared with the picture of the
  // record without labels, whose canvas is empty.
  const arma::Mat<unsigned char> nothing(720, 1280, arma::fill::zeros);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const RunResult r = Run(std::string("run ") + c.record + " --png p.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::EndsWith("\n" + c.line + "\n"));
    // Apart from the lines and the legend drawn over them, the pixels are
    // the labels' colours (label::kOther's everywhere on an empty canvas).
    const Canvas picture = readCanvasPng(dir_ + "p.png");
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    const PictureCounts counts = comparePictures(picture, c.labels ? *full.labels : nothing, picture);
    // At least 90% of the 921600 pixels, that is 829440, must show their label colour; lines and
    // the legend cover the rest.
    EXPECT_GT(counts.showingLabels, 0.9 * 1280 * 720);
  }
}

TEST_F(FieldsearchTest, ANoisyRecordsPictureShowsItsNoise) {
  SmallRecord();
  // The same options as SmallRecord plus noise, so both records come from the default camera and
  // differ in their noise.
  const RunResult synth = Run("synth -o noisy.h5 --rays 40 --layouts 2000 --noise 0.05");
  ASSERT_EQ(synth.status, 0) << synth.err;
  for (const char* name : {"small", "noisy"}) {
    const RunResult r = Run(std::string("run ") + name + ".h5 --png " + name + ".png");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const Canvas clean = readCanvasPng(dir_ + "small.png");
  const Canvas noisy = readCanvasPng(dir_ + "noisy.png");
  const Record record = loadRecord(dir_ + "noisy.h5");
  const Record cleanRecord = loadRecord(dir_ + "small.h5");
  ASSERT_TRUE(record.labels.has_value());
  ASSERT_TRUE(cleanRecord.labels.has_value());
  // Each of the five feature maps flips a pixel with chance 0.05, so the
  // label of 1 - 0.95^5 = 22.6% of the pixels changes.
  const arma::Mat<unsigned char>& noisyLabels = *record.labels;
  const arma::Mat<unsigned char>& cleanLabels = *cleanRecord.labels;
  // The share of the 1280 x 720 pixels whose label differs between the two records.
  const double changed = static_cast<double>(arma::accu(noisyLabels != cleanLabels)) / (1280 * 720);
  EXPECT_NEAR(changed, 0.226, 0.01);
  // The noisy picture must show the noisy record's labels; the clean picture is its second
  // argument.
  const PictureCounts counts = comparePictures(noisy, noisyLabels, clean);
  EXPECT_GT(counts.showingLabels, 0.9 * 1280 * 720);
  // Where both pictures show their labels (no line or legend over them; the
  // layouts found may differ, and their lines with them), the pictures
  // differ exactly where the labels do.
  long long both = 0, wrong = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      const arma::uword row = static_cast<arma::uword>(y), column = static_cast<arma::uword>(x);
      const Colour a = pixelAt(noisy, x, y);
      const Colour b = pixelAt(clean, x, y);
      // Skips pixels where either picture has a line or the legend, so only label-coloured pixels
      // are compared.
      if (a != kLabelColours[noisyLabels(row, column)] || b != kLabelColours[cleanLabels(row, column)]) continue;
      ++both;
      // Counts pixels where "the pictures differ" and "the labels differ" disagree, the
      // exclusive-or of the two.
      wrong += (a != b) != (noisyLabels(row, column) != cleanLabels(row, column));
    }
  // At least 85% of the pixels must show label colours in both pictures.
  EXPECT_GT(both, 0.85 * 1280 * 720);
  EXPECT_EQ(wrong, 0);
}

// check runs best-first and exhaustive search on one record and must report that they agree. It
// also reports how many layouts the exhaustive search scored.
TEST_F(FieldsearchTest, CheckFindsBothSearchesAgree) {
  SmallRecord();
  const RunResult r = Run("check small.h5 --loss");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("best-first: top "));
  EXPECT_THAT(r.out, HasSubstr("\nexhaustive: top "));
  // Those of the field's shape among the 2401.
  const Record record = loadRecord(dir_ + "small.h5");
  // Exhaustive search restricted to the field's shape scores exactly the admitted layouts. check
  // must print that same count.
  const std::size_t admitted = ExhaustiveSearch(record.feat, fieldWeights(), fieldShapeOf(record)).Run().nodesScored;
  EXPECT_GT(admitted, 0u);
  // Fewer than 2401: the field's shape rules some of the layouts out.
  EXPECT_LT(admitted, 2401u);
  EXPECT_THAT(r.out, HasSubstr(", " + std::to_string(admitted) + " layouts scored, "));
  EXPECT_THAT(r.out, ::testing::EndsWith("\nagree\n"));
}

TEST_F(FieldsearchTest, CheckRefusesARecordTooBigForExhaustiveSearch) {
  const std::string path = SmallRecord();
  // 2401 is one more than the 2400 allowed, enough to be refused.
  expectError(Run("check small.h5 --max-layouts 2400"),
              "fieldsearch: small.h5: 2401 layouts, more than the 2400 that check searches exhaustively "
              "(see --max-layouts)");
}

// demo with no arguments searches the default scene, prints the report and writes
// fieldsearch-demo.png into the working folder.
TEST_F(FieldsearchTest, DemoSearchesTheDefaultSceneAndDrawsIt) {
  const RunResult r = Run("demo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The truth on the rays of the answer (the second search's).
  const Record scene = sceneRecord(SceneRequest{}, SceneWording::kOptions);
  // searchRecord runs the same two stages, so the truth can be taken on the record the answer
  // refers to.
  const RecordSearch searched = searchRecord(scene, fieldWeights());
  const arma::Col<long long>& t = *searched.RecordOf(scene).truth;
  const std::string truth = "true layout:  top " + std::to_string(t(0)) + ", bottom " + std::to_string(t(2)) +
                            ", left " + std::to_string(t(4)) + ", right " + std::to_string(t(6)) + "\n";
  EXPECT_THAT(r.out, StartsWith("scene: the default camera, 200 rays per vanishing point\n"));
  for (const std::string& part : {std::string("\nfound layout: top "), std::string("(exact: no layout scores higher)"),
                                  std::string(" nodes scored, "), std::string("\nhomography (field plane"), truth,
                                  std::string("\noverlap with the truth: 0.9")}) {
    EXPECT_THAT(r.out, HasSubstr(part));
  }
  EXPECT_THAT(r.out, ::testing::EndsWith("\nwrote fieldsearch-demo.png: the record's labels with the true layout in "
                                        "magenta, the found layout in red and the field model through the found "
                                        "layout in yellow\n"));
  // The first eight bytes of the demo picture must be the PNG signature.
  EXPECT_EQ(readFile(dir_ + "fieldsearch-demo.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  // --png changes where demo writes its picture.
  const RunResult elsewhere = Run("demo --png other.png");
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "other.png"));
}

// Each refused invocation must exit with 2, print nothing on stdout and one exact line on stderr.
// No file named x.png or y.png may appear.
TEST_F(FieldsearchTest, ErrorsExitWithOneLineOnStderr) {
  const std::string path = SmallRecord();
  // A record without ray geometry or labels, for the options that need them.
  Record bare = loadRecord(path);
  bare.geometry.reset();
  bare.labels.reset();
  writeRecord(dir_ + "bare.h5", bare);
  // The right ray reaching ray 40, the tables' last: the lines potential
  // reads the cells on both sides of a candidate ray, so the loader refuses
  // it (the writer would not write it).
  std::filesystem::copy_file(path, dir_ + "edge.h5");
  // Opens the copy read-write to overwrite one dataset in place, without going through
  // writeRecord.
  const hid_t file = H5Fopen((dir_ + "edge.h5").c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  const hid_t dataset = H5Dopen2(file, "initial_tblr", H5P_DEFAULT);
  // The stored initial layout, with entry 7 (the last right ray) moved to 40.
  arma::Col<long long> tblr = loadRecord(path).feat.GetInitialTblr();
  tblr(7) = 40;
  // H5S_ALL writes the whole eight-entry vector from memory; a negative status would mean the
  // write failed.
  ASSERT_GE(H5Dwrite(dataset, H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, tblr.memptr()), 0);
  H5Dclose(dataset);
  H5Fclose(file);
  // Three grass weights where four are expected; the other arrays are empty.
  Write("short.json", R"({"grass": [1, 1, -1], "verLines": [], "horLines": [], "ellipsis": []})");
  // The key is spelt in lower case and is refused as unknown.
  Write("typo.json", R"({"grass": [1, 1, -1, -1], "verlines": [1, 1, 1, 1, 1, 1, 1]})");
  // Cut off mid-array. The parser's wording is not pinned; only the prefix and the single line are
  // checked below.
  Write("broken.json", R"({"grass": [1, 1, -1, -1)");
  // 1e999 is beyond a double's range.
  Write("overflow.json", R"({"grass": [1, 1, -1, 1e999], "verLines": [], "horLines": [], "ellipsis": []})");
  // The fourth entry is a string. The message counts from 1, so it names entry 4.
  Write("word.json", R"({"grass": [1, 1, -1, "x"], "verLines": [], "horLines": [], "ellipsis": []})");
  // Numbers separated by spaces: the parser stops at column 3, the second number, because one
  // value must end the input.
  Write("text.txt", "1 1 -1 -1\n1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1\n1 1 1\n");
  // A name ending in .h5 with text inside, refused as not an HDF5 file.
  Write("text.h5", "not a record\n");
  const struct {
    const char* args;
    std::string line;
  } cases[] = {
      {"", "fieldsearch: a command is needed: demo, synth, build, run, eval, check, train, batch or merge (see --help)"},
      {"frob small.h5",
       "fieldsearch: unknown command \"frob\"; the commands are demo, synth, build, run, eval, check, train, batch and merge"},
      {"run", "fieldsearch: record is required"},
      {"synth", "fieldsearch: --output is required"},
      {"run small.h5 --frob", "fieldsearch: The following argument was not expected: --frob"},
      {"synth -o x.h5 --rays 3", "fieldsearch: --rays: expected a whole number from 16 to 8192, got 3"},
      {"synth -o x.h5 --rays abc", "fieldsearch: --rays: expected a whole number from 16 to 8192, got abc"},
      {"synth -o x.h5 --rays 8193", "fieldsearch: --rays: expected a whole number from 16 to 8192, got 8193"},
      {"synth -o x.h5 --rays 20.5", "fieldsearch: --rays: expected a whole number from 16 to 8192, got 20.5"},
      {"synth -o x.h5 --layouts nan", "fieldsearch: --layouts: expected a number from 1 to 1e+18, got nan"},
      {"synth -o x.h5 --layouts 0", "fieldsearch: --layouts: expected a number from 1 to 1e+18, got 0"},
      {"synth -o x.h5 --noise nan", "fieldsearch: --noise: expected a number from 0 to 1, got nan"},
      {"synth -o x.h5 --noise inf", "fieldsearch: --noise: expected a number from 0 to 1, got inf"},
      {"synth -o x.h5 --missing-lines 1.5",
       "fieldsearch: --missing-lines: expected a number from 0 to 1, got 1.5"},
      {"synth -o x.h5 --blobs -1", "fieldsearch: --blobs: expected a whole number from 0 to 1000, got -1"},
      {"synth -o x.h5 --seed -1", "fieldsearch: --seed: expected a whole number from 0 to 4294967295, got -1"},
      {"demo --max-memory 0", "fieldsearch: --max-memory: expected a number from 1e-06 to 1e+06, got 0"},
      {"check small.h5 --max-layouts nan", "fieldsearch: --max-layouts: expected a number from 1 to 1e+15, got nan"},
      {"run small.h5 --max-seconds nan", "fieldsearch: --max-seconds: expected a number from 0 to 1e+09, got nan"},
      {"run small.h5 --max-seconds -inf",
       "fieldsearch: --max-seconds: expected a number from 0 to 1e+09, got -inf"},
      {"run small.h5 --max-nodes -3",
       "fieldsearch: --max-nodes: expected a whole number from 0 to 9223372036854775807, got -3"},
      {"synth -o x.h5 --rays 8192",
       "fieldsearch: a scene of 8192 rays per vanishing point needs about 9.16 GB of memory, more than the 4 GB "
       "allowed (see --max-memory)"},
      {"run small.h5 --max-memory 0.0001",
       "fieldsearch: small.h5: a record of 40 x 40 cells needs about 0.000115 GB of memory, more than the 0.0001 GB "
       "allowed (see --max-memory)"},
      {"demo --png nowhere/x.png", "fieldsearch: --png nowhere/x.png: the folder nowhere does not exist"},
      {"synth -o nowhere/x.h5", "fieldsearch: --output nowhere/x.h5: the folder nowhere does not exist"},
      {"run small.h5 --png nowhere/x.png", "fieldsearch: --png nowhere/x.png: the folder nowhere does not exist"},
      {"run .", "fieldsearch: .: a directory, not a record file"},
      {"run missing.h5", "fieldsearch: missing.h5: cannot open: No such file or directory"},
      {"run text.h5", "fieldsearch: text.h5: not an HDF5 file"},
      {"run small.h5 --weights none.json", "fieldsearch: none.json: cannot open: No such file or directory"},
      {"run small.h5 --weights short.json", "fieldsearch: short.json: grass: expected 4 weights, got 3"},
      {"run small.h5 --weights typo.json", "fieldsearch: typo.json: unknown key \"verlines\""},
      {"run small.h5 --weights word.json", "fieldsearch: word.json: grass: entry 4 is not a number"},
      {"run small.h5 --weights text.txt",
       "fieldsearch: text.txt: not valid JSON: line 1, column 3: syntax error while parsing value - unexpected "
       "number literal; expected end of input"},
      {"check small.h5 --weights short.json", "fieldsearch: short.json: grass: expected 4 weights, got 3"},
      // A number beyond a double: nlohmann's out_of_range, not a parse_error.
      {"run small.h5 --weights overflow.json",
       "fieldsearch: overflow.json: not valid JSON: number overflow parsing '1e999'"},
      {"run bare.h5 --png x.png", "fieldsearch: bare.h5: --png needs the record's ray geometry (the rays group)"},
      {"run bare.h5 --camera x.json",
       "fieldsearch: bare.h5: --camera needs the record's ray geometry (the rays group)"},
      {"run small.h5 --camera nowhere/x.json",
       "fieldsearch: --camera nowhere/x.json: the folder nowhere does not exist"},
      {"run bare.h5 --top-view x.png",
       "fieldsearch: bare.h5: --top-view needs the record's frame or its labels, and it has neither"},
      {"run small.h5 --top-view nowhere/x.png",
       "fieldsearch: --top-view nowhere/x.png: the folder nowhere does not exist"},
      {"run small.h5 --top-view x.png --px-per-m 0.5",
       "fieldsearch: --px-per-m: expected a number from 1 to 80, got 0.5"},
      {"run small.h5 --top-view x.png --px-per-m 81",
       "fieldsearch: --px-per-m: expected a number from 1 to 80, got 81"},
      {"run small.h5 --top-view x.png --px-per-m nan",
       "fieldsearch: --px-per-m: expected a number from 1 to 80, got nan"},
      {"run small.h5 --px-per-m 10", "fieldsearch: --px-per-m requires --top-view"},
      {"run small.h5 --top-view x.png --png y.png --px-per-m 80 --max-memory 0.1",
       "fieldsearch: a top view of 9201 x 6241 pixels needs about 0.201 GB of memory, more than the 0.1 GB allowed "
       "(see --max-memory)"},
      {"run edge.h5", "fieldsearch: edge.h5: initial_tblr: entry 7 (last right ray) is 40, outside the usable "
                      "positions 2..39"},
      {"check edge.h5 --max-layouts 1e4",
       "fieldsearch: edge.h5: initial_tblr: entry 7 (last right ray) is 40, outside the usable positions 2..39"},
  };
  // Every case runs in the scratch folder, where small.h5, bare.h5, edge.h5 and the JSON files
  // exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    expectError(Run(c.args), c.line);
  }
  // broken.json is checked apart from the table because its message ends with the parser's own
  // words.
  const RunResult broken = Run("run small.h5 --weights broken.json");
  EXPECT_EQ(broken.status, kError);
  EXPECT_THAT(broken.err, StartsWith("fieldsearch: broken.json: not valid JSON: "));
  // Exactly one newline in stderr means exactly one line.
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1);
  // No refused run with --png x.png, --top-view x.png or --png y.png left that file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "y.png"));
}

// Files of the same options are the same bytes, a second later too: record
// files carry no object times.
TEST_F(FieldsearchTest, SynthWritesTheSameBytesForTheSameOptions) {
  ASSERT_EQ(Run("synth -o a.h5 --rays 40 --seed 7 --noise 0.05").status, 0);
  // More than a second passes, so a timestamp at whole-second resolution would differ between a.h5
  // and b.h5.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Run("synth -o b.h5 --rays 40 --seed 7 --noise 0.05").status, 0);
  ASSERT_EQ(Run("synth -o c.h5 --rays 40 --seed 8 --noise 0.05").status, 0);
  EXPECT_EQ(readFile(dir_ + "a.h5"), readFile(dir_ + "b.h5"));
  // A different seed must change the bytes.
  EXPECT_NE(readFile(dir_ + "a.h5"), readFile(dir_ + "c.h5"));
}

TEST_F(FieldsearchTest, SynthStoresTheOptionsItWasMadeWith) {
  ASSERT_EQ(Run("synth -o a.h5 --rays 40 --seed 7 --noise 0.05 --layouts 3000 --missing-lines 0.25 --blobs 3").status,
            0);
  // Without --seed, the record is the default camera's scene.
  ASSERT_EQ(Run("synth -o b.h5 --rays 40").status, 0);
  const Record a = loadRecord(dir_ + "a.h5");
  ASSERT_TRUE(a.synthesis.has_value());
  EXPECT_EQ(a.synthesis->seed, 7);
  EXPECT_EQ(a.synthesis->rays, 40);
  // --layouts is kept as a double.
  EXPECT_EQ(a.synthesis->layouts, 3000.0);
  EXPECT_EQ(a.synthesis->noise, 0.05);
  EXPECT_EQ(a.synthesis->missingLines, 0.25);
  EXPECT_EQ(a.synthesis->blobs, 3);
  const Record b = loadRecord(dir_ + "b.h5");
  ASSERT_TRUE(b.synthesis.has_value());
  // The seed is absent when it was not given.
  EXPECT_FALSE(b.synthesis->seed.has_value());
  // The camera's own homography, which the found one is compared with.
  ASSERT_TRUE(b.homography.has_value());
  const arma::mat33 H = cameraHomography(Camera{});
  // Equal within 1e-12 of the largest entry's magnitude.
  EXPECT_LT(arma::abs(*b.homography - H).max(), 1e-12 * arma::abs(H).max());
}

// Partial views: --partial draws one from the seed, its fans reaching 0.5
// past the frame unless --margin says otherwise; the record keeps both, and
// is the scene made here from the same camera and options.
TEST_F(FieldsearchTest, SynthMakesPartialViewsAndFansPastTheFrame) {
  // --partial with seed 7; the margin defaults to 0.5.
  ASSERT_EQ(Run("synth -o partial.h5 --rays 40 --seed 7 --partial").status, 0);
  // A margin of 0.25 without a seed: a whole view of the default camera.
  ASSERT_EQ(Run("synth -o wide.h5 --rays 40 --margin 0.25").status, 0);
  // The same seed without --partial: a whole view with margin 0.
  ASSERT_EQ(Run("synth -o whole.h5 --rays 40 --seed 7").status, 0);
  const Record partial = loadRecord(dir_ + "partial.h5");
  ASSERT_TRUE(partial.synthesis.has_value());
  EXPECT_EQ(partial.synthesis->margin, 0.5);
  EXPECT_EQ(partial.synthesis->view, ViewKind::partial);
  // Drawing with the partial view's options reproduces the camera that synth used.
  RandomCameraOptions draw;
  draw.view = ViewKind::partial;
  const Camera camera = randomCamera(7, draw);
  ASSERT_TRUE(partial.camera.has_value());
  EXPECT_TRUE(arma::all(partial.camera->position == camera.position));
  EXPECT_EQ(partial.camera->focal, camera.focal);
  SceneOptions options;
  options.rayCount = 40;
  options.margin = 0.5;
  options.seed = 7;
  // A scene made here from the same camera and options must match the record exactly.
  const Scene scene = makeScene(camera, options);
  ASSERT_TRUE(partial.truth.has_value());
  EXPECT_TRUE(arma::all(*partial.truth == scene.truth));
  // absdiff with tolerance 0.0 means every coordinate is equal bit for bit.
  EXPECT_TRUE(arma::approx_equal(partial.geometry->rays.first.coordinates, scene.rays.first.coordinates, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(partial.geometry->rays.second.coordinates, scene.rays.second.coordinates, "absdiff", 0.0));

  const Record wide = loadRecord(dir_ + "wide.h5");
  EXPECT_EQ(wide.synthesis->margin, 0.25);
  EXPECT_EQ(wide.synthesis->view, ViewKind::whole);
  // Fans from the default camera's homography over a 1280 x 720 frame, 40 rays, reaching 0.25 past
  // the frame.
  const RayGeometry rays = rayGeometryOf(cameraHomography(Camera{}), 1280, 720, 40, 0.25);
  EXPECT_TRUE(arma::approx_equal(wide.geometry->rays.first.coordinates, rays.first.coordinates, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(wide.geometry->rays.second.coordinates, rays.second.coordinates, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(wide.geometry->rays.first.base, rays.first.base, "absdiff", 0.0));

  const Record whole = loadRecord(dir_ + "whole.h5");
  EXPECT_EQ(whole.synthesis->margin, 0.0);
  EXPECT_EQ(whole.synthesis->view, ViewKind::whole);
  // randomCamera with default draw options gives the whole view's camera for seed 7.
  EXPECT_TRUE(arma::all(whole.camera->position == randomCamera(7).position));

  // demo accepts the same scene options and reports the margin chosen in its first line.
  const RunResult demo = Run("demo --rays 40 --seed 7 --partial --margin 0.75");
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_THAT(demo.out, StartsWith("scene: random partial view (seed 7), 40 rays per vanishing point, the rays "
                                   "reaching 0.75 past the frame\n"));

  const struct {
    const char* args;
    std::string line;
  } cases[] = {
      {"synth -o x.h5 --partial", "fieldsearch: --partial needs --seed: partial views are random cameras"},
      {"demo --png x.png --partial --margin 0.5", "fieldsearch: --partial needs --seed: partial views are random cameras"},
      {"synth -o x.h5 --seed 3 --partial --margin 0",
       "fieldsearch: --partial needs a --margin above 0: a partial view's touchline or goal line may lie outside the "
       "frame"},
      {"synth -o x.h5 --margin -1", "fieldsearch: --margin: expected a number from 0 to 1000, got -1"},
      {"synth -o x.h5 --margin nan", "fieldsearch: --margin: expected a number from 0 to 1000, got nan"},
      {"demo --png x.png --margin 1000.5", "fieldsearch: --margin: expected a number from 0 to 1000, got 1000.5"},
      {"run partial.h5 --partial", "fieldsearch: The following argument was not expected: --partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    expectError(Run(c.args), c.line);
  }
  // No refused run created x.h5 or x.png.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.h5"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.png"));
}

// The files of a folder, sorted.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  // The order of directory iteration is unspecified, hence the sort.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// synth --count: record i from the random camera of seed S + i (S = 0
// unless --seed), named 0000.h5, 0001.h5, ... in a folder made for them.
TEST_F(FieldsearchTest, SynthWritesASetOfRecordsFromRandomCameras) {
  // Without --seed, the three records take seeds 0 to 2.
  const RunResult plain = Run("synth --count 3 -o set --rays 40 --layouts 2000");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, "wrote 3 records to set: 0000.h5 to 0002.h5, seeds 0 to 2, the default preset\n");
  // The folder name is reported as given, trailing slash included.
  const RunResult hard = Run("synth --count 2 -o hard/ --seed 10 --preset hard --rays 40 --layouts 2000");
  ASSERT_EQ(hard.status, 0) << hard.err;
  EXPECT_EQ(hard.out, "wrote 2 records to hard/: 0000.h5 to 0001.h5, seeds 10 to 11, the hard preset\n");
  const struct {
    const char* dir;
    std::vector<std::string> names;
    unsigned firstSeed;
    RandomCameraOptions draw;
    const char* preset;
  } sets[] = {
      {"set", {"0000.h5", "0001.h5", "0002.h5"}, 0, RandomCameraOptions{}, "default"},
      {"hard", {"0000.h5", "0001.h5"}, 10, hardPreset().camera, "hard"},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.dir);
    // The exact listing, so no other file is left in the folder.
    ASSERT_EQ(filesIn(dir_ + set.dir), set.names);  // and no temporary files left
    std::vector<arma::vec3> positions;
    for (std::size_t i = 0; i < set.names.size(); ++i) {
      SCOPED_TRACE(set.names[i]);
      const Record record = loadRecord(dir_ + set.dir + "/" + set.names[i]);
      // Record i's seed is firstSeed + i; for example, the hard set's 0001.h5 has seed 11.
      const unsigned seed = set.firstSeed + static_cast<unsigned>(i);
      ASSERT_TRUE(record.truth.has_value());
      ASSERT_TRUE(record.synthesis.has_value());
      EXPECT_EQ(record.synthesis->seed, seed);
      EXPECT_EQ(record.synthesis->preset, set.preset);
      ASSERT_TRUE(record.camera.has_value());
      // Drawn with the set's options, so the hard set uses the preset's camera options.
      const Camera camera = randomCamera(seed, set.draw);
      EXPECT_TRUE(arma::all(record.camera->position == camera.position));
      EXPECT_EQ(record.camera->pan, camera.pan);
      // No two records of a set share a camera position.
      for (const arma::vec3& other : positions) EXPECT_FALSE(arma::all(other == record.camera->position));
      positions.push_back(record.camera->position);
    }
  }
}

// The preset gives the values of the options not given; those given go over
// it, and the record keeps the values used.
TEST_F(FieldsearchTest, ScenesOptionsGoOverThePresets) {
  // Only the hard preset, the seed and the ray count: every other value comes from the preset.
  ASSERT_EQ(Run("synth -o hard.h5 --preset hard --seed 3 --rays 40").status, 0);
  // Options given on the command line override the hard preset's values.
  ASSERT_EQ(Run("synth -o mixed.h5 --preset hard --seed 3 --rays 40 --run-off 3 --no-boards --noise 0 --margin 0.75 "
                "--green-stands 5")
                .status,
            0);
  // The default preset with some options set.
  ASSERT_EQ(Run("synth -o stadium.h5 --seed 3 --rays 40 --run-off 5 --boards --green-stands 8").status, 0);
  const ScenePreset preset = hardPreset();
  const struct {
    const char* file;
    const char* preset;
    ViewKind view;
    // The values each record must keep. hard.h5 takes them all from the preset; mixed.h5 takes
    // only those not given from it.
    double margin, runOff, greenStands, noise, missingLines;
    bool boards;
    long long blobs;
  } cases[] = {
      {"hard.h5", "hard", ViewKind::mixed, 0.5, preset.scene.render.runOff, preset.scene.render.greenStands,
       preset.scene.render.noiseRate, 0.2, true, preset.scene.render.blobs},
      {"mixed.h5", "hard", ViewKind::mixed, 0.75, 3.0, 5.0, 0.0, 0.2, false, preset.scene.render.blobs},
      {"stadium.h5", "default", ViewKind::whole, 0.0, 5.0, 8.0, 0.0, 0.0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Record record = loadRecord(dir_ + c.file);
    ASSERT_TRUE(record.synthesis.has_value());
    const Synthesis& s = *record.synthesis;
    EXPECT_EQ(s.preset, c.preset);
    EXPECT_EQ(s.view, c.view);
    EXPECT_EQ(s.margin, c.margin);
    EXPECT_EQ(s.runOff, c.runOff);
    EXPECT_EQ(s.greenStands, c.greenStands);
    EXPECT_EQ(s.noise, c.noise);
    EXPECT_EQ(s.missingLines, c.missingLines);
    EXPECT_EQ(s.boards, c.boards);
    EXPECT_EQ(s.blobs, c.blobs);
    EXPECT_EQ(s.rays, 40);
    // The record is the scene made here from the same options.
    const RandomCameraOptions draw = c.view == ViewKind::mixed ? preset.camera : RandomCameraOptions{};
    EXPECT_EQ(s.maxRoll, draw.maxRoll);
    SceneOptions options;
    options.rayCount = 40;
    options.margin = c.margin;
    options.seed = 3;
    options.render.runOff = c.runOff;
    options.render.greenStands = c.greenStands;
    options.render.boards = c.boards;
    options.render.noiseRate = c.noise;
    options.render.missingLines = c.missingLines;
    options.render.blobs = static_cast<int>(c.blobs);
    // A scene rebuilt from seed 3 with the case's options must match the record's truth and
    // labels.
    const Scene scene = makeScene(randomCamera(3, draw), options);
    EXPECT_TRUE(arma::all(*record.truth == scene.truth));
    // vectorise reduces the matrix comparison to one all().
    EXPECT_TRUE(arma::all(arma::vectorise(*record.labels == labelImage(scene.maps))));
  }
  // demo with the same preset reports a mixed view and the preset's margin of 0.5.
  const RunResult demo = Run("demo --preset hard --seed 3 --rays 40 --png hard.png");
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_THAT(demo.out, StartsWith("scene: random mixed view (seed 3), the hard preset, 40 rays per vanishing "
                                   "point, the rays reaching 0.5 past the frame\n"));
}

TEST_F(FieldsearchTest, SynthRefusesSetsAndPresetsItCannotMake) {
  // A folder that already holds one file named like a record of a set.
  std::filesystem::create_directory(dir_ + "full");
  Write("full/0007.h5", "a record of another set\n");
  Write("file.txt", "not a folder\n");
  // A folder this process may not write to: root writes anywhere permissions
  // allow, but not into /proc/sys.
  std::filesystem::create_directory(dir_ + "ro");
  // Read and execute for the owner only, with no write permission.
  std::filesystem::permissions(dir_ + "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // access checks with the process's real ids. If it still grants writing, as for root, the folder
  // named is /proc/sys.
  const std::string readOnly = access((dir_ + "ro").c_str(), W_OK) != 0 ? "ro" : "/proc/sys";
  const struct {
    std::string args;
    std::string line;
  } cases[] = {
      {"synth --count 0 -o set", "fieldsearch: --count: expected a whole number from 1 to 1000000, got 0"},
      {"synth --count 2.5 -o set", "fieldsearch: --count: expected a whole number from 1 to 1000000, got 2.5"},
      {"synth --count 1000001 -o set",
       "fieldsearch: --count: expected a whole number from 1 to 1000000, got 1000001"},
      {"synth --count 3 -o full --rays 40",
       "fieldsearch: --output full: the folder already holds records (0007.h5); give a new or empty folder"},
      {"synth --count 3 -o file.txt --rays 40",
       "fieldsearch: --output file.txt: not a folder (with --count, -o names the records' folder)"},
      {"synth --count 3 -o nowhere/set --rays 40",
       "fieldsearch: --output nowhere/set: the folder nowhere does not exist"},
      {"synth --count 3 -o " + readOnly + " --rays 40",
       "fieldsearch: --output " + readOnly + ": the folder is not writable"},
      {"synth --count 2 -o set --seed 4294967295 --rays 40",
       "fieldsearch: --count 2 from --seed 4294967295: the seeds would pass 4294967295"},
      {"synth --count 2 -o set --rays 8192",
       "fieldsearch: a scene of 8192 rays per vanishing point needs about 9.16 GB of memory, more than the 4 GB "
       "allowed (see --max-memory)"},
      {"synth --count 2 -o set --boards", "fieldsearch: --boards needs a --run-off above 0: the boards stand at its edge"},
      {"synth -o x.h5 --preset easy", "fieldsearch: --preset: expected default, hard, zoomed or wide, got easy"},
      {"synth -o x.h5 --preset hard", "fieldsearch: --preset hard needs --seed: its partial views are random cameras"},
      {"demo --png x.png --preset hard",
       "fieldsearch: --preset hard needs --seed: its partial views are random cameras"},
      {"synth -o x.h5 --preset hard --seed 2 --margin 0",
       "fieldsearch: --preset hard draws partial views and needs a --margin above 0: a partial view's touchline or "
       "goal line may lie outside the frame"},
      {"synth -o x.h5 --preset hard --seed 2 --run-off 0",
       "fieldsearch: --preset hard has boards, which need a --run-off above 0 (or --no-boards): they stand at its "
       "edge"},
      {"synth -o x.h5 --run-off 50.5", "fieldsearch: --run-off: expected a number from 0 to 50, got 50.5"},
      {"synth -o x.h5 --run-off -1", "fieldsearch: --run-off: expected a number from 0 to 50, got -1"},
      {"synth -o x.h5 --green-stands nan", "fieldsearch: --green-stands: expected a number from 0 to 1000, got nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    expectError(Run(c.args), c.line);
  }
  // No refused --count run created the set folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "set"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.h5"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.png"));
  // The full folder is left as it was.
  EXPECT_EQ(filesIn(dir_ + "full"), std::vector<std::string>{"0007.h5"});
  // Nothing was written into the folder that cannot be written to.
  EXPECT_EQ(filesIn(dir_ + "ro"), std::vector<std::string>{});
  // Gives the owner back the rights taken away above.
  std::filesystem::permissions(dir_ + "ro", std::filesystem::perms::owner_all);
}

// A grey PNG of the label image, as a segmentation tool would write it.
void writeLabelPng(const std::string& path, const arma::Mat<unsigned char>& labels) {
  // One byte per pixel.
  std::vector<unsigned char> rows(labels.n_elem);
  for (arma::uword y = 0; y < labels.n_rows; ++y)
    for (arma::uword x = 0; x < labels.n_cols; ++x) rows[y * labels.n_cols + x] = labels(y, x);
  // Zero-initialised before setting the version, as libpng's simplified API requires.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(labels.n_cols);
  png.height = static_cast<png_uint_32>(labels.n_rows);
  png.format = PNG_FORMAT_GRAY;
  // A row stride of 0 lets libpng use the packed row width, and nullptr means no colour map.
  // ASSERT is allowed because the function returns void.
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr)) << png.message;
}

// The files of issue 30 start with an iHDR chunk and hold a second PNG: the
// second was built into "16 x 9 pixels" without a word. Each is refused with
// one line naming it, and no record is written.
TEST_F(FieldsearchTest, BuildRefusesTheDamagedFilesOfIssue30) {
  // The two damaged files from the damaged-PNG helpers.
  Write("crash.png", issue30Crash());
  Write("crafted.png", issue30Crafted());
  for (const char* name : {"crash.png", "crafted.png"}) {
    SCOPED_TRACE(name);
    // The vanishing points are well formed, so the PNG is the only problem the run can report.
    expectError(Run(std::string("build ") + name + " --vp1 5000,-100 --vp2 8,-100 -o r.h5"),
                std::string("fieldsearch: ") + name + ": damaged: the PNG does not start with its IHDR chunk");
    // Refusal leaves no record behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "r.h5"));
  }
}

// A damaged PNG gets the same line whether it comes as the label image, a
// mask or the frame.
TEST_F(FieldsearchTest, BuildRefusesEachDamagedPngAsLabelsMaskOrFrame) {
  // good.png serves as the label image when the damaged file is given as the frame.
  Write("good.png", goodPng());
  const std::string vps = " --vp1 5000,-100 --vp2 8,-100 -o r.h5";
  for (const DamagedPng& png : damagedPngs()) {
    SCOPED_TRACE(png.name);
    const std::string name = png.name + std::string(".png");
    Write(name, png.bytes);
    // The damaged file is given in turn as the label image, the grass mask and the frame.
    for (const std::string& args : {"build " + name + vps, "build --grass " + name + vps,
                                     "build good.png --frame " + name + vps}) {
      SCOPED_TRACE(args);
      // The same problem text is expected in all three positions.
      expectError(Run(args), "fieldsearch: " + name + ": " + png.problem);
      EXPECT_FALSE(std::filesystem::exists(dir_ + "r.h5"));
    }
  }
}

// A frame of a user's: its label image and the homography of its camera
// (written image to plane, as some tools do), built into a record that run
// searches to the truth; bad inputs leave no record behind.
// A homography file's text: nine numbers, row by row, to full precision.
std::string homographyText(const arma::mat33& H) {
  // 512 bytes are enough for nine %.17g numbers with their separators.
  char numbers[512];
  // %.17g prints enough digits for every double to read back exactly, so the tool gets the same
  // matrix.
  std::snprintf(numbers, sizeof numbers, "%.17g %.17g %.17g\n%.17g %.17g %.17g\n%.17g %.17g %.17g\n", H(0, 0), H(0, 1),
                H(0, 2), H(1, 0), H(1, 1), H(1, 2), H(2, 0), H(2, 1), H(2, 2));
  return numbers;
}

// build turns a label image plus a homography or vanishing points into a record. The record must
// match the scene, run must search it, and each refused input must leave no x.h5.
TEST_F(FieldsearchTest, BuildMakesARecordFromALabelImageAndAHomography) {
  const Scene scene = makeScene(Camera{});
  writeLabelPng(dir_ + "labels.png", labelImage(scene.maps));
  // Written in the inverted convention, which --inverse tells build to undo.
  Write("h.txt", homographyText(fromMetresPlaneToImage(scene.homography, HomographyConvention{true, false})));
  const RunResult built = Run("build labels.png --homography h.txt --inverse --margin 0 -o frame.h5");
  ASSERT_EQ(built.status, 0) << built.err;
  // Without --rays, build uses 200 rays per vanishing point.
  EXPECT_THAT(built.out, StartsWith("wrote frame.h5: 1280 x 720 pixels, 200 rays per vanishing point"));
  const Record record = loadRecord(dir_ + "frame.h5");
  ASSERT_TRUE(record.truth.has_value());
  // The truth build derives from the homography is the scene's own.
  EXPECT_TRUE(arma::all(*record.truth == scene.truth));
  ASSERT_TRUE(record.homography.has_value());
  const RunResult run = Run("run frame.h5 --json");
  ASSERT_EQ(run.status, 0) << run.err;
  // Both sides run the library's search on the same record, so the layouts are compared exactly.
  const RecordSearch expected = searchRecord(record, fieldWeights());
  EXPECT_EQ(nlohmann::json::parse(run.out)["layout"].get<std::vector<long long>>(),
            arma::conv_to<std::vector<long long>>::from(expected.result.layout));

  // Without a homography: given vanishing points, no truth.
  char vps[128];
  // Dividing by the third coordinate turns each homogeneous vanishing point into pixels.
  const arma::vec3 v1 = scene.rays.first.vp / scene.rays.first.vp(2);
  const arma::vec3 v2 = scene.rays.second.vp / scene.rays.second.vp(2);
  std::snprintf(vps, sizeof vps, "--vp1 %.17g,%.17g --vp2 %.17g,%.17g", v1(0), v1(1), v2(0), v2(1));
  const RunResult plain = Run(std::string("build labels.png ") + vps + " -o plain.h5");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Without a homography, the record has no truth.
  EXPECT_THAT(plain.out, HasSubstr("\nno truth: without a homography the record can be searched, not evaluated\n"));
  EXPECT_FALSE(loadRecord(dir_ + "plain.h5").truth.has_value());

  // A vanishing point inside the frame, on a horizon across it: its rays
  // fan out over the ground below.
  const RunResult inside = Run("build labels.png --vp1 640,360 --vp2 -4000,340 -o inside.h5");
  ASSERT_EQ(inside.status, 0) << inside.err;
  const Record insideRecord = loadRecord(dir_ + "inside.h5");
  const arma::vec3 insideVp = insideRecord.geometry->rays.first.vp;
  // The stored point, divided by its third coordinate, is the one given.
  EXPECT_NEAR(insideVp(0) / insideVp(2), 640.0, 1e-6);
  EXPECT_NEAR(insideVp(1) / insideVp(2), 360.0, 1e-6);

  Write("text.png", "not a picture\n");
  Write("short.txt", "1 2 3\n");
  // The first 300 bytes of a valid PNG, so the reader runs out of data.
  Write("truncated.png", readFile(dir_ + "labels.png").substr(0, 300));
  arma::Mat<unsigned char> five = labelImage(scene.maps);
  // Row 3, column 7, which the message reports as pixel (7, 3) in x, y order.
  five(3, 7) = 5;
  writeLabelPng(dir_ + "five.png", five);
  // 32 rows by 64 columns, which the message reports as 64 x 32.
  writeLabelPng(dir_ + "small.png", arma::Mat<unsigned char>(32, 64, arma::fill::ones));
  // The third row is zero, so the matrix is singular.
  Write("singular.txt", "1 0 0\n0 1 0\n0 0 0\n");
  // Entries are counted from 1 row by row, so nan is entry 9.
  Write("nan.txt", "1 0 0\n0 1 0\n0 0 nan\n");
  // Worked example: column 0 is (10, 0, 0), a point at infinity on the horizontal, and column 1 is
  // (0, 10, 0.001), the finite point (0, 10000).
  Write("parallel.txt", "10 0 5\n0 10 3\n0 0.001 1\n");  // the plane's x axis stays parallel
  // Markings along the field parallel in the frame: the first point at
  // infinity, and the truth on its fans.
  const RunResult parallel = Run("build labels.png --homography parallel.txt -o parallel.h5");
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  const Record parallelRecord = loadRecord(dir_ + "parallel.h5");
  ASSERT_TRUE(parallelRecord.truth.has_value());
  const arma::vec3 atInfinity = parallelRecord.geometry->rays.first.vp;
  // Scaling leaves zero entries zero, so the third and second coordinates are checked without
  // normalising.
  EXPECT_NEAR(atInfinity(2), 0.0, 1e-12);
  EXPECT_NEAR(atInfinity(1), 0.0, 1e-12);
  // The truth is the layout nearest to this homography on the record's fans.
  EXPECT_TRUE(arma::all(*parallelRecord.truth ==
                        nearestLayout(parallelRecord.geometry->rays, arma::mat33{{10, 0, 5}, {0, 10, 3}, {0, 0.001, 1}})));
  // The camera's homography moved 5000 pixels to the right: the field lies
  // beside the frame.
  const arma::mat33 moved = arma::mat33{{1, 0, 5000}, {0, 1, 0}, {0, 0, 1}} * scene.homography;
  Write("moved.txt", homographyText(moved));
  const struct {
    const char* args;
    std::string line;
  } cases[] = {
      {"build text.png --homography h.txt -o x.h5", "fieldsearch: text.png: not a PNG file"},
      {"build labels.png --homography short.txt -o x.h5",
       "fieldsearch: short.txt: expected nine numbers (a 3 x 3 matrix, row by row), got 3"},
      {"build labels.png --vp1 -3000,800 --vp2 5000,800 -o x.h5",
       "fieldsearch: the vanishing points give no rays over the frame: the frame shows nothing below the horizon, "
       "where the field lies"},
      {"build labels.png --vp1 -5000,100 --vp2 -5000,100 -o x.h5",
       "fieldsearch: the vanishing points give no rays over the frame: the vanishing points coincide"},
      {"build labels.png --vp1 600,-500 --vp2 600,4000 -o x.h5",
       "fieldsearch: the vanishing points give no rays over the frame: the horizon runs up the frame: no side of it is "
       "below"},
      {"build labels.png --vp1 640 --vp2 400,-3000 -o x.h5", "fieldsearch: --vp1: At least 2 required but received 1"},
      {"build -o x.h5", "fieldsearch: a label image is needed, or masks (--grass, --lines, --circle, --arcs)"},
      {"build labels.png --lines labels.png -o x.h5",
       "fieldsearch: give a label image or masks (--grass, --lines, --circle, --arcs), not both"},
      {"build truncated.png -o x.h5", "fieldsearch: truncated.png: truncated: the file ends inside the PNG data"},
      {"build five.png --homography h.txt --inverse -o x.h5",
       "fieldsearch: the label image holds 5 at pixel (7, 3), no class (0 other, 1 grass, 2 straight marking, 3 "
       "centre circle, 4 arc)"},
      {"build --grass small.png --lines labels.png -o x.h5",
       "fieldsearch: --lines: 1280 x 720 pixels, but --grass is 64 x 32"},
      {"build labels.png --homography singular.txt -o x.h5",
       "fieldsearch: singular.txt: the homography is singular (it maps the plane onto a line)"},
      {"build labels.png --homography nan.txt -o x.h5", "fieldsearch: nan.txt: entry 9 is not finite"},
      {"build labels.png --homography moved.txt -o x.h5", "fieldsearch: the homography's field does not meet the frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    expectError(Run(c.args), c.line);
    // No refused build leaves x.h5 behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "x.h5"));
  }
}

// The point printed after `name` ("along the field: ") in build's report of
// the estimated vanishing points.
arma::vec2 printedPoint(const std::string& out, const std::string& name) {
  const std::size_t at = out.find(name);
  EXPECT_NE(at, std::string::npos) << out;
  double x = 0.0, y = 0.0;
  // Reads the pair in parentheses after name; sscanf must fill both numbers.
  EXPECT_EQ(std::sscanf(out.c_str() + out.find('(', at), "(%lf, %lf)", &x, &y), 2) << out;
  return arma::vec2{x, y};
}

// Without geometry build estimates the vanishing points and says how each
// was fixed; --estimate-vps does so beside a homography, which stays the
// truth; given points and --estimate-vps refuse each other.
TEST_F(FieldsearchTest, BuildEstimatesTheVanishingPointsAndSaysHow) {
  const Scene scene = makeScene(Camera{});
  writeLabelPng(dir_ + "labels.png", labelImage(scene.maps));
  // H maps the direction (1, 0, 0) to its first column, so dividing by its third entry gives the
  // vanishing point along the field in pixels; column 1 gives the point across it.
  const arma::vec3 v1 = scene.homography.col(0) / scene.homography(2, 0);
  const arma::vec3 v2 = scene.homography.col(1) / scene.homography(2, 1);
  // The default camera's points lie some 12 000 and 2 000 pixels away; a
  // hundredth of a degree of direction moves them by about that share of
  // their distance squared over the focal length, a few pixels to tens.
  const auto near = [](const arma::vec2& found, const arma::vec3& truth) {
    // The centre of a 1280 x 720 frame in pixel-centre coordinates: (1279 / 2, 719 / 2).
    const arma::vec2 centre{639.5, 359.5};
    const arma::vec2 a = found - centre;
    const arma::vec2 b = arma::vec2{truth(0), truth(1)} - centre;
    // The direction seen from the centre must agree within 0.05 degrees and the distance within
    // 5%. For example, a point 12000 pixels away may sit 600 pixels nearer or farther.
    return std::abs(std::atan2(a(1), a(0)) - std::atan2(b(1), b(0))) < 0.05 * arma::datum::pi / 180.0 &&
           std::abs(arma::norm(a) / arma::norm(b) - 1.0) < 0.05;
  };

  // Neither a homography nor vanishing points, so build estimates them.
  const RunResult plain = Run("build labels.png -o estimated.h5");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(plain.out, HasSubstr("\nvanishing points estimated from the markings:\n  along the field:  ("));
  EXPECT_THAT(plain.out, HasSubstr("), by markings ("));
  EXPECT_THAT(plain.out, HasSubstr("\n  focal length they imply: "));
  EXPECT_TRUE(near(printedPoint(plain.out, "along the field:"), v1)) << plain.out;
  EXPECT_TRUE(near(printedPoint(plain.out, "across the field:"), v2)) << plain.out;
  // Estimated points give no truth.
  EXPECT_FALSE(loadRecord(dir_ + "estimated.h5").truth.has_value());

  Write("h.txt", homographyText(fromMetresPlaneToImage(scene.homography, HomographyConvention{true, false})));
  // With a homography and --estimate-vps, the truth still comes from the homography.
  const RunResult checked = Run("build labels.png --homography h.txt --inverse --estimate-vps -o checked.h5");
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("vanishing points estimated from the markings:"));
  EXPECT_THAT(checked.out, HasSubstr("\ntrue layout:  "));
  const Record record = loadRecord(dir_ + "checked.h5");
  ASSERT_TRUE(record.truth.has_value());
  const arma::vec3 fan = record.geometry->rays.first.vp;
  EXPECT_TRUE(near(arma::vec2{fan(0) / fan(2), fan(1) / fan(2)}, v1));
  // Not the homography's own point: estimated.
  EXPECT_GT(std::abs(fan(0) / fan(2) - v1(0)), 1e-6);

  char vps[128];
  std::snprintf(vps, sizeof vps, "--vp1 %.17g,%.17g --vp2 %.17g,%.17g", v1(0), v1(1), v2(0), v2(1));
  // Given points and --estimate-vps are refused together.
  expectError(Run(std::string("build labels.png --estimate-vps ") + vps + " -o x.h5"),
              "fieldsearch: give --vp1 and --vp2 or --estimate-vps, not both");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.h5"));
  // Markings that fix no point: one line across an empty frame.
  arma::Mat<unsigned char> one(720, 1280, arma::fill::ones);
  one.rows(300, 302).fill(2);
  writeLabelPng(dir_ + "one.png", one);
  expectError(Run("build one.png -o x.h5"),
              "fieldsearch: estimateVanishingPoints: the straight markings fix no family of lines (1 marking found, 2 "
              "needed); give the vanishing points with --vp1 x,y --vp2 x,y");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.h5"));
}

// An RGB PNG of `frame` (height x width x 3), as a camera's frame is saved.
void writeFramePng(const std::string& path, const arma::Cube<unsigned char>& frame) {
  std::vector<unsigned char> rows;
  for (arma::uword y = 0; y < frame.n_rows; ++y)
    for (arma::uword x = 0; x < frame.n_cols; ++x)
      for (arma::uword c = 0; c < 3; ++c) rows.push_back(frame(y, x, c));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(frame.n_cols);
  png.height = static_cast<png_uint_32>(frame.n_rows);
  png.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr)) << png.message;
}

// A frame the size of the default camera's: grass green where the scene has
// grass, sky blue elsewhere, and a red band across rows 100..119, so that
// pictures drawn over it tell it from the labels and show it in place.
arma::Cube<unsigned char> sceneFrame(const arma::Mat<unsigned char>& labels) {
  arma::Cube<unsigned char> frame(labels.n_rows, labels.n_cols, 3);
  for (arma::uword y = 0; y < labels.n_rows; ++y)
    for (arma::uword x = 0; x < labels.n_cols; ++x) {
      // The band takes precedence over the labels. All three colours differ from one another.
      const Colour c = y >= 100 && y < 120 ? Colour{200, 30, 30}
                       : labels(y, x) == label::kOther ? Colour{120, 160, 230}
                                                        : Colour{60, 140, 60};
      frame(y, x, 0) = c.red;
      frame(y, x, 1) = c.green;
      frame(y, x, 2) = c.blue;
    }
  return frame;
}

// A frame given to build is kept in the record; run draws its picture and
// its top view over the frame's colours.
TEST_F(FieldsearchTest, BuildKeepsTheFrameAndRunDrawsOverIt) {
  const Scene scene = makeScene(Camera{});
  const arma::Mat<unsigned char> labels = labelImage(scene.maps);
  writeLabelPng(dir_ + "labels.png", labels);
  const arma::Cube<unsigned char> frame = sceneFrame(labels);
  writeFramePng(dir_ + "frame.png", frame);
  // Written as is, without --inverse this time.
  Write("h.txt", homographyText(scene.homography));
  const std::string vps = "--homography h.txt --margin 0";
  const RunResult built = Run("build labels.png " + vps + " --frame frame.png -o framed.h5");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_THAT(built.out, HasSubstr("\nframe: frame.png, kept for pictures\n"));
  const Record record = loadRecord(dir_ + "framed.h5");
  ASSERT_TRUE(record.frame.has_value());
  // The frame stored in the record equals the PNG given, pixel for pixel.
  EXPECT_TRUE(arma::all(arma::vectorise(*record.frame == frame)));

  // The top view at 4 pixels a metre.
  const RunResult run = Run("run framed.h5 --png p.png --top-view top.png --px-per-m 4");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, HasSubstr("\nwrote p.png: the record's frame with the true layout in magenta, the found "
                                 "layout in red and the field model through the found layout in yellow\n"));
  EXPECT_THAT(run.out, ::testing::EndsWith("\nwrote top.png: the record's frame seen from above through the found "
                                           "layout's homography, 4 pixels a metre (461 x 313 pixels), with the "
                                           "field model in yellow\n"));
  // The picture is the frame but for the lines and the legend drawn over it.
  const Canvas picture = readCanvasPng(dir_ + "p.png");
  ASSERT_EQ(picture.width, 1280);
  ASSERT_EQ(picture.height, 720);
  long long showingFrame = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      // Reads channel c of the frame at the current pixel.
      const auto at = [&](arma::uword c) { return frame(static_cast<arma::uword>(y), static_cast<arma::uword>(x), c); };
      showingFrame += pixelAt(picture, x, y) == Colour{at(0), at(1), at(2)};
    }
  // At least 90% of the picture must show the frame's own colours.
  EXPECT_GT(showingFrame, 0.9 * 1280 * 720);
  // The top view shows the frame's grass at the field's centre, away from
  // the markings, and nothing that lies outside the frame.
  const Canvas top = readCanvasPng(dir_ + "top.png");
  // 461 = floor(115 x 4) + 1 and 313 = floor(78 x 4) + 1, by the rule noted for 2.5 at the end of
  // the next test.
  ASSERT_EQ(top.width, 461);
  ASSERT_EQ(top.height, 313);
  // The pixel must be the frame's grass green, not a label colour, because the top view samples
  // the frame.
  EXPECT_EQ(pixelAt(top, (5 + 40) * 4, (73 - 30) * 4), (Colour{60, 140, 60}));
  long long outside = 0;
  for (int v = 0; v < top.height; ++v)
    for (int u = 0; u < top.width; ++u) outside += pixelAt(top, u, v) == kTopViewOutside;
  // Some of the top view must be marked as lying outside the frame.
  EXPECT_GT(outside, 0);

  // The frame is refused where it comes in, and no record is left behind.
  arma::Cube<unsigned char> small(30, 40, 3, arma::fill::zeros);
  writeFramePng(dir_ + "small.png", small);
  const std::string whole = readFile(dir_ + "frame.png");
  // The first half of a valid PNG.
  Write("half.png", whole.substr(0, whole.size() / 2));
  // The length 10 is given because the bytes contain a zero, which would otherwise end the string
  // early.
  Write("cut.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
  Write("text.jpg", "not a picture\n");
  const struct {
    const char* frame;
    std::string line;
  } cases[] = {
      {"small.png", "fieldsearch: --frame small.png: 40 x 30 pixels, but the label image is 1280 x 720"},
      {"half.png", "fieldsearch: half.png: truncated: the file ends inside the PNG data"},
      {"cut.jpg", "fieldsearch: cut.jpg: truncated: the file ends inside the JPEG data"},
      {"text.jpg", "fieldsearch: text.jpg: not a PNG or JPEG image"},
      {"absent.png", "fieldsearch: absent.png: cannot open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    expectError(Run("build labels.png " + vps + " --frame " + c.frame + " -o x.h5"), c.line);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "x.h5"));
  }
  // Masks are named as masks.
  writeLabelPng(dir_ + "grass.png", arma::conv_to<arma::Mat<unsigned char>>::from(labels >= label::kGrass));
  expectError(Run("build --grass grass.png " + vps + " --frame small.png -o x.h5"),
              "fieldsearch: --frame small.png: 40 x 30 pixels, but the masks are 1280 x 720");
}

// Without a frame the top view shows the record's labels, at the size its
// pixels a metre give; --json names the file.
TEST_F(FieldsearchTest, RunDrawsTheTopViewOfARecordsLabels) {
  SmallRecord();
  // Without --px-per-m, the top view uses 8 pixels a metre.
  const RunResult r = Run("run small.h5 --top-view top.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // 921 = 115 x 8 + 1 and 625 = 78 x 8 + 1.
  EXPECT_THAT(r.out, ::testing::EndsWith("\nwrote top.png: the record's labels seen from above through the found "
                                         "layout's homography, 8 pixels a metre (921 x 625 pixels), with the field "
                                         "model in yellow\n"));
  const Canvas top = readCanvasPng(dir_ + "top.png");
  EXPECT_EQ(top.width, 921);
  EXPECT_EQ(top.height, 625);
  // Without a frame, the top view shows label colours.
  EXPECT_EQ(pixelAt(top, (5 + 30) * 8, (73 - 30) * 8), kLabelColours[label::kGrass]);

  const RunResult json = Run("run small.h5 --json --top-view top2.png --px-per-m 2.5");
  ASSERT_EQ(json.status, 0) << json.err;
  // With --json, the report names the top-view file under topView.
  EXPECT_EQ(nlohmann::json::parse(json.out)["topView"], "top2.png");
  const Canvas small = readCanvasPng(dir_ + "top2.png");
  EXPECT_EQ(small.width, 288);   // floor(115 x 2.5) + 1
  EXPECT_EQ(small.height, 196);  // floor(78 x 2.5) + 1
}

// The commands the help lists are those the messages name, in their order,
// and each has its own help: the list exists once.
TEST_F(FieldsearchTest, TheHelpListsTheCommandsTheMessagesName) {
  const RunResult help = Run("--help");
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> commands = {"demo", "synth", "build", "run", "eval",
                                             "check", "train", "batch", "merge"};
  std::size_t from = help.out.find("Subcommands:");
  ASSERT_NE(from, std::string::npos);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // Each search starts after the previous match, so the commands must appear in this order, each
    // on a line indented two spaces and followed by a space.
    const std::size_t at = help.out.find("\n  " + command + " ", from);
    ASSERT_NE(at, std::string::npos);
    from = at + 1;
    const RunResult own = Run(command + " --help");
    EXPECT_EQ(own.status, 0);
    EXPECT_THAT(own.out, HasSubstr("Usage: fieldsearch " + command));
  }
  const RunResult none = Run("");
  std::string named;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Joins the names with ", " and puts " or " before the last: "demo, synth, build, run, eval,
    // check, train, batch or merge".
    named += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i];
  }
  EXPECT_EQ(none.err, "fieldsearch: a command is needed: " + named + " (see --help)\n");
}

TEST_F(FieldsearchTest, SaysItsVersion) {
  const RunResult r = Run("--version");
  EXPECT_EQ(r.status, 0);
  // FIELDPOT_VERSION is a string literal, joined to the text at compile time.
  EXPECT_EQ(r.out, "fieldsearch " FIELDPOT_VERSION "\n");
}

TEST_F(FieldsearchTest, EveryCommandHasHelp) {
  // The empty command checks the top-level help, whose usage line is just "Usage: fieldsearch".
  for (const std::string command : {"", "demo", "synth", "build", "run", "check"}) {
    SCOPED_TRACE(command);
    const RunResult r = Run(command + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("Usage: fieldsearch" + (command.empty() ? "" : " " + command)));
  }
}

}  // namespace
