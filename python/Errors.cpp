/*
 * Turns the C++ exception being handled into a Python one by rethrowing it and matching handlers
 * in order. Each conversion sets Python's error indicator and throws py::error_already_set for
 * pybind11 to pass on.
 */
#include "python/Errors.h"

#include <pybind11/pybind11.h>

#include <new>
#include <stdexcept>

#include "record/MemoryLimit.h"

namespace fieldpot {

namespace py = pybind11;

namespace {

[[noreturn]] void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw py::error_already_set();
}

}  // namespace

void raiseAsPython(ErrorOrigin origin) {
  try {
    // Order matters: pybind11's builtin_exception must come before its base std::runtime_error,
    // and std::invalid_argument before its base std::logic_error. Otherwise they would be
    // reworded. Anything not derived from std::exception matches no handler and leaves
    // unconverted.
    throw;
  } catch (const py::error_already_set&) {
    throw;
  } catch (const py::builtin_exception&) {  // a std::runtime_error, and already worded for Python
    throw;
  } catch (const std::bad_alloc&) {
    raise(PyExc_MemoryError, "out of memory");
  } catch (const MemoryLimitExceeded& e) {
    raise(PyExc_MemoryError, e.what());
  } catch (const std::invalid_argument& e) {
    raise(PyExc_ValueError, e.what());
  } catch (const std::runtime_error& e) {
    raise(origin == ErrorOrigin::kFile ? PyExc_OSError : PyExc_ValueError, e.what());
  } catch (const std::logic_error& e) {
    raise(PyExc_ValueError, e.what());
  } catch (const std::exception& e) {
    raise(PyExc_RuntimeError, e.what());
  }
}

}  // namespace fieldpot
