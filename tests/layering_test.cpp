// The folders are layers: io/ at the bottom, the signal core (analysis/, pack/, unpack/)
// over it, the front ends and the C library (capi/) above, main/ on top. Every quoted
// include of a source file must name its own folder or one that its layer may use, and
// the core may include only the standard library. The x86 intrinsics headers may be included only by the x86-64
// variants, the files named *_avx2 or *_x86, in any folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The signal core; io/ below it is where the operating system is reached.
const std::set<std::string> kCore = {"format", "analysis", "pack", "unpack"};

// The headers of x86 intrinsics: immintrin, emmintrin and the others named *intrin.
bool isIntrinsicsHeader(const std::string& target) {
  const std::string suffix = "intrin.h";
  return target.find('/') == std::string::npos && target.size() > suffix.size() &&
         target.ends_with(suffix);
}

// The files that only x86-64 builds compile.
bool isX86Variant(const std::string& file) {
  return file.find("_avx2") != std::string::npos || file.find("_x86") != std::string::npos;
}

// The folders each folder may include from, besides itself.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"io", {}},
    {"format", {"io"}},
    {"analysis", {"io", "format"}},
    {"pack", {"io", "format", "analysis"}},
    {"unpack", {"io", "format", "analysis", "pack"}},
    {"driver", {"io", "format", "analysis", "pack", "unpack", "audio"}},
    {"audio", {"io", "format", "analysis"}},
    {"plot", {"format"}},
    {"cli", {"io", "format", "analysis", "pack", "unpack", "audio", "plot"}},
    {"capi", {"io", "format", "analysis", "pack", "unpack"}},
    {"main", {"io", "format", "analysis", "pack", "unpack", "driver", "cli", "audio", "plot"}},
};

struct Include {
  std::string file;
  std::string target;
  bool angled;
};

std::vector<Include> includesIn(const fs::path& folder, const std::string& name) {
  std::vector<Include> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // #include <x> or #include "x", blanks allowed around the '#'.
      std::size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos || line[at] != '#') continue;
      at = line.find_first_not_of(" \t", at + 1);
      if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
      at = line.find_first_not_of(" \t", at + 7);
      if (at == std::string::npos || (line[at] != '<' && line[at] != '"')) continue;
      const char close = line[at] == '<' ? '>' : '"';
      const std::size_t end = line.find(close, at + 1);
      if (end == std::string::npos) continue;
      found.push_back({name + "/" + entry.path().filename().string(),
                       line.substr(at + 1, end - at - 1), close == '>'});
    }
  }
  return found;
}

TEST(Layering, EveryIncludePointsDownward) {
  const fs::path root = QUILLO_SOURCE_DIR;
  std::size_t seen = 0;
  for (const auto& [folder, allowed] : kAllowed) {
    for (const Include& inc : includesIn(root / folder, folder)) {
      ++seen;
      if (inc.angled) {
        const bool intrinsics = isIntrinsicsHeader(inc.target);
        EXPECT_TRUE(!intrinsics || isX86Variant(inc.file))
            << inc.file << " includes <" << inc.target << "> but is built for every machine";
        // The core keeps to the standard library: no path, no .h but the intrinsics.
        if (kCore.count(folder) != 0) {
          const bool standard = inc.target.find('/') == std::string::npos &&
                                (inc.target.find(".h") == std::string::npos || intrinsics);
          EXPECT_TRUE(standard) << inc.file << " includes <" << inc.target << ">";
        }
        continue;
      }
      const std::string top = inc.target.substr(0, inc.target.find('/'));
      EXPECT_TRUE(top == folder || allowed.count(top) != 0)
          << inc.file << " includes \"" << inc.target << "\", above its layer";
    }
  }
  // The test must have read the tree, not an empty folder.
  EXPECT_GT(seen, 50u);
}

}  // namespace
