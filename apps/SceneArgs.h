#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "apps/SearchArgs.h"
#include "scene/SceneRequest.h"

namespace fieldpot {

// The scene options of demo and synth as given: each value counts only when
// its option was given, over the preset's.
struct SceneArgs {
  std::string preset = "default";
  CLI::Option* seedOption = nullptr;
  unsigned seed = 1;
  CLI::Option* raysOption = nullptr;
  long long rayCount = 200;
  CLI::Option* layoutsOption = nullptr;
  double layouts = 1e8;
  CLI::Option* noiseOption = nullptr;
  double noise = 0.0;
  CLI::Option* missingOption = nullptr;
  double missingLines = 0.0;
  CLI::Option* blobsOption = nullptr;
  int blobs = 0;
  double maxMemoryGb = kDefaultMaxMemoryGb;
  CLI::Option* marginOption = nullptr;
  double margin = 0.0;
  bool partial = false;
  CLI::Option* runOffOption = nullptr;
  double runOff = 0.0;
  CLI::Option* standsOption = nullptr;
  double greenStands = 0.0;
  CLI::Option* boardsOption = nullptr;
  bool boards = false;
};

// The scene options of demo and synth, --max-memory with them.
void addSceneOptions(CLI::App* command, SceneArgs& args);

// The scene the options ask for: each value counts only when its option was
// given, over the preset's.
SceneRequest sceneRequestOf(const SceneArgs& args);

}  // namespace fieldpot
