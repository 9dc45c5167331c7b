#pragma once

// PNGs that the tools wrote, read back as a canvas through the checked reader
// of frames (images/FrameImage.h), so that what the tests compare passed the
// same checks as every image that comes in.

#include <string>

#include "draw/Canvas.h"

namespace fieldpot::testsupport {

// The file's colours, row by row; throws as readFrameImage does.
Canvas readCanvasPng(const std::string& path);

}  // namespace fieldpot::testsupport
