/*
 * Splits N samples into K contiguous validation blocks of round(N / K) indices each, with the last
 * fold taking every sample from its block's start to N. Every fold also lists all its other
 * indices as training. It rejects fold counts that cannot give each fold a validation sample.
 */
#include "learn/Folds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace fieldpot {

std::vector<Fold> crossValidationFolds(std::size_t sampleCount, std::size_t foldCount) {
  const std::string n = std::to_string(sampleCount);
  const std::string k = std::to_string(foldCount);
  if (foldCount < 2) throw std::invalid_argument("cross-validation needs at least 2 folds, got " + k);
  if (foldCount > sampleCount) {
    throw std::invalid_argument(k + " folds of " + n + " records: at most one fold per record");
  }
  // For example N = 9 and K = 4 gives round(2.25) = 2, so the last fold validates {6, 7, 8}; N =
  // 10 and K = 4 gives round(2.5) = 3.
  const auto block =
      static_cast<std::size_t>(std::round(static_cast<double>(sampleCount) / static_cast<double>(foldCount)));
  std::vector<Fold> folds(foldCount);
  for (std::size_t i = 0; i < foldCount; ++i) {
    const std::size_t first = block * i;
    // Earlier blocks are capped at N, since rounding up can push block * (i + 1) past it.
    const std::size_t end = i + 1 == foldCount ? sampleCount : std::min(block * (i + 1), sampleCount);
    // With N = 6 and K = 4 the blocks are 2 wide, so fold 4 starts at 6 = N and ends at 6, which
    // leaves it empty.
    if (first >= end) {
      throw std::invalid_argument(k + " folds of " + n + " records: blocks of round(" + n + " / " + k +
                                  ") = " + std::to_string(block) + " leave fold " + std::to_string(i + 1) +
                                  " without validation records");
    }
    for (std::size_t j = 0; j < sampleCount; ++j) {
      (j >= first && j < end ? folds[i].validation : folds[i].train).push_back(j);
    }
  }
  return folds;
}

}  // namespace fieldpot
