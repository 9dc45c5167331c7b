#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"
#include "geometry/RayGeometry.h"
#include "geometry/Camera.h"
#include "scene/Render.h"

namespace fieldpot {

struct SceneOptions {
  long long rayCount = 200;  // rays per vanishing point
  double minLayouts = 1e8;  // the initial tblr vector holds at least this many layouts, if it can
  // How far the fans reach past the frame on every side, a fraction of its
  // size, cut to the room the vanishing points leave (as FrameOptions::margin;
  // geometry/RayGeometry.h, coveringFan). Above 0 a camera whose boundary
  // lines lie outside the frame but inside the fans makes a scene: its true
  // layout is a position of the search space, and cells outside the frame
  // count nothing. 0: the fans end at the frame.
  double margin = 0.0;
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

// Throws std::invalid_argument when options.rayCount < 4, when the margin is
// negative or not finite, when the camera does not show the field with the
// margin ("makeScene: the camera does not show the field: " and
// viewProblem's reason), or when a true ray is not a usable position
// (2 .. rays - 1).
Scene makeScene(const Camera& camera, const SceneOptions& options = {});

// Bytes that making a scene of `rayCount` rays per vanishing point and a
// width x height image takes at its peak, about: some 17 tables of rayCount^2
// 8-byte entries (cell counts, accumulators and their copies) and a few bytes
// a pixel. Measured: 2048 rays on 1280 x 720, 573 MB; 8192 rays, 8.9 GB.
double sceneMemoryBytes(long long rayCount, int width, int height);

}  // namespace fieldpot
