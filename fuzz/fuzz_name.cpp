// Arbitrary typed names (any bytes, with or without a line end) against a folder that
// holds a recording and a packed file.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillo::MemoryFileSystem files;
  files.add("A.WAV", std::vector<std::uint8_t>(100, 128));
  files.add("B.QLO", std::vector<std::uint8_t>(70, 0x80));
  files.add("C.WAV", std::vector<std::uint8_t>(10));
  files.add("C.QLO", std::vector<std::uint8_t>(10));
  quillo::fuzzing::runOnce(files, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
