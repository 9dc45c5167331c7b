/*
 * Converts between Python objects and Armadillo containers for the bindings. cArray checks an
 * input's rank and gives a C-ordered numpy array. wholeNumbers or realNumbers then check its dtype
 * and values and flatten them in row-major order. matrixOf and cubeOf place those flat values into
 * column-major Armadillo objects. The toNumpy overloads go the other way, writing row-major numpy
 * arrays. Every rejection raises a Python ValueError whose text starts with the argument's name.
 */
#include "python/Arrays.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace fieldpot {

namespace {

// Every refusal in this file passes through here, so its messages read "name: problem" and reach
// Python as ValueError.
[[noreturn]] void refuse(const char* name, const std::string& problem) {
  throw py::value_error(std::string(name) + ": " + problem);
}

// The value as a C-ordered numpy array of its own type, `rank` dimensions.
py::array cArray(const py::handle& value, const char* name, int rank) {
  if (value.is_none()) refuse(name, "expected an array, got None");
  py::array array;
  try {
    // A failed conversion leaves array null, whether ensure returns null or raises. Both paths end
    // at the refusal below, which names the value's Python type.
    array = py::array::ensure(value);
  } catch (const py::error_already_set&) {
  }
  if (!array) refuse(name, "expected an array, got " + std::string(py::str(py::type::of(value).attr("__name__"))));
  if (array.ndim() != rank) {
    refuse(name, "expected a " + std::to_string(rank) + "-D array, got " + std::to_string(array.ndim()) + "-D");
  }
  // A view of another layout is copied into C order: exact, like any copy.
  return py::module_::import("numpy").attr("ascontiguousarray")(array);
}

// Turns a flat C-order offset into a per-dimension index by peeling off the last dimension first:
// offset 7 in a 3 x 4 array gives 7 % 4 = 3, then 1 % 3 = 1, shown as [1, 3].
std::string indexText(const py::array& array, std::size_t flat) {
  std::vector<std::size_t> index(static_cast<std::size_t>(array.ndim()));
  for (py::ssize_t d = array.ndim() - 1; d >= 0; --d) {
    const std::size_t extent = static_cast<std::size_t>(array.shape(d));
    index[static_cast<std::size_t>(d)] = flat % extent;
    flat /= extent;
  }
  std::string text = "[";
  for (std::size_t d = 0; d < index.size(); ++d) text += (d ? ", " : "") + std::to_string(index[d]);
  return text + "]";
}

// Reads the buffer as T, checks each value is whole and within lo..hi, and widens it to long long.
// The first bad value raises, naming its value and its index.
template <typename T>
void wholeValues(const py::array& array, const char* name, long long lo, long long hi, std::vector<long long>& out) {
  const T* data = static_cast<const T*>(array.data());
  const std::size_t n = static_cast<std::size_t>(array.size());
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const T v = data[i];
    bool inRange;
    if constexpr (std::is_floating_point_v<T>) {
      // NaN, infinities and fractional values are refused before any range test, so the cast below
      // only sees whole finite values.
      if (!std::isfinite(v) || v != std::floor(v)) {
        refuse(name, "holds " + std::string(py::str(py::float_(static_cast<double>(v)))) + " at " +
                         indexText(array, i) + ", not a whole number");
      }
      // 2^63 is exact as a double; anything below it converts exactly.
      inRange = v >= static_cast<T>(lo) && v < 9223372036854775808.0 && static_cast<long long>(v) <= hi;
    } else if constexpr (std::is_unsigned_v<T>) {
      // The comparison is done in unsigned long long, so a uint64 above the long long range fails
      // instead of wrapping. When lo <= 0 every unsigned value meets the lower bound, so only hi
      // is tested.
      inRange = static_cast<unsigned long long>(v) <= static_cast<unsigned long long>(hi) && (lo <= 0 || v >= static_cast<T>(lo));
    } else {
      // Every signed type here fits in long long, so both bounds compare directly.
      inRange = static_cast<long long>(v) >= lo && static_cast<long long>(v) <= hi;
    }
    if (!inRange) {
      std::string shown;
      if constexpr (std::is_floating_point_v<T>) {
        shown = std::string(py::str(py::float_(static_cast<double>(v))));
      } else {
        shown = std::to_string(v);
      }
      refuse(name, "holds " + shown + " at " + indexText(array, i) + ", outside " + std::to_string(lo) + ".." +
                       std::to_string(hi));
    }
    // The value has passed every check, so this conversion is exact.
    out[i] = static_cast<long long>(v);
  }
}

// The values of an array of whole numbers in C order, each in lo .. hi.
std::vector<long long> wholeNumbers(const py::array& array, const char* name, long long lo, long long hi) {
  std::vector<long long> out;
  const py::dtype type = array.dtype();
  // These are numpy's kind codes: 'b' bool, 'i' signed, 'u' unsigned, 'f' float. An integer of any
  // size other than 1, 2 or 4 bytes is read as 64-bit.
  const char kind = type.kind();
  const py::ssize_t size = type.itemsize();
  if (kind == 'b') {
    wholeValues<bool>(array, name, lo, hi, out);
  } else if (kind == 'i') {
    if (size == 1) wholeValues<std::int8_t>(array, name, lo, hi, out);
    else if (size == 2) wholeValues<std::int16_t>(array, name, lo, hi, out);
    else if (size == 4) wholeValues<std::int32_t>(array, name, lo, hi, out);
    else wholeValues<std::int64_t>(array, name, lo, hi, out);
  } else if (kind == 'u') {
    if (size == 1) wholeValues<std::uint8_t>(array, name, lo, hi, out);
    else if (size == 2) wholeValues<std::uint16_t>(array, name, lo, hi, out);
    else if (size == 4) wholeValues<std::uint32_t>(array, name, lo, hi, out);
    else wholeValues<std::uint64_t>(array, name, lo, hi, out);
  } else if (kind == 'f' && (size == 4 || size == 8)) {
    if (size == 4) wholeValues<float>(array, name, lo, hi, out);
    else wholeValues<double>(array, name, lo, hi, out);
  } else {
    refuse(name, "expected whole numbers, got an array of " + std::string(py::str(py::object(type))));
  }
  return out;
}

std::vector<double> realNumbers(const py::array& array, const char* name) {
  const char kind = array.dtype().kind();
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    refuse(name, "expected numbers, got an array of " + std::string(py::str(py::object(array.dtype()))));
  }
  // astype gives a float64 array read flat in C order. Bools and integers become their numeric
  // values, and there is no check for finiteness.
  const py::array doubles = array.attr("astype")("float64");
  const double* data = static_cast<const double*>(doubles.data());
  return std::vector<double>(data, data + doubles.size());
}

arma::uword extent(const py::array& array, int d) { return static_cast<arma::uword>(array.shape(d)); }

// The flat values are row-major while arma::Mat is column-major, so each element is placed by (i,
// j) rather than copied in bulk. For 2 x 3 values, values[4] goes to (1, 1).
template <typename T>
arma::Mat<T> matrixOf(const py::array& array, const std::vector<long long>& values) {
  arma::Mat<T> result(extent(array, 0), extent(array, 1));
  const arma::uword cols = result.n_cols;
  for (arma::uword i = 0; i < result.n_rows; ++i)
    for (arma::uword j = 0; j < cols; ++j) result(i, j) = static_cast<T>(values[i * cols + j]);
  return result;
}

// The same for three dimensions: the last index varies fastest, at offset (i * cols + j) * slices
// + k.
template <typename T>
arma::Cube<T> cubeOf(const py::array& array, const std::vector<long long>& values) {
  arma::Cube<T> result(extent(array, 0), extent(array, 1), extent(array, 2));
  const arma::uword cols = result.n_cols;
  const arma::uword slices = result.n_slices;
  for (arma::uword i = 0; i < result.n_rows; ++i)
    for (arma::uword j = 0; j < cols; ++j)
      for (arma::uword k = 0; k < slices; ++k) result(i, j, k) = static_cast<T>(values[(i * cols + j) * slices + k]);
  return result;
}

// The inverse of matrixOf: writes row-major numpy data from a column-major matrix, element by
// element.
template <typename T>
py::array_t<T> matrixToNumpy(const arma::Mat<T>& values) {
  py::array_t<T> out({static_cast<py::ssize_t>(values.n_rows), static_cast<py::ssize_t>(values.n_cols)});
  T* data = out.mutable_data();
  const arma::uword cols = values.n_cols;
  for (arma::uword i = 0; i < values.n_rows; ++i)
    for (arma::uword j = 0; j < cols; ++j) data[i * cols + j] = values(i, j);
  return out;
}

// The inverse of cubeOf, with the same offset formula.
template <typename T>
py::array_t<T> cubeToNumpy(const arma::Cube<T>& values) {
  py::array_t<T> out({static_cast<py::ssize_t>(values.n_rows), static_cast<py::ssize_t>(values.n_cols),
                      static_cast<py::ssize_t>(values.n_slices)});
  T* data = out.mutable_data();
  const arma::uword cols = values.n_cols;
  const arma::uword slices = values.n_slices;
  for (arma::uword i = 0; i < values.n_rows; ++i)
    for (arma::uword j = 0; j < cols; ++j)
      for (arma::uword k = 0; k < slices; ++k) data[(i * cols + j) * slices + k] = values(i, j, k);
  return out;
}

// These bounds let int64Vector accept every long long value.
constexpr long long kInt64Min = std::numeric_limits<long long>::min();
constexpr long long kInt64Max = std::numeric_limits<long long>::max();

}  // namespace

arma::Col<long long> int64Vector(const py::handle& value, const char* name, arma::uword length) {
  const py::array array = cArray(value, name, 1);
  // A length of 0 accepts any number of entries.
  if (length > 0 && extent(array, 0) != length) {
    refuse(name, "expected " + std::to_string(length) + " entries, got " + std::to_string(array.shape(0)));
  }
  const std::vector<long long> values = wholeNumbers(array, name, kInt64Min, kInt64Max);
  return arma::Col<long long>(values);
}

arma::Mat<long long> int64Matrix(const py::handle& value, const char* name, long long lo, long long hi) {
  const py::array array = cArray(value, name, 2);
  return matrixOf<long long>(array, wholeNumbers(array, name, lo, hi));
}

arma::Cube<long long> int64Cube(const py::handle& value, const char* name, long long lo, long long hi) {
  const py::array array = cArray(value, name, 3);
  return cubeOf<long long>(array, wholeNumbers(array, name, lo, hi));
}

arma::Mat<unsigned char> byteMatrix(const py::handle& value, const char* name) {
  const py::array array = cArray(value, name, 2);
  // Only whole values 0..255 are accepted, so a float 255.0 passes while 256, -1 or 0.5 is
  // refused.
  return matrixOf<unsigned char>(array, wholeNumbers(array, name, 0, 255));
}

arma::Cube<unsigned char> rgbCube(const py::handle& value, const char* name) {
  const py::array array = cArray(value, name, 3);
  // Only the channel count is checked here; height and width are free.
  if (array.shape(2) != 3) {
    refuse(name, "expected height x width x 3 (red, green, blue), got " + std::to_string(array.shape(2)) +
                     " values a pixel");
  }
  return cubeOf<unsigned char>(array, wholeNumbers(array, name, 0, 255));
}

arma::mat33 matrix33(const py::handle& value, const char* name) {
  const py::array array = cArray(value, name, 2);
  if (array.shape(0) != 3 || array.shape(1) != 3) {
    refuse(name, "expected a 3 x 3 matrix, got " + std::to_string(array.shape(0)) + " x " +
                     std::to_string(array.shape(1)));
  }
  // The values are row-major, so entry i * 3 + j is row i, column j.
  const std::vector<double> values = realNumbers(array, name);
  arma::mat33 H;
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) H(i, j) = values[i * 3 + j];
  return H;
}

arma::vec2 point2(const py::handle& value, const char* name) {
  const py::array array = cArray(value, name, 1);
  if (array.shape(0) != 2) refuse(name, "expected a point (x, y), got " + std::to_string(array.shape(0)) + " values");
  const std::vector<double> values = realNumbers(array, name);
  return arma::vec2{values[0], values[1]};
}

// A column is one-dimensional, so its memory order matches numpy's and a straight copy keeps every
// index.
py::array_t<long long> toNumpy(const arma::Col<long long>& values) {
  py::array_t<long long> out(static_cast<py::ssize_t>(values.n_elem));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

py::array_t<long long> toNumpy(const arma::Mat<long long>& values) { return matrixToNumpy(values); }
py::array_t<long long> toNumpy(const arma::Cube<long long>& values) { return cubeToNumpy(values); }

py::array_t<double> toNumpy(const arma::Col<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.n_elem));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// A mat33 goes through the same row-major writer as any double matrix.
py::array_t<double> toNumpy(const arma::mat33& values) { return matrixToNumpy<double>(values); }
py::array_t<unsigned char> toNumpy(const arma::Mat<unsigned char>& values) { return matrixToNumpy(values); }
py::array_t<unsigned char> toNumpy(const arma::Cube<unsigned char>& values) { return cubeToNumpy(values); }

}  // namespace fieldpot
