#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillo {

// An unnamed file in $TMPDIR (or /tmp): it has no name from the start where the file
// system allows it, else its name is removed at once; it vanishes when closed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { close(); }

  // False with `failure` set when no such file can be made.
  bool create(std::string& failure);
  bool isOpen() const { return fd_ >= 0; }
  // All `size` bytes at `offset`, or false.
  bool writeAt(const std::uint8_t* src, std::size_t size, std::uint64_t offset);
  bool readAt(std::uint8_t* dst, std::size_t size, std::uint64_t offset);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace quillo
