#include "draw/Png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

// Writing.

// A fresh file beside `path`, created exclusively (mode 0666 less the umask,
// as the PNG itself would get); its name in `name`, -1 when none can be made.
int createTemporary(const std::string& path, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the canvas to the open file; the reason it could not, else "".
std::string writeTo(std::FILE* file, const Canvas& canvas) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(canvas.width);
  png.height = static_cast<png_uint_32>(canvas.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_stdio(&png, file, 0, canvas.rgb.data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    return reason.empty() ? "libpng failed" : reason;
  }
  if (std::fflush(file) != 0 || std::ferror(file)) return std::strerror(errno);
  return "";
}

}  // namespace

void writePng(const std::string& path, const Canvas& canvas) {
  checkCanvas(canvas, "writePng");
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) fail(path, std::string("cannot write: ") + std::strerror(errno));
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    std::remove(temporary.c_str());
    fail(path, std::string("cannot write: ") + std::strerror(error));
  }
  std::string reason = writeTo(file, canvas);
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) reason = std::strerror(errno);
  if (!reason.empty()) {
    std::remove(temporary.c_str());
    fail(path, "cannot write: " + reason);
  }
}

}  // namespace fieldpot
