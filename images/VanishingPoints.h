#pragma once

#include <armadillo>
#include <vector>

namespace fieldpot {

// The two vanishing points of a view, in image coordinates (RayGeometry.h):
// `first` that of the markings along the field's length (touchlines, box
// sides), `second` that of the markings across it (goal lines, halfway line,
// box fronts).
struct VanishingPoints {
  arma::vec2 first;
  arma::vec2 second;
};

struct VanishingPointOptions {
  // Gaussian blur of the mask before line detection, pixels (0: none). It
  // smooths the staircase of slanted bands and fades isolated noise pixels.
  double blurSigma = 1.25;
  // Segments shorter than this are dropped: their direction is too uncertain
  // and most of them are noise or the ends of bands.
  double minSegmentLength = 20.0;  // pixels
  // A segment belongs to a vanishing point when its direction and the line
  // from its midpoint to the point differ by at most this angle.
  double inlierAngle = 0.0262;  // radians (1.5 degrees)
  // Segments within this distance of one line count as one marking (the two
  // edges of a band, the pieces of a broken one).
  double markingWidth = 10.0;  // pixels
  // Markings a family needs. Two always meet in a point; a third through it
  // confirms it, at the cost of refusing views that show only two.
  int minMarkings = 2;
  // Pairs of segments tried per family; every pair when there are fewer.
  int hypotheses = 4000;
  // Drives the choice of pairs when not every pair is tried.
  unsigned seed = 1;
  // A point from which the image spans less than this angle counts as lying
  // at infinity: its lines converge by less across the whole image than a
  // safe multiple of the estimate's error (about 0.02 degrees), so even the
  // side of the image it lies on is uncertain. Drawn parallel bands give at
  // most 0.005 degrees; the default camera's first point 8.5, the farthest
  // of randomCamera(1..40) 1.7.
  double minImageAngle = 0.0044;  // radians (0.25 degrees)
};

// A detected line segment, end points in image coordinates.
struct ImageSegment {
  arma::vec2 from;
  arma::vec2 to;
};

// The estimate with the segments that fixed it: those of each family and
// those of neither (clutter, curves, too short).
struct VanishingPointFit {
  VanishingPoints points;
  std::vector<ImageSegment> firstFamily;
  std::vector<ImageSegment> secondFamily;
  std::vector<ImageSegment> unused;
};

// Estimates both vanishing points from a mask of straight-marking pixels
// (height x width, row y, column x; nonzero = marking): line segments from
// the line segment detector, then two robust fits of a point that the
// segments' lines pass through (docs/vanishing-points.md).
//
// Throws std::invalid_argument for an empty mask or a bad option (naming it
// and its value), std::runtime_error when the markings do not fix two finite
// points outside the image: no or one family of lines, a point at infinity,
// a point inside the image. Each refusal ends by asking for the points.
VanishingPointFit fitVanishingPoints(const arma::Mat<unsigned char>& markings,
                                     const VanishingPointOptions& options = {});

// fitVanishingPoints without the segments.
VanishingPoints estimateVanishingPoints(const arma::Mat<unsigned char>& markings,
                                        const VanishingPointOptions& options = {});

}  // namespace fieldpot
