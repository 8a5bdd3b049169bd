// The plain C entry point of quillo-audio.so (audio/audio_c_plugin.h), over the same
// ConvertingSource the command line reads its recordings through.
#include "audio/audio_c_plugin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "audio/converting_source.h"
#include "audio/source_description.h"
#include "format/classic_wav_header.h"

// The handle C callers hold. It is the sole owner of the source, so deleting it ends the
// conversion.
struct quillo_audio_conversion {
  std::unique_ptr<quillo::ConvertingSource> source;
};

namespace quillo {

namespace {

// Cuts the text to leave room for the NUL: with a capacity of 8, "out of memory" becomes "out of "
// and its terminator. An empty text clears the buffer, and a null or zero-sized buffer is left
// alone.
void copyText(const std::string& text, char* error, std::size_t capacity) {
  if (error == nullptr || capacity == 0) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// Opens the source, fills *source from its description and count, and sets *conversion last, so a
// caller that sees a non-null conversion also has a complete description.
int openFd(int fd, std::int32_t channel, quillo_audio_source* source,
           quillo_audio_conversion** conversion, char* error, std::size_t capacity) {
  // Cleared before any check can return, so a failing call leaves no stale handle or message
  // behind.
  if (conversion != nullptr) *conversion = nullptr;
  copyText("", error, capacity);
  if (source == nullptr || conversion == nullptr) {
    copyText("no place for the conversion was given", error, capacity);
    return 1;
  }
  if (fd < 0) {
    copyText("no recording: the descriptor is not open", error, capacity);
    return 1;
  }
  try {
    // By the descriptor's name, as the command line opens a recording it took from
    // standard input: a description of its own, read from the first byte.
    ConvertingSourceResult opened =
        ConvertingSource::open("/proc/self/fd/" + std::to_string(fd), ConvertOptions{channel});
    // An ordinary refusal arrives as a result with a null source and its reason; the handlers
    // below are for exceptions, which must not cross into C.
    if (!opened.source) {
      copyText(opened.error.text, error, capacity);
      return 1;
    }
    const Conversion what = opened.source->conversion();
    const SourceFormat format = sourceFormatOf(what.source, what.channel);
    // The header counts at most classicWavMaxSamples; the stream holds every sample, and
    // the survey refuses one that long.
    const std::uint64_t count = opened.source->sampleCount();
    *source = quillo_audio_source{format.sampleRate,
                                  format.bitsPerSample,
                                  format.channels,
                                  format.channelTaken,
                                  static_cast<std::int32_t>(format.encoding),
                                  static_cast<std::int64_t>(count),
                                  static_cast<std::int64_t>(count + classicWavHeaderSize)};
    // Should this allocation throw, `opened` still owns the source and frees it during unwinding.
    auto* made = new quillo_audio_conversion;
    made->source = std::move(opened.source);
    *conversion = made;
    return 0;
  } catch (const std::bad_alloc&) {
    copyText("out of memory", error, capacity);
  } catch (...) {
    copyText("the conversion failed unexpectedly", error, capacity);
  }
  return 1;
}

// A null dst is accepted when size is 0. Failures and exceptions alike become -1, as distinct from
// 0 at the end of the stream.
std::int64_t readSome(void* conversion, std::uint8_t* dst, std::size_t size) {
  auto* c = static_cast<quillo_audio_conversion*>(conversion);
  if (c == nullptr || !c->source || (dst == nullptr && size != 0)) return -1;
  try {
    return c->source->readSome(dst, size);
  } catch (...) {
    return -1;
  }
}

// Turns the source's true for success into C's 0. Rewinding only resets the read position; any
// decoding that must be repeated happens in the next read.
int rewindTo(void* conversion) {
  auto* c = static_cast<quillo_audio_conversion*>(conversion);
  if (c == nullptr || !c->source) return 1;
  try {
    return c->source->rewind() ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// Clears the buffer first, so it reads as empty when there is no conversion or no read has failed.
void lastError(const quillo_audio_conversion* conversion, char* error, std::size_t capacity) {
  copyText("", error, capacity);
  if (conversion == nullptr || !conversion->source) return;
  try {
    copyText(conversion->source->lastError().text, error, capacity);
  } catch (...) {
  }
}

// Deleting null does nothing. Otherwise the source's destructor joins its spool-filling threads
// before it closes the temporary files they use.
void closeConversion(quillo_audio_conversion* conversion) {
  try {
    delete conversion;
  } catch (...) {
  }
}

// Constant-initialised, so the table is ready as soon as the library is loaded.
constexpr quillo_audio_c_table table{QUILLO_AUDIO_C_PLUGIN_VERSION, sizeof(quillo_audio_c_table),
                                     &openFd,   &readSome,
                                     &rewindTo, &lastError,
                                     &closeConversion};

}  // namespace

}  // namespace quillo

extern "C" const quillo_audio_c_table* quillo_audio_c_plugin(void) { return &quillo::table; }
