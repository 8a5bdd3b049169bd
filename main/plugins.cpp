/*
 * Finds the audio and picture shared libraries on disk, loads each at its first use and forwards
 * calls through the function table it exports. PluginAudio's methods and drawSurveyPicture ask
 * audio() or plot() for a table; these run load(), which does its work once per library and keeps
 * the table or the error text in a file-level Loaded. A null table becomes a failed result
 * carrying that text, so a missing library ends one operation and not the program.
 */
#include "main/plugins.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "audio/audio_plugin.h"
#include "plot/picture_text.h"
#include "plot/plot_plugin.h"

#ifndef QUILLO_PLUGIN_FOLDER
// Joined to the executable's folder with path's operator/, so a relative value is taken from that
// folder, while an absolute one replaces it.
#define QUILLO_PLUGIN_FOLDER "../lib/quillo/plugins"
#endif

namespace quillo {

namespace {

namespace fs = std::filesystem;

// The folder of the running executable, or empty when it cannot be told.
fs::path programFolder() {
  std::error_code failed;
  const fs::path self = fs::read_symlink("/proc/self/exe", failed);
  if (failed || self.empty()) return {};
  return self.parent_path();
}

// A plug-in's table, loaded once: null with `error` saying why it could not be.
struct Loaded {
  // Set before the first attempt, so a failure is remembered too: later calls get the same error
  // without searching the disk again.
  bool tried = false;
  const void* table = nullptr;
  std::string error;
};

// The version and size must both match before any function pointer in the table is used, since a
// differing layout would make those calls land on wrong entries. The result is untyped so that one
// Loaded type serves both tables; audio() and plot() cast it back.
template <typename Table>
const void* checkedTable(void* library, const char* entry, std::uint32_t version) {
  void* symbol = dlsym(library, entry);
  if (symbol == nullptr) return nullptr;
  const auto get = reinterpret_cast<const Table* (*)()>(symbol);
  const Table* table = get();
  if (table == nullptr || table->version != version || table->size != sizeof(Table)) return nullptr;
  return table;
}

template <typename Table>
void load(Loaded& loaded, const char* what, const char* file, const char* entry,
          std::uint32_t version) {
  if (loaded.tried) return;
  loaded.tried = true;
  const fs::path folder = programFolder();
  if (folder.empty()) {
    loaded.error = std::string("the ") + what + " plug-in " + file +
                   " cannot be found: the running program's folder is unknown";
    return;
  }
  // Normalised by text alone: /opt/q/bin with ../lib/quillo/plugins gives
  // /opt/q/lib/quillo/plugins.
  const fs::path installed = (folder / QUILLO_PLUGIN_FOLDER).lexically_normal();
  fs::path path;
  for (const fs::path& candidate : {installed / file, folder / file}) {
    // With an error code, exists() returns false instead of throwing, so a folder that cannot be
    // read counts as one without the file.
    std::error_code failed;
    if (fs::exists(candidate, failed)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    loaded.error = std::string("the ") + what + " plug-in " + file + " is missing: it is in neither " +
                   installed.string() + " nor " + folder.string();
    return;
  }
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
  // call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    loaded.error = std::string("the ") + what + " plug-in " + path.string() + " cannot be loaded: " +
                   (why != nullptr ? why : "unknown reason");
    return;
  }
  loaded.table = checkedTable<Table>(library, entry, version);
  if (loaded.table == nullptr) {
    loaded.error = std::string("the ") + what + " plug-in " + path.string() +
                   " is not the one built with this program";
    // Closed only on rejection; an accepted library stays open, because its table and functions
    // live inside it.
    dlclose(library);
  }
}

Loaded audioPlugin;
Loaded plotPlugin;

const AudioPlugin* audio(std::string& error) {
  load<AudioPlugin>(audioPlugin, "audio", audioPluginFile, audioPluginEntry, audioPluginVersion);
  error = audioPlugin.error;
  return static_cast<const AudioPlugin*>(audioPlugin.table);
}

const PlotPlugin* plot(std::string& error) {
  load<PlotPlugin>(plotPlugin, "picture", plotPluginFile, plotPluginEntry, plotPluginVersion);
  error = plotPlugin.error;
  return static_cast<const PlotPlugin*>(plotPlugin.table);
}

class PluginAudio : public AudioAccess {
 public:
  OpenedConversion openRecording(const std::string& name, const ConvertOptions& options) override {
    std::string error;
    const AudioPlugin* table = audio(error);
    if (table == nullptr) return OpenedConversion{nullptr, {}, {AudioErrorKind::noPlugin, error}, {}};
    return table->openRecording(name, options);
  }
  OpenedSink openSink(NewFile& result, const SinkOptions& options) override {
    std::string error;
    const AudioPlugin* table = audio(error);
    if (table == nullptr) return OpenedSink{nullptr, {AudioErrorKind::noPlugin, error}};
    return table->openSink(result, options);
  }
  OpenedSink openSinkOnDescriptor(int fd, const SinkOptions& options) override {
    std::string error;
    const AudioPlugin* table = audio(error);
    if (table == nullptr) return OpenedSink{nullptr, {AudioErrorKind::noPlugin, error}};
    return table->openSinkOnDescriptor(fd, options);
  }
};

}  // namespace

std::unique_ptr<AudioAccess> pluginAudio() { return std::make_unique<PluginAudio>(); }

DrawOutcome drawSurveyPicture(const SurveyPicture& picture, const std::string& path) {
  std::string error;
  const PlotPlugin* table = plot(error);
  // As the picture's own failures are said.
  if (table == nullptr) return DrawOutcome{false, "cannot draw " + plot_detail::cleanText(path) + ": " + error};
  return table->draw(picture, path);
}

// Reads the stored table directly, since going through plot() would load the library merely to
// empty its caches.
void releaseDrawingCaches() {
  // Nothing to give back where no picture was drawn.
  if (plotPlugin.table != nullptr) static_cast<const PlotPlugin*>(plotPlugin.table)->releaseCaches();
}

}  // namespace quillo
