#pragma once

#include <string>

namespace fieldpot {

// A one-line status on stderr, rewritten in place while long work runs. It
// shows only when stderr is a terminal, so logs and pipes get no progress
// noise; the destructor clears what is left of it.
class StatusLine {
public:
  StatusLine();
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool Enabled() const { return enabled_; }
  void Show(const std::string& text);
  void Clear();

private:
  bool enabled_;
  bool shown_ = false;
};

}  // namespace fieldpot
