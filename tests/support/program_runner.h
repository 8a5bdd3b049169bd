#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "io/memory_file_system.h"
#include "tests/support/recording.h"

namespace quillo::testing {

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended the program, if one did
};

// A fresh, empty folder that is removed with everything in it when it goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const Bytes& bytes) const;
  Bytes read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Everything in the folder (not below it), hidden files included, names sorted.
  std::vector<std::string> listing() const;

 private:
  std::filesystem::path path_;
};

struct RunOptions {
  std::vector<std::string> args;    // the words after the program's name
  std::int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE for the program (SIGXFSZ at its default)
  std::int64_t memoryLimit = -1;    // RLIMIT_AS for the program, in bytes (as ulimit -v)
  // A signal sent to the program as soon as signalWhen(its process id), asked every
  // millisecond, holds.
  int signal = 0;
  std::function<bool(int)> signalWhen;
  // Run as the user nobody when the tests run as root, whom no permission binds.
  bool unprivileged = false;
  bool closedStdout = false;        // standard output closed before the program starts
  bool brokenPipe = false;          // standard output a pipe whose reader has gone
  bool inputThroughPipe = false;    // standard input a pipe (fed as the program reads), not a file
  // Another copy of the program to run instead of the one built (empty: the one built).
  std::filesystem::path binary;
};

// Runs the real quillo binary in `folder` with `input` on its standard input.
// QUILLO_TEST_WRAPPER in the environment (for instance a valgrind command) goes in front,
// except for runs with a file-size or memory limit or a signal. In a cross build the emulator that
// CMake was given goes in front of the binary in every run.
RunResult runQuillo(const std::filesystem::path& folder, const std::string& input,
                    const RunOptions& options = {});

// Whether this build's programs run under an emulator (a cross build), which keeps
// address-space limits to itself.
bool runsUnderEmulator();

// The same for another program of this build (a generator), without the wrapper.
RunResult runBuiltProgram(const std::filesystem::path& binary,
                          const std::filesystem::path& folder, const std::string& input);

// Runs `script` with /bin/sh in `folder`, with $QUILLO naming the program under test.
RunResult runShell(const std::filesystem::path& folder, const std::string& script);

// Runs quillo with `args` in `folder` on a pseudo-terminal of its own (standard input,
// output and error all on it); with `shell`, args[0] is a script for /bin/sh instead, with
// $QUILLO naming the program. What the terminal shows is `out`. As soon as that holds
// text for which `interruptWhen` is true, Ctrl-C is typed.
RunResult runOnTerminal(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        const std::function<bool(const std::string&)>& interruptWhen,
                        bool shell = false);

// True while the process `pid` holds a file open in `folder` other than the folder itself
// and the names in `sources`: a result being written, with a name or without one.
bool writesInto(int pid, const std::filesystem::path& folder,
                const std::vector<std::string>& sources);

// Runs the whole program in-process on a folder in memory, with testKernels().
RunResult runInMemory(MemoryFileSystem& files, const std::string& input);

// A file's modification time, set and read (seconds since 1970 and nanoseconds).
bool setModificationTime(const std::filesystem::path& file, std::int64_t seconds,
                         std::uint32_t nanoseconds);
std::pair<std::int64_t, std::uint32_t> modificationTime(const std::filesystem::path& file);

// The console bytes of the banner and the prompt, and of the line that ends the reply.
std::string bannerText();

}  // namespace quillo::testing
