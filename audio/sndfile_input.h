#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_error.h"

namespace quillo {

// The bytes of a recording as libsndfile's virtual I/O reads them: a file descriptor
// read through a buffer of its own, or a buffer in memory. Seeks and lengths are checked
// against overflow, since libsndfile passes on offsets it found in the file.
class SndfileInput {
 public:
  SndfileInput(const SndfileInput&) = delete;
  SndfileInput& operator=(const SndfileInput&) = delete;
  ~SndfileInput();

  // A regular file opened for reading; null with `error` set otherwise.
  static std::unique_ptr<SndfileInput> openPath(const std::string& path, AudioError& error);
  static std::unique_ptr<SndfileInput> openMemory(
      std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  // The first min(length, limit) bytes, for classifying the header.
  std::vector<std::uint8_t> prefix(std::size_t limit);

  // Opens the recording with libsndfile; null with `error` set when it cannot.
  SNDFILE* openSndfile(SF_INFO& info, AudioError& error);

  sf_count_t length() const { return length_; }
  sf_count_t seek(sf_count_t offset, int whence);
  sf_count_t read(void* dst, sf_count_t count);
  sf_count_t tell() const { return position_; }
  // True once a read of the descriptor failed (not merely ended); the system's words for
  // why.
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  // True once the file ended before the length it had when it was opened: it was cut
  // short while it was read.
  bool shrunk() const { return shrunk_; }

 private:
  SndfileInput() = default;
  sf_count_t readFd(std::uint8_t* dst, sf_count_t count);

  int fd_ = -1;
  std::shared_ptr<const std::vector<std::uint8_t>> memory_;
  sf_count_t length_ = 0;
  sf_count_t position_ = 0;
  // The descriptor's read buffer: bytes [bufferStart_, bufferStart_ + bufferLength_).
  std::vector<std::uint8_t> buffer_;
  sf_count_t bufferStart_ = 0;
  sf_count_t bufferLength_ = 0;
  bool failed_ = false;
  std::string failure_;
  bool shrunk_ = false;
};

}  // namespace quillo
