#pragma once

#include <armadillo>
#include <array>
#include <optional>
#include <string>

namespace fieldpot {

// A pinhole camera over the field's plane (z = 0, z up; field coordinates as
// in FieldModel.h), its principal point at the image centre.
//
// The default stands beside the field (y < 0), off its middle and above it,
// looking across it: every boundary line crosses the 1280 x 720 image, the
// near corners fall outside it and most of the field is in view.
struct Camera {
  arma::vec3 position{38.0, -40.0, 40.0};  // metres
  double pan = 0.20944;   // radians (12 degrees) about the vertical; 0 looks along +y, > 0 turns to +x
  double tilt = 0.55851;  // radians (32 degrees) below the horizontal
  double focal = 1050.0;  // pixels
  int width = 1280;
  int height = 720;
  // Radians about the optical axis; > 0 turns the image clockwise as seen
  // (x right, y down) about the principal point.
  double roll = 0.0;
};

// The views randomCamera draws:
//   whole    the default camera moved, turned and zoomed a little; every
//            boundary line crosses the frame and the centre shows;
//   partial  also zoomed up to 2.6 times and turned further: often a
//            touchline or goal line outside the frame, kMinFieldShare of the
//            field and kMinBoundaryShare of a boundary line in view;
//   zoomed   from where broadcasts stand, aimed at any point of the field,
//            kZoomedFocal times the default focal: the ground in view is at
//            most kMaxZoomedFootprint of the field's area, and at least
//            kMinZoomedMarking metres of straight markings show;
//   wide     the horizon across the frame's top part (kWideHorizon), the
//            stands above it;
//   close    a tight view of any part of the field, kCloseAcross metres
//            across the frame's middle row;
//   mixed    one of the others, with RandomCameraOptions::mixedShares.
// Every view also satisfies viewProblem(camera).
enum class ViewKind { whole, partial, zoomed, wide, close, mixed };

// The kinds' names, in ViewKind's order: "whole", ..., "mixed". Record files
// number a kind by its place here.
constexpr std::array<const char*, 6> kViewKindNames{"whole", "partial", "zoomed", "wide", "close", "mixed"};

// The kind named `name`; throws std::invalid_argument
// "unknown view kind \"x\": the kinds are whole, partial, zoomed, wide, close and mixed".
ViewKind viewKindNamed(const std::string& name);

// Name of a kind; throws std::invalid_argument "viewKindName: unknown view
// kind <n>" for a value outside the enum.
const char* viewKindName(ViewKind kind);

// The shares of the kinds mixed views draw by default, in ViewKind's order.
constexpr std::array<double, 6> kMixedShares{0.1, 0.3, 0.25, 0.2, 0.15, 0.0};

// What randomCamera draws.
struct RandomCameraOptions {
  ViewKind view = ViewKind::whole;
  // Largest roll either way, radians, 0..kMaxRoll. Each draw's roll is
  // uniform in -maxRoll..maxRoll; 0 draws none (and no random number).
  double maxRoll = 0.0;
  // The shares of the kinds a mixed view draws, in ViewKind's order; they
  // need not add up to 1 (each is taken over their sum). Finite, >= 0, not
  // all 0, and 0 for mixed itself.
  std::array<double, 6> mixedShares = kMixedShares;
};

// The largest maxRoll randomCamera takes: 10 degrees.
constexpr double kMaxRoll = 10.0 * 3.14159265358979323846 / 180.0;

// A camera drawn at random (fixed by `seed` and the options), drawn again
// until it is a view of its kind (viewProblem(camera, kind) finds none). With
// the default options the same seed gives the same camera as it always has,
// and so do partial views without roll. Throws std::invalid_argument
// "randomCamera: maxRoll must lie in 0..0.174533 radians, got <r>",
// "randomCamera: unknown view kind <n>" and "randomCamera: the mixed shares
// must be finite and >= 0, 0 for mixed, and not all 0", and
// std::runtime_error if no draw qualifies.
Camera randomCamera(unsigned seed, const RandomCameraOptions& options = {});

// Homography from the field's plane (x, y, 1) to image pixels, H(2, 2) = 1.
arma::mat33 cameraHomography(const Camera& camera);

// A camera at `position` (metres), without roll, whose optical axis meets
// the plane at `target`.
Camera aimedCamera(const arma::vec3& position, const arma::vec2& target, double focal = Camera{}.focal);

// Share of the field's area (0..1) that a partial view must show, and how
// long, as a share of the image's width, the longest boundary line in view
// must be.
constexpr double kMinFieldShare = 0.2;
constexpr double kMinBoundaryShare = 0.1;

// Every view: the share of the frame's area the field must cover, and how
// long (a share of the image's width) the longest straight marking in view
// (a boundary line or any other of FieldModel.h) must be.
constexpr double kMinFrameShare = 0.02;
constexpr double kMinLineShare = 0.05;

// Zoomed views: focal lengths (times the default camera's) they are drawn
// with, and the most ground they show, a share of the field's area.
constexpr std::array<double, 2> kZoomedFocal{2.0, 4.0};
constexpr double kMaxZoomedFootprint = 0.3;
// Zoomed views: metres of straight markings (all of FieldModel.h's, their
// parts whose image lies in the frame, added up) they must show. Views with
// less leave the search too little to place the field by: of 125 zoomed
// stadium scenes drawn without this rule, 68 of the 72 under 62 m were
// found badly (IoU of the part below 0.5), 4 of the 48 from 65 m.
constexpr double kMinZoomedMarking = 65.0;
// Close views: metres of ground across the frame's middle row.
constexpr std::array<double, 2> kCloseAcross{3.0, 25.0};
// Wide views: the share of the frame's area above the horizon.
constexpr std::array<double, 2> kWideHorizon{0.02, 0.4};
// Where broadcast cameras stand (every kind but whole and partial): behind
// the near touchline y = 0, this many metres back and high, anywhere along it.
constexpr std::array<double, 2> kCameraBack{5.0, 60.0};
constexpr std::array<double, 2> kCameraHeight{8.0, 45.0};

// Why a scene cannot be made from this camera, or nothing:
//   - "part of the field lies behind the camera": a corner of the field
//     lies less than 1 m in front of it;
//   - "0.4% of the frame shows the field, less than 2.0%": the field's image
//     (wholly below the horizon, which may cross the frame) covers less than
//     kMinFrameShare of the frame;
//   - "no line of the field shows along 64 pixels or more": no straight
//     marking shows along kMinLineShare of the image's width.
// Vanishing points may lie anywhere, inside the frame or at infinity.
std::optional<std::string> viewProblem(const Camera& camera);

// Why the camera is no view of `kind` (viewProblem(camera) first), or
// nothing. Whole views: both vanishing points finite ("the first vanishing
// point is at infinity"), "the horizon does not pass above the image", "the
// first vanishing point lies above or below the image, not beside it", "the
// field's centre is out of view", and each boundary line crosses the frame
// as seen from its vanishing point, 5% of the frame's angle away from its
// edge rays ("the bottom boundary lies outside the frame or within 5% of its
// edge rays"). Partial views: the horizon above the image, the first
// vanishing point beside it, each boundary line within half a frame around
// it as seen from its vanishing point (the reach of fans 0.5 past the frame:
// "the top boundary lies more than half a frame outside it, or within 5% of
// that reach's edge rays"), a boundary line along kMinBoundaryShare of the
// width ("no boundary line shows along 128 pixels or more") and
// kMinFieldShare of the field in view ("16.9% of the field is in view, less
// than 20.0%"). Zoomed: the horizon above the image and at most
// kMaxZoomedFootprint of the field's area of ground in view ("the ground in
// view is 41.0% of the field's area, more than 30.0%") and kMinZoomedMarking
// metres of straight markings in view ("the straight markings in view run
// 36.0 m, less than 65 m"). Close: the horizon
// above the image and kCloseAcross metres across the middle row ("the middle
// row spans 31.2 m of ground, not 3..25 m"). Wide: kWideHorizon of the frame
// above the horizon and the image centre below it ("10.0% of the frame lies
// above the horizon, not 2.0%..40.0%"). Mixed: any of the others. Throws
// std::invalid_argument "viewProblem: unknown view kind <n>".
std::optional<std::string> viewProblem(const Camera& camera, ViewKind kind);

// Whether viewProblem(camera) finds none.
bool showsField(const Camera& camera);

}  // namespace fieldpot
