// The search and what the tool makes of it: the report of run --json, the
// evaluation of eval, the top view.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "draw/RecordTopView.h"
#include "eval/Evaluate.h"
#include "eval/Findings.h"
#include "eval/Summary.h"
#include "record/Record.h"
#include "geometry/Tblr.h"
#include "python/Arrays.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "search/Weights.h"

namespace fieldpot {

namespace {

Weights weightsOf(const std::optional<Weights>& given, bool loss) {
  Weights weights = given ? *given : fieldWeights();
  if (loss) weights.useLoss = true;
  return weights;
}

SearchOptions optionsOf(long long maxNodes, double maxSeconds) {
  if (maxNodes < 0) throw py::value_error("max_nodes: expected 0 (no limit) or more, got " + std::to_string(maxNodes));
  if (!std::isfinite(maxSeconds) || maxSeconds < 0) {
    throw py::value_error("max_seconds: expected 0 (no limit) or more, got " + std::string(py::str(py::float_(maxSeconds))));
  }
  SearchOptions options;
  options.maxNodes = static_cast<std::size_t>(maxNodes);
  options.maxSeconds = maxSeconds;
  // The search runs without the GIL; in the main thread, where Python
  // handles signals, it takes it now and then to see whether Ctrl-C was
  // pressed, and ends with KeyboardInterrupt if so.
  const py::module_ threading = py::module_::import("threading");
  if (threading.attr("current_thread")().is(threading.attr("main_thread")())) {
    options.progress = [](const SearchProgress&) {
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
    options.progressSeconds = 0.2;
  }
  return options;
}

// What fieldsearch run --json reports, computed without the GIL.
struct Report {
  SearchResult result;
  Findings findings;
  std::optional<double> truthScore;
};

Report reportOf(const Record& record, const Weights& weights, const SearchOptions& options, bool exhaustive) {
  Report report;
  report.result = exhaustive ? ExhaustiveSearch(record.feat, weights).Run(options)
                             : BestFirstSearch(record.feat, weights).Run(options);
  report.findings = findingsOf(record, report.result.layout);
  report.truthScore = truthScoreOf(record, weights);
  return report;
}

// The report as run --json prints it, its keys and values, with numpy arrays
// for the layouts and homographies.
py::dict dictOf(const Record& record, const Report& report) {
  const SearchResult& result = report.result;
  py::dict json;
  json["layout"] = toNumpy(result.layout);
  json["score"] = result.score;
  json["exact"] = result.exact;
  json["bestOpenBound"] = result.bestOpenBound;
  json["nodesScored"] = result.nodesScored;
  json["nodesPopped"] = result.nodesPopped;
  json["seconds"] = result.seconds;
  if (report.findings.homography) {
    const arma::mat33& H = *report.findings.homography;
    json["homography"] = toNumpy(H);
    py::dict forms;
    for (const HomographyForm& form : kHomographyForms) forms[form.key] = toNumpy(homographyIn(H, form));
    json["homographies"] = forms;
  }
  if (record.truth) json["truth"] = toNumpy(*record.truth);
  if (report.findings.overlap) json["overlap"] = *report.findings.overlap;
  if (report.truthScore) json["truthScore"] = *report.truthScore;
  return json;
}

py::dict searchOf(const Record& record, const std::optional<Weights>& given, bool loss, long long maxNodes,
                  double maxSeconds, bool exhaustive) {
  const Weights weights = weightsOf(given, loss);
  const SearchOptions options = optionsOf(maxNodes, maxSeconds);
  Report report;
  {
    py::gil_scoped_release release;
    report = reportOf(record, weights, options, exhaustive);
  }
  return dictOf(record, report);
}

// One record's entry of eval --json, without the record's name.
py::dict evaluationOf(const Record& record, const std::optional<Weights>& given, bool loss, long long maxNodes,
                      double maxSeconds) {
  const Weights weights = weightsOf(given, loss);
  const SearchOptions options = optionsOf(maxNodes, maxSeconds);
  std::optional<RecordEvaluation> e;
  {
    py::gil_scoped_release release;
    e = evaluateRecord(record, weights, options);
  }
  py::dict json;
  json["layout"] = toNumpy(e->result.layout);
  json["score"] = e->result.score;
  json["exact"] = e->result.exact;
  json["nodesScored"] = e->result.nodesScored;
  json["seconds"] = e->result.seconds;
  if (e->found) {
    json["homography"] = toNumpy(*e->found);
    json["symmetry"] = symmetryName(e->metrics.symmetry);
  }
  json["iouPart"] = e->metrics.iouPart;
  json["iouWhole"] = e->metrics.iouWhole;
  json["projectionError"] = e->metrics.projection.mean;
  json["projectionPoints"] = e->metrics.projection.points;
  json["projectionBehind"] = e->metrics.projection.behind;
  return json;
}

py::dict summaryOf(const py::iterable& evaluations) {
  std::vector<FieldMetrics> metrics;
  for (const py::handle& evaluation : evaluations) {
    FieldMetrics m;
    m.iouPart = evaluation["iouPart"].cast<double>();
    m.iouWhole = evaluation["iouWhole"].cast<double>();
    m.projection.mean = evaluation["projectionError"].cast<double>();
    metrics.push_back(m);
  }
  const MetricsSummary summary = summariseMetrics(metrics);
  auto part = [&summary](double MetricSummary::*which) {
    py::dict d;
    d["iouPart"] = summary.iouPart.*which;
    d["iouWhole"] = summary.iouWhole.*which;
    d["projectionError"] = summary.projectionError.*which;
    return d;
  };
  py::dict result;
  result["mean"] = part(&MetricSummary::mean);
  result["median"] = part(&MetricSummary::median);
  return result;
}

py::array_t<unsigned char> topViewOf(const Record& record, const py::handle& found, double pxPerMetre) {
  const arma::Col<long long> layout = int64Vector(found, "layout", 8);
  if (auto problem = layoutProblem(layout)) throw py::value_error("layout: " + *problem);
  if (!record.geometry) throw py::value_error("top_view: the record has no rays (no image geometry)");
  Canvas view;
  {
    py::gil_scoped_release release;
    const Findings findings = findingsOf(record, layout);
    if (!findings.homography) {
      throw std::invalid_argument("top_view: the layout has no homography (" + findings.homographyProblem + ")");
    }
    view = recordTopView(record, *findings.homography, pxPerMetre);
  }
  py::array_t<unsigned char> out({view.height, view.width, 3});
  std::copy(view.rgb.begin(), view.rgb.end(), out.mutable_data());
  return out;
}

}  // namespace

void bindSearch(py::module_& module) {
  module.def(
      "search",
      [](const Record& record, const std::optional<Weights>& weights, bool loss, long long max_nodes,
         double max_seconds, bool exhaustive) {
        try {
          return searchOf(record, weights, loss, max_nodes, max_seconds, exhaustive);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("weights") = py::none(), py::kw_only(), py::arg("loss") = false,
      py::arg("max_nodes") = 0, py::arg("max_seconds") = 0.0, py::arg("exhaustive") = false, R"doc(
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

Ray positions are 1-based: with n rays per vanishing point the tables are
n x n cells, and the layout (t, b, l, r) covers cell rows t .. b - 1 and
columns l .. r - 1; top and bottom are rays of the first vanishing point
(along the field's length), left and right of the second.

weights: a Weights (default Weights.field()); loss: add the loss against the
field region to every score (fieldsearch --loss); max_nodes: stop after
popping this many nodes, max_seconds after this many seconds (0: no limit);
exhaustive: score every layout one by one instead (small records; max_nodes
then counts layouts).

The search runs without the GIL: threads search records (or one record) in
parallel. Ctrl-C stops it with KeyboardInterrupt.)doc");

  module.def(
      "evaluate_record",
      [](const Record& record, const std::optional<Weights>& weights, bool loss, long long max_nodes,
         double max_seconds) {
        try {
          return evaluationOf(record, weights, loss, max_nodes, max_seconds);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("weights") = py::none(), py::kw_only(), py::arg("loss") = false,
      py::arg("max_nodes") = 0, py::arg("max_seconds") = 0.0, R"doc(
Searches a record whose truth is known and scores the found field against it,
as fieldsearch eval does for one record: a dict with the keys of a record of
eval --json but "record": layout, score, exact, nodesScored, seconds,
homography (3 x 3, when the found layout has one) and symmetry, iouPart and
iouWhole (0 .. 1), projectionError (mean, metres; inf without homography),
projectionPoints, projectionBehind. Arguments as for search(). ValueError
when the record has no rays or no truth (evaluation_problem).)doc");

  module.def(
      "evaluation_problem",
      [](const Record& record) { return evaluationProblem(record); }, py::arg("record"),
      "Why the record cannot be evaluated (it needs its rays and a truth), or None when it can.");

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
