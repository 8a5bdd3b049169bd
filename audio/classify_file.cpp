#include "audio/audio_access.h"

#include <vector>

namespace quillo {

WavClassification classifyFile(FileSystem& files, const std::string& name) {
  auto device = files.openExisting(name);
  if (!device) return {};
  ByteStream probe(std::move(device), name);
  std::vector<std::uint8_t> prefix(wavClassifyPrefix);
  prefix.resize(probe.readUpTo(prefix.data(), prefix.size()));
  return classifyWavHeader(prefix.data(), prefix.size());
}

}  // namespace quillo
