// Feeds the weights-file reader (readWeightsFile) with arbitrary bytes as a
// file. The only outcomes allowed are weights or a std::runtime_error or
// std::invalid_argument whose message starts with "<file>: " (and
// std::bad_alloc). Weights must pass weightsProblem (every vector of the
// schema's length, every weight finite) and come back bit for bit through
// weightsToJson and weightsFromJson.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "ScratchFile.h"
#include "search/Weights.h"
#include "search/WeightsFile.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = makeScratchFile("weights_file_fuzzer");
  return path;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "weights_file_fuzzer: %s\n", what);
  std::abort();
}

void expectOwnMessage(const std::exception& e, const std::string& path) {
  if (std::string(e.what()).rfind(path + ": ", 0) != 0) {
    std::fprintf(stderr, "message without the file's name: %s\n", e.what());
    std::abort();
  }
}

bool sameBits(const arma::Col<double>& a, const arma::Col<double>& b) {
  return a.n_elem == b.n_elem && std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fault("cannot write");

  fieldpot::Weights weights;
  try {
    weights = fieldpot::readWeightsFile(path);
  } catch (const std::runtime_error& e) {
    expectOwnMessage(e, path);
    return 0;
  } catch (const std::invalid_argument& e) {
    expectOwnMessage(e, path);
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (const auto problem = fieldpot::weightsProblem(weights)) {
    std::fprintf(stderr, "weights that cannot score: %s\n", problem->c_str());
    std::abort();
  }
  fieldpot::Weights back;
  try {
    back = fieldpot::weightsFromJson(fieldpot::weightsToJson(weights), "round trip");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "weightsToJson wrote what weightsFromJson refuses: %s\n", e.what());
    std::abort();
  }
  for (const fieldpot::WeightVector& v : fieldpot::kWeightVectors) {
    if (!sameBits(weights.*v.member, back.*v.member)) fault("weights change through weightsToJson");
  }
  if (weights.useLoss != back.useLoss) fault("the loss switch changes through weightsToJson");
  return 0;
}
