#pragma once

#include <cstddef>
#include <vector>

namespace fieldpot {

// One fold of a cross-validation: the samples to train on and those to
// validate on, as indices into the given order, ascending.
struct Fold {
  std::vector<std::size_t> train;
  std::vector<std::size_t> validation;
};

// The K folds of N samples as foldlist splits them: blocks of
// round(N / K) (half away from zero) consecutive samples in the given order,
// block i validating fold i; the samples after the K-th block's start all
// validate the last fold. Every sample validates exactly once and trains in
// the other folds. E.g. N = 10, K = 4: blocks of 3, validation {0, 1, 2},
// {3, 4, 5}, {6, 7, 8}, {9}.
//
// Throws std::invalid_argument for K < 2 ("cross-validation needs at least 2
// folds, got 1"), K > N ("5 folds of 4 records: at most one fold per
// record"), and where the blocks leave a fold without validation samples
// ("4 folds of 6 records: blocks of round(6 / 4) = 2 leave fold 4 without
// validation records").
std::vector<Fold> crossValidationFolds(std::size_t sampleCount, std::size_t foldCount);

}  // namespace fieldpot
