// The weights: one per potential entry and the loss switch, in and out of
// weights files' JSON and dicts of the same schema.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "python/Arrays.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "search/Weights.h"
#include "search/WeightsFile.h"

namespace fieldpot {

namespace {

// The Python names of the weight vectors, in kWeightVectors' order.
constexpr const char* kPythonNames[] = {"grass", "ver_lines", "hor_lines", "ellipsis"};

// Converts any array-like to a contiguous float64 array and copies it into a column, then checks
// its length and that every entry is finite, so a refused value never reaches the Weights.
arma::Col<double> vectorOf(const py::handle& value, const WeightVector& vector, const char* name) {
  py::array array;
  // A value numpy cannot convert leaves array null whichever way ensure fails, so the check below
  // gives one message for it and for a value that is not a vector.
  try {
    array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
  } catch (const py::error_already_set&) {
  }
  // A scalar (0 dimensions) or a matrix (2) is refused here.
  if (!array || array.ndim() != 1) {
    throw py::value_error(std::string(name) + ": expected a vector of " + std::to_string(vector.length) +
                          " numbers, got " + std::string(py::repr(value)));
  }
  const double* data = static_cast<const double*>(array.data());
  arma::Col<double> values(data, static_cast<arma::uword>(array.size()));
  // For example grass given 3 numbers is refused with "grass: expected 4 weights, got 3".
  if (values.n_elem != vector.length) {
    throw py::value_error(std::string(name) + ": expected " + std::to_string(vector.length) + " weights, got " +
                          std::to_string(values.n_elem));
  }
  // NaN and infinities are refused, naming the first bad index.
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    if (!std::isfinite(values(i))) {
      throw py::value_error(std::string(name) + ": entry " + std::to_string(i) + " is not a finite number");
    }
  }
  return values;
}

// JSON of a dict that may hold numpy arrays and scalars.
std::string jsonOf(const py::dict& values) {
  // Serialises the dict so that from_dict shares weightsFromJson's parsing and refusals with
  // from_json; numpy arrays and scalars become plain lists and floats through tolist, and anything
  // else raises a TypeError.
  const py::module_ json = py::module_::import("json");
  const py::cpp_function plain([](const py::handle& value) -> py::object {
    if (py::hasattr(value, "tolist")) return value.attr("tolist")();
    throw py::type_error("not a number or an array: " + std::string(py::repr(value)));
  });
  try {
    // allow_nan lets NaN and infinities through to the text instead of failing in dumps.
    return json.attr("dumps")(values, py::arg("default") = plain, py::arg("allow_nan") = true).cast<std::string>();
  } catch (const py::error_already_set& e) {
    // Any dumps failure, the TypeError above included, becomes a ValueError prefixed "weights: ".
    throw py::value_error(std::string("weights: ") + e.what());
  }
}

// Keys are each vector's file name (for example "verLines"), not the Python attribute names, so
// the dict follows the JSON schema and from_dict reads it back.
py::dict dictOf(const Weights& weights) {
  py::dict result;
  for (const WeightVector& vector : kWeightVectors) {
    py::list values;
    for (double w : weights.*vector.member) values.append(w);
    result[vector.name] = values;
  }
  result[kLossKey] = weights.useLoss;
  return result;
}

// Each number goes through Python's str of a float, so 1 is shown as 1.0 and a value round-trips.
std::string numbersText(const arma::Col<double>& values) {
  std::string text = "[";
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    text += (i ? ", " : "") + std::string(py::str(py::float_(values(i))));
  }
  return text + "]";
}

}  // namespace

void bindWeights(py::module_& module) {
  py::class_<Weights> weights(module, "Weights", R"doc(
One weight per potential entry, and the loss switch. A layout's score is the
weighted sum of its potentials (grass 4 entries, ver_lines 7, hor_lines 10,
ellipsis 3), plus its loss against the field region when loss is set. A
weight > 0 rewards a large value of its entry (and asks the potentials for
their upper bound), a weight < 0 a small one; 0 leaves the entry out.

Weights() are all zero; Weights.field() the hand-set weights of fieldsearch.
The vectors read as numpy float64 copies; assign a whole vector to change one:
    w = fieldpot.Weights.field(); w.grass = [2, 1, -1, -1]
Weights files and dicts use the JSON schema of fieldsearch --weights:
{"grass": [...], "verLines": [...], "horLines": [...], "ellipsis": [...],
"loss": false}.)doc");
  weights.def(py::init<>(), "Weights all 0, without the loss: set the vectors, or start from Weights.field().");
  // kPythonNames is indexed in step with kWeightVectors, so both must list the vectors in the same
  // order.
  for (std::size_t v = 0; v < kWeightVectors.size(); ++v) {
    const WeightVector& vector = kWeightVectors[v];
    const char* name = kPythonNames[v];
    // The getter and setter capture a reference to an element of the namespace-scope
    // kWeightVectors, which outlives the bindings. The setter assigns only after vectorOf has
    // checked the whole value, so a refused assignment leaves the old vector in place.
    weights.def_property(
        name, [&vector](const Weights& w) { return toNumpy(w.*vector.member); },
        [&vector, name](Weights& w, const py::handle& value) { w.*vector.member = vectorOf(value, vector, name); },
        (std::string("The ") + std::to_string(vector.length) + " weights of the " + vector.name +
         " potential, float64 (file key \"" + vector.name + "\").")
            .c_str());
  }
  weights
      .def_property(
          "loss", [](const Weights& w) { return w.useLoss; }, [](Weights& w, bool on) { w.useLoss = on; },
          "Whether the loss against the field region is added to every score (loss-augmented inference).")
      .def_static("field", &fieldWeights, "The hand-set weights of fieldsearch: +1 for what is large at the true "
                                          "layout, -1 for grass outside and non-grass inside; no loss.")
      .def_static(
          "read",
          [](const std::filesystem::path& path) {
            try {
              return readWeightsFile(path.string());
            } catch (...) {
              // File operations report failures as file errors; from_json and from_dict report
              // them as input errors.
              raiseAsPython(ErrorOrigin::kFile);
            }
          },
          py::arg("path"), "Reads a weights file (JSON); OSError \"<file>: <problem>\" when it cannot be read or is "
                           "not of the schema.")
      .def(
          "write",
          [](const Weights& w, const std::filesystem::path& path) {
            try {
              writeWeightsFile(path.string(), w);
            } catch (...) {
              raiseAsPython(ErrorOrigin::kFile);
            }
          },
          py::arg("path"), "Writes a weights file whole or not at all; OSError when it cannot be written.")
      .def_static(
          "from_json",
          [](const std::string& text) {
            try {
              return weightsFromJson(text, "weights");
            } catch (...) {
              raiseAsPython(ErrorOrigin::kInput);
            }
          },
          py::arg("text"), "Weights from JSON text of the schema; ValueError \"weights: <problem>\" otherwise.")
      .def("to_json", &weightsToJson, "The weights as JSON text, every number reading back to the same float.")
      .def_static(
          "from_dict",
          [](const py::dict& values) {
            try {
              return weightsFromJson(jsonOf(values), "weights");
            } catch (...) {
              raiseAsPython(ErrorOrigin::kInput);
            }
          },
          py::arg("values"), "Weights from a dict of the schema (lists or numpy arrays); ValueError \"weights: "
                             "<problem>\" for a missing or unknown key, a wrong length, a value that is not a finite "
                             "number.")
      .def("to_dict", &dictOf, "The weights as a dict of the schema: lists of floats and the loss switch.")
      .def(
          "__eq__",
           [](const Weights& a, const Weights& b) {
             for (const WeightVector& vector : kWeightVectors) {
               // An absolute difference of at most 0 means exact equality of every entry; vectors
               // of different sizes, or any NaN, compare unequal.
               if (!arma::approx_equal(a.*vector.member, b.*vector.member, "absdiff", 0.0)) return false;
             }
             return a.useLoss == b.useLoss;
           },
          py::is_operator())
      .def("__repr__", [](const Weights& w) {
        std::string text = "fieldpot.Weights(";
        // Vectors appear in kWeightVectors' order under their Python names, followed by the loss
        // switch.
        for (std::size_t v = 0; v < kWeightVectors.size(); ++v) {
          text += std::string(kPythonNames[v]) + "=" + numbersText(w.*kWeightVectors[v].member) + ", ";
        }
        return text + "loss=" + (w.useLoss ? "True" : "False") + ")";
      });
}

}  // namespace fieldpot
