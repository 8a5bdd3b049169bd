#pragma once

#include <string>

#include "cli/file_run.h"

namespace quillo::cli {

// quillo info: prints what the survey finds in the recording `name`, or what the packed
// file `name` holds, as text or as one JSON object.
FileReport infoOne(const FileRun& run, const std::string& name);

// {"file": ..., "error": ..., "status": 2}: the JSON object of a FILE that failed.
std::string failureJson(const std::string& name, const std::string& why, int status);

}  // namespace quillo::cli
