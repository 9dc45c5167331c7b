#pragma once

#include <nlohmann/json.hpp>

#include "geometry/CameraPose.h"

namespace fieldpot {

// The camera of an answer's homography (geometry/CameraPose.h) as the
// results give it: {"focal": pixels, "pan", "tilt", "roll": degrees as
// geometry/Camera.h turns them (pan 0 looks along +y, > 0 towards +x; tilt >
// 0 below the horizontal; roll > 0 turns the image clockwise), "position":
// [x, y, z] metres (origin at the field's corner (0, 0), x along the 105 m
// length, y across, z up), "principalPoint": [x, y] pixels, "focalSpread",
// "confidence"}.
nlohmann::json cameraJson(const CameraPose& pose);

// The same camera in the camera-calibration challenge's file format
// (docs/camera.md): pan_degrees, tilt_degrees, roll_degrees, position_meters,
// x_focal_length, y_focal_length, principal_point, radial_distortion (6
// zeros), tangential_distortion (2), thin_prism_distortion (4). Its world has
// its origin at the centre mark, x along the length as ours, y = 34 - our y,
// z = -our z (into the ground); its rotation from world to camera axes (x
// right, y down, z forward) is Rz(roll) Rx(tilt) Rz(pan) with Rz(a) = [[cos a,
// sin a, 0], [-sin a, cos a, 0], [0, 0, 1]] and Rx(a) = [[1, 0, 0], [0, cos a,
// sin a], [0, -sin a, cos a]]: a level camera has tilt 90 degrees.
nlohmann::json challengeCameraJson(const CameraPose& pose);

// The world-to-camera rotation of challengeCameraJson's angles (degrees).
arma::mat33 challengeRotation(double panDegrees, double tiltDegrees, double rollDegrees);

}  // namespace fieldpot
