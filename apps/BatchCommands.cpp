/*
 * Adds the batch and merge subcommands to a CLI::App, binding their options to a caller-owned
 * BatchArgs, and runs them once CLI11 has parsed. runBatchCommand copies the parsed values into
 * BatchOptions and hands them to runBatch. runBatch calls back with progress, shown on a status
 * line, and returns a summary that is printed when it finishes. runMergeCommand passes the
 * manifest and the shards' results files to mergeResults and prints its counts. Both return 0 when
 * no item failed and 1 otherwise, so addBatchCommands and parsing must come before either run.
 */
#include "apps/BatchCommands.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "apps/OptionChecks.h"
#include "apps/StatusLine.h"
#include "batch/Batch.h"

namespace fieldpot {

namespace {

// Upper bound of the -j check below: thread counts from 1 to 1024 pass.
constexpr unsigned kMaxThreads = 1024;

// Any name but build or eval gives kRun; the IsMember check on the positional admits only the
// three names.
BatchCommand commandNamed(const std::string& name) {
  if (name == "build") return BatchCommand::kBuild;
  if (name == "eval") return BatchCommand::kEval;
  return BatchCommand::kRun;
}

// Rate and time left use only this run's items. Example: items 200, earlier 0, done 48, failed 2,
// seconds 20 gives rate 2.5/s, 150 left, "50 of 200 done", about 60 s left.
std::string statusText(const std::string& command, const BatchProgress& p) {
  const std::size_t worked = p.done + p.failed;
  const double rate = p.seconds > 0 ? static_cast<double>(worked) / p.seconds : 0.0;
  const std::size_t left = p.items - p.earlier - worked;
  char text[200];
  std::snprintf(text, sizeof text, "batch %s: %zu of %zu done, %zu failed, %.2f records/s, about %.0f s left",
                command.c_str(), p.earlier + worked, p.items, p.failed, rate,
                rate > 0 ? static_cast<double>(left) / rate : 0.0);
  return text;
}

}  // namespace

void addBatchCommands(CLI::App& app, BatchArgs& args) {
  // The subcommand pointers stay in args; positionals bind in order, command first, then manifest.
  args.batch = app.add_subcommand(
      "batch", "build, run or eval every item of a manifest into a results file, resuming where it stopped");
  args.batch->add_option("command", args.command, "build, run or eval")
      ->required()
      ->check(CLI::IsMember({"build", "run", "eval"}));
  args.batch->add_option("manifest", args.manifest,
                         "JSON lines, one item a line (docs/scale.md); relative paths are from its folder")
      ->required();
  args.batch->add_option("--out", args.output, "results file: one JSON line an item, appended to")->required();
  args.batch
      ->add_option("--shard", args.shard,
                   "k/N: only the items whose 0-based line index is k modulo N (k from 0 to N - 1)")
      ->capture_default_str();
  args.batch->add_option("-j,--threads", args.threads, "records worked on at once")
      ->capture_default_str()
      ->check(wholeIn(1, kMaxThreads));
  args.batch->add_option("--weights", args.weightsFile, "weights file, JSON (default: the field weights)");
  args.batch->add_flag("--retry-failed", args.retryFailed,
                       "work again the items whose line is an error (their lines are dropped first)");
  // The range 1e-6 to 1e6 GB rejects zero and negative limits.
  args.batch->add_option("--max-memory", args.maxMemoryGb, "refuse work that would need more memory than this, in GB")
      ->capture_default_str()
      ->check(numberIn(1e-6, 1e6));

  // merge writes manifest and output into the same fields as batch; only the subcommand that ran
  // fills them.
  args.merge = app.add_subcommand("merge", "join the results files of a manifest's shards in manifest order");
  args.merge->add_option("manifest", args.manifest, "the manifest the shards ran")->required();
  args.merge->add_option("parts", args.parts, "the shards' results files")->required();
  args.merge->add_option("--out", args.output, "the merged results file")->required();
}

int runBatchCommand(const BatchArgs& args) {
  BatchOptions options;
  options.command = commandNamed(args.command);
  options.manifest = args.manifest;
  options.output = args.output;
  options.shard = parseShard(args.shard);
  options.threads = args.threads;
  options.weightsFile = args.weightsFile;
  options.retryFailed = args.retryFailed;
  options.memory.gigabytes = args.maxMemoryGb;
  // Rejected before the status line and runBatch, so no results file is touched.
  if (options.command == BatchCommand::kBuild && !args.weightsFile.empty()) {
    throw std::runtime_error("--weights: build searches nothing; give weights to run or eval");
  }
  StatusLine status;
  const BatchSummary summary = runBatch(options, [&](const BatchProgress& p) {
    // The progress callback runs inside runBatch; it draws only when the status line is enabled.
    if (status.Enabled()) status.Show(statusText(args.command, p));
  });
  status.Clear();
  const BatchProgress& p = summary.counts;
  // Includes items that failed in an earlier run, so "succeeded" is items minus every failure, old
  // and new.
  const std::size_t failed = p.failed + summary.failedEarlier;
  std::printf("batch %s of %s, shard %s: %zu items, %zu succeeded, %zu failed", args.command.c_str(),
              args.manifest.c_str(), args.shard.c_str(), p.items, p.items - failed, failed);
  if (p.earlier > 0) std::printf(" (%zu from an earlier run)", p.earlier);
  std::printf("\n");
  if (summary.retried > 0) std::printf("retried: %zu items that had failed\n", summary.retried);
  const std::size_t worked = p.done + p.failed;
  std::printf("this run: %zu items in %.2f s, %.2f records/s, %u thread%s%s\n", worked, p.seconds,
              p.seconds > 0 ? static_cast<double>(worked) / p.seconds : 0.0, args.threads,
              args.threads == 1 ? "" : "s", summary.cutTornLine ? "; a torn last line was cut and its item redone" : "");
  for (const std::string& error : summary.firstErrors) std::printf("failed: %s\n", error.c_str());
  // firstErrors holds only some messages; when this run failed more items than that, the output
  // file has the rest as error lines.
  if (p.failed > summary.firstErrors.size()) std::printf("failed: ... (see the error lines in %s)\n", args.output.c_str());
  // 1 whenever any item of the shard failed, earlier runs included.
  return failed == 0 ? 0 : 1;
}

int runMergeCommand(const BatchArgs& args) {
  const MergeSummary summary = mergeResults(args.manifest, args.parts, args.output);
  std::printf("merged %zu results files into %s: %zu items, %zu succeeded, %zu failed\n", args.parts.size(),
              args.output.c_str(), summary.items, summary.items - summary.failed, summary.failed);
  return summary.failed == 0 ? 0 : 1;
}

}  // namespace fieldpot
