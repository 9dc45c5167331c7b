/*
 * Loads and saves a Record as an HDF5 record file, and runs one consistency check, checkRecord, on
 * both paths. Loading reads the format_version attribute, then the prefix-sum tables (stored as
 * cell counts and summed on read), the initial layout and the cubes. Each optional group is read
 * only when its link exists, with older ray and synthesis layouts chosen by version or by which
 * datasets are present. Writing checks first, turns each table's prefix sums back into counts, and
 * writes a fresh file that is removed if anything throws after it was created. Cubes, labels,
 * frame and homography are reordered between Armadillo's column-major order and the file's C
 * order.
 */
#include "featio/RecordFile.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "featio/Hdf5.h"
#include "featio/RecordTables.h"
#include "files/AtomicWrite.h"
#include "fieldpot/ReadOnly.h"
#include "geometry/AngleFans.h"
#include "geometry/Homography.h"
#include "geometry/Labels.h"
#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

// Version 1 files are version 2 files without labels, and version 2 files
// are version 3 files without the frame.
constexpr long long kFirstFormatVersion = 1;
// readLabels refuses a labels dataset in files older than this version.
constexpr long long kLabelsVersion = 2;
// readFrame refuses a frame dataset in files older than this version.
constexpr long long kFrameVersion = 3;

[[noreturn]] void fail(const std::string& path, const std::string& name, const std::string& problem) {
  throw std::runtime_error(path + ": " + name + ": " + problem);
}

// Example: at(3, 7) gives "[3, 7]", the row-first index of the bad entry.
std::string at(arma::uword i, arma::uword j) { return "[" + std::to_string(i) + ", " + std::to_string(j) + "]"; }

std::string shapeText(arma::uword rows, arma::uword cols) {
  return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

// Inclusive prefix sums of the cell counts in C order.
arma::Mat<long long> accumulate(const h5::Array<long long>& cells, const std::string& path, const std::string& name) {
  // Tables are stored as per-cell counts and summed here into the inclusive prefix sums that
  // ImageFeat holds; writeRecord does the inverse. The rank of 2 is fixed by loadRecord's
  // readInt64 call.
  return prefixSumsOfCounts(cells.values.memptr(), cells.shape(0), cells.shape(1), path, name);
}

// Example: for shape (2, 3, 4), entry (1, 2, 3) comes from values((1 * 3 + 2) * 4 + 3) =
// values(23), the last of 24.
arma::Cube<long long> cubeOf(const h5::Array<long long>& array) {
  const arma::uword rows = array.shape(0);
  const arma::uword cols = array.shape(1);
  const arma::uword slices = array.shape(2);
  arma::Cube<long long> cube(rows, cols, slices);
  for (arma::uword i = 0; i < rows; ++i)
    for (arma::uword j = 0; j < cols; ++j)
      for (arma::uword k = 0; k < slices; ++k) cube(i, j, k) = array.values((i * cols + j) * slices + k);
  return cube;
}

// Inverse of cubeOf, so a cube that is written and read back keeps every (i, j, k).
arma::Col<long long> cOrder(const arma::Cube<long long>& cube) {
  arma::Col<long long> values(cube.n_elem);
  for (arma::uword i = 0; i < cube.n_rows; ++i)
    for (arma::uword j = 0; j < cube.n_cols; ++j)
      for (arma::uword k = 0; k < cube.n_slices; ++k) values((i * cube.n_cols + j) * cube.n_slices + k) = cube(i, j, k);
  return values;
}

// Consistency of a whole record, the same for files read and records written.

void checkImageSide(long long side, const std::string& path, const std::string& name) {
  // Sides must lie in 1..kMaxImageSide, checked as long long before any narrowing.
  if (side < 1 || side > kMaxImageSide) {
    fail(path, name, std::to_string(side) + " pixels, expected 1.." + std::to_string(kMaxImageSide));
  }
}

void checkFan(const RayFan& fan, const std::string& path, const std::string& group) {
  // A fan needs at least two rays; the count is checked before the vectors.
  if (fan.count < 2) fail(path, group + "count", std::to_string(fan.count) + " rays, expected at least 2");
  // The point and lines first, by their own names: fanProblem's wording
  // covers all three.
  for (const auto& [name, value, what] : {std::tuple<const char*, const arma::vec3*, const char*>{"vp", &fan.vp, "point"},
                                          {"base", &fan.base, "line"},
                                          {"horizon", &fan.horizon, "line"}}) {
    // Non-finite entries and all-zero homogeneous vectors are reported under their own dataset
    // names; a zero vector names no point or line.
    if (!value->is_finite()) fail(path, group + name, "not finite");
    if (arma::norm(*value) == 0.0) fail(path, group + name, std::string("all zero, no ") + what);
  }
  if (const auto problem = fanProblem(fan)) fail(path, group + "coordinates", *problem);
}

void checkGeometry(const ImageGeometry& geometry, const std::string& path) {
  checkImageSide(geometry.width, path, "rays/width");
  checkImageSide(geometry.height, path, "rays/height");
  checkFan(geometry.rays.first, path, "rays/first/");
  checkFan(geometry.rays.second, path, "rays/second/");
}

void checkCamera(const Camera& camera, const std::optional<ImageGeometry>& geometry, const std::string& path) {
  if (!camera.position.is_finite()) fail(path, "camera/position", "not finite");
  if (!std::isfinite(camera.pan)) fail(path, "camera/pan", "not finite");
  if (!std::isfinite(camera.tilt)) fail(path, "camera/tilt", "not finite");
  if (!std::isfinite(camera.roll)) fail(path, "camera/roll", "not finite");
  if (!std::isfinite(camera.focal) || camera.focal <= 0.0) fail(path, "camera/focal", "not a finite, positive length");
  checkImageSide(camera.width, path, "camera/width");
  checkImageSide(camera.height, path, "camera/height");
  // Camera and rays both carry the image size; when both are present they must agree exactly.
  if (geometry && (geometry->width != camera.width || geometry->height != camera.height)) {
    fail(path, "camera",
         "image size " + std::to_string(camera.width) + " x " + std::to_string(camera.height) +
             " disagrees with the rays' " + std::to_string(geometry->width) + " x " + std::to_string(geometry->height));
  }
}

void checkLabels(const arma::Mat<unsigned char>& labels, const std::optional<ImageGeometry>& geometry,
                 const std::string& path) {
  // Labels are checked against the rays' image size, so a record with labels and no rays is
  // refused.
  if (!geometry) fail(path, "labels", "needs the rays group (the image size)");
  const arma::uword width = static_cast<arma::uword>(geometry->width);
  const arma::uword height = static_cast<arma::uword>(geometry->height);
  // Labels are height rows by width columns: a 640 x 480 image needs labels of shape (480, 640).
  if (labels.n_rows != height || labels.n_cols != width) {
    fail(path, "labels",
         "shape " + shapeText(labels.n_rows, labels.n_cols) + " disagrees with the rays' image of " +
             std::to_string(width) + " x " + std::to_string(height) + " pixels, expected " +
             shapeText(height, width));
  }
  // Reported in C order, the first bad pixel as a reader of the file meets it.
  for (arma::uword y = 0; y < labels.n_rows; ++y)
    for (arma::uword x = 0; x < labels.n_cols; ++x) {
      // Values 0 through label::kLast are the classes; anything above is refused.
      if (labels(y, x) > label::kLast) {
        fail(path, "labels",
             "value " + std::to_string(labels(y, x)) + " at " + at(y, x) + " is no class (0.." +
                 std::to_string(label::kLast) + ")");
      }
    }
}

void checkFrame(const arma::Cube<unsigned char>& frame, const std::optional<ImageGeometry>& geometry,
                const std::string& path) {
  if (!geometry) fail(path, "frame", "needs the rays group (the image size)");
  const arma::uword width = static_cast<arma::uword>(geometry->width);
  const arma::uword height = static_cast<arma::uword>(geometry->height);
  // Exactly three channels per pixel: red, green and blue.
  if (frame.n_rows != height || frame.n_cols != width || frame.n_slices != 3) {
    fail(path, "frame",
         "shape (" + std::to_string(frame.n_rows) + ", " + std::to_string(frame.n_cols) + ", " +
             std::to_string(frame.n_slices) + ") disagrees with the rays' image of " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels, expected (" + std::to_string(height) + ", " +
             std::to_string(width) + ", 3)");
  }
  // The loader's limit on one dataset, so that what is written reads back.
  if (frame.n_elem > h5::kMaxEntries) {
    // Example: kMaxEntries is 2^26 = 67108864, so a 4000 x 6000 frame with 3 channels (72000000
    // entries) is refused here instead of being written unreadable.
    fail(path, "frame",
         "shape (" + std::to_string(height) + ", " + std::to_string(width) + ", 3) holds more than " +
             std::to_string(h5::kMaxEntries) + " entries");
  }
}

void checkHomography(const arma::mat33& H, const std::string& path) {
  // homographyProblem gives an empty string when nothing is wrong.
  if (const std::string problem = homographyProblem(H); !problem.empty()) fail(path, "homography", problem);
}

// A preset's number in record files: its place in kPresetNames.
std::optional<long long> presetCode(const std::string& name) {
  // The stored code is the position, so "default" is 0 and "hard" is 1; an unknown name gives
  // nullopt.
  for (std::size_t i = 0; i < kPresetNames.size(); ++i) {
    if (name == kPresetNames[i]) return static_cast<long long>(i);
  }
  return std::nullopt;
}

// Seeds must fit 0..4294967295, rays must number at least 2, layouts must be at least 1, and blobs
// and lengths must not be negative.
void checkSynthesis(const Synthesis& s, const std::string& path) {
  if (s.seed && (*s.seed < 0 || *s.seed > 4294967295LL)) fail(path, "synthesis/seed", "outside 0..4294967295");
  if (s.rays < 2) fail(path, "synthesis/rays", std::to_string(s.rays) + " rays, expected at least 2");
  if (!std::isfinite(s.layouts) || s.layouts < 1.0) fail(path, "synthesis/layouts", "not a finite number >= 1");
  // Written as a negated conjunction so that NaN fails too, since every comparison with NaN is
  // false.
  if (!(s.noise >= 0.0 && s.noise <= 1.0)) fail(path, "synthesis/noise", "not a chance in 0..1");
  if (!(s.missingLines >= 0.0 && s.missingLines <= 1.0)) {
    fail(path, "synthesis/missing_lines", "not a chance in 0..1");
  }
  if (s.blobs < 0) fail(path, "synthesis/blobs", "negative");
  if (!std::isfinite(s.margin) || s.margin < 0.0) fail(path, "synthesis/margin", "not a finite number >= 0");
  if (static_cast<int>(s.view) < 0 || static_cast<std::size_t>(s.view) >= kViewKindNames.size()) {
    fail(path, "synthesis/view", "unknown view kind " + std::to_string(static_cast<int>(s.view)));
  }
  if (s.view != ViewKind::whole && !s.seed) {
    fail(path, "synthesis/view",
         std::string("set without a seed: ") + viewKindName(s.view) + " views are random cameras");
  }
  if (!(s.maxRoll >= 0.0 && s.maxRoll <= kMaxRoll)) {
    fail(path, "synthesis/max_roll", "not an angle in 0.." + std::to_string(kMaxRoll) + " radians");
  }
  // Refusing unknown presets here is what lets writeFile dereference presetCode without a check.
  if (!presetCode(s.preset)) fail(path, "synthesis/preset", "unknown preset \"" + s.preset + "\"");
  if (!std::isfinite(s.runOff) || s.runOff < 0.0) fail(path, "synthesis/run_off", "not a finite length >= 0");
  if (!std::isfinite(s.greenStands) || s.greenStands < 0.0) {
    fail(path, "synthesis/green_stands", "not a finite length >= 0");
  }
}

// The same checks run after loading and before writing, so whatever loadRecord refuses,
// writeRecord refuses too. Optional parts are checked only when present, and camera, labels and
// frame also see the geometry for the image size.
void checkRecord(const Record& record, const std::string& path) {
  if (auto problem = searchSpaceProblem(searchSpaceViewOf(record))) fail(path, problem->dataset, problem->problem);
  if (record.truth) {
    if (auto problem = layoutProblem(*record.truth)) fail(path, "truth", *problem);
  }
  if (record.geometry) checkGeometry(*record.geometry, path);
  if (record.camera) checkCamera(*record.camera, record.geometry, path);
  if (record.labels) checkLabels(*record.labels, record.geometry, path);
  if (record.frame) checkFrame(*record.frame, record.geometry, path);
  if (record.homography) checkHomography(*record.homography, path);
  if (record.synthesis) checkSynthesis(*record.synthesis, path);
}

// Reading.

long long readInt64Scalar(const h5::Group& group, const std::string& name) {
  // Rank 0 means a scalar dataset, so values holds exactly one entry.
  return h5::readInt64(group, name, 0).values(0);
}

double readFloat64Scalar(const h5::Group& group, const std::string& name) {
  return h5::readFloat64(group, name, 0).values(0);
}

// An int64 scalar that must fit an int (image sides), checked as a side.
int readImageSide(const h5::Group& group, const std::string& name) {
  const long long side = readInt64Scalar(group, name);
  // Messages name the full in-file path, such as "camera/width".
  checkImageSide(side, group.file, group.path + name);
  return static_cast<int>(side);
}

// Reads a 1-D float64 dataset and requires exactly length entries; a vp of 2 entries where 3 are
// needed is refused with both counts.
arma::Col<double> readFixedVector(const h5::Group& group, const std::string& name, arma::uword length) {
  h5::Array<double> array = h5::readFloat64(group, name, 1);
  if (array.values.n_elem != length) {
    throw std::runtime_error(group.Message(
        name, "expected " + std::to_string(length) + " entries, got " + std::to_string(array.values.n_elem)));
  }
  return array.values;
}

// Reads the fan layout of version 4 and later, which writeFan writes.
RayFan readFan(const h5::Group& rays, const std::string& name) {
  const h5::Group group = h5::openGroup(rays, name);
  RayFan fan;
  fan.vp = readFixedVector(group, "vp", 3);
  fan.base = readFixedVector(group, "base", 3);
  fan.horizon = readFixedVector(group, "horizon", 3);
  fan.count = readInt64Scalar(group, "count");
  // count is checked before it sizes coordinates, so a negative count never becomes a huge
  // unsigned length.
  if (fan.count < 2) fail(group.file, group.path + "count", std::to_string(fan.count) + " rays, expected at least 2");
  fan.coordinates = readFixedVector(group, "coordinates", static_cast<arma::uword>(fan.count));
  return fan;
}

// Fans of version 3 files and before: rays evenly spaced in angle about a
// finite vanishing point, numbered on the frame centre's side of the horizon.
RayGeometry readAngleFans(const h5::Group& rays, int width, int height) {
  const h5::Group first = h5::openGroup(rays, "first");
  const h5::Group second = h5::openGroup(rays, "second");
  const arma::vec2 v1 = readFixedVector(first, "vp", 2);
  const arma::vec2 v2 = readFixedVector(second, "vp", 2);
  // The centre of the pixel grid: (319.5, 239.5) for a 640 x 480 image.
  const arma::vec2 centre{(width - 1) / 2.0, (height - 1) / 2.0};
  const auto fanOf = [&](const h5::Group& group, const arma::vec2& vp, const arma::vec2& other) {
    const double firstAngle = readFloat64Scalar(group, "first_angle");
    const double step = readFloat64Scalar(group, "step");
    const long long count = readInt64Scalar(group, "count");
    if (count < 2) fail(group.file, group.path + "count", std::to_string(count) + " rays, expected at least 2");
    // An invalid_argument from angleFan becomes a file error against step.
    try {
      return angleFan(vp, firstAngle, step, count, other, centre);
    } catch (const std::invalid_argument&) {
      fail(group.file, group.path + "step", "not rays of one side of the horizon");
    }
  };
  RayGeometry geometry;
  geometry.first = fanOf(first, v1, v2);
  geometry.second = fanOf(second, v2, v1);
  // Files of this kind have only angle spacing.
  geometry.spacing = FanSpacing::angle;
  return geometry;
}

// Width and height are read and range-checked before the fans, because the older layout needs them
// to place the frame centre.
ImageGeometry readGeometry(const h5::Group& root, long long version) {
  const h5::Group group = h5::openGroup(root, "rays");
  ImageGeometry geometry;
  geometry.width = readImageSide(group, "width");
  geometry.height = readImageSide(group, "height");
  // Files before version 4 hold angle fans (a 2-D vp, first_angle, step and count); later files
  // hold each fan's vectors and coordinates plus a spacing flag.
  if (version < 4) {
    geometry.rays = readAngleFans(group, geometry.width, geometry.height);
    return geometry;
  }
  geometry.rays.first = readFan(group, "first");
  geometry.rays.second = readFan(group, "second");
  const long long spacing = readInt64Scalar(group, "spacing");
  // 0 means angle and 1 means plane spacing, as writeFile stores them.
  if (spacing != 0 && spacing != 1) fail(group.file, group.path + "spacing", std::to_string(spacing) + ", expected 0 (angle) or 1 (plane)");
  geometry.rays.spacing = spacing == 0 ? FanSpacing::angle : FanSpacing::plane;
  return geometry;
}

// Reads the camera group's datasets; the roll dataset is optional.
Camera readCamera(const h5::Group& root) {
  const h5::Group group = h5::openGroup(root, "camera");
  Camera camera;
  camera.position = readFixedVector(group, "position", 3);
  camera.pan = readFloat64Scalar(group, "pan");
  camera.tilt = readFloat64Scalar(group, "tilt");
  camera.focal = readFloat64Scalar(group, "focal");
  // Files written before cameras could roll have none.
  if (h5::has(group, "roll")) camera.roll = readFloat64Scalar(group, "roll");
  camera.width = readImageSide(group, "width");
  camera.height = readImageSide(group, "height");
  return camera;
}

// The label image from its C-order entries: row y of the file is row y here.
arma::Mat<unsigned char> readLabels(const h5::Group& root, long long version) {
  // Refused before any data is read, so a labels dataset in a file too old to have one is an
  // error.
  if (version < kLabelsVersion) {
    fail(root.file, "labels",
         "a version " + std::to_string(version) + " file has no labels (they came with format_version " +
             std::to_string(kLabelsVersion) + ")");
  }
  const h5::Array<unsigned char> array = h5::readUint8(root, "labels", 2);
  const arma::uword rows = array.shape(0);
  const arma::uword cols = array.shape(1);
  // Armadillo is column-major, so the C-order values are copied entry by entry: entry (y, x) is
  // values(y * cols + x).
  arma::Mat<unsigned char> labels(rows, cols);
  for (arma::uword y = 0; y < rows; ++y)
    for (arma::uword x = 0; x < cols; ++x) labels(y, x) = array.values(y * cols + x);
  return labels;
}

// The frame from its C-order entries: [y, x, c] of the file is (y, x, c) here.
arma::Cube<unsigned char> readFrame(const h5::Group& root, long long version) {
  if (version < kFrameVersion) {
    fail(root.file, "frame",
         "a version " + std::to_string(version) + " file has no frame (it came with format_version " +
             std::to_string(kFrameVersion) + ")");
  }
  // The channel count is not checked here; checkFrame requires 3 once the whole record is read.
  const h5::Array<unsigned char> array = h5::readUint8(root, "frame", 3);
  const arma::uword rows = array.shape(0);
  const arma::uword cols = array.shape(1);
  const arma::uword channels = array.shape(2);
  arma::Cube<unsigned char> frame(rows, cols, channels);
  for (arma::uword y = 0; y < rows; ++y)
    for (arma::uword x = 0; x < cols; ++x)
      for (arma::uword c = 0; c < channels; ++c) frame(y, x, c) = array.values((y * cols + x) * channels + c);
  return frame;
}

arma::mat33 readHomography(const h5::Group& root) {
  const h5::Array<double> array = h5::readFloat64(root, "homography", 2);
  if (array.shape(0) != 3 || array.shape(1) != 3) {
    fail(root.file, "homography", "shape (" + std::to_string(array.shape(0)) + ", " +
                                      std::to_string(array.shape(1)) + "), expected (3, 3)");
  }
  // Example: values(5) is row 1, column 2, because 3 * 1 + 2 = 5.
  arma::mat33 H;
  for (arma::uword r = 0; r < 3; ++r)
    for (arma::uword c = 0; c < 3; ++c) H(r, c) = array.values(3 * r + c);
  return H;
}

// An int64 scalar of the synthesis group that must be 0 or 1.
bool readSwitch(const h5::Group& group, const std::string& name) {
  // Any integer other than 0 and 1 is refused, so a flag cannot read as true by accident.
  const long long value = readInt64Scalar(group, name);
  if (value != 0 && value != 1) {
    throw std::runtime_error(group.Message(name, std::to_string(value) + ", expected 0 or 1"));
  }
  return value == 1;
}

// Datasets that are always written are required; those added later are read only when present, and
// otherwise keep the Synthesis defaults.
Synthesis readSynthesis(const h5::Group& root) {
  const h5::Group group = h5::openGroup(root, "synthesis");
  Synthesis synthesis;
  // A missing seed leaves the optional empty.
  if (h5::has(group, "seed")) synthesis.seed = readInt64Scalar(group, "seed");
  synthesis.rays = readInt64Scalar(group, "rays");
  synthesis.layouts = readFloat64Scalar(group, "layouts");
  synthesis.noise = readFloat64Scalar(group, "noise");
  synthesis.missingLines = readFloat64Scalar(group, "missing_lines");
  synthesis.blobs = readInt64Scalar(group, "blobs");
  // Files written before partial views have neither: fans ending at the
  // frame, whole views.
  if (h5::has(group, "margin")) synthesis.margin = readFloat64Scalar(group, "margin");
  // Files written before the other kinds of view say only whether the view
  // was partial, and have no roll.
  if (h5::has(group, "partial") && readSwitch(group, "partial")) synthesis.view = ViewKind::partial;
  if (h5::has(group, "view")) {
    const long long code = readInt64Scalar(group, "view");
    if (code < 0 || code >= static_cast<long long>(kViewKindNames.size())) {
      throw std::runtime_error(group.Message(
          "view", std::to_string(code) + ", expected 0.." + std::to_string(kViewKindNames.size() - 1)));
    }
    synthesis.view = static_cast<ViewKind>(code);
  }
  if (h5::has(group, "max_roll")) synthesis.maxRoll = readFloat64Scalar(group, "max_roll");
  // Nor do files written before the presets and the stadium's distractors:
  // the default options, none of them.
  if (h5::has(group, "preset")) {
    // The code is range-checked before it indexes kPresetNames: with two presets, 2 is refused.
    const long long code = readInt64Scalar(group, "preset");
    if (code < 0 || code >= static_cast<long long>(kPresetNames.size())) {
      throw std::runtime_error(group.Message(
          "preset", std::to_string(code) + ", expected 0.." + std::to_string(kPresetNames.size() - 1)));
    }
    synthesis.preset = kPresetNames[static_cast<std::size_t>(code)];
  }
  // Absent distractor datasets keep the defaults of zero and false.
  if (h5::has(group, "run_off")) synthesis.runOff = readFloat64Scalar(group, "run_off");
  if (h5::has(group, "green_stands")) synthesis.greenStands = readFloat64Scalar(group, "green_stands");
  if (h5::has(group, "boards")) synthesis.boards = readSwitch(group, "boards");
  return synthesis;
}

// Writing.

arma::uvec shapeOf(std::initializer_list<arma::uword> dims) { return arma::uvec(std::vector<arma::uword>(dims)); }

void writeScalar(const h5::Group& group, const std::string& name, double value) {
  // An empty shape makes a scalar dataset, which readFloat64Scalar reads back with rank 0.
  h5::writeFloat64(group, name, arma::uvec(), arma::Col<double>{value});
}

void writeScalar(const h5::Group& group, const std::string& name, long long value) {
  // Scalars are written without compression, since writeArray would not chunk them anyway.
  h5::writeInt64(group, name, arma::uvec(), arma::Col<long long>{value}, false);
}

// Writes the version 4 fan layout that readFan reads; readers look datasets up by name, so their
// order does not matter.
void writeFan(const h5::Group& rays, const std::string& name, const RayFan& fan) {
  const h5::Group group = h5::createGroup(rays, name);
  h5::writeFloat64(group, "vp", shapeOf({3}), arma::Col<double>(fan.vp));
  h5::writeFloat64(group, "base", shapeOf({3}), arma::Col<double>(fan.base));
  h5::writeFloat64(group, "horizon", shapeOf({3}), arma::Col<double>(fan.horizon));
  h5::writeFloat64(group, "coordinates", shapeOf({fan.coordinates.n_elem}), fan.coordinates);
  writeScalar(group, "count", fan.count);
}

// Sets `created` once the file exists, so that a failure removes only a file
// of ours.
void writeFile(const std::string& path, const Record& record, const std::vector<arma::Col<long long>>& cells, bool& created) {
  const h5::Group root = h5::createFile(path);
  // Set right after createFile succeeds, so writeRecord removes the file only when this call made
  // it.
  created = true;
  ImageFeat& feat = readOnly(record.feat);
  // Written first; loadRecord reads it first to decide how the rest is parsed.
  h5::writeInt64Attribute(root, "format_version", kRecordFormatVersion);
  // Every table is written with the grid shape of the grass accumulator.
  const arma::uvec grid = shapeOf({feat.GetGrassAccum().n_rows, feat.GetGrassAccum().n_cols});
  // cells holds the counts made in writeRecord, one per kRecordTables entry and in the same order.
  for (std::size_t t = 0; t < cells.size(); ++t) h5::writeInt64(root, kRecordTables[t].name, grid, cells[t], true);
  h5::writeInt64(root, "initial_tblr", shapeOf({8}), feat.GetInitialTblr(), false);
  for (std::size_t c = 0; c < kCubeKinds.size(); ++c) {
    const arma::Cube<long long>& cube = (feat.*kRecordCubes[c])();
    // Each cube is flattened to C order and compressed.
    h5::writeInt64(root, kCubeKinds[c].name, shapeOf({cube.n_rows, cube.n_cols, cube.n_slices}), cOrder(cube), true);
  }
  if (record.truth) h5::writeInt64(root, "truth", shapeOf({8}), *record.truth, false);
  if (record.geometry) {
    const h5::Group group = h5::createGroup(root, "rays");
    writeScalar(group, "width", static_cast<long long>(record.geometry->width));
    writeScalar(group, "height", static_cast<long long>(record.geometry->height));
    writeFan(group, "first", record.geometry->rays.first);
    writeFan(group, "second", record.geometry->rays.second);
    // 0 for angle and 1 for plane, as readGeometry expects.
    writeScalar(group, "spacing", static_cast<long long>(record.geometry->rays.spacing == FanSpacing::angle ? 0 : 1));
  }
  if (record.camera) {
    const Camera& camera = *record.camera;
    const h5::Group group = h5::createGroup(root, "camera");
    h5::writeFloat64(group, "position", shapeOf({3}), camera.position);
    writeScalar(group, "pan", camera.pan);
    writeScalar(group, "tilt", camera.tilt);
    writeScalar(group, "focal", camera.focal);
    // roll is always written, so readCamera finds it in files written here.
    writeScalar(group, "roll", camera.roll);
    writeScalar(group, "width", static_cast<long long>(camera.width));
    writeScalar(group, "height", static_cast<long long>(camera.height));
  }
  if (record.labels) {
    const arma::Mat<unsigned char>& labels = *record.labels;
    // Armadillo vectorises column by column, and the columns of the transpose are the rows of
    // labels, so the result is in C order.
    h5::writeUint8(root, "labels", shapeOf({labels.n_rows, labels.n_cols}), arma::vectorise(labels.t()));
  }
  if (record.frame) {
    const arma::Cube<unsigned char>& frame = *record.frame;
    arma::Col<unsigned char> values(frame.n_elem);
    for (arma::uword y = 0; y < frame.n_rows; ++y)
      for (arma::uword x = 0; x < frame.n_cols; ++x)
        for (arma::uword c = 0; c < frame.n_slices; ++c) {
          values((y * frame.n_cols + x) * frame.n_slices + c) = frame(y, x, c);
        }
    h5::writeUint8(root, "frame", shapeOf({frame.n_rows, frame.n_cols, frame.n_slices}), values);
  }
  if (record.homography) {
    // The transpose puts the matrix in row-major (C) order, the same trick as for labels.
    h5::writeFloat64(root, "homography", shapeOf({3, 3}), arma::vectorise(arma::mat(record.homography->t())));
  }
  if (record.synthesis) {
    const Synthesis& synthesis = *record.synthesis;
    const h5::Group group = h5::createGroup(root, "synthesis");
    if (synthesis.seed) writeScalar(group, "seed", *synthesis.seed);
    writeScalar(group, "rays", synthesis.rays);
    writeScalar(group, "layouts", synthesis.layouts);
    writeScalar(group, "noise", synthesis.noise);
    writeScalar(group, "missing_lines", synthesis.missingLines);
    writeScalar(group, "blobs", synthesis.blobs);
    writeScalar(group, "margin", synthesis.margin);
    writeScalar(group, "view", static_cast<long long>(synthesis.view));
    writeScalar(group, "max_roll", synthesis.maxRoll);
    // presetCode cannot be empty here, because checkRecord refused unknown presets before
    // writeFile ran.
    writeScalar(group, "preset", *presetCode(synthesis.preset));
    writeScalar(group, "run_off", synthesis.runOff);
    writeScalar(group, "green_stands", synthesis.greenStands);
    writeScalar(group, "boards", static_cast<long long>(synthesis.boards ? 1 : 0));
  }
  // Flushing before root closes makes write errors throw inside writeRecord's try, where the file
  // is removed.
  h5::flush(root);
}

}  // namespace

double recordMemoryBytes(unsigned long long rows, unsigned long long cols) {
  // Nine 8-byte values per cell: 1000 x 1000 cells give 72e6 bytes, 0.072 GB.
  return 9.0 * 8.0 * static_cast<double>(rows) * static_cast<double>(cols);
}

Record loadRecord(const std::string& path, const MemoryLimit& memory) {
  // Only the first table's dataspace is read here, so the limit is checked before any table is
  // allocated.
  const auto [rows, cols] = recordTableShape(path);
  checkMemory(recordMemoryBytes(rows, cols), memory,
              path + ": a record of " + std::to_string(rows) + " x " + std::to_string(cols) + " cells");
  return loadRecord(path);
}

std::pair<unsigned long long, unsigned long long> recordTableShape(const std::string& path) {
  const h5::Group root = h5::openFile(path);
  // The grid shape is taken from the first table.
  const arma::uvec shape = h5::shapeOf(root, kRecordTables[0].name, 2);
  return {shape(0), shape(1)};
}

Record loadRecord(const std::string& path) {
  const h5::Group root = h5::openFile(path);
  const long long version = h5::readInt64Attribute(root, "format_version");
  // Versions outside 1..kRecordFormatVersion are refused before any dataset is read.
  if (version < kFirstFormatVersion || version > kRecordFormatVersion) {
    fail(path, "format_version",
         "version " + std::to_string(version) + " is not supported (this build reads " +
             std::to_string(kFirstFormatVersion) + " to " + std::to_string(kRecordFormatVersion) + ")");
  }
  Record record;
  ImageFeat& feat = record.feat;
  // Each table is read as counts and accumulated; accumulate reports bad counts against the
  // table's name.
  for (const RecordTable& table : kRecordTables) {
    (feat.*table.accumulator)() = accumulate(h5::readInt64(root, table.name, 2), path, table.name);
  }
  feat.GetInitialTblr() = h5::readInt64(root, "initial_tblr", 1).values;
  for (std::size_t c = 0; c < kCubeKinds.size(); ++c) {
    (feat.*kRecordCubes[c])() = cubeOf(h5::readInt64(root, kCubeKinds[c].name, 3));
  }
  // Optional parts are read only when their link exists; a part that is present but malformed
  // throws instead of being skipped.
  if (h5::has(root, "truth")) record.truth = h5::readInt64(root, "truth", 1).values;
  if (h5::has(root, "rays")) record.geometry = readGeometry(root, version);
  if (h5::has(root, "camera")) record.camera = readCamera(root);
  if (h5::has(root, "labels")) record.labels = readLabels(root, version);
  if (h5::has(root, "frame")) record.frame = readFrame(root, version);
  if (h5::has(root, "homography")) record.homography = readHomography(root);
  if (h5::has(root, "synthesis")) record.synthesis = readSynthesis(root);
  // Whole-record checks run after everything is read, so cross checks such as labels against the
  // rays' size see every part.
  checkRecord(record, path);
  return record;
}

void writeRecord(const std::string& path, const Record& record) {
  // The check runs before any file is created, so an invalid record leaves path untouched.
  checkRecord(record, path);
  std::vector<arma::Col<long long>> cells;
  for (const RecordTable& table : kRecordTables)
    cells.push_back(countsOfPrefixSums((readOnly(record.feat).*table.accumulator)(), path, table.name));
  bool created = false;
  try {
    writeFile(path, record, cells, created);
  } catch (...) {
    // Only a file this call created is removed, and the exception is rethrown unchanged.
    if (created) std::remove(path.c_str());
    throw;
  }
}

void writeRecordAtomically(const std::string& path, const Record& record) {
  // The record is written to the temporary path the callback receives, with writeRecord's checks
  // and cleanup.
  writeAtomicallyByName(path, [&](const std::string& temporary) { writeRecord(temporary, record); });
}

}  // namespace fieldpot
