/*
 * Writes a target file by writing a temporary sibling and then renaming it over the target. Every
 * failure path removes the temporary before throwing, so the target is replaced only after
 * writing, flushing and closing all succeed.
 */
#include "files/AtomicWrite.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fieldpot {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& failure, const std::string& reason) {
  throw std::runtime_error(path + ": " + failure + ": " + reason);
}

// Renames the written temporary file over `path`, or removes it and throws.
void moveIntoPlace(const std::string& temporary, const std::string& path, const std::string& failure) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The reason is taken before remove, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    fail(path, failure, reason);
  }
}

}  // namespace

std::string temporaryNameOf(const std::string& path) { return path + ".part"; }

void writeAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                     const std::string& failure) {
  const std::string temporary = temporaryNameOf(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) fail(path, failure, std::strerror(errno));
  std::string reason;
  try {
    reason = write(file);
  } catch (...) {
    // The stream is closed before removal so the handle is released, then the writer's own
    // exception is rethrown.
    std::fclose(file);
    std::remove(temporary.c_str());
    throw;
  }
  // errno is read at once: fclose may set it anew.
  if (reason.empty() && (std::fflush(file) != 0 || std::ferror(file))) reason = std::strerror(errno);
  // Close always runs, but a reason from write or flush takes precedence over a close failure.
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (!reason.empty()) {
    std::remove(temporary.c_str());
    fail(path, failure, reason);
  }
  moveIntoPlace(temporary, path, failure);
}

void writeAtomicallyByName(const std::string& path, const std::function<void(const std::string&)>& write,
                           const std::string& failure) {
  const std::string temporary = temporaryNameOf(path);
  try {
    // The writer opens and closes the file itself, so only removal is needed here, and a normal
    // return counts as success.
    write(temporary);
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  moveIntoPlace(temporary, path, failure);
}

}  // namespace fieldpot
