#pragma once

#include <CLI/CLI.hpp>

namespace fieldpot {

// One command of fieldsearch, a row of the table in apps/fieldsearch.cpp:
// its name and help line, what adds its options to its subcommand (their
// values land in the command's own file), and what runs it once they are
// parsed. `run` returns the exit status (0 when done; 1 where the command
// says so: check's disagreement, failed items of batch and merge) or throws,
// and main prints the message as one line with status 2.
struct Command {
  const char* name;
  const char* help;
  void (*addOptions)(CLI::App& command);
  int (*run)();
};

// Each command's file is apps/<Name>Command.cpp (batch and merge share
// apps/BatchCommand.cpp).
void addDemoOptions(CLI::App& command);
int runDemoCommand();
void addSynthOptions(CLI::App& command);
int runSynthCommand();
void addBuildOptions(CLI::App& command);
int runBuildCommand();
void addRunOptions(CLI::App& command);
int runRunCommand();
void addEvalOptions(CLI::App& command);
int runEvalCommand();
void addCheckOptions(CLI::App& command);
int runCheckCommand();
void addTrainOptions(CLI::App& command);
int runTrainCommand();
void addBatchOptions(CLI::App& command);
int runBatchCommand();
void addMergeOptions(CLI::App& command);
int runMergeCommand();

}  // namespace fieldpot
