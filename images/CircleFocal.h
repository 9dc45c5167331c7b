#pragma once

#include <armadillo>
#include <optional>
#include <vector>

namespace fieldpot {

// The focal length at which the field's circles look round. Two vanishing
// points fix the field's plane up to the camera's focal length, which they
// leave loose when one lies far away (the touchlines of a main-camera view
// nearly level); the centre circle and the arcs beside the boxes are circles
// on that plane, so the focal length that rectifies their images into
// circles is the camera's. Coordinates are those of the vanishing-point fit
// (origin at the frame's centre, half the longer side as unit), focal
// lengths in that unit.

// Each circle: the points (2 x n) of one circle's image, in fit coordinates.
// Returns the focal length in [low, high] at which the circles, carried onto
// the plane, are rounder than at any other, or nothing where no focal length
// makes them round (the points are no circles, or too short an arc of one
// to tell).
// How far, as a share of its radius, each circle's points stray from the
// circle that fits them best on the plane of the two directions seen with
// focal length f (root mean square over all points); infinity where they do
// not lie on one side of the horizon or fit no circle.
double circleRoundness(const std::vector<arma::mat>& circles, const arma::vec3& first, const arma::vec3& second,
                       double f);

// A circle's points stray from it by at most this share of its radius where
// the focal length is right: the band's width against the radius.
constexpr double kRoundCircles = 0.08;

std::optional<double> circleFocal(const std::vector<arma::mat>& circles, const arma::vec3& first,
                                  const arma::vec3& second, double low, double high);

}  // namespace fieldpot
