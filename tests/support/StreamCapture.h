#pragma once

// What a stream receives while a capture is alive: Armadillo's error stream
// (std::cerr) or the lookups' standard output.

#include <iostream>
#include <sstream>
#include <string>

namespace fieldpot::testsupport {

class StreamCapture {
public:
  explicit StreamCapture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
  ~StreamCapture() { stream_.rdbuf(old_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string text() const { return buffer_.str(); }

private:
  std::ostringstream buffer_;
  std::ostream& stream_;
  std::streambuf* old_;
};

class StdoutCapture : public StreamCapture {
public:
  StdoutCapture() : StreamCapture(std::cout) {}
};

}  // namespace fieldpot::testsupport
