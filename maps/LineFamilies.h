#pragma once

#include <armadillo>

namespace fieldpot {

// Straight-marking pixels split into the two families of lines: those of
// markings through the first vanishing point (along the field's length:
// touchlines, box sides) and those through the second (across it: goal
// lines, the halfway line, box fronts).
//
// A marking through pixel p of the first family runs along the line from p
// to the first vanishing point. So from each marking pixel the run of marking
// pixels through it is measured along both directions, up to `halfWindow`
// pixels to each side: the pixel joins the family of the longer run. Where
// two markings cross, both runs are long (more than halfWindow pixels): the
// pixel joins both families, as it lies on both markings. A tie (an isolated
// speck) also counts in both. A sample point between pixel centres is on the
// marking when one of the four pixels around it is, so that a run does not
// fall off a thin band; the default half window of 12 keeps a run across a
// 3-pixel band at 30 degrees to the other family short of a crossing. On
// synthetic frames no pixel of a single marking joins the wrong family alone,
// and about one marking pixel in a hundred near crossings and ends joins
// both.
struct LineFamilies {
  arma::Mat<unsigned char> first;   // height x width, 1 where a first-family marking is
  arma::Mat<unsigned char> second;  // the same for the second family
};

// `markings` is height x width (row y, column x), nonzero where a straight
// marking is; vanishing points in homogeneous image coordinates (pixel (x, y)
// centred at (x, y); at infinity, a direction). Throws std::invalid_argument
// for halfWindow < 1.
LineFamilies splitLineFamilies(const arma::Mat<unsigned char>& markings, const arma::vec3& firstVp,
                               const arma::vec3& secondVp, int halfWindow = 12);

}  // namespace fieldpot
