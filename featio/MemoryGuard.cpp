/*
 * Compares an estimated byte count with the user's limit in decimal gigabytes, and throws a
 * message giving both to three significant digits.
 */
#include "featio/MemoryGuard.h"

#include <cstdio>
#include <stdexcept>

namespace fieldpot {

namespace {

// Example: 1.234e9 bytes prints "1.23 GB".
std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g GB", bytes / kBytesPerGb);
  return text;
}

}  // namespace

void checkMemory(double bytes, double maxMemoryGb, const std::string& what) {
  if (bytes > maxMemoryGb * kBytesPerGb) {
    throw std::runtime_error(what + " needs about " + gigabytes(bytes) + " of memory, more than the " +
                             gigabytes(maxMemoryGb * kBytesPerGb) + " allowed (see --max-memory)");
  }
}

}  // namespace fieldpot
