// One checked reader for every image that comes in: label images and masks
// (readPngSamples: grey values or palette indices) and frames
// (readFrameImage: colours) refuse the same damaged PNG with the same
// message, before any decoder sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "images/FrameImage.h"
#include "images/PngImage.h"
#include "tests/support/DamagedPngs.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace testsupport;

class PngImage : public ScratchDirTest {};

// Writes a PNG of another kind with libpng's simplified writer.
void writeOtherPng(const std::string& path, png_uint_32 width, png_uint_32 height, png_uint_32 format,
                   const std::vector<unsigned char>& pixels, const std::vector<unsigned char>& colourMap = {},
                   int colours = 0) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = format;
  png.colormap_entries = static_cast<png_uint_32>(colours);
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0,
                                      colourMap.empty() ? nullptr : colourMap.data()))
      << png.message;
}

// Grey values whose every pixel differs from its neighbours.
std::vector<unsigned char> patterned(std::size_t pixels) {
  std::vector<unsigned char> grey(pixels);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>((i * 37 + i / 7) % 256);
  return grey;
}

TEST_F(PngImage, GreyAndPaletteReadAsSamplesAndFramesAsColours) {
  const std::vector<unsigned char> grey{0, 1, 2, 3, 4, 128, 254, 255};
  writeOtherPng(dir_ + "grey.png", 4, 2, PNG_FORMAT_GRAY, grey);
  const arma::Mat<unsigned char> samples = readPngSamples(dir_ + "grey.png");
  const arma::Cube<unsigned char> g = readFrameImage(dir_ + "grey.png");
  ASSERT_EQ(samples.n_rows, 2u);
  ASSERT_EQ(samples.n_cols, 4u);
  ASSERT_EQ(g.n_rows, 2u);
  ASSERT_EQ(g.n_cols, 4u);
  for (arma::uword i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples(i / 4, i % 4), grey[i]);
    for (arma::uword c = 0; c < 3; ++c) EXPECT_EQ(g(i / 4, i % 4, c), grey[i]);
  }
  // A palette's indices are the samples, its colours the frame.
  const std::vector<unsigned char> map{10, 20, 30, 200, 100, 50, 7, 8, 9};
  const std::vector<unsigned char> indices{2, 0, 1, 1, 0, 2};
  writeOtherPng(dir_ + "palette.png", 3, 2, PNG_FORMAT_RGB_COLORMAP, indices, map, 3);
  const arma::Mat<unsigned char> p = readPngSamples(dir_ + "palette.png");
  const arma::Cube<unsigned char> colours = readFrameImage(dir_ + "palette.png");
  for (arma::uword i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p(i / 3, i % 3), indices[i]);
    for (arma::uword c = 0; c < 3; ++c) EXPECT_EQ(colours(i / 3, i % 3, c), map[3 * indices[i] + c]);
  }
  // Alpha is dropped, not blended; colours are no label image.
  const std::vector<unsigned char> rgba{1, 2, 3, 255, 40, 50, 60, 128, 70, 80, 90, 0};
  writeOtherPng(dir_ + "alpha.png", 3, 1, PNG_FORMAT_RGBA, rgba);
  const arma::Cube<unsigned char> a = readFrameImage(dir_ + "alpha.png");
  for (arma::uword x = 0; x < 3; ++x)
    for (arma::uword c = 0; c < 3; ++c) EXPECT_EQ(a(0, x, c), rgba[4 * x + c]) << x << " " << c;
  EXPECT_THAT(
      [&] { readPngSamples(dir_ + "alpha.png"); },
      ThrowsMessage<std::runtime_error>(StrEq(dir_ + "alpha.png: an RGB image, expected grey values or a palette")));
  const std::vector<unsigned char> greyAlpha{9, 255, 8, 0, 7, 128};
  writeOtherPng(dir_ + "grey-alpha.png", 3, 1, PNG_FORMAT_GA, greyAlpha);
  const arma::Mat<unsigned char> ga = readPngSamples(dir_ + "grey-alpha.png");
  ASSERT_EQ(ga.n_rows, 1u);
  ASSERT_EQ(ga.n_cols, 3u);
  EXPECT_EQ(ga(0, 0), 9);
  EXPECT_EQ(ga(0, 1), 8);
  EXPECT_EQ(ga(0, 2), 7);
}

std::string fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void putFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void putBigEndian(std::string& bytes, std::size_t at, unsigned long value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

// A copy of a PNG whose header claims another size, its checksum made good:
// the header's data starts at byte 16 (after the signature, the chunk's
// length and its type), width then height, and its CRC follows at 29.
void claimSize(const std::string& from, const std::string& to, unsigned long width, unsigned long height) {
  std::string bytes = fileBytes(from);
  putBigEndian(bytes, 16, width);
  putBigEndian(bytes, 20, height);
  putBigEndian(bytes, 29, crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
  putFileBytes(to, bytes);
}

TEST_F(PngImage, LabelImagesRefuseWhatIsNotAnEightBitPngOfAllowedSize) {
  std::ofstream(dir_ + "text.png") << "not a picture\n";
  std::ofstream(dir_ + "empty.png");
  std::filesystem::create_directory(dir_ + "folder.png");
  writeOtherPng(dir_ + "whole.png", 64, 64, PNG_FORMAT_GRAY, patterned(64 * 64));
  const auto size = std::filesystem::file_size(dir_ + "whole.png");
  std::filesystem::copy_file(dir_ + "whole.png", dir_ + "cut.png");
  std::filesystem::resize_file(dir_ + "cut.png", size / 2);
  std::filesystem::copy_file(dir_ + "whole.png", dir_ + "header.png");
  std::filesystem::resize_file(dir_ + "header.png", 20);  // inside IHDR
  writeOtherPng(dir_ + "deep.png", 2, 2, PNG_FORMAT_LINEAR_Y, std::vector<unsigned char>(8, 7));
  claimSize(dir_ + "whole.png", dir_ + "wide.png", 16385, 1);
  claimSize(dir_ + "whole.png", dir_ + "vast.png", 8193, 8193);
  claimSize(dir_ + "whole.png", dir_ + "huge.png", 1UL << 30, 1UL << 30);
  // The image data's checksum spoilt: its last byte comes just before the
  // 12 bytes of IEND.
  std::string spoilt = fileBytes(dir_ + "whole.png");
  spoilt[size - 13] = static_cast<char>(spoilt[size - 13] ^ 0x20);
  putFileBytes(dir_ + "crc.png", spoilt);
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"absent.png", "cannot open: No such file or directory"},
      {"folder.png", "cannot read: Is a directory"},
      {"text.png", "not a PNG file"},
      {"empty.png", "not a PNG file"},
      {"cut.png", "truncated: the file ends inside the PNG data"},
      {"header.png", "truncated: the file ends inside the PNG data"},
      {"deep.png", "16-bit samples, expected 8-bit"},
      {"wide.png", "16385 x 1 pixels, larger than the 16384 a side and 67108864 in all that are read"},
      {"vast.png", "8193 x 8193 pixels, larger than the 16384 a side and 67108864 in all that are read"},
      {"huge.png", "1073741824 x 1073741824 pixels, larger than the 16384 a side and 67108864 in all that are read"},
      {"crc.png", "damaged: chunk IDAT fails its CRC check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + c.name;
    EXPECT_THAT([&] { readPngSamples(path); }, ThrowsMessage<std::runtime_error>(StrEq(path + ": " + c.message)));
  }
}

TEST_F(PngImage, EveryReaderRefusesEachDamagedPngWithItsMessage) {
  // The good file the damaged ones are made from reads in both.
  Write("good.png", goodPng());
  const arma::Mat<unsigned char> samples = readPngSamples(dir_ + "good.png");
  EXPECT_TRUE(arma::all(arma::vectorise(samples == goodPngSamples())));
  const arma::Cube<unsigned char> frame = readFrameImage(dir_ + "good.png");
  ASSERT_EQ(frame.n_slices, 3u);
  for (arma::uword c = 0; c < 3; ++c) EXPECT_TRUE(arma::all(arma::vectorise(frame.slice(c) == goodPngSamples())));

  for (const DamagedPng& png : damagedPngs()) {
    SCOPED_TRACE(png.name);
    const std::string path = dir_ + png.name + ".png";
    Write(png.name + std::string(".png"), png.bytes);
    const std::string message = path + ": " + png.problem;
    EXPECT_THAT([&] { readPngSamples(path); }, ThrowsMessage<std::runtime_error>(StrEq(message)));
    EXPECT_THAT([&] { readFrameImage(path); }, ThrowsMessage<std::runtime_error>(StrEq(message)));
  }
}

// Ancillary chunks change no sample and are not read: a gamma of 0 and a
// colour profile that does not inflate, which libpng would warn about, leave
// both readers reading the picture.
TEST_F(PngImage, AncillaryChunksThatLibpngWouldWarnAboutAreNotRead) {
  const std::string good = goodPng();
  const std::size_t afterHeader = 8 + 25;  // the signature and IHDR's 25 bytes
  const std::string odd = good.substr(0, afterHeader) + pngChunk("gAMA", std::string(4, '\0')) +
                          pngChunk("iCCP", std::string("profile\0\0not deflate", 20)) + good.substr(afterHeader);
  Write("odd.png", odd);
  EXPECT_TRUE(arma::all(arma::vectorise(readPngSamples(dir_ + "odd.png") == goodPngSamples())));
  const arma::Cube<unsigned char> frame = readFrameImage(dir_ + "odd.png");
  ASSERT_EQ(frame.n_slices, 3u);
  for (arma::uword c = 0; c < 3; ++c) EXPECT_TRUE(arma::all(arma::vectorise(frame.slice(c) == goodPngSamples())));
}

// The issue's two files start with an iHDR chunk and hold a second PNG
// inside: read before as a picture of the embedded header's size.
TEST_F(PngImage, TheDamagedFilesOfIssue30AreRefused) {
  Write("crash.png", issue30Crash());
  Write("crafted.png", issue30Crafted());
  for (const char* name : {"crash.png", "crafted.png"}) {
    SCOPED_TRACE(name);
    const std::string message = dir_ + name + ": damaged: the PNG does not start with its IHDR chunk";
    EXPECT_THAT([&] { readPngSamples(dir_ + name); }, ThrowsMessage<std::runtime_error>(StrEq(message)));
    EXPECT_THAT([&] { readFrameImage(dir_ + name); }, ThrowsMessage<std::runtime_error>(StrEq(message)));
  }
}

}  // namespace
