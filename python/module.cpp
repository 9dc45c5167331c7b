// fieldpot._fieldpot: the library for Python. The package fieldpot
// (python/fieldpot/__init__.py) re-exports it with its pure-Python parts.
#include <pybind11/pybind11.h>

#include <armadillo>
#include <ostream>

#include "python/Bindings.h"
#include "record/MemoryLimit.h"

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
  // The memory a record may need before it is refused, as fieldsearch's
  // --max-memory defaults to: what the pure-Python parts default to.
  module.attr("DEFAULT_MAX_MEMORY_GB") = fieldpot::kDefaultMaxMemoryGb;
}
