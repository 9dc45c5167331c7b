// Frames read from PNG and JPEG files: colours in place (row y, column x,
// red, green, blue), grey made RGB, and every kind of bad file refused with
// its message before anything is decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "images/FrameImage.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace testsupport;

class FrameImage : public ScratchDirTest {};

// A frame whose every pixel and channel tell where they are: a transposed,
// flipped or channel-swapped copy shows.
unsigned char patternAt(arma::uword y, arma::uword x, arma::uword c) {
  return static_cast<unsigned char>((3 * x + 7 * y + 85 * c + x / 16) % 256);
}

// Writes `samples` (rows of width x channels bytes) with libpng in `format`.
void writePng(const std::string& path, png_uint_32 width, png_uint_32 height, png_uint_32 format,
              const std::vector<unsigned char>& samples) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = format;
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, samples.data(), 0, nullptr)) << png.message;
}

void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string jpegOf(const cv::Mat& bgr) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95}));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(FrameImage, RgbPngsReadExactlyInPlace) {
  const png_uint_32 width = 37, height = 23;
  std::vector<unsigned char> samples;
  for (arma::uword y = 0; y < height; ++y)
    for (arma::uword x = 0; x < width; ++x)
      for (arma::uword c = 0; c < 3; ++c) samples.push_back(patternAt(y, x, c));
  writePng(dir_ + "rgb.png", width, height, PNG_FORMAT_RGB, samples);
  // Alpha is dropped, not blended.
  std::vector<unsigned char> withAlpha;
  for (std::size_t i = 0; i < samples.size(); i += 3) {
    withAlpha.insert(withAlpha.end(), {samples[i], samples[i + 1], samples[i + 2], static_cast<unsigned char>(i % 251)});
  }
  writePng(dir_ + "rgba.png", width, height, PNG_FORMAT_RGBA, withAlpha);
  for (const char* name : {"rgb.png", "rgba.png"}) {
    SCOPED_TRACE(name);
    const arma::Cube<unsigned char> frame = readFrameImage(dir_ + name);
    ASSERT_EQ(frame.n_rows, height);
    ASSERT_EQ(frame.n_cols, width);
    ASSERT_EQ(frame.n_slices, 3u);
    long long wrong = 0;
    for (arma::uword y = 0; y < height; ++y)
      for (arma::uword x = 0; x < width; ++x)
        for (arma::uword c = 0; c < 3; ++c) wrong += frame(y, x, c) != patternAt(y, x, c);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(FrameImage, GreyImagesBecomeRgb) {
  const png_uint_32 width = 19, height = 11;
  std::vector<unsigned char> grey;
  for (arma::uword y = 0; y < height; ++y)
    for (arma::uword x = 0; x < width; ++x) grey.push_back(patternAt(y, x, 0));
  writePng(dir_ + "grey.png", width, height, PNG_FORMAT_GRAY, grey);
  const arma::Cube<unsigned char> frame = readFrameImage(dir_ + "grey.png");
  ASSERT_EQ(frame.n_rows, height);
  ASSERT_EQ(frame.n_cols, width);
  long long wrong = 0;
  for (arma::uword y = 0; y < height; ++y)
    for (arma::uword x = 0; x < width; ++x)
      for (arma::uword c = 0; c < 3; ++c) wrong += frame(y, x, c) != grey[y * width + x];
  EXPECT_EQ(wrong, 0);

  // A grey JPEG of one flat value: lossy, but flat areas come back nearly
  // exactly, the same in every channel.
  writeBytes(dir_ + "grey.jpg", jpegOf(cv::Mat(24, 40, CV_8UC1, cv::Scalar(137))));
  const arma::Cube<unsigned char> jpeg = readFrameImage(dir_ + "grey.jpg");
  ASSERT_EQ(jpeg.n_rows, 24u);
  ASSERT_EQ(jpeg.n_cols, 40u);
  EXPECT_LE(arma::abs(arma::conv_to<arma::Cube<int>>::from(jpeg) - 137).max(), 1);
}

// Four flat quadrants: red, green, blue and white from the top left, row by
// row. JPEG blurs their borders, not their middles.
TEST_F(FrameImage, JpegsReadAsRgbInPlace) {
  const int width = 64, height = 48;
  const cv::Scalar bgr[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  const int rgb[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  cv::Mat picture(height, width, CV_8UC3);
  for (int q = 0; q < 4; ++q) {
    picture(cv::Rect(q % 2 * width / 2, q / 2 * height / 2, width / 2, height / 2)).setTo(bgr[q]);
  }
  writeBytes(dir_ + "quadrants.jpg", jpegOf(picture));
  const arma::Cube<unsigned char> frame = readFrameImage(dir_ + "quadrants.jpg");
  ASSERT_EQ(frame.n_rows, static_cast<arma::uword>(height));
  ASSERT_EQ(frame.n_cols, static_cast<arma::uword>(width));
  constexpr int kJpegTolerance = 8;
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const arma::uword x = static_cast<arma::uword>(q % 2 * width / 2 + width / 4);
    const arma::uword y = static_cast<arma::uword>(q / 2 * height / 2 + height / 4);
    for (arma::uword c = 0; c < 3; ++c) EXPECT_NEAR(frame(y, x, c), rgb[q][c], kJpegTolerance) << "channel " << c;
  }
}

// A grey PNG of width x height zeros: tiny on disk whatever its size.
void writeBlankPng(const std::string& path, png_uint_32 width, png_uint_32 height) {
  writePng(path, width, height, PNG_FORMAT_GRAY, std::vector<unsigned char>(std::size_t{width} * height));
}

TEST_F(FrameImage, RefusesEveryKindOfBadFileWithItsMessage) {
  std::vector<unsigned char> samples(40 * 30 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7919 % 256);
  writePng(dir_ + "whole.png", 40, 30, PNG_FORMAT_RGB, samples);
  const std::string png = readFile(dir_ + "whole.png");
  cv::Mat noise(30, 40, CV_8UC3);
  cv::randu(noise, 0, 256);
  const std::string jpeg = jpegOf(noise);
  ASSERT_GT(png.size(), 100u);
  ASSERT_GT(jpeg.size(), 1000u);

  writeBytes(dir_ + "text.png", "not a picture\n");
  writeBytes(dir_ + "empty.jpg", "");
  writeBytes(dir_ + "half.png", png.substr(0, png.size() / 2));
  writeBytes(dir_ + "no-iend.png", png.substr(0, png.size() - 12));  // IEND is the last 12 bytes
  writeBytes(dir_ + "half.jpg", jpeg.substr(0, jpeg.size() / 2));
  writeBytes(dir_ + "no-eoi.jpg", jpeg.substr(0, jpeg.size() - 2));  // the end-of-image marker
  writeBytes(dir_ + "header.jpg", jpeg.substr(0, 40));
  std::string flipped = png;
  const std::size_t idat = flipped.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  flipped[idat + 20] = static_cast<char>(flipped[idat + 20] ^ 0x10);
  writeBytes(dir_ + "flipped.png", flipped);
  // A JPEG whose frame header claims 20000 x 20000 pixels: refused before
  // its data is decoded.
  std::string huge = jpeg;
  const std::size_t sof = huge.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  huge.replace(sof + 5, 4, "\x4e\x20\x4e\x20");
  writeBytes(dir_ + "huge.jpg", huge);
  writeBlankPng(dir_ + "wide.png", kMaxFrameSide + 1, 1);
  writeBlankPng(dir_ + "big.png", 4097, 4097);  // 2^24 + 8193 pixels
  std::filesystem::create_directory(dir_ + "folder.png");

  const std::string limits = " pixels, larger than the 16384 a side and 16777216 in all that are read";
  const struct {
    const char* file;
    std::string problem;
  } cases[] = {
      {"absent.png", "cannot open: No such file or directory"},
      {"folder.png", "cannot read: Is a directory"},
      {"text.png", "not a PNG or JPEG image"},
      {"empty.jpg", "not a PNG or JPEG image"},
      {"half.png", "truncated: the file ends inside the PNG data"},
      {"no-iend.png", "truncated: the file ends inside the PNG data"},
      {"flipped.png", "damaged: chunk IDAT fails its CRC check"},
      {"half.jpg", "truncated: the JPEG data has no end-of-image marker"},
      {"no-eoi.jpg", "truncated: the JPEG data has no end-of-image marker"},
      {"header.jpg", "truncated: the file ends inside the JPEG data"},
      {"huge.jpg", "20000 x 20000" + limits},
      {"wide.png", "16385 x 1" + limits},
      {"big.png", "4097 x 4097" + limits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir_ + c.file;
    EXPECT_THAT([&] { readFrameImage(path); }, ThrowsMessage<std::runtime_error>(StrEq(path + ": " + c.problem)));
  }
  // The limits are inclusive: a frame of exactly 2^24 pixels reads.
  writeBlankPng(dir_ + "largest.png", 4096, 4096);
  EXPECT_EQ(readFrameImage(dir_ + "largest.png").n_elem, 3u << 24);
}

}  // namespace
