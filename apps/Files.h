#pragma once

#include <string>

#include "record/Record.h"

namespace fieldpot {

// Output files are checked before the work, so that a typo in a path does not
// cost the whole run: throws std::runtime_error "<option> <path>: the folder
// <folder> does not exist" (or "is not writable"), or "...: a folder, not a
// file".
void checkWritable(const std::string& path, const char* option);

// Loads a record file after checking that its tables fit in `maxMemoryGb`
// (record/MemoryLimit.h).
Record loadChecked(const std::string& path, double maxMemoryGb);

}  // namespace fieldpot
