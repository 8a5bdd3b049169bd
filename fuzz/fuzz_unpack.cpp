// Arbitrary .QLO bytes and an arbitrary frequency-shift reply through the whole program.
// Layout of an input: one byte giving the reply's length (modulo 16), the reply, then
// the packed file.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t replyLength = std::min<std::size_t>(data[0] % 16, size - 1);
  std::string reply(reinterpret_cast<const char*>(data + 1), replyLength);
  const std::uint8_t* packed = data + 1 + replyLength;
  std::size_t packedSize = size - 1 - replyLength;

  quillo::MemoryFileSystem files;
  files.add("F.QLO", std::vector<std::uint8_t>(packed, packed + packedSize));
  quillo::fuzzing::runOnce(files, "F\n" + reply + "\n");
  return 0;
}
