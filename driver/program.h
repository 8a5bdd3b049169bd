#pragma once

#include <cstdint>
#include <iosfwd>

#include "kernels/kernel_table.h"
#include "audio/audio_access.h"
#include "io/file_system.h"

namespace quillo {

// The whole life of one run: banner, file name, probes, and packing or unpacking with
// `kernels`. Returns the exit status: 0 for every orderly end, refusals included; 1 when
// a request made without a status check failed (the report then stands on `err`). With
// `audio`, a RIFF/WAVE recording that is not 8-bit mono PCM at 8000 Hz with its samples
// from byte 58 on is converted to one before it is surveyed. The survey runs on `jobs`
// threads; every count gives the same bytes and the same console output.
int runProgram(std::istream& in, std::ostream& out, std::ostream& err, FileSystem& files,
               const Kernels& kernels, AudioAccess* audio = nullptr, std::int32_t jobs = 1);

}  // namespace quillo
