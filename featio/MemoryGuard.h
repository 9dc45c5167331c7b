#pragma once

#include <string>

namespace fieldpot {

constexpr double kBytesPerGb = 1e9;

// Refuses work before it allocates more than the user allows: throws
// std::runtime_error "<what> needs about 1.23 GB of memory, more than the
// 4 GB allowed (see --max-memory)" when `bytes` passes `maxMemoryGb`.
void checkMemory(double bytes, double maxMemoryGb, const std::string& what);

}  // namespace fieldpot
