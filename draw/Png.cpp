/*
 * Encodes a canvas's packed RGB bytes as PNG through libpng's simplified API; writePng checks the
 * canvas first, then writeAtomically supplies the open file and takes writeTo's text as the
 * outcome, empty for success.
 */
#include "draw/Png.h"

#include <png.h>

#include <cstdio>
#include <string>

#include "files/AtomicWrite.h"

namespace fieldpot {

namespace {

// Writes the canvas to the open file; the reason it could not, else "".
std::string writeTo(std::FILE* file, const Canvas& canvas) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(canvas.width);
  png.height = static_cast<png_uint_32>(canvas.height);
  png.format = PNG_FORMAT_RGB;
  // Row stride 0 lets libpng take each row as width times three bytes, packed.
  if (!png_image_write_to_stdio(&png, file, 0, canvas.rgb.data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    return reason.empty() ? "libpng failed" : reason;
  }
  return "";
}

}  // namespace

void writePng(const std::string& path, const Canvas& canvas) {
  checkCanvas(canvas, "writePng");
  writeAtomically(path, [&](std::FILE* file) { return writeTo(file, canvas); });
}

}  // namespace fieldpot
