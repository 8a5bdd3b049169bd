#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/file_system.h"

namespace quillo {

// One file held in memory, with faults that a test can arrange.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // Writes stop once the file holds this many bytes (a full disk); -1 for no limit.
  std::int64_t writeLimit = -1;
  // Reads fail with an error once this many bytes have been read; -1 for never.
  std::int64_t readErrorAt = -1;
  // Reads fail with an error once one opening of the file has delivered this many bytes
  // in all, counted on across rewinds: a read error in a second pass over the file that
  // the first pass never met; -1 for never.
  std::int64_t readErrorAfterTotal = -1;
  // For results of gigabytes: the bytes from this offset on are not kept, only counted in
  // `sparseLength` (the file's whole length then); -1 keeps every byte. Honoured by the
  // audio library's writer (audio/sndfile_output).
  std::int64_t keepBelow = -1;
  std::int64_t sparseLength = 0;
  // Its modification time; a new file has 0.
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanoseconds = 0;
};

// A folder in memory, so that a whole run can be driven without touching the disk.
class MemoryFileSystem : public FileSystem {
 public:
  // Puts a file into the folder (replacing one of the same name) and returns it.
  MemoryFile& add(const std::string& name, std::vector<std::uint8_t> bytes = {});
  // The file of that name, or null.
  MemoryFile* find(const std::string& name);
  // The same, shared, for a device of a caller's own over it.
  std::shared_ptr<MemoryFile> share(const std::string& name);
  bool exists(const std::string& name) override { return files_.count(name) != 0; }
  // Every file created from now on gets this write limit (-1: none).
  void setCreateLimit(std::int64_t limit) { createLimit_ = limit; }
  // Creation of new files fails, as in a folder without write permission.
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

  std::unique_ptr<ByteDevice> openExisting(const std::string& name) override;
  std::unique_ptr<ByteDevice> createNew(const std::string& name) override;
  // A result stands under a temporary name, the target's with ".part-N" behind it,
  // until it is published.
  std::unique_ptr<NewFile> createResult(const std::string& target, ResultMode mode) override;
  bool remove(const std::string& name) override;
  std::int64_t sizeOf(const std::string& name) override;
  bool modificationTime(const std::string& name, std::int64_t& seconds,
                        std::uint32_t& nanoseconds) override;
  bool setModificationTime(const std::string& name, std::int64_t seconds,
                           std::uint32_t nanoseconds) override;
  // Every name in the folder, in order.
  std::vector<std::string> names() const;

 private:
  friend class MemoryResult;
  std::int64_t temporaries_ = 0;
  std::map<std::string, std::shared_ptr<MemoryFile>> files_;
  std::int64_t createLimit_ = -1;
  bool readOnly_ = false;
};

// A memory file on its own, and a device over one, for driving a routine on its own
// streams.
std::shared_ptr<MemoryFile> makeMemoryFile(std::vector<std::uint8_t> bytes = {},
                                           std::int64_t writeLimit = -1,
                                           std::int64_t readErrorAt = -1);
std::unique_ptr<ByteDevice> makeMemoryDevice(std::shared_ptr<MemoryFile> file);

}  // namespace quillo
