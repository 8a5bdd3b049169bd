#pragma once

#include <memory>
#include <string>

#include "io/byte_stream.h"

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
};

// Files on disk, by names relative to the working folder.
class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<ByteDevice> openExisting(const std::string& name) override;
  std::unique_ptr<ByteDevice> createNew(const std::string& name) override;
};

}  // namespace quillo
