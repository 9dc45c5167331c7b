// fieldsearch train (apps/Commands.h).
#include "apps/Commands.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/Files.h"
#include "apps/OptionChecks.h"
#include "apps/SearchArgs.h"
#include "apps/StatusLine.h"
#include "eval/Summary.h"
#include "learn/CrossValidation.h"
#include "learn/StructuralSvm.h"
#include "learn/Training.h"
#include "search/WeightsFile.h"

namespace fieldpot {

namespace {

// The values of train's options as CLI11 fills them. folds stays 0 unless --folds was given, and
// runTrainCommand copies it into plan.folds only then.
struct TrainArgs {
  std::vector<std::string> records;
  std::string output;
  std::size_t folds = 0;  // 0: none; the plan's once parsed
  TrainingPlan plan;
  double maxMemoryGb = kDefaultMaxMemoryGb;
};

// One status-line text of a running training: the iteration, objective, risk, gap and oracle calls
// so far.
std::string trainProgressText(const TrainProgress& p) {
  char text[200];
  std::snprintf(text, sizeof text, "iteration %lu, objective %.6g, risk %.6g, gap %.3g, %zu oracle calls",
                p.iteration, p.objective, p.risk, p.gap, p.oracleCalls);
  return text;
}

// Mean and median of the three metrics of a summary, used for each fold's line and for each
// candidate C over all folds.
std::string summaryText(const MetricsSummary& s) {
  char text[300];
  std::snprintf(text, sizeof text,
                "IoU_part %.4f (median %.4f), IoU_whole %.4f (median %.4f), projection error %.3f m (median %.3f m)",
                s.iouPart.mean, s.iouPart.median, s.iouWhole.mean, s.iouWhole.median, s.projectionError.mean,
                s.projectionError.median);
  return text;
}

// Checks the output folder first, then loads and checks every record, trains with a watch that
// reports progress, prints the totals and writes the weights file. It returns 0, and every problem
// reaches the caller as a thrown exception.
int runTrain(const TrainArgs& args) {
  checkWritable(args.output, "--output");
  // Every record is loaded and checked before any training, so that a set
  // with one unusable record fails at once.
  std::vector<Record> records;
  records.reserve(args.records.size());
  for (const std::string& path : args.records) {
    records.push_back(loadChecked(path, args.maxMemoryGb));
    // trainingSetProblem judges each record against the plan, and the first problem stops the
    // command with that record's path in front.
    if (const std::optional<std::string> problem = trainingSetProblem(records.back(), args.plan)) {
      throw std::runtime_error(path + ": " + *problem);
    }
  }
  // runTraining gets pointers into `records`, which is not changed after this point and outlives
  // the call.
  std::vector<const Record*> all;
  for (const Record& record : records) all.push_back(&record);

  StatusLine status;
  TrainingWatch watch;
  // Progress is drawn only when the status line is enabled; otherwise watch.progress stays empty.
  if (status.Enabled()) {
    watch.progress = [&status](const TrainingStage& stage, const TrainProgress& p) {
      char word[64];
      // A positive stage.fold marks a cross-validation fold, and 0 marks the training on all
      // records.
      if (stage.fold > 0) {
        std::snprintf(word, sizeof word, "C %g, fold %zu: ", stage.C, stage.fold);
      } else {
        std::snprintf(word, sizeof word, "C %g, all records: ", stage.C);
      }
      status.Show(word + trainProgressText(p));
    };
  }
  // The fold report is set whether or not the status line is enabled. It reads *args.plan.folds,
  // so plan.folds must hold a value whenever a fold is reported.
  watch.fold = [&status, &args](const FoldValidation& fold) {
    // Clearing first keeps the fold's line from running into a half-drawn status line.
    status.Clear();
    std::printf("C %g, fold %zu of %zu (%zu training, %zu validation records, %lu iterations): %s\n", fold.C,
                fold.fold, *args.plan.folds, fold.trainCount, fold.metrics.size(), fold.training.iterations,
                summaryText(fold.summary).c_str());
    std::fflush(stdout);
  };
  // Prints each candidate C's summary over all folds, then the C that was picked.
  watch.chosen = [](const CrossValidationResult& cv) {
    for (const CandidateValidation& candidate : cv.candidates) {
      std::printf("C %g over all folds: %s\n", candidate.C, summaryText(candidate.summary).c_str());
    }
    std::printf("chosen C: %g (the highest mean IoU_part)\n", cv.chosenC);
    std::fflush(stdout);
  };
  // training.C is the C the final weights were trained with, which the summary line below prints.
  const Training training = runTraining(all, args.plan, watch);
  const TrainResult& result = training.result;
  status.Clear();
  std::printf("trained on %zu records with C %g: %lu iterations, objective %.6g, risk %.6g\n", records.size(),
              training.C, result.iterations, result.objective, result.risk);
  // The share guards against a zero total. For example, 3 s of oracle time in 4 s prints 75%, and
  // 0 s in all prints 0%.
  std::printf("%zu oracle calls, %.2f s of %.2f s (%.0f%%)\n", result.oracleCalls, result.oracleSeconds,
              result.seconds, result.seconds > 0 ? 100.0 * result.oracleSeconds / result.seconds : 0.0);
  writeWeightsFile(args.output, result.weights);
  std::printf("wrote %s\n", args.output.c_str());
  return 0;
}

// The values of train's options, as parsed.
TrainArgs parsed;

}  // namespace

// Registers train's records and options on `command`, all bound to `parsed`. Because --folds
// excludes --C and --C-grid needs --folds, C is either given outright or chosen by
// cross-validation over the grid.
void addTrainOptions(CLI::App& command) {
  command.add_option("records", parsed.records, "record files with a true layout, in the order folds take them")
      ->required();
  command.add_option("-o,--output", parsed.output, "weights file to write (JSON)")->required();
  CLI::Option* cOption = command.add_option("--C", parsed.plan.C, "the SVM's C: weight of the training loss")
                             ->capture_default_str()
                             ->check(numberIn(1e-12, 1e12));
  CLI::Option* foldsOption =
      command.add_option("--folds", parsed.folds, "choose C by cross-validation over this many folds")
          ->check(wholeIn(2, kMaxCount))
          ->excludes(cOption);
  command.add_option("--C-grid", parsed.plan.grid, "the values of C that cross-validation tries")
      ->capture_default_str()
      ->check(numberIn(1e-12, 1e12))
      ->needs(foldsOption);
  command.add_option("--threads", parsed.plan.threads, "searches run at once")
      ->capture_default_str()
      ->check(wholeIn(1, 256));
  command.add_option("--epsilon", parsed.plan.epsilon, "stop when the risk is known to within this")
      ->capture_default_str()
      ->check(numberIn(1e-12, 1));
  // --max-memory bounds each record's estimated size as loadChecked reads it.
  addMemoryOption(&command, parsed.maxMemoryGb);
}

// Must run after parsing. A --folds of 0 (not given) leaves the plan's own folds untouched, and
// any other value is set into the plan before training.
int runTrainCommand() {
  if (parsed.folds > 0) parsed.plan.folds = parsed.folds;
  return runTrain(parsed);
}

}  // namespace fieldpot
