#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_stream.h"

namespace quillo {

struct MemoryFile;

// How a finished result takes its name.
enum class ResultMode {
  keepExisting,  // never in place of anything that already has the name
  replace,       // in place of a file of that name, whole, in one step
};

// How the publishing of a result ended.
enum class PublishOutcome {
  published,  // the result stands under its name, synced
  exists,     // the name already stands for something, which was left as it was
  writeFailed,  // the data could not be written out (a full disk, an I/O error)
  failed,     // the name could not be given; the reason is in the detail
};

// A result being written: it has no name, or a short hidden one, until publish() gives it
// its own; dropped unpublished (by discard(), the destructor, or a signal that ends the
// program), it leaves nothing behind.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // A device that writes the file from its first byte; closing it leaves the file open
  // here for publish(). Asked for once.
  virtual std::unique_ptr<ByteDevice> writer() = 0;
  // For a writer that needs a descriptor of its own (a dup() of this one): open for
  // writing, owned here; -1 where the file is not on disk.
  virtual int descriptor() const { return -1; }
  // The file itself where it is held in memory; null on disk.
  virtual std::shared_ptr<MemoryFile> memoryFile() const { return nullptr; }
  // The bytes written so far, from the file itself; -1 when it cannot be told.
  virtual std::int64_t size() const = 0;
  // Gives the file this modification time, through the file itself before it has its
  // name (so never another file's); false when it cannot.
  virtual bool setModificationTime(std::int64_t seconds, std::uint32_t nanoseconds) = 0;
  // Syncs the data, gives the file its name as its mode says, and syncs the folder. On
  // every outcome but `published` the file is gone; `detail` then says why, in words
  // that name what the file system could not do.
  virtual PublishOutcome publish(std::string& detail) = 0;
  // Drops the file unpublished.
  virtual void discard() = 0;
};

}  // namespace quillo
