#pragma once

#include <armadillo>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "eval/Evaluate.h"
#include "featio/Record.h"
#include "images/HomographyFile.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// What a found layout means in the image, where the record can tell.
struct Findings {
  std::optional<arma::mat33> homography;
  std::string homographyProblem;  // why there is none, when the record has rays
  std::optional<double> overlap;  // with the true layout
};

Findings findingsOf(const Record& record, const arma::Col<long long>& layout);

// What the true layout scores, when it lies in the search space: a truth
// that scores below the found layout is a weakness of the weights, not of the
// search.
std::optional<double> truthScoreOf(const Record& record, const Weights& weights);

// The found homography in the conventions users' tools hold it in.
struct HomographyForm {
  const char* key;   // in the JSON's "homographies"
  const char* text;  // in fieldsearch's printed report
  HomographyConvention convention;
};
constexpr HomographyForm kHomographyForms[] = {
    {"planeToImageMetres", "field plane in metres to image pixels", {false, false}},
    {"imageToPlaneMetres", "image pixels to field plane in metres", {true, false}},
    {"planeToImageYards", "115 x 74 yard template to image pixels", {false, true}},
    {"imageToPlaneYards", "image pixels to 115 x 74 yard template", {true, true}},
};

// H (plane in metres to image) in `form`, scaled so that its last entry is 1
// where it can be.
arma::mat33 homographyIn(const arma::mat33& H, const HomographyForm& form);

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
