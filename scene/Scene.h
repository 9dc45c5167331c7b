#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"
#include "geometry/RayGeometry.h"
#include "geometry/Camera.h"
#include "scene/Render.h"

namespace fieldpot {

struct SceneOptions {
  long long rays = 200;     // rays per vanishing point
  double minLayouts = 1e8;  // the initial tblr vector holds at least this many layouts, if it can
  RenderOptions render;
  unsigned seed = 1;        // drives the render options' randomness
};

// A synthetic image record whose best layout is known.
//
// The record `feat` is complete: every accumulator is count x count (rows:
// cells of the first fan, columns: cells of the second; see CellCounts.h),
// non-grass and non-field are the complements of grass and field within the
// image; the cubes give, for each pair of boundary rays of the initial tblr
// vector, the derived rays of the field model (FieldModel.h) by the
// cross-ratio (RayCubes.h), slices in the model's order.
//
// `truth` is the true layout (t, t, b, b, l, l, r, r): the rays nearest the
// images of the field's boundary lines, top and left being whichever boundary
// appears there. `homography` maps the field's plane to the image (H(2, 2) =
// 1); `rays` is the ray geometry; `maps` the rendered pixel maps.
struct Scene {
  ImageFeat feat;
  arma::Col<long long> truth;
  Camera camera;
  arma::mat33 homography;
  RayGeometry rays;
  SceneMaps maps;
};

// Throws std::invalid_argument when options.rays < 4, when the camera does
// not show the field (showsField), or when a true ray is not a usable
// position (2 .. rays - 1).
Scene makeScene(const Camera& camera, const SceneOptions& options = {});

}  // namespace fieldpot
