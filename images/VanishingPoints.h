#pragma once

#include <armadillo>
#include <vector>

namespace fieldpot {

// The two vanishing points of a view in homogeneous image coordinates
// (x, y, w) of RayGeometry.h, unit norm: w = 0 for a point at infinity, so a
// point inside the frame, far away or at infinity needs no special case.
// `first` is that of the markings along the field's length (touchlines, box
// sides), `second` that of the markings across it (goal lines, halfway line,
// box fronts).
struct VanishingPoints {
  arma::vec3 first;
  arma::vec3 second;
};

// How a point was fixed: by two or more markings of its family meeting in it;
// by one marking and the camera (the two field directions at right angles for
// a focal length in range, which fixes the point on that marking best when
// the other point lies far away); or by the camera alone.
enum class PointFix { markings, markingAndCamera, camera };

// The words for a fix in the tool's output: "markings", "one marking and the
// camera", "the camera".
const char* fixText(PointFix fix);

// One point with how it was fixed and how well.
struct PointEstimate {
  arma::vec3 point;  // as in VanishingPoints
  PointFix fix = PointFix::markings;
  int markings = 0;  // markings of its family
  // One standard error of the point's direction, radians, as seen from a
  // camera at the frame's centre with the focal length the fit implies (or,
  // without one, half the frame's longer side).
  double uncertainty = 0.0;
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
  // The focal lengths a broadcast camera may have, in multiples of the
  // frame's longer side: from a lens wider than 120 degrees to a close-up
  // zoom. They tie the two points together (for the camera's two field
  // directions at right angles) where one family shows a single marking.
  double minFocal = 0.2;
  double maxFocal = 40.0;
  // Where one marking and the camera fix a point, the focal lengths in range
  // allow a stretch of that marking's line; the point is taken where the
  // allowed focal length nearest this one puts it (a broadcast lens between
  // its wide and its zoomed end, in multiples of the frame's longer side).
  double typicalFocal = 1.5;
};

// A detected line segment, end points in image coordinates.
struct ImageSegment {
  arma::vec2 from;
  arma::vec2 to;
};

// The estimate with how each point was fixed and the segments that fixed it:
// those of each family and those of neither (clutter, curves, too short).
struct VanishingPointFit {
  VanishingPoints points;
  PointEstimate first;
  PointEstimate second;
  // The focal length, pixels, that the two points imply for a camera with its
  // principal point at the frame's centre; NaN when they leave it open (a
  // point at infinity).
  double focal = arma::datum::nan;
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

// fitVanishingPoints on a label image (geometry/Labels.h): its straight
// markings, of which only pieces with grass beside them count (markings lie
// on the grass; straight edges of boards, stands or clutter off it do not).
// Throws as fitVanishingPoints, and std::invalid_argument for a label past
// class 4; its messages begin "estimateVanishingPoints: ", the words the
// tools have always shown.
VanishingPointFit fitVanishingPointsOfLabels(const arma::Mat<unsigned char>& labels,
                                             const VanishingPointOptions& options = {});

// fitVanishingPoints without the segments.
VanishingPoints estimateVanishingPoints(const arma::Mat<unsigned char>& markings,
                                        const VanishingPointOptions& options = {});

}  // namespace fieldpot
