#pragma once

#include <optional>
#include <string>

#include "analysis/spectrum_survey.h"
#include "audio/audio_format.h"
#include "cli/file_run.h"
#include "cli/pending_result.h"
#include "format/footer.h"
#include "pack/packed_writer.h"

namespace quillo::cli {

// The footer pack writes behind the packed file of the recording `name` (its CRC of the
// data still 0): the recording as it was, the band the survey kept, and where they can be
// had, the base name and modification time.
PackedFooter packFooter(const FileRun& run, const std::string& name,
                        const std::optional<Conversion>& conversion, const SurveyResult& band);

// Writes the packed file of a recording (`source` read from its start), the dialogue's
// bytes and then `footer` with their CRC-32, and gives it its name; `size` is then the
// whole file's.
FileReport writePacked(const FileRun& run, ByteStream& source, PendingResult& result,
                       const std::string& target, const PackPlan& plan, std::int32_t sampleCount,
                       PackedFooter footer, std::int64_t& size);

// quillo pack: surveys the recording `name` and writes its packed file.
FileReport packOne(const FileRun& run, const std::string& name);

}  // namespace quillo::cli
