#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/band_filter.h"

namespace quillo::cli {

enum class Command { pack, unpack, info, help, version };

// What the command line asks for, checked: every option belongs to its command and has
// a value of the right kind.
struct Invocation {
  Command command = Command::help;
  std::vector<std::string> files;
  std::string output;              // -o: the result's name (one file only), a folder, or -
  bool quiet = false;              // -q
  bool force = false;              // -f: replace an existing result
  bool raw = false;                // --raw: any bytes as a classic recording
  bool json = false;               // info --json
  std::int32_t shiftHz = 0;        // unpack --shift
  std::int32_t channel = 0;        // --channel N, 1-based; 0 mixes all channels
  std::int32_t rate = 0;           // unpack --rate: 0 keeps the packed file's own
  std::int32_t bits = 0;           // unpack --bits 8 or 16: 0 keeps the packed file's own
  std::string plot;                // --plot PICTURE (.png or .svg)
  bool exact = false;              // unpack --exact: the classic 8000 Hz 8-bit restoration
  bool salvage = false;            // unpack --salvage: rebuild what a damaged file still holds
  bool requireChecksum = false;    // info --require-checksum: a file without one fails
  std::optional<Band> band;        // pack, info --band LO-HI: the band to keep
  std::int32_t jobs = 0;           // --jobs N, 1 ... maxJobs: 0 takes the cores available
};

// The most threads --jobs takes.
inline constexpr std::int32_t maxJobs = 64;

// Either an invocation or the one-line reason the command line cannot be used.
struct Parsed {
  std::optional<Invocation> invocation;
  std::string error;
};

// Parses the words after the program's name. Options may stand before, between and
// after the files; "--" ends them. Values follow their option as the next word or behind
// '=' (--shift=-500, -oNAME); a negative number is a value, never an option, and any other
// word that starts with '-' (but "-" alone) is no value. Short options bundle: -qf, -qo NAME.
Parsed parseArguments(const std::vector<std::string>& words);

// The usage text that --help prints.
const char* usageText();

}  // namespace quillo::cli
