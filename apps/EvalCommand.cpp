// fieldsearch eval (apps/Commands.h).
#include "apps/Commands.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "apps/Files.h"
#include "apps/OptionChecks.h"
#include "apps/SearchArgs.h"
#include "apps/StatusLine.h"
#include "apps/Texts.h"
#include "eval/EvaluateSet.h"
#include "eval/ResultJson.h"
#include "geometry/FieldMetrics.h"

namespace fieldpot {

namespace {

// The values of eval's options, as parsed.
struct EvalArgs {
  std::vector<std::string> paths;
  SearchArgs search;
  bool json = false;
  bool refine = true;
} parsed;

// One record's line of eval: where the found layout puts the field, against
// the truth.
std::string evaluationText(const std::string& path, const RecordEvaluation& e) {
  // Long paths are cut at 399 characters by snprintf.
  char text[400];
  std::snprintf(text, sizeof text, "%s: %s, IoU_part %.4f, IoU_whole %.4f, projection error %.3f m (%s)",
                path.c_str(), layoutText(e.result.layout).c_str(), e.metrics.iouPart, e.metrics.iouWhole,
                e.metrics.projection.mean, e.found ? symmetryName(e.metrics.symmetry) : "no homography");
  return text;
}

// evaluateSet loads each record through request.load and reports through the watch callbacks. The
// printed means and medians come from the returned set; exits 0 whenever no exception is thrown.
int runEval(const std::vector<std::string>& paths, const SearchArgs& searchArgs, bool json, bool refine) {
  SetEvaluationRequest request;
  request.refine = refine;
  request.weights = weightsOf(searchArgs);
  for (const std::string& path : paths) request.items.push_back({path, nullptr});
  request.search.maxNodes = searchArgs.maxNodes;
  request.search.maxSeconds = searchArgs.maxSeconds;
  // Each record is loaded with the --max-memory limit, through loadChecked.
  request.load = [&searchArgs](const std::string& path) { return loadChecked(path, searchArgs.maxMemoryGb); };
  StatusLine status;
  std::string counter;
  SetEvaluationWatch watch;
  // Sets the prefix used by later progress updates; i is 0-based, so i = 0 gives "record 1 of N:
  // ".
  watch.starting = [&](std::size_t i) {
    counter = "record " + std::to_string(i + 1) + " of " + std::to_string(paths.size()) + ": ";
    if (status.Enabled()) status.Show(counter + "searching");
  };
  // Progress is hooked up only when the status line can be shown, so nothing is formatted when it
  // cannot.
  if (status.Enabled()) {
    watch.progress = [&](std::size_t, const SearchProgress& p) { status.Show(counter + progressText(p, 0)); };
  }
  watch.evaluated = [&](std::size_t i, const RecordEvaluation& evaluation) {
    // Cleared first so the record's line does not mix with the status line; flushed so each line
    // shows as its record finishes.
    status.Clear();
    if (json) return;
    std::printf("%s\n", evaluationText(paths[i], evaluation).c_str());
    std::fflush(stdout);
  };
  const SetEvaluation set = evaluateSet(request, watch);
  // With --json only the whole set is printed, indented 2, and the text summary is skipped.
  if (json) {
    std::printf("%s\n", setEvaluationJson(set).dump(2).c_str());
    return 0;
  }
  const MetricsSummary& summary = set.summary;
  std::printf("mean over %zu records: IoU_part %.4f, IoU_whole %.4f, projection error %.3f m\n", paths.size(),
              summary.iouPart.mean, summary.iouWhole.mean, summary.projectionError.mean);
  std::printf("median: IoU_part %.4f, IoU_whole %.4f, projection error %.3f m\n", summary.iouPart.median,
              summary.iouWhole.median, summary.projectionError.median);
  // The markings' numbers, and with refinement those of the layouts' own
  // homographies (eval --json has them per record).
  std::vector<double> reprojection;
  std::vector<double> within5;
  for (const RecordEvaluation& e : set.records) {
    reprojection.push_back(e.markings.reprojection);
    // Takes within[0], reported below as the share of markings within 5 px.
    within5.push_back(e.markings.within[0]);
  }
  std::printf("markings: mean reprojection error %.3f px, mean share within 5 px %.4f\n",
              summariseValues(reprojection).mean, summariseValues(within5).mean);
  if (refine) {
    std::vector<FieldMetrics> unrefined;
    std::vector<double> unrefinedReprojection;
    long long accepted = 0;
    for (const RecordEvaluation& e : set.records) {
      // Records without a fit use their own metrics as the unrefined ones, so the unrefined mean
      // covers every record.
      unrefined.push_back(e.fit ? e.unrefinedMetrics : e.metrics);
      unrefinedReprojection.push_back(e.fit ? e.unrefinedMarkings.reprojection : e.markings.reprojection);
      // Counts only fits that were made and accepted; records with no fit are not counted as
      // refined.
      if (e.fit && e.fit->accepted) ++accepted;
    }
    const MetricsSummary before = summariseMetrics(unrefined);
    std::printf("refined %lld of %zu; unrefined mean: IoU_part %.4f, IoU_whole %.4f, projection error %.3f m, "
                "reprojection error %.3f px\n",
                accepted, paths.size(), before.iouPart.mean, before.iouWhole.mean, before.projectionError.mean,
                summariseValues(unrefinedReprojection).mean);
  }
  return 0;
}

}  // namespace

void addEvalOptions(CLI::App& command) {
  command.add_option("records", parsed.paths, "record files with a truth (a homography or a true layout)")->required();
  addWeightOptions(&command, parsed.search);
  command.add_flag("--json", parsed.json, "print the records' metrics and their mean and median as JSON");
  command.add_flag("--refine,!--no-refine", parsed.refine,
                   "fit each answer's homography to the record's labels (default; --no-refine: the layout's own)");
  command.add_option("--max-nodes", parsed.search.maxNodes, "stop each search after popping this many nodes (0: no limit)")
      ->check(wholeIn(0, std::numeric_limits<long long>::max()));
  command.add_option("--max-seconds", parsed.search.maxSeconds, "stop each search after this many seconds (0: no limit)")
      ->check(numberIn(0, 1e9));
}

int runEvalCommand() { return runEval(parsed.paths, parsed.search, parsed.json, parsed.refine); }

}  // namespace fieldpot
