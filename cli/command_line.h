#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "audio/audio_access.h"
#include "io/file_system.h"

namespace quillo::cli {

// Exit statuses of the command line.
inline constexpr int exitDone = 0;
inline constexpr int exitRefused = 1;  // some recording was refused by the survey, or a
                                       // damaged file salvaged
inline constexpr int exitFailed = 2;   // anything else went wrong

struct Terminal {
  // Standard error is a terminal: a progress line is drawn there while a file is read.
  bool progress = false;
  // Standard output is a terminal: no binary result is written there.
  bool outputIsTerminal = false;
  // The descriptors of standard input and output for "-" (-1: none, as in tests in memory).
  int inputFd = -1;
  int outputFd = -1;
  // FILEs that name pipes on disk are read through a copy (not so for files in memory).
  bool namedPipes = false;
};

// The command line: the words after the program's name. Results go to `out` (one line
// per file), errors and refusals to `err` (one line per file, naming it). Recordings in
// other formats are read, and results at other rates written, through `audio`. The
// survey, the packers and the unpackers run with `kernels`. Returns the exit status.
int runCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   FileSystem& files, AudioAccess& audio, const Kernels& kernels,
                   Terminal terminal = {});

// The result's name: `source` with its last extension (if any) replaced by `extension`.
std::string resultName(const std::string& source, const std::string& extension);

}  // namespace quillo::cli
