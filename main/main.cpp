#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "driver/program.h"
#include "io/file_system.h"

// Without arguments QUILLO is the classic dialogue; with them, the command line.
int main(int argc, char** argv) {
  // A console that has gone away (a closed pipe) must not stop the run half-way
  // through its files; console output failures are not detected.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write simply fails, and the run takes its disk-full way
  // instead of dying with its lines unsaid.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  quillo::PosixFileSystem files;
  const auto audio = quillo::diskAudio();
  if (argc <= 1) return quillo::runProgram(std::cin, std::cout, std::cerr, files, audio.get());

  quillo::removeTemporaryOnSignals();
  const std::vector<std::string> words(argv + 1, argv + argc);
  quillo::cli::Terminal terminal;
  terminal.progress = ::isatty(STDERR_FILENO) == 1;
  return quillo::cli::runCommandLine(words, std::cout, std::cerr, files, *audio, terminal);
}
