#pragma once

#include <cstdint>

#include "audio/audio_format.h"
#include "audio/resampling_sink.h"
#include "format/footer.h"

namespace quillo {

// What a packed file's footer records of a recording that was converted on its way in:
// its rate, sample size, coding and channels, and the channel taken (0: mixed).
SourceFormat sourceFormatOf(const AudioFormat& format, std::int32_t channelTaken);

// A recording packed as it is: 8000 Hz, 8-bit unsigned PCM, mono, not converted.
SourceFormat classicSourceFormat();

// The result unpack writes by default for a converted source: a mono file at the source's
// rate (kept within what results can have), with the source's sample width for PCM, FLAC
// and ALAC (rounded up to 8, 16, 24 or 32 bits), 32-bit float for float sources, and
// 16 bits for the rest (companded, ADPCM, GSM, MPEG, Vorbis, Opus, or a coding unknown).
SinkOptions defaultResultFormat(const SourceFormat& source);

}  // namespace quillo
