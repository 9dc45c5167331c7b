#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <string>

namespace fieldpot {

// numpy arrays in and out of the library's Armadillo types. Arrays come in
// as anything numpy reads as an array; an integer argument takes any integer
// or boolean type, and floats that hold whole numbers, in any memory order
// (the values are copied); any other value, type or rank raises ValueError
// naming the argument. Arrays go out in C order with numpy's indices equal to
// Armadillo's: [i, j] is (i, j), [i, j, k] is (i, j, k).

namespace py = pybind11;

// A vector of whole numbers of `length` entries (any length when 0).
arma::Col<long long> int64Vector(const py::handle& value, const char* name, arma::uword length = 0);
// A 2-D or 3-D table of whole numbers in lo .. hi.
arma::Mat<long long> int64Matrix(const py::handle& value, const char* name, long long lo, long long hi);
arma::Cube<long long> int64Cube(const py::handle& value, const char* name, long long lo, long long hi);
// An image of bytes, height x width (labels, masks) or height x width x 3
// (a frame's red, green, blue).
arma::Mat<unsigned char> byteMatrix(const py::handle& value, const char* name);
arma::Cube<unsigned char> rgbCube(const py::handle& value, const char* name);
// Real numbers: a 3 x 3 matrix (a homography) and a 2-vector (a point).
arma::mat33 matrix33(const py::handle& value, const char* name);
arma::vec2 point2(const py::handle& value, const char* name);

py::array_t<long long> toNumpy(const arma::Col<long long>& values);
py::array_t<long long> toNumpy(const arma::Mat<long long>& values);
py::array_t<long long> toNumpy(const arma::Cube<long long>& values);
py::array_t<double> toNumpy(const arma::Col<double>& values);
py::array_t<double> toNumpy(const arma::mat33& values);
py::array_t<unsigned char> toNumpy(const arma::Mat<unsigned char>& values);
py::array_t<unsigned char> toNumpy(const arma::Cube<unsigned char>& values);

}  // namespace fieldpot
