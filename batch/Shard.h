#pragma once

#include <cstddef>
#include <string>

namespace fieldpot {

// Shard k of N: the manifest items whose 0-based index i has i % N == k, so
// that shards 0 .. N - 1 together take every item exactly once.
struct Shard {
  std::size_t k = 0;
  std::size_t n = 1;

  bool Takes(std::size_t index) const { return index % n == k; }
};

// "k/N" with 0 <= k < N, whole numbers: "0/1", "3/100". Throws
// std::invalid_argument "--shard <text>: <problem>".
Shard parseShard(const std::string& text);

}  // namespace fieldpot
