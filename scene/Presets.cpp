#include "scene/Presets.h"

#include <stdexcept>

namespace fieldpot {

namespace {

// The roll of a handheld or slightly tilted broadcast camera, radians.
constexpr double kPresetRoll = 5.0 * 3.14159265358979323846 / 180.0;

// A real stadium around the field: run-off, boards, stands and the
// detectors' faults.
ScenePreset stadiumPreset(const char* name) {
  ScenePreset preset{name, RandomCameraOptions{}, SceneOptions{}};
  preset.scene.margin = 0.5;
  RenderOptions& render = preset.scene.render;
  // A run-off of 3 to 5 m is what grounds keep up to their boards.
  render.runOff = 4.0;
  render.boards = true;
  // The lower tiers of a stand, a couple of walkway metres behind the boards.
  render.greenStands = 20.0;
  render.missingLines = 0.2;
  render.noiseRate = 0.01;
  render.blobs = 8;
  return preset;
}

}  // namespace

ScenePreset defaultPreset() { return {"default", RandomCameraOptions{}, SceneOptions{}}; }

ScenePreset hardPreset() {
  ScenePreset preset = stadiumPreset("hard");
  preset.camera.view = ViewKind::mixed;
  preset.camera.maxRoll = kPresetRoll;
  return preset;
}

ScenePreset zoomedPreset() {
  ScenePreset preset = stadiumPreset("zoomed");
  preset.camera.view = ViewKind::zoomed;
  return preset;
}

ScenePreset widePreset() {
  ScenePreset preset = stadiumPreset("wide");
  preset.camera.view = ViewKind::wide;
  preset.camera.maxRoll = kPresetRoll;
  return preset;
}

ScenePreset presetNamed(const std::string& name) {
  if (name == "default") return defaultPreset();
  if (name == "hard") return hardPreset();
  if (name == "zoomed") return zoomedPreset();
  if (name == "wide") return widePreset();
  throw std::invalid_argument("unknown preset \"" + name + "\": the presets are default, hard, zoomed and wide");
}

Synthesis synthesisOf(const ScenePreset& preset, std::optional<unsigned> seed) {
  const SceneOptions& options = preset.scene;
  Synthesis synthesis;
  if (seed) synthesis.seed = *seed;
  synthesis.rays = options.rayCount;
  synthesis.layouts = options.minLayouts;
  synthesis.noise = options.render.noiseRate;
  synthesis.missingLines = options.render.missingLines;
  synthesis.blobs = options.render.blobs;
  synthesis.margin = options.margin;
  synthesis.view = preset.camera.view;
  synthesis.maxRoll = preset.camera.maxRoll;
  synthesis.preset = preset.name;
  synthesis.runOff = options.render.runOff;
  synthesis.greenStands = options.render.greenStands;
  synthesis.boards = options.render.boards;
  return synthesis;
}

}  // namespace fieldpot
