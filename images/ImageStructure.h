#pragma once

#include <string>
#include <vector>

namespace fieldpot {

// The structure of a PNG or JPEG file, checked on its bytes before any
// decoder sees them: every image that comes in (label image, masks, frame)
// passes here first (images/PngImage.h, images/FrameImage.h).

using ImageBytes = std::vector<unsigned char>;

// The picture's size as its header states it.
struct ImageSize {
  long long width = 0;
  long long height = 0;
};

// The whole file. Throws std::runtime_error "<path>: cannot open: <reason>",
// "<path>: cannot read: <reason>" (a folder), or "<path>: longer than the
// <maxBytes> bytes <what> may have".
ImageBytes readImageBytes(const std::string& path, long long maxBytes, const std::string& what);

// Whether the bytes start with the PNG signature, or with a JPEG's
// start-of-image marker and the 0xff of a segment after it.
bool startsAsPng(const ImageBytes& bytes);
bool startsAsJpeg(const ImageBytes& bytes);

// The chunks of a PNG (the bytes start with its signature):
// - every chunk lies within the file: "truncated: the file ends inside the
//   PNG data" when it does not, "damaged: chunk <type> claims <n> bytes"
//   for a length above 2^31 - 1;
// - its type is four ASCII letters: "damaged: chunk type 0x<8 hex digits>
//   is not four ASCII letters"; a second PNG signature where a chunk should
//   start: "damaged: a second PNG signature at byte <offset>";
// - the first chunk is IHDR of 13 bytes: "damaged: the PNG does not start
//   with its IHDR chunk";
// - it passes its CRC check: "damaged: chunk <type> fails its CRC check";
// - IDAT chunks follow one another: "damaged: the IDAT chunks are not
//   contiguous"; there is one at least: "damaged: the PNG has no IDAT chunk";
// - IEND is empty and last, and nothing at all follows it (no padding, no
//   second picture): "damaged: chunk IEND holds <n> bytes", "damaged: <n>
//   bytes after the IEND chunk".
// Checks run chunk by chunk from the start; the first failure is reported.
// Returns the size IHDR states. Throws std::runtime_error "<path>: <problem>".
ImageSize checkPngStructure(const std::string& path, const ImageBytes& bytes);

// The segments of a JPEG (the bytes start as one) up to its first scan, and
// the end-of-image marker after the scan's data: "truncated: the file ends
// inside the JPEG data", "truncated: the JPEG data has no end-of-image
// marker", "damaged: <what>" for a bad marker or segment. JPEG has no
// checksum: damage inside the compressed data is not seen. Returns the size
// the frame header states. Throws std::runtime_error "<path>: <problem>".
ImageSize checkJpegStructure(const std::string& path, const ImageBytes& bytes);

}  // namespace fieldpot
