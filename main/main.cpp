#include <csignal>
#include <iostream>

#include "driver/program.h"
#include "io/file_system.h"

int main() {
  // A console that has gone away (a closed pipe) must not stop the run half-way
  // through its files; console output failures are not detected.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  quillo::PosixFileSystem files;
  return quillo::runProgram(std::cin, std::cout, std::cerr, files);
}
