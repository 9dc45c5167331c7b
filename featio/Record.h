#pragma once

#include <armadillo>
#include <array>
#include <optional>
#include <string>

#include "fieldpot/ImageFeat.h"
#include "geometry/RayGeometry.h"
#include "geometry/Camera.h"

namespace fieldpot {

// The rays of an image and its size in pixels: what turns a found layout into
// a homography, an overlap with another layout and a picture.
struct ImageGeometry {
  RayGeometry rays;
  int width = 0;
  int height = 0;
};

// The presets of synthetic data (scene/Presets.h); a record file numbers them
// by their place here.
constexpr std::array<const char*, 2> kPresetNames{"default", "hard"};

// How a synthetic record was made, so that it can be made again: the options
// of `fieldsearch synth` (the camera seed is absent for the default camera).
// The option values are those used, the preset's or the command line's.
struct Synthesis {
  std::optional<long long> seed;
  long long rays = 0;
  double layouts = 0.0;
  double noise = 0.0;
  double missingLines = 0.0;
  long long blobs = 0;
  double margin = 0.0;   // how far the fans reach past the frame (SceneOptions::margin)
  bool partial = false;  // the seed drew a partial view (RandomCameraOptions::partial)
  std::string preset = "default";  // one of kPresetNames
  double runOff = 0.0;       // RenderOptions::runOff, metres
  double greenStands = 0.0;  // RenderOptions::greenStands, metres
  bool boards = false;       // RenderOptions::boards
};

// One image as a record file holds it: the library's record, and what the
// tools can report besides when the file has it.
struct Record {
  ImageFeat feat;
  std::optional<arma::Col<long long>> truth;  // the true layout (t, t, b, b, l, l, r, r)
  std::optional<ImageGeometry> geometry;
  std::optional<Camera> camera;  // the view a synthetic record was rendered from
  // What the feature detectors saw, one class per pixel (geometry/Labels.h):
  // height x width (row y, column x) of the image geometry's size.
  std::optional<arma::Mat<unsigned char>> labels;
  // The frame's own colours, for pictures: height x width x 3 (row y, column
  // x, then red, green, blue) of the image geometry's size.
  std::optional<arma::Cube<unsigned char>> frame;
  // The true plane-to-image homography (metres to pixels), when known: what
  // the field's metrics compare a found homography with.
  std::optional<arma::mat33> homography;
  std::optional<Synthesis> synthesis;
};

}  // namespace fieldpot
