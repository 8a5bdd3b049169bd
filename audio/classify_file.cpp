#include "audio/audio_access.h"

#include <vector>

namespace quillo {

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
