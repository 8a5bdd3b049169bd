#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"
#include "audio/audio_access.h"
#include "driver/console.h"
#include "io/byte_stream.h"
#include "io/file_system.h"

namespace quillo {

// Open flags of the two files.
inline constexpr std::int32_t notOpen = 0;
inline constexpr std::int32_t openedByProbe = 1;
inline constexpr std::int32_t createdByRun = 2;

// What one run of the program shares between its parts. The driver owns it.
struct Run {
  Run(Console& runConsole, FileSystem& runFiles, const Kernels& runKernels,
      AudioAccess* runAudio = nullptr)
      : console(runConsole), files(runFiles), kernels(runKernels), audio(runAudio) {}

  Console& console;
  FileSystem& files;
  const Kernels& kernels;      // the hot routines, chosen when the program started
  AudioAccess* audio;          // null: recordings are read as they are, never converted
  std::string fileStem;        // the typed name up to its first dot or blank, then a dot
  ByteStream wavUnit;          // always the .WAV file
  ByteStream packedUnit;       // always the .QLO file
  std::int32_t wavOpenFlag = notOpen;
  std::int32_t packedOpenFlag = notOpen;
  std::int32_t sampleCount = 0;
  std::int32_t jobs = 1;       // the survey's threads
  const TwiddleTable twiddles = builtTwiddleTable();  // built once, for the survey and the unpacker

  std::string wavName() const { return fileStem + "WAV"; }
  std::string packedName() const { return fileStem + "QLO"; }
};

// How a run ends: the exit status runProgram gives back. Each stop below prints its
// lines and returns one, and every step of the dialogue that can end the run returns it
// to its caller, up to runProgram.
struct [[nodiscard]] Stop {
  int exitStatus = 0;
};

// The closing sequence: prints the final message lines, closes whichever file is open,
// and ends the run with exit status 0.
Stop closeRun(Run& run, std::initializer_list<Msg> finalLines);

// The stop taken when a write of sample data fails: the disk-full line, both files
// closed, the stop line, exit status 0.
Stop diskFullStop(Run& run);

// The stop line, then the end of the run with exit status 0.
Stop stopProgram(Console& console);

}  // namespace quillo
