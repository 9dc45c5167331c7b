/*
 * Registers the scene options of demo and synth on a CLI11 command and turns the parsed values
 * into a SceneRequest. addSceneOptions binds each option to a field of a SceneArgs and keeps the
 * CLI::Option pointer for each value a preset can supply. After parsing, sceneRequestOf copies
 * such a value into the request's overrides only when its option was given, so an option left out
 * keeps the preset's value rather than the field's default. The preset name, --partial and
 * --max-memory are always copied. Both functions must work on the same SceneArgs, with
 * addSceneOptions called before parsing and sceneRequestOf after.
 */
#include "apps/SceneArgs.h"

#include <limits>
#include <optional>

#include "apps/OptionChecks.h"
#include "images/FrameRecord.h"
#include "scene/Presets.h"

namespace fieldpot {

namespace {

// count() is how many times the option appeared on the command line. For example, when --noise is
// left out, given.noise stays empty even though args.noise holds 0.0, so the preset's noise is
// used. `option` must not be null, so addSceneOptions must have run first.
template <typename T, typename U>
void setIfGiven(std::optional<T>& value, const CLI::Option* option, const U& given) {
  if (option->count() > 0) value = given;
}

}  // namespace

void addSceneOptions(CLI::App* command, SceneArgs& args) {
  command
      ->add_option("--preset", args.preset,
                   "default, hard, zoomed or wide: the options to start from; the scene options given here go over the preset's")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& name) -> std::string {
            // A CLI11 validator accepts on an empty return and otherwise uses the returned text as
            // the refusal. Names are matched exactly, so "Hard" is refused.
            for (const char* known : kPresetNames) {
              if (name == known) return "";
            }
            return "expected default, hard, zoomed or wide, got " + name;
          },
          "default|hard|zoomed|wide"));
  // The range stops at the largest unsigned, so any accepted seed fits the unsigned field.
  args.seedOption = command->add_option("--seed", args.seed,
                                        "random camera and render noise from this seed (default: the default camera)")
                        ->check(wholeIn(0, std::numeric_limits<unsigned>::max()));
  args.raysOption =
      command
          ->add_option("--rays", args.rayCount,
                       "rays per vanishing point; memory grows with its square: about 0.6 GB at 2048, 9 GB at 8192")
          ->capture_default_str()
          ->check(wholeIn(kMinRays, kMaxRays));
  // --layouts is checked as a number, not a whole number, so 1e8 is accepted.
  args.layoutsOption =
      command->add_option("--layouts", args.layouts, "least number of layouts in the search space, where the rays allow")
          ->capture_default_str()
          ->check(numberIn(kLayoutsRange.low, kLayoutsRange.high));
  args.noiseOption = command->add_option("--noise", args.noise, "chance that a feature pixel is flipped")
                         ->capture_default_str()
                         ->check(numberIn(kNoiseRange.low, kNoiseRange.high));
  args.missingOption =
      command->add_option("--missing-lines", args.missingLines, "chance that a 3 m stretch of a marking is missing")
          ->capture_default_str()
          ->check(numberIn(kMissingLinesRange.low, kMissingLinesRange.high));
  // wholeIn takes long long bounds, so the blobs range is cast to long long; the value itself is
  // stored in an int.
  args.blobsOption = command->add_option("--blobs", args.blobs, "players standing on the field")
                         ->capture_default_str()
                         ->check(wholeIn(static_cast<long long>(kBlobsRange.low), static_cast<long long>(kBlobsRange.high)));
  // Unlike the options above, the margin has no capture_default_str; its help text states the
  // defaults instead (0, or 0.5 with --partial).
  args.marginOption = command
                          ->add_option("--margin", args.margin,
                                       "how far the rays reach past the frame at least, in frame extents (they reach "
                                       "12 when it says less; default 0, 0.5 with --partial)")
                          ->check(numberIn(kMarginRange.low, kMarginRange.high));
  // --partial keeps no option pointer: its value is always copied into the request, so false and
  // "not given" are the same.
  command->add_flag("--partial", args.partial,
                    "a random view that may show only part of the field, a touchline or goal line outside the frame; "
                    "needs --seed");
  args.runOffOption = command
                          ->add_option("--run-off", args.runOff,
                                       "metres of grass beyond every boundary line, up to the boards (default 0)")
                          ->check(numberIn(kRunOffRange.low, kRunOffRange.high));
  args.standsOption =
      command
          ->add_option("--green-stands", args.greenStands,
                       "metres of grass-green stands beyond the far touchline, behind the run-off (default 0: none)")
          ->check(numberIn(kGreenStandsRange.low, kGreenStandsRange.high));
  // The pointer records --boards and --no-boards alike, so --no-boards counts as given and
  // overrides a preset's boards with false.
  args.boardsOption = command->add_flag("--boards,!--no-boards", args.boards,
                                        "advertising boards at the edge of the run-off, seen as markings (needs "
                                        "--run-off); --no-boards takes a preset's away");
  // --max-memory is registered here too, so demo and synth get it with their scene options.
  addMemoryOption(command, args.maxMemoryGb);
}

// The scene the options ask for: each value counts only when its option was
// given, over the preset's.
SceneRequest sceneRequestOf(const SceneArgs& args) {
  SceneRequest request;
  request.preset = args.preset;
  request.partial = args.partial;
  request.maxMemoryGb = args.maxMemoryGb;
  // The seed goes into the request itself rather than the overrides; when it is left empty, the
  // default camera is used, as the --seed help says.
  setIfGiven(request.seed, args.seedOption, args.seed);
  SceneOverrides& given = request.given;
  setIfGiven(given.rays, args.raysOption, args.rayCount);
  setIfGiven(given.layouts, args.layoutsOption, args.layouts);
  setIfGiven(given.noise, args.noiseOption, args.noise);
  setIfGiven(given.missingLines, args.missingOption, args.missingLines);
  setIfGiven(given.blobs, args.blobsOption, args.blobs);
  setIfGiven(given.margin, args.marginOption, args.margin);
  setIfGiven(given.runOff, args.runOffOption, args.runOff);
  setIfGiven(given.greenStands, args.standsOption, args.greenStands);
  setIfGiven(given.boards, args.boardsOption, args.boards);
  return request;
}

}  // namespace fieldpot
