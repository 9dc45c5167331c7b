#pragma once

#include <pybind11/pybind11.h>

namespace fieldpot {

namespace py = pybind11;

// The parts of the module fieldpot._fieldpot, one file each.
void bindRecords(py::module_& module);  // records in and out
void bindWeights(py::module_& module);  // the weights class
void bindScoring(py::module_& module);  // potentials and bounds of one set
void bindSearch(py::module_& module);   // search, evaluation, the top view
void bindTraining(py::module_& module); // the weights learned from records
void bindBatch(py::module_& module);    // batch manifests, items and results files

}  // namespace fieldpot
