#pragma once

#include <armadillo>
#include <string>

#include "record/Record.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// What demo and run print of a search: the found layout, its score, the
// search's work, the homography in every form, and the truth where the
// record knows it.
void printReport(const Record& record, const SearchResult& result, const Weights& weights);

// Draws the picture of a search into `path` (draw/SearchPicture.h); returns
// the line that says what it shows: "wrote <path>: <what>".
std::string writePicture(const std::string& path, const Record& record, const arma::Col<long long>& found);

}  // namespace fieldpot
