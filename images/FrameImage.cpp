#include "images/FrameImage.h"

#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fieldpot {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kPngChunkOverhead = 12;  // length, type and CRC
constexpr std::size_t kIhdrLength = 13;

// JPEG markers (the byte after 0xff).
constexpr unsigned char kSoi = 0xd8;
constexpr unsigned char kEoi = 0xd9;
constexpr unsigned char kSos = 0xda;

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Bytes readWholeFile(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) fail(path, std::string("cannot open: ") + std::strerror(errno));
  Bytes bytes;
  unsigned char block[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file.get());
    if (got == 0) break;
    if (static_cast<long long>(bytes.size() + got) > kMaxFrameFileBytes) {
      fail(path, "longer than the " + std::to_string(kMaxFrameFileBytes) + " bytes a frame file may have");
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  // A folder opens, and fails at the first read.
  if (std::ferror(file.get())) fail(path, std::string("cannot read: ") + std::strerror(errno));
  return bytes;
}

std::uint32_t bigEndian32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

unsigned bigEndian16(const Bytes& b, std::size_t at) { return static_cast<unsigned>(b[at]) << 8 | b[at + 1]; }

bool startsWith(const Bytes& b, const unsigned char* prefix, std::size_t length) {
  return b.size() >= length && std::memcmp(b.data(), prefix, length) == 0;
}

struct Size {
  long long width = 0;
  long long height = 0;
};

// The chunks of a PNG from the signature to IEND; the size from IHDR.
Size checkPng(const std::string& path, const Bytes& b) {
  Size size;
  std::size_t at = sizeof kPngSignature;
  bool first = true;
  for (;;) {
    if (b.size() - at < kPngChunkOverhead) fail(path, "truncated: the file ends inside the PNG data");
    const std::uint32_t length = bigEndian32(b, at);
    const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
    if (length > 0x7fffffffu) fail(path, "damaged: chunk " + type + " claims " + std::to_string(length) + " bytes");
    if (b.size() - at - kPngChunkOverhead < length) fail(path, "truncated: the file ends inside the PNG data");
    const std::uint32_t stored = bigEndian32(b, at + 8 + length);
    if (crc32(crc32(0L, Z_NULL, 0), &b[at + 4], length + 4) != stored) {
      fail(path, "damaged: chunk " + type + " fails its CRC check");
    }
    if (first) {
      if (type != "IHDR" || length != kIhdrLength) fail(path, "damaged: the PNG does not start with its IHDR chunk");
      size.width = bigEndian32(b, at + 8);
      size.height = bigEndian32(b, at + 12);
      first = false;
    }
    at += kPngChunkOverhead + length;
    if (type == "IEND") return size;
  }
}

bool isStartOfFrame(unsigned char marker) {
  // SOF0..SOF15, less DHT (c4), JPG (c8) and DAC (cc).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The segments of a JPEG up to its first scan, whose data must be followed by
// the end-of-image marker; the size from the frame header. Inside scan data
// a 0xff byte is followed by 0 or a restart marker, so the first 0xff 0xd9
// after the scan header is the end of the image.
Size checkJpeg(const std::string& path, const Bytes& b) {
  Size size;
  bool sized = false;
  std::size_t at = 2;
  for (;;) {
    if (at >= b.size()) fail(path, "truncated: the file ends inside the JPEG data");
    if (b[at] != 0xff) fail(path, "damaged: a JPEG segment does not start with a marker");
    while (at < b.size() && b[at] == 0xff) ++at;  // the marker's 0xff and any fill bytes
    if (at >= b.size()) fail(path, "truncated: the file ends inside the JPEG data");
    const unsigned char marker = b[at++];
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) continue;  // no length
    if (marker == kEoi || marker == kSoi) fail(path, "damaged: the JPEG ends before its picture data");
    if (b.size() - at < 2) fail(path, "truncated: the file ends inside the JPEG data");
    const std::size_t length = bigEndian16(b, at);
    if (length < 2) fail(path, "damaged: a JPEG segment of length " + std::to_string(length));
    if (b.size() - at < length) fail(path, "truncated: the file ends inside the JPEG data");
    if (isStartOfFrame(marker)) {
      if (length < 8) fail(path, "damaged: a JPEG frame header of " + std::to_string(length) + " bytes");
      size.height = bigEndian16(b, at + 3);
      size.width = bigEndian16(b, at + 5);
      sized = true;
    }
    at += length;
    if (marker != kSos) continue;
    if (!sized) fail(path, "damaged: the JPEG has no frame header before its picture data");
    for (std::size_t i = at; i + 1 < b.size(); ++i) {
      if (b[i] == 0xff && b[i + 1] == kEoi) return size;
    }
    fail(path, "truncated: the JPEG data has no end-of-image marker");
  }
}

}  // namespace

arma::Cube<unsigned char> readFrameImage(const std::string& path) {
  const Bytes bytes = readWholeFile(path);
  const unsigned char jpegStart[] = {0xff, kSoi, 0xff};
  Size size;
  if (startsWith(bytes, kPngSignature, sizeof kPngSignature)) {
    size = checkPng(path, bytes);
  } else if (startsWith(bytes, jpegStart, sizeof jpegStart)) {
    size = checkJpeg(path, bytes);
  } else {
    fail(path, "not a PNG or JPEG image");
  }
  if (size.width < 1 || size.height < 1) {
    fail(path, "damaged: a picture of " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels");
  }
  if (size.width > kMaxFrameSide || size.height > kMaxFrameSide || size.width * size.height > kMaxFramePixels) {
    fail(path, std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels, larger than the " +
                   std::to_string(kMaxFrameSide) + " a side and " + std::to_string(kMaxFramePixels) +
                   " in all that are read");
  }

  cv::Mat picture;
  try {
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<unsigned char*>(bytes.data()));
    picture = cv::imdecode(encoded, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception& e) {
    fail(path, "damaged: " + e.err);
  }
  if (picture.empty()) fail(path, "damaged: the picture data cannot be decoded");
  if (picture.cols != size.width || picture.rows != size.height || picture.type() != CV_8UC3) {
    fail(path, "damaged: its header says " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                   " pixels, its data " + std::to_string(picture.cols) + " x " + std::to_string(picture.rows));
  }
  // OpenCV holds blue, green, red.
  const arma::uword height = static_cast<arma::uword>(picture.rows);
  const arma::uword width = static_cast<arma::uword>(picture.cols);
  arma::Cube<unsigned char> frame(height, width, 3);
  for (arma::uword y = 0; y < height; ++y) {
    const cv::Vec3b* row = picture.ptr<cv::Vec3b>(static_cast<int>(y));
    for (arma::uword x = 0; x < width; ++x) {
      frame(y, x, 0) = row[x][2];
      frame(y, x, 1) = row[x][1];
      frame(y, x, 2) = row[x][0];
    }
  }
  return frame;
}

}  // namespace fieldpot
