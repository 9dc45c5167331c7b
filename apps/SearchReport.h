#pragma once

#include <optional>

#include <armadillo>
#include <string>

#include "record/Record.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

#include "refine/RecordSearch.h"

namespace fieldpot {

// What demo and run print of a search: the found layout, its score, the
// search's work, the homography in every form, and the truth where the
// record knows it.
// `fitted`, when given, is printed as the homography in place of the
// layout's own (run's refinement).
void printReport(const Record& record, const SearchResult& result, const Weights& weights,
                 const std::optional<arma::mat33>& fitted = std::nullopt);

// What run prints besides of a search: the fit of its homography
// ("refinement: ..." and "confidence: ...") when it was fitted, and the
// camera of the answer's homography ("camera: ...") when it has one.
void printFitReport(const Record& searched, const RecordSearch& search);

// Draws the picture of a search into `path` (draw/SearchPicture.h); returns
// the line that says what it shows: "wrote <path>: <what>".
std::string writePicture(const std::string& path, const Record& record, const arma::Col<long long>& found);

}  // namespace fieldpot
