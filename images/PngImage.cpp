#include "images/PngImage.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fieldpot {

namespace {

constexpr int kSignatureBytes = 8;

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

// libpng reports errors by longjmp, so everything it may jump over is plain
// data: the calls that can fail run in functions of their own (readHeader,
// readSampleRows, readColourRows) whose locals have no destructors.

struct ReadState {
  const ImageBytes* bytes = nullptr;
  std::size_t at = kSignatureBytes;
  bool truncated = false;
  char message[200] = "";
};

void readBytes(png_structp png, png_bytep data, png_size_t length) {
  ReadState* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes->size() - state->at < length) {
    state->truncated = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(data, state->bytes->data() + state->at, length);
  state->at += length;
}

void onError(png_structp png, png_const_charp message) {
  ReadState* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// A warning while reading the core chunks (the others are not read) means a
// damaged stream: too much or too little image data, a palette index beyond
// the palette, a bad tRNS. Reading stops there, as for an error.
void onWarning(png_structp png, png_const_charp message) { onError(png, message); }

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
  // Only IHDR, PLTE, tRNS, IDAT and IEND are read: gamma, colour profiles
  // and text do not change the samples, and libpng's complaints about them
  // would say nothing about the picture.
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(reader.png, reader.info);
  png_get_IHDR(reader.png, reader.info, &header.width, &header.height, &header.bitDepth, &header.colourType, nullptr,
               nullptr, nullptr);
  return true;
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

// Asks libpng for RGB rows of 8-bit samples from grey or RGB samples of any
// depth (palettes are read as indices).
bool readColourRows(Reader& reader, const Header& header, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  if (!(header.colourType & PNG_COLOR_MASK_COLOR)) {
    if (header.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(reader.png);
    png_set_gray_to_rgb(reader.png);
  }
  if (header.bitDepth == 16) png_set_scale_16(reader.png);
  png_set_strip_alpha(reader.png);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  if (png_get_rowbytes(reader.png, reader.info) != 3 * static_cast<png_size_t>(header.width)) {
    png_error(reader.png, "rows of an unexpected size");
  }
  png_read_image(reader.png, rows);
  png_read_end(reader.png, nullptr);
  return true;
}

// The palette's size; libpng checks indices against it only for depths
// below 8 bits, and an index beyond it has no colour.
int paletteSize(const Reader& reader) {
  png_colorp palette = nullptr;
  int size = 0;
  if (png_get_PLTE(reader.png, reader.info, &palette, &size) != PNG_INFO_PLTE) return 0;
  return size;
}

void checkPaletteIndices(const std::string& path, int size, const std::vector<unsigned char>& indices,
                         std::size_t width) {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= size) {
      fail(path, "damaged: palette index " + std::to_string(indices[i]) + " at pixel (" + std::to_string(i % width) +
                     ", " + std::to_string(i / width) + ") beyond the palette's " + std::to_string(size) + " colours");
    }
  }
}

[[noreturn]] void readFailed(const std::string& path, const ReadState& state) {
  if (state.truncated) fail(path, "truncated: the file ends inside the PNG data");
  fail(path, std::string("damaged: ") + state.message);
}

// libpng set to read the checked bytes, its header read.
struct OpenPng {
  ReadState state;
  Reader reader;
  Header header;
};

void openPng(const std::string& path, const ImageBytes& bytes, OpenPng& png) {
  png.state.bytes = &bytes;
  Reader& reader = png.reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png.state, onError, onWarning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) throw std::bad_alloc();
  png_set_read_fn(reader.png, &png.state, readBytes);
  // The size limits are the callers', with their messages; libpng's own are
  // lower.
  png_set_user_limits(reader.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  if (!readHeader(reader, png.header)) readFailed(path, png.state);
}

}  // namespace

arma::Mat<unsigned char> readPngSamples(const std::string& path) {
  const ImageBytes bytes = readImageBytes(path, kMaxPngFileBytes, "a label image or mask");
  if (!startsAsPng(bytes)) fail(path, "not a PNG file");
  checkPngStructure(path, bytes);
  OpenPng png;
  openPng(path, bytes, png);
  // Palette entries are colours whatever the depth of their indices; grey
  // of fewer bits would have to be scaled, which a label image must not be.
  const bool palette = (png.header.colourType & PNG_COLOR_MASK_PALETTE) != 0;
  if (palette ? png.header.bitDepth > 8 : png.header.bitDepth != 8) {
    fail(path, std::to_string(png.header.bitDepth) + "-bit samples, expected 8-bit");
  }
  const long long w = png.header.width;
  const long long h = png.header.height;
  if (w > kMaxPngSide || h > kMaxPngSide || w * h > kMaxPngPixels) {
    fail(path, std::to_string(w) + " x " + std::to_string(h) + " pixels, larger than the " +
                   std::to_string(kMaxPngSide) + " a side and " + std::to_string(kMaxPngPixels) +
                   " in all that are read");
  }
  if (png.header.colourType & PNG_COLOR_MASK_COLOR && !palette) {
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
  if (palette) checkPaletteIndices(path, paletteSize(png.reader), samples, width);
  arma::Mat<unsigned char> image(height, width);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) image(y, x) = samples[y * width + x];
  return image;
}

namespace detail {

arma::Cube<unsigned char> decodePngColours(const std::string& path, const ImageBytes& bytes) {
  OpenPng png;
  openPng(path, bytes, png);
  const std::size_t width = png.header.width;
  const std::size_t height = png.header.height;
  std::vector<png_bytep> rows(height);
  std::vector<unsigned char> rgb;
  if (png.header.colourType & PNG_COLOR_MASK_PALETTE) {
    // Indices, checked against the palette and then looked up in it.
    std::vector<unsigned char> indices(width * height);
    for (std::size_t y = 0; y < height; ++y) rows[y] = indices.data() + y * width;
    if (!readSampleRows(png.reader, png.header, rows.data())) readFailed(path, png.state);
    checkPaletteIndices(path, paletteSize(png.reader), indices, width);
    png_colorp palette = nullptr;
    int size = 0;
    png_get_PLTE(png.reader.png, png.reader.info, &palette, &size);
    rgb.reserve(3 * indices.size());
    for (const unsigned char index : indices) {
      rgb.insert(rgb.end(), {palette[index].red, palette[index].green, palette[index].blue});
    }
  } else {
    rgb.resize(3 * width * height);
    for (std::size_t y = 0; y < height; ++y) rows[y] = rgb.data() + 3 * y * width;
    if (!readColourRows(png.reader, png.header, rows.data())) readFailed(path, png.state);
  }
  arma::Cube<unsigned char> frame(height, width, 3);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) frame(y, x, c) = rgb[3 * (y * width + x) + c];
  return frame;
}

}  // namespace detail

}  // namespace fieldpot
