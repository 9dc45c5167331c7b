#pragma once

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace fieldpot {

// How much memory a piece of work may take before it is refused, and where
// the user sets it: the tools' --max-memory, Python's max_memory_gb. The
// refusal comes before the work allocates, in one wording for every face.
constexpr double kBytesPerGb = 1e9;
constexpr double kDefaultMaxMemoryGb = 4.0;

struct MemoryLimit {
  double gigabytes = kDefaultMaxMemoryGb;
  std::string setting = "--max-memory";  // named in the refusal
};

// The limit of `gigabytes` set through `setting`. Throws
// std::invalid_argument "<setting>: expected a finite number of GB above 0,
// got <gigabytes>" for anything else (the command line's option parser
// refuses in its own words first).
inline MemoryLimit memoryLimit(double gigabytes, const std::string& setting) {
  if (!(gigabytes > 0.0) || !std::isfinite(gigabytes)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", gigabytes);
    throw std::invalid_argument(setting + ": expected a finite number of GB above 0, got " + text);
  }
  return MemoryLimit{gigabytes, setting};
}

// The refusal: a std::runtime_error of its own type, so that a face can tell
// it from other failures (Python raises MemoryError for it).
class MemoryLimitExceeded : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws MemoryLimitExceeded "<what> needs about X GB of memory, more than
// the Y GB allowed (see <setting>)" when `bytes` is more than the limit
// allows; X and Y to three significant digits.
//   checkMemory(8e9, {4.0, "--max-memory"}, "a.h5: a record of 9 x 9 cells")
inline void checkMemory(double bytes, const MemoryLimit& limit, const std::string& what) {
  const double allowed = limit.gigabytes * kBytesPerGb;
  if (bytes <= allowed) return;
  const auto gigabytes = [](double b) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g GB", b / kBytesPerGb);
    return std::string(text);
  };
  throw MemoryLimitExceeded(what + " needs about " + gigabytes(bytes) + " of memory, more than the " +
                           gigabytes(allowed) + " allowed (see " + limit.setting + ")");
}

}  // namespace fieldpot
