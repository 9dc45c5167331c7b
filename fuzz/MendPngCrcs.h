#pragma once

// Random mutations almost never keep a PNG chunk's CRC right, and the reader
// refuses a bad CRC before libpng sees the chunk: left alone, the picture
// harnesses would fuzz the CRC check and little behind it. They read each
// input a second time with every CRC made good, so that mutations of chunk
// lengths, types, order and data reach the rest of the checks and libpng.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes with the CRC of every chunk that lies within them recomputed,
// walking from the signature as a reader does; true when any changed.
inline bool mendPngCrcs(std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kSignature = 8;
  bool changed = false;
  std::size_t at = kSignature;
  while (bytes.size() >= at + 12) {
    const std::size_t length = static_cast<std::size_t>(bytes[at]) << 24 |
                               static_cast<std::size_t>(bytes[at + 1]) << 16 |
                               static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    if (length > bytes.size() - at - 12) break;
    const unsigned long crc = crc32(crc32(0L, Z_NULL, 0), &bytes[at + 4], static_cast<uInt>(length + 4));
    const std::size_t end = at + 8 + length;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>((crc >> (24 - 8 * i)) & 0xff);
      changed = changed || bytes[end + static_cast<std::size_t>(i)] != byte;
      bytes[end + static_cast<std::size_t>(i)] = byte;
    }
    at = end + 4;
  }
  return changed;
}
