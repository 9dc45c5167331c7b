/*
 * Assembles small PNG files byte by byte: a valid 4 x 3 8-bit grey image, split over two IDAT
 * chunks and followed by a tEXt chunk, and variants of it that are each damaged in one way, paired
 * with the exact message expected for them. pngChunk frames any payload with its length and CRC,
 * so most variants are well-formed chunks in a wrong order or with wrong contents; a few edit
 * bytes afterwards to break a CRC or a length.
 */
#include "tests/support/DamagedPngs.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace fieldpot::testsupport {

namespace {

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// Most significant byte first, as PNG stores lengths, sizes and CRCs: 1000 becomes 00 00 03 e8.
std::string bigEndian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  return bytes;
}

// 13 bytes: width and height as 4 bytes each, then five single bytes; the short-ihdr case keeps
// only 12 of them.
std::string ihdr() {
  // 4 x 3, 8-bit grey, deflate, adaptive filtering, not interlaced.
  return bigEndian(4) + bigEndian(3) + std::string("\x08\x00\x00\x00\x00", 5);
}

// The rows, each after its filter byte (0: none), deflated.
std::string imageData(int rows) {
  // Each row is a filter byte 0 followed by four samples (x + 4y) mod 5, matching goodPngSamples;
  // row 1, for instance, is 4, 0, 1, 2.
  std::string raw;
  for (int y = 0; y < rows; ++y) {
    raw += '\0';
    for (int x = 0; x < 4; ++x) raw += static_cast<char>((x + 4 * y) % 5);
  }
  // compressBound gives the most that compress can write, and the string is then shrunk to the
  // length compress reports.
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(length, '\0');
  if (compress(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(raw.data()),
               static_cast<uLong>(raw.size())) != Z_OK) {
    throw std::runtime_error("imageData: compress failed");
  }
  packed.resize(length);
  return packed;
}

// Built fresh by each caller. The IDAT stream is halved between two chunks so the good file has
// more than one IDAT, and the tEXt payload's 14 bytes include the NUL between keyword and text,
// hence the explicit length.
struct Parts {
  std::string header = pngChunk("IHDR", ihdr());
  std::string data = imageData(3);
  std::string idat1 = pngChunk("IDAT", data.substr(0, data.size() / 2));
  std::string idat2 = pngChunk("IDAT", data.substr(data.size() / 2));
  std::string text = pngChunk("tEXt", std::string("Comment\0labels", 14));
  std::string end = pngChunk("IEND", "");
};

}  // namespace

// The length field counts the data alone, while the CRC covers type and data, starting from zlib's
// initial value.
std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()),
                          static_cast<uInt>(typed.size()));
  return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(static_cast<std::uint32_t>(crc));
}

std::string goodPng() {
  const Parts p;
  return kSignature + p.header + p.idat1 + p.idat2 + p.text + p.end;
}

arma::Mat<unsigned char> goodPngSamples() {
  arma::Mat<unsigned char> samples(3, 4);
  for (arma::uword y = 0; y < 3; ++y)
    for (arma::uword x = 0; x < 4; ++x) samples(y, x) = static_cast<unsigned char>((x + 4 * y) % 5);
  return samples;
}

std::vector<DamagedPng> damagedPngs() {
  const Parts p;
  const std::string good = goodPng();
  std::string badCrc = good;
  // Offset 8 + 25 + 10 = 43 lies past the signature, the 25-byte IHDR chunk and the first IDAT's
  // length and type, at the third byte of its data, so only the CRC check notices the flipped bit.
  badCrc[kSignature.size() + p.header.size() + 10] ^= 0x04;  // inside the first IDAT's data
  std::string pastEnd = kSignature + p.header + p.idat1 + p.idat2 + p.end;
  // Overwrites the first IDAT's length field at offset 33 with 1000, more than the file holds;
  // huge instead claims 0x80000000, one past the largest chunk length PNG allows.
  pastEnd.replace(kSignature.size() + p.header.size(), 4, bigEndian(1000));  // the first IDAT's length
  std::string huge = pastEnd;
  huge.replace(kSignature.size() + p.header.size(), 4, bigEndian(0x80000000u));
  // second-signature finds its signature at byte 33, right after the first IHDR chunk, and
  // index-past-palette first fails at pixel (2, 0), whose sample (2 + 0) mod 5 = 2 is past indices
  // 0 and 1.
  return {
      {"ihdr-second", kSignature + p.text + p.header + p.idat1 + p.idat2 + p.end,
       "damaged: the PNG does not start with its IHDR chunk"},
      {"lower-case-ihdr", kSignature + pngChunk("iHDR", ihdr()) + p.idat1 + p.idat2 + p.end,
       "damaged: the PNG does not start with its IHDR chunk"},
      {"short-ihdr", kSignature + pngChunk("IHDR", ihdr().substr(0, 12)) + p.idat1 + p.idat2 + p.end,
       "damaged: the PNG does not start with its IHDR chunk"},
      {"idat-apart", kSignature + p.header + p.idat1 + p.text + p.idat2 + p.end,
       "damaged: the IDAT chunks are not contiguous"},
      {"no-idat", kSignature + p.header + p.text + p.end, "damaged: the PNG has no IDAT chunk"},
      {"after-iend", good + "zz", "damaged: 2 bytes after the IEND chunk"},
      {"second-png-after-iend", good + good, "damaged: " + std::to_string(good.size()) + " bytes after the IEND chunk"},
      {"second-signature", kSignature + p.header + good.substr(0, 40),
       "damaged: a second PNG signature at byte " + std::to_string(kSignature.size() + p.header.size())},
      {"bad-crc", badCrc, "damaged: chunk IDAT fails its CRC check"},
      {"truncated", good.substr(0, kSignature.size() + p.header.size() + 15),
       "truncated: the file ends inside the PNG data"},
      {"no-iend", good.substr(0, good.size() - p.end.size()), "truncated: the file ends inside the PNG data"},
      {"length-past-end", pastEnd, "truncated: the file ends inside the PNG data"},
      {"length-above-2^31", huge, "damaged: chunk IDAT claims 2147483648 bytes"},
      {"type-not-letters", kSignature + p.header + p.idat1 + p.idat2 + pngChunk("tE1t", "x") + p.end,
       "damaged: chunk type 0x74453174 is not four ASCII letters"},
      {"iend-not-empty", kSignature + p.header + p.idat1 + p.idat2 + pngChunk("IEND", "data"),
       "damaged: chunk IEND holds 4 bytes"},
      // The stream's own damage, which only the decoder sees: a fourth row
      // of image data where the header says three.
      {"too-much-data", kSignature + p.header + pngChunk("IDAT", imageData(4)) + p.end,
       "damaged: IDAT: Too much image data"},
      // A palette of two colours, its pixels' indices up to 4.
      {"index-past-palette",
       kSignature + pngChunk("IHDR", bigEndian(4) + bigEndian(3) + std::string("\x08\x03\x00\x00\x00", 5)) +
           pngChunk("PLTE", std::string(6, '\x40')) + pngChunk("IDAT", imageData(3)) + p.end,
       "damaged: palette index 2 at pixel (2, 0) beyond the palette's 2 colours"},
  };
}

// The length is passed explicitly since the literal holds NUL bytes that would otherwise end the
// string.
std::string issue30Crash() {
  return std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x69\x48\x44\x52\x00\x00\x00\x18\x00\x00\x00\x0e"
      "\x08\x03\x00\x00\x00\x02\x26\x2c\x4c\x00\x00\x00\x0f\x6f\x4c\x54\x45\x28\x28\x28\x2a\x78\x28\xe6"
      "\xe6\xe6\x3c\x5a\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10"
      "\x00\x00\x00\x09\x08\x00\x00\x00\x00\x1e\x41\xf3\xee\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63"
      "\xf8\xcf\xc0\x80\x86\x48\xe5\xd3\x46\x0b\x00\x7d\xe0\x2f\xd1\x21\x99\xbf\x7c\x00\x00\x00\x00\x49"
      "\x45\x4e\x44\xae\x42\x60\x82\x7a\x7a\x7a\x7a\x7a\x7a\x7c\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a"
      "\x7a",
      145);
}

// Likewise, 142 bytes are given by count for the same reason.
std::string issue30Crafted() {
  return std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x69\x48\x44\x52\x00\x00\x00\x18\x00\x00\x00\x0e"
      "\x08\x03\x00\x00\x00\x02\x26\x2c\x4c\x00\x00\x00\x0f\x6f\x4c\x54\x45\x28\x28\x28\x2a\x78\x28\xe6"
      "\xe6\xe6\x3c\x5a\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10"
      "\x00\x00\x00\x09\x08\x00\x00\x00\x00\x1e\x41\xf3\xee\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63"
      "\x60\x44\x03\x0c\x83\x44\x00\x00\x2b\xa1\x00\x91\x8d\x87\xf6\x2b\x00\x00\x00\x00\x49\x45\x4e\x44"
      "\xae\x42\x60\x82\x7a\x7a\x7a\x7a\x7a\x7a\x7c\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a\x7a",
      142);
}

}  // namespace fieldpot::testsupport
