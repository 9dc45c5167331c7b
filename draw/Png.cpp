#include "draw/Png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/AtomicWrite.h"

namespace fieldpot {

namespace {

constexpr int kSignatureBytes = 8;

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

// Writing.

// Writes the canvas to the open file; the reason it could not, else "".
std::string writeTo(std::FILE* file, const Canvas& canvas) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(canvas.width);
  png.height = static_cast<png_uint_32>(canvas.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_stdio(&png, file, 0, canvas.rgb.data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    return reason.empty() ? "libpng failed" : reason;
  }
  return "";
}

// Reading. libpng reports errors by longjmp, so everything it may jump over
// is plain data: the calls that can fail run in functions of their own
// (readHeader, readRows) whose locals have no destructors.

struct ReadState {
  std::FILE* file = nullptr;
  bool truncated = false;
  char message[200] = "";
};

void readBytes(png_structp png, png_bytep data, png_size_t length) {
  ReadState* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, state->file) != length) {
    state->truncated = true;
    png_error(png, "the file ends early");
  }
}

void onError(png_structp png, png_const_charp message) {
  ReadState* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Frees libpng's structures however reading ends.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
};

bool readHeader(Reader& reader, Header& header) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_set_sig_bytes(reader.png, kSignatureBytes);
  png_read_info(reader.png, reader.info);
  png_get_IHDR(reader.png, reader.info, &header.width, &header.height, &header.bitDepth, &header.colourType, nullptr,
               nullptr, nullptr);
  return true;
}

// Asks libpng for RGB rows of 8-bit samples, whatever the colour type.
bool readRows(Reader& reader, const Header& header, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  if (header.colourType & PNG_COLOR_MASK_PALETTE) png_set_palette_to_rgb(reader.png);
  if (!(header.colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(reader.png);
  if (header.colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(reader.png);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  if (png_get_rowbytes(reader.png, reader.info) != 3 * static_cast<png_size_t>(header.width)) {
    png_error(reader.png, "rows of an unexpected size");
  }
  png_read_image(reader.png, rows);
  png_read_end(reader.png, nullptr);
  return true;
}

[[noreturn]] void readFailed(const std::string& path, const ReadState& state) {
  if (state.truncated) fail(path, "truncated: the file ends inside the PNG data");
  fail(path, std::string("damaged: ") + state.message);
}

}  // namespace

void writePng(const std::string& path, const Canvas& canvas) {
  checkCanvas(canvas, "writePng");
  writeAtomically(path, [&](std::FILE* file) { return writeTo(file, canvas); });
}

namespace {

// A PNG file opened for reading with its header read and checked against the
// size limits; `state` and `reader` hold what libpng needs until the rows are
// read.
struct OpenPng {
  std::FILE* file = nullptr;
  ReadState state;
  Reader reader;
  Header header;
  ~OpenPng() {
    if (file != nullptr) std::fclose(file);
  }
};

void openPng(const std::string& path, OpenPng& png) {
  png.file = std::fopen(path.c_str(), "rb");
  if (png.file == nullptr) fail(path, std::string("cannot open: ") + std::strerror(errno));
  png_byte signature[kSignatureBytes];
  if (std::fread(signature, 1, kSignatureBytes, png.file) != kSignatureBytes ||
      png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    fail(path, "not a PNG file");
  }
  png.state.file = png.file;
  Reader& reader = png.reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png.state, onError, onWarning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) throw std::bad_alloc();
  png_set_read_fn(reader.png, &png.state, readBytes);
  // The size limits are ours, with our message; libpng's own are lower.
  png_set_user_limits(reader.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  if (!readHeader(reader, png.header)) readFailed(path, png.state);
  // Palette entries are colours whatever the depth of their indices; grey
  // of fewer bits would have to be scaled, which a label image must not be.
  const bool palette = (png.header.colourType & PNG_COLOR_MASK_PALETTE) != 0;
  if (palette ? png.header.bitDepth > 8 : png.header.bitDepth != 8) {
    fail(path, std::to_string(png.header.bitDepth) + "-bit samples, expected 8-bit");
  }
  const long long width = png.header.width;
  const long long height = png.header.height;
  if (width > kMaxCanvasSide || height > kMaxCanvasSide || width * height > kMaxCanvasPixels) {
    fail(path, std::to_string(width) + " x " + std::to_string(height) + " pixels, larger than the " +
                   std::to_string(kMaxCanvasSide) + " a side and " + std::to_string(kMaxCanvasPixels) +
                   " in all that are read");
  }
}

// Asks libpng for rows of one byte a pixel: grey values or palette indices.
bool readSampleRows(Reader& reader, const Header& header, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  if (header.colourType & PNG_COLOR_MASK_PALETTE) png_set_packing(reader.png);
  if (header.colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(reader.png);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  if (png_get_rowbytes(reader.png, reader.info) != static_cast<png_size_t>(header.width)) {
    png_error(reader.png, "rows of an unexpected size");
  }
  png_read_image(reader.png, rows);
  png_read_end(reader.png, nullptr);
  return true;
}

}  // namespace

Canvas readPng(const std::string& path) {
  OpenPng png;
  openPng(path, png);
  const int width = static_cast<int>(png.header.width);
  const int height = static_cast<int>(png.header.height);
  Canvas canvas = makeCanvas(width, height);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = canvas.rgb.data() + 3 * y * static_cast<std::size_t>(width);
  if (!readRows(png.reader, png.header, rows.data())) readFailed(path, png.state);
  return canvas;
}

arma::Mat<unsigned char> readPngSamples(const std::string& path) {
  OpenPng png;
  openPng(path, png);
  if (png.header.colourType & PNG_COLOR_MASK_COLOR && !(png.header.colourType & PNG_COLOR_MASK_PALETTE)) {
    fail(path, "an RGB image, expected grey values or a palette");
  }
  const std::size_t width = png.header.width;
  const std::size_t height = png.header.height;
  // Rows of the file are rows of the picture: read row-major, then turn into
  // Armadillo's column-major matrix.
  std::vector<unsigned char> samples(width * height);
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < height; ++y) rows[y] = samples.data() + y * width;
  if (!readSampleRows(png.reader, png.header, rows.data())) readFailed(path, png.state);
  arma::Mat<unsigned char> image(height, width);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) image(y, x) = samples[y * width + x];
  return image;
}

}  // namespace fieldpot
