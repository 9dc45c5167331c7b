// fieldsearch batch and merge (apps/Commands.h): many records from a manifest,
// resumable and in shards (batch/Batch.h, docs/scale.md).
#include "apps/Commands.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/OptionChecks.h"
#include "apps/SearchArgs.h"
#include "apps/StatusLine.h"
#include "batch/Batch.h"

namespace fieldpot {

namespace {

// Upper bound of the -j check: any thread count from 1 to 1024 is accepted.
constexpr unsigned kMaxThreads = 1024;

// The values of both commands' options, as parsed.
struct BatchArgs {
  std::string command;
  std::string manifest;
  std::string output;
  // "0/1" is one shard holding every line, since each index is 0 modulo 1.
  std::string shard = "0/1";
  unsigned threads = 1;
  std::string weightsFile;
  bool retryFailed = false;
  // On by default; the "!--no-refine" half of the flag below sets it false.
  bool refine = true;
  double maxMemoryGb = kDefaultMaxMemoryGb;
  std::vector<std::string> parts;  // merge's
};

// The one instance that addBatchOptions and addMergeOptions both bind to, so manifest and output
// serve whichever subcommand ran; it is read only after CLI11 has parsed.
BatchArgs parsed;

// Names other than build and eval fall to kRun; the IsMember check on the positional limits input
// to the three names.
BatchCommand commandNamed(const std::string& name) {
  if (name == "build") return BatchCommand::kBuild;
  if (name == "eval") return BatchCommand::kEval;
  return BatchCommand::kRun;
}

// Items already finished in an earlier run count toward "done" but not toward the rate. Example:
// items 100, earlier 40, done 20, failed 5, seconds 10 gives worked 25, rate 2.5/s, 35 left, "65
// of 100 done", about 14 s left.
std::string statusText(const std::string& command, const BatchProgress& p) {
  const std::size_t worked = p.done + p.failed;
  const double rate = p.seconds > 0 ? static_cast<double>(worked) / p.seconds : 0.0;
  const std::size_t left = p.items - p.earlier - worked;
  // snprintf cuts the text at 199 characters rather than overrunning the buffer.
  char text[200];
  std::snprintf(text, sizeof text, "batch %s: %zu of %zu done, %zu failed, %.2f records/s, about %.0f s left",
                command.c_str(), p.earlier + worked, p.items, p.failed, rate,
                rate > 0 ? static_cast<double>(left) / rate : 0.0);
  return text;
}

}  // namespace

void addBatchOptions(CLI::App& command) {
  command.add_option("command", parsed.command, "build, run or eval")
      ->required()
      ->check(CLI::IsMember({"build", "run", "eval"}));
  command.add_option("manifest", parsed.manifest,
                     "JSON lines, one item a line (docs/scale.md); relative paths are from its folder")
      ->required();
  command.add_option("--out", parsed.output, "results file: one JSON line an item, appended to")->required();
  command
      .add_option("--shard", parsed.shard,
                  "k/N: only the items whose 0-based line index is k modulo N (k from 0 to N - 1)")
      ->capture_default_str();
  command.add_option("-j,--threads", parsed.threads, "records worked on at once")
      ->capture_default_str()
      ->check(wholeIn(1, kMaxThreads));
  command.add_option("--weights", parsed.weightsFile, "weights file, JSON (default: the field weights)");
  command.add_flag("--retry-failed", parsed.retryFailed,
                   "work again the items whose line is an error (their lines are dropped first)");
  command.add_flag("--refine,!--no-refine", parsed.refine,
                   "run and eval: fit each answer's homography to the record's labels (default)");
  // The memory limit option writes into parsed.maxMemoryGb, which becomes
  // options.memory.gigabytes.
  addMemoryOption(&command, parsed.maxMemoryGb);
}

void addMergeOptions(CLI::App& command) {
  command.add_option("manifest", parsed.manifest, "the manifest the shards ran")->required();
  command.add_option("parts", parsed.parts, "the shards' results files")->required();
  command.add_option("--out", parsed.output, "the merged results file")->required();
}

// Throws from parseShard or the build-with-weights check before runBatch, so bad input does no
// work and writes nothing.
int runBatchCommand() {
  BatchOptions options;
  options.command = commandNamed(parsed.command);
  options.manifest = parsed.manifest;
  options.output = parsed.output;
  options.shard = parseShard(parsed.shard);
  options.threads = parsed.threads;
  options.weightsFile = parsed.weightsFile;
  options.retryFailed = parsed.retryFailed;
  options.refine = parsed.refine;
  options.memory.gigabytes = parsed.maxMemoryGb;
  if (options.command == BatchCommand::kBuild && !parsed.weightsFile.empty()) {
    throw std::runtime_error("--weights: build searches nothing; give weights to run or eval");
  }
  StatusLine status;
  // runBatch calls this with each progress update; the status line is drawn only when StatusLine
  // reports it is enabled.
  const BatchSummary summary = runBatch(options, [&](const BatchProgress& p) {
    if (status.Enabled()) status.Show(statusText(parsed.command, p));
  });
  // Cleared before the summary so the printed lines do not land on a half-drawn status line.
  status.Clear();
  const BatchProgress& p = summary.counts;
  // Failures from lines already in the results file count too, so a resumed run still reports, and
  // exits on, items that failed before.
  const std::size_t failed = p.failed + summary.failedEarlier;
  std::printf("batch %s of %s, shard %s: %zu items, %zu succeeded, %zu failed", parsed.command.c_str(),
              parsed.manifest.c_str(), parsed.shard.c_str(), p.items, p.items - failed, failed);
  if (p.earlier > 0) std::printf(" (%zu from an earlier run)", p.earlier);
  std::printf("\n");
  if (summary.retried > 0) std::printf("retried: %zu items that had failed\n", summary.retried);
  const std::size_t worked = p.done + p.failed;
  std::printf("this run: %zu items in %.2f s, %.2f records/s, %u thread%s%s\n", worked, p.seconds,
              p.seconds > 0 ? static_cast<double>(worked) / p.seconds : 0.0, parsed.threads,
              parsed.threads == 1 ? "" : "s", summary.cutTornLine ? "; a torn last line was cut and its item redone" : "");
  for (const std::string& error : summary.firstErrors) std::printf("failed: %s\n", error.c_str());
  // Only the first errors are listed; when this run failed more items than that, the rest are in
  // the output's error lines.
  if (p.failed > summary.firstErrors.size()) std::printf("failed: ... (see the error lines in %s)\n", parsed.output.c_str());
  return failed == 0 ? 0 : 1;
}

// Counts come from mergeResults; merge exits 1 when any item, in any shard, failed.
int runMergeCommand() {
  const MergeSummary summary = mergeResults(parsed.manifest, parsed.parts, parsed.output);
  std::printf("merged %zu results files into %s: %zu items, %zu succeeded, %zu failed\n", parsed.parts.size(),
              parsed.output.c_str(), summary.items, summary.items - summary.failed, summary.failed);
  return summary.failed == 0 ? 0 : 1;
}

}  // namespace fieldpot
