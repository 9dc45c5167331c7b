// fieldsearch demo (apps/Commands.h).
#include "apps/Commands.h"

#include <cstdio>
#include <string>

#include "apps/Files.h"
#include "apps/SceneArgs.h"
#include "apps/SearchArgs.h"
#include "apps/SearchReport.h"
#include "apps/Texts.h"
#include "fieldpot/ReadOnly.h"
#include "scene/SceneRequest.h"

namespace fieldpot {

namespace {

// The values of demo's options, as parsed.
struct DemoArgs {
  SceneArgs scene;
  // Default picture path, taken relative to the working folder.
  std::string png = "fieldsearch-demo.png";
} parsed;

// The --png folder is checked before the scene is built and searched, so a bad path fails fast.
// The record is searched with the field weights and default SearchArgs. The report and the picture
// come from the searched record with the best layout.
int runDemo(const SceneArgs& sceneArgs, const std::string& png) {
  checkWritable(png, "--png");
  const SceneRequest request = sceneRequestOf(sceneArgs);
  const SceneChoice choice = sceneChoiceOf(request);
  const Record record = sceneRecord(request, SceneWording::kOptions);
  const double margin = choice.preset.scene.margin;
  std::string fans;
  // The clause about how far the rays reach is printed only for a positive margin.
  if (margin > 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, ", the rays reaching %g past the frame", margin);
    fans = text;
  }
  // The default preset goes unnamed; any other is named in the scene line.
  const std::string preset = choice.preset.name == "default" ? "" : ", the " + choice.preset.name + " preset";
  // A seed means a random scene was drawn; for the whole view it is called a camera, otherwise the
  // view's name.
  if (choice.seed) {
    const ViewKind view = choice.preset.camera.view;
    const std::string drawn = view == ViewKind::whole ? "camera" : std::string(viewKindName(view)) + " view";
    std::printf("scene: random %s (seed %u)%s, %lld rays per vanishing point%s\n", drawn.c_str(), *choice.seed,
                preset.c_str(),
                choice.preset.scene.rayCount, fans.c_str());
  } else {
    std::printf("scene: the default camera%s, %lld rays per vanishing point%s\n", preset.c_str(),
                choice.preset.scene.rayCount, fans.c_str());
  }
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  const RecordSearch searched = search(record, fieldWeights(), SearchArgs{});
  printReport(searched.RecordOf(record), searched.result, fieldWeights());
  // writePicture writes the PNG and returns the line printed after it.
  std::printf("%s\n", writePicture(png, searched.RecordOf(record), searched.result.layout).c_str());
  return 0;
}

}  // namespace

void addDemoOptions(CLI::App& command) {
  addSceneOptions(&command, parsed.scene);
  command.add_option("--png", parsed.png, "where to write the picture")->capture_default_str();
}

int runDemoCommand() { return runDemo(parsed.scene, parsed.png); }

}  // namespace fieldpot
