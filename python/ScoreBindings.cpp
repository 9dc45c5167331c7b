// Scoring one set of layouts: the four potential vectors and the loss, and
// the bound the search gives the set.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "record/Record.h"
#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "fieldpot/ReadOnly.h"
#include "geometry/Tblr.h"
#include "python/Arrays.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "search/NodeScorer.h"
#include "search/Weights.h"

namespace fieldpot {

namespace {

const char* const kEntryNames[8] = {"first top", "last top", "first bottom", "last bottom",
                                    "first left", "last left", "first right", "last right"};

// The set as a tblr vector the potentials can read: usable positions, no
// reversed interval, a proper layout, inside the record's search space (the
// cubes hold derived rays for that space only).
arma::Col<long long> setOf(const Record& record, const py::handle& value) {
  // int64Vector reads the Python value as exactly 8 int64 entries and names any failure after
  // "tblr"; nothing here has released the GIL yet, so Python objects and py::value_error are used
  // directly.
  arma::Col<long long> tblr = int64Vector(value, "tblr", 8);
  ImageFeat& feat = readOnly(record.feat);
  // Checks the vector's shape first: positions usable for a grid the size of the grass
  // accumulator, no reversed interval and a proper layout. The optional holds the message when it
  // fails.
  if (auto problem = tblrProblem(tblr, feat.GetGrassAccum().n_rows, feat.GetGrassAccum().n_cols)) {
    throw py::value_error("tblr: " + *problem);
  }
  // The search space comes from the features' initial tblr. A set reaching past it would read cube
  // entries that hold no derived rays.
  const arma::Col<long long>& space = feat.GetInitialTblr();
  for (arma::uword i = 0; i < 8; ++i) {
    // Clearing the low bit maps each entry to the first slot of its interval, so both rays of an
    // interval share one range. For example, i = 5 (last left) gives first = 4, and the entry must
    // lie in space(4) .. space(5).
    const arma::uword first = i & ~arma::uword(1);
    if (tblr(i) < space(first) || tblr(i) > space(first + 1)) {
      throw py::value_error("tblr: entry " + std::to_string(i) + " (" + kEntryNames[i] + " ray) is " +
                            std::to_string(tblr(i)) + ", outside the search space's " + kIntervalNames[i / 2] + " " +
                            std::to_string(space(first)) + ".." + std::to_string(space(first + 1)));
    }
  }
  return tblr;
}

Weights weightsOr(const std::optional<Weights>& weights) {
  // Uses the default field weights when Python passed None. Both the default and the given weights
  // are validated, so a bad Weights fails before any computation.
  Weights result = weights ? *weights : fieldWeights();
  validateWeights(result);
  return result;
}

py::dict potentialsOf(const Record& record, const py::handle& set, const std::optional<Weights>& given) {
  arma::Col<long long> tblr = setOf(record, set);
  Weights weights = weightsOr(given);
  Potentials pot;
  InferenceLoss loss;
  {
    // Only the pure C++ work runs without the GIL. All Python reads happened above, and the dict
    // and numpy conversions below run after the release ends at the closing brace.
    py::gil_scoped_release release;
    ImageFeat& feat = readOnly(record.feat);
    pot.SetGrass(feat, tblr, weights.grass);
    pot.SetLines(feat, tblr, weights.verLines, weights.horLines);
    pot.SetEllipsis(feat, tblr, weights.ellipsis);
    loss.SetLoss(feat, tblr, 1);
  }
  // Built after the GIL is back, because py::dict and toNumpy create Python objects.
  py::dict result;
  result["grass"] = toNumpy(pot.grassPot);
  result["ver_lines"] = toNumpy(pot.verLinesPot);
  result["hor_lines"] = toNumpy(pot.horLinesPot);
  result["ellipsis"] = toNumpy(pot.ellipsisPot);
  result["loss"] = loss.loss;
  return result;
}

double boundOf(const Record& record, const py::handle& set, const std::optional<Weights>& given) {
  const arma::Col<long long> tblr = setOf(record, set);
  const Weights weights = weightsOr(given);
  // The release lasts to the end of the function. Bound returns a plain double, and pybind11
  // converts it only after this scope has restored the GIL.
  py::gil_scoped_release release;
  return NodeScorer(record.feat, weights).Bound(tblr);
}

}  // namespace

void bindScoring(py::module_& module) {
  module.def(
      "potentials",
      [](const Record& record, const py::handle& tblr, const std::optional<Weights>& weights) {
        // Every exception, whether from validation, weights or the potentials themselves, is
        // handed to raiseAsPython marked as an input error.
        try {
          return potentialsOf(record, tblr, weights);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("tblr"), py::arg("weights") = py::none(), R"doc(
The potentials of a set of layouts and its loss, as the search computes them:
a dict of float64 vectors grass (4), ver_lines (7), hor_lines (10),
ellipsis (3), each entry a fraction of its feature's pixels, and the float
loss (0 for a layout that holds exactly the field, up to 2).

tblr: the set, 8 entries: the first and last ray position of the top, bottom,
left and right intervals, inside record.initial_tblr. Ray positions are
1-based; the layout (t, b, l, r) covers cell rows t .. b - 1 and columns
l .. r - 1. For a set of one layout, (t, t, b, b, l, l, r, r), the values are
that layout's.
weights: the sign of each weight chooses the bound of its entry over the set:
> 0 the largest value any layout of the set reaches, else the smallest
(default: Weights.field()). The loss of a set is at least that of each of
its layouts, whatever the weights.)doc");

  // Same argument handling as potentials; only the computation differs.
  module.def(
      "bound",
      [](const Record& record, const py::handle& tblr, const std::optional<Weights>& weights) {
        try {
          return boundOf(record, tblr, weights);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("record"), py::arg("tblr"), py::arg("weights") = py::none(), R"doc(
The score bound of a set of layouts, as the search orders its nodes by: the
weighted sum of the potentials, plus the loss when weights.loss; no layout of
the set scores above it, and for a set of one layout it is that layout's
score (the score search reports). -inf where a feature has no pixels at all.
tblr and weights as in potentials().)doc");
}

}  // namespace fieldpot
