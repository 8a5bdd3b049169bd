#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillo::plot_detail {

// A new file beside `target`, buffered, that replaces `target` only when committed. A
// file that is destroyed uncommitted is removed. Errors are kept as text.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Queues bytes; false once anything failed.
  bool write(const void* bytes, std::size_t size);
  // Writes out the buffer, syncs, closes and renames over the target; on failure the new
  // file is removed and false returned.
  bool commit();
  const std::string& error() const { return error_; }

 private:
  bool flush();
  void fail(const std::string& what, int errorNumber);
  void discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffered_ = 0;
  std::string error_;
};

}  // namespace quillo::plot_detail
