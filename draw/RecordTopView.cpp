/*
 * Paints a record's frame, else its labels, at the image's size, warps that picture onto the
 * field's plane through H, and draws the field model over it through the view's own plane-to-pixel
 * homography, which does not depend on H.
 */
#include "draw/RecordTopView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "draw/Draw.h"
#include "draw/TopView.h"

namespace fieldpot {

namespace {

// The field's markings are 12 cm wide; on the top view they are drawn so.
constexpr double kMarkingWidthMetres = 0.12;

}  // namespace

Canvas recordTopView(const Record& record, const arma::mat33& H, double pxPerMetre) {
  if (!record.geometry || (!record.frame && !record.labels)) {
    throw std::invalid_argument("topView: the record has neither a frame nor labels to show");
  }
  Canvas image = makeCanvas(record.geometry->width, record.geometry->height);
  if (record.frame) {
    drawFrame(image, *record.frame);
  } else {
    drawLabels(image, *record.labels);
  }
  Canvas view = topView(image, H, pxPerMetre);
  // At 8 px/m, 0.12 x 8 = 0.96 rounds to 1 pixel; at 1 px/m, 0.12 rounds to 0 and max lifts it to
  // 1.
  const int width = std::max(1, static_cast<int>(std::lround(kMarkingWidthMetres * pxPerMetre)));
  drawFieldModel(view, topViewHomography(pxPerMetre), kFieldModelColour, width);
  return view;
}

}  // namespace fieldpot
