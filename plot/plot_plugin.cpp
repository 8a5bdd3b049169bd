// The entry point of quillo-plot.so (plot/plot_plugin.h).
#include "plot/plot_plugin.h"

namespace quillo {

namespace {

constexpr PlotPlugin table{plotPluginVersion, sizeof(PlotPlugin), &drawSurveyPicture,
                           &releaseDrawingCaches};

}  // namespace

}  // namespace quillo

extern "C" __attribute__((visibility("default"))) const quillo::PlotPlugin* quillo_plot_plugin() {
  return &quillo::table;
}
