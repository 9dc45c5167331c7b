#pragma once

#include <armadillo>
#include <vector>

namespace fieldpot {

// Continuous refinement of a homography found on a grid of rays: the field
// model's markings (geometry/MarkingPoints.h), projected into the label
// image, are drawn to the middle of the nearest labelled pixels of their own
// class (straight markings, circle, arcs: distance transforms of each class's
// middle pixels), by Levenberg-Marquardt over the homography's 8 degrees of
// freedom with a robust loss whose cut-off shrinks over the rounds.

struct FitOptions {
  double step = 0.5;  // metres between model points along a marking
  // Pixels: the cut-off of each round, widest first. A point farther than
  // the round's cut-off from a labelled pixel of its class is left out of
  // that round; the robust loss's scale is half the cut-off.
  std::vector<double> cutoffs{24.0, 10.0, 4.0};
  int maxIterations = 20;  // per round
  // Pixels: a model point counts as found within this distance of a
  // labelled pixel of its class.
  double foundWithin = 3.0;
};

struct HomographyFit {
  arma::mat33 initial;     // the homography given, H(2, 2) = 1
  arma::mat33 refined;     // the least-squares answer, whether accepted or not
  arma::mat33 homography;  // refined where accepted, else initial
  // Root mean square, pixels, of each model point's distance to its class's
  // middle pixels, capped at the last cut-off, over the points in the frame.
  double residualBefore = 0.0;
  double residualAfter = 0.0;
  int iterations = 0;     // of all rounds
  // Whether refined fits better: a lower residual, and no fewer model points
  // found.
  bool accepted = false;
  // Of the model points in the frame under `homography`: how many, and the
  // share within foundWithin pixels of a labelled pixel of their class.
  long long pointsInView = 0;
  double found = 0.0;
  // Markings (each line, the circle, each arc) with kElementPoints or more
  // of those found points: how many distinct markings hold the answer.
  int elementsFound = 0;
};

constexpr int kElementPoints = 5;

// Refines H (the field's plane in metres to the pixels of `labels`, height x
// width, classes of geometry/Labels.h). Throws std::invalid_argument
// "fitHomography: ..." for an empty label image, a homography that is no
// homography, and options out of range (cut-offs not positive, fewer than 1
// iteration, step as markingPoints takes).
HomographyFit fitHomography(const arma::Mat<unsigned char>& labels, const arma::mat33& H,
                            const FitOptions& options = {});

}  // namespace fieldpot
