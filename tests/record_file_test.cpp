// Record files: what is written comes back, files written by h5py read
// correctly (and ours in h5py), and every kind of bad file is refused with a
// message naming the file and the dataset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "featio/Hdf5.h"
#include "featio/RecordFile.h"
#include "geometry/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "search/Weights.h"
#include "geometry/FieldModel.h"
#include "geometry/RayGeometry.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace testsupport;

// The names are in the same order as tablesOf returns the tables, so index t names table t in
// traces and in the JSON that h5py dumps.
const char* const kTableNames[] = {"grass", "non_grass", "hor_lines", "ver_lines",
                                   "ellipsis", "circle", "field", "non_field"};

// Each test works in a directory of its own.
class RecordFile : public ScratchDirTest {};

// Cell counts of table t of the sample: 6 x 9 (rows x cols), every cell
// distinct, every count above 2^31 so that a 32-bit path anywhere shows.
arma::Mat<long long> sampleCells(arma::uword t) {
  // For example, table 7's cell (5, 8) holds 2^31 + 7005008. Values differ across tables too, so a
  // table read into the wrong slot shows.
  arma::Mat<long long> cells(6, 9);
  for (arma::uword i = 0; i < cells.n_rows; ++i)
    for (arma::uword j = 0; j < cells.n_cols; ++j)
      cells(i, j) = (1LL << 31) + static_cast<long long>(1000000 * t + 1000 * i + j);
  return cells;
}

// Cube entries that change differently along each axis: 0 (none) or one of
// the usable positions 2..n - 1 of n rays.
arma::Cube<long long> sampleCube(arma::uword rows, arma::uword cols, arma::uword slices, long long n,
                                 long long offset = 0) {
  // The value (i + 2j + 3k + offset) mod (n - 1) lies in 0..n-2; nonzero values are raised by one
  // into 2..n-1. For n = 6, residues 0..4 become 0, 2, 3, 4, 5.
  arma::Cube<long long> cube(rows, cols, slices);
  for (arma::uword i = 0; i < rows; ++i)
    for (arma::uword j = 0; j < cols; ++j)
      for (arma::uword k = 0; k < slices; ++k) {
        const long long v = (static_cast<long long>(i + 2 * j + 3 * k) + offset) % (n - 1);
        cube(i, j, k) = v > 0 ? v + 1 : 0;
      }
  return cube;
}

// Label image of the sample's 640 x 480 image: every class, no two
// neighbouring rows or columns alike.
arma::Mat<unsigned char> sampleLabels() {
  // Stepping x by one adds 7, which is 2 mod 5, so neighbouring columns always differ; stepping y
  // adds 3.
  arma::Mat<unsigned char> labels(480, 640);
  for (arma::uword y = 0; y < 480; ++y)
    for (arma::uword x = 0; x < 640; ++x) labels(y, x) = static_cast<unsigned char>((3 * y + 7 * x + x / 64) % 5);
  return labels;
}

// The sample image's frame: every channel of every pixel different from its
// neighbours', so that a transposed or channel-swapped copy shows.
arma::Cube<unsigned char> sampleFrame() {
  // The term 85c puts the three channels of a pixel 85 apart, so pixel (0, 0) holds 0, 85, 170.
  arma::Cube<unsigned char> frame(480, 640, 3);
  for (arma::uword y = 0; y < 480; ++y)
    for (arma::uword x = 0; x < 640; ++x)
      for (arma::uword c = 0; c < 3; ++c) frame(y, x, c) = static_cast<unsigned char>((5 * y + 3 * x + 85 * c + y / 32) % 256);
  return frame;
}

// Returns pointers into feat, valid only while feat lives, so callers can fill or compare the
// eight tables in one loop.
std::vector<arma::Mat<long long>*> tablesOf(ImageFeat& feat) {
  return {&feat.GetGrassAccum(),   &feat.GetNonGrassAccum(), &feat.GetVpHorLinesAccum(), &feat.GetVpVerLinesAccum(),
          &feat.GetEllipsisAccum(), &feat.GetCircleAccum(),   &feat.GetFieldAccum(),      &feat.GetNonFieldAccum()};
}

std::vector<arma::Cube<long long>*> cubesOf(ImageFeat& feat) {
  // The order, horizontal, vertical and then their ellipsis variants, matches cubeNames in
  // H5pyReadsAFileWrittenHere.
  return {&feat.GetHorRayPos(), &feat.GetVerRayPos(), &feat.GetHorRayPosEllipsis(), &feat.GetVerRayPosEllipsis()};
}

// Grid 6 x 9 (usable positions 2..5 and 2..8); top 2..3 (2 positions),
// bottom 3..5 (3), left 2..6 (5), right 5..8 (4): every cube non-square, no
// two sides alike.
Record sampleRecord(bool withExtras = true) {
  // Tables hold prefix sums of sampleCells, as the accumulators must. The horizontal cubes are 2 x
  // 3 (top and bottom positions) with 4 slices and n = 6 for the 6-row grid. The vertical ones are
  // 5 x 4 (left and right) with 5 and 8 slices and n = 9 for the 9 columns. Those slice counts are
  // the ones the writer and loader check, and distinct offsets keep the cubes apart.
  Record record;
  ImageFeat& feat = record.feat;
  const std::vector<arma::Mat<long long>*> tables = tablesOf(feat);
  for (arma::uword t = 0; t < tables.size(); ++t) *tables[t] = prefixSums(sampleCells(t));
  feat.GetInitialTblr() = {2, 3, 3, 5, 2, 6, 5, 8};
  feat.GetHorRayPos() = sampleCube(2, 3, 4, 6);
  feat.GetVerRayPos() = sampleCube(5, 4, 5, 9, 1);
  feat.GetHorRayPosEllipsis() = sampleCube(2, 3, 4, 6, 2);
  feat.GetVerRayPosEllipsis() = sampleCube(5, 4, 8, 9, 3);
  // Without extras the record has only its features, so OptionalPartsStayAbsent can check that
  // absent parts stay absent.
  if (!withExtras) return record;
  record.truth = arma::Col<long long>{3, 3, 5, 5, 3, 3, 7, 7};
  ImageGeometry geometry;
  // Fans of the field's plane, every value distinct and exact in binary.
  geometry.rays.first = RayFan{arma::vec3{-812.25, 233.5, 1.0}, arma::vec3{0.125, -0.5, 3.75},
                               arma::vec3{0.0078125, 1.0, -2.5}, arma::vec{-3.5, -1.25, 0.0, 0.75, 2.5, 9.125}, 6};
  geometry.rays.second =
      RayFan{arma::vec3{402.75, -1999.5, 0.5}, arma::vec3{-1.0, 0.25, 6.5}, arma::vec3{0.03125, -0.75, 1.5},
             arma::vec{-40.5, -20.25, -10.125, -5.0, 0.0, 1.5, 3.25, 17.0, 101.75}, 9};
  // Plane spacing makes the file a current one with coordinates per ray; putOldFans later turns it
  // into the angle-spaced form.
  geometry.rays.spacing = FanSpacing::plane;
  geometry.width = 640;
  geometry.height = 480;
  record.geometry = geometry;
  Camera camera;
  camera.position = {31.5, -42.25, 17.75};
  camera.pan = 0.375;
  camera.tilt = 0.5625;
  camera.focal = 812.5;
  camera.roll = -0.03125;
  // The camera's size must match the geometry's 640 x 480; the loader refuses a camera of another
  // size.
  camera.width = 640;
  camera.height = 480;
  record.camera = camera;
  record.labels = sampleLabels();
  record.frame = sampleFrame();
  // Every entry distinct and none a round number, so that a transposed or
  // rounded copy shows.
  record.homography = arma::mat33{{21.125, 6.1875, -290.0625}, {-1.015625, -4.875, 737.25}, {0.0034375, 0.0164375, 1.0}};
  Synthesis synthesis;
  // 4294967295 is 2^32 - 1, the largest seed the writer accepts; 2^32 is refused as past 32 bits.
  synthesis.seed = 4294967295LL;
  synthesis.rays = 6;
  synthesis.layouts = 2500.5;
  synthesis.noise = 0.015625;
  synthesis.missingLines = 0.25;
  synthesis.blobs = 7;
  synthesis.margin = 0.375;
  // A wide view needs a seed, so this record keeps one; the spoiling cases delete it to get the
  // refusal.
  synthesis.view = ViewKind::wide;
  synthesis.maxRoll = 0.0625;
  synthesis.preset = "hard";
  synthesis.runOff = 3.5;
  synthesis.greenStands = 12.25;
  synthesis.boards = true;
  record.synthesis = synthesis;
  return record;
}

// ASSERT inside a void helper returns from the helper only; it stops at the first differing cell
// so a shifted table reports once, not for every cell.
void expectSameMatrix(const arma::Mat<long long>& a, const arma::Mat<long long>& b) {
  ASSERT_EQ(a.n_rows, b.n_rows);
  ASSERT_EQ(a.n_cols, b.n_cols);
  for (arma::uword i = 0; i < a.n_rows; ++i)
    for (arma::uword j = 0; j < a.n_cols; ++j) ASSERT_EQ(a(i, j), b(i, j)) << "at (" << i << ", " << j << ")";
}

void expectSameCube(const arma::Cube<long long>& a, const arma::Cube<long long>& b) {
  ASSERT_EQ(a.n_rows, b.n_rows);
  ASSERT_EQ(a.n_cols, b.n_cols);
  ASSERT_EQ(a.n_slices, b.n_slices);
  for (arma::uword i = 0; i < a.n_rows; ++i)
    for (arma::uword j = 0; j < a.n_cols; ++j)
      for (arma::uword k = 0; k < a.n_slices; ++k)
        ASSERT_EQ(a(i, j, k), b(i, j, k)) << "at (" << i << ", " << j << ", " << k << ")";
}

// Every value of the fan, bit for bit.
void expectSameFan(const RayFan& a, const RayFan& b) {
  // The three homogeneous 3-vectors and the coordinates go through sameBits rather than ==.
  for (arma::uword k = 0; k < 3; ++k) {
    EXPECT_TRUE(sameBits(a.vp(k), b.vp(k))) << k;
    EXPECT_TRUE(sameBits(a.base(k), b.base(k))) << k;
    EXPECT_TRUE(sameBits(a.horizon(k), b.horizon(k))) << k;
  }
  EXPECT_EQ(a.count, b.count);
  ASSERT_EQ(a.coordinates.n_elem, b.coordinates.n_elem);
  for (arma::uword k = 0; k < a.coordinates.n_elem; ++k) EXPECT_TRUE(sameBits(a.coordinates(k), b.coordinates(k))) << k;
}

// Cell counts behind an accumulator of inclusive prefix sums.
arma::Mat<long long> cellsOf(const arma::Mat<long long>& sums) {
  // Inverts the inclusive 2-D prefix sum; terms off the grid count as 0. For cells 1 2 / 3 4 the
  // sums are 1 3 / 4 10, and cell (1, 1) = 10 - 3 - 4 + 1 = 4.
  arma::Mat<long long> cells(sums.n_rows, sums.n_cols);
  for (arma::uword i = 0; i < sums.n_rows; ++i)
    for (arma::uword j = 0; j < sums.n_cols; ++j)
      cells(i, j) = sums(i, j) - (i > 0 ? sums(i - 1, j) : 0) - (j > 0 ? sums(i, j - 1) : 0) +
                    (i > 0 && j > 0 ? sums(i - 1, j - 1) : 0);
  return cells;
}

TEST_F(RecordFile, RoundTripKeepsEveryMemberExactly) {
  // dir_ comes from ScratchDirTest, so every test writes into a directory of its own.
  const std::string path = dir_ + "sample.h5";
  Record written = sampleRecord();
  writeRecord(path, written);
  Record read = loadRecord(path);

  const std::vector<arma::Mat<long long>*> writtenTables = tablesOf(written.feat);
  const std::vector<arma::Mat<long long>*> readTables = tablesOf(read.feat);
  for (std::size_t t = 0; t < writtenTables.size(); ++t) {
    SCOPED_TRACE(kTableNames[t]);
    expectSameMatrix(*readTables[t], *writtenTables[t]);
  }
  const std::vector<arma::Cube<long long>*> writtenCubes = cubesOf(written.feat);
  const std::vector<arma::Cube<long long>*> readCubes = cubesOf(read.feat);
  for (std::size_t c = 0; c < writtenCubes.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "cube " << c);
    expectSameCube(*readCubes[c], *writtenCubes[c]);
  }
  EXPECT_TRUE(arma::all(read.feat.GetInitialTblr() == written.feat.GetInitialTblr()));

  ASSERT_TRUE(read.truth.has_value());
  EXPECT_TRUE(arma::all(*read.truth == *written.truth));
  ASSERT_TRUE(read.geometry.has_value());
  expectSameFan(read.geometry->rays.first, written.geometry->rays.first);
  expectSameFan(read.geometry->rays.second, written.geometry->rays.second);
  EXPECT_EQ(read.geometry->rays.spacing, FanSpacing::plane);
  EXPECT_EQ(read.geometry->width, 640);
  EXPECT_EQ(read.geometry->height, 480);
  ASSERT_TRUE(read.camera.has_value());
  EXPECT_TRUE(arma::all(read.camera->position == written.camera->position));
  EXPECT_EQ(read.camera->pan, written.camera->pan);
  EXPECT_EQ(read.camera->tilt, written.camera->tilt);
  EXPECT_EQ(read.camera->focal, written.camera->focal);
  EXPECT_EQ(read.camera->roll, -0.03125);
  EXPECT_EQ(read.camera->width, 640);
  EXPECT_EQ(read.camera->height, 480);
  ASSERT_TRUE(read.labels.has_value());
  ASSERT_EQ(read.labels->n_rows, 480u);
  ASSERT_EQ(read.labels->n_cols, 640u);
  // arma::all on a matrix gives one result per column; vectorise first makes it a single true or
  // false.
  EXPECT_TRUE(arma::all(arma::vectorise(*read.labels == sampleLabels())));
  ASSERT_TRUE(read.frame.has_value());
  ASSERT_EQ(read.frame->n_rows, 480u);
  ASSERT_EQ(read.frame->n_cols, 640u);
  ASSERT_EQ(read.frame->n_slices, 3u);
  EXPECT_TRUE(arma::all(arma::vectorise(*read.frame == sampleFrame())));
  ASSERT_TRUE(read.homography.has_value());
  for (arma::uword r = 0; r < 3; ++r)
    for (arma::uword c = 0; c < 3; ++c) EXPECT_EQ((*read.homography)(r, c), (*written.homography)(r, c));
  ASSERT_TRUE(read.synthesis.has_value());
  EXPECT_EQ(read.synthesis->seed, written.synthesis->seed);
  EXPECT_EQ(read.synthesis->rays, 6);
  EXPECT_EQ(read.synthesis->layouts, 2500.5);
  EXPECT_EQ(read.synthesis->noise, 0.015625);
  EXPECT_EQ(read.synthesis->missingLines, 0.25);
  EXPECT_EQ(read.synthesis->blobs, 7);
  EXPECT_EQ(read.synthesis->margin, 0.375);
  EXPECT_EQ(read.synthesis->view, ViewKind::wide);
  EXPECT_EQ(read.synthesis->maxRoll, 0.0625);
  EXPECT_EQ(read.synthesis->preset, "hard");
  EXPECT_EQ(read.synthesis->runOff, 3.5);
  EXPECT_EQ(read.synthesis->greenStands, 12.25);
  EXPECT_TRUE(read.synthesis->boards);

  // Every kind of view and preset reads back as written.
  for (std::size_t k = 0; k < kViewKindNames.size(); ++k) {
    // Casting k to ViewKind assumes the kinds are numbered 0 onward in the order of
    // kViewKindNames. The seed stays set throughout, so the views that need one are accepted.
    for (const char* preset : kPresetNames) {
      SCOPED_TRACE(std::string(kViewKindNames[k]) + ", " + preset);
      written.synthesis->view = static_cast<ViewKind>(k);
      written.synthesis->preset = preset;
      writeRecord(path, written);
      const Synthesis again = *loadRecord(path).synthesis;
      EXPECT_EQ(again.view, written.synthesis->view);
      EXPECT_EQ(again.preset, preset);
    }
  }

  // The default camera has no seed, and is a whole view.
  written.synthesis->seed.reset();
  // A whole view is the one kind the writer accepts without a seed; wide, close and partial views
  // without one are refused.
  written.synthesis->view = ViewKind::whole;
  writeRecord(path, written);
  EXPECT_FALSE(loadRecord(path).synthesis->seed.has_value());
}

TEST_F(RecordFile, OptionalPartsStayAbsent) {
  const std::string path = dir_ + "bare.h5";
  Record written = sampleRecord(false);
  // Every optional member was empty when written and must read back empty, not as a default-filled
  // value.
  writeRecord(path, written);
  const Record read = loadRecord(path);
  EXPECT_FALSE(read.truth.has_value());
  EXPECT_FALSE(read.geometry.has_value());
  EXPECT_FALSE(read.camera.has_value());
  EXPECT_FALSE(read.labels.has_value());
  EXPECT_FALSE(read.frame.has_value());
  EXPECT_FALSE(read.homography.has_value());
  EXPECT_FALSE(read.synthesis.has_value());
}

// Spoiling a valid file: each helper opens it for writing and changes one
// thing with the HDF5 library directly.

void deleteLink(hid_t file, const char* name) { ASSERT_GE(H5Ldelete(file, name, H5P_DEFAULT), 0) << name; }

// Replaces (or adds) dataset `name` with one of `type` and `dims`, holding
// `values` (int64) when given, else never written (it reads as zeros).
void putDataset(hid_t file, const char* name, hid_t type, const std::vector<hsize_t>& dims,
                const std::vector<long long>& values = {}, bool chunked = false) {
  // H5Dcreate2 fails on a name already in use, so an existing link is removed first.
  if (H5Lexists(file, name, H5P_DEFAULT) > 0) deleteLink(file, name);
  const h5::Id space(dims.empty() ? H5Screate(H5S_SCALAR)
                                  : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr));
  const h5::Id properties(H5Pcreate(H5P_DATASET_CREATE));
  // Chunks of 64 along every axis let the huge-table and memory cases declare shapes far beyond
  // the data ever written, while the file stays small.
  if (chunked) {
    std::vector<hsize_t> chunk(dims.size(), 64);
    H5Pset_chunk(properties.get(), static_cast<int>(chunk.size()), chunk.data());
  }
  const h5::Id links(H5Pcreate(H5P_LINK_CREATE));
  // Intermediate groups are created on the way, so a path such as synthesis/partial or
  // rays/first/count can be written even where a group along it is not there.
  H5Pset_create_intermediate_group(links.get(), 1);
  const h5::Id dataset(H5Dcreate2(file, name, type, space.get(), links.get(), properties.get(), H5P_DEFAULT));
  ASSERT_GE(dataset.get(), 0) << name;
  if (!values.empty()) {
    // The values are handed over as native long long; HDF5 converts them to the dataset's type,
    // int32, uint8 or big-endian included.
    ASSERT_GE(H5Dwrite(dataset.get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  }
}

void putDouble(hid_t file, const char* name, const std::vector<hsize_t>& dims, const std::vector<double>& values) {
  if (H5Lexists(file, name, H5P_DEFAULT) > 0) deleteLink(file, name);
  const h5::Id space(dims.empty() ? H5Screate(H5S_SCALAR)
                                  : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr));
  // Always contiguous little-endian float64 with default link properties, so the parent group must
  // already exist.
  const h5::Id dataset(H5Dcreate2(file, name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  ASSERT_GE(dataset.get(), 0) << name;
  ASSERT_GE(H5Dwrite(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
}

// Table t of the sample in C order, with one cell changed.
std::vector<long long> cellsWith(arma::uword t, arma::uword i, arma::uword j, long long value) {
  // Armadillo stores column by column while HDF5 expects row-major order, hence the explicit loop
  // over rows, then columns. The file holds per-cell counts, not sums: the loader sums them, as
  // the h5py test shows.
  arma::Mat<long long> cells = sampleCells(t);
  cells(i, j) = value;
  std::vector<long long> values;
  for (arma::uword r = 0; r < cells.n_rows; ++r)
    for (arma::uword c = 0; c < cells.n_cols; ++c) values.push_back(cells(r, c));
  return values;
}

void setVersion(hid_t file, long long version) {
  // H5Aopen needs the attribute to exist; the missing-version case deletes it with H5Adelete
  // instead.
  const h5::Id attribute(H5Aopen(file, "format_version", H5P_DEFAULT));
  ASSERT_GE(H5Awrite(attribute.get(), H5T_NATIVE_LLONG, &version), 0);
}

// The fans of files of version 3 and before, written here as those files
// held them: the finite vanishing point and rays evenly spaced in angle.
struct AngleFanData {
  // Old files hold the point as two image coordinates; a version 3 point of three entries is
  // refused.
  arma::vec2 vp;
  double firstAngle;
  double step;
  long long count;
};

// The sample's fans in the old form: both points outside the 640 x 480
// frame, above its horizon, rays spread over the frame.
const AngleFanData kOldFirst{{-812.25, 233.5}, -0.375, 0.0625, 6};
const AngleFanData kOldSecond{{402.75, -1999.5}, 1.25, 0.03125, 9};

// Replaces the fans of an open file by those of the old form and sets the
// version; putOldFans does it for the file at `path`.
void putOldFans(hid_t file, long long version, const AngleFanData& first = kOldFirst,
                const AngleFanData& second = kOldSecond) {
  // Each fan's current group is deleted and an empty one created, then filled with vp,
  // first_angle, step and count.
  for (const auto& [name, fan] : {std::pair<std::string, AngleFanData>{"rays/first", first}, {"rays/second", second}}) {
    deleteLink(file, name.c_str());
    H5Gclose(H5Gcreate2(file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    putDouble(file, (name + "/vp").c_str(), {2}, {fan.vp(0), fan.vp(1)});
    putDouble(file, (name + "/first_angle").c_str(), {}, {fan.firstAngle});
    putDouble(file, (name + "/step").c_str(), {}, {fan.step});
    putDataset(file, (name + "/count").c_str(), H5T_STD_I64LE, {}, {fan.count}, false);
  }
  // Old files have no spacing; in a version 4 file a missing spacing is refused, so this delete
  // belongs with the version change.
  deleteLink(file, "rays/spacing");
  setVersion(file, version);
}

void writeOldFans(const std::string& path, long long version) {
  // The file is opened for writing only for the rewrite; loadRecord reads the path after this
  // function returns.
  const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
  ASSERT_GE(file.get(), 0);
  putOldFans(file.get(), version);
}

// Line through vp at `angle` (image coordinates), as (a, b, c).
arma::vec3 lineAtAngle(const arma::vec2& vp, double angle) {
  // The line runs through vp with direction (cos a, sin a); (-sin a) x + (cos a) y + c vanishes at
  // vp by the choice of c.
  return arma::vec3{-std::sin(angle), std::cos(angle), std::sin(angle) * vp(0) - std::cos(angle) * vp(1)};
}

// Whether rays of `fan` at whole positions are the old fan's lines: ray k
// through vp at firstAngle + (k - 1) step.
void expectAngleFan(const RayFan& fan, const AngleFanData& old) {
  ASSERT_EQ(fan.count, old.count);
  for (long long k = 1; k <= old.count; ++k) {
    const arma::vec3 expected = arma::normalise(lineAtAngle(old.vp, old.firstAngle + static_cast<double>(k - 1) * old.step));
    const arma::vec3 line = arma::normalise(rayLine(fan, static_cast<double>(k)));
    // Two lines given as homogeneous 3-vectors are the same line when their normalised vectors are
    // parallel; the norm of the cross product tests that whatever the sign.
    EXPECT_LT(arma::norm(arma::cross(expected, line)), 1e-9) << k;
  }
}

// Files of older versions read as they were: version 1 without labels, the
// homography and the synthesis options, version 2 without the frame; their
// fans, spaced in angle, keep the lines of their whole positions.
TEST_F(RecordFile, ReadsVersionOneTwoAndThreeFiles) {
  for (const long long version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    const std::string path = dir_ + "old.h5";
    Record written = sampleRecord();
    // Parts that came with later versions are dropped before writing, since the loader refuses
    // labels in a version 1 file and a frame in a version 2 file.
    if (version < 3) written.frame.reset();
    if (version == 1) {
      written.labels.reset();
      written.homography.reset();
      written.synthesis.reset();
    }
    writeRecord(path, written);
    writeOldFans(path, version);
    Record read = loadRecord(path);
    expectSameMatrix(read.feat.GetCircleAccum(), written.feat.GetCircleAccum());
    // Rewriting the fans must not touch the cubes, so all four are compared with what was written.
    for (std::size_t c = 0; c < 4; ++c) expectSameCube(*cubesOf(read.feat)[c], *cubesOf(written.feat)[c]);
    ASSERT_TRUE(read.geometry.has_value());
    EXPECT_EQ(read.geometry->rays.spacing, FanSpacing::angle);
    EXPECT_EQ(read.geometry->width, 640);
    EXPECT_EQ(read.geometry->height, 480);
    expectAngleFan(read.geometry->rays.first, kOldFirst);
    expectAngleFan(read.geometry->rays.second, kOldSecond);
    // Numbered on the frame centre's side of the other point's horizon.
    for (const RayFan* fan : {&read.geometry->rays.first, &read.geometry->rays.second}) {
      EXPECT_GT(arma::dot(fan->horizon, arma::vec3{319.5, 239.5, 1.0}), 0.0);
      // fanProblem finds nothing wrong with the fans converted from the angle form.
      EXPECT_FALSE(fanProblem(*fan).has_value());
    }
    EXPECT_EQ(read.labels.has_value(), version >= 2);
    if (version >= 2) {
      EXPECT_TRUE(arma::all(arma::vectorise(*read.labels == sampleLabels())));
    }
    EXPECT_EQ(read.homography.has_value(), version >= 2);
    EXPECT_EQ(read.synthesis.has_value(), version >= 2);
    EXPECT_EQ(read.frame.has_value(), version == 3);
  }
}

// A version 3 file's tables are read as they were written, and a search on
// them finds what it finds on the record in memory.
TEST_F(RecordFile, AVersionThreeFileGivesTheSameAnswers) {
  SceneOptions options;
  options.rayCount = 30;
  options.minLayouts = 3000;
  // A generated scene of 30 rays gives tables on which the searches below have a real answer to
  // find.
  Record record = recordOf(makeScene(Camera{}, options));
  const std::string path = dir_ + "scene.h5";
  writeRecord(path, record);
  writeOldFans(path, 3);
  Record old = loadRecord(path);
  ASSERT_TRUE(old.geometry.has_value());
  EXPECT_EQ(old.geometry->rays.spacing, FanSpacing::angle);
  const std::vector<arma::Mat<long long>*> tables = tablesOf(record.feat);
  const std::vector<arma::Mat<long long>*> oldTables = tablesOf(old.feat);
  for (std::size_t t = 0; t < tables.size(); ++t) expectSameMatrix(*oldTables[t], *tables[t]);
  const SearchResult expected = BestFirstSearch(record.feat, fieldWeights()).Run();
  const SearchResult found = BestFirstSearch(old.feat, fieldWeights()).Run();
  // Both best-first runs must agree bit for bit; the exhaustive score only within kScoreTolerance,
  // while all three layouts must agree.
  const SearchResult exhaustive = ExhaustiveSearch(old.feat, fieldWeights()).Run();
  ASSERT_TRUE(expected.exact);
  ASSERT_TRUE(found.exact);
  EXPECT_TRUE(arma::all(found.layout == expected.layout)) << found.layout.t() << expected.layout.t();
  EXPECT_TRUE(sameBits(found.score, expected.score));
  EXPECT_TRUE(arma::all(exhaustive.layout == expected.layout));
  EXPECT_NEAR(exhaustive.score, expected.score, kScoreTolerance);
}

// A version 3 file's record, written again, is a version 4 file that reads
// back the same fans; a version 4 file read and written again is the same
// file, byte for byte.
TEST_F(RecordFile, VersionFourRoundTripsBitForBit) {
  const std::string first = dir_ + "first.h5";
  const std::string second = dir_ + "second.h5";
  writeRecord(first, sampleRecord());
  writeRecord(second, loadRecord(first));
  // Reads the whole file as bytes through istreambuf_iterator, so the two files can be compared as
  // strings.
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_FALSE(bytes(first).empty());
  // Equal bytes show that writing the loaded record reproduces the file exactly, with nothing that
  // changes from one write to the next.
  EXPECT_TRUE(bytes(first) == bytes(second));

  // Turning the first file into version 3 and writing it again keeps the angle spacing and every
  // fan value bit for bit.
  writeOldFans(first, 3);
  const Record old = loadRecord(first);
  writeRecord(second, old);
  const Record again = loadRecord(second);
  EXPECT_EQ(again.geometry->rays.spacing, FanSpacing::angle);
  expectSameFan(again.geometry->rays.first, old.geometry->rays.first);
  expectSameFan(again.geometry->rays.second, old.geometry->rays.second);
}

// A frame of one colour takes a small part of its 921600 bytes, and flat
// labels of their 307200: they are stored compressed.
TEST_F(RecordFile, FramesAndLabelsAreStoredCompressed) {
  Record record = sampleRecord();
  // Flat data compresses well, so the size difference each part adds measures its stored size.
  record.frame->fill(90);
  record.labels->fill(1);
  writeRecord(dir_ + "flat.h5", record);
  record.frame.reset();
  writeRecord(dir_ + "without-frame.h5", record);
  record.labels.reset();
  writeRecord(dir_ + "bare.h5", record);
  const auto size = [&](const char* name) {
    return static_cast<double>(std::filesystem::file_size(dir_ + name));
  };
  // The bounds are 921600 / 50 = 18432 bytes for the frame and 307200 / 50 = 6144 bytes for the
  // labels.
  EXPECT_LT(size("flat.h5") - size("without-frame.h5"), 640 * 480 * 3 / 50.0);
  EXPECT_LT(size("without-frame.h5") - size("bare.h5"), 640 * 480 / 50.0);
  // The filters are HDF5's own, which any reader decodes.
  const h5::Id file(H5Fopen((dir_ + "flat.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  for (const char* name : {"frame", "labels"}) {
    SCOPED_TRACE(name);
    const h5::Id dataset(H5Dopen2(file.get(), name, H5P_DEFAULT));
    const h5::Id properties(H5Dget_create_plist(dataset.get()));
    // HDF5 applies filters only to chunked datasets, so the chunked layout is checked first.
    EXPECT_EQ(H5Pget_layout(properties.get()), H5D_CHUNKED);
    unsigned flags = 0;
    std::size_t count = 0;
    // H5Pget_filter_by_id2 returns a negative value when the deflate filter is not in the
    // dataset's pipeline.
    EXPECT_GE(H5Pget_filter_by_id2(properties.get(), H5Z_FILTER_DEFLATE, &flags, &count, nullptr, 0, nullptr, nullptr),
              0);
  }
  const Record read = loadRecord(dir_ + "flat.h5");
  ASSERT_TRUE(read.frame.has_value());
  EXPECT_TRUE(arma::all(arma::vectorise(*read.frame == 90)));
}

TEST_F(RecordFile, SumsCountsUpToTheLargestTotal) {
  // Cells (0, 0) and (5, 8) hold 2^62 - 1 and 2^62, the rest nothing: every
  // sum is 2^62 - 1 but the grand total, 2^63 - 1.
  const std::string path = dir_ + "large.h5";
  const long long half = std::numeric_limits<long long>::max() / 2;
  Record record = sampleRecord(false);
  arma::Mat<long long> sums(6, 9);
  sums.fill(half);
  sums(5, 8) = std::numeric_limits<long long>::max();
  // The writer stores the cells behind these sums, and the loader sums them again on reading.
  for (arma::Mat<long long>* table : tablesOf(record.feat)) *table = sums;
  writeRecord(path, record);
  Record read = loadRecord(path);
  // Reading back exactly 2^63 - 1 shows that the sums may reach that limit; only a sum past it, as
  // in the counts-past-64-bits case, is refused.
  EXPECT_EQ(read.feat.GetFieldAccum()(5, 8), std::numeric_limits<long long>::max());
  EXPECT_EQ(read.feat.GetFieldAccum()(4, 8), half);
}

// Runs a Python script with Debian's python3 (and its h5py); returns its
// standard output. Skips the test, visibly, where h5py is not installed.
bool h5pyAvailable() { return runProgram("/usr/bin/python3 -c 'import h5py'").status == 0; }

// The script is written into dir, and runProgram is given dir, where a script's relative output
// path lands (the README example's image.h5). A failure is reported with the script's standard
// error, but the output is still returned.
std::string runPython(const std::string& dir, const std::string& script, const std::string& argument) {
  const std::string scriptPath = dir + "script.py";
  std::ofstream(scriptPath) << script;
  const std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + argument + "'";
  const ProgramResult r = runProgram(command, dir);
  EXPECT_EQ(r.status, 0) << "python failed: " << command << "\n" << r.err;
  return r.out;
}

// Tables 4 x 6 with cell [i, j] of table t = 2^33 + 1000 t + 10 i + j; top
// 2..3, bottom 2..4, left 2..4, right 3..6; cube entry [i, j, k] = (i + 2 j +
// 3 k) % (n + 1) for n = 4 rows (first fan) or 6 columns (second).
const char kH5pyWriter[] = R"(
import sys
import h5py
import numpy as np

names = ["grass", "non_grass", "hor_lines", "ver_lines", "ellipsis", "circle", "field", "non_field"]
i, j = np.indices((5, 7))
with h5py.File(sys.argv[1], "w") as f:
    f.attrs["format_version"] = 1
    for t, name in enumerate(names):
        f.create_dataset(name, data=2**33 + 1000 * t + 10 * i + j, compression="gzip")
    f["initial_tblr"] = np.array([2, 3, 2, 4, 2, 4, 3, 6])
    for name, shape, n in [("hor_ray_pos", (2, 3, 4), 5), ("ver_ray_pos", (3, 4, 5), 7),
                           ("hor_ray_pos_ellipsis", (2, 3, 4), 5), ("ver_ray_pos_ellipsis", (3, 4, 8), 7)]:
        a, b, c = np.indices(shape)
        v = (a + 2 * b + 3 * c) % (n - 1)
        f[name] = np.where(v > 0, v + 1, 0)
    f["truth"] = np.array([2, 2, 4, 4, 3, 3, 5, 5])
    for fan, vp, count in [("first", [-700.5, 120.25], 5), ("second", [300.0, -1500.75], 7)]:
        f[f"rays/{fan}/vp"] = np.array(vp)
        f[f"rays/{fan}/first_angle"] = 0.5
        f[f"rays/{fan}/step"] = -0.015625
        f[f"rays/{fan}/count"] = count
    f["rays/width"] = 320
    f["rays/height"] = 200
)";

TEST_F(RecordFile, ReadsAFileWrittenByH5py) {
  // Skipping instead of failing keeps machines without h5py green while the skip message says why.
  if (!h5pyAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import h5py: python3-h5py is not installed";
  runPython(dir_, kH5pyWriter, dir_ + "h5py.h5");
  Record record = loadRecord(dir_ + "h5py.h5");

  const std::vector<arma::Mat<long long>*> tables = tablesOf(record.feat);
  for (arma::uword t = 0; t < tables.size(); ++t) {
    SCOPED_TRACE(kTableNames[t]);
    arma::Mat<long long> cells(5, 7);
    for (arma::uword i = 0; i < 5; ++i)
      for (arma::uword j = 0; j < 7; ++j) cells(i, j) = (1LL << 33) + static_cast<long long>(1000 * t + 10 * i + j);
    // The h5py file holds raw counts, and the loader turns them into the prefix sums held in
    // memory.
    expectSameMatrix(*tables[t], prefixSums(cells));
  }
  const arma::uword shapes[4][3] = {{2, 3, 4}, {3, 4, 5}, {2, 3, 4}, {3, 4, 8}};
  // These are the n values of the Python writer, so sampleCube reproduces its cubes: values mod 4
  // for the horizontal cubes, mod 6 for the vertical.
  const long long extents[4] = {5, 7, 5, 7};
  const std::vector<arma::Cube<long long>*> cubes = cubesOf(record.feat);
  for (std::size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(testing::Message() << "cube " << c);
    expectSameCube(*cubes[c], sampleCube(shapes[c][0], shapes[c][1], shapes[c][2], extents[c]));
  }
  EXPECT_TRUE(arma::all(record.feat.GetInitialTblr() == arma::Col<long long>{2, 3, 2, 4, 2, 4, 3, 6}));
  ASSERT_TRUE(record.truth.has_value());
  EXPECT_TRUE(arma::all(*record.truth == arma::Col<long long>{2, 2, 4, 4, 3, 3, 5, 5}));
  ASSERT_TRUE(record.geometry.has_value());
  // The old fans: the line through each point at 0.5 - 0.015625 (k - 1).
  EXPECT_EQ(record.geometry->rays.spacing, FanSpacing::angle);
  // The h5py file is version 1 with angle-spaced fans; both start at 0.5 and step -0.015625.
  expectAngleFan(record.geometry->rays.first, AngleFanData{{-700.5, 120.25}, 0.5, -0.015625, 5});
  expectAngleFan(record.geometry->rays.second, AngleFanData{{300.0, -1500.75}, 0.5, -0.015625, 7});
  EXPECT_EQ(record.geometry->width, 320);
  EXPECT_EQ(record.geometry->height, 200);
  // The Python writer makes no camera group, so none is read.
  EXPECT_FALSE(record.camera.has_value());
}

// The h5py file above as version 2, with a 320 x 200 label image: in gzip
// and shuffled chunks of 64 x 96 (edge chunks reach past it) in the file
// named, plainly in a second file beside it. Label [y, x] is (7 y + 3 x) % 5.
const std::string kH5pyLabelsWriter = std::string(kH5pyWriter) + R"(
y, x = np.indices((200, 320))
labels = ((7 * y + 3 * x) % 5).astype(np.uint8)
with h5py.File(sys.argv[1], "a") as f:
    f.attrs["format_version"] = 2
    f.create_dataset("labels", data=labels, chunks=(64, 96), compression="gzip", shuffle=True)
import shutil
shutil.copy(sys.argv[1], sys.argv[1] + ".plain.h5")
with h5py.File(sys.argv[1] + ".plain.h5", "a") as f:
    del f["labels"]
    f["labels"] = labels
)";

TEST_F(RecordFile, ReadsLabelsWrittenByH5py) {
  if (!h5pyAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import h5py: python3-h5py is not installed";
  runPython(dir_, kH5pyLabelsWriter, dir_ + "labels.h5");
  arma::Mat<unsigned char> expected(200, 320);
  for (arma::uword y = 0; y < 200; ++y)
    for (arma::uword x = 0; x < 320; ++x) expected(y, x) = static_cast<unsigned char>((7 * y + 3 * x) % 5);
  // The first file holds the labels gzip- and shuffle-compressed in 64 x 96 chunks that do not
  // divide 200 x 320; the second holds them contiguous.
  for (const std::string name : {"labels.h5", "labels.h5.plain.h5"}) {
    SCOPED_TRACE(name);
    const Record record = loadRecord(dir_ + name);
    ASSERT_TRUE(record.labels.has_value());
    ASSERT_EQ(record.labels->n_rows, 200u);
    ASSERT_EQ(record.labels->n_cols, 320u);
    EXPECT_TRUE(arma::all(arma::vectorise(*record.labels == expected)));
  }
}

// Prints every dataset of a file as JSON: name -> nested lists.
const char kH5pyDumper[] = R"(
import json
import sys
import h5py

with h5py.File(sys.argv[1], "r") as f:
    out = {"format_version": int(f.attrs["format_version"])}
    f.visititems(lambda name, obj: out.__setitem__(name, obj[()].tolist()) if isinstance(obj, h5py.Dataset) else None)
    for name in ("labels", "frame"):
        if name in f:
            d = f[name]
            out[name + " storage"] = [str(d.dtype), d.compression, d.shuffle]
print(json.dumps(out))
)";

TEST_F(RecordFile, H5pyReadsAFileWrittenHere) {
  if (!h5pyAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import h5py: python3-h5py is not installed";
  Record record = sampleRecord();
  writeRecord(dir_ + "ours.h5", record);
  // The dumped JSON maps each dataset path to nested lists in numpy's row-major order.
  const nlohmann::json seen = nlohmann::json::parse(runPython(dir_, kH5pyDumper, dir_ + "ours.h5"));

  EXPECT_EQ(seen["format_version"], kRecordFormatVersion);
  for (arma::uword t = 0; t < 8; ++t) {
    SCOPED_TRACE(kTableNames[t]);
    const arma::Mat<long long> cells = sampleCells(t);
    const nlohmann::json& table = seen[kTableNames[t]];
    ASSERT_EQ(table.size(), cells.n_rows);
    for (arma::uword i = 0; i < cells.n_rows; ++i) {
      ASSERT_EQ(table[i].size(), cells.n_cols);
      // The file holds the cells, not the sums in memory, so they are compared with sampleCells.
      for (arma::uword j = 0; j < cells.n_cols; ++j) EXPECT_EQ(table[i][j].get<long long>(), cells(i, j));
    }
  }
  const char* cubeNames[] = {"hor_ray_pos", "ver_ray_pos", "hor_ray_pos_ellipsis", "ver_ray_pos_ellipsis"};
  const std::vector<arma::Cube<long long>*> cubes = cubesOf(record.feat);
  for (std::size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(cubeNames[c]);
    const arma::Cube<long long>& cube = *cubes[c];
    const nlohmann::json& stored = seen[cubeNames[c]];
    ASSERT_EQ(stored.size(), cube.n_rows);
    ASSERT_EQ(stored[0].size(), cube.n_cols);
    ASSERT_EQ(stored[0][0].size(), cube.n_slices);
    for (arma::uword i = 0; i < cube.n_rows; ++i)
      for (arma::uword j = 0; j < cube.n_cols; ++j)
        for (arma::uword k = 0; k < cube.n_slices; ++k) EXPECT_EQ(stored[i][j][k].get<long long>(), cube(i, j, k));
  }
  EXPECT_EQ(seen["initial_tblr"], (std::vector<long long>{2, 3, 3, 5, 2, 6, 5, 8}));
  EXPECT_EQ(seen["truth"], (std::vector<long long>{3, 3, 5, 5, 3, 3, 7, 7}));
  EXPECT_EQ(seen["rays/first/vp"], (std::vector<double>{-812.25, 233.5, 1.0}));
  EXPECT_EQ(seen["rays/first/base"], (std::vector<double>{0.125, -0.5, 3.75}));
  EXPECT_EQ(seen["rays/second/horizon"], (std::vector<double>{0.03125, -0.75, 1.5}));
  EXPECT_EQ(seen["rays/second/coordinates"],
            (std::vector<double>{-40.5, -20.25, -10.125, -5.0, 0.0, 1.5, 3.25, 17.0, 101.75}));
  EXPECT_EQ(seen["rays/second/count"], 9);
  // 1 is the plane spacing, as the loader's "expected 0 (angle) or 1 (plane)" message numbers it.
  EXPECT_EQ(seen["rays/spacing"], 1);
  EXPECT_EQ(seen["rays/width"], 640);
  EXPECT_EQ(seen["camera/position"], (std::vector<double>{31.5, -42.25, 17.75}));
  EXPECT_EQ(seen["camera/focal"], 812.5);
  EXPECT_EQ(seen["camera/roll"], -0.03125);
  EXPECT_EQ(seen["camera/height"], 480);
  EXPECT_EQ(seen["labels storage"], nlohmann::json::parse(R"(["uint8", "gzip", true])"));
  const arma::Mat<unsigned char> labels = sampleLabels();
  const nlohmann::json& stored = seen["labels"];
  ASSERT_EQ(stored.size(), 480u);
  ASSERT_EQ(stored[0].size(), 640u);
  long long wrong = 0;
  for (arma::uword y = 0; y < 480; ++y)
    for (arma::uword x = 0; x < 640; ++x) wrong += stored[y][x].get<int>() != labels(y, x);
  EXPECT_EQ(wrong, 0);
  // The frame as numpy sees it: [y, x, channel].
  EXPECT_EQ(seen["frame storage"], nlohmann::json::parse(R"(["uint8", "gzip", true])"));
  const arma::Cube<unsigned char> frame = sampleFrame();
  const nlohmann::json& colours = seen["frame"];
  ASSERT_EQ(colours.size(), 480u);
  ASSERT_EQ(colours[0].size(), 640u);
  ASSERT_EQ(colours[0][0].size(), 3u);
  wrong = 0;
  for (arma::uword y = 0; y < 480; ++y)
    for (arma::uword x = 0; x < 640; ++x)
      for (arma::uword c = 0; c < 3; ++c) wrong += colours[y][x][c].get<int>() != frame(y, x, c);
  EXPECT_EQ(wrong, 0);
}

// The README's Python example: a distant view of the field. Its grass and
// field fill exactly the cells of its truth, and its cubes hold the field
// model's derived rays in the distant-camera limit, the nearest ray to
// p + c / L (q - p), computed here from geometry/FieldModel.h.
TEST_F(RecordFile, TheReadmePythonExampleDrawsItsTruthWithTheFieldModelsCubes) {
  if (!h5pyAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import h5py: python3-h5py is not installed";
  std::ifstream readme(FIELDPOT_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "cannot read README.md";
  std::stringstream text;
  text << readme.rdbuf();
  const std::string content = text.str();
  // The offset 10 used below is the length of "```python\n": three backticks, six letters and the
  // newline.
  const std::size_t start = content.find("```python\n");
  ASSERT_NE(start, std::string::npos) << "README.md has no python example";
  const std::size_t end = content.find("```", start + 10);
  ASSERT_NE(end, std::string::npos);
  // The empty argument is passed on unused by the script, which writes image.h5 in the scratch
  // directory where runPython runs it.
  runPython(dir_, content.substr(start + 10, end - start - 10), "");
  Record record = loadRecord(dir_ + "image.h5");
  ImageFeat& feat = record.feat;
  ASSERT_TRUE(record.truth.has_value());
  const arma::Col<long long>& truth = *record.truth;
  const arma::Col<long long>& tblr = feat.GetInitialTblr();
  for (arma::uword i = 0; i < 8; i += 2) {
    // Each truth entry must lie inside the search space's interval for its side, tblr(i) to tblr(i
    // + 1).
    EXPECT_GE(truth(i), tblr(i)) << "truth outside the search space, entry " << i;
    EXPECT_LE(truth(i), tblr(i + 1)) << "truth outside the search space, entry " << i;
  }

  // The grass and the field fill the truth's cells, rows t..b-1 and columns
  // l..r-1, and nothing else; the other two tables fill the rest of the
  // grid past row 0 and column 0, which hold nothing.
  const arma::Mat<long long> grass = cellsOf(feat.GetGrassAccum());
  // A truth layout holds one position per interval, so its even entries give the first row and
  // column of the field; the grass count there is the count each truth cell holds.
  const long long full = grass(static_cast<arma::uword>(truth(0)), static_cast<arma::uword>(truth(4)));
  EXPECT_GT(full, 0);
  const std::pair<const char*, arma::Mat<long long>> region[] = {{"grass", grass},
                                                                 {"field", cellsOf(feat.GetFieldAccum())}};
  const std::pair<const char*, arma::Mat<long long>> rest[] = {{"non_grass", cellsOf(feat.GetNonGrassAccum())},
                                                               {"non_field", cellsOf(feat.GetNonFieldAccum())}};
  for (arma::uword i = 0; i < grass.n_rows; ++i)
    for (arma::uword j = 0; j < grass.n_cols; ++j) {
      // Cells in rows truth(0)..truth(2) - 1 and columns truth(4)..truth(6) - 1 hold full; all
      // others hold 0.
      const long long in = static_cast<long long>(i) >= truth(0) && static_cast<long long>(i) < truth(2) &&
                                   static_cast<long long>(j) >= truth(4) && static_cast<long long>(j) < truth(6)
                               ? full
                               : 0;
      // The complement tables hold full wherever the region tables hold 0, except on row 0 and
      // column 0, which hold nothing.
      const long long out = i > 0 && j > 0 ? full - in : 0;
      for (const auto& [name, cells] : region) ASSERT_EQ(cells(i, j), in) << name << " at " << i << ", " << j;
      for (const auto& [name, cells] : rest) ASSERT_EQ(cells(i, j), out) << name << " at " << i << ", " << j;
    }

  struct Derived {
    const char* name;
    const arma::Cube<long long>& cube;
    // 0 selects tblr(0) and tblr(2), the top and bottom origins; 4 selects tblr(4) and tblr(6),
    // left and right, as the ray lookups use them.
    arma::uword first;  // tblr entry of the first boundary interval
    std::vector<double> metres;
    double length;
  };
  // Copies a field coordinate container into a vector of doubles, so all four cubes share one
  // Derived type.
  const auto metres = [](const auto& coordinates) { return std::vector<double>(coordinates.begin(), coordinates.end()); };
  const Derived cubes[] = {
      {"hor_ray_pos", feat.GetHorRayPos(), 0, metres(field::kRows), field::kWidth},
      {"ver_ray_pos", feat.GetVerRayPos(), 4, metres(field::kColumns), field::kLength},
      {"hor_ray_pos_ellipsis", feat.GetHorRayPosEllipsis(), 0, metres(field::kRingRows), field::kWidth},
      {"ver_ray_pos_ellipsis", feat.GetVerRayPosEllipsis(), 4, metres(field::kRingColumns), field::kLength},
  };
  for (const Derived& c : cubes) {
    SCOPED_TRACE(c.name);
    // One slice per field coordinate: slice k is the ray at coordinate metres[k] across the
    // length.
    ASSERT_EQ(c.cube.n_slices, c.metres.size());
    for (arma::uword i = 0; i < c.cube.n_rows; ++i)
      for (arma::uword j = 0; j < c.cube.n_cols; ++j)
        for (arma::uword k = 0; k < c.cube.n_slices; ++k) {
          const double p = static_cast<double>(tblr(c.first) + static_cast<long long>(i));
          const double q = static_cast<double>(tblr(c.first + 2) + static_cast<long long>(j));
          // For example, p = 3, q = 7 and metres[k] / length = 0.25 give round(3 + 0.25 * 4) = 4.
          ASSERT_EQ(c.cube(i, j, k), std::llround(p + c.metres[k] / c.length * (q - p)))
              << "at [" << i << ", " << j << ", " << k << "]";
        }
  }
}

// spoil changes one thing in a file already open for writing; message is what loadRecord puts
// after the path and ": ".
struct Spoil {
  const char* what;
  std::function<void(hid_t)> spoil;
  const char* message;  // after "<file>: "
};

TEST_F(RecordFile, RefusesEveryKindOfBadFileNamingFileAndDataset) {
  const std::vector<hsize_t> grid{6, 9};
  // The cases cover, in turn, links that are missing, the version, the type, rank and shape of
  // each dataset, bad contents, fan checks of both forms, link kinds, labels, frame and synthesis
  // options.
  const Spoil cases[] = {
      {"missing table", [](hid_t f) { deleteLink(f, "circle"); }, "circle: missing"},
      {"missing cube", [](hid_t f) { deleteLink(f, "ver_ray_pos_ellipsis"); }, "ver_ray_pos_ellipsis: missing"},
      {"missing tblr", [](hid_t f) { deleteLink(f, "initial_tblr"); }, "initial_tblr: missing"},
      {"missing version", [](hid_t f) { H5Adelete(f, "format_version"); }, "format_version: missing"},
      {"newer version", [](hid_t f) { setVersion(f, 5); },
       "format_version: version 5 is not supported (this build reads 1 to 4)"},
      {"version 0", [](hid_t f) { setVersion(f, 0); },
       "format_version: version 0 is not supported (this build reads 1 to 4)"},
      {"float table", [&](hid_t f) { putDataset(f, "grass", H5T_IEEE_F64LE, grid); },
       "grass: expected int64, got float64"},
      {"int32 table", [&](hid_t f) { putDataset(f, "hor_lines", H5T_STD_I32LE, grid); },
       "hor_lines: expected int64, got int32"},
      {"uint64 table", [&](hid_t f) { putDataset(f, "field", H5T_STD_U64LE, grid); },
       "field: expected int64, got uint64"},
      {"string truth", [](hid_t f) { putDataset(f, "truth", H5T_C_S1, {8}); }, "truth: expected int64, got a string"},
      {"flat table", [](hid_t f) { putDataset(f, "non_grass", H5T_STD_I64LE, {54}); },
       "non_grass: expected 2 dimensions, got 1 dimension"},
      {"tblr of rank 2", [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {2, 4}); },
       "initial_tblr: expected 1 dimension, got 2 dimensions"},
      {"scalar as a vector", [](hid_t f) { putDataset(f, "rays/first/count", H5T_STD_I64LE, {1}, {6}); },
       "rays/first/count: expected a scalar, got 1 dimension"},
      {"table of another shape", [](hid_t f) { putDataset(f, "ellipsis", H5T_STD_I64LE, {6, 8}); },
       "ellipsis: shape (6, 8) disagrees with grass (6, 9)"},
      {"transposed table", [](hid_t f) { putDataset(f, "non_field", H5T_STD_I64LE, {9, 6}); },
       "non_field: shape (9, 6) disagrees with grass (6, 9)"},
      {"empty tables", [](hid_t f) {
         // All eight tables are replaced so their shapes still agree, and emptiness is what fails;
         // grass, the reference table, is named.
         for (const char* name : kTableNames) putDataset(f, name, H5T_STD_I64LE, {0, 9});
       },
       "grass: empty, shape (0, 9)"},
      {"cube of 4 slices for 5", [](hid_t f) { putDataset(f, "ver_ray_pos", H5T_STD_I64LE, {5, 4, 4}); },
       "ver_ray_pos: expected 5 slices, got 4"},
      {"cube of 8 slices for 4", [](hid_t f) { putDataset(f, "hor_ray_pos_ellipsis", H5T_STD_I64LE, {2, 3, 8}); },
       "hor_ray_pos_ellipsis: expected 4 slices, got 8"},
      {"cube too short", [](hid_t f) { putDataset(f, "hor_ray_pos", H5T_STD_I64LE, {1, 3, 4}); },
       "hor_ray_pos: shape (1, 3, 4) does not fit initial_tblr, whose top and bottom intervals hold 2 and 3 "
       "positions"},
      {"cube transposed", [](hid_t f) { putDataset(f, "ver_ray_pos_ellipsis", H5T_STD_I64LE, {4, 5, 8}); },
       "ver_ray_pos_ellipsis: shape (4, 5, 8) does not fit initial_tblr, whose left and right intervals hold 5 "
       "and 4 positions"},
      {"cube entry past the grid",
       [](hid_t f) {
         // (1 * 3 + 2) * 4 + 3 = 23 is the row-major index of [1, 2, 3] in a 2 x 3 x 4 cube; 6 is
         // past the 6-row grid's usable 2..5.
         std::vector<long long> values(2 * 3 * 4, 2);
         values[(1 * 3 + 2) * 4 + 3] = 6;
         putDataset(f, "hor_ray_pos", H5T_STD_I64LE, {2, 3, 4}, values);
       },
       "hor_ray_pos: entry 6 at [1, 2, 3] is no usable ray position (0 for none, else 2..5)"},
      {"cube entry at the first ray",
       [](hid_t f) {
         // (2 * 4 + 1) * 8 + 5 = 77 is [2, 1, 5] in 5 x 4 x 8; 1 is the first ray, outside the
         // usable range.
         std::vector<long long> values(5 * 4 * 8, 0);
         values[(2 * 4 + 1) * 8 + 5] = 1;
         putDataset(f, "ver_ray_pos_ellipsis", H5T_STD_I64LE, {5, 4, 8}, values);
       },
       "ver_ray_pos_ellipsis: entry 1 at [2, 1, 5] is no usable ray position (0 for none, else 2..8)"},
      {"negative cube entry",
       [](hid_t f) {
         std::vector<long long> values(5 * 4 * 5, 0);
         // The last entry of a 5 x 4 x 5 cube is [4, 3, 4]; usable positions run 2..8 because the
         // grid has 9 columns.
         values.back() = -1;
         putDataset(f, "ver_ray_pos", H5T_STD_I64LE, {5, 4, 5}, values);
       },
       "ver_ray_pos: entry -1 at [4, 3, 4] is no usable ray position (0 for none, else 2..8)"},
      {"tblr of 7 entries", [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {7}, {2, 3, 3, 5, 2, 6, 5}); },
       "initial_tblr: expected 8 entries, got 7"},
      {"reversed interval",
       [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {8}, {2, 3, 5, 3, 2, 6, 5, 8}); },
       "initial_tblr: the bottom interval 5..3 is reversed"},
      {"tblr at the last ray",
       [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {8}, {2, 3, 3, 5, 2, 6, 5, 9}); },
       "initial_tblr: entry 7 (last right ray) is 9, outside the usable positions 2..8"},
      {"tblr at the first ray",
       [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {8}, {2, 3, 3, 6, 2, 6, 5, 8}); },
       "initial_tblr: entry 3 (last bottom ray) is 6, outside the usable positions 2..5"},
      {"tblr at position 0",
       [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {8}, {0, 3, 3, 5, 2, 6, 5, 8}); },
       "initial_tblr: entry 0 (first top ray) is 0, outside the usable positions 2..5"},
      {"tblr without a proper layout",
       [](hid_t f) { putDataset(f, "initial_tblr", H5T_STD_I64LE, {8}, {2, 3, 3, 5, 5, 6, 2, 5}); },
       "initial_tblr: holds no layout with top < bottom and left < right"},
      {"negative count", [&](hid_t f) { putDataset(f, "grass", H5T_STD_I64LE, grid, cellsWith(0, 2, 7, -5)); },
       "grass: negative count -5 at [2, 7]"},
      {"counts past 64 bits",
       [&](hid_t f) {
         // Cell (5, 8) set to 2^63 - 6, added to the other cells, each above 2^31, carries the sum
         // past 2^63 - 1.
         putDataset(f, "non_field", H5T_STD_I64LE, grid, cellsWith(7, 5, 8, std::numeric_limits<long long>::max() - 5));
       },
       "non_field: the counts sum past 2^63 - 1"},
      {"truth of 4 entries", [](hid_t f) { putDataset(f, "truth", H5T_STD_I64LE, {4}, {3, 3, 5, 5}); },
       "truth: expected 8 entries, got 4"},
      {"truth not a layout",
       [](hid_t f) { putDataset(f, "truth", H5T_STD_I64LE, {8}, {3, 3, 5, 5, 3, 4, 7, 7}); },
       "truth: not a layout: the left interval 3..4 holds more than one position"},
      {"rays without a count", [](hid_t f) { deleteLink(f, "rays/second/count"); }, "rays/second/count: missing"},
      {"rays with one ray", [](hid_t f) { putDataset(f, "rays/first/count", H5T_STD_I64LE, {}, {1}); },
       "rays/first/count: 1 rays, expected at least 2"},
      {"decreasing coordinates",
       [](hid_t f) { putDouble(f, "rays/first/coordinates", {6}, {-3.5, -1.25, 0.75, 0.0, 2.5, 9.125}); },
       "rays/first/coordinates: coordinates do not increase"},
      {"a repeated coordinate",
       [](hid_t f) { putDouble(f, "rays/first/coordinates", {6}, {-3.5, -1.25, 0.0, 0.0, 2.5, 9.125}); },
       "rays/first/coordinates: coordinates do not increase"},
      {"coordinates one short",
       [](hid_t f) { putDouble(f, "rays/second/coordinates", {8}, {-40.5, -20.25, -10.125, -5, 0, 1.5, 3.25, 17}); },
       "rays/second/coordinates: expected 9 entries, got 8"},
      {"coordinates of another count", [](hid_t f) { putDataset(f, "rays/first/count", H5T_STD_I64LE, {}, {7}); },
       "rays/first/coordinates: expected 7 entries, got 6"},
      {"a NaN coordinate",
       [](hid_t f) {
         // The NaN is placed between finite values, so no order check meets it at either end
         // first.
         putDouble(f, "rays/second/coordinates", {9}, {-40.5, -20.25, -10.125, -5, 0, NAN, 3.25, 17, 101.75});
       },
       "rays/second/coordinates: a coordinate is not finite"},
      {"an infinite coordinate",
       [](hid_t f) { putDouble(f, "rays/first/coordinates", {6}, {-3.5, -1.25, 0.0, 0.75, 2.5, INFINITY}); },
       "rays/first/coordinates: a coordinate is not finite"},
      {"rays without coordinates", [](hid_t f) { deleteLink(f, "rays/second/coordinates"); },
       "rays/second/coordinates: missing"},
      {"vanishing point not finite", [](hid_t f) { putDouble(f, "rays/first/vp", {3}, {NAN, 2, 1}); },
       "rays/first/vp: not finite"},
      {"zero vanishing point", [](hid_t f) { putDouble(f, "rays/second/vp", {3}, {0, 0, 0}); },
       "rays/second/vp: all zero, no point"},
      {"base not finite", [](hid_t f) { putDouble(f, "rays/second/base", {3}, {1, -INFINITY, 1}); },
       "rays/second/base: not finite"},
      {"zero horizon", [](hid_t f) { putDouble(f, "rays/second/horizon", {3}, {0, 0, 0}); },
       "rays/second/horizon: all zero, no line"},
      {"vanishing point of 2 entries", [](hid_t f) { putDouble(f, "rays/first/vp", {2}, {1, 2}); },
       "rays/first/vp: expected 3 entries, got 2"},
      {"base of 4 entries", [](hid_t f) { putDouble(f, "rays/second/base", {4}, {1, 2, 3, 4}); },
       "rays/second/base: expected 3 entries, got 4"},
      {"version 3 fans with a NaN step",
       [](hid_t f) {
         putOldFans(f, 3);
         // A NaN step gives no rays on one side of the horizon, and the step is named as their
         // cause.
         putDouble(f, "rays/second/step", {}, {NAN});
       },
       "rays/second/step: not rays of one side of the horizon"},
      {"version 3 fans past the horizon",
       [](hid_t f) { putOldFans(f, 3, kOldFirst, AngleFanData{kOldSecond.vp, 1.25, 0.5, 9}); },
       "rays/second/step: not rays of one side of the horizon"},
      {"version 3 fans of one ray", [](hid_t f) { putOldFans(f, 3, AngleFanData{kOldFirst.vp, -0.375, 0.0625, 1}); },
       "rays/first/count: 1 rays, expected at least 2"},
      {"version 3 point of 3 entries",
       [](hid_t f) {
         putOldFans(f, 3);
         // The old form holds a two-entry point, so three entries are refused once the file is
         // version 3.
         putDouble(f, "rays/first/vp", {3}, {1, 2, 3});
       },
       "rays/first/vp: expected 2 entries, got 3"},
      {"version 3 fans without a first angle",
       [](hid_t f) {
         putOldFans(f, 3);
         // first_angle is required in the old form just as coordinates are in the new.
         deleteLink(f, "rays/second/first_angle");
       },
       "rays/second/first_angle: missing"},
      {"spacing of 2", [](hid_t f) { putDataset(f, "rays/spacing", H5T_STD_I64LE, {}, {2}); },
       "rays/spacing: 2, expected 0 (angle) or 1 (plane)"},
      {"rays without spacing", [](hid_t f) { deleteLink(f, "rays/spacing"); }, "rays/spacing: missing"},
      {"old fans in a version 4 file",
       [](hid_t f) {
         // The old form's step is not accepted in place of the coordinates in a version 4 file.
         deleteLink(f, "rays/first/coordinates");
         putDouble(f, "rays/first/step", {}, {0.0625});
       },
       "rays/first/coordinates: missing"},
      {"image of no width", [](hid_t f) { putDataset(f, "rays/width", H5T_STD_I64LE, {}, {0}); },
       "rays/width: 0 pixels, expected 1..16384"},
      {"camera of another size", [](hid_t f) { putDataset(f, "camera/height", H5T_STD_I64LE, {}, {720}); },
       "camera: image size 640 x 720 disagrees with the rays' 640 x 480"},
      {"camera of no focal length", [](hid_t f) { putDouble(f, "camera/focal", {}, {0.0}); },
       "camera/focal: not a finite, positive length"},
      {"camera of endless roll", [](hid_t f) { putDouble(f, "camera/roll", {}, {INFINITY}); },
       "camera/roll: not finite"},
      {"camera roll as int64", [](hid_t f) { putDataset(f, "camera/roll", H5T_STD_I64LE, {}, {0}); },
       "camera/roll: expected float64, got int64"},
      {"camera roll as a vector", [](hid_t f) { putDouble(f, "camera/roll", {1}, {0.5}); },
       "camera/roll: expected a scalar, got 1 dimension"},
      {"group for a dataset",
       [](hid_t f) {
         deleteLink(f, "grass");
         // A group where a dataset belongs is refused by kind, not read.
         H5Gclose(H5Gcreate2(f, "grass", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
       },
       "grass: not a dataset"},
      {"dataset for a group",
       [](hid_t f) {
         deleteLink(f, "rays/first");
         // And a dataset where the rays/first group belongs.
         putDataset(f, "rays/first", H5T_STD_I64LE, {}, {1});
       },
       "rays/first: not a group"},
      {"soft link",
       [](hid_t f) {
         deleteLink(f, "grass");
         // The soft link points to a valid table, yet it is refused: a link that is not a plain
         // one is not followed.
         H5Lcreate_soft("/non_grass", f, "grass", H5P_DEFAULT, H5P_DEFAULT);
       },
       "grass: not a dataset (a soft or external link)"},
      {"external link",
       [](hid_t f) {
         deleteLink(f, "camera");
         // An external link to another file is refused the same way, whether or not that file
         // exists.
         H5Lcreate_external("other.h5", "/camera", f, "camera", H5P_DEFAULT, H5P_DEFAULT);
       },
       "camera: not a group (a soft or external link)"},
      {"labels of int64", [](hid_t f) { putDataset(f, "labels", H5T_STD_I64LE, {480, 640}); },
       "labels: expected uint8, got int64"},
      {"labels of int8", [](hid_t f) { putDataset(f, "labels", H5T_STD_I8LE, {480, 640}); },
       "labels: expected uint8, got int8"},
      {"labels of rank 3", [](hid_t f) { putDataset(f, "labels", H5T_STD_U8LE, {480, 640, 1}); },
       "labels: expected 2 dimensions, got 3 dimensions"},
      {"labels transposed", [](hid_t f) { putDataset(f, "labels", H5T_STD_U8LE, {640, 480}); },
       "labels: shape (640, 480) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640)"},
      {"labels a row short", [](hid_t f) { putDataset(f, "labels", H5T_STD_U8LE, {479, 640}); },
       "labels: shape (479, 640) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640)"},
      {"labels past the last class",
       [](hid_t f) {
         // 5 at [123, 456] comes before 255 at [300, 2] in row-major order, and the message names
         // only the first.
         std::vector<long long> values(480 * 640, 4);
         values[123 * 640 + 456] = 5;
         values[300 * 640 + 2] = 255;
         putDataset(f, "labels", H5T_STD_U8LE, {480, 640}, values);
       },
       "labels: value 5 at [123, 456] is no class (0..4)"},
      {"labels without rays", [](hid_t f) { deleteLink(f, "rays"); }, "labels: needs the rays group (the image size)"},
      {"labels in a version 1 file", [](hid_t f) { putOldFans(f, 1); },
       "labels: a version 1 file has no labels (they came with format_version 2)"},
      {"frame of int64", [](hid_t f) { putDataset(f, "frame", H5T_STD_I64LE, {480, 640, 3}); },
       "frame: expected uint8, got int64"},
      {"frame of rank 2", [](hid_t f) { putDataset(f, "frame", H5T_STD_U8LE, {480, 640}); },
       "frame: expected 3 dimensions, got 2 dimensions"},
      {"frame transposed", [](hid_t f) { putDataset(f, "frame", H5T_STD_U8LE, {640, 480, 3}); },
       "frame: shape (640, 480, 3) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640, 3)"},
      {"frame channels first", [](hid_t f) { putDataset(f, "frame", H5T_STD_U8LE, {3, 480, 640}); },
       "frame: shape (3, 480, 640) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640, 3)"},
      {"frame with alpha", [](hid_t f) { putDataset(f, "frame", H5T_STD_U8LE, {480, 640, 4}); },
       "frame: shape (480, 640, 4) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640, 3)"},
      {"frame without rays",
       [](hid_t f) {
         deleteLink(f, "rays");
         // The labels go too, so the frame is the only part left that needs the rays.
         deleteLink(f, "labels");
       },
       "frame: needs the rays group (the image size)"},
      {"frame in a version 2 file", [](hid_t f) { putOldFans(f, 2); },
       "frame: a version 2 file has no frame (it came with format_version 3)"},
      {"frame of 2^26 entries and more", [](hid_t f) { putDataset(f, "frame", H5T_STD_U8LE, {8192, 8192, 3}); },
       "frame: shape (8192, 8192, 3) holds more than 67108864 entries"},
      {"partial flag of 2", [](hid_t f) { putDataset(f, "synthesis/partial", H5T_STD_I64LE, {}, {2}); },
       "synthesis/partial: 2, expected 0 or 1"},
      {"partial flag of float64", [](hid_t f) { putDouble(f, "synthesis/partial", {}, {1.0}); },
       "synthesis/partial: expected int64, got float64"},
      {"wide view without a seed", [](hid_t f) { deleteLink(f, "synthesis/seed"); },
       "synthesis/view: set without a seed: wide views are random cameras"},
      {"partial view of an older file without a seed",
       [](hid_t f) {
         deleteLink(f, "synthesis/seed");
         deleteLink(f, "synthesis/view");
         // An older file's partial flag set to 1 is a partial view and, like a wide one, needs the
         // seed.
         putDataset(f, "synthesis/partial", H5T_STD_I64LE, {}, {1});
       },
       "synthesis/view: set without a seed: partial views are random cameras"},
      {"view past the known ones", [](hid_t f) { putDataset(f, "synthesis/view", H5T_STD_I64LE, {}, {6}); },
       "synthesis/view: 6, expected 0..5"},
      {"negative view", [](hid_t f) { putDataset(f, "synthesis/view", H5T_STD_I64LE, {}, {-1}); },
       "synthesis/view: -1, expected 0..5"},
      {"view as float64", [](hid_t f) { putDouble(f, "synthesis/view", {}, {3.0}); },
       "synthesis/view: expected int64, got float64"},
      {"negative roll", [](hid_t f) { putDouble(f, "synthesis/max_roll", {}, {-0.01}); },
       "synthesis/max_roll: not an angle in 0..0.174533 radians"},
      {"roll past 10 degrees", [](hid_t f) { putDouble(f, "synthesis/max_roll", {}, {0.2}); },
       "synthesis/max_roll: not an angle in 0..0.174533 radians"},
      {"roll as int64", [](hid_t f) { putDataset(f, "synthesis/max_roll", H5T_STD_I64LE, {}, {0}); },
       "synthesis/max_roll: expected float64, got int64"},
      {"preset past the known ones", [](hid_t f) { putDataset(f, "synthesis/preset", H5T_STD_I64LE, {}, {4}); },
       "synthesis/preset: 4, expected 0..3"},
      {"negative preset", [](hid_t f) { putDataset(f, "synthesis/preset", H5T_STD_I64LE, {}, {-1}); },
       "synthesis/preset: -1, expected 0..3"},
      {"preset as float64", [](hid_t f) { putDouble(f, "synthesis/preset", {}, {1.0}); },
       "synthesis/preset: expected int64, got float64"},
      {"boards flag of 2", [](hid_t f) { putDataset(f, "synthesis/boards", H5T_STD_I64LE, {}, {2}); },
       "synthesis/boards: 2, expected 0 or 1"},
      {"negative run-off", [](hid_t f) { putDouble(f, "synthesis/run_off", {}, {-4.0}); },
       "synthesis/run_off: not a finite length >= 0"},
      {"endless green stands", [](hid_t f) { putDouble(f, "synthesis/green_stands", {}, {INFINITY}); },
       "synthesis/green_stands: not a finite length >= 0"},
      {"negative margin", [](hid_t f) { putDouble(f, "synthesis/margin", {}, {-0.5}); },
       "synthesis/margin: not a finite number >= 0"},
      {"infinite margin", [](hid_t f) { putDouble(f, "synthesis/margin", {}, {INFINITY}); },
       "synthesis/margin: not a finite number >= 0"},
      {"margin as a vector", [](hid_t f) { putDouble(f, "synthesis/margin", {1}, {0.5}); },
       "synthesis/margin: expected a scalar, got 1 dimension"},
      {"huge table", [](hid_t f) { putDataset(f, "grass", H5T_STD_I64LE, {1 << 14, 1 << 13}, {}, true); },
       "grass: shape (16384, 8192) holds more than 67108864 entries"},
      {"table of 2^60 entries",
       [](hid_t f) { putDataset(f, "grass", H5T_STD_I64LE, {1ULL << 30, 1ULL << 30}, {}, true); },
       "grass: shape (1073741824, 1073741824) holds more than 67108864 entries"},
  };
  // The sample is built once; each case rewrites the same path, so every spoil starts from a valid
  // file.
  Record sample = sampleRecord();
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "spoilt.h5";
    writeRecord(path, sample);
    {
      const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
      ASSERT_GE(file.get(), 0);
      c.spoil(file.get());
    }
    // StrEq needs the whole message, path prefix included, not just a part of it.
    EXPECT_THAT([&] { loadRecord(path); }, ThrowsMessage<std::runtime_error>(StrEq(path + ": " + c.message)));
  }
}

// Files written before partial views have no margin and no partial flag:
// fans that end at the frame, a whole view; files written before the presets
// and the stadium's distractors have none of them: the default options.
TEST_F(RecordFile, ReadsSynthesisWithoutTheLaterOptions) {
  const std::string path = dir_ + "older.h5";
  writeRecord(path, sampleRecord());
  {
    const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    // These options came after the first synthesis files; deleting them makes a current file look
    // like an older one.
    for (const char* name : {"synthesis/margin", "synthesis/view", "synthesis/max_roll", "synthesis/preset",
                             "synthesis/run_off", "synthesis/green_stands", "synthesis/boards"}) {
      deleteLink(file.get(), name);
    }
  }
  const Record read = loadRecord(path);
  ASSERT_TRUE(read.synthesis.has_value());
  EXPECT_EQ(read.synthesis->margin, 0.0);
  EXPECT_EQ(read.synthesis->view, ViewKind::whole);
  EXPECT_EQ(read.synthesis->maxRoll, 0.0);
  EXPECT_EQ(read.synthesis->preset, "default");
  EXPECT_EQ(read.synthesis->runOff, 0.0);
  EXPECT_EQ(read.synthesis->greenStands, 0.0);
  EXPECT_FALSE(read.synthesis->boards);
  // blobs is kept in older files too, so it reads back as written, not as a default.
  EXPECT_EQ(read.synthesis->blobs, 7);
}

// Files written before cameras could roll have no roll: 0.
TEST_F(RecordFile, ReadsCamerasWithoutRollAsUnrolled) {
  const std::string path = dir_ + "older.h5";
  writeRecord(path, sampleRecord());
  {
    const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    // Only the roll goes; focal length and the rest of the camera must read back unchanged.
    deleteLink(file.get(), "camera/roll");
  }
  const Record read = loadRecord(path);
  ASSERT_TRUE(read.camera.has_value());
  EXPECT_EQ(read.camera->roll, 0.0);
  EXPECT_EQ(read.camera->focal, 812.5);
}

// Files written before the kinds of view keep a partial flag instead: 1 is a
// partial view, 0 a whole one, and neither has a roll.
TEST_F(RecordFile, ReadsThePartialFlagOfOlderFilesAsAKindOfView) {
  const std::string path = dir_ + "older.h5";
  for (const long long flag : {0LL, 1LL}) {
    SCOPED_TRACE(flag);
    writeRecord(path, sampleRecord());
    {
      const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
      deleteLink(file.get(), "synthesis/view");
      deleteLink(file.get(), "synthesis/max_roll");
      // With view and max_roll deleted, the old partial flag is the only description of the view.
      putDataset(file.get(), "synthesis/partial", H5T_STD_I64LE, {}, {flag});
    }
    const Record read = loadRecord(path);
    ASSERT_TRUE(read.synthesis.has_value());
    EXPECT_EQ(read.synthesis->view, flag == 1 ? ViewKind::partial : ViewKind::whole);
    EXPECT_EQ(read.synthesis->maxRoll, 0.0);
  }
}

// Replaces table `name` with a new 6 x 9 table of `type` in chunks of 4 x 5
// (edge chunks reach past it) with the filters that `configure` sets.
h5::Id newChunkedTable(hid_t file, const char* name, hid_t type, const std::function<void(hid_t)>& configure) {
  // A 6 x 9 table in 4 x 5 chunks has 2 x 2 chunks; the last row and column of chunks reach rows
  // 4..7 and columns 5..9.
  deleteLink(file, name);
  const hsize_t dims[2] = {6, 9};
  const hsize_t chunk[2] = {4, 5};
  const h5::Id space(H5Screate_simple(2, dims, nullptr));
  const h5::Id properties(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_chunk(properties.get(), 2, chunk);
  // Filters are configured after H5Pset_chunk because HDF5 filters need chunked layout.
  configure(properties.get());
  return h5::Id(H5Dcreate2(file, name, type, space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
}

// Replaces table `name` with the sample's cells of table t, chunked as
// newChunkedTable makes it.
void putChunkedTable(hid_t file, const char* name, arma::uword t, hid_t type,
                     const std::function<void(hid_t)>& configure) {
  const h5::Id dataset = newChunkedTable(file, name, type, configure);
  ASSERT_GE(dataset.get(), 0);
  // Setting cell (0, 0) to its own value leaves table t unchanged; cellsWith is used only for its
  // row-major flattening.
  const std::vector<long long> values = cellsWith(t, 0, 0, sampleCells(t)(0, 0));
  ASSERT_GE(H5Dwrite(dataset.get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
}

// Writes the raw bytes of chunk (0, 0) of a new 6 x 9 table of 4 x 5 chunks,
// bypassing the filters; the other chunks stay unwritten.
void putRawChunk(hid_t file, const char* name, const std::function<void(hid_t)>& configure,
                 const std::vector<unsigned char>& bytes) {
  const h5::Id dataset = newChunkedTable(file, name, H5T_STD_I64LE, configure);
  ASSERT_GE(dataset.get(), 0);
  const hsize_t origin[2] = {0, 0};
  // H5Dwrite_chunk stores the bytes as given; the filter mask 0 marks every filter as applied, so
  // the loader decodes them as a filtered chunk.
  ASSERT_GE(H5Dwrite_chunk(dataset.get(), H5P_DEFAULT, 0, origin, bytes.size(), bytes.data()), 0);
}

std::vector<unsigned char> deflated(const std::vector<unsigned char>& raw) {
  // compressBound is the largest size compress2 can produce, and the vector is cut to the real
  // length after. Level 6 gives the zlib stream that HDF5's deflate filter reads.
  std::vector<unsigned char> out(compressBound(raw.size()));
  uLongf length = out.size();
  EXPECT_EQ(compress2(out.data(), &length, raw.data(), raw.size(), 6), Z_OK);
  out.resize(length);
  return out;
}

TEST_F(RecordFile, ReadsChunkedTablesOfEveryAcceptedKind) {
  const struct {
    const char* what;
    hid_t type;
    // configure sets the chunk filters and their order for each case.
    std::function<void(hid_t)> configure;
  } cases[] = {
      {"no filter", H5T_STD_I64LE, [](hid_t) {}},
      {"gzip alone", H5T_STD_I64LE, [](hid_t p) { H5Pset_deflate(p, 4); }},
      {"shuffle alone", H5T_STD_I64LE, [](hid_t p) { H5Pset_shuffle(p); }},
      {"gzip before shuffle", H5T_STD_I64LE, [](hid_t p) { H5Pset_deflate(p, 1); H5Pset_shuffle(p); }},
      {"big-endian, shuffle and gzip", H5T_STD_I64BE, [](hid_t p) { H5Pset_shuffle(p); H5Pset_deflate(p, 9); }},
  };
  Record sample = sampleRecord();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "chunked.h5";
    writeRecord(path, sample);
    {
      const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
      // Table 3 is ver_lines in kTableNames order, so the cells written match the sample's sums
      // read back.
      putChunkedTable(file.get(), "ver_lines", 3, c.type, c.configure);
    }
    Record read = loadRecord(path);
    expectSameMatrix(read.feat.GetVpVerLinesAccum(), sample.feat.GetVpVerLinesAccum());
  }
}

TEST_F(RecordFile, ChunksNeverWrittenReadAsZeroAndDamagedChunksAreRefused) {
  // Chunk (0, 0) covers cells [0..3, 0..4]; cell [i, j] holds 10 i + j + 1.
  std::vector<unsigned char> raw(20 * 8);
  arma::Mat<long long> cells(6, 9, arma::fill::zeros);
  for (arma::uword i = 0; i < 4; ++i)
    for (arma::uword j = 0; j < 5; ++j) {
      const long long value = static_cast<long long>(10 * i + j + 1);
      cells(i, j) = value;
      // Within the chunk, cell [i, j] sits at row-major offset 5i + j, eight bytes each, 160 bytes
      // in all.
      std::memcpy(&raw[(5 * i + j) * 8], &value, 8);
    }
  const auto gzip = [](hid_t p) { H5Pset_deflate(p, 6); };
  // The short stream decompresses to 100 of the chunk's 160 bytes, the long one to 200.
  const std::vector<unsigned char> shortStream = deflated(std::vector<unsigned char>(raw.begin(), raw.begin() + 100));
  const std::vector<unsigned char> longStream = deflated(std::vector<unsigned char>(200, 1));
  Record sample = sampleRecord();
  const auto spoilt = [&](const std::function<void(hid_t)>& spoil) {
    const std::string path = dir_ + "chunks.h5";
    writeRecord(path, sample);
    const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    spoil(file.get());
    return path;
  };

  // Only chunk (0, 0) is written; the three unwritten chunks read as zeros, so the expected sums
  // come from cells that are zero outside [0..3, 0..4].
  Record partial = loadRecord(spoilt([&](hid_t f) { putRawChunk(f, "circle", gzip, deflated(raw)); }));
  expectSameMatrix(partial.feat.GetCircleAccum(), prefixSums(cells));

  const struct {
    const char* what;
    std::function<void(hid_t)> spoil;
    const char* message;
  } cases[] = {
      {"stream too short", [&](hid_t f) { putRawChunk(f, "circle", gzip, shortStream); },
       "circle: damaged: a chunk does not decompress to its size"},
      {"stream too long", [&](hid_t f) { putRawChunk(f, "circle", gzip, longStream); },
       "circle: damaged: a chunk does not decompress to its size"},
      {"not a stream", [&](hid_t f) { putRawChunk(f, "circle", gzip, std::vector<unsigned char>(40, 7)); },
       "circle: damaged: a chunk does not decompress to its size"},
      {"unfiltered chunk too short",
       [&](hid_t f) {
         // 64 raw bytes for a 160-byte chunk with no filter to expand them.
         putRawChunk(f, "circle", [](hid_t) {}, std::vector<unsigned char>(raw.begin(), raw.begin() + 64));
       },
       "circle: damaged: a chunk does not hold its size"},
      {"another filter",
       [&](hid_t f) { putChunkedTable(f, "circle", 5, H5T_STD_I64LE, [](hid_t p) { H5Pset_fletcher32(p); }); },
       "circle: stored with a filter other than gzip and shuffle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = spoilt(c.spoil);
    EXPECT_THAT([&] { loadRecord(path); }, ThrowsMessage<std::runtime_error>(StrEq(path + ": " + c.message)));
  }
}

// Replaces the labels with a new 480 x 640 uint8 dataset in chunks of 100 x
// 128 (edge chunks reach past it) and the filters that `configure` sets, and
// writes the raw bytes of chunk (0, 0) only, bypassing the filters.
void putRawLabelChunk(hid_t file, const std::function<void(hid_t)>& configure,
                      const std::vector<unsigned char>& bytes) {
  deleteLink(file, "labels");
  // 480 x 640 in 100 x 128 chunks is 5 x 5 chunks; the last row of chunks reaches row 499.
  const hsize_t dims[2] = {480, 640};
  const hsize_t chunk[2] = {100, 128};
  const h5::Id space(H5Screate_simple(2, dims, nullptr));
  const h5::Id properties(H5Pcreate(H5P_DATASET_CREATE));
  H5Pset_chunk(properties.get(), 2, chunk);
  configure(properties.get());
  const h5::Id dataset(H5Dcreate2(file, "labels", H5T_STD_U8LE, space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
  ASSERT_GE(dataset.get(), 0);
  const hsize_t origin[2] = {0, 0};
  ASSERT_GE(H5Dwrite_chunk(dataset.get(), H5P_DEFAULT, 0, origin, bytes.size(), bytes.data()), 0);
}

TEST_F(RecordFile, LabelChunksDecodeToTheirExactSize) {
  // Chunk (0, 0) covers labels [0..99, 0..127]; label [y, x] there is
  // (y + 2 x) % 5, everything else never written.
  std::vector<unsigned char> raw(100 * 128);
  arma::Mat<unsigned char> expected(480, 640, arma::fill::zeros);
  for (arma::uword y = 0; y < 100; ++y)
    for (arma::uword x = 0; x < 128; ++x) {
      expected(y, x) = static_cast<unsigned char>((y + 2 * x) % 5);
      // Row-major inside the chunk: label [y, x] is byte 128y + x of the chunk's 12800.
      raw[y * 128 + x] = expected(y, x);
    }
  const auto gzip = [](hid_t p) { H5Pset_deflate(p, 6); };
  const auto shuffleGzip = [](hid_t p) {
    H5Pset_shuffle(p);
    H5Pset_deflate(p, 6);
  };
  Record sample = sampleRecord();
  const auto spoilt = [&](const std::function<void(hid_t)>& spoil) {
    const std::string path = dir_ + "labels.h5";
    writeRecord(path, sample);
    const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    spoil(file.get());
    return path;
  };
  const struct {
    const char* what;
    std::function<void(hid_t)> configure;
    std::vector<unsigned char> bytes;
  } readable[] = {
      {"gzip", gzip, deflated(raw)},
      {"shuffle (no change for bytes) and gzip", shuffleGzip, deflated(raw)},
      {"no filter", [](hid_t) {}, raw},
  };
  for (const auto& c : readable) {
    SCOPED_TRACE(c.what);
    const Record read = loadRecord(spoilt([&](hid_t f) { putRawLabelChunk(f, c.configure, c.bytes); }));
    ASSERT_TRUE(read.labels.has_value());
    EXPECT_TRUE(arma::all(arma::vectorise(*read.labels == expected)));
  }

  const struct {
    const char* what;
    std::function<void(hid_t)> configure;
    std::vector<unsigned char> bytes;
    const char* message;
  } cases[] = {
      {"stream too short", gzip, deflated(std::vector<unsigned char>(raw.begin(), raw.begin() + 12799)),
       "labels: damaged: a chunk does not decompress to its size"},
      {"stream too long", gzip, deflated(std::vector<unsigned char>(12801, 1)),
       "labels: damaged: a chunk does not decompress to its size"},
      {"not a stream", shuffleGzip, std::vector<unsigned char>(40, 7),
       "labels: damaged: a chunk does not decompress to its size"},
      {"unfiltered chunk too short", [](hid_t) {}, std::vector<unsigned char>(raw.begin(), raw.begin() + 12000),
       "labels: damaged: a chunk does not hold its size"},
      {"another filter", [](hid_t p) { H5Pset_fletcher32(p); }, raw,
       "labels: stored with a filter other than gzip and shuffle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = spoilt([&](hid_t f) { putRawLabelChunk(f, c.configure, c.bytes); });
    EXPECT_THAT([&] { loadRecord(path); }, ThrowsMessage<std::runtime_error>(StrEq(path + ": " + c.message)));
  }
}

TEST_F(RecordFile, RefusesFilesThatAreNotRecords) {
  // Text with an .h5 name opens as a file but lacks HDF5's signature.
  std::ofstream(dir_ + "text.h5") << "grass, non_grass\n1, 2\n";
  Record sample = sampleRecord();
  writeRecord(dir_ + "whole.h5", sample);
  const auto size = std::filesystem::file_size(dir_ + "whole.h5");
  std::filesystem::copy_file(dir_ + "whole.h5", dir_ + "truncated.h5");
  // Half of a valid file keeps the signature but cannot be opened as HDF5, a different message
  // from the text file's.
  std::filesystem::resize_file(dir_ + "truncated.h5", size / 2);

  EXPECT_THAT([&] { loadRecord(dir_ + "absent.h5"); },
              ThrowsMessage<std::runtime_error>(StrEq(dir_ + "absent.h5: cannot open: No such file or directory")));
  EXPECT_THAT([&] { loadRecord(dir_ + "text.h5"); },
              ThrowsMessage<std::runtime_error>(StrEq(dir_ + "text.h5: not an HDF5 file")));
  EXPECT_THAT([&] { loadRecord(dir_ + "truncated.h5"); },
              ThrowsMessage<std::runtime_error>(StrEq(dir_ + "truncated.h5: cannot open as an HDF5 file")));
}

// The memory guard reads only the tables' shape: a file that declares an
// 8000 x 8000 table (never written, so the file is small) is refused before
// anything is allocated, with the numbers worked out by hand: 9 tables'
// worth of 8-byte entries, 72 bytes a cell, 4.608e9 bytes.
TEST_F(RecordFile, MemoryLimitRefusesARecordByItsTablesShapeBeforeReadingIt) {
  const std::string path = dir_ + "huge.h5";
  writeRecord(path, sampleRecord());
  {
    const h5::Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    // The other tables stay 6 x 9, so the memory check must come before the shape agreement check
    // that would otherwise refuse the file.
    putDataset(file.get(), "grass", H5T_STD_I64LE, {8000, 8000}, {}, true);
  }
  EXPECT_THAT([&] { loadRecord(path, MemoryLimit{}); },
              ThrowsMessage<MemoryLimitExceeded>(StrEq(path + ": a record of 8000 x 8000 cells needs about 4.61 GB "
                                                              "of memory, more than the 4 GB allowed (see "
                                                              "--max-memory)")));
  // The second argument names the option shown in the message, here a configuration key in place
  // of the command-line flag.
  EXPECT_THAT([&] { loadRecord(path, MemoryLimit{2.5, "max_memory_gb"}); },
              ThrowsMessage<MemoryLimitExceeded>(StrEq(path + ": a record of 8000 x 8000 cells needs about 4.61 GB "
                                                              "of memory, more than the 2.5 GB allowed (see "
                                                              "max_memory_gb)")));
  // A file that is no record is refused as loadRecord refuses it.
  EXPECT_THAT([&] { loadRecord(dir_ + "absent.h5", MemoryLimit{}); },
              ThrowsMessage<std::runtime_error>(StrEq(dir_ + "absent.h5: cannot open: No such file or directory")));

  // At the limit a record loads; a byte under it, it does not.
  Record sample = sampleRecord();
  writeRecord(dir_ + "sample.h5", sample);
  const arma::uword rows = sample.feat.GetGrassAccum().n_rows;
  const arma::uword cols = sample.feat.GetGrassAccum().n_cols;
  // The 6 x 9 sample needs 72 x 54 = 3888 bytes.
  const double bytes = 72.0 * static_cast<double>(rows * cols);
  const struct {
    double gigabytes;
    bool loads;
  } cases[] = {{bytes / kBytesPerGb, true}, {(bytes - 1.0) / kBytesPerGb, false}, {kDefaultMaxMemoryGb, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gigabytes);
    if (c.loads) {
      EXPECT_EQ(loadRecord(dir_ + "sample.h5", MemoryLimit{c.gigabytes}).feat.GetGrassAccum().n_rows, rows);
    } else {
      EXPECT_THROW(loadRecord(dir_ + "sample.h5", MemoryLimit{c.gigabytes}), MemoryLimitExceeded);
    }
  }
}

TEST_F(RecordFile, WriterRefusesRecordsTheLoaderWouldRefuseAndWritesNothing) {
  const std::string path = dir_ + "refused.h5";
  const struct {
    const char* what;
    void (*spoil)(Record&);
    const char* message;
  } cases[] = {
      {"not prefix sums", [](Record& r) { r.feat.GetCircleAccum()(0, 1) = r.feat.GetCircleAccum()(0, 0) - 1; },
       "circle: not the prefix sums of non-negative counts (cell [0, 1])"},
      {"tables disagree", [](Record& r) { r.feat.GetFieldAccum().shed_col(8); },
       "field: shape (6, 8) disagrees with grass (6, 9)"},
      {"cube slices", [](Record& r) { r.feat.GetVerRayPosEllipsis().shed_slice(7); },
       "ver_ray_pos_ellipsis: expected 8 slices, got 7"},
      {"truth", [](Record& r) { r.truth = arma::Col<long long>{1, 2, 3}; }, "truth: expected 8 entries, got 3"},
      {"fan coordinates falling", [](Record& r) { r.geometry->rays.first.coordinates(2) = -5.0; },
       "rays/first/coordinates: coordinates do not increase"},
      {"fan coordinates of another count", [](Record& r) { r.geometry->rays.second.coordinates.resize(8); },
       "rays/second/coordinates: not one coordinate per ray"},
      {"fan coordinate not finite", [](Record& r) { r.geometry->rays.second.coordinates(0) = std::nan(""); },
       "rays/second/coordinates: a coordinate is not finite"},
      {"fan of one ray",
       [](Record& r) {
         // Count and coordinates are both cut to 1, so the coordinate count agrees and the count
         // itself is what fails.
         r.geometry->rays.first.count = 1;
         r.geometry->rays.first.coordinates.resize(1);
       },
       "rays/first/count: 1 rays, expected at least 2"},
      {"vanishing point not finite", [](Record& r) { r.geometry->rays.first.vp(2) = INFINITY; },
       "rays/first/vp: not finite"},
      {"horizon all zero", [](Record& r) { r.geometry->rays.second.horizon.zeros(); },
       "rays/second/horizon: all zero, no line"},
      {"labels without rays", [](Record& r) { r.geometry.reset(); }, "labels: needs the rays group (the image size)"},
      {"labels of another size", [](Record& r) { r.labels->shed_row(0); },
       "labels: shape (479, 640) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640)"},
      {"labels past the last class", [](Record& r) { (*r.labels)(7, 9) = 200; },
       "labels: value 200 at [7, 9] is no class (0..4)"},
      {"frame without rays",
       [](Record& r) {
         r.geometry.reset();
         // The labels go with the rays so that the frame is what reports their absence.
         r.labels.reset();
       },
       "frame: needs the rays group (the image size)"},
      {"frame of another size", [](Record& r) { r.frame->shed_col(0); },
       "frame: shape (480, 639, 3) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640, 3)"},
      {"frame with alpha", [](Record& r) { r.frame->resize(480, 640, 4); },
       "frame: shape (480, 640, 4) disagrees with the rays' image of 640 x 480 pixels, expected (480, 640, 3)"},
      {"frame past the entries a file holds",
       [](Record& r) {
         // 4800 x 4800 x 3 = 69120000 entries is past 2^26 = 67108864. The camera and labels go so
         // that their size checks do not fail first.
         r.geometry->width = r.geometry->height = 4800;
         r.camera.reset();
         r.labels.reset();
         r.frame->set_size(4800, 4800, 3);
       },
       "frame: shape (4800, 4800, 3) holds more than 67108864 entries"},
      {"homography not finite", [](Record& r) { (*r.homography)(1, 2) = std::nan(""); }, "homography: not finite"},
      {"camera roll not finite", [](Record& r) { r.camera->roll = std::nan(""); }, "camera/roll: not finite"},
      {"singular homography", [](Record& r) { r.homography->row(2) = r.homography->row(0); }, "homography: singular (it maps the plane onto a line)"},
      {"seed past 32 bits", [](Record& r) { r.synthesis->seed = 1LL << 32; }, "synthesis/seed: outside 0..4294967295"},
      {"one ray", [](Record& r) { r.synthesis->rays = 1; }, "synthesis/rays: 1 rays, expected at least 2"},
      {"no layouts", [](Record& r) { r.synthesis->layouts = 0.5; }, "synthesis/layouts: not a finite number >= 1"},
      {"NaN noise", [](Record& r) { r.synthesis->noise = std::nan(""); }, "synthesis/noise: not a chance in 0..1"},
      {"missing lines past 1", [](Record& r) { r.synthesis->missingLines = 1.5; },
       "synthesis/missing_lines: not a chance in 0..1"},
      {"negative blobs", [](Record& r) { r.synthesis->blobs = -1; }, "synthesis/blobs: negative"},
      {"NaN margin", [](Record& r) { r.synthesis->margin = std::nan(""); }, "synthesis/margin: not a finite number >= 0"},
      {"wide view without a seed", [](Record& r) { r.synthesis->seed.reset(); },
       "synthesis/view: set without a seed: wide views are random cameras"},
      {"close view without a seed",
       [](Record& r) {
         r.synthesis->seed.reset();
         r.synthesis->view = ViewKind::close;
       },
       "synthesis/view: set without a seed: close views are random cameras"},
      {"view outside the kinds", [](Record& r) { r.synthesis->view = static_cast<ViewKind>(6); },
       "synthesis/view: unknown view kind 6"},
      {"NaN roll", [](Record& r) { r.synthesis->maxRoll = std::nan(""); },
       "synthesis/max_roll: not an angle in 0..0.174533 radians"},
      {"roll past 10 degrees", [](Record& r) { r.synthesis->maxRoll = 0.2; },
       "synthesis/max_roll: not an angle in 0..0.174533 radians"},
      {"unknown preset", [](Record& r) { r.synthesis->preset = "easy"; }, "synthesis/preset: unknown preset \"easy\""},
      {"NaN run-off", [](Record& r) { r.synthesis->runOff = std::nan(""); },
       "synthesis/run_off: not a finite length >= 0"},
      {"negative green stands", [](Record& r) { r.synthesis->greenStands = -1.0; },
       "synthesis/green_stands: not a finite length >= 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record per case, since each spoil changes it.
    Record record = sampleRecord();
    c.spoil(record);
    EXPECT_THAT([&] { writeRecord(path, record); }, ThrowsMessage<std::runtime_error>(StrEq(path + ": " + c.message)));
    // No file exists afterwards: a refused record leaves nothing at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  Record record = sampleRecord();
  // The missing directories are not created, and the writer reports that it cannot create the
  // file.
  const std::string nowhere = dir_ + "no/such/dir/record.h5";
  EXPECT_THAT([&] { writeRecord(nowhere, record); },
              ThrowsMessage<std::runtime_error>(StrEq(nowhere + ": cannot create")));
}

}  // namespace
