#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/Manifest.h"
#include "batch/Shard.h"
#include "record/MemoryLimit.h"
#include "search/Weights.h"

namespace fieldpot {

// Many records' work from a manifest, in threads, into a results file that a
// restart resumes (docs/scale.md has the manifest's and the lines' format).
enum class BatchCommand { kBuild, kRun, kEval };

struct BatchOptions {
  BatchCommand command = BatchCommand::kRun;
  std::string manifest;
  std::string output;          // the results file, appended to
  Shard shard;                 // the items this process takes
  unsigned threads = 1;        // records worked on at once
  std::string weightsFile;     // run and eval: empty for the field weights
  bool retryFailed = false;    // work again the items whose line is an error
  MemoryLimit memory;          // run and eval: records that would need more are refused, each in its line
  bool refine = true;          // run and eval: fit each answer's homography to the labels (refine/RecordSearch.h)
};

// Where a batch stands, after each item.
struct BatchProgress {
  std::size_t items = 0;      // of the shard
  std::size_t earlier = 0;    // with a line from an earlier run, skipped
  std::size_t done = 0;       // succeeded in this run
  std::size_t failed = 0;     // failed in this run
  double seconds = 0.0;       // since this run's work began
};

struct BatchSummary {
  BatchProgress counts;
  std::size_t failedEarlier = 0;   // of the skipped items, those whose line is an error
  std::size_t retried = 0;         // error lines dropped to work their items again
  bool cutTornLine = false;        // a torn last line was cut away and its item redone
  std::vector<std::string> firstErrors;  // "item <i>: <error>", the first few of this run
};

// What one item's work needs besides the item.
struct ItemWork {
  BatchCommand command = BatchCommand::kRun;
  std::filesystem::path base;  // the manifest's folder: where relative paths start
  Weights weights;             // run and eval's
  MemoryLimit memory;          // run and eval: records that would need more are refused
  bool refine = true;          // run and eval: fit each answer's homography to the labels
};

// The result line of manifest item `index`: {"index": i, "record": path,
// "result": {...}}, or {"index": i, "record": path, "error": "..."} when the
// item fails ("out of memory" when memory ran out); "record" is null when the
// item names none. The result is that of `fieldsearch build` (a record file
// written), `run --json` or one record of `eval --json`. Safe to call from
// several threads at once.
nlohmann::json itemLine(const ItemWork& work, std::size_t index, const ManifestItem& item);

// Works every item of the shard that has no complete line in the output yet
// (with retryFailed, first drops the error lines, rewriting the file whole
// through a temporary name) and appends its line: {"index": i, "record": path, "result": {...}} or
// {"index": i, "record": path, "error": "..."} ("record" is null when the
// item names none). An item's failure is its error line; the batch goes on.
// `progress` is called after each item, from one thread at a time.
// The output is locked while the batch runs (ResultsLock). Throws
// std::runtime_error "<file>: <problem>" before any work when the manifest or
// the weights cannot be read, the output cannot be written, another batch
// holds its lock, or it holds lines of items that are not the shard's
// (another manifest or shard).
BatchSummary runBatch(const BatchOptions& options,
                      const std::function<void(const BatchProgress&)>& progress = nullptr);

// The results files of a manifest's shards as one file in manifest order.
struct MergeSummary {
  std::size_t items = 0;
  std::size_t failed = 0;
};

// Writes the lines of `parts` ordered by index to `output` (through a
// temporary name, so a merged file is always whole). Throws
// std::runtime_error before writing when an item of the manifest has no line,
// two parts hold the same item, or a line's index lies past the manifest;
// the message names the first few such items.
MergeSummary mergeResults(const std::string& manifest, const std::vector<std::string>& parts,
                          const std::string& output);

}  // namespace fieldpot
