/*
 * Evaluates a set of records in two passes over the request's items. The first pass resolves each
 * record and throws on the first one that evaluationProblem rejects. A record is either the item's
 * own or one loaded by name through the request's loader, falling back to loadRecord. The second
 * pass resolves each record again, runs evaluateRecord with the request's weights, search options
 * and refine flag, and calls the watch's callbacks around it. Names, evaluations and metrics are
 * gathered in item order, and the metrics are summarised once after the loop.
 */
#include "eval/EvaluateSet.h"

#include <optional>
#include <stdexcept>

#include "featio/RecordFile.h"

namespace fieldpot {

namespace {

// The item's record: its own, or the one its name loads (kept in `loaded`).
const Record& recordOf(const EvaluationItem& item, const SetEvaluationRequest& request, Record& loaded) {
  // An item's own record wins and leaves `loaded` untouched; otherwise the returned reference
  // points into the caller's `loaded`, so it is valid only while that local lives.
  if (item.record) return *item.record;
  loaded = request.load ? request.load(item.name) : loadRecord(item.name);
  return loaded;
}

}  // namespace

SetEvaluation evaluateSet(const SetEvaluationRequest& request, const SetEvaluationWatch& watch) {
  for (const EvaluationItem& item : request.items) {
    // A fresh local each turn, so only one loaded record is held at a time and it is dropped
    // before the next item is read.
    Record loaded;
    if (const std::optional<std::string> problem = evaluationProblem(recordOf(item, request, loaded))) {
      throw std::invalid_argument(item.name + ": cannot evaluate: " + *problem);
    }
  }
  SetEvaluation set;
  std::vector<FieldMetrics> metrics;
  for (std::size_t i = 0; i < request.items.size(); ++i) {
    Record loaded;
    const Record& record = recordOf(request.items[i], request, loaded);
    SearchOptions options = request.search;
    if (watch.progress) {
      // The copied options get a forwarder that captures the watch by reference and the item's
      // index by value, so each progress report carries which item it belongs to.
      options.progress = [&watch, i](const SearchProgress& p) { watch.progress(i, p); };
    }
    if (watch.starting) watch.starting(i);
    RecordEvaluation evaluation = evaluateRecord(record, request.weights, options, request.refine);
    if (watch.evaluated) watch.evaluated(i, evaluation);
    metrics.push_back(evaluation.metrics);
    set.names.push_back(request.items[i].name);
    set.records.push_back(std::move(evaluation));
  }
  set.summary = summariseMetrics(metrics);
  return set;
}

}  // namespace fieldpot
