/*
 * Loads record files under a memory limit and checks output paths before any work starts.
 * checkWritable finds the path's folder, using the current folder when the path has none. It
 * throws a runtime_error naming the option when that folder does not exist, when this process
 * cannot write to it, or when the path is itself a folder.
 */
#include "apps/Files.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "featio/RecordFile.h"

namespace fieldpot {

Record loadChecked(const std::string& path, double maxMemoryGb) { return loadRecord(path, MemoryLimit{maxMemoryGb}); }

// For "out.rec" the parent is empty, so "." is checked. The error_code overloads keep is_directory
// from throwing; on failure they count as "not a folder".
void checkWritable(const std::string& path, const char* option) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    throw std::runtime_error(std::string(option) + " " + path + ": the folder " + folder.string() +
                             " does not exist");
  }
  if (access(folder.c_str(), W_OK) != 0) {
    throw std::runtime_error(std::string(option) + " " + path + ": the folder " + folder.string() +
                             " is not writable");
  }
  if (std::filesystem::is_directory(path, error)) {
    throw std::runtime_error(std::string(option) + " " + path + ": a folder, not a file");
  }
}

}  // namespace fieldpot
