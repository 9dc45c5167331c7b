#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

#include "apps/StatusLine.h"
#include "record/MemoryLimit.h"
#include "record/Record.h"
#include "search/SearchOptions.h"
#include "search/SearchResult.h"
#include "refine/RecordSearch.h"
#include "search/Weights.h"

namespace fieldpot {

// What the searching commands (demo, run, eval, check, train) share: the
// weights, the budgets and the memory allowed.
struct SearchArgs {
  std::string weightsFile;
  bool loss = false;
  std::size_t maxNodes = 0;
  double maxSeconds = 0.0;
  double maxMemoryGb = kDefaultMaxMemoryGb;
};

void addMemoryOption(CLI::App* command, double& gigabytes);

// --weights, --loss and --max-memory.
void addWeightOptions(CLI::App* command, SearchArgs& args);

// The weights the options ask for (search/Weights.h, searchWeights).
Weights weightsOf(const SearchArgs& args);

// Search options with the budgets asked for and, on a terminal, progress in
// `status`. `layouts` > 0 marks an exhaustive search of that many layouts.
SearchOptions searchOptions(const SearchArgs& args, StatusLine& status, double layouts = 0);

// The record's search (refine/RecordSearch.h), progress on a status line.
RecordSearch search(const Record& record, const Weights& weights, const SearchArgs& args);

// Exhaustive search of the record's `layouts` layouts, progress on a status line.
SearchResult exhaustiveSearch(const Record& record, const Weights& weights, double layouts);

}  // namespace fieldpot
