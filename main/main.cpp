#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/interruption.h"
#include "driver/program.h"
#include "io/file_system.h"
#include "io/processor_count.h"
#include "kernels/kernels.h"
#include "main/plugins.h"

namespace {
// The most threads the dialogue surveys on (the command line's --jobs takes as many).
constexpr std::int32_t maxDialogueJobs = quillo::cli::maxJobs;
}  // namespace

// Without arguments QUILLO is the classic dialogue; with them, the command line.
int main(int argc, char** argv) {
  // The hot routines: the fastest this machine runs, or those QUILLO_KERNELS names
  // ("plain" for the portable ones). Every choice writes the same bytes.
  const char* choice = std::getenv("QUILLO_KERNELS");
  const quillo::Kernels* kernels = quillo::kernelsNamed(choice == nullptr ? "" : choice);
  if (kernels == nullptr) {
    std::cerr << "quillo: QUILLO_KERNELS=" << choice << " names no kernels this machine runs:";
    for (const quillo::Kernels* table : quillo::runnableKernels()) std::cerr << ' ' << table->name;
    std::cerr << " best\n";
    return 2;
  }

  // A console that has gone away (a closed pipe) must not stop the run half-way
  // through its files; console output failures are not detected.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write simply fails, and the run takes its disk-full way
  // instead of dying with its lines unsaid.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  quillo::PosixFileSystem files;
  const auto audio = quillo::pluginAudio();
  if (argc <= 1) {
    return quillo::runProgram(std::cin, std::cout, std::cerr, files, *kernels, audio.get(),
                              std::min(quillo::availableProcessors(), maxDialogueJobs));
  }

  quillo::removeTemporaryOnSignals();
  const std::vector<std::string> words(argv + 1, argv + argc);
  quillo::cli::Terminal terminal;
  terminal.progress = ::isatty(STDERR_FILENO) == 1;
  terminal.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  terminal.inputFd = STDIN_FILENO;
  terminal.outputFd = STDOUT_FILENO;
  terminal.namedPipes = true;
  quillo::cli::sayInterruptions(terminal.progress);
  return quillo::cli::runCommandLine(words, std::cout, std::cerr, files, *audio, *kernels,
                                     terminal);
}
