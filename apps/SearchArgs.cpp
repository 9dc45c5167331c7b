/*
 * Registers the options that the searching commands share and turns them into weights and search
 * options. addWeightOptions binds --weights, --loss and --max-memory to a SearchArgs. After
 * parsing, weightsOf reads the weights, and search or exhaustiveSearch runs with the node and time
 * budgets, showing progress on a StatusLine that exists only for that call.
 */
#include "apps/SearchArgs.h"

#include <optional>

#include "apps/OptionChecks.h"
#include "apps/Texts.h"
#include "refine/FieldShapes.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "search/WeightsFile.h"

namespace fieldpot {

void addMemoryOption(CLI::App* command, double& gigabytes) {
  // Any limit from one kilobyte (1e-6 GB) to 1e6 GB is accepted.
  command->add_option("--max-memory", gigabytes, "refuse work that would need more memory than this, in GB")
      ->capture_default_str()
      ->check(numberIn(1e-6, 1e6));
}

void addWeightOptions(CLI::App* command, SearchArgs& args) {
  command->add_option("--weights", args.weightsFile, "weights file, JSON (default: the field weights)");
  command->add_flag("--loss", args.loss, "add the loss against the field region to every score");
  addMemoryOption(command, args.maxMemoryGb);
}

Weights weightsOf(const SearchArgs& args) {
  // An empty path passes nullopt, so searchWeights falls back to the field weights.
  return searchWeights(args.weightsFile.empty() ? std::nullopt : std::optional<Weights>(readWeightsFile(args.weightsFile)),
                       args.loss);
}

SearchOptions searchOptions(const SearchArgs& args, StatusLine& status, double layouts) {
  SearchOptions options;
  options.maxNodes = args.maxNodes;
  options.maxSeconds = args.maxSeconds;
  if (status.Enabled()) {
    // The callback holds `status` by reference, so the options must not outlive it; search and
    // exhaustiveSearch keep both inside one call.
    options.progress = [&status, layouts](const SearchProgress& p) { status.Show(progressText(p, layouts)); };
  }
  return options;
}

RecordSearch search(const Record& record, const Weights& weights, const SearchArgs& args) {
  StatusLine status;
  return searchRecord(record, weights, searchOptions(args, status));
}

SearchResult exhaustiveSearch(const Record& record, const Weights& weights, double layouts) {
  StatusLine status;
  // A default SearchArgs gives no node or time limit; `layouts` is passed only so that the
  // progress text can count against it.
  return ExhaustiveSearch(record.feat, weights, fieldShapeOf(record)).Run(searchOptions(SearchArgs{}, status, layouts));
}

}  // namespace fieldpot
