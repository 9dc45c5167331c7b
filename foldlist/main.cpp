// Prints a k-fold cross-validation split of a fixed number of samples: one
// line per sample and fold. Samples left over after the last full validation
// block go to the last fold's validation set and to every other fold's
// training set.
#include <cmath>
#include <iostream>

int main() {
  const int sampleCount = 17;
  const int foldCount = 2;
  // Rounded half away from zero: 17 / 2 gives 9, not 8.
  const int valSize = static_cast<int>(std::round(static_cast<double>(sampleCount) / foldCount));

  std::cout << "val size: " << valSize << std::endl;
  for (int i = 0; i < foldCount; ++i) {
    std::cout << "fold " << i + 1 << std::endl;
    for (int j = 0; j < valSize * i; ++j) {
      std::cout << "train " << j << std::endl;
    }
    for (int j = valSize * i; j < valSize * (i + 1) && j < sampleCount; ++j) {
      std::cout << "val " << j << std::endl;
    }
    const bool lastFold = i == foldCount - 1;
    for (int j = valSize * (i + 1); j < sampleCount; ++j) {
      std::cout << (lastFold ? "val " : "train ") << j << std::endl;
    }
    std::cout << " " << std::endl;
  }
  return 0;
}
