#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_stream.h"
#include "io/disk_result.h"
#include "io/new_file.h"

namespace quillo {

// Where the run finds and creates its two files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An existing regular file, opened for reading; null when there is none to open.
  virtual std::unique_ptr<ByteDevice> openExisting(const std::string& name) = 0;
  // A new file, opened for writing; null when it cannot be made. A name that already
  // stands for anything (a file, a folder, a link, dangling or not) is never reused.
  virtual std::unique_ptr<ByteDevice> createNew(const std::string& name) = 0;

  // A result that must appear whole or not at all: written without a name (or under a
  // hidden one beside `target`), and named `target` by its publish(). Null, with the
  // reason in lastError(), when it cannot be made.
  virtual std::unique_ptr<NewFile> createResult(const std::string& target, ResultMode mode) = 0;
  // True when the name stands for a folder (or a link to one).
  virtual bool isFolder(const std::string& name) { (void)name; return false; }
  // Removes a name; false when there was none to remove.
  virtual bool remove(const std::string& name) = 0;
  // True when the name stands for anything: a file, a folder, a link.
  virtual bool exists(const std::string& name) = 0;
  // The size of the file of that name, or -1 when it cannot be told.
  virtual std::int64_t sizeOf(const std::string& name) = 0;
  // The file's modification time, in seconds since 1970 UTC and nanoseconds; false when it
  // cannot be told. Setting it is false when it cannot be set.
  virtual bool modificationTime(const std::string& name, std::int64_t& seconds,
                                std::uint32_t& nanoseconds) = 0;
  virtual bool setModificationTime(const std::string& name, std::int64_t seconds,
                                   std::uint32_t nanoseconds) = 0;
  // Why the last request that failed did, in the system's words; empty when unknown.
  const std::string& lastError() const { return lastError_; }

 protected:
  std::string lastError_;
};

// A name that holds a NUL byte cannot name a file: every request treats it as absent.
inline bool canNameAFile(const std::string& name) {
  return name.find('\0') == std::string::npos;
}

// Files on disk, by names relative to the working folder.
class PosixFileSystem : public FileSystem {
 public:
  // Results reach their names by the best way the disk offers, from `first` on (tests
  // start further down the chain, to see every way at work on any disk).
  explicit PosixFileSystem(PublishWay first = PublishWay::unnamedFile) : first_(first) {}
  std::unique_ptr<ByteDevice> openExisting(const std::string& name) override;
  std::unique_ptr<ByteDevice> createNew(const std::string& name) override;
  std::unique_ptr<NewFile> createResult(const std::string& target, ResultMode mode) override;
  bool isFolder(const std::string& name) override;
  bool remove(const std::string& name) override;
  bool exists(const std::string& name) override;
  std::int64_t sizeOf(const std::string& name) override;
  bool modificationTime(const std::string& name, std::int64_t& seconds,
                        std::uint32_t& nanoseconds) override;
  bool setModificationTime(const std::string& name, std::int64_t seconds,
                           std::uint32_t nanoseconds) override;

 private:
  PublishWay first_;
};

}  // namespace quillo
