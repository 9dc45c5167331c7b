#pragma once

// The one file a file-reading harness writes each input to and hands to the
// reader. In /dev/shm where it can be: on a disk, writing it back is most of
// what each input costs.

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string makeScratchFile(const std::string& harness) {
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  std::string name = dir + harness + ".XXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0) std::abort();
  close(fd);
  return name;
}
