#pragma once

#include <optional>
#include <string>

#include "analysis/spectrum_survey.h"
#include "audio/audio_format.h"
#include "cli/file_run.h"
#include "format/footer.h"

namespace quillo::cli {

// The footer pack writes behind the packed file of the recording `name` (its CRC of the
// data still 0): the recording as it was, the band the survey kept, and where they can be
// had, the base name and modification time.
PackedFooter packFooter(const FileRun& run, const std::string& name,
                        const std::optional<Conversion>& conversion, const SurveyResult& band);

// quillo pack: surveys the recording `name` and writes its packed file.
FileReport packOne(const FileRun& run, const std::string& name);

}  // namespace quillo::cli
