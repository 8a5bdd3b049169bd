// The folders are layers: io/ and format/ at the bottom, kernels/ (the hot routines over
// buffers, and their tables) over format/, the signal core's loops over the streams
// (analysis/, pack/, unpack/) over both, the front ends and the C library (capi/) above,
// main/ on top. Every quoted include of a source file must name its own folder or one
// that its layer may use, and the core may include only the standard library. Every
// folder of the tree with sources in it is one of these layers or one of the tools
// (tests, benchmarks, fuzz targets, example makers) that may use every layer and that no
// layer uses. The x86 intrinsics headers may be included only by the x86-64 variants, the
// files named *_avx2 or *_x86, in any folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The signal core; io/ below it is where the operating system is reached.
const std::set<std::string> kCore = {"format", "kernels", "analysis", "pack", "unpack"};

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
    {"kernels", {"format"}},
    {"analysis", {"io", "format", "kernels"}},
    {"pack", {"io", "format", "kernels", "analysis"}},
    {"unpack", {"io", "format", "kernels", "analysis"}},
    {"driver", {"io", "format", "kernels", "analysis", "pack", "unpack", "audio"}},
    {"audio", {"io", "format", "kernels", "analysis"}},
    {"plot", {"io", "format"}},
    {"cli", {"io", "format", "kernels", "analysis", "pack", "unpack", "audio", "plot"}},
    {"capi", {"io", "format", "kernels", "analysis", "pack", "unpack"}},
    {"main", {"io", "format", "kernels", "analysis", "pack", "unpack", "driver", "cli", "audio",
              "plot"}},
    // The page's glue to its WebAssembly module: the C library, and the footer's format.
    {"web", {"io", "format", "capi"}},
};

// The tools over the layers: each may include every layer and itself, and the tests'
// helpers; none is included by a layer, as no layer's allowed set names one.
const std::set<std::string> kTools = {"tests", "bench", "fuzz", "examples"};

bool isSource(const fs::path& path) {
  const auto ext = path.extension();
  return ext == ".cpp" || ext == ".h";
}

// The folders at the top of the tree that hold sources, at any depth below them; build
// folders and hidden ones are no part of the tree.
std::set<std::string> foldersWithSources(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name.starts_with(".") || name.starts_with("build")) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
      if (entry.is_regular_file() && isSource(entry.path())) {
        found.insert(name);
        break;
      }
    }
  }
  return found;
}

struct Include {
  std::string file;
  std::string target;
  bool angled;
};

std::vector<Include> includesIn(const fs::path& folder, const std::string& name) {
  std::vector<Include> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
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
      found.push_back({name + "/" + fs::relative(entry.path(), folder).string(),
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

// A folder this test does not know would escape it: every folder with sources is a layer
// with its allowed set, or a tool.
TEST(Layering, EveryFolderWithSourcesIsKnown) {
  const std::set<std::string> folders = foldersWithSources(QUILLO_SOURCE_DIR);
  for (const std::string& folder : folders) {
    EXPECT_TRUE(kAllowed.count(folder) != 0 || kTools.count(folder) != 0)
        << folder << "/ holds sources but is neither a layer nor a tool of the layering test";
  }
  for (const auto& [folder, allowed] : kAllowed) {
    EXPECT_TRUE(folders.count(folder) != 0) << folder << "/ is a layer without sources";
  }
}

// The libraries of every CMakeLists.txt link as the includes run: quillo_NAME is the
// folder NAME (the program, quillo, is main/; the C library's shared and static builds,
// quillo_shared and quillo_static, are capi/), and each may link only the folders its
// layer may include. Libraries from elsewhere (cairo, libsndfile, threads) are not named
// quillo_ and are not this test's business.
struct Link {
  std::string from;
  std::string to;
};

// A part of a layer's folder built as a library of its own (quillo_audio_formats, the
// parts of audio/ without libsndfile) is that folder.
std::string folderOfTarget(const std::string& target) {
  if (target == "quillo") return "main";
  if (target == "quillo_shared" || target == "quillo_static") return "capi";
  if (!target.starts_with("quillo_")) return std::string();
  const std::string name = target.substr(7);
  const std::size_t part = name.find('_');
  if (kAllowed.count(name) == 0 && part != std::string::npos && kAllowed.count(name.substr(0, part)) != 0) {
    return name.substr(0, part);
  }
  return name;
}

std::vector<Link> cmakeLinks(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Link> links;
  const std::string command = "target_link_libraries(";
  for (std::size_t at = text.find(command); at != std::string::npos;
       at = text.find(command, at + 1)) {
    // Commented out lines are not links.
    const std::size_t lineStart = text.rfind('\n', at);
    const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    if (text.find('#', from) < at) continue;
    const std::size_t end = text.find(')', at);
    std::istringstream words(text.substr(at + command.size(), end - at - command.size()));
    std::string target;
    words >> target;
    const std::string source = folderOfTarget(target);
    for (std::string word; words >> word;) {
      const std::string linked = folderOfTarget(word);
      if (!source.empty() && !linked.empty()) links.push_back({source, linked});
    }
  }
  return links;
}

TEST(Layering, TheLibrariesLinkAsTheIncludesRun) {
  const fs::path root = QUILLO_SOURCE_DIR;
  std::vector<Link> links = cmakeLinks(root / "CMakeLists.txt");
  EXPECT_GT(links.size(), 8u);
  // The folders that build their libraries in a CMakeLists.txt of their own.
  std::size_t folderFiles = 0;
  for (const auto& [folder, allowed] : kAllowed) {
    const fs::path file = root / folder / "CMakeLists.txt";
    if (!fs::exists(file)) continue;
    ++folderFiles;
    for (Link& link : cmakeLinks(file)) links.push_back(std::move(link));
  }
  EXPECT_GE(folderFiles, 2u) << "capi/ and web/ build their libraries in their own CMakeLists.txt";
  for (const Link& link : links) {
    const auto layer = kAllowed.find(link.from);
    ASSERT_NE(layer, kAllowed.end()) << "quillo_" << link.from << " is no layer";
    EXPECT_TRUE(link.to == link.from || layer->second.count(link.to) != 0)
        << "quillo_" << link.from << " links quillo_" << link.to << ", above its layer";
  }
}

// The tools include only layers, their own files and the tests' helpers.
TEST(Layering, ToolsIncludeOnlyLayersAndTestHelpers) {
  const fs::path root = QUILLO_SOURCE_DIR;
  for (const std::string& tool : kTools) {
    for (const Include& inc : includesIn(root / tool, tool)) {
      if (inc.angled) continue;
      const std::string top = inc.target.substr(0, inc.target.find('/'));
      EXPECT_TRUE(top == tool || top == "tests" || kAllowed.count(top) != 0)
          << inc.file << " includes \"" << inc.target << "\"";
    }
  }
}

}  // namespace
