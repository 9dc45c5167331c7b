/*
 * Reads an image file whole, up to a byte cap, and checks its PNG or JPEG container before any
 * decoder sees it. It also returns the size that the header states. The PNG check walks the chunks
 * from the signature to IEND, testing each chunk's bounds, type, CRC (computed with zlib) and
 * position. The JPEG check walks the marker segments up to the first start-of-scan, takes the size
 * from the frame header, and then looks for the end-of-image marker. Every failure throws
 * std::runtime_error prefixed with the path.
 */
#include "images/ImageStructure.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A 4-byte length, a 4-byte type and a 4-byte CRC surround each chunk's data.
constexpr std::size_t kPngChunkOverhead = 12;  // length, type and CRC
constexpr std::size_t kIhdrLength = 13;
constexpr std::uint32_t kMaxChunkLength = 0x7fffffffu;

// JPEG markers (the byte after 0xff).
constexpr unsigned char kSoi = 0xd8;
constexpr unsigned char kEoi = 0xd9;
constexpr unsigned char kSos = 0xda;

// Being noreturn lets callers use it as the end of a branch without a return value.
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

// The unique_ptr deleter closes the file on every exit, including the throws from fail.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::uint32_t bigEndian32(const ImageBytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

unsigned bigEndian16(const ImageBytes& b, std::size_t at) { return static_cast<unsigned>(b[at]) << 8 | b[at + 1]; }

// The size is compared with at first, so the subtraction cannot wrap when at lies past the end.
bool holdsAt(const ImageBytes& b, std::size_t at, const unsigned char* bytes, std::size_t length) {
  return b.size() >= at && b.size() - at >= length && std::memcmp(b.data() + at, bytes, length) == 0;
}

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isStartOfFrame(unsigned char marker) {
  // SOF0..SOF15, less DHT (c4), JPG (c8) and DAC (cc).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

}  // namespace

// Reads in 64 KiB blocks and checks the cap before appending, so a file over maxBytes fails before
// its excess is stored.
ImageBytes readImageBytes(const std::string& path, long long maxBytes, const std::string& what) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) fail(path, std::string("cannot open: ") + std::strerror(errno));
  ImageBytes bytes;
  unsigned char block[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file.get());
    // fread returns 0 both at end of file and on an error; the ferror check below tells the two
    // apart.
    if (got == 0) break;
    if (static_cast<long long>(bytes.size() + got) > maxBytes) {
      fail(path, "longer than the " + std::to_string(maxBytes) + " bytes " + what + " may have");
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  // A folder opens, and fails at the first read.
  if (std::ferror(file.get())) fail(path, std::string("cannot read: ") + std::strerror(errno));
  return bytes;
}

bool startsAsPng(const ImageBytes& bytes) { return holdsAt(bytes, 0, kPngSignature, sizeof kPngSignature); }

bool startsAsJpeg(const ImageBytes& bytes) {
  // SOI must be followed by the 0xff of the next segment's marker.
  const unsigned char start[] = {0xff, kSoi, 0xff};
  return holdsAt(bytes, 0, start, sizeof start);
}

ImageSize checkPngStructure(const std::string& path, const ImageBytes& b) {
  ImageSize size;
  std::size_t at = sizeof kPngSignature;
  bool first = true;
  bool inIdat = false;   // the last chunk was IDAT
  bool idatDone = false;  // IDAT chunks came, and another chunk after them
  for (;;) {
    // Two files run together, or a picture inside another, show here.
    if (holdsAt(b, at, kPngSignature, sizeof kPngSignature)) {
      fail(path, "damaged: a second PNG signature at byte " + std::to_string(at));
    }
    // at never exceeds the size, because it advances only by lengths checked below, so this
    // subtraction cannot wrap.
    if (b.size() - at < kPngChunkOverhead) fail(path, "truncated: the file ends inside the PNG data");
    const std::uint32_t length = bigEndian32(b, at);
    const unsigned char* typeBytes = &b[at + 4];
    if (!isAsciiLetter(typeBytes[0]) || !isAsciiLetter(typeBytes[1]) || !isAsciiLetter(typeBytes[2]) ||
        !isAsciiLetter(typeBytes[3])) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(bigEndian32(b, at + 4)));
      fail(path, std::string("damaged: chunk type 0x") + hex + " is not four ASCII letters");
    }
    const std::string type(reinterpret_cast<const char*>(typeBytes), 4);
    if (first && (type != "IHDR" || length != kIhdrLength)) {
      fail(path, "damaged: the PNG does not start with its IHDR chunk");
    }
    if (length > kMaxChunkLength) fail(path, "damaged: chunk " + type + " claims " + std::to_string(length) + " bytes");
    // The 580 check guarantees at least 12 bytes remain, so this subtraction cannot wrap. A chunk
    // of length 100 needs 112 bytes from at.
    if (b.size() - at - kPngChunkOverhead < length) fail(path, "truncated: the file ends inside the PNG data");
    const std::uint32_t stored = bigEndian32(b, at + 8 + length);
    // The CRC covers the type and the data, length + 4 bytes from typeBytes, but not the length
    // field. crc32(0L, Z_NULL, 0) gives zlib's initial value.
    if (crc32(crc32(0L, Z_NULL, 0), typeBytes, length + 4) != stored) {
      fail(path, "damaged: chunk " + type + " fails its CRC check");
    }
    if (first) {
      // IHDR's data starts at at + 8, with the width first and the height after it.
      size.width = bigEndian32(b, at + 8);
      size.height = bigEndian32(b, at + 12);
      first = false;
    }
    // inIdat marks that IDAT chunks are running, and idatDone marks that they have ended, so any
    // later IDAT means they were split.
    if (type == "IDAT") {
      if (idatDone) fail(path, "damaged: the IDAT chunks are not contiguous");
      inIdat = true;
    } else if (inIdat) {
      inIdat = false;
      idatDone = true;
    }
    at += kPngChunkOverhead + length;
    if (type == "IEND") {
      if (!idatDone) fail(path, "damaged: the PNG has no IDAT chunk");
      if (length != 0) fail(path, "damaged: chunk IEND holds " + std::to_string(length) + " bytes");
      // The file must end exactly after IEND's 12 bytes.
      if (at != b.size()) fail(path, "damaged: " + std::to_string(b.size() - at) + " bytes after the IEND chunk");
      return size;
    }
  }
}

// Inside scan data a 0xff byte is followed by 0 or a restart marker, so the
// first 0xff 0xd9 after the scan header is the end of the image.
ImageSize checkJpegStructure(const std::string& path, const ImageBytes& b) {
  ImageSize size;
  bool sized = false;
  // The walk starts just past SOI's two bytes, which startsAsJpeg has already matched.
  std::size_t at = 2;
  for (;;) {
    if (at >= b.size()) fail(path, "truncated: the file ends inside the JPEG data");
    if (b[at] != 0xff) fail(path, "damaged: a JPEG segment does not start with a marker");
    while (at < b.size() && b[at] == 0xff) ++at;  // the marker's 0xff and any fill bytes
    if (at >= b.size()) fail(path, "truncated: the file ends inside the JPEG data");
    const unsigned char marker = b[at++];
    // RST0 to RST7 and TEM carry no length field, so the walk moves straight on to the next
    // marker.
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) continue;  // no length
    if (marker == kEoi || marker == kSoi) fail(path, "damaged: the JPEG ends before its picture data");
    if (b.size() - at < 2) fail(path, "truncated: the file ends inside the JPEG data");
    // The length counts its own two bytes but not the marker, so advancing at by it lands on the
    // next marker.
    const std::size_t length = bigEndian16(b, at);
    if (length < 2) fail(path, "damaged: a JPEG segment of length " + std::to_string(length));
    if (b.size() - at < length) fail(path, "truncated: the file ends inside the JPEG data");
    if (isStartOfFrame(marker)) {
      if (length < 8) fail(path, "damaged: a JPEG frame header of " + std::to_string(length) + " bytes");
      // A frame header holds the length (2 bytes), the precision (1), the height (2) and the width
      // (2). The length of at least 8 keeps these reads inside the segment.
      size.height = bigEndian16(b, at + 3);
      size.width = bigEndian16(b, at + 5);
      sized = true;
    }
    at += length;
    // Segments are walked only up to the first SOS; after it the remaining bytes are only searched
    // for 0xff 0xd9.
    if (marker != kSos) continue;
    if (!sized) fail(path, "damaged: the JPEG has no frame header before its picture data");
    // The first end-of-image marker ends the check, and nothing after it is examined.
    for (std::size_t i = at; i + 1 < b.size(); ++i) {
      if (b[i] == 0xff && b[i + 1] == kEoi) return size;
    }
    fail(path, "truncated: the JPEG data has no end-of-image marker");
  }
}

}  // namespace fieldpot
