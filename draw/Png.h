#pragma once

#include <string>

#include "draw/Canvas.h"

namespace fieldpot {

// Writes the canvas as an 8-bit RGB PNG. The file appears whole or not at
// all (files/AtomicWrite.h). Throws std::invalid_argument for a bad canvas (checkCanvas) and
// std::runtime_error "<path>: cannot write: <reason>" when the file cannot be
// written.
void writePng(const std::string& path, const Canvas& canvas);

}  // namespace fieldpot
