#pragma once

#include <armadillo>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "eval/Evaluate.h"
#include "eval/Findings.h"
#include "record/Record.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// The JSON of one record's work; what the found layout means in the image
// (findingsOf, kHomographyForms) is eval/Findings.h's.

// Rows of H: [[h00, h01, h02], [h10, ...], ...].
nlohmann::json matrixJson(const arma::mat33& H);

// One record's search as `fieldsearch run --json` prints it and a batch run
// writes it: layout, score, exact, bestOpenBound, nodesScored, nodesPopped,
// seconds, and where the record can tell homography, homographies, truth,
// overlap and truthScore.
nlohmann::json searchJson(const Record& record, const SearchResult& result, const Weights& weights);

// One record's evaluation as an entry of `fieldsearch eval --json`'s
// "records" and a batch eval's result.
nlohmann::json evaluationJson(const std::string& path, const RecordEvaluation& evaluation);

}  // namespace fieldpot
