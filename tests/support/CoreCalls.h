#pragma once

// Inputs for running the core's public calls: everything any of them reads, a
// set every call accepts, spoilt variants of it, and a bit-for-bit comparison
// of two copies. For the suites that check a call leaves its inputs alone.

#include <armadillo>
#include <functional>
#include <string>
#include <vector>

#include "fieldpot/ImageFeat.h"

namespace fieldpot::testsupport {

struct CallInputs {
  ImageFeat feat;
  arma::Col<long long> rays;
  arma::Col<double> grassWeights, verWeights, horWeights, ellipsisWeights;
  arma::Col<unsigned long long> r0, r1, c0, c1;  // index columns of accumLookUpLines
  int p = 3, q = 6, k = 2;                       // rays and slice of the lookups
};

// An 8 x 8 record with every member filled and a set of layouts that every
// call accepts.
CallInputs validInputs();

enum class Variant {
  Set,             // validInputs() as it is
  OneLayout,
  Extremes,        // entries beyond 32 bits, infinite and NaN weights
  ShortVectors,
  OutsideTables,   // bounds and rays outside the tables
  ReversedRanges,
  EmptyRecord,
  RefusedSlices,   // cubes of slice counts the lookups refuse
};

struct InputVariant {
  Variant id;
  const char* what;
  void (*change)(CallInputs&);
};

// Every variant, in the order of Variant.
const std::vector<InputVariant>& inputVariants();

// validInputs() changed by the variant `id`.
CallInputs inputsOf(Variant id);

// Runs call() with standard output and Armadillo's error stream captured.
// Returns the message of the std::logic_error or std::bad_alloc it threw, or
// "" when it returned.
std::string errorOf(const std::function<void()>& call);

// Runs `call` on each variant of the inputs and expects it to throw on exactly
// the variants in `throwsOn` (std::logic_error or std::bad_alloc) and, either
// way, to leave every argument and every member of the record as it was: same
// shapes, same bits.
void expectInputsUnchanged(const std::function<void(CallInputs&)>& call, const std::vector<Variant>& throwsOn);

}  // namespace fieldpot::testsupport
