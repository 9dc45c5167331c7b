#pragma once

// A directory of the running test's own, emptied before the test and removed
// after it unless the test failed, so that what a failing test wrote can be
// looked at.

#include <gtest/gtest.h>

#include <string>

namespace fieldpot::testsupport {

class ScratchDirTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `content` to the file `name` of the directory.
  void Write(const std::string& name, const std::string& content) const;

  // The directory, ending in '/': <temp>/<suite>.<pid>.<test>/.
  std::string dir_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace fieldpot::testsupport
