#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_stream.h"

namespace quillo::cli {

// "-" and /dev/stdin stand for standard input as a FILE; "-" and /dev/stdout for standard
// output as the result (-o). Neither is ever taken as a file's name.
bool namesStandardInput(const std::string& name);
bool namesStandardOutput(const std::string& name);

// An unnamed file in $TMPDIR (or /tmp), reached through its descriptor: it vanishes when
// it is closed, whatever way the program ends.
class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() { close(); }

  // False with `why` set when none can be made.
  bool create(std::string& why);
  int descriptor() const { return fd_; }
  // A name that opens the same file again, for readers that open by name.
  std::string path() const;
  // Its size, or -1.
  std::int64_t size() const;
  void close();

 private:
  int fd_ = -1;
};

// A device over a descriptor of its own, which it closes.
std::unique_ptr<ByteDevice> descriptorDevice(int fd);

// Standard input, copied whole into a spool the first time a FILE names it: the survey
// and the packer each read it, a format library may seek in it, and memory stays the
// same however long the stream runs. A WAV stream that states its sizes as 0 or
// 0xFFFFFFFF (written by a program that could not seek back) gets the sizes it has.
class StandardInput {
 public:
  explicit StandardInput(int fd, bool ownsFd = false) : fd_(fd), ownsFd_(ownsFd) {}
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  // The name to open the copy by; empty, with `why` set, when there is none.
  std::string path(std::string& why);

 private:
  int fd_;
  bool ownsFd_;
  bool tried_ = false;
  std::string problem_;
  Spool spool_;
};

// A named pipe given as a FILE (a shell's <(sox ...) included): opened and copied whole
// into a spool of its own the first time, as standard input is.
class NamedPipes {
 public:
  // True when `name` stands for a named pipe; `path` is then the name to open its copy by
  // (empty, with `why` set, when it cannot be had).
  bool spooled(const std::string& name, std::string& path, std::string& why);

 private:
  std::vector<std::pair<std::string, std::unique_ptr<StandardInput>>> copies_;
};

// Sets a streamed WAV file's RIFF and data sizes where they are 0 or 0xFFFFFFFF: the
// RIFF size to what follows it, the data size to the bytes from the samples to the end
// (when that is the last chunk's). Anything that is not RIFF/WAVE is left as it is.
bool fixStreamedWavSizes(int fd, std::int64_t size);

// Copies the whole of `fd` from its start to `out`; false with `why` when a read or a
// write fails.
bool copyAll(int fd, int out, std::string& why, std::int64_t& copied);

}  // namespace quillo::cli
