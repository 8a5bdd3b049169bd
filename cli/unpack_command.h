#pragma once

#include <string>

#include "cli/file_run.h"

namespace quillo::cli {

// quillo unpack: rebuilds the recording of the packed file `name`.
FileReport unpackOne(const FileRun& run, const std::string& name);

}  // namespace quillo::cli
