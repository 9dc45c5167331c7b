// The README's C++ example is a real program: its text is the example's
// source, word for word, and the output it shows is what the program prints.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The body of the first fenced block that opens with "```<language>\n".
std::string fencedBlock(const std::string& text, const std::string& language) {
  const std::string open = "```" + language + "\n";
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "";
  const std::size_t body = start + open.size();
  const std::size_t end = text.find("```", body);
  return end == std::string::npos ? "" : text.substr(body, end - body);
}

std::string outputOf(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string output;
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  return output;
}

TEST(Readme, TheCppExampleIsTheExampleProgram) {
  const std::string readme = readFile(FIELDPOT_SOURCE_DIR "/README.md");
  ASSERT_FALSE(readme.empty()) << "cannot read README.md";
  const std::string source = readFile(FIELDPOT_SOURCE_DIR "/examples/readme_example.cpp");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(fencedBlock(readme, "cpp"), source);
}

TEST(Readme, TheExampleProgramPrintsWhatTheReadmeShows) {
  const std::string readme = readFile(FIELDPOT_SOURCE_DIR "/README.md");
  const std::string shown = fencedBlock(readme, "text");
  ASSERT_FALSE(shown.empty()) << "README.md shows no output of the example";
  EXPECT_EQ(outputOf(README_EXAMPLE_PATH), shown);
}

}  // namespace
