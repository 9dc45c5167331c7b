// Feeds the frame reader (readFrameImage: PNG through libpng, JPEG through
// OpenCV, both after the structure check) with arbitrary bytes as a file.
// The only outcomes allowed are a frame or a std::runtime_error whose message
// starts with "<file>: " (and std::bad_alloc). A frame must be height x
// width x 3 of the size its header states (IHDR, or the JPEG's frame
// header), within the reader's limits.
//
// Headers claiming more than kMaxFuzzPixels are skipped: the reader
// allocates the frame before it decodes, and a refusal of a large header is
// checked by the unit tests, not here, so the fuzzer's memory limit stays
// low.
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
#include "images/ImageStructure.h"

namespace {

constexpr long long kMaxFuzzPixels = 1 << 14;

const std::string& scratchPath() {
  static const std::string path = makeScratchFile("frame_image_fuzzer");
  return path;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "frame_image_fuzzer: %s\n", what);
  std::abort();
}

void expectOwnMessage(const std::exception& e, const std::string& path) {
  if (std::string(e.what()).rfind(path + ": ", 0) != 0) {
    std::fprintf(stderr, "message without the file's name: %s\n", e.what());
    std::abort();
  }
}

// One reading of the bytes as a file, with every check on what comes out.
int readOnce(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  // The size the header states, when the structure passes; the reader must
  // come to the same.
  const fieldpot::ImageBytes bytes(data, data + size);
  fieldpot::ImageSize stated;
  bool sized = false;
  try {
    if (fieldpot::startsAsPng(bytes)) {
      stated = fieldpot::checkPngStructure(path, bytes);
      sized = true;
    } else if (fieldpot::startsAsJpeg(bytes)) {
      stated = fieldpot::checkJpegStructure(path, bytes);
      sized = true;
    }
  } catch (const std::runtime_error& e) {
    expectOwnMessage(e, path);
  }
  // Sides first: each may be up to 2^32 - 1, and their product overflow.
  if (sized && (stated.width > kMaxFuzzPixels || stated.height > kMaxFuzzPixels ||
                stated.width * stated.height > kMaxFuzzPixels)) {
    return 0;
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fault("cannot write");
  arma::Cube<unsigned char> frame;
  try {
    frame = fieldpot::readFrameImage(path);
  } catch (const std::runtime_error& e) {
    expectOwnMessage(e, path);
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!sized) fault("a frame read from a file whose structure was refused");
  if (frame.n_slices != 3) fault("a frame of other than 3 channels");
  if (frame.n_rows == 0 || frame.n_cols == 0) fault("an empty frame");
  if (static_cast<long long>(frame.n_rows) > fieldpot::kMaxFrameSide ||
      static_cast<long long>(frame.n_cols) > fieldpot::kMaxFrameSide ||
      static_cast<long long>(frame.n_elem / 3) > fieldpot::kMaxFramePixels) {
    fault("a frame larger than the limits");
  }
  if (static_cast<long long>(frame.n_cols) != stated.width || static_cast<long long>(frame.n_rows) != stated.height) {
    fault("a frame of another size than the header's");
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
