#pragma once

#include <optional>
#include <string>

#include "record/Record.h"
#include "geometry/Camera.h"
#include "scene/Scene.h"

namespace fieldpot {

// A named set of options for synthetic data: how random cameras are drawn and
// how their scenes are made. The render seed (SceneOptions::seed) is left at
// its default: the caller sets it per record.
struct ScenePreset {
  std::string name;
  RandomCameraOptions camera;
  SceneOptions scene;
};

// The presets' names are kPresetNames (record/Synthesis.h), which record
// files number; presetNamed makes one for each.

// The options' own defaults: whole views, fans that end at the frame, clean
// renders of the field alone.
ScenePreset defaultPreset();

// Views of a real stadium, on which hand-set weights often go wrong (the
// values and what each does: docs/scenes.md):
//   - mixed views (RandomCameraOptions::view, kMixedShares): whole,
//     partial, zoomed, wide and close, rolled up to 5 degrees either way;
//     fans 0.5 past the frame;
//   - 4 m of grass run-off around the field, advertising boards at its edge;
//   - 20 m of green stands beyond the far touchline;
//   - a fifth of the 3 m stretches of markings missing, 1% of the feature
//     pixels flipped, 8 players.
// The field, and with it the true layout, stays what it is.
ScenePreset hardPreset();

// The hard preset's stadium seen through zoomed (60%) and close (40%) views,
// without roll.
ScenePreset zoomedPreset();

// The hard preset's stadium seen through wide views, the horizon across the
// frame's top part and the stands above it, rolled up to 5 degrees.
ScenePreset widePreset();

// The preset called `name`. Throws std::invalid_argument
// "unknown preset \"x\": the presets are default, hard, zoomed and wide".
ScenePreset presetNamed(const std::string& name);

// How a record made from `preset` (its options as used) and the camera of
// `seed` (none: the default camera) was made, as its synthesis group keeps
// it.
Synthesis synthesisOf(const ScenePreset& preset, std::optional<unsigned> seed);

}  // namespace fieldpot
