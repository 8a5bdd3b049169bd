#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>

#include "io/memory_file_system.h"

namespace quillo {

// Where libsndfile's virtual I/O writes a result file: a file descriptor, or a memory
// file with the limit a test sets for a full disk. Every failed or short write is
// remembered, so that no failure is lost between libsndfile and the caller.
class SndfileOutput {
 public:
  explicit SndfileOutput(int fd) : fd_(fd) {}
  explicit SndfileOutput(std::shared_ptr<MemoryFile> memory)
      : memory_(std::move(memory)), length_(static_cast<sf_count_t>(memory_->bytes.size())) {}
  SndfileOutput(const SndfileOutput&) = delete;
  SndfileOutput& operator=(const SndfileOutput&) = delete;
  ~SndfileOutput() { close(); }

  // Opens a mono WAV file for writing; null when its header cannot be written.
  SNDFILE* openSndfile(SF_INFO& info);

  sf_count_t length() const { return length_; }
  sf_count_t seek(sf_count_t offset, int whence);
  sf_count_t read(void* dst, sf_count_t count);
  sf_count_t write(const void* src, sf_count_t count);
  sf_count_t tell() const { return position_; }

  bool failed() const { return failed_; }
  // Closes the descriptor; false when that fails too (a late write error).
  bool close();

 private:
  int fd_ = -1;
  std::shared_ptr<MemoryFile> memory_;
  sf_count_t length_ = 0;
  sf_count_t position_ = 0;
  bool failed_ = false;
};

}  // namespace quillo
