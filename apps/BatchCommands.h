#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "record/MemoryLimit.h"

namespace fieldpot {

// fieldsearch batch and merge: many records from a manifest, resumable and in
// shards (batch/Batch.h, docs/scale.md).
struct BatchArgs {
  CLI::App* batch = nullptr;
  CLI::App* merge = nullptr;
  std::string command;
  std::string manifest;
  std::string output;
  std::string shard = "0/1";
  unsigned threads = 1;
  std::string weightsFile;
  bool retryFailed = false;
  double maxMemoryGb = kDefaultMaxMemoryGb;
  std::vector<std::string> parts;  // merge's
};

// Adds the two subcommands to `app`; their values land in `args`.
void addBatchCommands(CLI::App& app, BatchArgs& args);

// Runs the batch: exit status 0 when every item of the shard succeeded, 1
// when some failed (their lines say why). Throws for input that stops the
// whole batch, before any work.
int runBatchCommand(const BatchArgs& args);

// Merges shards' results: 0 when every item succeeded, 1 when some failed;
// throws when an item has no line.
int runMergeCommand(const BatchArgs& args);

}  // namespace fieldpot
