#pragma once

#include <iosfwd>
#include <string>

#include "audio/audio_access.h"
#include "cli/arguments.h"
#include "cli/command_line.h"
#include "io/file_system.h"
#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"

namespace quillo::cli {

// salvaged: a result rebuilt from a damaged file, which may hold damage.
enum class FileOutcome { done, refused, salvaged, failed };

// How one file ended, and the line that says so (none for a done file of info, which
// has printed its own).
struct FileReport {
  FileOutcome outcome = FileOutcome::done;
  std::string line;
};

inline FileReport done(std::string line = {}) { return {FileOutcome::done, std::move(line)}; }
inline FileReport failed(std::string line) { return {FileOutcome::failed, std::move(line)}; }
inline FileReport refused(std::string line) { return {FileOutcome::refused, std::move(line)}; }
inline FileReport salvaged(std::string line) { return {FileOutcome::salvaged, std::move(line)}; }

// What every command works with, one file after another.
struct FileRun {
  const Invocation& inv;
  FileSystem& files;
  AudioAccess& audio;
  const Kernels& kernels;
  // Built once for the run, and read by every survey, packer and unpacker in it.
  const TwiddleTable& twiddles;
  std::ostream& out;
  std::ostream& err;
  Terminal terminal;
};

}  // namespace quillo::cli
