#pragma once

#include <armadillo>
#include <optional>
#include <string>

#include "record/Record.h"
#include "geometry/HomographyForms.h"
#include "search/Weights.h"

namespace fieldpot {

// What a found layout means in the image, where the record can tell: what
// fieldsearch run reports and the Python package returns, the same numbers.
struct Findings {
  std::optional<arma::mat33> homography;  // plane (metres) to image
  std::string homographyProblem;          // why there is none, when the record has rays
  std::optional<double> overlap;          // with the true layout
};

// The found layout's homography (geometry/Layout.h, layoutHomography) and its
// overlap with the truth; empty for a record without rays.
Findings findingsOf(const Record& record, const arma::Col<long long>& layout);

// What the true layout scores under `weights`, when the record has one and it
// lies in the search space: a truth that scores below the found layout is a
// weakness of the weights, not of the search.
std::optional<double> truthScoreOf(const Record& record, const Weights& weights);

}  // namespace fieldpot
