#pragma once

#include <cstdint>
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

  // A new file under a fresh name in the folder of `target`, opened for writing, for a
  // result that must appear whole or not at all; its name goes to `temporaryName`.
  virtual std::unique_ptr<ByteDevice> createTemporary(const std::string& target,
                                                      std::string& temporaryName) = 0;
  // Gives the complete file `temporaryName` the name `target` as well as one step that
  // fails when `target` already stands for anything, then drops the temporary name.
  // False (and both names as they were) when it cannot.
  virtual bool publish(const std::string& temporaryName, const std::string& target) = 0;
  // The same, but over an existing file of that name, which is replaced in one step (it
  // stays as it was until then). A folder under that name is not replaced.
  virtual bool replace(const std::string& temporaryName, const std::string& target) = 0;
  // True when the name stands for a folder (or a link to one).
  virtual bool isFolder(const std::string& name) { (void)name; return false; }
  // Removes a name; false when there was none to remove.
  virtual bool remove(const std::string& name) = 0;
  // True when the name stands for anything: a file, a folder, a link.
  virtual bool exists(const std::string& name) = 0;
  // The size of the file of that name, or -1 when it cannot be told.
  virtual std::int64_t sizeOf(const std::string& name) = 0;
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
  std::unique_ptr<ByteDevice> openExisting(const std::string& name) override;
  std::unique_ptr<ByteDevice> createNew(const std::string& name) override;
  std::unique_ptr<ByteDevice> createTemporary(const std::string& target,
                                              std::string& temporaryName) override;
  bool publish(const std::string& temporaryName, const std::string& target) override;
  bool replace(const std::string& temporaryName, const std::string& target) override;
  bool isFolder(const std::string& name) override;
  bool remove(const std::string& name) override;
  bool exists(const std::string& name) override;
  std::int64_t sizeOf(const std::string& name) override;
};

// From now on SIGINT, SIGTERM and SIGHUP first remove the temporary file that is being
// written, if any, and then end the program as the signal would.
void removeTemporaryOnSignals();

}  // namespace quillo
