#pragma once

#include <armadillo>
#include <optional>
#include <string>

#include "record/Record.h"
#include "maps/FeatureMaps.h"
#include "maps/RayLimits.h"
#include "images/VanishingPoints.h"

namespace fieldpot {

// Records from a user's own frames. A frame comes as a label image, one
// class per pixel (geometry/Labels.h: 0 other, 1 grass, 2 straight marking,
// 3 centre circle, 4 arc beside a penalty box; markings lie on grass, so
// classes 1..4 all count as grass), with its vanishing points or the
// homography from the field's plane (metres) to the image.
struct FrameSource {
  arma::Mat<unsigned char> labels;  // height x width (row y, column x)
  std::optional<arma::vec2> firstVp;  // along the field's length (touchlines)
  std::optional<arma::vec2> secondVp;  // across it (goal lines, halfway line)
  std::optional<arma::mat33> homography;  // plane (metres) to image; gives the truth
  // Estimate the vanishing points from the markings even with a homography,
  // which then gives the truth alone: how a user checks the estimate.
  bool estimateVps = false;
};

struct FrameOptions {
  long long rays = 200;  // rays per vanishing point
  // The fans reach past the frame as far as a field that meets it may lie
  // (geometry/RayGeometry.h, kReach frame extents); a margin above that
  // reaches further.
  double margin = 0.5;
  int halfWindow = 12;  // pixels each side for the line-family split (maps/LineFamilies.h)
};

// The label image as one label image from binary masks (nonzero = set), any
// of which may be empty (0 x 0) when the tool did not output it: grass 1, a
// straight marking 2, the circle 3, an arc 4; where masks overlap the highest
// class wins. Throws std::invalid_argument "<mask>: <problem>" when masks
// disagree in size or none is given.
arma::Mat<unsigned char> labelsOfMasks(const arma::Mat<unsigned char>& grass, const arma::Mat<unsigned char>& lines,
                                       const arma::Mat<unsigned char>& circle, const arma::Mat<unsigned char>& arcs);

// The pixels whose plane point under H^-1 lies in the field rectangle, on the
// camera's side of the horizon: the field map a homography gives.
arma::Mat<unsigned char> fieldMapOf(const arma::mat33& H, int width, int height);

// The feature maps of a label image, its straight markings split into the two
// families by the vanishing points; the field map from the homography, or
// all 0 without one.
FeatureMaps mapsOfLabels(const arma::Mat<unsigned char>& labels, const arma::vec3& firstVp,
                         const arma::vec3& secondVp, const std::optional<arma::mat33>& homography, int halfWindow);

// The record of a frame: ray fans of `rays` rays over the frame's part below
// the horizon and past it (geometry/RayGeometry.h), with a homography far
// enough that its field is a position (geometry/TruthFans.h); the cell counts of its maps, the derived-ray cubes of the field
// model, the search space of every usable position, the label image, and,
// with a homography, the field map, the true layout and the homography.
// Vanishing points are taken as given, else from the homography (H (1, 0, 0)
// and H (0, 1, 0)), else estimated from the straight markings
// (images/VanishingPoints.h, which throws std::runtime_error when the
// markings do not fix both). Throws std::invalid_argument with a message in
// the user's words for a label past class 4, a homography that is not finite, singular or
// whose field does not meet the frame, vanishing points that leave no ground
// below the horizon in the frame ("the vanishing points give no rays over the
// frame: ..."), or a truth the fans cannot hold (geometry/TruthFans.h, in
// its words).
Record frameRecord(const FrameSource& source, const FrameOptions& options = {});

// frameRecord with the estimate of the vanishing points, when it made one:
// how each point was fixed and how well, for the user to see.
struct FrameBuild {
  Record record;
  std::optional<VanishingPointFit> estimate;
};
FrameBuild frameBuild(const FrameSource& source, const FrameOptions& options = {});

}  // namespace fieldpot
