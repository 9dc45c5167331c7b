// fieldpot._fieldpot: the library for Python. The package fieldpot
// (python/fieldpot/__init__.py) re-exports it with its pure-Python parts.
#include <pybind11/pybind11.h>

#include <armadillo>
#include <ostream>

#include "python/Bindings.h"

PYBIND11_MODULE(_fieldpot, module) {
  // Armadillo prints its errors before throwing them; they reach Python as
  // the exception's message, once.
  static std::ostream discarded(nullptr);
  arma::set_cerr_stream(discarded);

  module.doc() = "The compiled part of the fieldpot package; use it through `import fieldpot`.";
  fieldpot::bindRecords(module);
  fieldpot::bindWeights(module);
  fieldpot::bindScoring(module);
  fieldpot::bindSearch(module);
  fieldpot::bindTraining(module);
  fieldpot::bindBatch(module);
}
