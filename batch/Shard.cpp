#include "batch/Shard.h"

#include <limits>
#include <stdexcept>

namespace fieldpot {

namespace {

// The digits of `text` as a number, or false when they are none, not all
// digits, or too many.
bool wholeNumber(const std::string& text, std::size_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

}  // namespace

Shard parseShard(const std::string& text) {
  const std::size_t slash = text.find('/');
  Shard shard;
  if (slash == std::string::npos || !wholeNumber(text.substr(0, slash), shard.k) ||
      !wholeNumber(text.substr(slash + 1), shard.n)) {
    throw std::invalid_argument("--shard " + text + ": expected k/N, two whole numbers (shard k of N, k from 0)");
  }
  if (shard.n == 0) throw std::invalid_argument("--shard " + text + ": N must be at least 1");
  if (shard.k >= shard.n) {
    throw std::invalid_argument("--shard " + text + ": k must be below N (shards are numbered 0 to N - 1)");
  }
  return shard;
}

}  // namespace fieldpot
