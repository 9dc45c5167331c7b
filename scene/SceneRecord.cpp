/*
 * Packs a scene into a Record, copying its parts and reducing the rendered maps to one label
 * image.
 */
#include "scene/SceneRecord.h"

namespace fieldpot {

Record recordOf(const Scene& scene) {
  Record record;
  record.feat = scene.feat;
  record.truth = scene.truth;
  record.geometry = ImageGeometry{scene.rays, scene.camera.width, scene.camera.height};
  record.camera = scene.camera;
  record.homography = scene.homography;
  record.labels = labelImage(scene.maps);
  return record;
}

}  // namespace fieldpot
