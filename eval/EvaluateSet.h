#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eval/Evaluate.h"
#include "eval/Summary.h"
#include "record/Record.h"
#include "search/SearchOptions.h"
#include "search/Weights.h"

namespace fieldpot {

// A set of records evaluated as fieldsearch eval and the Python package's
// evaluate() do it: every record checked first, then each searched and
// scored against its truth, then the mean and median over the set.

// One record of the set: `record`, else the file `name` names, loaded when
// needed (twice: to check, then to search, as a set may not fit in memory).
struct EvaluationItem {
  std::string name;  // a path, or what the caller calls the record, in messages and results
  std::shared_ptr<const Record> record;
};

struct SetEvaluationRequest {
  std::vector<EvaluationItem> items;
  Weights weights = fieldWeights();
  SearchOptions search;  // budgets for each record's search; its progress is the watch's
  bool refine = false;   // fit each answer's homography to the record's labels (evaluateRecord)
  // How a named record is read; empty: loadRecord.
  std::function<Record(const std::string&)> load;
};

// What the caller hears while the set is searched, each when set; `index`
// counts items from 0.
struct SetEvaluationWatch {
  std::function<void(std::size_t index)> starting;                                  // before a record's search
  std::function<void(std::size_t index, const SearchProgress&)> progress;           // during it
  std::function<void(std::size_t index, const RecordEvaluation&)> evaluated;        // after it
};

struct SetEvaluation {
  std::vector<std::string> names;           // the items' names, in order
  std::vector<RecordEvaluation> records;    // one per item, in order
  MetricsSummary summary;                   // over records
};

// Evaluates the request's items in order. Every record is checked before any
// is searched, so that a set with one unusable record fails at once, not
// after hours: throws std::invalid_argument "<name>: cannot evaluate:
// <evaluationProblem>", and what `load` throws. Then throws as evaluateRecord
// does.
SetEvaluation evaluateSet(const SetEvaluationRequest& request, const SetEvaluationWatch& watch = {});

}  // namespace fieldpot
