#pragma once

#include <armadillo>
#include <string>

#include "draw/Canvas.h"
#include "draw/RecordTopView.h"
#include "record/Record.h"

namespace fieldpot {

// The picture of a search as fieldsearch demo and run --png draw it and the
// Python package's draw_search() returns it.
struct SearchPicture {
  Canvas canvas;
  // What it shows, e.g. "the record's labels with the true layout in
  // magenta, the found layout in red and the field model through the found
  // layout in yellow"; the command line prints "wrote <file>: <shows>".
  std::string shows;
};

// Picture colours. The true layout goes under the found one and wider, so
// that where the two agree both still show; the field model goes under
// both, as its boundary is the found layout's outline.
constexpr Colour kTruthColour{255, 0, 255};
constexpr Colour kFoundColour{255, 40, 40};
constexpr int kTruthWidth = 8;
constexpr int kFoundWidth = 3;
constexpr int kModelWidth = 1;

// The record's frame, else its labels (what the search saw), else an empty
// canvas of the image's size; then the field model through the found
// layout's homography (geometry/Layout.h, layoutHomography; left out when the
// layout's rays do not meet in four points or send the field's centre to
// infinity), the true layout where the record has one, the found layout, and
// a legend. Throws std::invalid_argument for a record without its rays (the
// image's geometry) and as drawLayout does for a layout outside them.
SearchPicture searchPicture(const Record& record, const arma::Col<long long>& found);

}  // namespace fieldpot
