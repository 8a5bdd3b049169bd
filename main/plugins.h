#pragma once

#include <memory>

#include "audio/audio_access.h"

namespace quillo {

// The audio and picture libraries are loaded only when a run needs them, from the
// plug-ins quillo-audio.so and quillo-plot.so (audio/audio_plugin.h, plot/plot_plugin.h).
// They are looked for beside the program as installed, in ../lib/quillo/plugins from the folder
// that holds the running executable, and then in that folder itself (the build tree).
// A plug-in that cannot be loaded fails the one conversion or picture that needed it,
// with one line that names it and says why.

// The recordings and results on disk, through the audio plug-in, which is loaded at the
// first recording opened or result written. A classic recording never loads it.
std::unique_ptr<AudioAccess> pluginAudio();

// This file also defines drawSurveyPicture and releaseDrawingCaches (plot/survey_picture.h)
// over the picture plug-in, loaded at the first picture: the program links them from here
// instead of from the plot library.

}  // namespace quillo
