/*
 * Composes the search picture: a background from the record's frame or labels, then the field
 * model through the found layout's homography, the true and found layouts, and a legend, plus a
 * sentence naming the drawn overlays in the legend's order.
 */
#include "draw/SearchPicture.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "draw/Draw.h"
#include "geometry/Layout.h"

namespace fieldpot {

SearchPicture searchPicture(const Record& record, const arma::Col<long long>& found) {
  if (!record.geometry) throw std::invalid_argument("searchPicture: the record has no rays (no image geometry)");
  const ImageGeometry& geometry = *record.geometry;
  SearchPicture picture;
  Canvas& canvas = picture.canvas;
  // Filled with label::kOther's colour, so a record with neither frame nor labels shows as an
  // all-background label image.
  canvas = makeCanvas(geometry.width, geometry.height, kLabelColours[label::kOther]);
  if (record.frame) {
    drawFrame(canvas, *record.frame);
  } else if (record.labels) {
    drawLabels(canvas, *record.labels);
  }
  std::vector<std::string> shown;
  std::vector<LegendEntry> legend;
  // Set only once the model has been drawn, so neither the legend nor the text names a model that
  // is absent.
  bool model = false;
  std::optional<arma::mat33> homography;
  try {
    homography = layoutHomography(geometry.rays, found);
  } catch (const std::invalid_argument&) {
    // Rays that do not meet in four points: no field model to draw.
  }
  if (homography) {
    try {
      drawFieldModel(canvas, *homography, kFieldModelColour, kModelWidth);
      model = true;
    } catch (const std::invalid_argument&) {
      // A homography that sends the field's centre to infinity shows nothing.
    }
  }
  if (record.truth) {
    drawLayout(canvas, geometry.rays, *record.truth, kTruthColour, kTruthWidth);
    shown.push_back("the true layout in magenta");
    legend.push_back({kTruthColour, "true layout"});
  }
  drawLayout(canvas, geometry.rays, found, kFoundColour, kFoundWidth);
  shown.push_back("the found layout in red");
  legend.push_back({kFoundColour, "found layout"});
  if (model) {
    shown.push_back("the field model through the found layout in yellow");
    legend.push_back({kFieldModelColour, "field model of the found layout"});
  }
  // Drawn last so that no overlay covers it; its returned box is not needed here.
  drawLegend(canvas, legend);

  picture.shows = record.frame    ? "the record's frame"
                  : record.labels ? "the record's labels"
                                  : "an empty canvas (the record has no frame or labels)";
  picture.shows += " with ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Joins with commas and a final "and": three items give "A, B and C", two give "A and B"; the
    // found layout always makes at least one.
    if (i > 0) picture.shows += i + 1 == shown.size() ? " and " : ", ";
    picture.shows += shown[i];
  }
  return picture;
}

}  // namespace fieldpot
