// fieldsearch run (apps/Commands.h).
#include "apps/Commands.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/Files.h"
#include "apps/OptionChecks.h"
#include "apps/SearchArgs.h"
#include "apps/SearchReport.h"
#include "apps/Texts.h"
#include "draw/Png.h"
#include "draw/RecordTopView.h"
#include "draw/TopView.h"
#include "eval/Findings.h"
#include "eval/CameraJson.h"
#include "eval/ResultJson.h"
#include "geometry/CameraPose.h"
#include "record/MemoryLimit.h"
#include "fieldpot/ReadOnly.h"

namespace fieldpot {

namespace {

// The --top-view file (empty: no top view) and its scale; the scale is refused outside
// [kMinPxPerMetre, kMaxPxPerMetre] by the option's check in addRunOptions, so runRun gets it
// already in range.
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
  // findingsOf either gives the layout's homography or says why it has none, and that reason
  // becomes the end of the refusal.
  const Findings findings = findingsOf(record, found);
  if (!findings.homography) {
    throw std::runtime_error("--top-view: the found layout has no homography (" + findings.homographyProblem + ")");
  }
  return recordTopView(record, *findings.homography, pxPerMetre);
}

// The line printed once the top view is written. For 8 pixels a metre on a 900 x 600 canvas, the
// middle reads ", 8 pixels a metre (900 x 600 pixels), ", because %g drops the trailing zeros of
// 8.0.
std::string topViewLine(const std::string& path, const Record& record, const Canvas& view, double pxPerMetre) {
  char scale[96];
  // snprintf cuts the text at the 96 bytes of `scale` rather than writing past them.
  std::snprintf(scale, sizeof scale, ", %g pixels a metre (%d x %d pixels), ", pxPerMetre, view.width, view.height);
  // The frame is named when the record has one, else the labels, which is the same choice the
  // --top-view help describes.
  return "wrote " + path + ": " + (record.frame ? "the record's frame" : "the record's labels") +
         " seen from above through the found layout's homography" + scale +
         "with the field model in yellow";
}

// The values of run's options, as parsed.
struct RunArgs {
  // The record file (required) and the --png file; an empty png means no picture is drawn.
  std::string path, png;
  TopViewArgs topView;
  SearchArgs search;
  bool json = false;
  // True unless --no-refine is given; it decides whether fitAnswer runs after the search.
  bool refine = true;
  // The --camera file; empty means no camera is written. `parsed` is filled by CLI11 through the
  // bindings made in addRunOptions, so it holds the user's values only after parsing, when
  // runRunCommand reads it.
  std::string camera;
} parsed;

// The answer's camera in the calibration challenge's format, into `path`.
void writeCamera(const std::string& path, const Record& searched, const RecordSearch& search) {
  // The homography comes from the search and the searched record, but the image size comes from
  // the answered record, whose rays the answer's positions name.
  const Record& answered = search.RecordOf(searched);
  const std::optional<arma::mat33> H = answerHomography(searched, search);
  // A camera needs both a homography and the ray geometry's width and height; the refusal reports
  // findingsOf's reason for the answered record's layout.
  if (!H || !answered.geometry) {
    throw std::runtime_error("--camera: the found layout has no homography (" +
                             findingsOf(answered, search.result.layout).homographyProblem + ")");
  }
  // cameraOfHomography may throw std::invalid_argument (printFitReport catches it); here it is not
  // caught, so it reaches runRun's caller.
  const CameraPose pose = cameraOfHomography(*H, answered.geometry->width, answered.geometry->height);
  std::ofstream out(path);
  // The JSON is written indented by two spaces, with a final newline.
  out << challengeCameraJson(pose).dump(2) << "\n";
  // The stream is checked once after writing, which covers both a file that could not be opened
  // and a write that failed.
  if (!out) throw std::runtime_error("--camera " + path + ": could not be written");
}

// Cheap refusals come first: output paths are checked for writing and the top view's memory is
// checked before the record is loaded or searched, so a bad option fails in moments, not after a
// long search.
int runRun(const std::string& path, const SearchArgs& searchArgs, const std::string& png, const TopViewArgs& top,
           bool json, bool refine, const std::string& cameraPath) {
  if (!png.empty()) checkWritable(png, "--png");
  if (!cameraPath.empty()) checkWritable(cameraPath, "--camera");
  if (!top.path.empty()) {
    checkWritable(top.path, "--top-view");
    // The top view's memory is estimated from its pixel count. For a 1000 x 700 view, 3.5 ×
    // 700,000 = 2,450,000 bytes is checked against --max-memory.
    const TopViewSize size = topViewSize(top.pxPerMetre);
    checkMemory(kTopViewBytesPerPixel * size.width * size.height, MemoryLimit{searchArgs.maxMemoryGb},
                "a top view of " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels");
  }
  // The weights are read before the record, so a bad weights file fails before a large record is
  // loaded.
  const Weights weights = weightsOf(searchArgs);
  const Record record = loadChecked(path, searchArgs.maxMemoryGb);
  // The picture, the camera and the top view each need parts that a record may lack; they are all
  // refused here, before the search runs.
  if (!png.empty() && !record.geometry) {
    throw std::runtime_error(path + ": --png needs the record's ray geometry (the rays group)");
  }
  if (!cameraPath.empty() && !record.geometry) {
    throw std::runtime_error(path + ": --camera needs the record's ray geometry (the rays group)");
  }
  if (!top.path.empty() && !record.frame && !record.labels) {
    throw std::runtime_error(path + ": --top-view needs the record's frame or its labels, and it has neither");
  }
  // `searched` is not const because fitAnswer refines it in place when --refine is on.
  RecordSearch searched = search(record, weights, searchArgs);
  if (refine) fitAnswer(record, searched);
  const SearchResult& result = searched.result;
  // The record whose rays the answer's positions name (a denser one after a
  // second search).
  const Record& answered = searched.RecordOf(record);
  // The top view is made first, as it may be refused: then no picture is
  // written at all.
  std::optional<Canvas> view;
  if (!top.path.empty()) view = topViewOf(answered, result.layout, top.pxPerMetre);
  // The --png picture is written before the top view. writePicture returns the line that names it,
  // which the text report prints later.
  const std::string picture = png.empty() ? "" : writePicture(png, answered, result.layout);
  if (view) {
    try {
      writePng(top.path, *view);
    } catch (...) {
      // When the top view fails to write, the --png file written just before is removed, so a
      // failed run does not leave one picture without the other; the error is then rethrown.
      if (!png.empty()) std::remove(png.c_str());
      throw;
    }
  }
  // The camera is written after both pictures; if it is refused, the pictures already written stay
  // on disk.
  if (!cameraPath.empty()) writeCamera(cameraPath, record, searched);
  if (json) {
    // The JSON report names only the output files that were actually written; in JSON mode nothing
    // else is printed.
    nlohmann::json report = searchJson(record, searched, weights);
    if (!png.empty()) report["png"] = png;
    if (view) report["topView"] = top.path;
    if (!cameraPath.empty()) report["cameraFile"] = cameraPath;
    std::printf("%s\n", report.dump(2).c_str());
    return 0;
  }
  // The search space is read from the searched record's features, not from the answered one.
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  // The refined homography replaces the layout's own only when a fit exists and was accepted;
  // otherwise printReport uses the layout's homography.
  const bool fitted = searched.fit && searched.fit->accepted;
  printReport(answered, result, weights, fitted ? answerHomography(record, searched) : std::nullopt);
  printFitReport(record, searched);
  if (!png.empty()) std::printf("%s\n", picture.c_str());
  if (view) std::printf("%s\n", topViewLine(top.path, answered, *view, top.pxPerMetre).c_str());
  if (!cameraPath.empty()) std::printf("wrote %s: the answer's camera in the calibration challenge's format\n",
                                       cameraPath.c_str());
  return 0;
}

}  // namespace

// Binds run's options to the file-scope `parsed`; this must run before CLI11 parses, and
// runRunCommand must run after.
void addRunOptions(CLI::App& command) {
  command.add_option("record", parsed.path, "record file")->required();
  addWeightOptions(&command, parsed.search);
  command.add_option("--png", parsed.png,
                     "draw the record's frame (else its labels) with the found and true layouts and the field model "
                     "into this PNG; needs the record's rays");
  CLI::Option* topViewOption =
      command.add_option("--top-view", parsed.topView.path,
                         "draw the record's frame (else its labels) seen from above through the found layout, with "
                         "the field model, into this PNG");
  // needs(topViewOption) makes CLI11 refuse --px-per-m when --top-view is not given.
  command.add_option("--px-per-m", parsed.topView.pxPerMetre, "pixels a metre of the top view")
      ->capture_default_str()
      ->check(numberIn(kMinPxPerMetre, kMaxPxPerMetre))
      ->needs(topViewOption);
  command.add_flag("--json", parsed.json, "print the result as JSON");
  // With "!--no-refine", CLI11 treats --no-refine as the same flag set to false, so refine
  // defaults to true.
  command.add_flag("--refine,!--no-refine", parsed.refine,
                   "fit the answer's homography to the record's labels (default; --no-refine: the layout's own)");
  command.add_option("--camera", parsed.camera,
                     "write the answer's camera into this JSON file, in the calibration challenge's format");
  // The range allows any non-negative long long, stored in a std::size_t; 0 means no limit.
  command.add_option("--max-nodes", parsed.search.maxNodes, "stop after popping this many nodes (0: no limit)")
      ->check(wholeIn(0, std::numeric_limits<long long>::max()));
  // 0 means no time limit; anything up to 1e9 seconds is accepted, fractions included.
  command.add_option("--max-seconds", parsed.search.maxSeconds, "stop after this many seconds (0: no limit)")
      ->check(numberIn(0, 1e9));
}

// Valid only after parsing; it passes the parsed values on as they stand.
int runRunCommand() {
  return runRun(parsed.path, parsed.search, parsed.png, parsed.topView, parsed.json, parsed.refine, parsed.camera);
}

}  // namespace fieldpot
