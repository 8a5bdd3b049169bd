/*
 * Keeps whole files in memory behind the same interfaces as files on disk, with read faults and
 * size limits that can be set per file. A name table holds shared file objects, and every device
 * opened on a name works on that one object, so bytes written through one are seen by the others.
 * A result is an ordinary entry under a temporary name until publishing moves it to its target;
 * discarding it, or destroying it unpublished, removes the entry.
 */
#include "io/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace quillo {

namespace {

// Position and delivered count belong to one opening, while the bytes and the fault settings
// belong to the shared file. Holding the file by shared_ptr keeps the device usable after its name
// is removed or replaced.
class MemoryDevice : public ByteDevice {
 public:
  explicit MemoryDevice(std::shared_ptr<MemoryFile> file) : file_(std::move(file)) {}

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    std::int64_t available = static_cast<std::int64_t>(file_->bytes.size()) - position_;
    // Faults are tested before the end of the data, so one placed exactly at the end gives -1
    // rather than 0. With 10 bytes and readErrorAt 4, a read of 8 delivers 4 bytes and the next
    // fails; after a rewind the same 4 can be read again.
    if (file_->readErrorAt >= 0) {
      if (position_ >= file_->readErrorAt) return -1;
      available = std::min(available, file_->readErrorAt - position_);
    }
    // This fault counts over all passes. With 10 bytes and a total of 15, the first pass reads
    // whole, and after a rewind the second gives 5 bytes and then -1.
    if (file_->readErrorAfterTotal >= 0) {
      if (delivered_ >= file_->readErrorAfterTotal) return -1;
      available = std::min(available, file_->readErrorAfterTotal - delivered_);
    }
    std::int64_t n = std::min<std::int64_t>(available, static_cast<std::int64_t>(size));
    if (n <= 0) return 0;
    std::memcpy(dst, file_->bytes.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    delivered_ += n;
    return n;
  }

  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    // Writes append whatever the read position is, so a rewind does not lead to overwriting. With
    // a limit of 10 and 8 bytes held, a write of 5 stores 2 and returns 2; the next returns -1, as
    // does a write of size 0.
    std::int64_t room = static_cast<std::int64_t>(size);
    if (file_->writeLimit >= 0) {
      room = std::min(room, file_->writeLimit - static_cast<std::int64_t>(file_->bytes.size()));
    }
    if (room <= 0) return -1;
    file_->bytes.insert(file_->bytes.end(), src, src + room);
    return room;
  }

  bool rewind() override {
    // delivered_ is left alone, or a fault set on the total could not fall in a later pass.
    position_ = 0;
    return true;
  }

  bool close() override { return true; }
  std::int64_t size() const override { return static_cast<std::int64_t>(file_->bytes.size()); }

 private:
  std::shared_ptr<MemoryFile> file_;
  std::int64_t position_ = 0;
  std::int64_t delivered_ = 0;  // bytes read through this opening, over every pass
};

}  // namespace

std::unique_ptr<ByteDevice> makeMemoryDevice(std::shared_ptr<MemoryFile> file) {
  return std::make_unique<MemoryDevice>(std::move(file));
}

// A negative limit or error position switches that check off, since the device tests both for >=
// 0.
std::shared_ptr<MemoryFile> makeMemoryFile(std::vector<std::uint8_t> bytes, std::int64_t writeLimit,
                                           std::int64_t readErrorAt) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::move(bytes);
  file->writeLimit = writeLimit;
  file->readErrorAt = readErrorAt;
  return file;
}

// An existing name gets a fresh file object; devices already open on the old one keep its bytes.
MemoryFile& MemoryFileSystem::add(const std::string& name, std::vector<std::uint8_t> bytes) {
  auto file = makeMemoryFile(std::move(bytes));
  files_[name] = file;
  return *file;
}

MemoryFile* MemoryFileSystem::find(const std::string& name) {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : it->second.get();
}

std::shared_ptr<MemoryFile> MemoryFileSystem::share(const std::string& name) {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : it->second;
}

std::int64_t MemoryFileSystem::sizeOf(const std::string& name) {
  auto it = files_.find(name);
  return it == files_.end() ? -1 : static_cast<std::int64_t>(it->second->bytes.size());
}

bool MemoryFileSystem::modificationTime(const std::string& name, std::int64_t& seconds,
                                        std::uint32_t& nanoseconds) {
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  seconds = it->second->modifiedSeconds;
  nanoseconds = it->second->modifiedNanoseconds;
  return true;
}

bool MemoryFileSystem::setModificationTime(const std::string& name, std::int64_t seconds,
                                           std::uint32_t nanoseconds) {
  auto it = files_.find(name);
  if (it == files_.end() || nanoseconds >= 1000000000u) return false;
  it->second->modifiedSeconds = seconds;
  it->second->modifiedNanoseconds = nanoseconds;
  return true;
}

std::unique_ptr<ByteDevice> MemoryFileSystem::openExisting(const std::string& name) {
  auto it = files_.find(name);
  if (!canNameAFile(name) || it == files_.end()) {
    lastError_ = "No such file or directory";
    return nullptr;
  }
  return makeMemoryDevice(it->second);
}

std::unique_ptr<ByteDevice> MemoryFileSystem::createNew(const std::string& name) {
  if (!canNameAFile(name) || readOnly_ || files_.count(name) != 0) {
    lastError_ = readOnly_ ? "Permission denied" : "File exists";
    return nullptr;
  }
  auto file = makeMemoryFile({}, createLimit_);
  files_[name] = file;
  return makeMemoryDevice(file);
}

// Holds the file system by reference and calls it from the destructor, so the file system must
// outlive the result.
class MemoryResult final : public NewFile {
 public:
  MemoryResult(MemoryFileSystem& files, std::string target, std::string temporary, ResultMode mode)
      : files_(files), target_(std::move(target)), temporary_(std::move(temporary)), mode_(mode) {}
  ~MemoryResult() override { discard(); }

  std::unique_ptr<ByteDevice> writer() override { return makeMemoryDevice(memoryFile()); }
  std::shared_ptr<MemoryFile> memoryFile() const override { return files_.share(temporary_); }
  std::int64_t size() const override {
    const MemoryFile* file = files_.find(temporary_);
    return file ? static_cast<std::int64_t>(file->bytes.size()) : -1;
  }
  bool setModificationTime(std::int64_t seconds, std::uint32_t nanoseconds) override {
    return files_.setModificationTime(temporary_, seconds, nanoseconds);
  }
  PublishOutcome publish(std::string& detail) override {
    auto file = files_.share(temporary_);
    if (!file) {
      detail = "the result is no longer there";
      return PublishOutcome::failed;
    }
    if (!canNameAFile(target_)) {
      detail = "the name holds a NUL byte";
      discard();
      return PublishOutcome::failed;
    }
    if (mode_ == ResultMode::keepExisting && files_.exists(target_)) {
      // The temporary goes here too, so a refused publish cannot be tried again on the same
      // result.
      discard();
      return PublishOutcome::exists;
    }
    // The file object itself moves, taking its bytes and modification time along. In replace mode
    // this assignment drops the old target's entry.
    files_.files_[target_] = file;
    files_.files_.erase(temporary_);
    // Forgetting the name keeps the destructor's discard() from removing anything after a publish.
    temporary_.clear();
    return PublishOutcome::published;
  }
  void discard() override {
    if (!temporary_.empty()) files_.remove(temporary_);
    temporary_.clear();
  }

 private:
  MemoryFileSystem& files_;
  std::string target_;
  std::string temporary_;
  ResultMode mode_;
};

std::unique_ptr<NewFile> MemoryFileSystem::createResult(const std::string& target, ResultMode mode) {
  std::string name;
  // The counter moves on with each try, so a name already taken, such as "a.part-1", is passed
  // over for "a.part-2".
  do {
    name = target + ".part-" + std::to_string(++temporaries_);
  } while (files_.count(name) != 0);
  // The returned device is dropped at once, but the table keeps the empty file. Going through
  // createNew applies the read-only check and the creation limit to results as well, and sets
  // lastError_ on refusal.
  if (!createNew(name)) return nullptr;
  return std::make_unique<MemoryResult>(*this, target, name, mode);
}

bool MemoryFileSystem::remove(const std::string& name) { return files_.erase(name) != 0; }

// Temporaries of results not yet published or discarded are listed too.
std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> all;
  for (const auto& entry : files_) all.push_back(entry.first);
  return all;
}

}  // namespace quillo
