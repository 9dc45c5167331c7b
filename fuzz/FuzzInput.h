#pragma once

// Reads the fuzz input as a stream of choices. Past its end every byte reads
// as 0, so any input decodes to something.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // Mostly small values around 0; sometimes any 64-bit value.
  long long integer() {
    const unsigned tag = byte();
    if (tag < 192) {
      return static_cast<long long>(tag) - 64;
    }
    return static_cast<long long>(raw());
  }

  // NaN, the infinities, any bit pattern, or a small whole number.
  double weight() {
    const unsigned tag = byte();
    switch (tag) {
      case 0: return std::nan("");
      case 1: return HUGE_VAL;
      case 2: return -HUGE_VAL;
      case 3: {
        const std::uint64_t bits = raw();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default: return static_cast<double>(tag) - 128;
    }
  }

private:
  std::uint64_t raw() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    }
    return value;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};
