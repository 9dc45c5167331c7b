/*
 * Reads a frame file as a height x width x 3 red-green-blue cube. The file's bytes are read under
 * a size cap and recognised as PNG or JPEG by their start. The matching structure check supplies
 * the declared size, which is tested against the limits before any decoding. A PNG is then decoded
 * by detail::decodePngColours, a JPEG by OpenCV. For a JPEG, the decoded size is compared with the
 * header and OpenCV's blue-green-red pixels are copied into the cube in red-green-blue order.
 */
#include "images/FrameImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <stdexcept>
#include <string>

#include "images/ImageStructure.h"
#include "images/PngImage.h"

namespace fieldpot {

namespace {

// [[noreturn]] lets each branch that calls fail leave size unset.
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

}  // namespace

arma::Cube<unsigned char> readFrameImage(const std::string& path) {
  const ImageBytes bytes = readImageBytes(path, kMaxFrameFileBytes, "a frame file");
  const bool png = startsAsPng(bytes);
  ImageSize size;
  if (png) {
    size = checkPngStructure(path, bytes);
  } else if (startsAsJpeg(bytes)) {
    size = checkJpegStructure(path, bytes);
  } else {
    fail(path, "not a PNG or JPEG image");
  }
  if (size.width < 1 || size.height < 1) {
    fail(path, "damaged: a picture of " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels");
  }
  // Both sides and the total are capped. For example, 8192 x 4096 is 2^25 pixels and is refused
  // even though each side is within the limit.
  if (size.width > kMaxFrameSide || size.height > kMaxFrameSide || size.width * size.height > kMaxFramePixels) {
    fail(path, std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels, larger than the " +
                   std::to_string(kMaxFrameSide) + " a side and " + std::to_string(kMaxFramePixels) +
                   " in all that are read");
  }

  if (png) return detail::decodePngColours(path, bytes);

  cv::Mat picture;
  try {
    // Wraps the bytes without copying them; cv::Mat takes a non-const pointer.
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<unsigned char*>(bytes.data()));
    // IMREAD_COLOR gives 8-bit, 3-channel output; IGNORE_ORIENTATION keeps the stored pixel order.
    picture = cv::imdecode(encoded, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception& e) {
    fail(path, "damaged: " + e.err);
  }
  if (picture.empty()) fail(path, "damaged: the picture data cannot be decoded");
  // Catches decoded data that disagrees with the header checked above.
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
      // Channel 0 takes red, which OpenCV holds last.
      frame(y, x, 0) = row[x][2];
      frame(y, x, 1) = row[x][1];
      frame(y, x, 2) = row[x][0];
    }
  }
  return frame;
}

}  // namespace fieldpot
