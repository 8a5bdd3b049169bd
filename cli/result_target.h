#pragma once

#include <string>

#include "cli/file_run.h"
#include "cli/pending_result.h"

namespace quillo::cli {

// Where the result of one FILE goes, and how.
struct ResultTarget {
  std::string name;  // the result's name, or what -o said for standard output
  Destination mode = Destination::create;
  std::string problem;  // why nothing can be written there, checked before any reading
};

// The result of `source` for a command that writes `packed` files (pack) or WAV (unpack):
// beside the source, under -o's name, in -o's folder under its usual name, or down
// standard output (-o -, or a FILE read from standard input without -o).
ResultTarget resultTarget(const FileRun& run, const std::string& source, bool packed);

// The whole of a name after its last slash.
std::string baseName(const std::string& path);

}  // namespace quillo::cli
