// Feeds the label-image reader (readPngSamples, which also reads masks) with
// arbitrary bytes as a PNG file. The only outcomes allowed are samples or a
// std::runtime_error whose message starts with "<file>: " (and
// std::bad_alloc). Samples must have the size the header gives, within the
// reader's limits, and the frame reader (readFrameImage, the same checks,
// colours instead of samples) must read the same file with that size; for a
// grey image its colours must be the samples repeated in R, G and B.
//
// Headers claiming more than kMaxFuzzPixels are skipped: the reader allocates
// the image before it reads rows, and a refusal of a large header is checked
// by the unit tests, not here, so the fuzzer's memory limit stays low.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "MendPngCrcs.h"
#include "ScratchFile.h"
#include "images/FrameImage.h"
#include "images/PngImage.h"

namespace {

constexpr long long kMaxFuzzPixels = 1 << 14;
constexpr std::size_t kHeaderEnd = 26;  // signature, IHDR length, type, width, height, depth, colour type

unsigned long bigEndian(const std::uint8_t* p) {
  return (static_cast<unsigned long>(p[0]) << 24) | (static_cast<unsigned long>(p[1]) << 16) |
         (static_cast<unsigned long>(p[2]) << 8) | p[3];
}

const std::string& scratchPath() {
  static const std::string path = makeScratchFile("label_image_fuzzer");
  return path;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "label_image_fuzzer: %s\n", what);
  std::abort();
}

void expectOwnMessage(const std::runtime_error& e, const std::string& path) {
  if (std::string(e.what()).rfind(path + ": ", 0) != 0) {
    std::fprintf(stderr, "message without the file's name: %s\n", e.what());
    std::abort();
  }
}

// One reading of the bytes as a file, with every check on what comes out.
int readOnce(const std::uint8_t* data, std::size_t size) {
  bool grey = false;
  if (size >= kHeaderEnd) {
    const long long width = bigEndian(data + 16);
    const long long height = bigEndian(data + 20);
    if (width > kMaxFuzzPixels || height > kMaxFuzzPixels || width * height > kMaxFuzzPixels) return 0;
    grey = data[25] == 0 || data[25] == 4;  // grey, grey with alpha
  }
  const std::string& path = scratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fault("cannot write");

  arma::Mat<unsigned char> samples;
  try {
    samples = fieldpot::readPngSamples(path);
  } catch (const std::runtime_error& e) {
    expectOwnMessage(e, path);
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (samples.n_rows == 0 || samples.n_cols == 0) fault("empty samples");
  if (static_cast<long long>(samples.n_rows) > fieldpot::kMaxPngSide ||
      static_cast<long long>(samples.n_cols) > fieldpot::kMaxPngSide) {
    fault("samples larger than the limits");
  }
  if (samples.n_cols != bigEndian(data + 16) || samples.n_rows != bigEndian(data + 20)) {
    fault("samples of another size than the header's");
  }
  arma::Cube<unsigned char> frame;
  try {
    frame = fieldpot::readFrameImage(path);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "readFrameImage refused what readPngSamples read: %s\n", e.what());
    std::abort();
  }
  if (frame.n_cols != samples.n_cols || frame.n_rows != samples.n_rows || frame.n_slices != 3) {
    fault("readFrameImage and readPngSamples disagree on the size");
  }
  if (grey) {
    for (arma::uword y = 0; y < samples.n_rows; ++y)
      for (arma::uword x = 0; x < samples.n_cols; ++x)
        for (arma::uword c = 0; c < 3; ++c) {
          if (frame(y, x, c) != samples(y, x)) fault("grey colours differ from samples");
        }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readOnce(data, size);
  std::vector<std::uint8_t> mended(data, data + size);
  if (mendPngCrcs(mended)) readOnce(mended.data(), mended.size());
  return 0;
}
