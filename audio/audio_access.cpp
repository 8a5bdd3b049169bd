#include "audio/audio_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace quillo {

namespace {

class DiskAudio : public AudioAccess {
 public:
  ConvertingSourceResult openRecording(const std::string& name,
                                       const ConvertOptions& options) override {
    return ConvertingSource::open(name, options);
  }
  ResamplingSinkResult openSink(NewFile& result, const SinkOptions& options) override {
    // A second descriptor of the file the file system made (which may have no name yet):
    // the sink owns and closes it, and the result keeps its own to publish.
    const int fd = result.descriptor() < 0 ? -1 : ::fcntl(result.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      ResamplingSinkResult failed;
      failed.error = AudioError{AudioErrorKind::cannotCreate, "cannot open the result for writing"};
      return failed;
    }
    return ResamplingSink::onDescriptor(fd, options);
  }
};

class MemoryAudio : public AudioAccess {
 public:
  explicit MemoryAudio(MemoryFileSystem& files) : files_(files) {}
  ConvertingSourceResult openRecording(const std::string& name,
                                       const ConvertOptions& options) override {
    const MemoryFile* file = files_.find(name);
    if (!file) {
      ConvertingSourceResult failed;
      failed.error = AudioError{AudioErrorKind::unreadable, "no such file"};
      return failed;
    }
    return ConvertingSource::openMemory(
        std::make_shared<const std::vector<std::uint8_t>>(file->bytes), options);
  }
  ResamplingSinkResult openSink(NewFile& result, const SinkOptions& options) override {
    auto file = result.memoryFile();
    if (!file) {
      ResamplingSinkResult failed;
      failed.error = AudioError{AudioErrorKind::cannotCreate, "no such file"};
      return failed;
    }
    return ResamplingSink::toMemory(std::move(file), options);
  }

 private:
  MemoryFileSystem& files_;
};

}  // namespace

std::unique_ptr<AudioAccess> diskAudio() { return std::make_unique<DiskAudio>(); }

std::unique_ptr<AudioAccess> memoryAudio(MemoryFileSystem& files) {
  return std::make_unique<MemoryAudio>(files);
}

WavClassification classifyFile(FileSystem& files, const std::string& name, bool strictly) {
  auto device = files.openExisting(name);
  if (!device) return {};
  ByteStream probe(std::move(device), name);
  std::vector<std::uint8_t> prefix(wavClassifyPrefix);
  prefix.resize(probe.readUpTo(prefix.data(), prefix.size()));
  if (!strictly) return classifyWavHeader(prefix.data(), prefix.size());
  // A read error is no end of the file: its size is then not known.
  const std::int64_t size = probe.readFailed() ? -1 : probe.deviceSize();
  return classifyWavStrictly(prefix.data(), prefix.size(), size);
}

}  // namespace quillo
