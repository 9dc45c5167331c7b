// A synthetic record's request: the preset with the given options over it,
// and the refusals of requests that make no scene, in both faces' words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "geometry/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRequest.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The request names the hard preset and gives rays, noise and boards. sceneChoiceOf lays each
// given option over that preset, so the options left unset keep the hard preset's values.
TEST(SceneRequest, GivenOptionsGoOverThePresetsAndPartialViewsReachPastTheFrame) {
  SceneRequest request;
  request.preset = "hard";
  request.given.rays = 40;
  request.given.noise = 0.25;
  request.given.boards = false;
  request.seed = 7;
  SceneChoice choice = sceneChoiceOf(request);
  const ScenePreset hard = hardPreset();
  EXPECT_EQ(choice.preset.scene.rayCount, 40);
  EXPECT_EQ(choice.preset.scene.render.noiseRate, 0.25);
  EXPECT_FALSE(choice.preset.scene.render.boards);
  EXPECT_EQ(choice.preset.scene.render.runOff, hard.scene.render.runOff);  // not given: the preset's
  // The seed is kept on the choice for the camera and is also copied into the scene's own options.
  EXPECT_EQ(choice.seed, 7u);
  EXPECT_EQ(choice.preset.scene.seed, 7u);  // the render's noise follows the camera's seed

  // A partial view over the default preset reaches kPartialViewMargin past
  // the frame, unless a margin is given.
  SceneRequest partial;
  // A partial view without a seed is refused, as the next test shows, so a seed is set here to let
  // the request through.
  partial.partial = true;
  partial.seed = 3;
  choice = sceneChoiceOf(partial);
  EXPECT_EQ(choice.preset.camera.view, ViewKind::partial);
  EXPECT_EQ(choice.preset.scene.margin, kPartialViewMargin);
  partial.given.margin = 0.25;
  EXPECT_EQ(sceneChoiceOf(partial).preset.scene.margin, 0.25);
  // Without a partial view the margin stays the preset's.
  EXPECT_EQ(sceneChoiceOf(SceneRequest{}).preset.scene.margin, 0.0);
}

TEST(SceneRequest, RefusesRequestsThatMakeNoSceneInEachFacesWords) {
  const auto partialGiven = [] {
    SceneRequest r;
    r.partial = true;
    return r;
  };
  // Inside this test the name hides the hardPreset() function used in the first test. This lambda
  // returns a request, not a preset.
  const auto hardPreset = [] {
    SceneRequest r;
    r.preset = "hard";
    return r;
  };
  // The same failure has two wordings: kOptions speaks in command-line flags, and kArguments in
  // argument names.
  struct Case {
    const char* what;
    SceneRequest request;
    const char* options;
    const char* arguments;
  };
  Case cases[] = {
      {"partial without a seed", partialGiven(), "--partial needs --seed: partial views are random cameras",
       "a partial view needs a seed: partial views are random cameras"},
      {"hard without a seed", hardPreset(), "--preset hard needs --seed: its partial views are random cameras",
       "a partial view needs a seed: partial views are random cameras"},
      {"partial with margin 0", partialGiven(),
       "--partial needs a --margin above 0: a partial view's touchline or goal line may lie outside the frame",
       "a partial view needs a margin above 0: its touchline or goal line may lie outside the frame"},
      {"hard with margin 0", hardPreset(),
       "--preset hard draws partial views and needs a --margin above 0: a partial view's touchline or goal line "
       "may lie outside the frame",
       "a partial view needs a margin above 0: its touchline or goal line may lie outside the frame"},
      {"boards without run-off", SceneRequest{}, "--boards needs a --run-off above 0: the boards stand at its edge",
       "boards need a run_off above 0: they stand at its edge"},
      {"hard without run-off", hardPreset(),
       "--preset hard has boards, which need a --run-off above 0 (or --no-boards): they stand at its edge",
       "boards need a run_off above 0: they stand at its edge"},
  };
  // The margin and run-off cases set a seed first, so the seed refusal cannot fire and the refusal
  // under test is the one that remains.
  cases[2].request.seed = 1;
  cases[2].request.given.margin = 0.0;
  cases[3].request.seed = 1;
  cases[3].request.given.margin = 0.0;
  // The default preset needs no seed. Its run-off is left as it is, and turning boards on over it
  // draws the run-off refusal.
  cases[4].request.given.boards = true;
  cases[5].request.seed = 1;
  cases[5].request.given.runOff = 0.0;
  // Each case must fail with the same words whether it is only checked or is built into a record.
  // sceneRecord takes its wording from its second argument.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { checkSceneRequest(c.request, SceneWording::kOptions); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.options)));
    EXPECT_THAT([&] { sceneRecord(c.request, SceneWording::kOptions); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.options)));
    EXPECT_THAT([&] { sceneRecord(c.request, SceneWording::kArguments); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.arguments)));
  }
}

// A scene of 2048 rays over the default camera's frame is set against a 0.1 GB limit. The refusal
// is a runtime_error rather than an invalid_argument, and it reads the same in both wordings.
TEST(SceneRequest, RefusesASceneThatNeedsMoreMemoryThanAllowed) {
  SceneRequest request;
  request.given.rays = 2048;
  request.maxMemoryGb = 0.1;
  char needed[32];
  // The expected size comes from sceneMemoryBytes over the default Camera's width and height, in
  // gigabytes to three significant digits, so the test follows any change in that estimate.
  std::snprintf(needed, sizeof needed, "%.3g", sceneMemoryBytes(2048, Camera{}.width, Camera{}.height) / 1e9);
  const std::string message = std::string("a scene of 2048 rays per vanishing point needs about ") + needed +
                              " GB of memory, more than the 0.1 GB allowed (see --max-memory)";
  EXPECT_THAT([&] { checkSceneRequest(request, SceneWording::kOptions); },
              ThrowsMessage<std::runtime_error>(StrEq(message)));
  EXPECT_THAT([&] { sceneRecord(request, SceneWording::kArguments); },
              ThrowsMessage<std::runtime_error>(StrEq(message)));
}

// The record carries how it was made, so a file says which scene it holds.
TEST(SceneRequest, TheRecordKeepsItsSynthesis) {
  SceneRequest request;
  request.given.rays = 40;
  request.seed = 5;
  const Record record = sceneRecord(request, SceneWording::kArguments);
  // Both synthesis and truth are optional on a Record, and a record built from a scene request
  // fills both. The preset was left unset, so the synthesis names the default one.
  ASSERT_TRUE(record.synthesis.has_value());
  EXPECT_EQ(record.synthesis->rays, 40);
  EXPECT_EQ(record.synthesis->seed, 5);
  EXPECT_EQ(record.synthesis->preset, "default");
  ASSERT_TRUE(record.truth.has_value());
}

}  // namespace
