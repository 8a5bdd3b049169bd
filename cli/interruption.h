#pragma once

#include <string>

namespace quillo::cli {

// From now on SIGINT, SIGTERM and SIGHUP first say, on the error output, which file was
// interrupted and that nothing was written for it (wiping the progress line first when
// one is shown), then take the way out that was set before (which removes the temporary
// file and ends the program as the signal would).
void sayInterruptions(bool progressShown);

// The file being worked on, for that line; empty between files.
void interruptedFile(const std::string& name);

}  // namespace quillo::cli
