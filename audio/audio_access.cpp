/*
 * Presents recordings and results as ByteDevices, from disk or from a folder in memory. The two
 * AudioAccess classes differ in where the bytes come from or go to; both hand what
 * ConvertingSource or ResamplingSink returns to an opened() overload, which moves the concrete
 * object into the base pointer and carries its error along. A failure comes back as a null pointer
 * with the error set.
 */
#include "audio/audio_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace quillo {

namespace {

OpenedConversion opened(ConvertingSourceResult result) {
  OpenedConversion out;
  // On a failure lastError stays an empty std::function, which throws when called, so callers
  // check the source first.
  if (result.source) {
    out.conversion = result.source->conversion();
    // Taken before the move below empties result.source. The object itself does not move, so the
    // pointer is good as long as out.source lives.
    const ConvertingSource* source = result.source.get();
    out.lastError = [source] { return source->lastError(); };
  }
  out.source = std::move(result.source);
  out.error = std::move(result.error);
  return out;
}

OpenedSink opened(ResamplingSinkResult result) {
  return OpenedSink{std::move(result.sink), std::move(result.error)};
}

class DiskAudio : public AudioAccess {
 public:
  OpenedConversion openRecording(const std::string& name,
                                 const ConvertOptions& options) override {
    return opened(ConvertingSource::open(name, options));
  }
  OpenedSink openSink(NewFile& result, const SinkOptions& options) override {
    // A second descriptor of the file the file system made (which may have no name yet):
    // the sink owns and closes it, and the result keeps its own to publish.
    const int fd = result.descriptor() < 0 ? -1 : ::fcntl(result.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      return OpenedSink{nullptr,
                        AudioError{AudioErrorKind::cannotCreate, "cannot open the result for writing"}};
    }
    return opened(ResamplingSink::onDescriptor(fd, options));
  }
  OpenedSink openSinkOnDescriptor(int fd, const SinkOptions& options) override {
    return opened(ResamplingSink::onDescriptor(fd, options));
  }
};

class MemoryAudio : public AudioAccess {
 public:
  explicit MemoryAudio(MemoryFileSystem& files) : files_(files) {}
  OpenedConversion openRecording(const std::string& name,
                                 const ConvertOptions& options) override {
    const MemoryFile* file = files_.find(name);
    if (!file) {
      OpenedConversion failed;
      failed.error = AudioError{AudioErrorKind::unreadable, "no such file"};
      return failed;
    }
    // The source gets its own copy of the bytes, so later changes to the file in the folder do not
    // reach a conversion already open.
    return opened(ConvertingSource::openMemory(
        std::make_shared<const std::vector<std::uint8_t>>(file->bytes), options));
  }
  OpenedSink openSink(NewFile& result, const SinkOptions& options) override {
    auto file = result.memoryFile();
    if (!file) {
      return OpenedSink{nullptr, AudioError{AudioErrorKind::cannotCreate, "no such file"}};
    }
    return opened(ResamplingSink::toMemory(std::move(file), options));
  }
  OpenedSink openSinkOnDescriptor(int fd, const SinkOptions& options) override {
    return opened(ResamplingSink::onDescriptor(fd, options));
  }

 private:
  // Held by reference: the folder must outlive this object.
  MemoryFileSystem& files_;
};

}  // namespace

std::unique_ptr<AudioAccess> diskAudio() { return std::make_unique<DiskAudio>(); }

std::unique_ptr<AudioAccess> memoryAudio(MemoryFileSystem& files) {
  return std::make_unique<MemoryAudio>(files);
}

}  // namespace quillo
