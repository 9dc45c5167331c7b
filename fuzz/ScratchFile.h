#pragma once

// The one file a file-reading harness writes each input to and hands to the
// reader. In /dev/shm where it can be: on a disk, writing it back is most of
// what each input costs.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Made once a process, and removed when the run ends normally.
inline std::string makeScratchFile(const std::string& harness) {
  static std::string made;
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  made = dir + harness + ".XXXXXX";
  const int fd = mkstemp(&made[0]);
  if (fd < 0) std::abort();
  close(fd);
  std::atexit([] { std::remove(made.c_str()); });
  return made;
}
