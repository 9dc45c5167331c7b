#pragma once

#include <armadillo>

#include "draw/Canvas.h"
#include "record/Record.h"

namespace fieldpot {

// The field model's colour on the tools' pictures: yellow.
constexpr Colour kFieldModelColour{255, 225, 0};

// The top view of a searched record as fieldsearch run --top-view draws it:
// the record's frame, else its labels' colours, carried onto the field's
// plane through the plane-to-image homography H (draw/TopView.h), with the
// field model over it in kFieldModelColour, its markings as wide as the real
// ones (12 cm, at least a pixel). Throws std::invalid_argument when the
// record has neither frame nor labels, and as topView does.
Canvas recordTopView(const Record& record, const arma::mat33& H, double pxPerMetre);

}  // namespace fieldpot
