/*
 * Tests writeAtomically and writeAtomicallyByName, which write new content under the temporary
 * name path + ".part" and put it in place of the target only when writing succeeds.
 * writeAtomically hands its writer an open FILE* and takes a non-empty returned string as the
 * failure reason; writeAtomicallyByName hands its writer the temporary path to create itself. The
 * tests check that the target is replaced whole, that the old file stays readable while the new
 * one is written, and that every failure or thrown exception leaves the old file as it was and no
 * temporary file behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/AtomicWrite.h"
#include "support/ScratchDir.h"

namespace fieldpot {
namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testsupport::readFile;

class AtomicWrite : public testsupport::ScratchDirTest {
protected:
  // The names in the scratch directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Lists the whole scratch directory, so a leftover .part file or any stray name fails an exact
    // comparison.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Makes a writer that puts text in the file and returns an empty string, which counts as success.
std::function<std::string(std::FILE*)> writing(const std::string& text) {
  return [text](std::FILE* file) {
    std::fputs(text.c_str(), file);
    return std::string();
  };
}

TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporaryName) {
  const std::string path = dir_ + "out.txt";
  // For out.txt the temporary is out.txt.part.
  EXPECT_EQ(temporaryNameOf(path), path + ".part");
  writeAtomically(path, writing("first\n"));
  EXPECT_EQ(readFile(path), "first\n");
  // While the new content is written, the old file is still whole under its name.
  writeAtomically(path, [&](std::FILE* file) {
    EXPECT_EQ(readFile(path), "first\n");
    EXPECT_TRUE(std::filesystem::exists(path + ".part"));
    std::fputs("second", file);
    return std::string();
  });
  EXPECT_EQ(readFile(path), "second");
  // The by-name writer gets only the temporary path, and opens and closes the file itself.
  writeAtomicallyByName(path, [](const std::string& temporary) {
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("third", file);
    std::fclose(file);
  });
  EXPECT_EQ(readFile(path), "third");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

// Every way a write can fail: the message names the file, the failure and
// its reason; the old file stays as it was and no temporary file is left.
TEST_F(AtomicWrite, FailuresKeepTheOldFileAndRemoveTheTemporaryOne) {
  Write("old.txt", "old\n");
  // taken is a folder with something inside, so no file can take its place.
  std::filesystem::create_directories(dir_ + "taken/inside");
  const std::string old = dir_ + "old.txt";
  const std::string nowhere = dir_ + "no/such/dir/x.txt";
  const std::string taken = dir_ + "taken";
  const struct {
    const char* name;
    std::function<void()> write;
    std::string message;  // whole, or the start when `starts`
    // When the failure's reason comes from the system and may vary, only the start of the message
    // is compared.
    bool starts;
  } cases[] = {
      {"no folder", [&] { writeAtomically(nowhere, writing("x")); },
       nowhere + ": cannot write: No such file or directory", false},
      {"no folder, by name", [&] { writeAtomicallyByName(nowhere, [](const std::string&) {}); },
       nowhere + ": cannot write: No such file or directory", false},
      {"a folder in the way", [&] { writeAtomically(taken, writing("x")); }, taken + ": cannot write: ", true},
      {"a folder in the way, by name",
       [&] {
         // Here the temporary file is created, so the failure comes from putting it in place of
         // the folder.
         writeAtomicallyByName(taken, [](const std::string& temporary) {
           std::FILE* file = std::fopen(temporary.c_str(), "wb");
           std::fclose(file);
         });
       },
       taken + ": cannot write: ", true},
      {"the writer's reason",
       [&] {
         writeAtomically(old, [](std::FILE* file) {
           std::fputs("half", file);
           // A non-empty returned string becomes the reason after "cannot write: ", even though
           // the writer has already written some bytes.
           return std::string("libpng failed");
         });
       },
       old + ": cannot write: libpng failed", false},
      {"other words",
       [&] {
         // The third argument replaces the words "cannot write" in the message.
         writeAtomically(
             old, [](std::FILE*) { return std::string("disk full"); }, "cannot rewrite without the error lines");
       },
       old + ": cannot rewrite without the error lines: disk full", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.starts) {
      EXPECT_THAT(c.write, ThrowsMessage<std::runtime_error>(StartsWith(c.message)));
    } else {
      EXPECT_THAT(c.write, ThrowsMessage<std::runtime_error>(StrEq(c.message)));
    }
    // Checked after each case, so the trace names the case that changed the old file or left a
    // name behind.
    EXPECT_EQ(readFile(old), "old\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"old.txt", "taken"}));
  }
}

TEST_F(AtomicWrite, AWritersExceptionGoesOnAfterTheTemporaryFileIsRemoved) {
  Write("old.txt", "old\n");
  const std::string old = dir_ + "old.txt";
  // The writer's own exception reaches the caller unchanged in type and message, not wrapped in
  // runtime_error.
  EXPECT_THAT([&] {
    writeAtomically(old, [](std::FILE* file) -> std::string {
      std::fputs("half", file);
      throw std::invalid_argument("writePng: a canvas of 9 x 8 pixels needs 216 bytes, got 192");
    });
  }, ThrowsMessage<std::invalid_argument>(StrEq("writePng: a canvas of 9 x 8 pixels needs 216 bytes, got 192")));
  EXPECT_THAT([&] {
    writeAtomicallyByName(old, [](const std::string& temporary) {
      std::FILE* file = std::fopen(temporary.c_str(), "wb");
      std::fclose(file);
      // The message built from the temporary path shows that the by-name writer was given
      // old.txt.part.
      throw std::runtime_error(temporary + ": cannot write");
    });
  }, ThrowsMessage<std::runtime_error>(StrEq(old + ".part: cannot write")));
  EXPECT_EQ(readFile(old), "old\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.txt"});
}

}  // namespace
}  // namespace fieldpot
