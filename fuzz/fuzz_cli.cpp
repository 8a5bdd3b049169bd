// The command line (quillo pack|unpack|info ...) on argument words and files from the
// input, in a folder in memory, with a full disk or read errors where the input says.
//
// Layout of an input:
//   byte 0     faults and terminal: bit 0 a full disk, bit 1 read errors at a position of
//              each file, bit 2 read errors in a second pass, bit 3 the progress line,
//              bit 4 the fast kernels for the command line (else the plain ones; the
//              dialogue it is compared with runs on the other table)
//   bytes 1-2  the size at which every created file finds the disk full, modulo 16384
//   bytes 3-4  where reads of each file fail, modulo (its size + 1) (bit 1), or that many
//              bytes after the whole file (bit 2)
//   byte 5     how many of the files below are there (modulo 5)
//   each file: one byte, odd for a synthetic recording (eight bytes of its parameters
//              follow, see syntheticRecording) and even for the bytes as they are (two
//              bytes of length, then that many bytes)
//   the rest   the argument words, split at line feeds (at most eight).
//
// What a run must keep: its files untouched, no name left behind but the results it
// reports done (or salvaged), and every result whole: a packed file is the bytes the
// dialogue packs from the same source followed by a footer that checks, a rebuilt one
// the bytes the dialogue unpacks with the same shift (or a RIFF file where it is
// written in the source's own format); a salvaged one is there only for a damaged file.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "audio/audio_access.h"
#include "audio/wav_classifier.h"
#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/shown_text.h"
#include "cli/unpack_command.h"
#include "format/integrity.h"
#include "format/packed_format.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace quillo;
using namespace quillo::fuzzing;

// Folders with dots, a name without an extension, a hidden name, and a name and its
// result side by side.
const char* const fileNames[] = {"a.wav", "a.QLO", "d.x/b", ".c"};
constexpr std::size_t maxWords = 8;

// The words of the command line. --plot is left out: it draws to a real path, past the
// folder in memory; so is -f (alone or bundled), which may replace a file on purpose.
bool replaces(const std::string& word) {
  if (word == "--force") return true;
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  const std::size_t o = word.find('o');
  return word.substr(0, o).find('f') != std::string::npos;
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  std::size_t start = 0;
  while (words.size() < maxWords) {
    const std::size_t end = text.find('\n', start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (word != "--plot" && !word.starts_with("--plot=") && !replaces(word)) {
      words.push_back(std::move(word));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// What the dialogue (with the audio front end) writes for the same source: the packed
// file for "pack", the rebuilt file for "unpack" answered with the same shift. Empty
// when it does not complete.
Bytes dialogueResult(cli::Command command, const Bytes& source, std::int32_t shiftHz,
                     const Kernels& kernels) {
  MemoryFileSystem files;
  files.setCreateLimit(createdFileLimit);
  if (command == cli::Command::pack) {
    files.add("F.WAV", source);
    const Ran ran = runDialogue(files, "F\n", kernels, true);
    if (!hasLine(ran.out, "Packing complete")) return {};
    return *bytesOf(files, "F.QLO");
  }
  files.add("F.QLO", source);
  const Ran ran = runDialogue(files, "F\n" + std::to_string(shiftHz) + "\n", kernels, true);
  if (!hasLine(ran.out, "Unpacking complete")) return {};
  return *bytesOf(files, "F.WAV");
}

// Whether `result` is what the command makes of `source` whole. Where the dialogue reads
// the source as the command line does (a classic recording, or a RIFF/WAVE one both
// convert with all channels mixed; any packed file unpacked at 8000 Hz 8-bit), the bytes
// must be the dialogue's; elsewhere (and for a --band pack), a packed file must have the
// size its header implies
// and a rebuilt one at another rate must be a RIFF file.
//
// A read error in the first bytes of a source makes its kind look opaque, and the
// command line then has the library read it, in memory without the fault: with such a
// fault a packed file is held to its size alone.
bool isWholeResultOf(const cli::Invocation& inv, const Bytes& source, const Bytes& result,
                     bool readFaults, const Kernels& kernels) {
  if (inv.command == cli::Command::pack) {
    // The classic part, of the size its header gives, then a footer that checks.
    const IntegrityReport check = checkIntegrity(result.data(), result.size());
    if (check.verdict != Integrity::checksumOk ||
        packedSizeAllowed(result) != static_cast<std::int64_t>(check.dataEnd)) {
      return false;
    }
    const WavKind kind =
        classifyWavStrictly(source.data(), source.size(), static_cast<std::int64_t>(source.size())).kind;
    // A RIFF/WAVE file that cannot be parsed is refused, never packed as raw bytes (but
    // with --raw, which packs any bytes as they are).
    if (kind == WavKind::malformed && !readFaults && !inv.raw) return false;
    // --raw packs a RIFF/WAVE file's bytes as they are, where the dialogue converts them;
    // a --band pack is the band-passed recording's, which the dialogue cannot make.
    if (readFaults || inv.band || kind == WavKind::opaque || kind == WavKind::malformed ||
        (kind == WavKind::convert && (inv.channel != 0 || inv.raw))) {
      return true;
    }
    const Bytes classic(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(check.dataEnd));
    return dialogueResult(inv.command, source, inv.shiftHz, kernels) == classic;
  }
  const auto size = static_cast<std::int64_t>(result.size());
  // A footer that says its source was converted brings the source's own format back.
  const IntegrityReport check = checkIntegrity(source.data(), source.size());
  const bool converted = check.footer && check.footer->source && check.footer->source->converted;
  if (inv.rate != 0 || inv.bits != 0 || (converted && !inv.exact)) {
    return size >= 4 && std::equal(result.begin(), result.begin() + 4, "RIFF");
  }
  if (size != rebuiltSizeAllowed(source)) return false;
  // A shift that is no whole number of steps is made at the nearest one: the dialogue is
  // asked for the shift applied.
  const std::int64_t applied = cli::applyShift(inv.shiftHz).dialogueHz;
  if (applied < std::numeric_limits<std::int32_t>::min() ||
      applied > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  return dialogueResult(inv.command, source, static_cast<std::int32_t>(applied), kernels) == result;
}

// Whether a packed file holds the body its header calls for: the narrow band's pairs
// (one per block begun) or the wide band's three bytes and turns.
bool packedBodyFits(const Bytes& packed) {
  using namespace quillo::packed;
  if (packed.size() < static_cast<std::size_t>(narrowBodyOffset)) return true;  // refused for its header
  const std::int64_t count = std::max(int32At(packed, sampleCountOffset), 0);
  std::int64_t least = 0;
  if (packed[packModeOffset] == narrowMode) {
    const std::int32_t factor = int32At(packed, narrowPackFactorOffset);
    if (factor < 2) return true;
    least = narrowBodyOffset + 2 * (count / factor + 1);
  } else if (packed[packModeOffset] == wideMode) {
    least = wideBodyOffset + 3 + (count > 6 ? (count - 5) / 2 : 1);
  } else {
    return true;
  }
  return static_cast<std::int64_t>(packed.size()) >= least;
}

// A line of `out` that starts with `start` and ends with `end`, or has `end` followed by
// what a pack's line may add after its sizes (", dropped: ...", "; the 8-bit samples ...").
bool hasLineFramed(const std::string& out, const std::string& start, const std::string& end) {
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t stop = out.find('\n', at);
    if (stop == std::string::npos) stop = out.size();
    const std::string line = out.substr(at, stop - at);
    if (line.size() >= start.size() + end.size() && line.starts_with(start) &&
        (line.ends_with(end) || line.find(end + ", dropped: ") != std::string::npos ||
         line.find(end + "; ") != std::string::npos)) {
      return true;
    }
    at = stop + 1;
  }
  return false;
}

// Whether every line of an error output is one that status 0 may come with: a batch's
// summary, or the notice of a shift rounded to the nearest step.
bool onlyNotices(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const bool summary = line.starts_with("quillo: ") && line.find(" files: ") != std::string::npos &&
                         line.ends_with(" bytes out");
    const bool rounded = line.find(", the nearest whole number of 7.8125 Hz steps") != std::string::npos;
    if (!summary && !rounded) return false;
  }
  return true;
}

// The command line on `files`. Checks the exit status (0, 1 or 2) and that any status
// but 0 comes with a report on the error output, and (without the progress line) status 0
// with nothing there but notices.
Ran runCli(MemoryFileSystem& files, const std::vector<std::string>& words, const Kernels& kernels,
           bool progress) {
  std::ostringstream out;
  std::ostringstream err;
  Ran ran;
  cli::Terminal terminal;
  terminal.progress = progress;
  const std::unique_ptr<AudioAccess> audio = memoryAudio(files);
  ran.status = cli::runCommandLine(words, out, err, files, *audio, kernels, terminal);
  ran.out = out.str();
  ran.err = err.str();
  require(ran.status == cli::exitDone || ran.status == cli::exitRefused ||
          ran.status == cli::exitFailed);
  require(ran.status == cli::exitDone || !ran.err.empty());
  require(ran.status != cli::exitDone || progress || onlyNotices(ran.err));
  return ran;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint32_t fullAt = in.u16();
  const std::uint32_t errorAt = in.u16();
  const std::size_t fileCount = in.byte() % 5;

  MemoryFileSystem files;
  std::map<std::string, Bytes> given;
  for (std::size_t i = 0; i < fileCount; ++i) {
    Bytes bytes;
    if (in.byte() & 1) {
      bytes = syntheticRecording(in);
    } else {
      const std::size_t length = in.u16();
      bytes = in.bytes(std::min<std::size_t>(length, wavHeaderSize + longestRecording));
    }
    MemoryFile& file = files.add(fileNames[i], bytes);
    const auto fileSize = static_cast<std::int64_t>(bytes.size());
    if (flags & 2) file.readErrorAt = errorAt % (fileSize + 1);
    if (flags & 4) file.readErrorAfterTotal = fileSize + errorAt % (fileSize + 1);
    given[fileNames[i]] = std::move(bytes);
  }
  files.setCreateLimit(flags & 1 ? static_cast<std::int64_t>(fullAt % 16384) : createdFileLimit);
  const std::vector<std::string> words = splitWords(in.text(in.left()));
  const std::vector<std::string> namesBefore = files.names();

  const KernelChoice kernels = chooseKernels((flags & 16) != 0);
  const Ran ran = runCli(files, words, *kernels.chosen, (flags & 8) != 0);

  // The sources are only ever read.
  for (const auto& [name, bytes] : given) require(bytesOf(files, name) && *bytesOf(files, name) == bytes);
  std::set<std::string> created;
  for (const std::string& name : files.names()) {
    if (!given.count(name)) created.insert(name);
  }
  require(files.names().size() == namesBefore.size() + created.size());

  const cli::Parsed parsed = cli::parseArguments(words);
  const bool writes = parsed.invocation && (parsed.invocation->command == cli::Command::pack ||
                                            parsed.invocation->command == cli::Command::unpack);
  if (!writes) {
    require(created.empty());
    if (parsed.invocation && parsed.invocation->command == cli::Command::info &&
        parsed.invocation->json) {
      // One JSON object per line.
      for (std::size_t at = 0; at < ran.out.size();) {
        const std::size_t end = ran.out.find('\n', at);
        require(end != std::string::npos && ran.out[at] == '{' && ran.out[end - 1] == '}');
        at = end + 1;
      }
    }
    return 0;
  }

  const cli::Invocation& inv = *parsed.invocation;
  const std::string extension = inv.command == cli::Command::pack ? ".QLO" : ".WAV";
  auto targetOf = [&](const std::string& name) {
    return inv.output.empty() ? cli::resultName(name, extension) : inv.output;
  };
  // Every name the run left is a result, whole, of one of the sources it was given (no
  // temporary file stays), and it was reported done; or it was salvaged, as a line on
  // the error output says, from a source that does not check.
  for (const std::string& name : created) {
    const Bytes& result = *bytesOf(files, name);
    bool whole = false;
    for (const std::string& source : inv.files) {
      const auto it = given.find(source);
      if (targetOf(source) != name || it == given.end()) continue;
      if (inv.salvage && hasLineFramed(ran.err, cli::shownText("quillo: " + source + ": salvaged into " + name + ": "),
                                       "; it may hold damage")) {
        const IntegrityReport check = checkIntegrity(it->second.data(), it->second.size());
        require(check.verdict != Integrity::checksumOk && check.verdict != Integrity::noChecksum);
        whole = true;
        break;
      }
      if (!isWholeResultOf(inv, it->second, result, (flags & 2) != 0, *kernels.other)) continue;
      if (inv.command == cli::Command::unpack) {
        // Unpacked whole: the file checked, or had no footer and the length its header gives.
        const IntegrityReport check = checkIntegrity(it->second.data(), it->second.size());
        require(check.verdict == Integrity::checksumOk || check.verdict == Integrity::noChecksum);
      }
      whole = true;
      if (!inv.quiet) {
        // Names are shown with their control bytes escaped.
        require(hasLineFramed(ran.out, cli::shownText(source + " -> " + name + ": "),
                              " " + std::to_string(result.size()) + " bytes"));
      }
      break;
    }
    require(whole);
  }
  // Every file done: each has its result.
  if (ran.status == cli::exitDone) {
    for (const std::string& source : inv.files) require(created.count(targetOf(source)) == 1);
  }
  // A packed file whose header calls for more body than it holds is refused before a
  // result is made, unless a salvage is asked for: nothing of gigabytes is ever written
  // for it.
  if (inv.command == cli::Command::unpack && (flags & 6) == 0 && !inv.salvage) {
    for (const std::string& source : inv.files) {
      const auto it = given.find(source);
      if (it == given.end() || !created.count(targetOf(source))) continue;
      require(packedBodyFits(it->second));
    }
  }
  return 0;
}
