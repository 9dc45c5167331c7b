#include "scene/Presets.h"

#include <stdexcept>

namespace fieldpot {

ScenePreset defaultPreset() { return {"default", RandomCameraOptions{}, SceneOptions{}}; }

ScenePreset hardPreset() {
  ScenePreset preset{"hard", RandomCameraOptions{}, SceneOptions{}};
  preset.camera.partial = true;
  preset.camera.margin = 0.5;
  preset.scene.margin = preset.camera.margin;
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

ScenePreset presetNamed(const std::string& name) {
  if (name == "default") return defaultPreset();
  if (name == "hard") return hardPreset();
  throw std::invalid_argument("unknown preset \"" + name + "\": the presets are default and hard");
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
  synthesis.partial = preset.camera.partial;
  synthesis.preset = preset.name;
  synthesis.runOff = options.render.runOff;
  synthesis.greenStands = options.render.greenStands;
  synthesis.boards = options.render.boards;
  return synthesis;
}

}  // namespace fieldpot
