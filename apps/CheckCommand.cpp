// fieldsearch check (apps/Commands.h).
#include "apps/Commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "apps/Files.h"
#include "apps/OptionChecks.h"
#include "apps/SearchArgs.h"
#include "apps/Texts.h"
#include "fieldpot/ReadOnly.h"
#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

constexpr int kDisagree = 1;
// Scores of the two searches agree when they differ by no more than this,
// relative to the larger (or 1).
constexpr double kAgreement = 1e-9;
constexpr double kDefaultMaxLayouts = 2e6;

// The values of check's options, as parsed.
struct CheckArgs {
  std::string path;
  SearchArgs search;
  double maxLayouts = kDefaultMaxLayouts;
} parsed;

bool scoresAgree(double a, double b) {
  if (a == b) return true;
  return std::abs(a - b) <= kAgreement * std::max({1.0, std::abs(a), std::abs(b)});
}

int runCheck(const std::string& path, const SearchArgs& searchArgs, double maxLayouts) {
  const Weights weights = weightsOf(searchArgs);
  const Record record = loadChecked(path, searchArgs.maxMemoryGb);
  const double layouts = properLayoutCount(readOnly(record.feat).GetInitialTblr());
  if (layouts > maxLayouts) {
    char text[200];
    std::snprintf(text, sizeof text,
                  ": %.4g layouts, more than the %.4g that check searches exhaustively (see --max-layouts)", layouts,
                  maxLayouts);
    throw std::runtime_error(path + text);
  }
  // The record's own search, not the second one on denser rays: exhaustive
  // search checks it on the same record.
  const RecordSearch searched = search(record, weights, SearchArgs{});
  const SearchResult best = searched.first ? *searched.first : searched.result;
  const SearchResult all = exhaustiveSearch(record, weights, layouts);
  std::printf("best-first: %s, score %.12g, %zu nodes scored, %.3f s\n", layoutText(best.layout).c_str(), best.score,
              best.nodesScored, best.seconds);
  std::printf("exhaustive: %s, score %.12g, %zu layouts scored, %.3f s\n", layoutText(all.layout).c_str(), all.score,
              all.nodesScored, all.seconds);
  if (scoresAgree(best.score, all.score)) {
    std::printf("agree\n");
    return 0;
  }
  std::printf("DISAGREE: the scores differ by %.3g\n", best.score - all.score);
  return kDisagree;
}

}  // namespace

void addCheckOptions(CLI::App& command) {
  command.add_option("record", parsed.path, "record file")->required();
  addWeightOptions(&command, parsed.search);
  command.add_option("--max-layouts", parsed.maxLayouts, "refuse records with more layouts than this")
      ->capture_default_str()
      ->check(numberIn(1, 1e15));
}

int runCheckCommand() { return runCheck(parsed.path, parsed.search, parsed.maxLayouts); }

}  // namespace fieldpot
