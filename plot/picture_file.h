#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/disk_result.h"

namespace quillo::plot_detail {

// A new file for `target`, buffered, that replaces `target` whole only when committed
// (through the io layer's one way to the disk: unnamed until then where the file system
// allows it). A file that is destroyed uncommitted leaves nothing. Errors are kept as
// text that names the file.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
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
  std::unique_ptr<DiskResult> file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffered_ = 0;
  std::string error_;
};

}  // namespace quillo::plot_detail
