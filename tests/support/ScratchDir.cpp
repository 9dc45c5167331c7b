/*
 * Gives each test a fresh directory under gtest's TempDir, named by suite, process id and test
 * name, and clears any leftover first. TearDown deletes it only when the test recorded no failure.
 */
#include "tests/support/ScratchDir.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fieldpot::testsupport {

void ScratchDirTest::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    (std::string(test->test_suite_name()) + "." + std::to_string(getpid()) + "." +
                                     test->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  dir_ = dir.string() + "/";
}

void ScratchDirTest::TearDown() {
  if (!HasFailure()) std::filesystem::remove_all(dir_);
}

void ScratchDirTest::Write(const std::string& name, const std::string& content) const {
  // A temporary stream opened in text mode; a failure to open or write is not reported.
  std::ofstream(dir_ + name) << content;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace fieldpot::testsupport
