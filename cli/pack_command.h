#pragma once

#include <string>

#include "cli/file_run.h"

namespace quillo::cli {

// quillo pack: surveys the recording `name` and writes its packed file.
FileReport packOne(const FileRun& run, const std::string& name);

}  // namespace quillo::cli
