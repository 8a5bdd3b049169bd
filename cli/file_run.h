#pragma once

#include <iosfwd>
#include <set>
#include <string>

#include "audio/audio_access.h"
#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/standard_streams.h"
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
  std::string notice;  // a line said before it, on the error output (a shift rounded)
  std::int64_t bytesIn = 0;   // the sizes of the source and the result, for a batch's sum
  std::int64_t bytesOut = 0;
  bool printed = false;  // info has printed the file's report (its JSON object) itself
};

inline FileReport reportOf(FileOutcome outcome, std::string line) {
  FileReport report;
  report.outcome = outcome;
  report.line = std::move(line);
  return report;
}
inline FileReport done(std::string line = {}) { return reportOf(FileOutcome::done, std::move(line)); }
inline FileReport failed(std::string line) { return reportOf(FileOutcome::failed, std::move(line)); }
inline FileReport refused(std::string line) { return reportOf(FileOutcome::refused, std::move(line)); }
inline FileReport salvaged(std::string line) {
  return reportOf(FileOutcome::salvaged, std::move(line));
}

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
  StandardInput& input;             // "-" as FILE
  NamedPipes* pipes;                // named pipes as FILEs, where files are on disk
  std::set<std::string>& made;      // the results this run has written, by name
};

// The name a FILE is opened by: its own, or that of standard input's copy. Empty, with
// `why` set, when standard input cannot be had.
std::string openName(const FileRun& run, const std::string& name, std::string& why);

}  // namespace quillo::cli
