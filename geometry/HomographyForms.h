#pragma once

#include <armadillo>

namespace fieldpot {

// The forms a homography is given in or reported in. The tool works with the
// homography from the field's plane in metres (x along the length 0 .. 105,
// y across 0 .. 68, origin at a corner; geometry/FieldModel.h) to image
// pixels; files made for other tools often hold its inverse, or use a plane
// in yards on a 115 x 74 template.
struct HomographyConvention {
  bool imageToPlane = false;  // the matrix maps image pixels to the plane
  bool yards = false;         // the plane is the 115 x 74 yard template
};

// The template of the yard convention.
constexpr double kTemplateLength = 115.0;
constexpr double kTemplateWidth = 74.0;

// The plane-to-image homography in metres of H given in `convention`, scaled
// so that its largest entry is 1 in size. Throws std::invalid_argument
// "toMetresPlaneToImage: the homography is <problem>" for a matrix that
// homographyProblem (geometry/Homography.h) refuses.
arma::mat33 toMetresPlaneToImage(const arma::mat33& H, const HomographyConvention& convention);

// The inverse: H, the metre plane-to-image homography, in `convention`.
// Throws as toMetresPlaneToImage does, naming fromMetresPlaneToImage.
arma::mat33 fromMetresPlaneToImage(const arma::mat33& H, const HomographyConvention& convention);

// The found homography in the conventions users' tools hold it in, as the
// tool reports it.
struct HomographyForm {
  const char* key;   // in run --json's "homographies"
  const char* text;  // in the printed report
  HomographyConvention convention;
};
constexpr HomographyForm kHomographyForms[] = {
    {"planeToImageMetres", "field plane in metres to image pixels", {false, false}},
    {"imageToPlaneMetres", "image pixels to field plane in metres", {true, false}},
    {"planeToImageYards", "115 x 74 yard template to image pixels", {false, true}},
    {"imageToPlaneYards", "image pixels to 115 x 74 yard template", {true, true}},
};

// H (metres, plane to image) in `form`, scaled so that its last entry is 1
// where it can be.
arma::mat33 homographyIn(const arma::mat33& H, const HomographyForm& form);

}  // namespace fieldpot
