/*
 * Converts a parsed JSON result into Python objects recursively. Object members whose key is in a
 * fixed table become numpy arrays: layouts as int64 vectors, homographies as 3 x 3 float64 arrays.
 * The keys are matched in objects at any depth, including objects inside arrays. All other values
 * map one to one onto dict, list, str, bool, int, float or None.
 */
#include "python/Json.h"

#include <pybind11/numpy.h>

#include <armadillo>
#include <cstring>
#include <string>
#include <vector>

#include "python/Arrays.h"

namespace fieldpot {

namespace {

// The results' arrays that Python gets as numpy arrays, by key: layouts as
// int64 (8,), homographies as float64 3 x 3 ("homographies": an object of
// them, one per convention).
enum class NumpyKind { kLayout, kMatrix, kMatrices };
struct NumpyKey {
  const char* key;
  NumpyKind kind;
};
constexpr NumpyKey kNumpyKeys[] = {
    {"layout", NumpyKind::kLayout},
    {"truth", NumpyKind::kLayout},
    {"homography", NumpyKind::kMatrix},
    {"homographies", NumpyKind::kMatrices},
};

// Rows are read by at(), so fewer than 3 rows or columns throws nlohmann's out_of_range, and a
// non-number entry throws type_error. Entries past the third are ignored.
py::object matrixOf(const nlohmann::json& rows) {
  arma::mat33 H;
  for (arma::uword r = 0; r < 3; ++r) {
    for (arma::uword c = 0; c < 3; ++c) H(r, c) = rows.at(r).at(c).get<double>();
  }
  return toNumpy(H);
}

py::object numpyOf(const nlohmann::json& value, NumpyKind kind) {
  switch (kind) {
    case NumpyKind::kLayout:
      // The length is not checked here: an integer array of any length becomes an int64 vector.
      return toNumpy(arma::Col<long long>(value.get<std::vector<long long>>()));
    case NumpyKind::kMatrix:
      return matrixOf(value);
    case NumpyKind::kMatrices: {
      py::dict matrices;
      for (const auto& entry : value.items()) matrices[py::str(entry.key())] = matrixOf(entry.value());
      return matrices;
    }
  }
  // Reached by no kind of the enum; it keeps every path returning a value.
  return py::none();
}

// Linear search over the four keys; nullptr means the value is converted as plain JSON.
const NumpyKey* numpyKeyOf(const std::string& key) {
  for (const NumpyKey& numpy : kNumpyKeys) {
    if (key == numpy.key) return &numpy;
  }
  return nullptr;
}

}  // namespace

py::object pythonOf(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::object: {
      py::dict dict;
      for (const auto& entry : json.items()) {
        const NumpyKey* numpy = numpyKeyOf(entry.key());
        dict[py::str(entry.key())] = numpy ? numpyOf(entry.value(), numpy->kind) : pythonOf(entry.value());
      }
      return dict;
    }
    case nlohmann::json::value_t::array: {
      py::list list;
      for (const nlohmann::json& item : json) list.append(pythonOf(item));
      return list;
    }
    case nlohmann::json::value_t::string:
      return py::str(json.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return py::bool_(json.get<bool>());
    // Signed and unsigned integers are kept apart, so a value above LLONG_MAX stays exact as a
    // Python int.
    case nlohmann::json::value_t::number_integer:
      return py::int_(json.get<long long>());
    case nlohmann::json::value_t::number_unsigned:
      return py::int_(json.get<unsigned long long>());
    case nlohmann::json::value_t::number_float:
      return py::float_(json.get<double>());
    // null, and any other kind such as binary, becomes None.
    default:
      return py::none();
  }
}

}  // namespace fieldpot
