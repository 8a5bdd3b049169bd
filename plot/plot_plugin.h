#pragma once

#include <cstdint>
#include <string>

#include "plot/survey_picture.h"

namespace quillo {

// The picture plug-in, quillo-plot.so: drawSurveyPicture and releaseDrawingCaches built
// as a shared object of their own, so that a run which draws nothing never loads cairo
// and the font libraries. Its one exported symbol is the C function quillo_plot_plugin,
// which returns this table. The program and the plug-in are built together; a table of
// another layout is refused by its version and size.
inline constexpr char plotPluginFile[] = "quillo-plot.so";
inline constexpr char plotPluginEntry[] = "quillo_plot_plugin";
inline constexpr std::uint32_t plotPluginVersion = 1;

struct PlotPlugin {
  std::uint32_t version;
  std::uint32_t size;  // sizeof(PlotPlugin)
  DrawOutcome (*draw)(const SurveyPicture& picture, const std::string& path);
  void (*releaseCaches)();
};

}  // namespace quillo

extern "C" const quillo::PlotPlugin* quillo_plot_plugin();
