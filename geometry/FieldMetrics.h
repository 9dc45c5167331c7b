#pragma once

#include <armadillo>
#include <array>

namespace fieldpot {

// Numbers that compare a found homography with a true one, as published
// tables of field registration report them. Homographies map the field's
// plane (metres, FieldModel.h) to image pixels (RayGeometry.h); any scale and
// sign of a homography gives the same numbers. docs/metrics.md has the exact
// definitions and a worked example.
//
// Which side of a homography's horizon is in front of its camera is not fixed
// by the matrix alone; here it is the side of the field's centre: image points
// q are in front of H's camera when the third coordinate of H^-1 (q, 1) has
// the sign of the third coordinate of H (L/2, W/2, 1). That coordinate is
// affine on the plane, so this is also the sign of its mean over the field;
// it holds for every field point when the whole field is in front, and the
// field's symmetries keep it.
//
// Every function throws std::invalid_argument, naming itself, for a frame
// smaller than 1 x 1, a grid step below 1, a homography that is not finite,
// is singular or sends the field's centre to infinity, and (where a frame is
// given) a true homography whose field does not meet the frame; those with a
// grid also for a grid with no point on the visible field.

// The field rectangle's symmetries, as plane-to-plane maps S; the found
// homography is read as found * S.
enum class FieldSymmetry { kIdentity, kMirrorX, kMirrorY, kHalfTurn };
constexpr std::array<FieldSymmetry, 4> kFieldSymmetries{
    FieldSymmetry::kIdentity, FieldSymmetry::kMirrorX, FieldSymmetry::kMirrorY, FieldSymmetry::kHalfTurn};

// "identity", "mirror x" (x -> L - x), "mirror y" (y -> W - y), "half turn"
// (both).
const char* symmetryName(FieldSymmetry symmetry);

// The symmetry as a 3 x 3 matrix on plane points (x, y, 1).
arma::mat33 symmetryMatrix(FieldSymmetry symmetry);

// Pixels between neighbouring points of the projection error's grid.
constexpr int kDefaultGridStep = 4;

// The width x height frame's outline, cut to the part in front of each
// homography's camera, mapped onto the plane by its inverse and clipped to
// the field rectangle: area of the intersection of the true and the found
// region over the area of their union. Exact polygon areas.
double iouPart(const arma::mat33& truth, const arma::mat33& found, int width, int height);

// The field rectangle mapped by truth^-1 * found (into the image by the found
// homography, back onto the plane by the true one): intersection over union
// with the field rectangle, beyond the frame too. Each camera shows only the
// part of the field in front of it (all of it, for a broadcast camera): the
// found camera's part is mapped, where its image lies in front of the true
// camera, and compared with the true camera's part. When the mapped part
// reaches the true horizon it covers an unbounded area, and the value is 0.
double iouWhole(const arma::mat33& truth, const arma::mat33& found);

struct ProjectionError {
  // Mean distance in metres between the true and the found plane point of
  // the grid points in `points`; +infinity when there are none.
  double mean = 0.0;
  // Grid points in the mean.
  long long points = 0;
  // Grid points of the visible field that the found homography sends behind
  // its camera: no plane point to measure from, so they are left out of the
  // mean and counted here.
  long long behind = 0;
};

// Over the pixel centres (x, y) = (i * step, j * step), i, j >= 0, of the
// frame whose true plane point is in front of the true camera and inside the
// closed field rectangle (the visible field): the distance between that
// point and the found one. Also refuses a grid with no such pixel.
ProjectionError projectionError(const arma::mat33& truth, const arma::mat33& found, int width, int height,
                                int step = kDefaultGridStep);

struct FieldMetrics {
  FieldSymmetry symmetry = FieldSymmetry::kIdentity;
  double iouPart = 0.0;
  double iouWhole = 0.0;
  ProjectionError projection;
};

// All three metrics of found * symmetryMatrix(symmetry).
FieldMetrics fieldMetricsUnder(const arma::mat33& truth, const arma::mat33& found, FieldSymmetry symmetry,
                               int width, int height, int step = kDefaultGridStep);

// All three metrics under the symmetry that fits the truth best: the largest
// iouPart; among symmetries within kSymmetryTie of it the smallest mean
// projection error; then the first in kFieldSymmetries.
constexpr double kSymmetryTie = 1e-9;
FieldMetrics fieldMetrics(const arma::mat33& truth, const arma::mat33& found, int width, int height,
                          int step = kDefaultGridStep);

}  // namespace fieldpot
