#pragma once

// Caps the process's address space at its current size plus `headroom` while
// alive, so that building a column of billions of entries fails at once with
// std::bad_alloc instead of taking the machine's memory.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace fieldpot::testsupport {

class AddressSpaceCap {
public:
  explicit AddressSpaceCap(unsigned long long headroom) {
    getrlimit(RLIMIT_AS, &old_);
    unsigned long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit cap = old_;
    const unsigned long long pageSize = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long wanted = pages * pageSize + headroom;
    cap.rlim_cur = std::min<rlim_t>(old_.rlim_cur, wanted);
    setrlimit(RLIMIT_AS, &cap);
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
  rlimit old_{};
};

}  // namespace fieldpot::testsupport
