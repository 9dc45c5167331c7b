// The search and what the tool makes of it: the report of run --json, the
// evaluation of eval, the top view.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "draw/RecordTopView.h"
#include "draw/SearchPicture.h"
#include "eval/Evaluate.h"
#include "eval/CameraJson.h"
#include "eval/EvaluateSet.h"
#include "eval/ResultJson.h"
#include "eval/Findings.h"
#include "eval/Summary.h"
#include "record/MemoryLimit.h"
#include "record/Record.h"
#include "featio/RecordFile.h"
#include "geometry/CameraPose.h"
#include "geometry/Tblr.h"
#include "python/Arrays.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "python/Json.h"
#include "refine/FieldShapes.h"
#include "refine/RecordSearch.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "search/Weights.h"

namespace fieldpot {

namespace {

// Turns the Python budgets into SearchOptions; 0 for either budget means no limit. Validation runs
// before any GIL release, so py::value_error can be thrown here.
SearchOptions optionsOf(long long maxNodes, double maxSeconds) {
  if (maxNodes < 0) throw py::value_error("max_nodes: expected 0 (no limit) or more, got " + std::to_string(maxNodes));
  // isfinite rejects NaN and infinity as well as the negatives caught by the second test.
  if (!std::isfinite(maxSeconds) || maxSeconds < 0) {
    throw py::value_error("max_seconds: expected 0 (no limit) or more, got " + std::string(py::str(py::float_(maxSeconds))));
  }
  SearchOptions options;
  // The cast comes after the negative check, so a negative count can never wrap to a huge size_t.
  options.maxNodes = static_cast<std::size_t>(maxNodes);
  options.maxSeconds = maxSeconds;
  // The search runs without the GIL; in the main thread, where Python
  // handles signals, it takes it now and then to see whether Ctrl-C was
  // pressed, and ends with KeyboardInterrupt if so.
  const py::module_ threading = py::module_::import("threading");
  // Only the main thread gets the progress callback, so searches started from other Python threads
  // run without Ctrl-C checks.
  if (threading.attr("current_thread")().is(threading.attr("main_thread")())) {
    options.progress = [](const SearchProgress&) {
      py::gil_scoped_acquire acquire;
      // PyErr_CheckSignals runs pending Python signal handlers and returns nonzero when one
      // raised, for example KeyboardInterrupt. error_already_set carries that Python error out
      // through the search.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
    // The callback fires about every 0.2 s, which bounds how long Ctrl-C waits without retaking
    // the GIL on every node.
    options.progressSeconds = 0.2;
  }
  return options;
}

// The result's "record" is the record whose rays its layout names: the
// searched one itself, or the denser one of a second search.
py::object searchOf(const py::object& recordObject, const std::optional<Weights>& given, bool loss,
                    long long maxNodes, double maxSeconds, bool exhaustive, bool refine) {
  // Keeps the original Python object alongside the C++ reference, so an undenser result can return
  // the very same Record object rather than a copy.
  const Record& record = recordObject.cast<const Record&>();
  const Weights weights = searchWeights(given, loss);
  const SearchOptions options = optionsOf(maxNodes, maxSeconds);
  nlohmann::json json;
  std::optional<Record> denser;
  {
    py::gil_scoped_release release;
    // The exhaustive branch never refines and never sets denser, so its result always names the
    // input record.
    if (exhaustive) {
      json = searchJson(record, ExhaustiveSearch(record.feat, weights, fieldShapeOf(record)).Run(options),
                        weights);
    } else {
      RecordSearch search = searchRecord(record, weights, options);
      if (refine) fitAnswer(record, search);
      json = searchJson(record, search, weights);
      // The denser record is moved out of the search before it goes out of scope at the end of the
      // block. It is wrapped for Python only once the GIL is held again.
      denser = std::move(search.denser);
    }
  }
  py::dict result = pythonOf(json).cast<py::dict>();
  // py::cast of the moved Record makes a new Python Record owning it; otherwise the caller's own
  // object is returned.
  result["record"] = denser ? py::cast(std::move(*denser)) : recordObject;
  return std::move(result);
}

// One record's entry of eval --json, without the record's name.
py::object evaluationOf(const Record& record, const std::optional<Weights>& given, bool loss, long long maxNodes,
                        double maxSeconds, bool refine) {
  const Weights weights = searchWeights(given, loss);
  const SearchOptions options = optionsOf(maxNodes, maxSeconds);
  nlohmann::json json;
  {
    py::gil_scoped_release release;
    // The name is empty because this entry stands alone. The "record" key that evaluationJson
    // writes is erased just after, once the GIL is back.
    json = evaluationJson("", evaluateRecord(record, weights, options, refine));
  }
  json.erase("record");
  return pythonOf(json);
}

// A record file that cannot be read, told apart from bad input: OSError.
struct RecordFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A set of records as evaluate() takes them: (name, Record or None) pairs,
// the records of None loaded from their names.
py::object setEvaluationOf(const std::vector<std::pair<std::string, std::shared_ptr<Record>>>& items,
                           const std::optional<Weights>& given, bool loss, long long maxNodes, double maxSeconds,
                           double maxMemoryGb, bool refine) {
  // Validated up front, before the GIL is released, with errors naming max_memory_gb.
  const MemoryLimit memory = memoryLimit(maxMemoryGb, "max_memory_gb");
  SetEvaluationRequest request;
  request.refine = refine;
  request.weights = searchWeights(given, loss);
  request.search = optionsOf(maxNodes, maxSeconds);
  // A null shared_ptr, from a None in Python, marks an item whose record request.load fetches from
  // its name.
  for (const auto& [name, record] : items) request.items.push_back({name, record});
  // The loader captures the limit by value, so it stays usable for as long as evaluateSet keeps
  // the function.
  request.load = [memory](const std::string& path) {
    try {
      return loadRecord(path, memory);
    } catch (const MemoryLimitExceeded&) {
      // Caught first and rethrown unchanged, so that a memory error, should it be a runtime_error,
      // is not turned into RecordFileError by the handler below.
      throw;  // MemoryError, as load_record raises it
    } catch (const std::runtime_error& e) {
      throw RecordFileError(e.what());
    }
  };
  nlohmann::json json;
  {
    py::gil_scoped_release release;
    // The whole set, loading included, is evaluated without the GIL; only the JSON result is
    // converted back to Python.
    json = setEvaluationJson(evaluateSet(request));
  }
  return pythonOf(json);
}

// Each evaluation needs the keys iouPart, iouWhole and projectionError. A missing key or a value
// that is not numeric throws, and the binding reports that as an input error.
py::object summaryOf(const py::iterable& evaluations) {
  std::vector<FieldMetrics> metrics;
  for (const py::handle& evaluation : evaluations) {
    FieldMetrics m;
    m.iouPart = evaluation["iouPart"].cast<double>();
    m.iouWhole = evaluation["iouWhole"].cast<double>();
    // Only the mean of the projection metrics is filled in; the other fields of m keep their
    // defaults.
    m.projection.mean = evaluation["projectionError"].cast<double>();
    metrics.push_back(m);
  }
  return pythonOf(summaryJson(summariseMetrics(metrics)));
}

// A canvas as uint8 (height, width, 3): red, green, blue.
py::array_t<unsigned char> numpyOf(const Canvas& canvas) {
  // The array is C-ordered (height, width, 3). The copy assumes canvas.rgb holds exactly height ×
  // width × 3 bytes in that same row-major order.
  py::array_t<unsigned char> out({canvas.height, canvas.width, 3});
  std::copy(canvas.rgb.begin(), canvas.rgb.end(), out.mutable_data());
  return out;
}

py::array_t<unsigned char> topViewOf(const Record& record, const py::handle& found, double pxPerMetre) {
  const arma::Col<long long> layout = int64Vector(found, "layout", 8);
  // Both checks run before the GIL is released, so they can raise py::value_error directly.
  if (auto problem = layoutProblem(layout)) throw py::value_error("layout: " + *problem);
  if (!record.geometry) throw py::value_error("top_view: the record has no rays (no image geometry)");
  Canvas view;
  {
    py::gil_scoped_release release;
    const Findings findings = findingsOf(record, layout);
    if (!findings.homography) {
      // This runs without the GIL, so it throws a plain C++ exception; the binding's catch-all
      // hands it to raiseAsPython.
      throw std::invalid_argument("top_view: the layout has no homography (" + findings.homographyProblem + ")");
    }
    // A layout passes layoutProblem yet may still give no homography. The view is drawn only
    // through a homography that exists.
    view = recordTopView(record, *findings.homography, pxPerMetre);
  }
  return numpyOf(view);
}

py::array_t<unsigned char> searchPictureOf(const Record& record, const py::handle& found) {
  const arma::Col<long long> layout = int64Vector(found, "layout", 8);
  if (auto problem = layoutProblem(layout)) throw py::value_error("layout: " + *problem);
  if (!record.geometry) throw py::value_error("draw_search: the record has no rays (no image geometry)");
  SearchPicture picture;
  {
    py::gil_scoped_release release;
    picture = searchPicture(record, layout);
  }
  // Only the canvas leaves the function; the rest of SearchPicture is dropped.
  return numpyOf(picture.canvas);
}

}  // namespace

void bindSearch(py::module_& module) {
  // The record parameter is taken as py::object, not Record&, so searchOf can return the caller's
  // own object under "record".
  module.def(
      "search",
      [](const py::object& record, const std::optional<Weights>& weights, bool loss, long long max_nodes,
         double max_seconds, bool exhaustive, bool refine) {
        try {
          return searchOf(record, weights, loss, max_nodes, max_seconds, exhaustive, refine);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("weights") = py::none(), py::kw_only(), py::arg("loss") = false,
      py::arg("max_nodes") = 0, py::arg("max_seconds") = 0.0, py::arg("exhaustive") = false,
      py::arg("refine") = true, R"doc(
Searches the record for its best layout, as fieldsearch run does, and returns
what run --json prints, as a dict with the same keys:

layout         int64 (8,): the layout (t, t, b, b, l, l, r, r) found
score          its score under the weights
exact          True: no layout scores higher; False: a budget ran out
bestOpenBound  no layout scores above this (= score when exact)
nodesScored, nodesPopped, seconds   the search's work and wall-clock time
homography     float64 3 x 3: the field's plane (metres, x along the 105 m
               length, y across the 68 m width, origin at a corner) to image
               pixels through the found layout; only for records with rays
homographies   that homography in four conventions: planeToImageMetres,
               imageToPlaneMetres, planeToImageYards, imageToPlaneYards
               (the 115 x 74 yard template), each scaled to a last entry of 1
truth, overlap, truthScore   the true layout, the found field's overlap with
               the true one (intersection over union in the image) and the
               true layout's score, where the record knows the truth
camera         the camera of the homography (camera_of_homography), where it
               has one
refinement     with refine (default, records with labels): the homography
               fitted to the record's labels (docs/refinement.md): accepted,
               iterations, residualBefore, residualAfter (pixels),
               pointsInView, found (share of the model's points found),
               layoutHomography, fittedHomography; "homography" and
               "homographies" are then the fitted ones where accepted
confidence     with refine: how sure the answer is, 0 .. 1
record         the Record whose rays layout and truth name: `record` itself,
               or, after a second search on rays dense around the first
               answer (records with labels; docs/rays.md), that denser
               record. Draw with draw_search(found["record"], found["layout"]).

Ray positions are 1-based: with n rays per vanishing point the tables are
n x n cells, and the layout (t, b, l, r) covers cell rows t .. b - 1 and
columns l .. r - 1; top and bottom are rays of the first vanishing point
(along the field's length), left and right of the second.

weights: a Weights (default Weights.field()); loss: add the loss against the
field region to every score (fieldsearch --loss); max_nodes: stop after
popping this many nodes, max_seconds after this many seconds (0: no limit);
exhaustive: score every layout one by one instead (small records; max_nodes
then counts layouts); refine: fit the answer's homography to the record's
labels (fieldsearch run --refine, the default; False: --no-refine).

The search runs without the GIL: threads search records (or one record) in
parallel. Ctrl-C stops it with KeyboardInterrupt.)doc");

  module.def(
      "evaluate_record",
      [](const Record& record, const std::optional<Weights>& weights, bool loss, long long max_nodes,
         double max_seconds, bool refine) {
        try {
          return evaluationOf(record, weights, loss, max_nodes, max_seconds, refine);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("weights") = py::none(), py::kw_only(), py::arg("loss") = false,
      py::arg("max_nodes") = 0, py::arg("max_seconds") = 0.0, py::arg("refine") = true, R"doc(
Searches a record whose truth is known and scores the found field against it,
as fieldsearch eval does for one record: a dict with the keys of a record of
eval --json but "record": layout, score, exact, nodesScored, seconds,
homography (3 x 3, when the found layout has one) and symmetry, iouPart and
iouWhole (0 .. 1), projectionError (mean, metres; inf without homography),
projectionPoints, projectionBehind, reprojectionError (pixels), markingElements,
markingsWithin5px/10px/20px, camera, trueCamera and focalError, and with
refine "refinement", "confidence" and "unrefined" (the layout's own numbers;
docs/metrics.md). Arguments as for search(). ValueError
when the record has no rays or no truth (evaluation_problem).)doc");

  // The underscore marks this as the raw entry point behind fieldpot.evaluate; every argument but
  // refine must be passed.
  module.def(
      "_evaluate",
      [](const std::vector<std::pair<std::string, std::shared_ptr<Record>>>& items,
         const std::optional<Weights>& weights, bool loss, long long max_nodes, double max_seconds,
         double max_memory_gb, bool refine) {
        try {
          return setEvaluationOf(items, weights, loss, max_nodes, max_seconds, max_memory_gb, refine);
        } catch (const RecordFileError& e) {
          try {
            throw std::runtime_error(e.what());
          } catch (...) {
            raiseAsPython(ErrorOrigin::kFile);
          }
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("items"), py::arg("weights"), py::kw_only(), py::arg("loss"), py::arg("max_nodes"),
      py::arg("max_seconds"), py::arg("max_memory_gb"), py::arg("refine") = true,
      "evaluate() on (name, Record or None) pairs, None loaded from the name; use fieldpot.evaluate.");

  // matrix33 reads the argument as a 3 × 3 matrix, with errors naming "homography". challenge only
  // picks which JSON shape of the same pose is returned.
  module.def(
      "camera_of_homography",
      [](const py::handle& H, int width, int height, bool challenge) {
        try {
          const CameraPose pose = cameraOfHomography(matrix33(H, "homography"), width, height);
          return pythonOf(challenge ? challengeCameraJson(pose) : cameraJson(pose));
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("homography"), py::arg("width"), py::arg("height"), py::kw_only(), py::arg("challenge") = false, R"doc(
The camera behind a homography (the field's plane in metres to the pixels of a
width x height frame), principal point at the frame's centre, square pixels,
no skew (docs/camera.md): a dict with focal (pixels), pan, tilt, roll
(degrees: pan 0 looks along +y, > 0 towards +x; tilt > 0 below the
horizontal; roll > 0 turns the image clockwise), position ([x, y, z] metres,
origin at the field's corner, x along the length, y across, z up),
principalPoint, focalSpread (relative focal change for a pixel's move of
four ground points; None where infinite) and confidence (0 .. 1: low where
the view leaves the focal length ill-determined). challenge=True gives the
camera-calibration challenge's keys instead (fieldsearch run --camera).
ValueError for what is no homography.)doc");

  // No try block; the returned optional message becomes None when the record can be evaluated.
  module.def(
      "evaluation_problem",
      [](const Record& record) { return evaluationProblem(record); }, py::arg("record"),
      "Why the record cannot be evaluated (it needs its rays and a truth), or None when it can.");

  // Any iterable of mappings is accepted, so a generator is consumed once here.
  module.def(
      "summarise_metrics",
      [](const py::iterable& evaluations) {
        try {
          return summaryOf(evaluations);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("evaluations"), R"doc(
Mean and median of iouPart, iouWhole and projectionError over evaluations
(dicts as evaluate_record returns): {"mean": {...}, "median": {...}}, as
eval --json ends. An infinite projection error counts in the mean and ranks
last in the median; an empty list gives NaN.)doc");

  // Arguments are validated as in top_view; the canvas is the record's image size.
  module.def(
      "draw_search",
      [](const Record& record, const py::handle& layout) {
        try {
          return searchPictureOf(record, layout);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("layout"), R"doc(
The picture of a search as fieldsearch run --png draws it: the record's frame
(else its labels' colours, else an empty canvas) with the field model through the
homography of `layout` (search()'s "layout") in yellow, the true layout in
magenta where the record has one, `layout` in red, and a legend; uint8
(height, width, 3), red, green, blue, the image's size. ValueError for a
record without rays.)doc");

  // px_per_m is passed on unchecked; recordTopView receives it as given.
  module.def(
      "top_view",
      [](const Record& record, const py::handle& layout, double px_per_m) {
        try {
          return topViewOf(record, layout, px_per_m);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("layout"), py::arg("px_per_m") = 8.0, R"doc(
The record's frame (else its labels' colours) seen from straight above through
the homography of `layout` (search()'s "layout"), with the field model drawn
over it in yellow, as fieldsearch run --top-view draws it: uint8
(height, width, 3), red, green, blue. Pixel (u, v) shows the plane point
x = u / s - 5, y = 73 - v / s metres (s = px_per_m, 1 .. 80): the field with
5 m around it, the near touchline at the bottom; 921 x 625 pixels at 8 a
metre. ValueError for a record without rays or without frame and labels.)doc");
}

}  // namespace fieldpot
