#pragma once

#include <string>

#include "analysis/band_filter.h"
#include "cli/file_run.h"
#include "cli/info_fields.h"
#include "cli/opened_input.h"
#include "cli/pending_result.h"
#include "plot/survey_picture.h"

namespace quillo::cli {

// pack --band: one opened recording, band-passed to the band and packed as the band
// plans it, into `target`.
FileReport packBand(const FileRun& run, const std::string& name, const std::string& target,
                    OpenedRecording& opened, const Band& band, PendingResult& result);

// info --band: what packing the band would do, as fields.
FileReport infoBand(const FileRun& run, const std::string& name, OpenedRecording& opened,
                    const Band& band, InfoFields& fields, SurveyPicture* picture);

}  // namespace quillo::cli
