/*
 * Turns a scene request into a checked choice and then a record. sceneChoiceOf lays the request's
 * overrides over a named preset, checkChoice refuses combinations that make no scene in the
 * caller's wording, and checkSceneMemory bounds the estimated peak size. checkSceneRequest checks
 * at the default camera's size only. sceneRecord repeats these steps with the real camera, drawn
 * at random when a seed is given, then builds the scene and attaches its synthesis.
 */
#include "scene/SceneRequest.h"

#include <stdexcept>

#include "record/MemoryLimit.h"
#include "geometry/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"

namespace fieldpot {

namespace {

// Unset overrides leave the preset's value; U may differ from T, as an optional<double> assigned
// into a double.
template <typename T, typename U>
void overrideIfGiven(T& value, const std::optional<U>& given) {
  if (given) value = *given;
}

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// Each refusal throws, so only the first failing rule is reported: a seed for partial views, then
// their margin, then boards' run-off.
void checkChoice(const SceneChoice& choice, const SceneRequest& request, SceneWording wording) {
  const ScenePreset& preset = choice.preset;
  const bool options = wording == SceneWording::kOptions;
  if (preset.camera.view != ViewKind::whole) {
    if (!choice.seed) {
      // refuse never returns, so the option-specific message below is reached only in kOptions
      // wording.
      if (!options) refuse("a partial view needs a seed: partial views are random cameras");
      // Blames --partial when the request forced a partial view, otherwise the preset whose camera
      // draws them.
      refuse(request.partial ? "--partial needs --seed: partial views are random cameras"
                             : "--preset " + preset.name + " needs --seed: its partial views are random cameras");
    }
    if (preset.scene.margin == 0.0) {
      if (!options) {
        refuse("a partial view needs a margin above 0: its touchline or goal line may lie outside the frame");
      }
      refuse((request.partial ? std::string("--partial needs")
                              : "--preset " + preset.name + " draws partial views and needs") +
             " a --margin above 0: a partial view's touchline or goal line may lie outside the frame");
    }
  }
  if (preset.scene.render.boards && preset.scene.render.runOff == 0.0) {
    if (!options) refuse("boards need a run_off above 0: they stand at its edge");
    // given.boards is set here only if the caller turned boards on; otherwise the preset did, and
    // --no-boards is offered.
    refuse(request.given.boards ? "--boards needs a --run-off above 0: the boards stand at its edge"
                                : "--preset " + preset.name +
                                      " has boards, which need a --run-off above 0 (or --no-boards): they stand at "
                                      "its edge");
  }
}

void checkSceneMemory(const SceneChoice& choice, const Camera& camera, double maxMemoryGb) {
  const long long rays = choice.preset.scene.rayCount;
  // The estimate depends only on the ray count and frame size, so any camera of the right size
  // gives the same figure.
  checkMemory(sceneMemoryBytes(rays, camera.width, camera.height), MemoryLimit{maxMemoryGb},
              "a scene of " + std::to_string(rays) + " rays per vanishing point");
}

}  // namespace

SceneChoice sceneChoiceOf(const SceneRequest& request) {
  SceneChoice choice{presetNamed(request.preset), request.seed};
  SceneOptions& options = choice.preset.scene;
  RenderOptions& render = options.render;
  const SceneOverrides& given = request.given;
  overrideIfGiven(options.rayCount, given.rays);
  overrideIfGiven(options.minLayouts, given.layouts);
  overrideIfGiven(render.noiseRate, given.noise);
  overrideIfGiven(render.missingLines, given.missingLines);
  overrideIfGiven(render.blobs, given.blobs);
  overrideIfGiven(render.runOff, given.runOff);
  overrideIfGiven(render.greenStands, given.greenStands);
  overrideIfGiven(render.boards, given.boards);
  RandomCameraOptions& draw = choice.preset.camera;
  if (request.partial) draw.view = ViewKind::partial;
  if (given.margin) {
    options.margin = *given.margin;
  } else if (draw.view != ViewKind::whole && options.margin == 0.0) {
    options.margin = kPartialViewMargin;
  }
  // The render's noise is drawn from the camera's seed; the default camera's
  // render keeps the options' own.
  if (request.seed) options.seed = *request.seed;
  return choice;
}

SceneChoice checkSceneRequest(const SceneRequest& request, SceneWording wording) {
  const SceneChoice choice = sceneChoiceOf(request);
  checkChoice(choice, request, wording);
  // Checked at the default camera's size, before any random camera is drawn.
  checkSceneMemory(choice, Camera{}, request.maxMemoryGb);
  return choice;
}

Record sceneRecord(const SceneRequest& request, SceneWording wording) {
  const SceneChoice choice = sceneChoiceOf(request);
  checkChoice(choice, request, wording);
  // checkChoice has already refused a partial view without a seed, so an unseeded request always
  // gets the default whole-field camera.
  const Camera camera = choice.seed ? randomCamera(*choice.seed, choice.preset.camera) : Camera{};
  checkSceneMemory(choice, camera, request.maxMemoryGb);
  Record record = recordOf(makeScene(camera, choice.preset.scene));
  record.synthesis = synthesisOf(choice.preset, choice.seed);
  return record;
}

}  // namespace fieldpot
