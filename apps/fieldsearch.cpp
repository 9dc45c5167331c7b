// fieldsearch: makes synthetic image records, searches record files for the
// best layout of the field, and checks the search against exhaustive search.
// Each command is a row of kCommands, its options and work in its own file
// (apps/Commands.h).
//
// Exit status: 0 when done (for check: the two searches agree), 1 when check
// finds that they disagree or an item of batch or merge failed, 2 on any
// error, reported as one line on stderr.
#include <CLI/CLI.hpp>
#include <armadillo>

#include <cstdio>
#include <exception>
#include <ostream>
#include <string>

#include "apps/Commands.h"

namespace fieldpot {
namespace {

constexpr int kError = 2;

constexpr Command kCommands[] = {
    {"demo", "make the default synthetic scene, search it and draw the result", addDemoOptions, runDemoCommand},
    {"synth", "write a synthetic record file, or a set of them", addSynthOptions, runSynthCommand},
    {"build", "make a record from a frame's label image (or masks)", addBuildOptions, runBuildCommand},
    {"run", "search a record file for the best layout", addRunOptions, runRunCommand},
    {"eval", "search records whose truth is known and score the found fields", addEvalOptions, runEvalCommand},
    {"check", "compare best-first with exhaustive search on a small record", addCheckOptions, runCheckCommand},
    {"train", "learn the weights from records whose true layout is known", addTrainOptions, runTrainCommand},
    {"batch", "build, run or eval every item of a manifest into a results file, resuming where it stopped",
     addBatchOptions, runBatchCommand},
    {"merge", "join the results files of a manifest's shards in manifest order", addMergeOptions, runMergeCommand},
};

// "demo, synth, ..., batch <last> merge".
std::string commandList(const char* last) {
  std::string list;
  const std::size_t count = std::size(kCommands);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? std::string(" ") + last + " " : ", ";
    list += kCommands[i].name;
  }
  return list;
}

const Command* commandNamed(const std::string& word) {
  for (const Command& command : kCommands) {
    if (word == command.name) return &command;
  }
  return nullptr;
}

}  // namespace
}  // namespace fieldpot

using namespace fieldpot;

int main(int argc, char** argv) {
  // Armadillo prints its errors before throwing them; errors reach the user
  // once, as the one line main prints.
  static std::ostream discarded(nullptr);
  arma::set_cerr_stream(discarded);
  CLI::App app{"Finds the layout of a field in image records by best-first search.", "fieldsearch"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "fieldsearch " FIELDPOT_VERSION);
  for (const Command& command : kCommands) command.addOptions(*app.add_subcommand(command.name, command.help));

  if (argc == 1) {
    std::fprintf(stderr, "fieldsearch: a command is needed: %s (see --help)\n", commandList("or").c_str());
    return kError;
  }
  if (argv[1][0] != '-' && !commandNamed(argv[1])) {
    std::fprintf(stderr, "fieldsearch: unknown command \"%s\"; the commands are %s\n", argv[1],
                 commandList("and").c_str());
    return kError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::fprintf(stderr, "fieldsearch: %s\n", e.what());
    return kError;
  }

  try {
    return commandNamed(app.get_subcommands().front()->get_name())->run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fieldsearch: %s\n", e.what());
    return kError;
  }
}
