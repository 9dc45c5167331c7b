// fieldsearch: makes synthetic image records, searches record files for the
// best layout of the field, and checks the search against exhaustive search.
//
// Exit status: 0 when done (for check: the two searches agree), 1 when check
// finds that they disagree, 2 on any error, reported as one line on stderr.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/StatusLine.h"
#include "apps/WeightsFile.h"
#include "draw/Draw.h"
#include "draw/Png.h"
#include "featio/RecordFile.h"
#include "geometry/Layout.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "scene/SceneRecord.h"

namespace fieldpot {
namespace {

constexpr int kDisagree = 1;
constexpr int kError = 2;
// Scores of the two searches agree when they differ by no more than this,
// relative to the larger (or 1).
constexpr double kAgreement = 1e-9;
constexpr double kDefaultMaxLayouts = 2e6;

const char* const kCommands[] = {"demo", "synth", "run", "check"};

// Picture colours. The true layout goes under the found one and wider, so
// that where the two agree both still show; the field model goes under
// both, as its boundary is the found layout's outline.
constexpr Colour kTruthColour{255, 0, 255};
constexpr Colour kFoundColour{255, 40, 40};
constexpr Colour kModelColour{255, 225, 0};
constexpr int kTruthWidth = 8;
constexpr int kFoundWidth = 3;
constexpr int kModelWidth = 1;

struct SceneArgs {
  CLI::Option* seedOption = nullptr;
  unsigned seed = 1;
  long long rays = 200;
  double layouts = 1e8;
  double noise = 0.0;
  double missingLines = 0.0;
  int blobs = 0;
};

struct SearchArgs {
  std::string weightsFile;
  bool loss = false;
  std::size_t maxNodes = 0;
  double maxSeconds = 0.0;
};

void addSceneOptions(CLI::App* command, SceneArgs& args) {
  args.seedOption = command->add_option("--seed", args.seed,
                                        "random camera and render noise from this seed (default: the default camera)");
  command->add_option("--rays", args.rays, "rays per vanishing point")
      ->capture_default_str()
      ->check(CLI::Range(4LL, 1LL << 13));
  command->add_option("--layouts", args.layouts, "least number of layouts in the search space, where the rays allow")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command->add_option("--noise", args.noise, "chance that a feature pixel is flipped")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  command->add_option("--missing-lines", args.missingLines, "chance that a 3 m stretch of a marking is missing")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  command->add_option("--blobs", args.blobs, "players standing on the field")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000));
}

void addWeightOptions(CLI::App* command, SearchArgs& args) {
  command->add_option("--weights", args.weightsFile, "weights file, JSON or text (default: the field weights)");
  command->add_flag("--loss", args.loss, "add the loss against the field region to every score");
}

Scene sceneOf(const SceneArgs& args) {
  const bool random = args.seedOption->count() > 0;
  SceneOptions options;
  options.rays = args.rays;
  options.minLayouts = args.layouts;
  options.render.noiseRate = args.noise;
  options.render.missingLines = args.missingLines;
  options.render.blobs = args.blobs;
  options.seed = args.seed;
  return makeScene(random ? randomCamera(args.seed) : Camera{}, options);
}

Weights weightsOf(const SearchArgs& args) {
  Weights weights = args.weightsFile.empty() ? fieldWeights() : readWeightsFile(args.weightsFile);
  if (args.loss) weights.useLoss = true;
  return weights;
}

std::string layoutText(const arma::Col<long long>& layout) {
  return "top " + std::to_string(layout(0)) + ", bottom " + std::to_string(layout(2)) + ", left " +
         std::to_string(layout(4)) + ", right " + std::to_string(layout(6));
}

std::string spaceText(const arma::Col<long long>& tblr) {
  char count[32];
  std::snprintf(count, sizeof count, "%.4g", properLayoutCount(tblr));
  return "top " + std::to_string(tblr(0)) + ".." + std::to_string(tblr(1)) + ", bottom " + std::to_string(tblr(2)) +
         ".." + std::to_string(tblr(3)) + ", left " + std::to_string(tblr(4)) + ".." + std::to_string(tblr(5)) +
         ", right " + std::to_string(tblr(6)) + ".." + std::to_string(tblr(7)) + " (" + count + " layouts)";
}

std::string progressText(const SearchProgress& p) {
  char text[160];
  if (p.bestLayoutScore) {
    std::snprintf(text, sizeof text, "searching: %zu nodes scored, best bound %.6g, gap %.3g", p.nodesScored,
                  p.bestOpenBound, p.bestOpenBound - *p.bestLayoutScore);
  } else {
    std::snprintf(text, sizeof text, "searching: %zu nodes scored, best bound %.6g, no layout yet", p.nodesScored,
                  p.bestOpenBound);
  }
  return text;
}

// The potentials read the tables through Armadillo's bounds checks; a record
// whose ray positions reach the tables' edges makes them read past it.
[[noreturn]] void readPastTables(const std::string& path, const std::logic_error& e) {
  throw std::runtime_error(path + ": the potentials read outside the record's tables (" + e.what() +
                           "): initial_tblr or a cube names a ray at the tables' edge");
}

SearchResult search(Record& record, const Weights& weights, const SearchArgs& args) {
  BestFirstSearch searcher(record.feat, weights);
  SearchOptions options;
  options.maxNodes = args.maxNodes;
  options.maxSeconds = args.maxSeconds;
  StatusLine status;
  if (status.Enabled()) options.progress = [&status](const SearchProgress& p) { status.Show(progressText(p)); };
  return searcher.Run(options);
}

SearchResult exhaustiveSearch(Record& record, const Weights& weights, double layouts) {
  ExhaustiveSearch searcher(record.feat, weights);
  StatusLine status;
  ProgressCallback progress;
  if (status.Enabled()) {
    progress = [&status, layouts](const SearchProgress& p) {
      char text[160];
      std::snprintf(text, sizeof text, "exhaustive search: %zu of %.0f layouts scored, best score %.6g", p.nodesScored,
                    layouts, p.bestLayoutScore.value_or(0.0));
      status.Show(text);
    };
  }
  return searcher.Run(progress);
}

// What a found layout means in the image, where the record can tell.
struct Findings {
  std::optional<arma::mat33> homography;
  std::string homographyProblem;  // why there is none, when the record has rays
  std::optional<double> overlap;
};

Findings findingsOf(const Record& record, const arma::Col<long long>& layout) {
  Findings findings;
  if (!record.geometry) return findings;
  try {
    findings.homography = layoutHomography(record.geometry->rays, layout);
  } catch (const std::invalid_argument& e) {
    findings.homographyProblem = e.what();
  }
  if (record.truth) {
    findings.overlap =
        layoutOverlap(record.geometry->rays, layout, *record.truth, record.geometry->width, record.geometry->height);
  }
  return findings;
}

void printReport(const Record& record, const SearchResult& result) {
  std::printf("found layout: %s\n", layoutText(result.layout).c_str());
  if (result.exact) {
    std::printf("score: %.9g (exact: no layout scores higher)\n", result.score);
  } else {
    std::printf("score: %.9g (search cut short: no layout scores above %.9g, gap %.3g)\n", result.score,
                result.bestOpenBound, result.Gap());
  }
  std::printf("search: %zu nodes scored, %zu popped, %.3f s\n", result.nodesScored, result.nodesPopped, result.seconds);
  const Findings findings = findingsOf(record, result.layout);
  if (findings.homography) {
    const arma::mat33& H = *findings.homography;
    std::printf("homography (field plane in metres to image pixels):\n");
    for (arma::uword r = 0; r < 3; ++r) std::printf("  [%13.6g %13.6g %13.6g]\n", H(r, 0), H(r, 1), H(r, 2));
  } else if (record.geometry) {
    std::printf("homography: none (%s)\n", findings.homographyProblem.c_str());
  }
  if (record.truth) std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  if (findings.overlap) std::printf("overlap with the truth: %.4f\n", *findings.overlap);
}

nlohmann::json jsonReport(const Record& record, const SearchResult& result) {
  nlohmann::json json;
  json["layout"] = arma::conv_to<std::vector<long long>>::from(result.layout);
  json["score"] = result.score;
  json["exact"] = result.exact;
  json["bestOpenBound"] = result.bestOpenBound;
  json["nodesScored"] = result.nodesScored;
  json["nodesPopped"] = result.nodesPopped;
  json["seconds"] = result.seconds;
  const Findings findings = findingsOf(record, result.layout);
  if (findings.homography) {
    nlohmann::json rows = nlohmann::json::array();
    for (arma::uword r = 0; r < 3; ++r) {
      rows.push_back({(*findings.homography)(r, 0), (*findings.homography)(r, 1), (*findings.homography)(r, 2)});
    }
    json["homography"] = rows;
  }
  if (record.truth) json["truth"] = arma::conv_to<std::vector<long long>>::from(*record.truth);
  if (findings.overlap) json["overlap"] = *findings.overlap;
  return json;
}

// Draws the picture of a search into `path`: the record's labels (what the
// search saw) or, without them, an empty canvas of the image's size, then the
// field model through the found layout's homography, the true and the found
// layout, and a legend. Returns the line that says what it shows.
std::string writePicture(const std::string& path, const Record& record, const arma::Col<long long>& found) {
  const ImageGeometry& geometry = *record.geometry;
  Canvas canvas = makeCanvas(geometry.width, geometry.height, kLabelColours[label::kOther]);
  if (record.labels) drawLabels(canvas, *record.labels);
  std::vector<std::string> shown;
  std::vector<LegendEntry> legend;
  const Findings findings = findingsOf(record, found);
  bool model = false;
  if (findings.homography) {
    try {
      drawFieldModel(canvas, *findings.homography, kModelColour, kModelWidth);
      model = true;
    } catch (const std::invalid_argument&) {
      // A homography that sends the field's centre to infinity shows nothing.
    }
  }
  if (record.truth) {
    drawLayout(canvas, geometry.rays, *record.truth, kTruthColour, kTruthWidth);
    shown.push_back("the true layout in magenta");
    legend.push_back({kTruthColour, "true layout"});
  }
  drawLayout(canvas, geometry.rays, found, kFoundColour, kFoundWidth);
  shown.push_back("the found layout in red");
  legend.push_back({kFoundColour, "found layout"});
  if (model) {
    shown.push_back("the field model through the found layout in yellow");
    legend.push_back({kModelColour, "field model of the found layout"});
  }
  drawLegend(canvas, legend);
  writePng(path, canvas);

  std::string line = "wrote " + path + ": " +
                     (record.labels ? "the record's labels" : "an empty canvas (the record has no labels)") + " with ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) line += i + 1 == shown.size() ? " and " : ", ";
    line += shown[i];
  }
  return line;
}

int runDemo(const SceneArgs& sceneArgs, const std::string& png) {
  Record record = recordOf(sceneOf(sceneArgs));
  if (sceneArgs.seedOption->count() > 0) {
    std::printf("scene: random camera (seed %u), %lld rays per vanishing point\n", sceneArgs.seed, sceneArgs.rays);
  } else {
    std::printf("scene: the default camera, %lld rays per vanishing point\n", sceneArgs.rays);
  }
  std::printf("search space: %s\n", spaceText(record.feat.GetInitialTblr()).c_str());
  const SearchResult result = search(record, fieldWeights(), SearchArgs{});
  printReport(record, result);
  std::printf("%s\n", writePicture(png, record, result.layout).c_str());
  return 0;
}

int runSynth(const SceneArgs& sceneArgs, const std::string& output) {
  Record record = recordOf(sceneOf(sceneArgs));
  writeRecord(output, record);
  const arma::Mat<long long>& grid = record.feat.GetGrassAccum();
  std::printf("wrote %s: %llu x %llu cells\n", output.c_str(), static_cast<unsigned long long>(grid.n_rows),
              static_cast<unsigned long long>(grid.n_cols));
  std::printf("search space: %s\n", spaceText(record.feat.GetInitialTblr()).c_str());
  std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  return 0;
}

int runRun(const std::string& path, const SearchArgs& searchArgs, const std::string& png, bool json) {
  Record record = loadRecord(path);
  if (!png.empty() && !record.geometry) {
    throw std::runtime_error(path + ": --png needs the record's ray geometry (the rays group)");
  }
  const Weights weights = weightsOf(searchArgs);
  SearchResult result;
  try {
    result = search(record, weights, searchArgs);
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::logic_error& e) {
    readPastTables(path, e);
  }
  const std::string picture = png.empty() ? "" : writePicture(png, record, result.layout);
  if (json) {
    nlohmann::json report = jsonReport(record, result);
    if (!png.empty()) report["png"] = png;
    std::printf("%s\n", report.dump(2).c_str());
    return 0;
  }
  std::printf("search space: %s\n", spaceText(record.feat.GetInitialTblr()).c_str());
  printReport(record, result);
  if (!png.empty()) std::printf("%s\n", picture.c_str());
  return 0;
}

bool scoresAgree(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kAgreement * std::max({1.0, std::abs(a), std::abs(b)});
}

int runCheck(const std::string& path, const SearchArgs& searchArgs, double maxLayouts) {
  Record record = loadRecord(path);
  const double layouts = properLayoutCount(record.feat.GetInitialTblr());
  if (layouts > maxLayouts) {
    char text[200];
    std::snprintf(text, sizeof text,
                  ": %.4g layouts, more than the %.4g that check searches exhaustively (see --max-layouts)", layouts,
                  maxLayouts);
    throw std::runtime_error(path + text);
  }
  const Weights weights = weightsOf(searchArgs);
  SearchResult best, all;
  try {
    best = search(record, weights, SearchArgs{});
    all = exhaustiveSearch(record, weights, layouts);
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::logic_error& e) {
    readPastTables(path, e);
  }
  std::printf("best-first: %s, score %.12g, %zu nodes scored, %.3f s\n", layoutText(best.layout).c_str(), best.score,
              best.nodesScored, best.seconds);
  std::printf("exhaustive: %s, score %.12g, %zu layouts scored, %.3f s\n", layoutText(all.layout).c_str(), all.score,
              all.nodesScored, all.seconds);
  if (scoresAgree(best.score, all.score)) {
    std::printf("agree\n");
    return 0;
  }
  std::printf("DISAGREE: the scores differ by %.3g\n", best.score - all.score);
  return kDisagree;
}

bool isCommand(const std::string& word) {
  for (const char* command : kCommands) {
    if (word == command) return true;
  }
  return false;
}

}  // namespace
}  // namespace fieldpot

using namespace fieldpot;

int main(int argc, char** argv) {
  // Armadillo prints its errors before throwing them; errors reach the user
  // once, as the one line main prints.
  static std::ostream discarded(nullptr);
  arma::set_cerr_stream(discarded);
  CLI::App app{"Finds the layout of a field in image records by best-first search.", "fieldsearch"};
  app.require_subcommand(1);

  SceneArgs demoScene;
  std::string demoPng = "fieldsearch-demo.png";
  CLI::App* demo = app.add_subcommand("demo", "make the default synthetic scene, search it and draw the result");
  addSceneOptions(demo, demoScene);
  demo->add_option("--png", demoPng, "where to write the picture")->capture_default_str();

  SceneArgs synthScene;
  std::string synthOutput;
  CLI::App* synth = app.add_subcommand("synth", "write a synthetic record file");
  synth->add_option("-o,--output", synthOutput, "record file to write")->required();
  addSceneOptions(synth, synthScene);

  std::string runPath, runPng;
  SearchArgs runSearch;
  bool runJson = false;
  CLI::App* run = app.add_subcommand("run", "search a record file for the best layout");
  run->add_option("record", runPath, "record file")->required();
  addWeightOptions(run, runSearch);
  run->add_option("--png", runPng, "draw the found (and true) layout into this PNG; needs the record's rays");
  run->add_flag("--json", runJson, "print the result as JSON");
  run->add_option("--max-nodes", runSearch.maxNodes, "stop after popping this many nodes (0: no limit)");
  run->add_option("--max-seconds", runSearch.maxSeconds, "stop after this many seconds (0: no limit)")
      ->check(CLI::NonNegativeNumber);

  std::string checkPath;
  SearchArgs checkSearch;
  double maxLayouts = kDefaultMaxLayouts;
  CLI::App* check = app.add_subcommand("check", "compare best-first with exhaustive search on a small record");
  check->add_option("record", checkPath, "record file")->required();
  addWeightOptions(check, checkSearch);
  check->add_option("--max-layouts", maxLayouts, "refuse records with more layouts than this")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);

  if (argc == 1) {
    std::fprintf(stderr, "fieldsearch: a command is needed: demo, synth, run or check (see --help)\n");
    return kError;
  }
  if (argv[1][0] != '-' && !isCommand(argv[1])) {
    std::fprintf(stderr, "fieldsearch: unknown command \"%s\"; the commands are demo, synth, run and check\n", argv[1]);
    return kError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "fieldsearch: %s\n", e.what());
    return kError;
  }

  try {
    if (*demo) return runDemo(demoScene, demoPng);
    if (*synth) return runSynth(synthScene, synthOutput);
    if (*run) return runRun(runPath, runSearch, runPng, runJson);
    return runCheck(checkPath, checkSearch, maxLayouts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fieldsearch: %s\n", e.what());
    return kError;
  }
}
