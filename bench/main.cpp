// Runs the benchmarks like benchmark_main does, then prints their medians as
// Markdown tables with the ratios that matter: a node's score against the
// plain-loop floor, and the best-first search against what exhaustive search
// would take on the same space. Ratios come from one run, so they hold on a
// noisy machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Result {
  double seconds = 0;
  std::map<std::string, double> counters;
};

// Console output as usual, and the median of each benchmark kept (or its only
// run, without repetitions).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool only = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || !(median || only)) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Result& result = results_[name];
      result.seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [counter, value] : run.counters) result.counters[counter] = value.value;
    }
  }

  void PrintSummary() const {
    std::printf("\n| rays | width | SetGrass | SetLines | SetEllipsis | SetLoss | node | plain floor | node / floor |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const int rays : {100, 200, 400}) {
      for (const int width : {1, 8, 64, 0}) {
        const std::string args = "/rays:" + std::to_string(rays) + "/width:" + std::to_string(width);
        std::printf("| %d | %s |", rays, width == 0 ? "full" : std::to_string(width).c_str());
        for (const char* name : {"SetGrass", "SetLines", "SetEllipsis", "SetLoss"}) {
          const Result* r = find(name + args);
          printValue(r ? r->seconds * 1e9 : -1, 0);
        }
        const Result* node = find("NodeScore" + args);
        printValue(node ? node->counters.at("node_ns") : -1, 0);
        printValue(node ? node->counters.at("floor_ns") : -1, 0);
        printValue(node ? node->counters.at("ratio") : -1, 2);
        std::printf("\n");
      }
    }
    std::printf("\nCPU time per call in ns, medians. Width: positions per interval; full: the initial space.\n"
                "node and plain floor: timed in alternating blocks of 32 calls.\n");

    PrintFrameSummary();
    PrintPresetSearchSummary();
    PrintFrameCostSummary();

    const Result* best = find("BestFirst");
    const Result* all = find("Exhaustive");
    if (best == nullptr || all == nullptr) return;
    const double layouts = best->counters.at("layouts");
    const double perLayout = all->seconds / all->counters.at("layouts");
    const double wouldTake = layouts * perLayout;
    std::printf("\n| search | time | scored | per layout |\n|---|---:|---:|---:|\n");
    std::printf("| best-first, default scene (%.3g layouts) | %.1f ms | %.0f nodes | |\n", layouts,
                best->seconds * 1e3, best->counters.at("nodes"));
    std::printf("| exhaustive, small space | %.1f ms | %.0f layouts | %.2f us |\n", all->seconds * 1e3,
                all->counters.at("layouts"), perLayout * 1e6);
    std::printf("| exhaustive, default scene (estimate) | %.0f s | %.3g layouts | |\n", wouldTake, layouts);
    std::printf("\nBest-first is %.0f times faster than exhaustive search would be.\n", wouldTake / best->seconds);
  }

private:
  // A frame's record from its 1280 x 720 label image, 200 rays per point.
  void PrintFrameSummary() const {
    const struct {
      const char* name;
      const char* text;
    } rows[] = {{"FrameBuild/geometry:0", "record, vanishing points given"},
                {"FrameBuild/geometry:1", "record, from a homography (with truth)"},
                {"FrameBuild/geometry:2", "record, vanishing points estimated"},
                {"VanishingPointEstimate/frame:0", "the estimate alone"},
                {"VanishingPointEstimate/frame:1", "the estimate alone, whole view (roll 0 deg), clean"},
                {"VanishingPointEstimate/frame:2", "the estimate alone, whole view (roll 0 deg), clutter"},
                {"VanishingPointEstimate/frame:3", "the estimate alone, zoomed on the left box, clean"},
                {"VanishingPointEstimate/frame:4", "the estimate alone, zoomed on the left box, clutter"},
                {"RayCubes", "one derived-ray cube of 21 slices over the whole fans"}};
    std::printf("\n| frame (1280 x 720, 200 rays) | ms |\n|---|---:|\n");
    for (const auto& row : rows) {
      const Result* r = find(row.name);
      std::printf("| %s |", row.text);
      printValue(r ? r->seconds * 1e3 : -1, 1);
      std::printf("\n");
    }
  }

  // Nodes per second on the noisy and hard frames, and the queue's peak. A
  // node in the queue is its tblr vector in place and its bound: 72 bytes.
  void PrintPresetSearchSummary() const {
    const char* names[] = {"noisy", "hard"};
    std::printf("\n| frames (4, node budget) | nodes scored | CPU ms | nodes per second | largest queue | queue bytes |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (int preset = 0; preset < 2; ++preset) {
      const Result* r = find("SearchPreset/preset:" + std::to_string(preset));
      if (r == nullptr) continue;
      const double queue = r->counters.at("max_queue");
      std::printf("| %s (%.0f pops each) | %.0f | %.1f | %.3g | %.0f | %.0f kB |\n", names[preset],
                  r->counters.at("budget"), r->counters.at("nodes"), r->seconds * 1e3, r->counters.at("nodes_per_s"),
                  queue, queue * 72 / 1e3);
    }
  }

  // A hard frame's whole cost on one core, each step's median and 90th
  // percentile over the frames, and its share of the mean.
  void PrintFrameCostSummary() const {
    const Result* r = find("FrameCost");
    if (r == nullptr) return;
    const auto& c = r->counters;
    std::printf("\n| hard frame, one core | median ms | p90 ms | share of the mean |\n|---|---:|---:|---:|\n");
    for (const char* step : {"build", "search", "homography", "frame"}) {
      const std::string name = step;
      std::printf("| %s | %.2f | %.2f | %.1f%% |\n", step, c.at(name + "_med_ms"), c.at(name + "_p90_ms"),
                  100.0 * c.at(name + "_mean_ms") / c.at("frame_mean_ms"));
    }
  }

  const Result* find(const std::string& name) const {
    const auto found = results_.find(name);
    return found == results_.end() ? nullptr : &found->second;
  }

  // A table cell; empty when the benchmark did not run (filtered out).
  static void printValue(double value, int decimals) {
    if (value >= 0) std::printf(" %.*f |", decimals, value);
    else std::printf(" |");
  }

  std::map<std::string, Result> results_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
