// Records: load and write record files, make them from numpy arrays, label
// images or synthetic scenes, and read their tables back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>
#include <pybind11/stl.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "record/Record.h"
#include "featio/RecordFile.h"
#include "featio/RecordTables.h"
#include "fieldpot/ReadOnly.h"
#include "geometry/Tblr.h"
#include "images/FrameRecord.h"
#include "images/FrameRequest.h"
#include "images/VanishingPoints.h"
#include "images/HomographyFile.h"
#include "python/Arrays.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "scene/Presets.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"
#include "scene/SceneRequest.h"

namespace fieldpot {

namespace {

using RecordPtr = std::shared_ptr<Record>;

// Worded as a Python tuple: 3 rows, 4 columns gives "(3, 4)".
std::string shapeText(arma::uword rows, arma::uword cols) {
  return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

// The cell counts behind a record's accumulator, as a table.
arma::Mat<long long> cellCounts(const arma::Mat<long long>& sums, const char* name) {
  // The counts come back in C (row-major) order. Read into Armadillo's column-major memory as a
  // cols x rows matrix and then transposed, they give the rows x cols table. For a 2 x 3 table,
  // the buffer c00 c01 c02 c10 c11 c12 forms columns (c00, c01, c02) and (c10, c11, c12), and the
  // transpose puts them back as rows.
  const arma::Col<long long> counts = countsOfPrefixSums(sums, "", name);
  return arma::Mat<long long>(counts.memptr(), sums.n_cols, sums.n_rows).t();
}

RecordPtr makeRecord(const py::dict& tables, const py::handle& initialTblr, const py::dict& cubes,
                     const py::handle& truth) {
  // Allocated through make_shared, because Python holds records through RecordPtr.
  auto record = std::make_shared<Record>();
  // The first table's stored accumulator sets the shape that every later table must match. Its
  // accumulator has the same shape as its counts.
  const RecordTable& first = kRecordTables[0];
  for (const RecordTable& table : kRecordTables) {
    const arma::Mat<long long> cells =
        int64Matrix(tables[table.name], table.name, 0, std::numeric_limits<long long>::max());
    const arma::Mat<long long>& shape = (record->feat.*first.accumulator)();
    // The first table is never compared with itself; it is already stored when the others are
    // checked. For example: "non_grass: shape (3, 4), but <first> is (3, 5)".
    if (&table != &first && (cells.n_rows != shape.n_rows || cells.n_cols != shape.n_cols)) {
      throw py::value_error(std::string(table.name) + ": shape " + shapeText(cells.n_rows, cells.n_cols) + ", but " +
                            first.name + " is " + shapeText(shape.n_rows, shape.n_cols));
    }
    // Transposing before vectorise gives the C-order buffer that prefixSumsOfCounts reads with
    // rows and cols. For [[1, 2], [3, 4]] the buffer is 1, 2, 3, 4.
    const arma::Col<long long> cOrder = arma::vectorise(arma::Mat<long long>(cells.t()));
    (record->feat.*table.accumulator)() =
        prefixSumsOfCounts(cOrder.memptr(), cells.n_rows, cells.n_cols, "", table.name);
  }
  // Exactly 8 entries, any whole numbers; whether they form a search space is judged by
  // searchSpaceProblem below.
  record->feat.GetInitialTblr() = int64Vector(initialTblr, "initial_tblr", 8);
  // kCubeKinds gives each cube's name and kRecordCubes, at the same index, its member.
  for (std::size_t c = 0; c < kCubeKinds.size(); ++c) {
    const char* name = kCubeKinds[c].name;
    (record->feat.*kRecordCubes[c])() = int64Cube(cubes[name], name, std::numeric_limits<long long>::min(),
                                           std::numeric_limits<long long>::max());
  }
  // The whole record is checked before truth is read. The problem names its dataset, as in
  // "<dataset>: <problem>".
  if (auto problem = searchSpaceProblem(searchSpaceViewOf(*record))) throw py::value_error(problem->dataset + ": " + problem->problem);
  // Truth stays empty for None; otherwise it must be 8 whole numbers that layoutProblem accepts.
  if (!truth.is_none()) {
    record->truth = int64Vector(truth, "truth", 8);
    if (auto problem = layoutProblem(*record->truth)) throw py::value_error("truth: " + *problem);
  }
  return record;
}

// Both bounds are inclusive.
void checkRays(long long rays) {
  if (rays < kMinRays || rays > kMaxRays) {
    throw py::value_error("rays: expected " + std::to_string(kMinRays) + ".." + std::to_string(kMaxRays) + ", got " +
                          std::to_string(rays));
  }
}

// isfinite is needed because NaN fails both comparisons and would otherwise pass. The numbers are
// worded as Python's str of a float: 10 shows as "10.0".
void checkRange(double value, double lo, double hi, const char* name) {
  if (!std::isfinite(value) || value < lo || value > hi) {
    throw py::value_error(std::string(name) + ": expected " + std::string(py::str(py::float_(lo))) + ".." +
                          std::string(py::str(py::float_(hi))) + ", got " + std::string(py::str(py::float_(value))));
  }
}

// Same check with the bounds taken from a library ValueRange.
void checkRange(double value, ValueRange range, const char* name) { checkRange(value, range.low, range.high, name); }

// Python writes numbers as repr() does: 0.0, 10.0, 11.5.
std::string pythonNumber(double value) { return py::str(py::float_(value)); }

RecordPtr frameRecordOf(const py::handle& labels, const py::handle& vp1, const py::handle& vp2,
                        const py::handle& homography, bool inverse, bool yards, long long rays, double margin,
                        const py::handle& frame, bool estimateVps) {
  FrameRequest request;
  // Gives the library's messages the Python argument names and Python's way of writing numbers.
  const FrameWording wording{"vp1", "vp2", "rays", "margin", "frame", pythonNumber};
  request.estimateVps = estimateVps;
  if (!vp1.is_none()) request.firstVp = point2(vp1, "vp1");
  if (!vp2.is_none()) request.secondVp = point2(vp2, "vp2");
  request.rays = rays;
  request.margin = margin;
  // This first pass sees only the vanishing points, rays and margin; the images are not yet set.
  checkFrameRequest(request, wording);  // before the images are read
  request.labels = byteMatrix(labels, "labels");
  if (!homography.is_none()) {
    request.homography = matrix33(homography, "homography");
    // inverse and yards take effect only with a homography; without one they are ignored.
    request.convention = HomographyConvention{inverse, yards};
  }
  if (!frame.is_none()) request.frame = rgbCube(frame, "frame");
  // The frame's size, checked while the GIL is held for the wording's
  // numbers; the call below finds nothing more to refuse in its words.
  checkFrameRequest(request, wording);
  auto record = std::make_shared<Record>();
  // buildFrameRecord runs without the GIL. If it throws, the guard takes the GIL back during
  // unwinding, before the caller's catch calls raiseAsPython.
  py::gil_scoped_release release;
  *record = buildFrameRecord(request);
  return record;
}

// None gives an empty matrix, which labels_of_masks counts as left out.
arma::Mat<unsigned char> maskOf(const py::handle& mask, const char* name) {
  return mask.is_none() ? arma::Mat<unsigned char>() : byteMatrix(mask, name);
}

// None leaves the default in place. Any value that does not cast raises ValueError, such as "rays:
// expected a whole number, got 'x'".
template <typename T>
void setIfGiven(T& value, const py::handle& given, const char* name) {
  if (given.is_none()) return;
  try {
    value = given.cast<T>();
  } catch (const py::cast_error&) {
    // bool is tested first because it is also an integral type and would otherwise get the
    // whole-number wording.
    throw py::value_error(std::string(name) + ": expected " + (std::is_same_v<T, bool> ? "True or False"
                                                               : std::is_integral_v<T> ? "a whole number"
                                                                                       : "a number") +
                          ", got " + std::string(py::repr(given)));
  }
}

// Chosen over the plain overload for optional fields. It casts into a local, so the field is set
// only when the cast succeeds.
template <typename T>
void setIfGiven(std::optional<T>& value, const py::handle& given, const char* name) {
  if (given.is_none()) return;
  T cast{};
  setIfGiven(cast, given, name);
  value = cast;
}

template <typename T>
void checkIfGiven(const std::optional<T>& value, ValueRange range, const char* name) {
  // The value is compared as a double, so integer fields share the real-valued range check.
  if (value) checkRange(static_cast<double>(*value), range, name);
}

// A synthetic scene's record as fieldsearch synth makes it: the arguments
// given, as Python words them, turned into the library's request.
RecordPtr sceneRecordOf(const py::handle& seed, const std::string& presetName, const py::handle& rays,
                        const py::handle& layouts, const py::handle& noise, const py::handle& missingLines,
                        const py::handle& blobs, const py::handle& margin, bool partial, const py::handle& runOff,
                        const py::handle& greenStands, const py::handle& boards) {
  SceneRequest request;
  request.preset = presetName;
  request.partial = partial;
  // Unknown presets are refused first, before any argument is cast.
  presetNamed(presetName);  // an unknown preset is refused before the arguments
  SceneOverrides& given = request.given;
  // Every argument except margin and seed is cast before any range is checked. With rays="x" and
  // layouts=-5, only the rays error is raised.
  setIfGiven(given.rays, rays, "rays");
  setIfGiven(given.layouts, layouts, "layouts");
  setIfGiven(given.noise, noise, "noise");
  setIfGiven(given.missingLines, missingLines, "missing_lines");
  setIfGiven(given.blobs, blobs, "blobs");
  setIfGiven(given.runOff, runOff, "run_off");
  setIfGiven(given.greenStands, greenStands, "green_stands");
  setIfGiven(given.boards, boards, "boards");
  // rays gets its own integer wording from checkRays, not checkRange's real-number one.
  if (given.rays) checkRays(*given.rays);
  checkIfGiven(given.layouts, kLayoutsRange, "layouts");
  checkIfGiven(given.noise, kNoiseRange, "noise");
  checkIfGiven(given.missingLines, kMissingLinesRange, "missing_lines");
  checkIfGiven(given.blobs, kBlobsRange, "blobs");
  checkIfGiven(given.runOff, kRunOffRange, "run_off");
  checkIfGiven(given.greenStands, kGreenStandsRange, "green_stands");
  // margin is cast and range-checked after all the others.
  setIfGiven(given.margin, margin, "margin");
  checkIfGiven(given.margin, kMarginRange, "margin");
  // The seed is read as a long long and must fit an unsigned int: 4294967296 or -1 is refused. A
  // Python int beyond long long fails the cast, with the whole-number wording. None leaves the
  // request's own seed.
  if (!seed.is_none()) {
    long long value = 0;
    setIfGiven(value, seed, "seed");
    if (value < 0 || value > std::numeric_limits<unsigned>::max()) {
      throw py::value_error("seed: expected 0.." + std::to_string(std::numeric_limits<unsigned>::max()) + ", got " +
                            std::to_string(value));
    }
    request.seed = static_cast<unsigned>(value);
  }
  auto record = std::make_shared<Record>();
  // The scene is made without the GIL; the guard takes it back if sceneRecord throws, before
  // raiseAsPython runs.
  py::gil_scoped_release release;
  *record = sceneRecord(request, SceneWording::kArguments);
  return record;
}

// Exact, case-sensitive match on the names of record files.
const RecordTable& tableNamed(const std::string& name) {
  for (const RecordTable& table : kRecordTables) {
    if (name == table.name) return table;
  }
  std::string names;
  // The table names are joined with ", ", with the separator skipped before the first.
  for (const RecordTable& table : kRecordTables) names += std::string(names.empty() ? "" : ", ") + table.name;
  throw py::value_error("name: no table \"" + name + "\"; the tables are " + names);
}

// Returns an index valid for both kCubeKinds and kRecordCubes. The error's list of names is
// written out and not built from kCubeKinds.
std::size_t cubeNamed(const std::string& name) {
  for (std::size_t c = 0; c < kCubeKinds.size(); ++c) {
    if (name == kCubeKinds[c].name) return c;
  }
  throw py::value_error("name: no cube \"" + name +
                        "\"; the cubes are hor_ray_pos, ver_ray_pos, hor_ray_pos_ellipsis, ver_ray_pos_ellipsis");
}

// Needs 8 entries in order first, last of top, bottom, left, right: [2, 5, 10, 14, 3, 6, 11, 15]
// gives "top 2..5, bottom 10..14, left 3..6, right 11..15".
std::string spaceText(const arma::Col<long long>& tblr) {
  return "top " + std::to_string(tblr(0)) + ".." + std::to_string(tblr(1)) + ", bottom " + std::to_string(tblr(2)) +
         ".." + std::to_string(tblr(3)) + ", left " + std::to_string(tblr(4)) + ".." + std::to_string(tblr(5)) +
         ", right " + std::to_string(tblr(6)) + ".." + std::to_string(tblr(7));
}

template <typename T>
py::object optionalArray(const std::optional<T>& value) {
  // Converts through the matching toNumpy overload, giving None when the value is empty.
  return value ? py::object(toNumpy(*value)) : py::object(py::none());
}

}  // namespace

void bindRecords(py::module_& module) {
  // Records are held by shared_ptr, so the records that the module functions return are shared
  // with Python and live as long as any holder.
  py::class_<Record, RecordPtr>(module, "Record", R"doc(
One image as the search sees it: eight tables of cell counts over the grid of
ray cells, the search space (initial_tblr), the four derived-ray cubes, and
what the record knows besides: the true layout, the image's rays and size,
its labels, its frame, the true homography.

Records are made by load_record, make_record, frame_record and scene_record
and cannot be changed, so threads may search one record at once.

Ray positions are 1-based: with n rays per vanishing point the tables are
n x n cells, and the layout (t, b, l, r) covers cell rows t .. b - 1 and
columns l .. r - 1; the usable positions are 2 .. n - 1. A tblr vector holds
8 entries: the first and last position of the top, bottom, left and right
intervals.)doc")
      .def_property_readonly(
          "shape", [](const Record& r) { return py::make_tuple(readOnly(r.feat).GetGrassAccum().n_rows, readOnly(r.feat).GetGrassAccum().n_cols); },
          "(rows, cols) of every table: cells of the first fan by cells of the second.")
      .def_property_readonly(
          "initial_tblr", [](const Record& r) { return toNumpy(readOnly(r.feat).GetInitialTblr()); },
          "The search space: int64 (8,), the first and last position of top, bottom, left and right.")
      .def_property_readonly(
          "truth", [](const Record& r) { return optionalArray(r.truth); },
          "The true layout (t, t, b, b, l, l, r, r), int64 (8,), or None.")
      .def_property_readonly(
          "homography", [](const Record& r) { return optionalArray(r.homography); },
          "The true homography from the field's plane (metres) to image pixels, 3 x 3, or None.")
      .def_property_readonly(
          "width", [](const Record& r) { return r.geometry ? py::object(py::int_(r.geometry->width)) : py::none(); },
          "The image's width in pixels, or None for a record without rays.")
      .def_property_readonly(
          "height", [](const Record& r) { return r.geometry ? py::object(py::int_(r.geometry->height)) : py::none(); },
          "The image's height in pixels, or None for a record without rays.")
      .def_property_readonly(
          "labels", [](const Record& r) { return optionalArray(r.labels); },
          "The label image, uint8 (height, width): 0 other, 1 grass, 2 straight marking, 3 centre circle, 4 arc; or "
          "None.")
      .def_property_readonly(
          "frame", [](const Record& r) { return optionalArray(r.frame); },
          "The frame's colours, uint8 (height, width, 3): red, green, blue; or None.")
      .def(
          "table",
          [](const Record& r, const std::string& name) {
            // No try here, so an unknown name's py::value_error and any failure inside cellCounts
            // go through pybind11's own translation, not raiseAsPython.
            return toNumpy(cellCounts((readOnly(r.feat).*tableNamed(name).accumulator)(), name.c_str()));
          },
          py::arg("name"), R"doc(
The cell counts of one table as int64 (rows, cols): [i, j] counts ray cell
(i, j), row 0 and column 0 being the cells before the first ray. The names are
those of record files: grass, non_grass, hor_lines, ver_lines, ellipsis,
circle, field, non_field. The record keeps prefix sums; the counts are their
differences, exact to 64 bits.)doc")
      .def(
          "cube", [](const Record& r, const std::string& name) { return toNumpy((readOnly(r.feat).*kRecordCubes[cubeNamed(name)])()); },
          py::arg("name"), R"doc(
One derived-ray cube as int64 (i, j, k): hor_ray_pos and hor_ray_pos_ellipsis
are indexed by top - initial_tblr[0] and bottom - initial_tblr[2],
ver_ray_pos and ver_ray_pos_ellipsis by left - initial_tblr[4] and
right - initial_tblr[6]; slice k holds the k + 1-th derived ray position
(0: none).)doc")
      .def("__repr__", [](const Record& r) {
        // Gives, for instance, "<fieldpot.Record 200 x 200 cells, search space top 2..5, …, with
        // truth>", with rows before columns.
        const arma::Mat<long long>& grass = readOnly(r.feat).GetGrassAccum();
        return "<fieldpot.Record " + std::to_string(grass.n_rows) + " x " + std::to_string(grass.n_cols) +
               " cells, search space " + spaceText(readOnly(r.feat).GetInitialTblr()) +
               (r.truth ? ", with truth" : "") + ">";
      });

  // Run once when the module is bound, giving the names in kRecordTables order as an immutable
  // tuple.
  module.attr("TABLE_NAMES") = [] {
    py::list names;
    for (const RecordTable& table : kRecordTables) names.append(table.name);
    return py::tuple(names);
  }();
  // Takes the first four entries of kCubeKinds by index.
  module.attr("CUBE_NAMES") = py::make_tuple(kCubeKinds[0].name, kCubeKinds[1].name, kCubeKinds[2].name, kCubeKinds[3].name);

  module.def(
      "load_record",
      [](const std::filesystem::path& path, double maxMemoryGb) {
        try {
          // The limit is checked while the GIL is held; a bad max_memory_gb reaches raiseAsPython
          // directly.
          const MemoryLimit memory = memoryLimit(maxMemoryGb, "max_memory_gb");
          auto record = std::make_shared<Record>();
          // The guard is a local of the try block, so it takes the GIL back before the catch runs,
          // as raiseAsPython requires.
          py::gil_scoped_release release;
          *record = loadRecord(path.string(), memory);
          return record;
        } catch (...) {
          raiseAsPython(ErrorOrigin::kFile);
        }
      },
      py::arg("path"), py::arg("max_memory_gb") = kDefaultMaxMemoryGb, R"doc(
Reads a record file (HDF5, docs/record-format.md). Raises OSError with the
library's message, "<file>: <dataset>: <problem>", for a missing, unreadable
or inconsistent file, and MemoryError "<file>: a record of R x C cells needs
about X GB of memory, more than the Y GB allowed (see max_memory_gb)",
before reading its tables, for a record that would take more than
max_memory_gb gigabytes (10^9 bytes), as fieldsearch's --max-memory does.)doc");

  module.def(
      "write_record",
      [](const std::filesystem::path& path, const Record& record) {
        try {
          // Writing runs without the GIL; on failure the guard's scope ends before the handler, so
          // the GIL is held again.
          py::gil_scoped_release release;
          writeRecord(path.string(), record);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kFile);
        }
      },
      py::arg("path"), py::arg("record"), R"doc(
Writes `record` as a record file that load_record and fieldsearch read back
to the same record. Raises OSError when the file cannot be written (nothing is
left behind then).)doc");

  module.def(
      "make_record",
      [](const py::handle& grass, const py::handle& non_grass, const py::handle& hor_lines,
         const py::handle& ver_lines, const py::handle& ellipsis, const py::handle& circle, const py::handle& field,
         const py::handle& non_field, const py::handle& initial_tblr, const py::handle& hor_ray_pos,
         const py::handle& ver_ray_pos, const py::handle& hor_ray_pos_ellipsis,
         const py::handle& ver_ray_pos_ellipsis, const py::handle& truth) {
        // The arguments are keyed by the dataset names of kRecordTables and kCubeKinds, as
        // makeRecord looks them up.
        py::dict tables;
        tables["grass"] = grass;
        tables["non_grass"] = non_grass;
        tables["hor_lines"] = hor_lines;
        tables["ver_lines"] = ver_lines;
        tables["ellipsis"] = ellipsis;
        tables["circle"] = circle;
        tables["field"] = field;
        tables["non_field"] = non_field;
        py::dict cubes;
        cubes["hor_ray_pos"] = hor_ray_pos;
        cubes["ver_ray_pos"] = ver_ray_pos;
        cubes["hor_ray_pos_ellipsis"] = hor_ray_pos_ellipsis;
        cubes["ver_ray_pos_ellipsis"] = ver_ray_pos_ellipsis;
        try {
          return makeRecord(tables, initial_tblr, cubes, truth);
        } catch (...) {
          // Shape and range errors are worded as input, so a std::runtime_error here becomes
          // ValueError.
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::kw_only(), py::arg("grass"), py::arg("non_grass"), py::arg("hor_lines"), py::arg("ver_lines"),
      py::arg("ellipsis"), py::arg("circle"), py::arg("field"), py::arg("non_field"), py::arg("initial_tblr"),
      py::arg("hor_ray_pos"), py::arg("ver_ray_pos"), py::arg("hor_ray_pos_ellipsis"),
      py::arg("ver_ray_pos_ellipsis"), py::arg("truth") = py::none(), R"doc(
A record from numpy arrays, named as the datasets of record files:

- the eight tables of cell counts, 2-D, one shape (rows, cols), counts >= 0:
  grass, non_grass, hor_lines, ver_lines, ellipsis, circle, field, non_field;
  [i, j] counts ray cell (i, j);
- initial_tblr, 8 entries: the search space, every entry a usable position
  (2 .. rows - 1 for top and bottom, 2 .. cols - 1 for left and right);
- the cubes hor_ray_pos (top, bottom, 4), ver_ray_pos (left, right, 5),
  hor_ray_pos_ellipsis (top, bottom, 4), ver_ray_pos_ellipsis (left, right, 8),
  the first two sides being the lengths of initial_tblr's intervals; entries 0
  (none) or usable positions;
- truth (optional): a layout (t, t, b, b, l, l, r, r).

Arrays of any integer type, or floats holding whole numbers, are taken; any
other value raises ValueError naming the argument, as do shapes that disagree
and a search space the potentials cannot read.)doc");

  module.def(
      "frame_record",
      [](const py::handle& labels, const py::handle& vp1, const py::handle& vp2, const py::handle& homography,
         bool inverse, bool yards, long long rays, double margin, const py::handle& frame, bool estimateVps) {
        try {
          // Everything from reading the arrays to building the record is worded as input.
          return frameRecordOf(labels, vp1, vp2, homography, inverse, yards, rays, margin, frame, estimateVps);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("labels"), py::kw_only(), py::arg("vp1") = py::none(), py::arg("vp2") = py::none(),
      py::arg("homography") = py::none(), py::arg("inverse") = false, py::arg("yards") = false,
      py::arg("rays") = 200, py::arg("margin") = 0.5, py::arg("frame") = py::none(),
      py::arg("estimate_vps") = false, R"doc(
The record of a frame from its label image, as fieldsearch build makes it.

labels: uint8 (height, width), one class a pixel: 0 other, 1 grass,
  2 straight marking, 3 centre circle, 4 arc beside a penalty box.
vp1, vp2: the vanishing points (x, y) in pixels of the markings along the
  field's length and across it; both or neither.
homography: 3 x 3, the field's plane (metres, 105 x 68, origin at a corner) to
  image pixels; gives the truth, and the vanishing points when vp1 and vp2
  are not given. inverse: it maps pixels to the plane; yards: its plane is
  the 115 x 74 yard template.
Without vanishing points or homography, or with estimate_vps=True (the
homography then gives the truth alone), they are estimated from the straight
markings (ValueError when the markings do not fix them; see
estimate_vanishing_points).
rays: rays per vanishing point (16 .. 8192); margin: how far the rays reach
past the frame at least, in frame extents (they reach 12 when it says less:
docs/rays.md).
frame: the frame's colours, uint8 (height, width, 3), kept for pictures.)doc");

  module.def(
      "estimate_vanishing_points",
      [](const py::handle& labels) {
        try {
          // The image is converted with the GIL held; the inner block then drops the GIL for the
          // fit alone and takes it back before the dicts are built.
          const arma::Mat<unsigned char> image = byteMatrix(labels, "labels");
          VanishingPointFit fit;
          {
            py::gil_scoped_release release;
            fit = fitVanishingPointsOfLabels(image);
          }
          const auto point = [](const PointEstimate& p) {
            py::dict d;
            d["point"] = py::make_tuple(p.point(0), p.point(1), p.point(2));
            d["fix"] = fixText(p.fix);
            d["markings"] = p.markings;
            // The uncertainty is in radians: 0.01 gives about 0.573 degrees.
            d["uncertainty_degrees"] = p.uncertainty * 180.0 / arma::datum::pi;
            return d;
          };
          py::dict result;
          result["first"] = point(fit.first);
          result["second"] = point(fit.second);
          // A focal that is infinite or NaN is returned as None.
          result["focal"] = std::isfinite(fit.focal) ? py::object(py::float_(fit.focal)) : py::object(py::none());
          return result;
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("labels"), R"doc(
The two vanishing points that fieldsearch build estimates from a label image
(uint8 (height, width), classes as for frame_record): a dict with "first"
(the markings along the field) and "second" (across it), each a dict of
"point" (x, y, w) in homogeneous pixel coordinates, w = 0 at infinity;
"fix", how it was fixed ("markings", "one marking and the camera");
"markings", the markings of its family; "uncertainty_degrees", one
standard error of its direction; and "focal", the focal length in pixels
the two points imply for a camera centred on the frame (None when open).
ValueError when the markings do not fix the points, saying why.)doc");

  module.def(
      "labels_of_masks",
      [](const py::handle& grass, const py::handle& lines, const py::handle& circle, const py::handle& arcs) {
        try {
          // The library names the masks by fieldsearch's options; here they
          // are the arguments.
          const std::pair<const char*, arma::Mat<unsigned char>> masks[] = {
              {"grass", maskOf(grass, "grass")},
              {"lines", maskOf(lines, "lines")},
              {"circle", maskOf(circle, "circle")},
              {"arcs", maskOf(arcs, "arcs")}};
          // first points at the first non-empty mask. Every later non-empty mask must match its
          // size, worded as width x height: "lines: 1280 x 720 pixels, but grass is 1920 x 1080".
          const std::pair<const char*, arma::Mat<unsigned char>>* first = nullptr;
          for (const auto& mask : masks) {
            if (mask.second.is_empty()) continue;
            if (!first) {
              first = &mask;
            } else if (mask.second.n_rows != first->second.n_rows || mask.second.n_cols != first->second.n_cols) {
              throw py::value_error(std::string(mask.first) + ": " + std::to_string(mask.second.n_cols) + " x " +
                                    std::to_string(mask.second.n_rows) + " pixels, but " + first->first + " is " +
                                    std::to_string(first->second.n_cols) + " x " +
                                    std::to_string(first->second.n_rows));
            }
          }
          // Every mask None, or empty arrays only, refuses the call.
          if (!first) throw py::value_error("labels_of_masks: no mask given");
          // All four masks are passed in a fixed order, with empty ones as they are.
          return toNumpy(labelsOfMasks(masks[0].second, masks[1].second, masks[2].second, masks[3].second));
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::kw_only(), py::arg("grass") = py::none(), py::arg("lines") = py::none(), py::arg("circle") = py::none(),
      py::arg("arcs") = py::none(), R"doc(
One label image, uint8 (height, width), from binary masks (nonzero = set) of
one size, any of which may be left out: grass 1, straight marking 2, centre
circle 3, arc 4; where masks overlap the highest class wins.)doc");

  module.def(
      "scene_record",
      [](const py::handle& seed, const std::string& preset, const py::handle& rays, const py::handle& layouts,
         const py::handle& noise, const py::handle& missing_lines, const py::handle& blobs, const py::handle& margin,
         bool partial, const py::handle& run_off, const py::handle& green_stands, const py::handle& boards) {
        try {
          // Casting, range checks and the scene itself are all worded as input errors.
          return sceneRecordOf(seed, preset, rays, layouts, noise, missing_lines, blobs, margin, partial, run_off,
                               green_stands, boards);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::kw_only(), py::arg("seed") = py::none(), py::arg("preset") = "default", py::arg("rays") = py::none(),
      py::arg("layouts") = py::none(), py::arg("noise") = py::none(), py::arg("missing_lines") = py::none(),
      py::arg("blobs") = py::none(), py::arg("margin") = py::none(), py::arg("partial") = false,
      py::arg("run_off") = py::none(), py::arg("green_stands") = py::none(), py::arg("boards") = py::none(),
      R"doc(
A synthetic record whose answer is known, as fieldsearch synth makes it: the
preset's options ("default", "hard", "zoomed" or "wide"), those given here
over them.

seed: a random camera from this seed (None: the default camera); rays: rays
per vanishing point; layouts: least number of layouts in the search space;
noise: chance that a feature pixel is flipped; missing_lines: chance that a
3 m stretch of a marking is missing; blobs: players on the field; margin: how
far the rays reach past the frame at least, in frame extents (they reach 12
when it says less); partial: a random
view that may show part of the field (needs a seed); run_off: metres of grass
beyond the boundary lines; green_stands: metres of green stands beyond the far
touchline; boards: advertising boards at the run-off's edge.)doc");
}

}  // namespace fieldpot
