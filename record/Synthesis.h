#pragma once

#include <array>
#include <optional>
#include <string>

#include "geometry/Camera.h"

namespace fieldpot {

// The names a synthetic record's preset may have. Record files number a
// preset by its place here, so the list lives with the record rather than
// with scene/'s presets: the file format (featio/) and the presets (scene/)
// both sit above this header, and neither needs the other.
// scene/Presets.h makes one preset for each name.
constexpr std::array<const char*, 4> kPresetNames{"default", "hard", "zoomed", "wide"};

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
  ViewKind view = ViewKind::whole;  // the kind of view the seed drew (RandomCameraOptions::view)
  double maxRoll = 0.0;             // RandomCameraOptions::maxRoll, radians
  std::string preset = "default";  // one of kPresetNames
  double runOff = 0.0;       // RenderOptions::runOff, metres
  double greenStands = 0.0;  // RenderOptions::greenStands, metres
  bool boards = false;       // RenderOptions::boards
};

}  // namespace fieldpot
