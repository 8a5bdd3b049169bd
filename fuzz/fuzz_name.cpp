// Arbitrary typed names (any bytes, with or without a line end) against a folder that
// holds a recording, a packed file, and a name that stands for both. Whatever is typed,
// the files that were there stay as they were, and a run creates at most one file, named
// for the .WAV or the .QLO of some stem.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  using namespace quillo::fuzzing;
  const std::vector<std::pair<std::string, Bytes>> given = {
      {"A.WAV", Bytes(100, 128)}, {"B.QLO", Bytes(70, 0x80)}, {"C.WAV", Bytes(10)},
      {"C.QLO", Bytes(10)}};
  MemoryFileSystem files;
  for (const auto& [name, bytes] : given) files.add(name, bytes);
  files.setCreateLimit(createdFileLimit);
  runDialogue(files, std::string(reinterpret_cast<const char*>(data), size), bestKernels());

  for (const auto& [name, bytes] : given) require(bytesOf(files, name) && *bytesOf(files, name) == bytes);
  const std::vector<std::string> names = files.names();
  require(names.size() <= given.size() + 1);
  for (const std::string& name : names) {
    require(name.size() >= 4 && (name.ends_with(".WAV") || name.ends_with(".QLO")));
  }
  return 0;
}
