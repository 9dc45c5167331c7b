#include "apps/StatusLine.h"

#include <unistd.h>

#include <cstdio>

namespace fieldpot {

StatusLine::StatusLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine() { Clear(); }

// "\033[K" erases the rest of the line, so a shorter text leaves no tail.
void StatusLine::Show(const std::string& text) {
  if (!enabled_) return;
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void StatusLine::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace fieldpot
