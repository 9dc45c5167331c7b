#pragma once

#include <limits>
#include <optional>
#include <string>

#include "record/Record.h"
#include "maps/RayLimits.h"
#include "scene/Presets.h"
#include "scene/Render.h"

namespace fieldpot {

// A synthetic record as fieldsearch demo and synth and the Python package's
// scene_record() ask for it: a preset, the options given over the preset's,
// and the random camera's seed.

// The scene options the caller gave; each counts over the preset's only when
// set.
struct SceneOverrides {
  std::optional<long long> rays;       // rays per vanishing point, kMinRays..kMaxRays
  std::optional<double> layouts;       // least number of layouts in the search space
  std::optional<double> noise;         // chance that a feature pixel is flipped
  std::optional<double> missingLines;  // chance that a 3 m stretch of a marking is missing
  std::optional<int> blobs;            // players on the field
  std::optional<double> margin;        // how far the rays reach past the frame, 0..kMaxMargin
  std::optional<double> runOff;        // metres of grass beyond the boundary lines
  std::optional<double> greenStands;   // metres of green stands beyond the far touchline
  std::optional<bool> boards;          // advertising boards at the run-off's edge
};

// The ranges the faces check the overrides against, each in its own words
// (the command line's option checks, Python's ValueError).
struct ValueRange {
  double low;
  double high;
};
constexpr ValueRange kLayoutsRange{1, 1e18};
constexpr ValueRange kNoiseRange{0, 1};
constexpr ValueRange kMissingLinesRange{0, 1};
constexpr ValueRange kBlobsRange{0, 1000};
constexpr ValueRange kRunOffRange{0, kMaxRunOff};
constexpr ValueRange kGreenStandsRange{0, 1000};
constexpr ValueRange kMarginRange{0, kMaxMargin};

// Partial views need fans past the frame: theirs reach this far unless the
// request's margin or the preset says otherwise.
constexpr double kPartialViewMargin = 0.5;

struct SceneRequest {
  std::string preset = "default";  // one of kPresetNames
  SceneOverrides given;
  bool partial = false;            // a partial view, whatever the preset says
  std::optional<unsigned> seed;    // the random camera's (and the render's); none: the default camera
  // Refuse a scene that would need more memory than this (record/MemoryLimit.h).
  double maxMemoryGb = std::numeric_limits<double>::infinity();
};

// The preset's options with the request's over them, and the camera's seed.
struct SceneChoice {
  ScenePreset preset;
  std::optional<unsigned> seed;
};

// Whose words the refusals use: the command line's options (--partial,
// --seed, --margin, --boards, --run-off, --preset) or Python's arguments.
enum class SceneWording { kOptions, kArguments };

// The request's choice, unchecked. Throws as presetNamed does.
SceneChoice sceneChoiceOf(const SceneRequest& request);

// Refuses, before any work, a request that makes no scene, naming the option
// or preset it came from; throws std::invalid_argument:
//   kOptions: "--partial needs --seed: partial views are random cameras",
//     "--preset hard needs --seed: its partial views are random cameras",
//     "--partial needs a --margin above 0: a partial view's touchline or goal
//     line may lie outside the frame" (or "--preset hard draws partial views
//     and needs a --margin above 0: ..."), "--boards needs a --run-off above 0:
//     the boards stand at its edge" (or "--preset hard has boards, which need
//     a --run-off above 0 (or --no-boards): they stand at its edge");
//   kArguments: "a partial view needs a seed: partial views are random
//     cameras", "a partial view needs a margin above 0: its touchline or goal
//     line may lie outside the frame", "boards need a run_off above 0: they
//     stand at its edge".
// Then refuses a scene of the default camera's size that would need more
// than request.maxMemoryGb (std::runtime_error, record/MemoryLimit.h).
SceneChoice checkSceneRequest(const SceneRequest& request, SceneWording wording);

// The request's record, with its synthesis: checked as above, its memory
// checked for its camera, then made. Throws what checkSceneRequest and
// makeScene throw.
Record sceneRecord(const SceneRequest& request, SceneWording wording);

}  // namespace fieldpot
