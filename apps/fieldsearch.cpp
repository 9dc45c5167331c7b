// fieldsearch: makes synthetic image records, searches record files for the
// best layout of the field, and checks the search against exhaustive search.
//
// Exit status: 0 when done (for check: the two searches agree), 1 when check
// finds that they disagree or an item of batch or merge failed, 2 on any
// error, reported as one line on stderr.
#include <CLI/CLI.hpp>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/BatchCommands.h"
#include "apps/OptionChecks.h"
#include "apps/StatusLine.h"
#include "batch/RecordJson.h"
#include "draw/Draw.h"
#include "draw/Png.h"
#include "eval/Evaluate.h"
#include "eval/Findings.h"
#include "eval/Summary.h"
#include "draw/RecordTopView.h"
#include "draw/TopView.h"
#include "fieldpot/ReadOnly.h"
#include "featio/RecordFile.h"
#include "images/FrameImage.h"
#include "images/FrameRecord.h"
#include "images/HomographyFile.h"
#include "images/PngImage.h"
#include "learn/CrossValidation.h"
#include "learn/StructuralSvm.h"
#include "learn/Training.h"
#include "geometry/Layout.h"
#include "scene/Presets.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "geometry/Tblr.h"
#include "search/WeightsFile.h"
#include "scene/SceneRecord.h"

namespace fieldpot {
namespace {

// Exit codes besides 0: kDisagree when check's searches disagree, kError for any parse or run
// error.
constexpr int kDisagree = 1;
constexpr int kError = 2;
// Scores of the two searches agree when they differ by no more than this,
// relative to the larger (or 1).
constexpr double kAgreement = 1e-9;
// Default of check's --max-layouts. A record whose initial space holds more layouts is refused
// before exhaustive search starts.
constexpr double kDefaultMaxLayouts = 2e6;
// Synthetic scenes need a few rays beside each boundary line for every camera
// that showsField accepts.
constexpr long long kMinRays = 16;
// 1 << 13 is 8192, the most rays per vanishing point that --rays accepts for synthetic scenes and
// for build.
constexpr long long kMaxRays = 1 << 13;
constexpr double kDefaultMaxMemoryGb = 4.0;
// Gigabytes here are decimal, 1e9 bytes, both in --max-memory and in the printed sizes.
constexpr double kBytesPerGb = 1e9;

// The words main accepts as a first argument. A first word not starting with '-' and not in this
// list is refused before CLI11 parses.
const char* const kCommands[] = {"demo", "synth", "build", "run", "eval", "check", "train", "batch", "merge"};

// Picture colours. The true layout goes under the found one and wider, so
// that where the two agree both still show; the field model goes under
// both, as its boundary is the found layout's outline.
constexpr Colour kTruthColour{255, 0, 255};
constexpr Colour kFoundColour{255, 40, 40};
constexpr Colour kModelColour = kFieldModelColour;
constexpr int kTruthWidth = 8;
constexpr int kFoundWidth = 3;
constexpr int kModelWidth = 1;

// The scene options of demo and synth as given: each value counts only when
// its option was given, over the preset's.
struct SceneArgs {
  std::string preset = "default";
  // Each value sits beside its CLI::Option so that sceneChoiceOf can tell a given value from a
  // default. addSceneOptions sets the pointers, and it must run before sceneChoiceOf dereferences
  // them.
  CLI::Option* seedOption = nullptr;
  unsigned seed = 1;
  CLI::Option* raysOption = nullptr;
  long long rayCount = 200;
  CLI::Option* layoutsOption = nullptr;
  double layouts = 1e8;
  CLI::Option* noiseOption = nullptr;
  double noise = 0.0;
  CLI::Option* missingOption = nullptr;
  double missingLines = 0.0;
  CLI::Option* blobsOption = nullptr;
  int blobs = 0;
  // maxMemoryGb has no option pointer because it is not part of a preset and always counts.
  double maxMemoryGb = kDefaultMaxMemoryGb;
  CLI::Option* marginOption = nullptr;
  double margin = 0.0;
  // --partial can only turn partial views on. It never turns off a preset's partial views.
  bool partial = false;
  CLI::Option* runOffOption = nullptr;
  double runOff = 0.0;
  CLI::Option* standsOption = nullptr;
  double greenStands = 0.0;
  CLI::Option* boardsOption = nullptr;
  // With "!--no-boards", CLI11 sets boards to false and still counts the option, so --no-boards
  // overrides a preset's boards.
  bool boards = false;

  // Partial views need fans past the frame: theirs reach this far unless
  // --margin or the preset says otherwise.
  static constexpr double kPartialMargin = 0.5;
};

// Budgets and weights of run, eval and check. A maxNodes or maxSeconds of 0 means no limit, and
// check and demo always pass a default SearchArgs.
struct SearchArgs {
  std::string weightsFile;
  bool loss = false;
  std::size_t maxNodes = 0;
  double maxSeconds = 0.0;
  double maxMemoryGb = kDefaultMaxMemoryGb;
};

// One --max-memory option, shared by every command that loads records or makes scenes.
void addMemoryOption(CLI::App* command, double& gigabytes) {
  command->add_option("--max-memory", gigabytes, "refuse work that would need more memory than this, in GB")
      ->capture_default_str()
      ->check(numberIn(1e-6, 1e6));
}

// Registers the scene options on `command` and keeps their option pointers in `args`. Seed,
// margin, run-off, green-stands and boards print no default, because their effective value comes
// from the preset.
void addSceneOptions(CLI::App* command, SceneArgs& args) {
  command
      ->add_option("--preset", args.preset,
                   "default or hard: the options to start from; the scene options given here go over the preset's")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& name) -> std::string {
            // The validator accepts only names in kPresetNames. Returning the empty string tells
            // CLI11 that the value passed.
            for (const char* known : kPresetNames) {
              if (name == known) return "";
            }
            return "expected default or hard, got " + name;
          },
          "default|hard"));
  args.seedOption = command->add_option("--seed", args.seed,
                                        "random camera and render noise from this seed (default: the default camera)")
                        ->check(wholeIn(0, std::numeric_limits<unsigned>::max()));
  args.raysOption =
      command
          ->add_option("--rays", args.rayCount,
                       "rays per vanishing point; memory grows with its square: about 0.6 GB at 2048, 9 GB at 8192")
          ->capture_default_str()
          ->check(wholeIn(kMinRays, kMaxRays));
  args.layoutsOption =
      command->add_option("--layouts", args.layouts, "least number of layouts in the search space, where the rays allow")
          ->capture_default_str()
          ->check(numberIn(1, 1e18));
  args.noiseOption = command->add_option("--noise", args.noise, "chance that a feature pixel is flipped")
                         ->capture_default_str()
                         ->check(numberIn(0, 1));
  args.missingOption =
      command->add_option("--missing-lines", args.missingLines, "chance that a 3 m stretch of a marking is missing")
          ->capture_default_str()
          ->check(numberIn(0, 1));
  args.blobsOption = command->add_option("--blobs", args.blobs, "players standing on the field")
                         ->capture_default_str()
                         ->check(wholeIn(0, 1000));
  args.marginOption = command
                          ->add_option("--margin", args.margin,
                                       "how far the rays reach past the frame, a fraction of its size (default 0; "
                                       "0.5 with --partial)")
                          ->check(numberIn(0, 10));
  command->add_flag("--partial", args.partial,
                    "a random view that may show only part of the field, a touchline or goal line outside the frame; "
                    "needs --seed");
  args.runOffOption = command
                          ->add_option("--run-off", args.runOff,
                                       "metres of grass beyond every boundary line, up to the boards (default 0)")
                          ->check(numberIn(0, kMaxRunOff));
  args.standsOption =
      command
          ->add_option("--green-stands", args.greenStands,
                       "metres of grass-green stands beyond the far touchline, behind the run-off (default 0: none)")
          ->check(numberIn(0, 1000));
  args.boardsOption = command->add_flag("--boards,!--no-boards", args.boards,
                                        "advertising boards at the edge of the run-off, seen as markings (needs "
                                        "--run-off); --no-boards takes a preset's away");
  addMemoryOption(command, args.maxMemoryGb);
}

void addWeightOptions(CLI::App* command, SearchArgs& args) {
  command->add_option("--weights", args.weightsFile, "weights file, JSON (default: the field weights)");
  command->add_flag("--loss", args.loss, "add the loss against the field region to every score");
  addMemoryOption(command, args.maxMemoryGb);
}

// Bytes as decimal gigabytes to three significant digits: 6.4e8 bytes prints as "0.64 GB".
std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g GB", bytes / kBytesPerGb);
  return text;
}

// Refuses work before it allocates more than the user allows.
void checkMemory(double bytes, double maxMemoryGb, const std::string& what) {
  // The test is strictly greater: with the default 4 GB, 4e9 bytes pass and 5e9 bytes throw.
  if (bytes > maxMemoryGb * kBytesPerGb) {
    throw std::runtime_error(what + " needs about " + gigabytes(bytes) + " of memory, more than the " +
                             gigabytes(maxMemoryGb * kBytesPerGb) + " allowed (see --max-memory)");
  }
}

// Only the record's table shape is read first, so a record too large for --max-memory is refused
// before loadRecord allocates it.
Record loadChecked(const std::string& path, double maxMemoryGb) {
  const auto [rows, cols] = recordTableShape(path);
  checkMemory(recordMemoryBytes(rows, cols), maxMemoryGb,
              path + ": a record of " + std::to_string(rows) + " x " + std::to_string(cols) + " cells");
  return loadRecord(path);
}

// Output files are checked before the work, so that a typo in a path does not
// cost the whole run.
void checkWritable(const std::string& path, const char* option) {
  // A bare file name has an empty parent and is checked against the current folder.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
  // The error_code overloads do not throw, and a failed query counts as "not a folder".
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    throw std::runtime_error(std::string(option) + " " + path + ": the folder " + folder.string() +
                             " does not exist");
  }
  // access with W_OK asks whether new entries may be made in the folder, using the real user's
  // permissions.
  if (access(folder.c_str(), W_OK) != 0) {
    throw std::runtime_error(std::string(option) + " " + path + ": the folder " + folder.string() +
                             " is not writable");
  }
  // A path that names an existing folder is refused, because no file can be written in its place.
  if (std::filesystem::is_directory(path, error)) {
    throw std::runtime_error(std::string(option) + " " + path + ": a folder, not a file");
  }
}

// The scene a command makes: the preset's options with those given on the
// command line over them, and the random camera's seed (none: the default
// camera).
struct SceneChoice {
  ScenePreset preset;
  std::optional<unsigned> seed;
};

// Copies `given` only when its option appeared on the command line, so an option left out keeps
// the preset's value.
template <typename T>
void overrideIfGiven(T& value, const CLI::Option* option, const T& given) {
  if (option->count() > 0) value = given;
}

SceneChoice sceneChoiceOf(const SceneArgs& args) {
  // Starts from the named preset. The seed stays empty, which means the default camera, unless
  // --seed was given.
  SceneChoice choice{presetNamed(args.preset), std::nullopt};
  if (args.seedOption->count() > 0) choice.seed = args.seed;
  SceneOptions& options = choice.preset.scene;
  RenderOptions& render = options.render;
  overrideIfGiven(options.rayCount, args.raysOption, args.rayCount);
  overrideIfGiven(options.minLayouts, args.layoutsOption, args.layouts);
  overrideIfGiven(render.noiseRate, args.noiseOption, args.noise);
  overrideIfGiven(render.missingLines, args.missingOption, args.missingLines);
  overrideIfGiven(render.blobs, args.blobsOption, args.blobs);
  overrideIfGiven(render.runOff, args.runOffOption, args.runOff);
  overrideIfGiven(render.greenStands, args.standsOption, args.greenStands);
  overrideIfGiven(render.boards, args.boardsOption, args.boards);
  RandomCameraOptions& draw = choice.preset.camera;
  if (args.partial) draw.partial = true;
  // An explicit --margin wins. Otherwise a partial view whose margin is still 0 gets
  // kPartialMargin, so --partial alone gives 0.5, while a preset's own non-zero margin is kept.
  if (args.marginOption->count() > 0) {
    options.margin = args.margin;
  } else if (draw.partial && options.margin == 0.0) {
    options.margin = SceneArgs::kPartialMargin;
  }
  // The random camera's margin follows the scene's, so the camera and the rays agree on how far
  // past the frame they reach.
  draw.margin = options.margin;
  // The scene's seed is set from args.seed whether or not --seed was given; only the camera choice
  // depends on whether it was.
  options.seed = args.seed;
  return choice;
}

// Refuses, before any work, options that make no scene, naming the option or
// preset they came from.
void checkChoice(const SceneChoice& choice, const SceneArgs& args) {
  // Runs on the merged choice, so it catches a bad preset as well as bad options. Each message
  // names whichever of the two set the offending value.
  const ScenePreset& preset = choice.preset;
  if (preset.camera.partial) {
    if (!choice.seed) {
      throw std::runtime_error(args.partial ? "--partial needs --seed: partial views are random cameras"
                                            : "--preset " + preset.name +
                                                  " needs --seed: its partial views are random cameras");
    }
    // A partial view's touchline or goal line may fall outside the frame, so a margin of 0 leaves
    // it no rays there.
    if (preset.scene.margin == 0.0) {
      throw std::runtime_error((args.partial ? std::string("--partial needs")
                                             : "--preset " + preset.name + " draws partial views and needs") +
                               " a --margin above 0: a partial view's touchline or goal line may lie outside the "
                               "frame");
    }
  }
  // Boards stand at the run-off's edge, so boards with zero run-off are refused. The message names
  // --boards when it was given and the preset otherwise.
  if (preset.scene.render.boards && preset.scene.render.runOff == 0.0) {
    throw std::runtime_error(args.boardsOption->count() > 0
                                 ? "--boards needs a --run-off above 0: the boards stand at its edge"
                                 : "--preset " + preset.name +
                                       " has boards, which need a --run-off above 0 (or --no-boards): they stand at "
                                       "its edge");
  }
}

void checkSceneMemory(const SceneOptions& options, const Camera& camera, double maxMemoryGb) {
  checkMemory(sceneMemoryBytes(options.rayCount, camera.width, camera.height), maxMemoryGb,
              "a scene of " + std::to_string(options.rayCount) + " rays per vanishing point");
}

Scene sceneOf(const SceneChoice& choice, double maxMemoryGb) {
  // The camera comes from the seed when there is one, and memory is checked against that camera's
  // size before the scene is made.
  const Camera camera = choice.seed ? randomCamera(*choice.seed, choice.preset.camera) : Camera{};
  checkSceneMemory(choice.preset.scene, camera, maxMemoryGb);
  return makeScene(camera, choice.preset.scene);
}

// How the record was made, as its synthesis group keeps it.
Synthesis synthesisOf(const SceneChoice& choice) { return synthesisOf(choice.preset, choice.seed); }

// Uses the field weights unless --weights names a file. --loss can only switch the loss on, never
// off.
Weights weightsOf(const SearchArgs& args) {
  Weights weights = args.weightsFile.empty() ? fieldWeights() : readWeightsFile(args.weightsFile);
  if (args.loss) weights.useLoss = true;
  return weights;
}

// Prints entries 0, 2, 4 and 6, the first entry of each side's pair.
std::string layoutText(const arma::Col<long long>& layout) {
  return "top " + std::to_string(layout(0)) + ", bottom " + std::to_string(layout(2)) + ", left " +
         std::to_string(layout(4)) + ", right " + std::to_string(layout(6));
}

// Each side prints as the range of its pair, such as top 2..14, followed by properLayoutCount's
// count to four significant digits.
std::string spaceText(const arma::Col<long long>& tblr) {
  char count[32];
  std::snprintf(count, sizeof count, "%.4g", properLayoutCount(tblr));
  return "top " + std::to_string(tblr(0)) + ".." + std::to_string(tblr(1)) + ", bottom " + std::to_string(tblr(2)) +
         ".." + std::to_string(tblr(3)) + ", left " + std::to_string(tblr(4)) + ".." + std::to_string(tblr(5)) +
         ", right " + std::to_string(tblr(6)) + ".." + std::to_string(tblr(7)) + " (" + count + " layouts)";
}

// The status line of a running search: best-first knows a bound on what is
// left, exhaustive search how much is left.
std::string progressText(const SearchProgress& p, double layouts) {
  char text[160];
  // A positive `layouts` picks the exhaustive text, and the best score reads 0 before any layout
  // is scored.
  if (layouts > 0) {
    std::snprintf(text, sizeof text, "exhaustive search: %zu of %.0f layouts scored, best score %.6g", p.nodesScored,
                  layouts, p.bestLayoutScore.value_or(0.0));
  } else if (p.bestLayoutScore) {
    // The gap is the best open bound minus the best score so far: 10.2 against 10.0 prints 0.2.
    std::snprintf(text, sizeof text, "searching: %zu nodes scored, best bound %.6g, gap %.3g", p.nodesScored,
                  p.bestOpenBound, p.bestOpenBound - *p.bestLayoutScore);
  } else {
    std::snprintf(text, sizeof text, "searching: %zu nodes scored, best bound %.6g, no layout yet", p.nodesScored,
                  p.bestOpenBound);
  }
  return text;
}

// Search options with the budgets asked for and, on a terminal, progress in
// `status`. `layouts` > 0 marks an exhaustive search of that many layouts.
SearchOptions searchOptions(const SearchArgs& args, StatusLine& status, double layouts = 0) {
  SearchOptions options;
  options.maxNodes = args.maxNodes;
  options.maxSeconds = args.maxSeconds;
  if (status.Enabled()) {
    // The callback captures `status` by reference, so the StatusLine must outlive every search
    // that uses these options.
    options.progress = [&status, layouts](const SearchProgress& p) { status.Show(progressText(p, layouts)); };
  }
  return options;
}

// Best-first search of the record's features. The StatusLine lives for the whole Run call, as the
// progress callback requires.
SearchResult search(const Record& record, const Weights& weights, const SearchArgs& args) {
  StatusLine status;
  return BestFirstSearch(record.feat, weights).Run(searchOptions(args, status));
}

SearchResult exhaustiveSearch(const Record& record, const Weights& weights, double layouts) {
  StatusLine status;
  // Exhaustive search gets a default SearchArgs and so has no budget. `layouts` only feeds the
  // progress text.
  return ExhaustiveSearch(record.feat, weights).Run(searchOptions(SearchArgs{}, status, layouts));
}

void printReport(const Record& record, const SearchResult& result, const Weights& weights) {
  std::printf("found layout: %s\n", layoutText(result.layout).c_str());
  // An exact result has no layout above its score. Otherwise the search stopped early, and the
  // bound left open is printed with the gap.
  if (result.exact) {
    std::printf("score: %.9g (exact: no layout scores higher)\n", result.score);
  } else {
    std::printf("score: %.9g (search cut short: no layout scores above %.9g, gap %.3g)\n", result.score,
                result.bestOpenBound, result.Gap());
  }
  std::printf("search: %zu nodes scored, %zu popped, %.3f s\n", result.nodesScored, result.nodesPopped, result.seconds);
  const Findings findings = findingsOf(record, result.layout);
  const std::optional<double> truthScore = truthScoreOf(record, weights);
  // A found homography is printed once in each of kHomographyForms. Without one, the reason is
  // printed only when the record has ray geometry.
  if (findings.homography) {
    for (const HomographyForm& form : kHomographyForms) {
      const arma::mat33 H = homographyIn(*findings.homography, form);
      std::printf("homography (%s):\n", form.text);
      for (arma::uword r = 0; r < 3; ++r) std::printf("  [%13.6g %13.6g %13.6g]\n", H(r, 0), H(r, 1), H(r, 2));
    }
  } else if (record.geometry) {
    std::printf("homography: none (%s)\n", findings.homographyProblem.c_str());
  }
  if (record.truth) std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  // truthScoreOf gives no score when the truth lies outside the search space. The "none" line then
  // appears only for records that carry a truth.
  if (truthScore) {
    std::printf("true layout's score: %.9g (the found layout's: %.9g)\n", *truthScore, result.score);
  } else if (record.truth) {
    std::printf("true layout's score: none (the truth lies outside the search space)\n");
  }
  if (findings.overlap) std::printf("overlap with the truth: %.4f\n", *findings.overlap);
}

// Draws the picture of a search into `path`: the record's frame, else its
// labels (what the search saw), else an empty canvas of the image's size,
// then the field model through the found layout's homography, the true and
// the found layout, and a legend. Returns the line that says what it shows.
std::string writePicture(const std::string& path, const Record& record, const arma::Col<long long>& found) {
  // Dereferences record.geometry, so callers must first make sure the record has ray geometry, as
  // runRun does for --png.
  const ImageGeometry& geometry = *record.geometry;
  // The canvas starts in the 'other' label's colour, so a record with neither a frame nor labels
  // shows as a plain canvas of the image's size.
  Canvas canvas = makeCanvas(geometry.width, geometry.height, kLabelColours[label::kOther]);
  if (record.frame) {
    drawFrame(canvas, *record.frame);
  } else if (record.labels) {
    drawLabels(canvas, *record.labels);
  }
  std::vector<std::string> shown;
  std::vector<LegendEntry> legend;
  const Findings findings = findingsOf(record, found);
  bool model = false;
  if (findings.homography) {
    // A homography that throws leaves `model` false, so neither the legend nor the closing line
    // mentions the model.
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
  // The model's legend entry and description are added only if drawing it did not throw.
  if (model) {
    shown.push_back("the field model through the found layout in yellow");
    legend.push_back({kModelColour, "field model of the found layout"});
  }
  drawLegend(canvas, legend);
  writePng(path, canvas);

  // The background named in the line follows the same order as the drawing: frame, else labels,
  // else nothing.
  const char* const background = record.frame    ? "the record's frame"
                                 : record.labels ? "the record's labels"
                                                 : "an empty canvas (the record has no frame or labels)";
  std::string line = "wrote " + path + ": " + background + " with ";
  // Joins the parts as a list: a single part alone, two with " and ", three as "a, b and c".
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) line += i + 1 == shown.size() ? " and " : ", ";
    line += shown[i];
  }
  return line;
}

struct TopViewArgs {
  std::string path;
  double pxPerMetre = 8.0;
};

// What the top view takes besides the picture: the canvas itself and
// OpenCV's small blocks of coordinates.
constexpr double kTopViewBytesPerPixel = 3.5;

// The top view of a searched record through the found layout's homography.
// Throws when the found layout has none.
Canvas topViewOf(const Record& record, const arma::Col<long long>& found, double pxPerMetre) {
  // Without a homography no top view can be made, and the reason from findingsOf goes into the
  // message.
  const Findings findings = findingsOf(record, found);
  if (!findings.homography) {
    throw std::runtime_error("--top-view: the found layout has no homography (" + findings.homographyProblem + ")");
  }
  return recordTopView(record, *findings.homography, pxPerMetre);
}

// Names the frame when the record has one, else its labels. runRun reaches this only when one of
// the two exists.
std::string topViewLine(const std::string& path, const Record& record, const Canvas& view, double pxPerMetre) {
  char scale[96];
  std::snprintf(scale, sizeof scale, ", %g pixels a metre (%d x %d pixels), ", pxPerMetre, view.width, view.height);
  return "wrote " + path + ": " + (record.frame ? "the record's frame" : "the record's labels") +
         " seen from above through the found layout's homography" + scale +
         "with the field model in yellow";
}

// Checks the picture path and the scene options before any scene is made. It then searches with
// the field weights and no budget, prints the report and writes the picture.
int runDemo(const SceneArgs& sceneArgs, const std::string& png) {
  checkWritable(png, "--png");
  const SceneChoice choice = sceneChoiceOf(sceneArgs);
  checkChoice(choice, sceneArgs);
  const Record record = recordOf(sceneOf(choice, sceneArgs.maxMemoryGb));
  const double margin = choice.preset.scene.margin;
  std::string fans;
  if (margin > 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, ", the rays reaching %g past the frame", margin);
    fans = text;
  }
  // The default preset is not named in the scene line, and any other is, as in ", the hard
  // preset".
  const std::string preset = choice.preset.name == "default" ? "" : ", the " + choice.preset.name + " preset";
  if (choice.seed) {
    std::printf("scene: random %s (seed %u)%s, %lld rays per vanishing point%s\n",
                choice.preset.camera.partial ? "partial view" : "camera", *choice.seed, preset.c_str(),
                choice.preset.scene.rayCount, fans.c_str());
  } else {
    std::printf("scene: the default camera%s, %lld rays per vanishing point%s\n", preset.c_str(),
                choice.preset.scene.rayCount, fans.c_str());
  }
  // The initial tblr is the search space before any split, and its count is what exhaustive search
  // would score.
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  const SearchResult result = search(record, fieldWeights(), SearchArgs{});
  printReport(record, result, fieldWeights());
  std::printf("%s\n", writePicture(png, record, result.layout).c_str());
  return 0;
}

// One record file, as synth has always written it.
int runSynthFile(const SceneArgs& sceneArgs, const std::string& output) {
  checkWritable(output, "--output");
  const SceneChoice choice = sceneChoiceOf(sceneArgs);
  checkChoice(choice, sceneArgs);
  // The synthesis group is filled in before writing, so the file records how it was made.
  Record record = recordOf(sceneOf(choice, sceneArgs.maxMemoryGb));
  record.synthesis = synthesisOf(choice);
  writeRecord(output, record);
  const arma::Mat<long long>& grid = readOnly(record.feat).GetGrassAccum();
  std::printf("wrote %s: %llu x %llu cells\n", output.c_str(), static_cast<unsigned long long>(grid.n_rows),
              static_cast<unsigned long long>(grid.n_cols));
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  // Dereferences record.truth, so this relies on a synthetic record carrying its true layout.
  std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  return 0;
}

// Upper bound of --count, and of --folds in train.
constexpr long long kMaxCount = 1000000;
constexpr int kMinNameDigits = 4;

// The name of record i of a set of `count`: 0000.h5, ..., zero-padded to the
// width of count - 1 and at least kMinNameDigits.
std::string setRecordName(long long i, long long count) {
  // The width is the digit count of count - 1, with at least four. Count 100 names record 42
  // "0042.h5", and count 123456 names record 42000 "042000.h5", because 123455 has six digits.
  const int width = std::max<int>(kMinNameDigits, static_cast<int>(std::to_string(count - 1).size()));
  char name[32];
  std::snprintf(name, sizeof name, "%0*lld.h5", width, i);
  return name;
}

// Whether `name` is a record of some set: kMinNameDigits or more digits, then .h5.
bool isSetRecordName(const std::string& name) {
  // digits is the name's length before ".h5", or 0 for names under three characters. "0012.h5"
  // matches with four digits, while "12.h5" has two and does not.
  const std::size_t digits = name.size() >= 3 ? name.size() - 3 : 0;
  if (digits < kMinNameDigits || name.compare(digits, 3, ".h5") != 0) return false;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The folder of a set is checked before any work: it must be a writable
// folder without records of another set (or can be made in one), so that
// sets never mix.
void checkSetFolder(const std::string& dir) {
  std::error_code error;
  std::filesystem::path path(dir);
  // "set/" has an empty filename, and its parent_path drops the slash so the checks see the folder
  // "set".
  if (!path.has_filename()) path = path.parent_path();  // "set/" is the folder "set"
  // A folder that does not exist yet is accepted when its parent exists and is writable, and
  // runSynthSet then makes it.
  if (!std::filesystem::exists(path, error)) {
    const std::filesystem::path parent = path.parent_path();
    const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
    if (!std::filesystem::is_directory(folder, error)) {
      throw std::runtime_error("--output " + dir + ": the folder " + folder.string() + " does not exist");
    }
    if (access(folder.c_str(), W_OK) != 0) {
      throw std::runtime_error("--output " + dir + ": the folder " + folder.string() + " is not writable");
    }
    return;
  }
  if (!std::filesystem::is_directory(path, error)) {
    throw std::runtime_error("--output " + dir + ": not a folder (with --count, -o names the records' folder)");
  }
  if (access(dir.c_str(), W_OK) != 0) throw std::runtime_error("--output " + dir + ": the folder is not writable");
  std::vector<std::string> records;
  // On failure the error_code constructor gives an empty range, and the error is reported after
  // the loop.
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path, error)) {
    const std::string name = entry.path().filename().string();
    if (isSetRecordName(name)) records.push_back(name);
  }
  if (error) throw std::runtime_error("--output " + dir + ": cannot list the folder: " + error.message());
  if (!records.empty()) {
    // Sorting makes the message name the lowest-numbered record present, whatever order the folder
    // lists them in.
    std::sort(records.begin(), records.end());
    throw std::runtime_error("--output " + dir + ": the folder already holds records (" + records.front() +
                             "); give a new or empty folder");
  }
}

// A set of `count` records from random cameras, record i from seed first + i.
int runSynthSet(const SceneArgs& sceneArgs, const std::string& dir, long long count) {
  // Without --seed the set starts at seed 0, not at the seed option's default of 1.
  const unsigned first = sceneArgs.seedOption->count() > 0 ? sceneArgs.seed : 0;
  // The sum is taken in unsigned long long so it cannot wrap. First 4294967290 with count 10 gives
  // a last seed of 4294967299, above unsigned's 4294967295, so it is refused.
  const unsigned long long last = static_cast<unsigned long long>(first) + static_cast<unsigned long long>(count) - 1;
  if (last > std::numeric_limits<unsigned>::max()) {
    throw std::runtime_error("--count " + std::to_string(count) + " from --seed " + std::to_string(first) +
                             ": the seeds would pass " + std::to_string(std::numeric_limits<unsigned>::max()));
  }
  SceneChoice choice = sceneChoiceOf(sceneArgs);
  // Setting a seed before checkChoice lets partial presets pass the seed check, as every record of
  // the set has one.
  choice.seed = first;
  checkChoice(choice, sceneArgs);
  // This first memory check uses the default camera's size and runs before the folder is touched.
  // sceneOf checks again with each record's own camera.
  checkSceneMemory(choice.preset.scene, Camera{}, sceneArgs.maxMemoryGb);
  checkSetFolder(dir);
  std::error_code error;
  // create_directory makes only the last level, whose parent checkSetFolder has already checked.
  if (!std::filesystem::exists(dir, error) && !std::filesystem::create_directory(dir, error)) {
    throw std::runtime_error("--output " + dir + ": cannot make the folder: " + error.message());
  }
  StatusLine status;
  for (long long i = 0; i < count; ++i) {
    const unsigned seed = first + static_cast<unsigned>(i);
    const std::string name = setRecordName(i, count);
    if (status.Enabled()) {
      status.Show("synth: record " + std::to_string(i + 1) + " of " + std::to_string(count) + " (" + name +
                  ", seed " + std::to_string(seed) + ")");
    }
    choice.seed = seed;
    // The camera and the scene both take each record's own seed, so record i depends only on seed
    // first + i and the options.
    choice.preset.scene.seed = seed;
    Record record = recordOf(sceneOf(choice, sceneArgs.maxMemoryGb));
    record.synthesis = synthesisOf(choice);
    // Records are named 0000.h5 upwards in seed order, each written to its own file in the folder.
    writeRecordAtomically((std::filesystem::path(dir) / name).string(), record);
  }
  status.Clear();
  std::printf("wrote %lld records to %s: %s to %s, seeds %u to %llu, the %s preset\n", count, dir.c_str(),
              setRecordName(0, count).c_str(), setRecordName(count - 1, count).c_str(), first, last,
              choice.preset.name.c_str());
  return 0;
}

int runRun(const std::string& path, const SearchArgs& searchArgs, const std::string& png, const TopViewArgs& top,
           bool json) {
  // Output paths and the top view's memory are checked before the record is loaded or searched.
  if (!png.empty()) checkWritable(png, "--png");
  if (!top.path.empty()) {
    checkWritable(top.path, "--top-view");
    const TopViewSize size = topViewSize(top.pxPerMetre);
    checkMemory(kTopViewBytesPerPixel * size.width * size.height, searchArgs.maxMemoryGb,
                "a top view of " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels");
  }
  const Weights weights = weightsOf(searchArgs);
  const Record record = loadChecked(path, searchArgs.maxMemoryGb);
  // Both picture requirements are checked after loading but before the search, so a record that
  // cannot be drawn fails before the search time is spent.
  if (!png.empty() && !record.geometry) {
    throw std::runtime_error(path + ": --png needs the record's ray geometry (the rays group)");
  }
  if (!top.path.empty() && !record.frame && !record.labels) {
    throw std::runtime_error(path + ": --top-view needs the record's frame or its labels, and it has neither");
  }
  const SearchResult result = search(record, weights, searchArgs);
  // The top view is made first, as it may be refused: then no picture is
  // written at all.
  std::optional<Canvas> view;
  // topViewOf throws when the found layout has no homography, before the --png picture is drawn.
  if (!top.path.empty()) view = topViewOf(record, result.layout, top.pxPerMetre);
  const std::string picture = png.empty() ? "" : writePicture(png, record, result.layout);
  if (view) {
    // If the top view cannot be written, the picture already written for --png is removed before
    // rethrowing, so the run leaves neither file.
    try {
      writePng(top.path, *view);
    } catch (...) {
      if (!png.empty()) std::remove(png.c_str());
      throw;
    }
  }
  // With --json, only the JSON report is printed, with the picture paths added, and the text
  // report is skipped.
  if (json) {
    nlohmann::json report = searchJson(record, result, weights);
    if (!png.empty()) report["png"] = png;
    if (view) report["topView"] = top.path;
    std::printf("%s\n", report.dump(2).c_str());
    return 0;
  }
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  printReport(record, result, weights);
  if (!png.empty()) std::printf("%s\n", picture.c_str());
  if (view) std::printf("%s\n", topViewLine(top.path, record, *view, top.pxPerMetre).c_str());
  return 0;
}

// Equal scores agree at once. Otherwise the difference must lie within kAgreement of the larger
// magnitude, taken as at least 1: 1e6 and 1e6 + 1e-4 agree under a limit of 1e-3, while 0.5 and
// 0.5 + 2e-9 do not under a limit of 1e-9.
bool scoresAgree(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kAgreement * std::max({1.0, std::abs(a), std::abs(b)});
}

int runCheck(const std::string& path, const SearchArgs& searchArgs, double maxLayouts) {
  const Weights weights = weightsOf(searchArgs);
  const Record record = loadChecked(path, searchArgs.maxMemoryGb);
  // The layout count of the initial search space decides whether exhaustive search is allowed at
  // all.
  const double layouts = properLayoutCount(readOnly(record.feat).GetInitialTblr());
  if (layouts > maxLayouts) {
    char text[200];
    std::snprintf(text, sizeof text,
                  ": %.4g layouts, more than the %.4g that check searches exhaustively (see --max-layouts)", layouts,
                  maxLayouts);
    throw std::runtime_error(path + text);
  }
  // Both searches use the same weights, and best-first runs with a default SearchArgs, so without
  // a budget.
  const SearchResult best = search(record, weights, SearchArgs{});
  const SearchResult all = exhaustiveSearch(record, weights, layouts);
  std::printf("best-first: %s, score %.12g, %zu nodes scored, %.3f s\n", layoutText(best.layout).c_str(), best.score,
              best.nodesScored, best.seconds);
  std::printf("exhaustive: %s, score %.12g, %zu layouts scored, %.3f s\n", layoutText(all.layout).c_str(), all.score,
              all.nodesScored, all.seconds);
  if (scoresAgree(best.score, all.score)) {
    std::printf("agree\n");
    return 0;
  }
  // The sign of the printed difference shows which search scored higher.
  std::printf("DISAGREE: the scores differ by %.3g\n", best.score - all.score);
  return kDisagree;
}

// One record's line of eval: where the found layout puts the field, against
// the truth.
std::string evaluationText(const std::string& path, const RecordEvaluation& e) {
  char text[400];
  // The symmetry's name is printed only when a homography was found; otherwise the text says there
  // was none.
  std::snprintf(text, sizeof text, "%s: %s, IoU_part %.4f, IoU_whole %.4f, projection error %.3f m (%s)",
                path.c_str(), layoutText(e.result.layout).c_str(), e.metrics.iouPart, e.metrics.iouWhole,
                e.metrics.projection.mean, e.found ? symmetryName(e.metrics.symmetry) : "no homography");
  return text;
}

// Picks one statistic of each of the three metrics through a pointer to member, such as
// &MetricSummary::mean for the means.
nlohmann::json summaryJson(const MetricsSummary& summary, double MetricSummary::*which) {
  return {{"iouPart", summary.iouPart.*which},
          {"iouWhole", summary.iouWhole.*which},
          {"projectionError", summary.projectionError.*which}};
}

int runEval(const std::vector<std::string>& paths, const SearchArgs& searchArgs, bool json) {
  const Weights weights = weightsOf(searchArgs);
  // Every record is checked before any is searched, so that a set with one
  // unusable record fails at once, not after hours.
  for (const std::string& path : paths) {
    // This first pass loads each record only to check it, then drops it. The loop below loads each
    // again, so at most one record is held at a time.
    if (const std::optional<std::string> problem = evaluationProblem(loadChecked(path, searchArgs.maxMemoryGb))) {
      throw std::runtime_error(path + ": cannot evaluate: " + *problem);
    }
  }
  std::vector<FieldMetrics> metrics;
  nlohmann::json records = nlohmann::json::array();
  StatusLine status;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Record record = loadChecked(paths[i], searchArgs.maxMemoryGb);
    SearchOptions options;
    options.maxNodes = searchArgs.maxNodes;
    options.maxSeconds = searchArgs.maxSeconds;
    // `counter` lives until the end of the loop body, which the progress lambda needs because it
    // captures the counter by reference.
    const std::string counter = "record " + std::to_string(i + 1) + " of " + std::to_string(paths.size()) + ": ";
    if (status.Enabled()) {
      options.progress = [&status, &counter](const SearchProgress& p) { status.Show(counter + progressText(p, 0)); };
      status.Show(counter + "searching");
    }
    const RecordEvaluation evaluation = evaluateRecord(record, weights, options);
    // Cleared before the record's line is printed, so the result does not mix with the status
    // line.
    status.Clear();
    metrics.push_back(evaluation.metrics);
    if (json) {
      records.push_back(evaluationJson(paths[i], evaluation));
    } else {
      std::printf("%s\n", evaluationText(paths[i], evaluation).c_str());
      // Flushed per record, so each result shows while the remaining records are still being
      // searched.
      std::fflush(stdout);
    }
  }
  // Summarised over all records' metrics, kept in the order of the paths.
  const MetricsSummary summary = summariseMetrics(metrics);
  if (json) {
    const nlohmann::json report{{"records", records},
                                {"count", paths.size()},
                                {"mean", summaryJson(summary, &MetricSummary::mean)},
                                {"median", summaryJson(summary, &MetricSummary::median)}};
    std::printf("%s\n", report.dump(2).c_str());
    return 0;
  }
  std::printf("mean over %zu records: IoU_part %.4f, IoU_whole %.4f, projection error %.3f m\n", paths.size(),
              summary.iouPart.mean, summary.iouWhole.mean, summary.projectionError.mean);
  std::printf("median: IoU_part %.4f, IoU_whole %.4f, projection error %.3f m\n", summary.iouPart.median,
              summary.iouWhole.median, summary.projectionError.median);
  return 0;
}

struct BuildArgs {
  std::string labels;
  std::string grass, lines, circle, arcs;  // masks, in place of a label image
  std::string homography;
  bool inverse = false;
  bool yards = false;
  std::vector<double> vp1, vp2;
  long long rays = 200;
  double margin = 0.5;
  std::string frame;  // the frame's own picture, kept for pictures
  std::string output;
};

// An empty path, meaning a mask not given, becomes an empty matrix.
arma::Mat<unsigned char> maskOf(const std::string& path) {
  return path.empty() ? arma::Mat<unsigned char>() : readPngSamples(path);
}

int runBuild(const BuildArgs& args) {
  checkWritable(args.output, "--output");
  const bool masks = !args.grass.empty() || !args.lines.empty() || !args.circle.empty() || !args.arcs.empty();
  // Exactly one of a label image and masks is accepted. An empty label with no masks throws, and
  // so does a label image together with masks.
  if (args.labels.empty() == !masks) {
    throw std::runtime_error(masks ? "give a label image or masks (--grass, --lines, --circle, --arcs), not both"
                                   : "a label image is needed, or masks (--grass, --lines, --circle, --arcs)");
  }
  // --vp1 and --vp2 are both given or both left out, and expected(2) makes each hold two numbers.
  if (args.vp1.empty() != args.vp2.empty()) throw std::runtime_error("--vp1 and --vp2 go together");
  FrameSource source;
  // The given masks are combined into one label image, and masks not given are passed in empty.
  source.labels = masks ? labelsOfMasks(maskOf(args.grass), maskOf(args.lines), maskOf(args.circle), maskOf(args.arcs))
                        : readPngSamples(args.labels);
  std::optional<arma::Cube<unsigned char>> frame;
  if (!args.frame.empty()) {
    frame = readFrameImage(args.frame);
    // The frame must match the labels pixel for pixel. The message prints columns x rows, that is
    // width x height.
    if (frame->n_rows != source.labels.n_rows || frame->n_cols != source.labels.n_cols) {
      throw std::runtime_error("--frame " + args.frame + ": " + std::to_string(frame->n_cols) + " x " +
                               std::to_string(frame->n_rows) + " pixels, but the " +
                               (masks ? "masks are " : "label image is ") + std::to_string(source.labels.n_cols) +
                               " x " + std::to_string(source.labels.n_rows));
    }
  }
  if (!args.vp1.empty()) {
    source.firstVp = arma::vec2{args.vp1[0], args.vp1[1]};
    source.secondVp = arma::vec2{args.vp2[0], args.vp2[1]};
  }
  if (!args.homography.empty()) {
    // --inverse and --yards only tell readHomographyFile which way the nine numbers map and in
    // which units.
    source.homography = readHomographyFile(args.homography, HomographyConvention{args.inverse, args.yards});
  }
  FrameOptions options;
  options.rays = args.rays;
  options.margin = args.margin;
  Record record = frameRecord(source, options);
  // The frame is attached after frameRecord, which builds the record from the labels alone.
  record.frame = std::move(frame);
  writeRecordAtomically(args.output, record);
  // The rays per vanishing point also give the cell table: 200 rays make 200 x 200 cells.
  std::printf("wrote %s: %d x %d pixels, %lld rays per vanishing point (%lld x %lld cells)\n", args.output.c_str(),
              record.geometry->width, record.geometry->height, args.rays, args.rays, args.rays);
  if (record.frame) std::printf("frame: %s, kept for pictures\n", args.frame.c_str());
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  if (record.truth) {
    std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  } else {
    std::printf("no truth: without a homography the record can be searched, not evaluated\n");
  }
  return 0;
}

// Options of the train command. folds is copied into plan.folds by main after parsing, and only
// when given.
struct TrainArgs {
  std::vector<std::string> records;
  std::string output;
  std::size_t folds = 0;  // 0: none; the plan's once parsed
  TrainingPlan plan;
  double maxMemoryGb = kDefaultMaxMemoryGb;
};

// Status-line text of one training step, with the same five figures as every progress report.
std::string trainProgressText(const TrainProgress& p) {
  char text[200];
  std::snprintf(text, sizeof text, "iteration %lu, objective %.6g, risk %.6g, gap %.3g, %zu oracle calls",
                p.iteration, p.objective, p.risk, p.gap, p.oracleCalls);
  return text;
}

// A summary's mean and median for IoU_part, IoU_whole and projection error, on one line.
std::string summaryText(const MetricsSummary& s) {
  char text[300];
  std::snprintf(text, sizeof text,
                "IoU_part %.4f (median %.4f), IoU_whole %.4f (median %.4f), projection error %.3f m (median %.3f m)",
                s.iouPart.mean, s.iouPart.median, s.iouWhole.mean, s.iouWhole.median, s.projectionError.mean,
                s.projectionError.median);
  return text;
}

// Loads and checks all records, trains with progress on the status line and each fold's results
// printed, then writes the learned weights as JSON.
int runTrain(const TrainArgs& args) {
  checkWritable(args.output, "--output");
  // Every record is loaded and checked before any training, so that a set
  // with one unusable record fails at once.
  std::vector<Record> records;
  records.reserve(args.records.size());
  for (const std::string& path : args.records) {
    records.push_back(loadChecked(path, args.maxMemoryGb));
    // The first record that fails trainingSetProblem ends the command before any training starts.
    if (const std::optional<std::string> problem = trainingSetProblem(records.back(), args.plan)) {
      throw std::runtime_error(path + ": " + *problem);
    }
  }
  std::vector<const Record*> all;
  for (const Record& record : records) all.push_back(&record);

  StatusLine status;
  TrainingWatch watch;
  if (status.Enabled()) {
    watch.progress = [&status](const TrainingStage& stage, const TrainProgress& p) {
      char word[64];
      if (stage.fold > 0) {
        std::snprintf(word, sizeof word, "C %g, fold %zu: ", stage.C, stage.fold);
      } else {
        std::snprintf(word, sizeof word, "C %g, all records: ", stage.C);
      }
      status.Show(word + trainProgressText(p));
    };
  }
  // Reads *args.plan.folds, which main sets from a positive --folds before this runs.
  watch.fold = [&status, &args](const FoldValidation& fold) {
    status.Clear();
    std::printf("C %g, fold %zu of %zu (%zu training, %zu validation records, %lu iterations): %s\n", fold.C,
                fold.fold, *args.plan.folds, fold.trainCount, fold.metrics.size(), fold.training.iterations,
                summaryText(fold.summary).c_str());
    std::fflush(stdout);
  };
  watch.chosen = [](const CrossValidationResult& cv) {
    for (const CandidateValidation& candidate : cv.candidates) {
      std::printf("C %g over all folds: %s\n", candidate.C, summaryText(candidate.summary).c_str());
    }
    std::printf("chosen C: %g (the highest mean IoU_part)\n", cv.chosenC);
    std::fflush(stdout);
  };
  const Training training = runTraining(all, args.plan, watch);
  const TrainResult& result = training.result;
  status.Clear();
  std::printf("trained on %zu records with C %g: %lu iterations, objective %.6g, risk %.6g\n", records.size(),
              training.C, result.iterations, result.objective, result.risk);
  // A zero total time prints 0% rather than dividing by zero.
  std::printf("%zu oracle calls, %.2f s of %.2f s (%.0f%%)\n", result.oracleCalls, result.oracleSeconds,
              result.seconds, result.seconds > 0 ? 100.0 * result.oracleSeconds / result.seconds : 0.0);
  writeWeightsFile(args.output, result.weights);
  std::printf("wrote %s\n", args.output.c_str());
  return 0;
}

// Linear search of kCommands, used by main to refuse an unknown first word before parsing.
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
  // A stream with a null buffer discards everything written to it, so Armadillo's own messages are
  // dropped.
  arma::set_cerr_stream(discarded);
  CLI::App app{"Finds the layout of a field in image records by best-first search.", "fieldsearch"};
  // Exactly one subcommand must be given, and main relies on this when it tests the subcommands
  // one by one.
  app.require_subcommand(1);
  // FIELDPOT_VERSION is joined to the text by string-literal concatenation, so it must be a string
  // literal.
  app.set_version_flag("--version", "fieldsearch " FIELDPOT_VERSION);

  SceneArgs demoScene;
  std::string demoPng = "fieldsearch-demo.png";
  CLI::App* demo = app.add_subcommand("demo", "make the default synthetic scene, search it and draw the result");
  addSceneOptions(demo, demoScene);
  demo->add_option("--png", demoPng, "where to write the picture")->capture_default_str();

  SceneArgs synthScene;
  std::string synthOutput;
  long long synthCount = 0;
  CLI::App* synth = app.add_subcommand("synth", "write a synthetic record file, or a set of them");
  synth->add_option("-o,--output", synthOutput, "record file to write; with --count, the folder of the set")
      ->required();
  // Whether --count was given, not its value, chooses between one record file and a set.
  CLI::Option* countOption =
      synth
          ->add_option("--count", synthCount,
                       "write a set of N records from random cameras, record i (DIR/0000.h5, ...) from seed S + i "
                       "(S: --seed, default 0)")
          ->check(wholeIn(1, kMaxCount));
  addSceneOptions(synth, synthScene);

  std::string runPath, runPng;
  TopViewArgs runTopView;
  SearchArgs runSearch;
  bool runJson = false;
  CLI::App* run = app.add_subcommand("run", "search a record file for the best layout");
  run->add_option("record", runPath, "record file")->required();
  addWeightOptions(run, runSearch);
  run->add_option("--png", runPng,
                  "draw the record's frame (else its labels) with the found and true layouts and the field model "
                  "into this PNG; needs the record's rays");
  CLI::Option* topViewOption =
      run->add_option("--top-view", runTopView.path,
                      "draw the record's frame (else its labels) seen from above through the found layout, with the "
                      "field model, into this PNG");
  // needs(topViewOption) makes a scale without --top-view a parse error.
  run->add_option("--px-per-m", runTopView.pxPerMetre, "pixels a metre of the top view")
      ->capture_default_str()
      ->check(numberIn(kMinPxPerMetre, kMaxPxPerMetre))
      ->needs(topViewOption);
  run->add_flag("--json", runJson, "print the result as JSON");
  // Budgets of run's search. Both default to 0, meaning no limit.
  run->add_option("--max-nodes", runSearch.maxNodes, "stop after popping this many nodes (0: no limit)")
      ->check(wholeIn(0, std::numeric_limits<long long>::max()));
  run->add_option("--max-seconds", runSearch.maxSeconds, "stop after this many seconds (0: no limit)")
      ->check(numberIn(0, 1e9));

  BuildArgs buildArgs;
  CLI::App* build = app.add_subcommand("build", "make a record from a frame's label image (or masks)");
  build->add_option("labels", buildArgs.labels,
                    "label image: 8-bit grey or palette PNG, 0 other, 1 grass, 2 straight marking, 3 centre circle, "
                    "4 arc beside a penalty box");
  build->add_option("--grass", buildArgs.grass, "grass mask PNG (nonzero = set), in place of a label image");
  build->add_option("--lines", buildArgs.lines, "straight-marking mask PNG");
  build->add_option("--circle", buildArgs.circle, "centre-circle mask PNG");
  build->add_option("--arcs", buildArgs.arcs, "mask PNG of the arcs beside the penalty boxes");
  build->add_option("--homography", buildArgs.homography,
                    "nine numbers, row by row: the field's plane (metres, 105 x 68, origin at a corner) to pixels; "
                    "gives the truth");
  build->add_flag("--inverse", buildArgs.inverse, "the homography maps pixels to the plane");
  build->add_flag("--yards", buildArgs.yards, "the homography's plane is the 115 x 74 yard template");
  // The delimiter and expected(2) make "--vp1 640,-200" two numbers.
  build->add_option("--vp1", buildArgs.vp1, "x,y: the vanishing point of the markings along the field's length")
      ->delimiter(',')
      ->expected(2)
      ->check(numberIn(-1e12, 1e12));
  build->add_option("--vp2", buildArgs.vp2, "x,y: the vanishing point of the markings across the field")
      ->delimiter(',')
      ->expected(2)
      ->check(numberIn(-1e12, 1e12));
  build->add_option("--rays", buildArgs.rays, "rays per vanishing point")
      ->capture_default_str()
      ->check(wholeIn(kMinRays, kMaxRays));
  build->add_option("--margin", buildArgs.margin, "how far the rays reach past the frame, a fraction of its size")
      ->capture_default_str()
      ->check(numberIn(0, 10));
  build->add_option("--frame", buildArgs.frame,
                    "the frame itself, PNG or JPEG of the label image's size: kept in the record for pictures");
  build->add_option("-o,--output", buildArgs.output, "record file to write")->required();

  std::vector<std::string> evalPaths;
  SearchArgs evalSearch;
  bool evalJson = false;
  CLI::App* eval = app.add_subcommand("eval", "search records whose truth is known and score the found fields");
  eval->add_option("records", evalPaths, "record files with a truth (a homography or a true layout)")->required();
  addWeightOptions(eval, evalSearch);
  eval->add_flag("--json", evalJson, "print the records' metrics and their mean and median as JSON");
  eval->add_option("--max-nodes", evalSearch.maxNodes, "stop each search after popping this many nodes (0: no limit)")
      ->check(wholeIn(0, std::numeric_limits<long long>::max()));
  eval->add_option("--max-seconds", evalSearch.maxSeconds, "stop each search after this many seconds (0: no limit)")
      ->check(numberIn(0, 1e9));

  std::string checkPath;
  SearchArgs checkSearch;
  double maxLayouts = kDefaultMaxLayouts;
  CLI::App* check = app.add_subcommand("check", "compare best-first with exhaustive search on a small record");
  check->add_option("record", checkPath, "record file")->required();
  addWeightOptions(check, checkSearch);
  check->add_option("--max-layouts", maxLayouts, "refuse records with more layouts than this")
      ->capture_default_str()
      ->check(numberIn(1, 1e15));

  TrainArgs trainArgs;
  CLI::App* train = app.add_subcommand("train", "learn the weights from records whose true layout is known");
  train->add_option("records", trainArgs.records, "record files with a true layout, in the order folds take them")
      ->required();
  train->add_option("-o,--output", trainArgs.output, "weights file to write (JSON)")->required();
  CLI::Option* cOption = train->add_option("--C", trainArgs.plan.C, "the SVM's C: weight of the training loss")
                             ->capture_default_str()
                             ->check(numberIn(1e-12, 1e12));
  // --folds excludes --C, so C is either given or chosen by cross-validation, never both.
  CLI::Option* foldsOption =
      train->add_option("--folds", trainArgs.folds, "choose C by cross-validation over this many folds")
          ->check(wholeIn(2, kMaxCount))
          ->excludes(cOption);
  train->add_option("--C-grid", trainArgs.plan.grid, "the values of C that cross-validation tries")
      ->capture_default_str()
      ->check(numberIn(1e-12, 1e12))
      ->needs(foldsOption);
  train->add_option("--threads", trainArgs.plan.threads, "searches run at once")
      ->capture_default_str()
      ->check(wholeIn(1, 256));
  train->add_option("--epsilon", trainArgs.plan.epsilon, "stop when the risk is known to within this")
      ->capture_default_str()
      ->check(numberIn(1e-12, 1));
  addMemoryOption(train, trainArgs.maxMemoryGb);

  BatchArgs batchArgs;
  addBatchCommands(app, batchArgs);

  // With no arguments at all, main reports that a command is needed and exits with kError before
  // parsing.
  if (argc == 1) {
    std::fprintf(stderr, "fieldsearch: a command is needed: demo, synth, build, run, eval, check, train, batch or merge (see --help)\n");
    return kError;
  }
  // An unknown first word is refused here with the list of commands. Words starting with '-', such
  // as --help and --version, go on to CLI11.
  if (argv[1][0] != '-' && !isCommand(argv[1])) {
    std::fprintf(stderr, "fieldsearch: unknown command \"%s\"; the commands are demo, synth, build, run, eval, check, train, batch and merge\n", argv[1]);
    return kError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // An exit code of 0 marks --help or --version, which app.exit prints and then returns.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "fieldsearch: %s\n", e.what());
    return kError;
  }

  try {
    // Each subcommand is tested in turn. Since exactly one was parsed, check is the only one left
    // when none of the others matched.
    if (*demo) return runDemo(demoScene, demoPng);
    if (*synth) {
      return countOption->count() > 0 ? runSynthSet(synthScene, synthOutput, synthCount)
                                      : runSynthFile(synthScene, synthOutput);
    }
    if (*build) return runBuild(buildArgs);
    if (*run) return runRun(runPath, runSearch, runPng, runTopView, runJson);
    if (*eval) return runEval(evalPaths, evalSearch, evalJson);
    if (*train) {
      // A --folds of 0 (not given) leaves the plan's folds as they were.
      if (trainArgs.folds > 0) trainArgs.plan.folds = trainArgs.folds;
      return runTrain(trainArgs);
    }
    if (*batchArgs.batch) return runBatchCommand(batchArgs);
    if (*batchArgs.merge) return runMergeCommand(batchArgs);
    return runCheck(checkPath, checkSearch, maxLayouts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fieldsearch: %s\n", e.what());
    return kError;
  }
}
